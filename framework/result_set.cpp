/*
 * Streams the result set as header, count, then each result's own form; read rebuilds it from
 * empty with fresh default results.
 */
#include "framework/result_set.h"

#include "framework/names.h"

namespace telvo {

const std::string& resultSet::className() const { return names::resultSet(); }

std::int32_t resultSet::typeCode() const { return codes::resultSet; }

void resultSet::write(buffer& b) const {
  streamable::write(b);
  writeValue(b, static_cast<std::int32_t>(size()));
  for (const result* element : items()) element->write(b);
}

void resultSet::read(buffer& b) {
  // Old elements are dropped before reading, so the set ends with exactly the streamed count.
  clear();
  streamable::read(b);
  std::int32_t count = 0;
  readValue(b, count);
  for (std::int32_t i = 0; i < count; ++i) {
    auto element = std::make_unique<result>();
    element->read(b);
    push_back(std::move(element));
  }
}

}  // namespace telvo
