/*
 * Copies the int32 attribute after persistent's part, and writes and reads it as the whole
 * streamable header.
 */
#include "framework/streamable.h"

namespace telvo {

streamable::streamable(const streamable& source) : persistent() { assignFrom(&source); }

void streamable::copyTo(base* target) const {
  guardedCopy([&] {
    persistent::copyTo(target);
    // A target that is not a streamable gets persistent's part only.
    if (auto* to = dynamic_cast<streamable*>(target)) to->attribute = attribute;
  });
}

void streamable::write(buffer& b) const { writeValue(b, attribute); }

void streamable::read(buffer& b) { readValue(b, attribute); }

}  // namespace telvo
