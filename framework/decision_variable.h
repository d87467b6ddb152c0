#pragma once
// What every decision variable shares: real and integer bounds with the
// defaults that resetBounds restores, the current real value, the stored
// integer, an identifier and a position chosen by the creator, auxiliary
// fields and a value set. Values outside the bounds are ignored by setValue
// and by this class's setIndex. The fields are open to the users.
// Copying leaves the target's auxText1 and valueSet alone; the stream form
// carries them.

#include <array>
#include <cstdint>
#include <string>

#include "framework/decision_value_set.h"
#include "framework/names.h"
#include "framework/streamable.h"

namespace telvo {

class decisionVariable : public streamable {
 public:
  // Slots after streamable's: setValue, getIndex, setIndex, setBool,
  // randomize, resetBounds, toString, fromString.
  void copyTo(base* target) const override;
  ~decisionVariable() override = default;
  void write(buffer& b) const override;
  void read(buffer& b) override;

  virtual void setValue(double x);
  [[nodiscard]] virtual std::int32_t getIndex() const;
  virtual void setIndex(std::int32_t a);
  virtual void setBool(bool flag);
  virtual void randomize() = 0;
  virtual void resetBounds() = 0;
  [[nodiscard]] virtual std::string toString() const = 0;
  // Parses a NUL-terminated text (null reads as empty) and sets the value.
  virtual void fromString(const char* text) = 0;

  std::int32_t identifier = 0;
  std::string auxText1;
  std::int32_t position = 0;
  std::int32_t auxInt1 = 0;
  std::array<double, 4> auxValues{};
  std::int32_t kind;
  std::int32_t auxInt2 = 0;
  std::string auxText2;
  std::string auxText3;
  std::uint8_t active = 1;
  decisionValueSet valueSet;
  double lower = 0.0;
  double upper = 0.0;
  double value = 0.0;
  double defaultLower = 0.0;
  double defaultUpper = 0.0;
  std::int32_t lowerInt = 0;
  std::int32_t upperInt = 0;
  std::int32_t storedIndex = 0;
  std::int32_t defaultLowerInt = 0;
  std::int32_t defaultUpperInt = 0;

 protected:
  explicit decisionVariable(std::int32_t valueKind) : kind(valueKind) {}
  decisionVariable(std::int32_t valueKind, const std::string& variableName,
                   std::int32_t variableIdentifier, std::int32_t variablePosition)
      : streamable(variableName),
        identifier(variableIdentifier),
        position(variablePosition),
        kind(valueKind) {}
};

}  // namespace telvo
