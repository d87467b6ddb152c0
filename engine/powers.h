#pragma once
// Powers x^e whose base moves little from one trial to the next: a pipe
// leak's mean pressure and its outflow. A power
// taken by the C library is kept with its base; the same base gets the kept
// power back, and a base within an eighth of it gets the kept power times
// (x / base)^e, summed as the binomial series of (1 + t)^e in t = (x - base)
// / base, with as many terms as make the rest smaller than 2^-56 of it. That
// is as exact as the library's power (a few roundings of its last place) at
// a fraction of its cost. A base further off, or one that is no positive
// finite number, is taken by the library (and kept, where it is positive).

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hydra {

// The series of (1 + t)^e: its coefficients binomial(e, k), k = 1..terms,
// and for each of the three ranges of |t| it serves, the terms it needs.
struct powerSeries {
  double exponent = 0.0;
  static constexpr int mostTerms = 16;
  std::array<double, mostTerms + 1> coefficients{};  // [k] = binomial(e, k); [0] unused
  std::array<std::uint8_t, 3> terms{};                // 0: the range is not served
};
// |t| up to which each range is served.
inline constexpr std::array<double, 3> seriesReach = {1.0 / 512.0, 1.0 / 32.0, 1.0 / 8.0};

[[nodiscard]] powerSeries seriesOf(double exponent);

// A base and its power taken by the library; base 0: none yet.
struct keptPower {
  double base = 0.0;
  double power = 0.0;
};

namespace detail {
// binomial(e, 1) + t (binomial(e, 2) + t (...)) over the first `terms`
// coefficients, by Horner's rule.
[[nodiscard]] inline double seriesSum(const powerSeries& s, int terms, double t) {
  const double* c = s.coefficients.data();
  double sum = 0.0;
  switch (terms) {
    case 16: sum = c[16];                    [[fallthrough]];
    case 15: sum = c[15] + t * sum;          [[fallthrough]];
    case 14: sum = c[14] + t * sum;          [[fallthrough]];
    case 13: sum = c[13] + t * sum;          [[fallthrough]];
    case 12: sum = c[12] + t * sum;          [[fallthrough]];
    case 11: sum = c[11] + t * sum;          [[fallthrough]];
    case 10: sum = c[10] + t * sum;          [[fallthrough]];
    case 9: sum = c[9] + t * sum;            [[fallthrough]];
    case 8: sum = c[8] + t * sum;            [[fallthrough]];
    case 7: sum = c[7] + t * sum;            [[fallthrough]];
    case 6: sum = c[6] + t * sum;            [[fallthrough]];
    case 5: sum = c[5] + t * sum;            [[fallthrough]];
    case 4: sum = c[4] + t * sum;            [[fallthrough]];
    case 3: sum = c[3] + t * sum;            [[fallthrough]];
    case 2: sum = c[2] + t * sum;            [[fallthrough]];
    default: sum = c[1] + t * sum;
  }
  return sum;
}
}  // namespace detail

// x^e near a kept power (kept anew where it is taken by the library).
[[nodiscard]] inline double powerNear(const powerSeries& s, keptPower& kept, double x) {
  if (x == kept.base) return kept.power;
  if (kept.base > 0.0 && x > 0.0) {
    const double t = (x - kept.base) / kept.base;
    const double size = std::fabs(t);
    const int terms = size <= seriesReach[0] ? s.terms[0]
                      : size <= seriesReach[1] ? s.terms[1]
                      : size <= seriesReach[2] ? s.terms[2]
                                               : 0;
    if (terms > 0) return kept.power * (1.0 + t * detail::seriesSum(s, terms, t));
  }
  const double power = std::pow(x, s.exponent);
  if (x > 0.0 && std::isfinite(x) && std::isfinite(power)) kept = {x, power};
  return power;
}

// The series of each exponent a network's laws ask for, made once: most
// networks have one or a few. An index into the table; -1: none (the
// exponent is taken by the library every time).
struct powerTable {
  std::vector<powerSeries> series;
  [[nodiscard]] int indexOf(double exponent);
  [[nodiscard]] const powerSeries& operator[](int index) const { return series[static_cast<std::size_t>(index)]; }
};

}  // namespace hydra
