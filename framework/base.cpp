/*
 * Gives the root's own create, copy, clone and assignment; base holds no state, so its copyTo only
 * runs the copy handler around nothing.
 */
#include "framework/base.h"

namespace telvo {

std::unique_ptr<base> base::create() const { return std::make_unique<base>(); }

void base::copyTo(base* /*target*/) const {
  guardedCopy([] {});
}

std::unique_ptr<base> base::clone() const {
  std::unique_ptr<base> copy = create();
  copyTo(copy.get());
  return copy;
}

void base::assignFrom(const base* source) {
  if (source == nullptr) throw std::bad_cast();
  source->copyTo(this);
}

}  // namespace telvo
