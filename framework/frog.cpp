#include "framework/frog.h"

namespace telvo {

void frog::copyTo(base* target) const {
  guardedCopy([&] {
    streamable::copyTo(target);
    auto* to = dynamic_cast<frog*>(target);
    if (to == nullptr || to == this) return;
    to->frogInt = frogInt;
    to->frogValues = frogValues;
  });
}

frog::~frog() {
  // The part goes first, then the list, then the streamable part.
  frogPart.reset();
}

void frog::write(buffer& b) const {
  streamable::write(b);
  writeDoubles(b, frogValues);
}

void frog::read(buffer& b) {
  streamable::read(b);
  readDoubles(b, frogValues);
}

}  // namespace telvo
