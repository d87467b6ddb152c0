/*
 * Streams the constraint set in typed form, with each element preceded by its class code. On read
 * it rebuilds the set and accepts only plain constraints.
 */
#include "framework/constraint_set.h"

#include <string>

#include "framework/names.h"

namespace telvo {

const std::string& constraintSet::className() const { return names::constraintSet(); }

std::int32_t constraintSet::typeCode() const { return codes::constraintSet; }

void constraintSet::write(buffer& b) const {
  streamable::write(b);
  // The count is written as a 32-bit integer ahead of the elements so that read can size the loop.
  writeValue(b, static_cast<std::int32_t>(size()));
  for (const constraint* element : items()) {
    writeValue(b, element->typeCode());
    element->write(b);
  }
}

void constraintSet::read(buffer& b) {
  // The set is emptied first; if a later element fails, only the constraints already read remain.
  clear();
  streamable::read(b);
  // A streamed constraint takes 4 bytes of code and 65 of its own.
  const std::int32_t count = readCount(b, 4 + 65, "constraints");
  // readCount has already checked the count against 69 bytes per element, so this reservation is
  // bounded by the stream's size.
  reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t code = 0;
    readValue(b, code);
    if (code != codes::constraint)
      throw streamError("unknown constraint class code " + std::to_string(code));
    auto element = std::make_unique<constraint>();
    element->read(b);
    push_back(std::move(element));
  }
}

}  // namespace telvo
