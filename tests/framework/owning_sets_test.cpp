/*
 * Tests the owning sets (result, objective, decision variable and constraint sets) through toBytes
 * and fromBytes, which write an object into fresh memory and read it back, requiring the read to
 * consume every written byte. Each set owns its elements. Destruction and clear delete them in
 * insertion order, assignFrom replaces the target's elements with clones, and a read replaces
 * whatever the target held. The stream checks pin down exact byte counts and the type code that
 * the decision variable and constraint sets write before each element. They also check that a bad
 * code or count raises streamError and leaves the set empty.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/constraint_set.h"
#include "framework/decision_variable_bool.h"
#include "framework/decision_variable_float_precision.h"
#include "framework/decision_variable_integer.h"
#include "framework/decision_variable_set.h"
#include "framework/objective_set.h"
#include "framework/result_set.h"
#include "stream_helpers.h"

namespace {

using telvotest::fromBytes;
using telvotest::toBytes;

// A result that records its destruction.
class trackedResult : public telvo::result {
 public:
  // Keeps a reference to the caller's log, so the log must outlive every trackedResult that
  // appends to it.
  trackedResult(std::vector<std::string>& log, const std::string& n) : result(n), log_(log) {}
  // Appends the name on destruction, which lets the tests read the deletion order from the log.
  ~trackedResult() override { log_.push_back(name); }

 private:
  std::vector<std::string>& log_;
};

TEST(OwningSets, DestroyAndClearDeleteElementsFirstToLast) {
  std::vector<std::string> log;
  {
    telvo::resultSet set;
    // The inner scope ends holding three owned elements, so the set's destructor must delete a, b
    // and c in that order.
    for (const char* n : {"a", "b", "c"}) set.emplace<trackedResult>(log, n);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

  log.clear();
  telvo::resultSet set;
  // Clearing an empty set is allowed and leaves size 0.
  set.clear();
  EXPECT_EQ(set.size(), 0u);
  set.emplace<trackedResult>(log, "x");
  set.emplace<trackedResult>(log, "y");
  // clear deletes the elements rather than just dropping the pointers, so the log gains x and then
  // y.
  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"x", "y"}));
}

TEST(OwningSets, IndexedAccessIsBoundsChecked) {
  telvo::objectiveSet set;
  set.emplace();
  // at checks the index against size: with one element, 0 is valid and 1 throws std::out_of_range
  // with the message checked below.
  EXPECT_NO_THROW((void)set.at(0));
  try {
    (void)set.at(1);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
  }
  // push_back refuses a null pointer with std::invalid_argument instead of storing it.
  EXPECT_THROW(set.push_back(nullptr), std::invalid_argument);
}

TEST(OwningSets, NamesCodesAndInheritedCreate) {
  telvo::decisionVariableSet dv;
  telvo::objectiveSet ob;
  telvo::resultSet re;
  telvo::constraintSet co;
  EXPECT_EQ(dv.className(), "decision variable set");
  EXPECT_EQ(dv.typeCode(), 1001);
  EXPECT_EQ(ob.className(), "objective set");
  EXPECT_EQ(ob.typeCode(), 1003);
  EXPECT_EQ(re.className(), "Result set");
  EXPECT_EQ(re.typeCode(), 1004);
  EXPECT_EQ(co.className(), "constraint set");
  EXPECT_EQ(co.typeCode(), 1006);
  EXPECT_EQ(dv.name, "streamable vector");
  // These sets inherit the plain list's create.
  const auto made = co.create();
  // The made object reports the base list's name and code 1000 and fails a cast to constraintSet,
  // so an object made through create loses the set's own type.
  auto* plain = dynamic_cast<telvo::streamable*>(made.get());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->className(), "streamable vector");
  EXPECT_EQ(plain->typeCode(), 1000);
  EXPECT_EQ(dynamic_cast<telvo::constraintSet*>(made.get()), nullptr);
}

TEST(OwningSets, CopyReplacesTargetElementsWithClones) {
  telvo::constraintSet source;
  source.name = "source";
  source.attribute = 4;
  source.emplace("p", telvo::constraint::lessOrEqual, 0.0, 0, 0, 0, 1.0, 1.0);
  source.emplace("q", telvo::constraint::greaterThan, 3.0, 1, 0, 0, 2.0, 1.0);
  telvo::constraintSet target;
  // Five elements in the target check that assignFrom discards them instead of keeping them or
  // overwriting them in place.
  for (int i = 0; i < 5; ++i) target.emplace();
  // assignFrom copies name and attribute, then fills the target with clones of the source's
  // elements, so two elements remain of the five.
  target.assignFrom(&source);
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(target.name, "source");
  EXPECT_EQ(target.attribute, 4);
  EXPECT_EQ(target.at(0)->name, "p");
  EXPECT_EQ(target.at(1)->name, "q");
  EXPECT_EQ(target.at(1)->lower, 3.0);
  // Distinct pointers show that each element was cloned, so deleting one set never frees the
  // other's elements.
  EXPECT_NE(target.at(0), source.at(0));  // clones, not shared
}

TEST(OwningSets, CopyOntoItselfChangesNothing) {
  telvo::objectiveSet set;
  set.emplace("kept", true, 2);
  telvo::objective* const before = set.at(0);
  // Copying onto itself keeps the same element pointer, so the set does not clear and re-clone its
  // own elements.
  set.assignFrom(&set);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set.at(0), before);
  EXPECT_EQ(set.at(0)->name, "kept");
}

TEST(OwningSets, TypedSetStreamsCodesBeforeElements) {
  telvo::decisionVariableSet empty;
  // An empty decision variable set writes eight bytes.
  EXPECT_EQ(toBytes(empty), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));

  telvo::decisionVariableSet set;
  set.emplace<telvo::decisionVariableInteger>();
  const auto bytes = toBytes(set);
  // Each element adds a four-byte type code before its own 158 bytes, so one integer variable
  // gives 8 + 4 + 158 = 170 bytes.
  ASSERT_EQ(bytes.size(), 8u + 4u + 158u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0xF7, 0x03, 0, 0}));
}

TEST(OwningSets, DecisionVariableSetRoundTripsEveryClass) {
  telvo::decisionVariableSet set;
  set.attribute = 2;
  set.emplace<telvo::decisionVariableFloat>()->value = 1.5;
  set.emplace<telvo::decisionVariableFloatPrecision>()->precision = 0.25;
  set.emplace<telvo::decisionVariableInteger>("pipe", 3, 2, 0, 14, 9, false);
  set.emplace<telvo::decisionVariableBool>();
  const auto bytes = toBytes(set);
  // Each element writes its four-byte code and then its own bytes: float 153, float precision 169,
  // integer and bool 158 each, for 8 + 16 + 638 = 662 bytes.
  EXPECT_EQ(bytes.size(), 8u + 4 * 4u + 153u + 169u + 158u + 158u);

  telvo::decisionVariableSet back;
  back.emplace<telvo::decisionVariableFloat>();  // replaced by the read
  // The read uses each streamed code to create an element of the matching class, which is why the
  // codes come back in insertion order below.
  fromBytes(bytes, back);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back.attribute, 2);
  const std::int32_t expectedCodes[] = {1010, 1013, 1015, 2001};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(back.at(i)->typeCode(), expectedCodes[i]);
  EXPECT_EQ(back.at(0)->value, 1.5);
  EXPECT_EQ(dynamic_cast<telvo::decisionVariableFloatPrecision*>(back.at(1))->precision, 0.25);
  // Index 9 and identifier 3, given to the constructor, survive the round trip.
  EXPECT_EQ(back.at(2)->getIndex(), 9);
  EXPECT_EQ(back.at(2)->identifier, 3);
  EXPECT_EQ(back.at(2)->name, "");  // names are not streamed
}

TEST(OwningSets, UntypedSetsRoundTrip) {
  telvo::objectiveSet objectives;
  objectives.attribute = 6;
  objectives.emplace("Total Cost", true, 2)->value = 12.0;
  objectives.emplace("Leakage", false, 4)->value = -1.0;
  const auto objectiveBytes = toBytes(objectives);
  // Objectives are written without type codes: 8 bytes plus 19 per objective, so two objectives
  // give 46.
  EXPECT_EQ(objectiveBytes.size(), 8u + 2 * 19u);
  telvo::objectiveSet objectivesBack;
  fromBytes(objectiveBytes, objectivesBack);
  ASSERT_EQ(objectivesBack.size(), 2u);
  EXPECT_EQ(objectivesBack.attribute, 6);
  EXPECT_EQ(objectivesBack.at(0)->value, 12.0);
  EXPECT_EQ(objectivesBack.at(1)->minimise, 0);
  EXPECT_EQ(objectivesBack.at(1)->auxCode, 4);
  // A read objective takes the default name "objective", not the written one.
  EXPECT_EQ(objectivesBack.at(0)->name, "objective");

  telvo::resultSet results;
  results.emplace("Pipe Closure Cost")->value = 3.25;
  const auto resultBytes = toBytes(results);
  // A result costs 12 bytes and comes back named "result".
  EXPECT_EQ(resultBytes.size(), 8u + 12u);
  telvo::resultSet resultsBack;
  fromBytes(resultBytes, resultsBack);
  ASSERT_EQ(resultsBack.size(), 1u);
  EXPECT_EQ(resultsBack.at(0)->value, 3.25);
  EXPECT_EQ(resultsBack.at(0)->name, "result");
}

TEST(OwningSets, ConstraintSetRoundTrips) {
  telvo::constraintSet set;
  set.emplace("Pressure Deficit", telvo::constraint::lessOrEqual, 0.0, 0, 0, 0, 1.0, 1.0)
      ->setValue(2.5);
  const auto bytes = toBytes(set);
  // Constraint sets do write a four-byte code before each 65-byte constraint.
  EXPECT_EQ(bytes.size(), 8u + 4u + 65u);
  telvo::constraintSet back;
  fromBytes(bytes, back);
  ASSERT_EQ(back.size(), 1u);
  // lessOrEqual reads back as type 4, and setValue(2.5) against the bound 0.0 leaves violation
  // 2.5.
  EXPECT_EQ(back.at(0)->type, 4);
  EXPECT_EQ(back.at(0)->violation, 2.5);
}

TEST(OwningSets, MalformedTypedStreamsRaiseStreamErrors) {
  // Decision variable set: count 1, unknown code 1009.
  std::vector<std::uint8_t> unknownCode{0, 0, 0, 0, 1, 0, 0, 0, 0xF1, 0x03, 0, 0};
  telvo::decisionVariableSet dv;
  // On an unknown code the read throws streamError and leaves the set empty rather than partly
  // filled.
  EXPECT_THROW(fromBytes(unknownCode, dv), telvo::streamError);
  EXPECT_EQ(dv.size(), 0u);

  // Constraint set: negative count, and a count the bytes cannot hold.
  std::vector<std::uint8_t> negative{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<std::uint8_t> huge{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  telvo::constraintSet co;
  co.emplace();
  EXPECT_THROW(fromBytes(negative, co), telvo::streamError);
  // A negative count throws, and the element emplaced before is already gone, so a failed read
  // keeps no stale elements.
  EXPECT_EQ(co.size(), 0u);
  // A count larger than the remaining bytes could hold also throws.
  EXPECT_THROW(fromBytes(huge, co), telvo::streamError);

  // Objective set that claims more objectives than it holds.
  std::vector<std::uint8_t> shortObjectives{0, 0, 0, 0, 2, 0, 0, 0};
  telvo::objectiveSet ob;
  // A count of two with no element bytes after it must fail rather than read past the end.
  EXPECT_THROW(fromBytes(shortObjectives, ob), telvo::streamError);
}

}  // namespace
