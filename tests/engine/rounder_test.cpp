/*
 * Checks that roundHalfUp rounds exact halves toward positive infinity for either sign, so -2.5
 * gives -2, and that it throws Boost's rounding_error for NaN and both infinities.
 */
#include "engine/rounder.h"

#include <boost/math/policies/error_handling.hpp>
#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(RoundHalfUp, HalvesGoUpForBothSigns) {
  struct Case { double x; int expected; };
  // -1.51 going to -2, next to -1.5 going to -1, shows that only exact halves round up.
  const Case cases[] = {{2.5, 3},   {-2.5, -2}, {-0.5, 0},  {0.4999, 0}, {0.5, 1},
                        {-1.5, -1}, {-1.51, -2}, {1e9, 1000000000}, {-7.0, -7}};
  for (const Case& c : cases) EXPECT_EQ(hydra::roundHalfUp(c.x), c.expected) << c.x;
}

TEST(RoundHalfUp, NonFiniteRaisesRoundingError) {
  EXPECT_THROW((void)hydra::roundHalfUp(std::numeric_limits<double>::quiet_NaN()),
               boost::math::rounding_error);
  EXPECT_THROW((void)hydra::roundHalfUp(std::numeric_limits<double>::infinity()),
               boost::math::rounding_error);
  EXPECT_THROW((void)hydra::roundHalfUp(-std::numeric_limits<double>::infinity()),
               boost::math::rounding_error);
}

}  // namespace
