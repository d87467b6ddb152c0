#pragma once
// The owning set of a solution's stochastic variables, with its hats. Its
// stream form is the header and the hats; the elements are never streamed,
// so a set read back is empty. Copying clones the elements and copies the hats.

#include "framework/stochastic_hats.h"
#include "framework/stochastic_variable.h"
#include "framework/streamable_vector.h"

namespace telvo {

class stochasticVariableSet : public streamableVector<stochasticVariable*, 1> {
 public:
  stochasticVariableSet() = default;

  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~stochasticVariableSet() override = default;
  [[nodiscard]] const std::string& className() const override;  // "stochastic variable set"
  void write(buffer& b) const override;  // header, hats: 16 bytes when empty
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;  // 1002

  stochasticHats hats;
};

}  // namespace telvo
