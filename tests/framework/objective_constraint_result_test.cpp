/*
 * Tests constraint, objective and result. It checks how a constraint turns a value into a weighted
 * violation for each kind, where the constructor puts its one bound, and how an objective resets
 * to its worst value. It also checks stream sizes, round trips and copyTo for all three types. The
 * stream form does not carry the name, so objects read back keep their default names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/constraint.h"
#include "framework/objective.h"
#include "framework/result.h"
#include "stream_helpers.h"

namespace {

using telvo::constraint;
using telvotest::fromBytes;
using telvotest::toBytes;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Constraint, ViolationOfEachKind) {
  struct Case {
    std::int32_t type;
    double bound, weight, x, violation;
  };
  // The violation is the weight times the distance past the bound. For example, greaterThan with
  // lower bound 1, weight 2 and x 0.5 gives 2×0.5=1.0, and equalTo 2 with weight 3 and x 4 gives
  // 3×2=6.0.
  const Case cases[] = {
      // lessOrEqual, upper 0 (the study's)
      {constraint::lessOrEqual, 0.0, 1.0, 0.0, 0.0},
      {constraint::lessOrEqual, 0.0, 1.0, 2.5, 2.5},
      {constraint::lessOrEqual, 0.0, 1.0, -3.0, 0.0},
      // greaterThan / greaterOrEqual, lower 1: equal to the bound is a distance of 0
      {constraint::greaterThan, 1.0, 2.0, 1.0, 0.0},
      {constraint::greaterThan, 1.0, 2.0, 0.5, 1.0},
      {constraint::greaterThan, 1.0, 2.0, 3.0, 0.0},
      {constraint::greaterOrEqual, 1.0, 2.0, 1.0, 0.0},
      {constraint::greaterOrEqual, 1.0, 2.0, 0.5, 1.0},
      // lessThan, upper 4
      {constraint::lessThan, 4.0, 1.0, 4.0, 0.0},
      {constraint::lessThan, 4.0, 1.0, 6.5, 2.5},
      {constraint::lessThan, 4.0, 1.0, 1.0, 0.0},
      // between 0 and 10
      {constraint::between, 10.0, 1.5, -1.0, 1.5},
      {constraint::between, 10.0, 1.5, 11.0, 1.5},
      {constraint::between, 10.0, 1.5, 5.0, 0.0},
      // equalTo, lower 2
      {constraint::equalTo, 2.0, 3.0, 2.0, 0.0},
      {constraint::equalTo, 2.0, 3.0, 1.0, 3.0},
      {constraint::equalTo, 2.0, 3.0, 4.0, 6.0},
      // a negative weight gives a negative violation
      {constraint::lessOrEqual, 0.0, -2.0, 1.0, -2.0},
      // an unknown kind never violates
      {7, 5.0, 1.0, 100.0, 0.0},
      // NaN satisfies every ordered comparison
      {constraint::lessOrEqual, 0.0, 1.0, nan, 0.0},
      {constraint::between, 10.0, 1.0, nan, 0.0},
  };
  for (const Case& c : cases) {
    // Only the kind, bound and weight matter here; the zero arguments and the last factor 1.0 do
    // not change the violation.
    constraint k("k", c.type, c.bound, 0, 0, 0, c.weight, 1.0);
    EXPECT_EQ(k.setValue(c.x), c.violation) << "type " << c.type << " x " << c.x;
    EXPECT_EQ(k.violation, c.violation);
    // A NaN value is not compared, since NaN never equals itself.
    if (!std::isnan(c.x)) {
      EXPECT_EQ(k.value, c.x);
    }
  }
  // Unlike the ordered kinds, equalTo returns NaN as the violation for a NaN value.
  constraint equal("e", constraint::equalTo, 2.0, 0, 0, 0, 3.0, 1.0);
  EXPECT_TRUE(std::isnan(equal.setValue(nan)));
}

TEST(Constraint, FullConstructorPutsTheBoundWhereTheKindLooks) {
  struct Case { std::int32_t type; double lower, upper; };
  // Kinds 0, 3 and 5 put the bound in lower, kinds 1, 2 and 4 put it in upper, and the unknown
  // kind 9 puts it in neither.
  const Case cases[] = {{0, 7.0, 0.0}, {1, 0.0, 7.0}, {2, 0.0, 7.0}, {3, 7.0, 0.0},
                        {4, 0.0, 7.0}, {5, 7.0, 0.0}, {9, 0.0, 0.0}};
  for (const Case& c : cases) {
    const constraint k("k", c.type, 7.0, 2, 99, 6, 1.5, 2.5);
    EXPECT_EQ(k.lower, c.lower) << c.type;
    EXPECT_EQ(k.upper, c.upper) << c.type;
    EXPECT_EQ(k.index, 2);
    EXPECT_EQ(k.auxCode, 6);
    EXPECT_EQ(k.weight, 1.5);
    EXPECT_EQ(k.auxFactor, 2.5);
  }
  // A default constraint is between, with weight and auxFactor 1.
  const constraint d;
  EXPECT_EQ(d.name, "constraint");
  EXPECT_EQ(d.type, constraint::between);
  EXPECT_EQ(d.weight, 1.0);
  EXPECT_EQ(d.auxFactor, 1.0);
}

TEST(Objective, ResetGivesTheWorstValueForItsSense) {
  telvo::objective minimised("m", true, 2);
  minimised.reset();
  // A minimised objective resets to the largest finite double. A maximised one resets to the
  // smallest positive normal double, not to the most negative.
  EXPECT_EQ(minimised.value, 1.7976931348623157e308);
  telvo::objective maximised("M", false, 4);
  maximised.reset();
  EXPECT_EQ(maximised.value, 2.2250738585072014e-308);
  const telvo::objective d;
  EXPECT_EQ(d.name, "objective");
  EXPECT_EQ(d.minimise, 1);
  EXPECT_EQ(d.auxCode, 2);
}

TEST(ObjectiveConstraintResult, StreamSizesAndRoundTrips) {
  EXPECT_EQ(toBytes(telvo::objective()).size(), 19u);
  EXPECT_EQ(toBytes(constraint()).size(), 65u);
  EXPECT_EQ(toBytes(telvo::result()).size(), 12u);

  telvo::objective o("Water Age", false, 4);
  o.attribute = 3;
  o.value = 12.5;
  o.auxFlag1 = 1;
  o.auxFlag2 = 2;
  telvo::objective oBack;
  fromBytes(toBytes(o), oBack);
  EXPECT_EQ(oBack.name, "objective");
  EXPECT_EQ(oBack.attribute, 3);
  EXPECT_EQ(oBack.minimise, 0);
  EXPECT_EQ(oBack.value, 12.5);
  EXPECT_EQ(oBack.auxFlag1, 1);
  EXPECT_EQ(oBack.auxFlag2, 2);
  EXPECT_EQ(oBack.auxCode, 4);

  // Between 0 and 8 with weight 2, the value 10 gives 2×(10−8)=4.0, and the stream carries it
  // back.
  constraint c("Negative Pressures", constraint::between, 8.0, 1, 0, 5, 2.0, 3.0);
  c.attribute = 9;
  c.auxFlag = 1;
  c.setValue(10.0);
  constraint cBack;
  fromBytes(toBytes(c), cBack);
  EXPECT_EQ(cBack.name, "constraint");
  EXPECT_EQ(cBack.attribute, 9);
  EXPECT_EQ(cBack.type, 2);
  EXPECT_EQ(cBack.auxCode, 5);
  EXPECT_EQ(cBack.index, 1);
  EXPECT_EQ(cBack.value, 10.0);
  EXPECT_EQ(cBack.violation, 4.0);
  EXPECT_EQ(cBack.lower, 0.0);
  EXPECT_EQ(cBack.upper, 8.0);
  EXPECT_EQ(cBack.weight, 2.0);
  EXPECT_EQ(cBack.auxFactor, 3.0);
  EXPECT_EQ(cBack.auxFlag, 1);

  telvo::result r("Daily Leakage");
  r.attribute = -1;
  r.setValue(-0.5);
  telvo::result rBack;
  fromBytes(toBytes(r), rBack);
  EXPECT_EQ(rBack.name, "result");
  EXPECT_EQ(rBack.attribute, -1);
  EXPECT_EQ(rBack.value, -0.5);
}

TEST(ObjectiveConstraintResult, CopyToCarriesEveryField) {
  constraint c("c", constraint::greaterThan, 1.0, 2, 0, 3, 4.0, 5.0);
  c.setValue(0.0);
  c.auxFlag = 1;
  constraint target;
  c.copyTo(&target);
  EXPECT_EQ(target.name, "c");
  EXPECT_EQ(target.type, 0);
  EXPECT_EQ(target.violation, 4.0);
  EXPECT_EQ(target.lower, 1.0);
  EXPECT_EQ(target.auxFlag, 1);

  telvo::result r("r");
  r.value = 3.0;
  // A result copied onto an objective passes only the shared streamable part, so the name arrives
  // but the objective's value stays 8.0.
  telvo::objective other;  // a streamable of another class gets the streamable part only
  other.value = 8.0;
  r.copyTo(&other);
  EXPECT_EQ(other.name, "r");
  EXPECT_EQ(other.value, 8.0);
}

}  // namespace
