#pragma once
// An ordered list of hats held by value. count always equals the number of
// hats; read resizes the list to the streamed count (a negative count, or
// one the stream cannot hold, is a stream error).

#include <cstdint>
#include <vector>

#include "framework/stochastic_hat.h"

namespace telvo {

class stochasticHats : public streamable {
 public:
  stochasticHats() = default;
  stochasticHats(const stochasticHats& source) = default;

  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~stochasticHats() override = default;
  [[nodiscard]] const std::string& className() const override;  // "hats"
  void write(buffer& b) const override;  // header, count, auxInt, the hats: 12 bytes + hats
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;  // 10022

  std::vector<stochasticHat> hats;
  std::int32_t auxInt = 0;
  std::int32_t count = 0;
};

}  // namespace telvo
