#pragma once
// An integer decision variable in [lowerInt, upperInt] (kind 1), stored as
// the offset from lowerInt, either Gray-coded (grayCode 1) or plain.
// Gray coding ignores values outside the bounds; plain coding clamps them to
// the nearer bound. The real value does not follow the integer value.
// numBits is the smallest n >= 1 with 2^n at least the number of values.

#include <cstdint>
#include <string>

#include "framework/decision_variable.h"

namespace telvo {

class decisionVariableInteger : public decisionVariable {
 public:
  decisionVariableInteger() : decisionVariable(kinds::integer) {}
  // Bounds become the defaults too; initialIndex goes through this class's
  // setIndex with the chosen coding.
  decisionVariableInteger(const std::string& variableName, std::int32_t variableIdentifier,
                          std::int32_t variablePosition, std::int32_t lowerBound,
                          std::int32_t upperBound, std::int32_t initialIndex, bool gray);

  // Slots after decisionVariable's: bitCount.
  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~decisionVariableInteger() override = default;
  [[nodiscard]] const std::string& className() const override;
  void write(buffer& b) const override;  // the variable's form, then numBits, grayCode
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;
  [[nodiscard]] std::int32_t getIndex() const override;
  void setIndex(std::int32_t a) override;
  void randomize() override;
  // Restores the default bounds and keeps the stored offset from the lower bound.
  void resetBounds() override;
  [[nodiscard]] std::string toString() const override;
  // Leading blanks, optional sign, decimal digits; no digits reads as 0.
  void fromString(const char* text) override;
  [[nodiscard]] virtual std::int32_t bitCount() const;

  void updateBitCount();

  std::uint8_t grayCode = 1;
  std::int32_t numBits = 0;
};

}  // namespace telvo
