/*
 * Implements the real decision variable. Random draws, bound resets and text parsing all end in
 * the virtual setValue, so each passes the bounds check or a subclass's snapping.
 */
#include "framework/decision_variable_float.h"

#include <cstdlib>
#include <sstream>

#include "framework/names.h"
#include "framework/random_generator.h"

namespace telvo {

std::unique_ptr<base> decisionVariableFloat::create() const {
  return std::make_unique<decisionVariableFloat>();
}

const std::string& decisionVariableFloat::className() const {
  return names::decisionVariableFloat();
}

std::int32_t decisionVariableFloat::typeCode() const { return codes::decisionVariableFloat; }

void decisionVariableFloat::randomize() {
  // An inactive variable keeps its value.
  if (active == 0) return;
  setValue(randomGenerator().randomReal(lower, upper));
}

void decisionVariableFloat::resetBounds() {
  lower = defaultLower;
  upper = defaultUpper;
  // Re-applying value lets an override such as the step-snapping one reprocess it; the base
  // setValue leaves it as it was either way.
  setValue(value);
}

std::string decisionVariableFloat::toString() const {
  std::ostringstream out;
  out << value;
  return out.str();
}

void decisionVariableFloat::fromString(const char* text) {
  // The end pointer is not requested, so trailing text after the number is ignored.
  setValue(text == nullptr ? 0.0 : std::strtod(text, nullptr));
}

}  // namespace telvo
