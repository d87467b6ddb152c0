/*
 * Implements a result: the streamable part plus one double, which copyTo copies and write/read
 * stream after the header.
 */
#include "framework/result.h"

#include "framework/names.h"

namespace telvo {

result::result() : streamable(names::result()) {}

result::result(const std::string& resultName) : streamable(resultName) {}

std::unique_ptr<base> result::create() const { return std::make_unique<result>(); }

void result::copyTo(base* target) const {
  guardedCopy([&] {
    streamable::copyTo(target);
    // A target that is not a result receives only the streamable part and keeps its own value.
    if (auto* to = dynamic_cast<result*>(target)) to->value = value;
  });
}

const std::string& result::className() const { return names::result(); }

std::int32_t result::typeCode() const { return codes::result; }

void result::write(buffer& b) const {
  streamable::write(b);
  writeValue(b, value);
}

void result::read(buffer& b) {
  streamable::read(b);
  // Must mirror write: header first, then the double.
  readValue(b, value);
}

void result::setValue(double x) { value = x; }

}  // namespace telvo
