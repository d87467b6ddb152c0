#pragma once
// A numbered list of integers. Hats live by value inside stochasticHats and
// are copied whole (name and attribute included) with its list.

#include <cstdint>
#include <vector>

#include "framework/streamable.h"

namespace telvo {

class stochasticHat : public streamable {
 public:
  stochasticHat() = default;
  stochasticHat(const stochasticHat& source) = default;
  // Hats are values inside their list: assignment is a whole copy through copyTo.
  stochasticHat& operator=(const stochasticHat& source) {
    assignFrom(&source);
    return *this;
  }

  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~stochasticHat() override = default;
  [[nodiscard]] const std::string& className() const override;  // "hat"
  void write(buffer& b) const override;  // header, code, values: 12 bytes + 4 per value
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;  // 10021

  std::vector<std::int32_t> values;
  std::int32_t code = 0;
};

}  // namespace telvo
