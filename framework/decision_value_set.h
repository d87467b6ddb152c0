#pragma once
// A free-form set of values that travels with a decision variable: a text, a
// value kind and two lists of reals. Nothing fills it but read and copyTo.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/streamable.h"

namespace telvo {

class decisionValueSet : public streamable {
 public:
  decisionValueSet() = default;

  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~decisionValueSet() override = default;
  [[nodiscard]] const std::string& className() const override;
  void write(buffer& b) const override;  // header, text, kind, values1, values2
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;

  void clearValues();

  std::string text;
  std::int32_t kind = 0;
  std::vector<double> values1;
  std::vector<double> values2;
};

}  // namespace telvo
