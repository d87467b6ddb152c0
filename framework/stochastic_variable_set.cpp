/*
 * Implements the stochastic variable set, whose copy and stream form also carry its hats. The
 * stream form is the streamable header followed by the hats, with no list elements.
 */
#include "framework/stochastic_variable_set.h"

#include "framework/names.h"

namespace telvo {

std::unique_ptr<base> stochasticVariableSet::create() const {
  return std::make_unique<stochasticVariableSet>();
}

void stochasticVariableSet::copyTo(base* target) const {
  // The plain list copy runs first; the hats are copied only into a set target other than this
  // one.
  streamableVector::copyTo(target);
  auto* to = dynamic_cast<stochasticVariableSet*>(target);
  if (to == nullptr || to == this) return;
  to->hats.assignFrom(&hats);
}

const std::string& stochasticVariableSet::className() const {
  return names::stochasticVariableSet();
}

std::int32_t stochasticVariableSet::typeCode() const { return codes::stochasticVariableSet; }

void stochasticVariableSet::write(buffer& b) const {
  streamable::write(b);
  hats.write(b);
}

void stochasticVariableSet::read(buffer& b) {
  // The element list is emptied and the stream does not refill it; only the header and hats are
  // read back.
  clear();
  streamable::read(b);
  hats.read(b);
}

}  // namespace telvo
