#pragma once
// Turns a measured figure into a weighted violation by one of six
// comparisons with the bounds (type 0 to 5); any other type never violates.
// The violation is the distance from the violated bound times weight.

#include <cstdint>
#include <string>

#include "framework/streamable.h"

namespace telvo {

class constraint : public streamable {
 public:
  static constexpr std::int32_t greaterThan = 0;     // x > lower
  static constexpr std::int32_t lessThan = 1;        // x < upper
  static constexpr std::int32_t between = 2;         // lower <= x <= upper
  static constexpr std::int32_t greaterOrEqual = 3;  // x >= lower
  static constexpr std::int32_t lessOrEqual = 4;     // x <= upper
  static constexpr std::int32_t equalTo = 5;         // x == lower

  constraint();  // named "constraint", type between, bounds 0, weight 1, auxFactor 1
  // bound goes to the bound the type compares with (between: upper, lower 0);
  // the other bound stays 0.0. spare is accepted and not kept.
  constraint(const std::string& constraintName, std::int32_t constraintType, double bound,
             std::int32_t constraintIndex, std::int32_t spare, std::int32_t code,
             double constraintWeight, double factor);

  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~constraint() override = default;
  [[nodiscard]] const std::string& className() const override;
  // header, type, auxCode, index, value, violation, lower, upper, weight,
  // auxFactor, auxFlag: 65 bytes
  void write(buffer& b) const override;
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;

  // Stores x, computes the violation and returns it.
  double setValue(double x);

  std::int32_t type = between;
  std::int32_t auxCode = 0;
  std::int32_t index = 0;
  double lower = 0.0;
  double upper = 0.0;
  double weight = 1.0;
  double auxFactor = 1.0;
  double value = 0.0;
  double violation = 0.0;
  std::uint8_t auxFlag = 0;
};

}  // namespace telvo
