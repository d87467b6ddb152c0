#pragma once
// A real decision variable whose values snap to whole multiples of a step:
// setValue rounds x / precision half up (hydra::roundHalfUp) and tests the
// bounds on the snapped value. A quotient that is not finite or does not fit
// a 32-bit integer raises boost::math::rounding_error and changes nothing.

#include "framework/decision_variable_float.h"

namespace telvo {

class decisionVariableFloatPrecision : public decisionVariableFloat {
 public:
  decisionVariableFloatPrecision() = default;

  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~decisionVariableFloatPrecision() override = default;
  [[nodiscard]] const std::string& className() const override;
  void write(buffer& b) const override;  // the variable's form, then precision, auxPrecision
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;
  void setValue(double x) override;

  double precision = 1.0;
  double auxPrecision = 0.0;
};

}  // namespace telvo
