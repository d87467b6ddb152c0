/*
 * Gives the boolean variable its text form, while the value itself lives in the integer variable's
 * stored index.
 */
#include "framework/decision_variable_bool.h"

#include <cctype>

#include "framework/names.h"

namespace telvo {

std::unique_ptr<base> decisionVariableBool::create() const {
  return std::make_unique<decisionVariableBool>();
}

const std::string& decisionVariableBool::className() const {
  return names::decisionVariableBool();
}

std::int32_t decisionVariableBool::typeCode() const { return codes::decisionVariableBool; }

std::string decisionVariableBool::toString() const {
  // Compares the raw stored index with 1; for bounds 0 to 1 both codings store true as 1.
  return storedIndex == 1 ? "True" : "False";
}

void decisionVariableBool::fromString(const char* text) {
  // Null or empty text yields 0 and reads as false; "yes" or "t" read as true.
  const int first = (text == nullptr || *text == '\0')
                        ? 0
                        : std::toupper(static_cast<unsigned char>(*text));
  // setBool reaches setIndex, so the bounds and the coding apply.
  setBool(first == '1' || first == 'T' || first == 'Y');
}

}  // namespace telvo
