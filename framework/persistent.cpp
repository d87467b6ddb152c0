/*
 * Copies base state and then the name; a non-persistent target raises std::bad_cast, and self-copy
 * skips the name.
 */
#include "framework/persistent.h"

namespace telvo {

void persistent::copyTo(base* target) const {
  guardedCopy([&] {
    base::copyTo(target);
    auto* to = dynamic_cast<persistent*>(target);
    if (to == nullptr) throw std::bad_cast();
    if (to != this) to->name = name;
  });
}

}  // namespace telvo
