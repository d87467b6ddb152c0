#pragma once
// The process-wide 32-bit linear congruential generator. It is built and
// seeded from the clock on first use (randomGenerator()), whatever order the
// modules are set up in, and lives until after main returns. Draws are
// single-precision multiples of 2^-23 in [0, 1). Not guarded: one thread
// draws at a time.

#include <cstdint>

namespace telvo {

class randomNumberGenerator {
 public:
  explicit randomNumberGenerator(std::uint32_t seedValue = 0) { seed(seedValue); }

  void seed(std::uint32_t value) { state = value; }
  // state := state * 1664525 + 1013904223 (mod 2^32); the low 23 bits of the
  // state become the mantissa of a float in [1, 2); returns that float - 1.
  float nextRandom();
  // lo + the rounded product of one draw with (hi - lo); for lo = hi, lo.
  std::int32_t randomInteger(std::int32_t lo, std::int32_t hi);
  // low + r * (high - low), in double.
  double randomReal(double low, double high);

  std::uint32_t state = 0;
  std::uint32_t bits = 0;
  float lastDraw = 0.0f;
};

// The one generator of the process.
randomNumberGenerator& randomGenerator();

}  // namespace telvo
