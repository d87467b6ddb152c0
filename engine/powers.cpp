#include "engine/powers.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace hydra {

namespace {

// What the rest of a series may leave of its sum: 2^-56.
constexpr double restShare = 0x1p-56;
// Exponents whose series the table keeps at most: beyond, the library.
constexpr std::size_t mostSeries = 64;
// The terms looked at beyond the last one a range takes.
constexpr int termsLookedAt = 64;

}  // namespace

powerSeries seriesOf(double exponent) {
  powerSeries s;
  s.exponent = exponent;
  // binomial(e, k) for k = 1..64: a whole e ends the series.
  std::array<double, termsLookedAt + 1> c{};
  c[0] = 1.0;
  for (int k = 1; k <= termsLookedAt; ++k)
    c[static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(k - 1)] * ((exponent - (k - 1)) / k);
  for (std::size_t k = 1; k <= powerSeries::mostTerms; ++k) s.coefficients[k] = c[k];
  if (!std::isfinite(exponent)) return s;
  for (std::size_t range = 0; range < seriesReach.size(); ++range) {
    const double t = seriesReach[range];
    // The fewest terms after which every later one stays below the share.
    int last = 0;
    double power = 1.0;
    for (int k = 1; k <= termsLookedAt; ++k) {
      power *= t;
      if (!(std::fabs(c[static_cast<std::size_t>(k)]) * power < restShare)) last = k;
    }
    if (last >= 1 && last <= powerSeries::mostTerms) s.terms[range] = static_cast<std::uint8_t>(last);
  }
  return s;
}

int powerTable::indexOf(double exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(exponent);
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(series[i].exponent) == bits) return static_cast<int>(i);
  }
  if (series.size() >= mostSeries || !std::isfinite(exponent)) return -1;
  series.push_back(seriesOf(exponent));
  return static_cast<int>(series.size()) - 1;
}

}  // namespace hydra
