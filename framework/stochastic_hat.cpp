/*
 * Implements a hat's copy and streaming: code and the integer list follow the streamable header,
 * read back in the same order.
 */
#include "framework/stochastic_hat.h"

#include "framework/names.h"

namespace telvo {

std::unique_ptr<base> stochasticHat::create() const { return std::make_unique<stochasticHat>(); }

void stochasticHat::copyTo(base* target) const {
  streamable::copyTo(target);
  auto* to = dynamic_cast<stochasticHat*>(target);
  // Self-copy stops here; it matters because operator= reaches copyTo through assignFrom, so
  // assigning a hat to itself would otherwise copy it onto itself.
  if (to == nullptr || to == this) return;
  to->code = code;
  to->values = values;
}

const std::string& stochasticHat::className() const { return names::stochasticHat(); }

std::int32_t stochasticHat::typeCode() const { return codes::stochasticHat; }

void stochasticHat::write(buffer& b) const {
  streamable::write(b);
  writeValue(b, code);
  writeInts(b, values);
}

void stochasticHat::read(buffer& b) {
  streamable::read(b);
  readValue(b, code);
  // The integer list is read last, mirroring write's order.
  readInts(b, values);
}

}  // namespace telvo
