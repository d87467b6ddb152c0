#pragma once
// A boolean decision variable: an integer variable whose text form is "True"
// (stored code 1) or "False". It shares the integer variable's class-name
// text and is told apart by its class code. A default one has the range 0 to
// 0 and admits no true value until read or copyTo give it bounds.

#include "framework/decision_variable_integer.h"

namespace telvo {

class decisionVariableBool : public decisionVariableInteger {
 public:
  decisionVariableBool() = default;

  [[nodiscard]] std::unique_ptr<base> create() const override;
  ~decisionVariableBool() override = default;
  [[nodiscard]] const std::string& className() const override;
  [[nodiscard]] std::int32_t typeCode() const override;
  [[nodiscard]] std::string toString() const override;
  // Only the first character counts: "1", "T" or "Y" (any case) is true.
  void fromString(const char* text) override;
};

}  // namespace telvo
