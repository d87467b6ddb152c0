#include "framework/random_generator.h"

#include <bit>
#include <cmath>
#include <ctime>

namespace telvo {

float randomNumberGenerator::nextRandom() {
  state = state * 1664525u + 1013904223u;
  bits = (state & 0x7FFFFFu) | 0x3F800000u;
  lastDraw = std::bit_cast<float>(bits) - 1.0f;
  return lastDraw;
}

std::int32_t randomNumberGenerator::randomInteger(std::int32_t lo, std::int32_t hi) {
  const double d = static_cast<double>(hi) - static_cast<double>(lo);
  const double r = nextRandom();
  const double x = r * d;
  double whole = 0.0;
  const double fraction = std::modf(x, &whole);
  auto result = static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(whole);
  if (!(fraction < 0.5)) ++result;
  return static_cast<std::int32_t>(result);
}

double randomNumberGenerator::randomReal(double low, double high) {
  const double span = high - low;
  const double scaled = static_cast<double>(nextRandom()) * span;
  return low + scaled;
}

randomNumberGenerator& randomGenerator() {
  static randomNumberGenerator generator(static_cast<std::uint32_t>(std::time(nullptr)));
  return generator;
}

namespace {
// Seed during this module's static set-up, as the program starts; a module
// set up earlier that draws first simply builds the generator sooner.
[[maybe_unused]] const bool seededAtStart = (randomGenerator(), true);
}  // namespace

}  // namespace telvo
