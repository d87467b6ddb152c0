#pragma once
// One figure to be minimised (minimise 1) or maximised (minimise 0).
// reset puts the worst start value in place: the largest finite double for a
// minimised objective, the smallest positive normal double otherwise.

#include <cstdint>
#include <string>

#include "framework/streamable.h"

namespace telvo {

class objective : public streamable {
 public:
  objective();  // named "objective", minimise 1, auxCode 2
  objective(const std::string& objectiveName, bool minimiseFlag, std::int32_t code);

  // Slots after streamable's: setValue, reset.
  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~objective() override = default;
  [[nodiscard]] const std::string& className() const override;
  // header, minimise, value, auxFlag1, auxFlag2, auxCode: 19 bytes
  void write(buffer& b) const override;
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;
  virtual void setValue(double x);
  virtual void reset();

  double value = 0.0;
  std::uint8_t minimise = 1;
  std::uint8_t auxFlag1 = 0;
  std::uint8_t auxFlag2 = 0;
  std::int32_t auxCode = 2;
};

}  // namespace telvo
