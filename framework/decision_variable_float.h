#pragma once
// A real decision variable in [lower, upper] (kind 2). Random values come
// from the process-wide generator; resetBounds restores the default bounds
// and re-applies the current value, which stays when outside them.

#include "framework/decision_variable.h"

namespace telvo {

class decisionVariableFloat : public decisionVariable {
 public:
  decisionVariableFloat() : decisionVariable(kinds::real) {}

  [[nodiscard]] std::unique_ptr<base> create() const override;
  ~decisionVariableFloat() override = default;
  [[nodiscard]] const std::string& className() const override;
  [[nodiscard]] std::int32_t typeCode() const override;
  void randomize() override;
  void resetBounds() override;
  // General notation, six significant digits: 0.25 -> "0.25", 3.0 -> "3".
  [[nodiscard]] std::string toString() const override;
  // The standard text-to-double conversion (strtod); no number reads as 0.0.
  void fromString(const char* text) override;
};

}  // namespace telvo
