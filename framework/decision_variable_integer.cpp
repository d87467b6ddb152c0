/*
 * Implements the integer decision variable, which stores its value as an offset from lowerInt,
 * optionally Gray-coded. setIndex encodes, getIndex decodes, and updateBitCount sizes the range in
 * bits. randomize, resetBounds and fromString all funnel into setIndex. Copying and streaming add
 * numBits and grayCode after the shared fields.
 */
#include "framework/decision_variable_integer.h"

#include <cctype>
#include <limits>

#include "framework/names.h"
#include "framework/random_generator.h"

namespace telvo {

namespace {

// Offsets and differences are taken in 64 bits and wrapped back to 32, so
// that ranges beyond the supported limits give defined (if useless) values.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

decisionVariableInteger::decisionVariableInteger(const std::string& variableName,
                                                 std::int32_t variableIdentifier,
                                                 std::int32_t variablePosition,
                                                 std::int32_t lowerBound,
                                                 std::int32_t upperBound,
                                                 std::int32_t initialIndex, bool gray)
    : decisionVariable(kinds::integer, variableName, variableIdentifier, variablePosition) {
  // Bounds are set before updateBitCount and setIndex because both read them.
  grayCode = gray ? 1 : 0;
  lowerInt = lowerBound;
  defaultLowerInt = lowerBound;
  upperInt = upperBound;
  defaultUpperInt = upperBound;
  updateBitCount();
  decisionVariableInteger::setIndex(initialIndex);
}

std::unique_ptr<base> decisionVariableInteger::create() const {
  return std::make_unique<decisionVariableInteger>();
}

void decisionVariableInteger::copyTo(base* target) const {
  decisionVariable::copyTo(target);
  auto* to = dynamic_cast<decisionVariableInteger*>(target);
  // Another class or self-copy gets only the shared fields.
  if (to == nullptr || to == this) return;
  to->grayCode = grayCode;
  to->numBits = numBits;
}

const std::string& decisionVariableInteger::className() const {
  return names::decisionVariableInteger();
}

std::int32_t decisionVariableInteger::typeCode() const { return codes::decisionVariableInteger; }

void decisionVariableInteger::write(buffer& b) const {
  // read takes numBits and grayCode in this same order.
  decisionVariable::write(b);
  writeValue(b, numBits);
  writeValue(b, grayCode);
}

void decisionVariableInteger::read(buffer& b) {
  decisionVariable::read(b);
  readValue(b, numBits);
  readValue(b, grayCode);
}

void decisionVariableInteger::setIndex(std::int32_t a) {
  if (grayCode != 0) {
    // With Gray coding, values outside the bounds are ignored rather than clamped.
    if (a < lowerInt || a > upperInt) return;
    const std::int32_t d = wrap32(std::int64_t{a} - lowerInt);
    // Example: bounds 10 to 20, a 13 gives d 3, stored as 3 ^ 1 = 2.
    storedIndex = d ^ (d >> 1);
    return;
  }
  // Plain coding clamps: with bounds 10 to 20, a 5 stores 0, a 25 stores 10, and a 13 stores 3.
  if (a < lowerInt)
    storedIndex = 0;
  else if (a > upperInt)
    storedIndex = wrap32(std::int64_t{upperInt} - lowerInt);
  else
    storedIndex = wrap32(std::int64_t{a} - lowerInt);
}

std::int32_t decisionVariableInteger::getIndex() const {
  // Plain decoding just adds the lower bound back.
  if (grayCode == 0) return wrap32(std::int64_t{storedIndex} + lowerInt);
  // Gray decoding by prefix XOR, ended as soon as no higher bits remain.
  std::int32_t g = storedIndex;
  // Shifts 1, 2, 4, 8 and 16 cover 32 bits. Example: stored 2 with lower 10: t = 1, g = 3, the
  // loop stops, and 3 + 10 = 13.
  for (int s = 1; s <= 16; s *= 2) {
    const std::int32_t t = g >> s;
    g ^= t;
    if (t <= 1) break;
  }
  return wrap32(std::int64_t{g} + lowerInt);
}

void decisionVariableInteger::updateBitCount() {
  // The value count is taken in 64 bits so a full 32-bit range cannot overflow. d runs 1, 3, 7, 15
  // (2^n - 1): bounds 0 to 9 give r 10 and stop at d 15, n 4. An empty or single range gives n 1.
  const std::int64_t r = std::int64_t{upperInt} - lowerInt + 1;
  std::int32_t n = 1;
  std::int64_t d = 1;
  while (r > d + 1) {
    d = 2 * d + 1;
    ++n;
  }
  numBits = n;
}

std::int32_t decisionVariableInteger::bitCount() const { return numBits; }

void decisionVariableInteger::randomize() {
  if (active == 0) return;
  // Goes through setIndex, so the draw is encoded with the current coding.
  setIndex(randomGenerator().randomInteger(lowerInt, upperInt));
}

void decisionVariableInteger::resetBounds() {
  lowerInt = defaultLowerInt;
  upperInt = defaultUpperInt;
  // v is decoded with the restored lowerInt, so the stored offset survives: offset 3 under a
  // restored lower bound of 20 becomes 23. If 23 is past upperInt, it is clamped or ignored
  // according to the coding.
  const std::int32_t v = getIndex();
  // numBits follows the restored range before re-encoding.
  updateBitCount();
  setIndex(v);
}

// The decoded value is shown, not the stored code.
std::string decisionVariableInteger::toString() const { return std::to_string(getIndex()); }

void decisionVariableInteger::fromString(const char* text) {
  std::int64_t v = 0;
  if (text != nullptr) {
    // Null text skips parsing and reads as 0.
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      v = v * 10 + (*p++ - '0');
      if (v > limit) v = limit;  // saturate: far beyond 32 bits stays beyond
    }
    // "-2147483648" works: the digits saturate at 2^31 and negate to the 32-bit minimum, as any
    // larger negative number does too.
    if (negative) v = -v;
  }
  // Only positive values can exceed 32 bits here, so 2^31 becomes the 32-bit maximum; text with no
  // digits gives 0.
  if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  setIndex(static_cast<std::int32_t>(v));
}

}  // namespace telvo
