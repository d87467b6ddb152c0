/*
 * Tests the decision variable types. Integer variables store an index either plain, clamped to the
 * bounds, or as a Gray code taken from the offset from the lower bound. The boolean is built on
 * the integer form, and real variables have bounds and may also have a precision grid. The tests
 * also cover copyTo and the stream form that every variable shares. makeInteger fixes the name,
 * identifier and position, so a test varies only the bounds, the coding and the first index.
 * fillCommon gives every common field a different value and expectCommon compares those fields, so
 * a round trip through toBytes and fromBytes shows which fields the stream form keeps.
 */
#include <gtest/gtest.h>

#include <boost/math/policies/error_handling.hpp>
#include <cmath>
#include <limits>

#include "framework/decision_value_set.h"
#include "framework/decision_variable_bool.h"
#include "framework/decision_variable_float.h"
#include "framework/decision_variable_float_precision.h"
#include "framework/decision_variable_integer.h"
#include "framework/random_generator.h"
#include "stream_helpers.h"

namespace {

using telvo::decisionVariableInteger;
using telvotest::fromBytes;
using telvotest::toBytes;

decisionVariableInteger makeInteger(std::int32_t lo, std::int32_t hi, bool gray,
                                    std::int32_t initial = 0) {
  // The arguments are name, identifier, position, lower and upper integer bounds, first index and
  // the Gray flag, as the full-constructor test shows field by field.
  return decisionVariableInteger("v", 1, 0, lo, hi, initial, gray);
}

TEST(DecisionVariableInteger, GrayCodesMatchTheKnownTable) {
  // Reflected binary codes of 0..14.
  const std::int32_t gray[] = {0, 1, 3, 2, 6, 7, 5, 4, 12, 13, 15, 14, 10, 11, 9};
  auto v = makeInteger(0, 14, true);
  for (std::int32_t i = 0; i <= 14; ++i) {
    v.setIndex(i);
    EXPECT_EQ(v.storedIndex, gray[i]) << i;
    EXPECT_EQ(v.getIndex(), i);
  }
  // With lower bound 3, index 10 is the offset 7, stored as 7 XOR (7 shifted right once) = 4.
  auto shifted = makeInteger(3, 17, true);
  shifted.setIndex(10);
  EXPECT_EQ(shifted.storedIndex, 4);  // 7 XOR 3
  EXPECT_EQ(shifted.getIndex(), 10);
}

TEST(DecisionVariableInteger, GrayDecodingHoldsOverAWideRange) {
  auto v = makeInteger(0, 1000, true);
  for (std::int32_t i = 0; i <= 1000; ++i) {
    v.setIndex(i);
    ASSERT_EQ(v.getIndex(), i);
  }
  // Negative bounds still decode for every index, since coding works on the offset from the lower
  // bound.
  auto negative = makeInteger(-50, 50, true);
  for (std::int32_t i = -50; i <= 50; ++i) {
    negative.setIndex(i);
    ASSERT_EQ(negative.getIndex(), i);
  }
}

TEST(DecisionVariableInteger, GrayIgnoresAndPlainClampsOutOfRange) {
  auto gray = makeInteger(0, 14, true);
  gray.setIndex(5);
  EXPECT_EQ(gray.storedIndex, 7);
  // Under Gray coding, indices outside 0..14 are dropped, so the stored code stays 7 (Gray of 5).
  // The plain cases below clamp them instead.
  gray.setIndex(20);
  gray.setIndex(-3);
  EXPECT_EQ(gray.storedIndex, 7);
  EXPECT_EQ(gray.getIndex(), 5);

  struct Case { std::int32_t set, index, stored; };
  const Case plain[] = {{20, 14, 14}, {-3, 0, 0}, {7, 7, 7}, {14, 14, 14}, {0, 0, 0}};
  auto v = makeInteger(0, 14, false);
  for (const Case& c : plain) {
    v.setIndex(c.set);
    EXPECT_EQ(v.getIndex(), c.index) << c.set;
    EXPECT_EQ(v.storedIndex, c.stored) << c.set;
  }
  // Plain clamping uses the lower bound 5 and upper bound 10: 2 becomes 5 and 99 becomes 10.
  auto offset = makeInteger(5, 10, false);
  offset.setIndex(2);
  EXPECT_EQ(offset.getIndex(), 5);
  offset.setIndex(99);
  EXPECT_EQ(offset.getIndex(), 10);
  EXPECT_EQ(offset.value, 0.0);  // the real value does not follow
}

TEST(DecisionVariableInteger, FullConstructorAppliesTheInitialIndexWithItsCoding) {
  const auto plain = makeInteger(0, 14, false, 20);
  EXPECT_EQ(plain.getIndex(), 14);
  // With Gray coding the out-of-range first index 20 is not applied, so the stored 0 decodes to
  // the lower bound 4. Plain coding clamps it to 14.
  const auto gray = makeInteger(4, 14, true, 20);
  EXPECT_EQ(gray.storedIndex, 0);
  EXPECT_EQ(gray.getIndex(), 4);
  // The full constructor also sets kind to 1 and leaves the real bounds at 0.
  const decisionVariableInteger study("12 Replacement", 12, 11, 0, 14, 1, false);
  EXPECT_EQ(study.name, "12 Replacement");
  EXPECT_EQ(study.identifier, 12);
  EXPECT_EQ(study.position, 11);
  EXPECT_EQ(study.getIndex(), 1);
  EXPECT_EQ(study.defaultLowerInt, 0);
  EXPECT_EQ(study.defaultUpperInt, 14);
  EXPECT_EQ(study.kind, 1);
  EXPECT_EQ(study.lower, 0.0);
  EXPECT_EQ(study.upper, 0.0);
}

// bitCount is the fewest bits that hold hi minus lo, so 0..15 needs 4 and 0..16 needs 5. A single
// value or a reversed range such as 5..3 still reports 1 bit, but a default-built variable reports
// 0.
TEST(DecisionVariableInteger, BitCountIsTheSmallestSufficientWidth) {
  struct Case { std::int32_t lo, hi, bits; };
  const Case cases[] = {{0, 14, 4}, {0, 1, 1}, {0, 0, 1}, {0, 15, 4}, {0, 16, 5},
                        {0, 2, 2},  {0, 3, 2}, {0, 4, 3}, {0, 7, 3}, {5, 3, 1}};
  for (const Case& c : cases) EXPECT_EQ(makeInteger(c.lo, c.hi, false).bitCount(), c.bits)
      << c.lo << ".." << c.hi;
  EXPECT_EQ(decisionVariableInteger().bitCount(), 0);
}

TEST(DecisionVariableInteger, ResetBoundsKeepsTheStoredOffset) {
  // First index 7 with lower bound 5 stores the offset 2. After resetBounds moves the lower bound
  // to 0, that offset reads as index 2, and 0..10 needs 4 bits.
  auto v = makeInteger(5, 10, false, 7);  // offset 2
  v.defaultLowerInt = 0;
  v.defaultUpperInt = 10;
  v.resetBounds();
  EXPECT_EQ(v.lowerInt, 0);
  EXPECT_EQ(v.getIndex(), 2);
  EXPECT_EQ(v.bitCount(), 4);
}

TEST(DecisionVariableInteger, TextForms) {
  auto v = makeInteger(-20, 20, false);
  v.setIndex(-7);
  EXPECT_EQ(v.toString(), "-7");
  struct Case { const char* text; std::int32_t index; };
  // fromString reads a signed integer after leading spaces and ignores the text after it. With no
  // number it gives 0, and an overlong number ends at the upper bound 20.
  const Case cases[] = {{"  12abc", 12}, {"+3", 3}, {"-15", -15}, {"x", 0}, {"", 0},
                        {"99999999999999", 20}};
  for (const Case& c : cases) {
    v.fromString(c.text);
    EXPECT_EQ(v.getIndex(), c.index) << c.text;
  }
}

TEST(DecisionVariableBool, TrueOnlyWithinItsRange) {
  telvo::decisionVariableBool flag;
  EXPECT_EQ(flag.className(), "decision variable (integer)");
  EXPECT_EQ(flag.typeCode(), 2001);
  flag.setBool(true);
  // The default range 0..0 has no room for true, so setBool(true) shows False until upperInt
  // becomes 1.
  EXPECT_EQ(flag.toString(), "False");  // range 0..0 admits no true value

  flag.upperInt = 1;
  flag.setBool(true);
  EXPECT_EQ(flag.toString(), "True");
  struct Case { const char* text; const char* shown; };
  // The cases show that "yes", "true", "Y" and "1" read as True, and "no", "F", "0" and the empty
  // string read as False.
  const Case cases[] = {{"yes", "True"}, {"no", "False"}, {"1", "True"}, {"", "False"},
                        {"true", "True"}, {"F", "False"}, {"Y", "True"}, {"0", "False"}};
  for (const Case& c : cases) {
    flag.fromString(c.text);
    EXPECT_EQ(flag.toString(), c.shown) << c.text;
  }
}

TEST(DecisionVariableFloat, BoundsAndText) {
  telvo::decisionVariableFloat v;
  v.lower = 2.0;
  v.upper = 5.0;
  // Both bounds are accepted as values. toString drops a zero fraction, so 3.0 prints as "3", and
  // fromString reads the leading number and skips the text after it.
  v.setValue(2.0);
  EXPECT_EQ(v.value, 2.0);
  v.setValue(5.0);
  EXPECT_EQ(v.value, 5.0);
  v.setValue(5.5);
  EXPECT_EQ(v.value, 5.0);
  v.setValue(2.5);
  EXPECT_EQ(v.toString(), "2.5");
  v.setValue(3.0);
  EXPECT_EQ(v.toString(), "3");
  v.fromString(" 4.25e0 rest");
  EXPECT_EQ(v.value, 4.25);
  v.fromString("none");  // reads as 0.0, outside the bounds: ignored
  EXPECT_EQ(v.value, 4.25);
  // The base setIndex takes integers inside the integer bounds as the value.
  v.upperInt = 3;
  // The inherited setIndex accepts 3 within 0..3 and sets the value to 3.0; 4 is outside and is
  // refused.
  v.setIndex(3);
  EXPECT_EQ(v.storedIndex, 3);
  EXPECT_EQ(v.value, 3.0);
  v.setIndex(4);
  EXPECT_EQ(v.storedIndex, 3);
}

TEST(DecisionVariableFloat, ResetBoundsKeepsAValueOutsideThem) {
  telvo::decisionVariableFloat v;
  v.upper = 10.0;
  v.setValue(8.0);
  v.defaultLower = 0.0;
  v.defaultUpper = 5.0;
  // resetBounds narrows upper to defaultUpper 5 but does not move the value 8.0 back inside.
  v.resetBounds();
  EXPECT_EQ(v.upper, 5.0);
  EXPECT_EQ(v.value, 8.0);
}

TEST(DecisionVariableFloat, RandomizeStaysInsideTheBoundsAndHonoursActive) {
  // A fixed seed makes the draws repeatable; every draw lands in [-1, 3).
  telvo::randomGenerator().seed(12345);
  telvo::decisionVariableFloat v;
  v.lower = -1.0;
  v.upper = 3.0;
  for (int i = 0; i < 100; ++i) {
    v.randomize();
    ASSERT_GE(v.value, -1.0);
    ASSERT_LT(v.value, 3.0);
  }
  // An inactive variable's randomize changes neither its value nor the generator state, so it uses
  // up no draw.
  v.active = 0;
  const double before = v.value;
  const auto state = telvo::randomGenerator().state;
  v.randomize();
  EXPECT_EQ(v.value, before);
  EXPECT_EQ(telvo::randomGenerator().state, state);

  auto integer = makeInteger(0, 14, false);
  for (int i = 0; i < 100; ++i) {
    integer.randomize();
    ASSERT_GE(integer.getIndex(), 0);
    ASSERT_LE(integer.getIndex(), 14);
  }
}

TEST(DecisionVariableFloatPrecision, SnapsToMultiplesBeforeTheBoundsTest) {
  telvo::decisionVariableFloatPrecision v;
  v.precision = 0.25;
  v.upper = 1.0;
  struct Case { double set, stored; };
  // The value snaps to the nearest multiple of 0.25 before the bounds check: 0.3 becomes 0.25,
  // 0.375 and 0.125 move away from zero to 0.5 and 0.25, -0.1 becomes 0, and 1.2 becomes 1.0,
  // which is inside.
  const Case cases[] = {{0.3, 0.25}, {0.375, 0.5}, {-0.1, 0.0}, {1.1, 1.0}, {1.2, 1.0},
                        {0.125, 0.25}};
  for (const Case& c : cases) {
    v.setValue(c.set);
    EXPECT_EQ(v.value, c.stored) << c.set;
  }
  // With zero or a tiny precision the quotient cannot be rounded to an integer, so Boost raises
  // rounding_error and the value stays at 0.25.
  v.precision = 0.0;
  EXPECT_THROW(v.setValue(0.5), boost::math::rounding_error);
  v.precision = 1e-300;
  EXPECT_THROW(v.setValue(0.5), boost::math::rounding_error);
  EXPECT_EQ(v.value, 0.25);
}

TEST(DecisionVariable, CopyLeavesAuxText1AndValueSetOfTheTarget) {
  auto source = makeInteger(0, 14, false, 6);
  source.auxText1 = "one";
  source.auxText2 = "two";
  source.auxText3 = "three";
  source.auxValues = {1.0, 2.0, 3.0, 4.0};
  source.valueSet.text = "source set";
  decisionVariableInteger target;
  target.valueSet.kind = 3;
  // copyTo leaves the target's auxText1 and value set as they were, copies the other texts,
  // auxValues and index, and sets grayCode 0 and numBits 4 from the 0..14 range.
  source.copyTo(&target);
  EXPECT_EQ(target.auxText1, "");
  EXPECT_EQ(target.auxText2, "two");
  EXPECT_EQ(target.auxText3, "three");
  EXPECT_EQ(target.valueSet.text, "");
  EXPECT_EQ(target.valueSet.kind, 3);
  EXPECT_EQ(target.auxValues[3], 4.0);
  EXPECT_EQ(target.getIndex(), 6);
  EXPECT_EQ(target.grayCode, 0);
  EXPECT_EQ(target.numBits, 4);
  EXPECT_EQ(target.defaultUpperInt, 14);

  telvo::decisionVariableFloatPrecision precise;
  precise.precision = 0.5;
  precise.auxPrecision = 7.0;
  telvo::decisionVariableFloatPrecision preciseCopy;
  // The precision variant also copies precision and auxPrecision.
  precise.copyTo(&preciseCopy);
  EXPECT_EQ(preciseCopy.precision, 0.5);
  EXPECT_EQ(preciseCopy.auxPrecision, 7.0);
}

void fillCommon(telvo::decisionVariable& v) {
  v.attribute = 11;
  v.auxText1 = "aux one";
  v.identifier = 42;
  v.active = 0;
  v.position = 41;
  v.auxInt1 = -5;
  v.auxValues = {300.0, 0.5, 120.25, 130.0};
  v.auxInt2 = 8;
  v.storedIndex = 3;
  v.value = 2.75;
  v.lowerInt = -1;
  v.defaultLowerInt = -2;
  v.lower = -1.5;
  v.defaultLower = -2.5;
  v.upperInt = 9;
  v.defaultUpperInt = 10;
  v.upper = 9.5;
  v.defaultUpper = 10.5;
  v.valueSet.attribute = 4;
  v.valueSet.text = "set";
  v.valueSet.kind = 4;
  v.valueSet.values1 = {1.0, 2.0};
  v.valueSet.values2 = {3.0};
  v.auxText2 = "aux two";
  v.auxText3 = "aux three";
}

void expectCommon(const telvo::decisionVariable& a, const telvo::decisionVariable& b) {
  EXPECT_EQ(a.attribute, b.attribute);
  EXPECT_EQ(a.auxText1, b.auxText1);
  EXPECT_EQ(a.identifier, b.identifier);
  EXPECT_EQ(a.active, b.active);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.auxInt1, b.auxInt1);
  EXPECT_EQ(a.auxValues, b.auxValues);
  EXPECT_EQ(a.auxInt2, b.auxInt2);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.storedIndex, b.storedIndex);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.lowerInt, b.lowerInt);
  EXPECT_EQ(a.defaultLowerInt, b.defaultLowerInt);
  EXPECT_EQ(a.lower, b.lower);
  EXPECT_EQ(a.defaultLower, b.defaultLower);
  EXPECT_EQ(a.upperInt, b.upperInt);
  EXPECT_EQ(a.defaultUpperInt, b.defaultUpperInt);
  EXPECT_EQ(a.upper, b.upper);
  EXPECT_EQ(a.defaultUpper, b.defaultUpper);
  EXPECT_EQ(a.valueSet.attribute, b.valueSet.attribute);
  EXPECT_EQ(a.valueSet.text, b.valueSet.text);
  EXPECT_EQ(a.valueSet.kind, b.valueSet.kind);
  EXPECT_EQ(a.valueSet.values1, b.valueSet.values1);
  EXPECT_EQ(a.valueSet.values2, b.valueSet.values2);
  EXPECT_EQ(a.auxText2, b.auxText2);
  EXPECT_EQ(a.auxText3, b.auxText3);
}

TEST(DecisionVariableStream, DefaultSizes) {
  // These default sizes fix the stream form. Integer and boolean take 5 bytes more than float, and
  // the precision variant takes 16 more for its two extra doubles.
  EXPECT_EQ(toBytes(telvo::decisionValueSet()).size(), 21u);
  EXPECT_EQ(toBytes(telvo::decisionVariableFloat()).size(), 153u);
  EXPECT_EQ(toBytes(decisionVariableInteger()).size(), 158u);
  EXPECT_EQ(toBytes(telvo::decisionVariableBool()).size(), 158u);
  EXPECT_EQ(toBytes(telvo::decisionVariableFloatPrecision()).size(), 169u);
}

TEST(DecisionVariableStream, RoundTripsEveryField) {
  telvo::decisionVariableFloat f;
  fillCommon(f);
  telvo::decisionVariableFloat fBack;
  fromBytes(toBytes(f), fBack);
  expectCommon(f, fBack);

  telvo::decisionVariableFloatPrecision p;
  fillCommon(p);
  p.precision = 0.125;
  p.auxPrecision = -3.0;
  telvo::decisionVariableFloatPrecision pBack;
  fromBytes(toBytes(p), pBack);
  expectCommon(p, pBack);
  EXPECT_EQ(pBack.precision, 0.125);
  EXPECT_EQ(pBack.auxPrecision, -3.0);

  decisionVariableInteger i("named", 1, 2, 0, 14, 3, false);
  fillCommon(i);
  decisionVariableInteger iBack;
  fromBytes(toBytes(i), iBack);
  expectCommon(i, iBack);
  EXPECT_EQ(iBack.grayCode, 0);
  EXPECT_EQ(iBack.numBits, 4);
  // The stream drops the name, so the integer read back has an empty name.
  EXPECT_EQ(iBack.name, "");  // the name is not part of the stream form

  telvo::decisionVariableBool b;
  fillCommon(b);
  b.numBits = 1;
  telvo::decisionVariableBool bBack;
  fromBytes(toBytes(b), bBack);
  expectCommon(b, bBack);
  EXPECT_EQ(bBack.numBits, 1);
  // The boolean reads back the numBits set before writing and a grayCode of 1.
  EXPECT_EQ(bBack.grayCode, 1);
}

TEST(DecisionValueSet, CopyAndStream) {
  telvo::decisionValueSet source;
  source.text = "t";
  source.kind = 2;
  source.values1 = {0.5};
  source.values2 = {1.5, 2.5};
  const auto bytes = toBytes(source);
  // A default set is 21 bytes; the one-character text adds 1, one double adds 8 and two doubles
  // add 16.
  EXPECT_EQ(bytes.size(), 21u + 1u + 8u + 16u);
  telvo::decisionValueSet back;
  // back starts with three values so the test shows that reading replaces each list.
  back.values1 = {9.0, 9.0, 9.0};
  fromBytes(bytes, back);
  EXPECT_EQ(back.text, "t");
  EXPECT_EQ(back.kind, 2);
  EXPECT_EQ(back.values1, source.values1);
  EXPECT_EQ(back.values2, source.values2);
  telvo::decisionValueSet copy;
  source.copyTo(&copy);
  EXPECT_EQ(copy.values2, source.values2);
  EXPECT_EQ(copy.className(), "decision value set");
  EXPECT_EQ(copy.typeCode(), 1014);
}

}  // namespace
