// Powers taken near a kept one: against the power in extended precision
// over every range the series serves, on both sides of the base, for the
// leak exponents and their inverses; the kept power returned bit for bit
// where the base is equal; bases out of reach taken by the library.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/powers.h"

namespace hydra {
namespace {

// Relative distance from the power in long double.
double relativeMiss(double x, double e, double got) {
  const long double exact = std::pow(static_cast<long double>(x), static_cast<long double>(e));
  return static_cast<double>(std::fabs((static_cast<long double>(got) - exact) / exact));
}

TEST(PowerNear, SeriesIsAsExactAsTheLibraryAcrossItsReach) {
  constexpr double ulp = std::numeric_limits<double>::epsilon();
  for (const double e : {1.18, 1.0 / 1.18, 0.3, 1.0 / 0.3, 1.852, 1.0 / 1.852, 0.75, 2.5, 6.0, 0.9, 1.5}) {
    const powerSeries s = seriesOf(e);
    // The narrowest range always takes the series: the others may leave it
    // to the library, never the narrowest.
    EXPECT_GT(s.terms[0], 0) << e;
    for (const double base : {3.7e-9, 0.02, 1.0, 47.3, 2.9e5}) {
      for (const double t : {0.0, 1e-15, -1e-15, 1e-9, -1e-9, 1.0 / 600, -1.0 / 600, 1.0 / 512, -1.0 / 512, 0.01,
                             -0.01, 1.0 / 32, -1.0 / 32, 0.1, -0.1, 0.125, -0.125}) {
        keptPower kept{base, std::pow(base, e)};
        const double x = base * (1.0 + t);
        const double got = powerNear(s, kept, x);
        EXPECT_LE(relativeMiss(x, e, got), 4 * ulp) << "e " << e << " base " << base << " t " << t;
        // No worse than the library's own power by more than two roundings.
        EXPECT_LE(relativeMiss(x, e, got), relativeMiss(x, e, std::pow(x, e)) + 2 * ulp);
      }
    }
  }
}

TEST(PowerNear, EqualBaseGivesTheKeptPowerAndFarBasesTheLibrarysKeptAnew) {
  const powerSeries s = seriesOf(1.18);
  keptPower kept;
  // Nothing kept: the library's power, kept with its base.
  EXPECT_EQ(powerNear(s, kept, 12.5), std::pow(12.5, 1.18));
  EXPECT_EQ(kept.base, 12.5);
  // The same base: the kept power, bit for bit.
  EXPECT_EQ(powerNear(s, kept, 12.5), std::pow(12.5, 1.18));
  // Near: kept is left as it was.
  (void)powerNear(s, kept, 12.6);
  EXPECT_EQ(kept.base, 12.5);
  // Beyond an eighth: the library's, and kept anew.
  EXPECT_EQ(powerNear(s, kept, 15.0), std::pow(15.0, 1.18));
  EXPECT_EQ(kept.base, 15.0);
  // None, nothing and an infinite base: the library's, nothing kept.
  for (const double x : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    const double got = powerNear(s, kept, x);
    const double want = std::pow(x, 1.18);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << x;
    } else {
      EXPECT_EQ(got, want) << x;
    }
    EXPECT_EQ(kept.base, 15.0) << x;
  }
  EXPECT_TRUE(std::isnan(powerNear(s, kept, std::numeric_limits<double>::quiet_NaN())));
}

TEST(PowerNear, WholeExponentsEndTheirSeries) {
  // (1 + t)^2 = 1 + 2t + t^2: two terms, exact wherever it reaches.
  const powerSeries square = seriesOf(2.0);
  EXPECT_EQ(square.terms[0], 2);
  EXPECT_EQ(square.terms[2], 2);
  keptPower kept{4.0, 16.0};
  EXPECT_EQ(powerNear(square, kept, 4.5), 20.25);
  // The table keeps one series per exponent.
  powerTable table;
  const int first = table.indexOf(1.18);
  EXPECT_EQ(table.indexOf(2.0), first + 1);
  EXPECT_EQ(table.indexOf(1.18), first);
  EXPECT_EQ(table.indexOf(std::numeric_limits<double>::quiet_NaN()), -1);
}

}  // namespace
}  // namespace hydra
