/*
 * Streams the objective set as header, count, then each objective's own form; read rebuilds the
 * set from empty, one default objective per streamed entry.
 */
#include "framework/objective_set.h"

#include "framework/names.h"

namespace telvo {

const std::string& objectiveSet::className() const { return names::objectiveSet(); }

std::int32_t objectiveSet::typeCode() const { return codes::objectiveSet; }

void objectiveSet::write(buffer& b) const {
  streamable::write(b);
  // The count is written as a 32-bit integer; read relies on this width.
  writeValue(b, static_cast<std::int32_t>(size()));
  for (const objective* element : items()) element->write(b);
}

void objectiveSet::read(buffer& b) {
  // Clearing first ensures the set holds exactly the streamed elements afterwards, not old ones
  // plus new.
  clear();
  streamable::read(b);
  std::int32_t count = 0;
  readValue(b, count);
  for (std::int32_t i = 0; i < count; ++i) {
    auto element = std::make_unique<objective>();
    element->read(b);
    push_back(std::move(element));
  }
}

}  // namespace telvo
