/*
 * Tests the solution base class: its defaults, the set-up hooks that initialise runs, the evaluate
 * cycle, reset, the stream form and assignFrom. recordingSolution logs every hook call into calls,
 * so the tests can compare the exact order. plainSolution adds nothing and inherits its create.
 * fill gives each field a non-default value and each set one element, so a round trip or a copy
 * shows which fields travel. The stream ends with a frog flag, and frog bytes can only be read
 * into a solution that already owns a frog.
 */
#include "framework/solution.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/decision_variable_float.h"
#include "framework/decision_variable_integer.h"
#include "stream_helpers.h"

namespace {

using telvotest::fromBytes;
using telvotest::toBytes;

// A study that records the order in which the cycle calls its hooks.
class recordingSolution : public telvo::solution {
 public:
  // Returns a recordingSolution, so plainSolution's create and clone also make recordingSolution
  // objects, which is why the clone test casts to that class.
  std::unique_ptr<telvo::base> create() const override {
    return std::make_unique<recordingSolution>();
  }
  const std::string& className() const override {
    static const std::string text = "recording solution";
    return text;
  }
  std::int32_t typeCode() const override { return 4242; }
  void beforeEvaluate() override { calls.push_back("before"); }
  void afterEvaluate() override { calls.push_back("after"); }
  // Logs evaluationCount as seen during simulation, which shows that evaluate increments it before
  // simulate runs.
  void simulate() override {
    calls.push_back("simulate:" + std::to_string(evaluationCount));
    // Throws after logging, so the failure case still records its simulate call.
    if (failSimulation) throw std::runtime_error("simulation failed");
  }
  void setupObjectives() override {
    // Calls the base set-up before logging, so whatever the base hook does still happens.
    solution::setupObjectives();
    calls.push_back("objectives");
  }
  void setupDecisionVariables() override {
    solution::setupDecisionVariables();
    calls.push_back("decision variables");
  }
  void setupStochasticVariables() override {
    solution::setupStochasticVariables();
    calls.push_back("stochastic variables");
  }
  void setupResults() override {
    solution::setupResults();
    calls.push_back("results");
  }
  void setupConstraints() override {
    solution::setupConstraints();
    calls.push_back("constraints");
  }

  std::vector<std::string> calls;
  bool failSimulation = false;
};

// Adds nothing; it only names a default solution for the tests.
class plainSolution : public recordingSolution {};

// Lives in an anonymous namespace, so a class of the same name in another test file does not
// clash.
class sampleFrog : public telvo::frog {
 public:
  std::unique_ptr<telvo::base> create() const override { return std::make_unique<sampleFrog>(); }
  const std::string& className() const override {
    static const std::string text = "sample frog";
    return text;
  }
  std::int32_t typeCode() const override { return 77; }
  void frogOperationA() override {}
  void frogOperationB() override {}
  void frogOperationC() override {}
};

// Gives each field a value unlike its default, so round trips and copies show exactly which fields
// travel.
void fill(telvo::solution& s) {
  s.tagA = 2;
  s.tagB = 3;
  s.valid = 1;
  s.evaluated = 1;
  s.flagC = 1;
  s.labelText = "candidate";
  s.tagD = 4;
  s.tagE = 5;
  s.valueF = 6.5;
  s.valueG = 7.5;
  s.valueH = 8.5;
  s.valueI = 9.5;
  s.flagJ = 1;
  s.tagK = 10;
  s.evaluationCount = 11;
  // An integer variable with index 5 and a plain float variable put two element classes into the
  // decision set.
  s.decisionVariables.emplace<telvo::decisionVariableInteger>("p", 1, 0, 0, 14, 5, false);
  s.decisionVariables.emplace<telvo::decisionVariableFloat>();
  s.constraints.emplace("c", telvo::constraint::lessOrEqual, 0.0, 0, 0, 0, 1.0, 1.0)
      ->setValue(2.0);
  s.objectives.emplace("o", true, 2)->value = 1.25;
  s.results.emplace("r")->value = 3.5;
  // The hat list and its count are set together, because a read keeps count equal to the list's
  // size, so the two must agree.
  s.stochasticVariables.hats.hats.resize(1);
  s.stochasticVariables.hats.count = 1;
}

TEST(Solution, NewSolutionDefaults) {
  const plainSolution s;
  EXPECT_EQ(s.name, "solution");
  EXPECT_EQ(s.attribute, 0);
  EXPECT_EQ(s.evaluationCount, 0);
  EXPECT_EQ(s.evaluated, 0);
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(s.tagA, 1);
  EXPECT_EQ(s.tagE, -1);
  EXPECT_EQ(s.context, nullptr);
  EXPECT_TRUE(s.decisionVariables.empty() && s.stochasticVariables.empty() &&
              s.constraints.empty() && s.objectives.empty() && s.results.empty());
  // A fresh solution has no seeds.
  EXPECT_EQ(s.seedCount(), 0);
}

TEST(Solution, InitialiseCallsTheSetUpHooksInOrderAndEmptiesTheSets) {
  recordingSolution s;
  fill(s);
  // The filled sets must be empty afterwards, so initialise starts the solution from nothing
  // whatever it held before.
  s.initialise();
  EXPECT_EQ(s.calls, (std::vector<std::string>{"objectives", "decision variables",
                                               "stochastic variables", "results",
                                               "constraints"}));
  EXPECT_TRUE(s.decisionVariables.empty() && s.constraints.empty() && s.objectives.empty() &&
              s.results.empty());
}

TEST(Solution, EvaluateRunsBeforeSimulateAfterAndCounts) {
  recordingSolution s;
  // Each evaluate increments evaluationCount before simulate, brackets simulate with
  // beforeEvaluate and afterEvaluate, and sets evaluated.
  s.evaluate();
  EXPECT_EQ(s.evaluated, 1);
  s.evaluate();
  EXPECT_EQ(s.evaluationCount, 2);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"before", "simulate:1", "after", "before",
                                               "simulate:2", "after"}));

  recordingSolution failing;
  failing.failSimulation = true;
  // A throwing simulate propagates out of evaluate. The count has already risen, afterEvaluate is
  // skipped and evaluated stays 0.
  EXPECT_THROW(failing.evaluate(), std::runtime_error);
  EXPECT_EQ(failing.evaluationCount, 1);
  EXPECT_EQ(failing.evaluated, 0);
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"before", "simulate:1"}));
}

TEST(Solution, ResetClearsTagKThenResetsObjectivesAndBounds) {
  plainSolution s;
  s.tagK = 3;
  s.objectives.emplace("min", true, 2);
  s.objectives.emplace("max", false, 2);
  auto* v = s.decisionVariables.emplace<telvo::decisionVariableInteger>("v", 1, 0, 5, 10, 7,
                                                                        false);
  v->defaultLowerInt = 0;
  // reset zeroes tagK, resets each objective to a starting value that depends on its direction,
  // and restores variable bounds from their defaults.
  s.reset();
  EXPECT_EQ(s.tagK, 0);
  // A minimised objective starts at the largest double, so any real value improves on it.
  EXPECT_EQ(s.objectives.at(0)->value, 1.7976931348623157e308);
  // A maximised objective starts at the smallest positive normal double.
  EXPECT_EQ(s.objectives.at(1)->value, 2.2250738585072014e-308);
  // lowerInt is taken from defaultLowerInt, here 0, and the index then reads 2.
  EXPECT_EQ(v->lowerInt, 0);
  EXPECT_EQ(v->getIndex(), 2);
}

TEST(Solution, StreamRoundTripWithoutFrog) {
  plainSolution s;
  fill(s);
  s.name = "source name";
  s.attribute = 12;
  const auto bytes = toBytes(s);
  // The last byte is the frog flag, and 0 means no frog bytes follow.
  EXPECT_EQ(bytes.back(), 0);  // no frog, and nothing after its flag
  // 4+4+1+1 + label 14 + 8+8 + decision set (8+4+158+4+153) + constraint set
  // (8+4+65) + 4 + stochastic set (16 + one hat 12) + objective set (8+19)
  // + result set (8+12) + 4+1+4+8+8+1 + 1
  EXPECT_EQ(bytes.size(), 10u + 14u + 16u + 327u + 77u + 4u + 28u + 27u + 20u + 26u + 1u);

  plainSolution back;
  // back is given values that the stream does not carry, to show that the read leaves them alone.
  back.tagD = 99;
  int marker = 0;
  back.context = &marker;
  back.name = "kept name";
  back.attribute = 77;
  fromBytes(bytes, back);
  EXPECT_EQ(back.tagA, 2);
  EXPECT_EQ(back.tagB, 3);
  EXPECT_EQ(back.valid, 1);
  EXPECT_EQ(back.evaluated, 1);
  EXPECT_EQ(back.flagC, 1);
  EXPECT_EQ(back.labelText, "candidate");
  // label() returns labelText.
  EXPECT_EQ(back.label(), "candidate");
  EXPECT_EQ(back.tagE, 5);
  EXPECT_EQ(back.valueF, 6.5);
  EXPECT_EQ(back.valueG, 7.5);
  EXPECT_EQ(back.valueH, 8.5);
  EXPECT_EQ(back.valueI, 9.5);
  EXPECT_EQ(back.flagJ, 1);
  EXPECT_EQ(back.tagK, 10);
  EXPECT_EQ(back.evaluationCount, 11);
  ASSERT_EQ(back.decisionVariables.size(), 2u);
  EXPECT_EQ(back.decisionVariables.at(0)->getIndex(), 5);
  // The float variable is recreated from its streamed code 1010.
  EXPECT_EQ(back.decisionVariables.at(1)->typeCode(), 1010);
  ASSERT_EQ(back.constraints.size(), 1u);
  EXPECT_EQ(back.constraints.at(0)->violation, 2.0);
  ASSERT_EQ(back.objectives.size(), 1u);
  EXPECT_EQ(back.objectives.at(0)->value, 1.25);
  ASSERT_EQ(back.results.size(), 1u);
  EXPECT_EQ(back.results.at(0)->value, 3.5);
  EXPECT_EQ(back.stochasticVariables.hats.count, 1);
  // Not streamed: tagD, context, name and attribute.
  EXPECT_EQ(back.tagD, 99);
  EXPECT_EQ(back.context, &marker);
  EXPECT_EQ(back.name, "kept name");
  EXPECT_EQ(back.attribute, 77);
}

TEST(Solution, FrogIsStreamedOnlyIntoAnExistingFrog) {
  plainSolution s;
  // The frog's bytes are written after its flag.
  s.frog = std::make_unique<sampleFrog>();
  s.frog->frogValues = {1.0, 2.0, 3.0};
  const auto bytes = toBytes(s);
  plainSolution withFrog;
  withFrog.frog = std::make_unique<sampleFrog>();
  // The read fills the existing frog in place.
  fromBytes(bytes, withFrog);
  EXPECT_EQ(withFrog.frog->frogValues, (std::vector<double>{1.0, 2.0, 3.0}));

  plainSolution withoutFrog;
  // With no frog to read into, the flagged frog bytes raise streamError.
  EXPECT_THROW(fromBytes(bytes, withoutFrog), telvo::streamError);
}

TEST(Solution, CopyDeepCopiesSetsAndLeavesTheFrog) {
  plainSolution source;
  fill(source);
  int marker = 0;
  source.context = &marker;
  source.frog = std::make_unique<sampleFrog>();
  plainSolution target;
  // Two old results check that assignFrom replaces the set rather than merging into it.
  target.results.emplace("old one");
  target.results.emplace("old two");
  target.frog = std::make_unique<sampleFrog>();
  const telvo::frog* ownFrog = target.frog.get();
  target.assignFrom(&source);
  // assignFrom leaves the target's own frog pointer as it was.
  EXPECT_EQ(target.frog.get(), ownFrog);
  // context is copied as a pointer, so both solutions then refer to the same object.
  EXPECT_EQ(target.context, &marker);
  // tagD is copied, although the stream leaves it out.
  EXPECT_EQ(target.tagD, 4);
  EXPECT_EQ(target.evaluationCount, 11);
  ASSERT_EQ(target.results.size(), 1u);
  EXPECT_EQ(target.results.at(0)->name, "r");
  // The results are cloned, not shared.
  EXPECT_NE(target.results.at(0), source.results.at(0));
  ASSERT_EQ(target.decisionVariables.size(), 2u);
  EXPECT_EQ(target.decisionVariables.at(0)->getIndex(), 5);
  EXPECT_EQ(target.stochasticVariables.hats.count, 1);

  // clone is create followed by copyTo
  const auto cloned = source.clone();
  auto* copy = dynamic_cast<recordingSolution*>(cloned.get());
  ASSERT_NE(copy, nullptr);
  // The clone has no frog, because create makes none and copying leaves frogs alone.
  EXPECT_EQ(copy->frog, nullptr);
  EXPECT_EQ(copy->objectives.at(0)->value, 1.25);

  // Onto itself, nothing changes.
  source.assignFrom(&source);
  // Copying onto itself keeps both decision variables instead of clearing them first.
  EXPECT_EQ(source.decisionVariables.size(), 2u);
}

}  // namespace
