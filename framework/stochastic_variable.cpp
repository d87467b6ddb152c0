/*
 * Implements copy and streaming for the abstract stochastic variable: two texts, four integers, a
 * real and a list of reals, in one shared order after the streamable header.
 */
#include "framework/stochastic_variable.h"

#include "framework/names.h"

namespace telvo {

void stochasticVariable::copyTo(base* target) const {
  streamable::copyTo(target);
  auto* to = dynamic_cast<stochasticVariable*>(target);
  // A target of another type, or the object itself, receives only the streamable part.
  if (to == nullptr || to == this) return;
  to->firstText = firstText;
  to->firstInt = firstInt;
  to->secondInt = secondInt;
  to->realValue = realValue;
  to->thirdInt = thirdInt;
  to->secondText = secondText;
  to->fourthInt = fourthInt;
  to->values = values;
}

const std::string& stochasticVariable::className() const { return names::stochasticVariable(); }

std::int32_t stochasticVariable::typeCode() const { return codes::stochasticVariable; }

void stochasticVariable::write(buffer& b) const {
  streamable::write(b);
  writeString(b, firstText);
  writeValue(b, firstInt);
  writeValue(b, secondInt);
  writeValue(b, realValue);
  writeValue(b, thirdInt);
  writeString(b, secondText);
  writeValue(b, fourthInt);
  // The list of reals goes last; read follows this exact field order.
  writeDoubles(b, values);
}

void stochasticVariable::read(buffer& b) {
  streamable::read(b);
  // Texts are replaced, not appended, so reading into a used variable leaves no stale text.
  firstText = readString(b);
  readValue(b, firstInt);
  readValue(b, secondInt);
  readValue(b, realValue);
  readValue(b, thirdInt);
  secondText = readString(b);
  readValue(b, fourthInt);
  readDoubles(b, values);
}

}  // namespace telvo
