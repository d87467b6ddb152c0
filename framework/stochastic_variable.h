#pragma once
// An abstract stochastic variable: texts, integers, a real and a list of
// reals, all copied and streamed. No concrete one exists in this program;
// subclasses supply create, className, typeCode and the three operations.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/streamable.h"

namespace telvo {

class stochasticVariable : public streamable {
 public:
  stochasticVariable() = default;
  explicit stochasticVariable(const std::string& variableName) : streamable(variableName) {}

  // Slots: create (the root's), copyTo, destructor, className, write, read,
  // typeCode, then the three operations.
  void copyTo(base* target) const override;
  ~stochasticVariable() override = default;
  [[nodiscard]] const std::string& className() const override;  // "stochastic variable"
  // header, firstText, firstInt, secondInt, realValue, thirdInt, secondText,
  // fourthInt, values
  void write(buffer& b) const override;
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;  // 1011
  virtual void stochasticOperationA() = 0;
  virtual void stochasticOperationB() = 0;
  virtual void stochasticOperationC() = 0;

  std::string firstText;
  std::int32_t firstInt = 0;
  std::int32_t secondInt = 0;
  double realValue = 0.0;
  std::int32_t thirdInt = 0;
  std::string secondText;
  std::int32_t fourthInt = 0;
  std::vector<double> values;
};

}  // namespace telvo
