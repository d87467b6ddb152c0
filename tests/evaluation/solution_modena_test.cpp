// The design study on a scripted engine: set-up from the network, applying a
// design, the evaluation run and the measures, checked against values worked
// out by hand from the script.

#include "evaluation/solution_modena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "evaluation/results_line.h"
#include "framework/decision_variable_integer.h"
#include "tests/evaluation/scripted_engine.h"

namespace {

using telvo::solutionModena;
using testing_support::scriptedEngine;

// Fixture for every test below: each test gets a fresh scripted engine whose link values are read
// when the study sets up link 5 (the variable at position 4) and link 6. Any (link, code) pair not
// in networkValues reads 0 from getLinkValue.
class studyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Link 5: diameter 150, roughness 100, leak coefficient 0.4, length 250.
    engine.networkValues[{5, hydra::linkDiameter}] = 150.0;
    engine.networkValues[{5, hydra::linkRoughness}] = 100.0;
    engine.networkValues[{5, hydra::linkLeakCoefficient}] = 0.4;
    engine.networkValues[{5, hydra::linkLength}] = 250.0;
    // Link 6 gets no diameter or roughness, so those read 0. Its leak coefficient and length feed
    // the design test's leak and cost checks.
    engine.networkValues[{6, hydra::linkLeakCoefficient}] = 0.5;
    engine.networkValues[{6, hydra::linkLength}] = 100.0;
  }
  // Declared in the fixture so that it outlives every study a test builds, since each study is
  // handed only the engine's address.
  scriptedEngine engine;
};

TEST_F(studyTest, BuiltStudyHoldsOnlyItsConstraints) {
  solutionModena study(&engine);
  // Before initialise the study already holds its three constraints, the third with no violation,
  // while objectives, variables and results stay empty.
  ASSERT_EQ(study.constraints.size(), 3u);
  EXPECT_EQ(study.constraints.at(0)->name, "Pressure Deficit");
  EXPECT_EQ(study.constraints.at(2)->violation, 0.0);
  EXPECT_TRUE(study.objectives.empty());
  EXPECT_TRUE(study.decisionVariables.empty());
  EXPECT_TRUE(study.results.empty());
  EXPECT_EQ(study.className(), "Vadovu/Ridura Solution");
  EXPECT_EQ(study.typeCode(), 1001);
  EXPECT_EQ(study.seedCount(), 3);
}

TEST_F(studyTest, InitialiseBuildsOneVariablePerPipeFromTheNetwork) {
  solutionModena study(&engine);
  study.initialise();
  study.initialise();  // a second set-up replaces, never adds
  ASSERT_EQ(study.decisionVariables.size(), 317u);
  ASSERT_EQ(study.objectives.size(), 3u);
  ASSERT_EQ(study.results.size(), 7u);
  ASSERT_EQ(study.constraints.size(), 3u);
  for (std::size_t p = 0; p < 317; ++p) {
    const auto* v = dynamic_cast<const telvo::decisionVariableInteger*>(study.decisionVariables.at(p));
    ASSERT_NE(v, nullptr);
    // Names come from the engine's link ids, which are the index plus 13, so position 0 is link 1,
    // named "14".
    EXPECT_EQ(v->name, std::to_string(p + 14) + " Replacement");
    EXPECT_EQ(v->identifier, static_cast<int>(p) + 1);
    EXPECT_EQ(v->position, static_cast<int>(p));
    // Every variable starts at index 1, which the design test shows keeps a pipe with its network
    // values and adds no cost.
    EXPECT_EQ(v->getIndex(), 1);
    EXPECT_EQ(v->lowerInt, 0);
    EXPECT_EQ(v->upperInt, p == 316 ? 1 : 14) << v->name;  // link 317 is "330"
    EXPECT_EQ(v->grayCode, 0);
  }
  // Position 4 is link 5. Its aux values come in the order diameter, leak coefficient, length,
  // roughness, which is not the order SetUp wrote them in.
  const auto& aux = study.decisionVariables.at(4)->auxValues;
  EXPECT_EQ(aux[0], 150.0);  // diameter
  EXPECT_EQ(aux[1], 0.4);    // leak coefficient
  EXPECT_EQ(aux[2], 250.0);  // length
  EXPECT_EQ(aux[3], 100.0);  // roughness
  const char* objectives[] = {"Total Cost", "Leakage", "Water Age"};
  const int codes[] = {2, 4, 4};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(study.objectives.at(k)->name, objectives[k]);
    EXPECT_EQ(study.objectives.at(k)->minimise, 1);
    EXPECT_EQ(study.objectives.at(k)->auxCode, codes[k]);
  }
  const char* results[] = {"Pipe Replacement Cost", "Pipe Closure Cost", "Daily Leakage",
                           "System Unstable", "System Unbalanced", "Negative Pressures",
                           "Disconnected Nodes"};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(study.results.at(k)->name, results[k]);
  EXPECT_TRUE(study.minPressures.empty());
}

TEST_F(studyTest, SeedsCoverPositionsUpTo315AndClearEvaluated) {
  solutionModena study(&engine);
  study.initialise();
  // Set to 0 beforehand so the checks below show that seed 2 leaves the last position as it was.
  study.decisionVariables.at(316)->setIndex(0);
  study.evaluated = 1;
  study.makeSeed(2);
  // Seed 2 gives index 13 to positions 0 through 314 and leaves position 315 at its initial 1 and
  // position 316 at the 0 set above. It also resets evaluated.
  EXPECT_EQ(study.decisionVariables.at(0)->getIndex(), 13);
  EXPECT_EQ(study.decisionVariables.at(314)->getIndex(), 13);
  EXPECT_EQ(study.decisionVariables.at(315)->getIndex(), 1);
  EXPECT_EQ(study.decisionVariables.at(316)->getIndex(), 0);
  EXPECT_EQ(study.evaluated, 0);
  study.evaluated = 1;
  study.makeSeed(4);
  EXPECT_EQ(study.decisionVariables.at(0)->getIndex(), 13);
  EXPECT_EQ(study.evaluated, 0);
}

TEST_F(studyTest, CopyGivesTheEngineAndTheSetsButNoFigures) {
  solutionModena source(&engine);
  source.initialise();
  source.decisionVariables.at(3)->setIndex(7);
  solutionModena target;
  // A figure already in the target: copyTo leaves it as it was, at size 1, while the engine
  // pointer and the variables with their indexes carry over.
  target.minPressures = {1.0F};
  source.copyTo(&target);
  EXPECT_EQ(target.engine, &engine);
  EXPECT_EQ(target.decisionVariables.size(), 317u);
  EXPECT_EQ(target.decisionVariables.at(3)->getIndex(), 7);
  EXPECT_EQ(target.minPressures.size(), 1u);
  const auto copy = source.clone();
  EXPECT_EQ(dynamic_cast<solutionModena&>(*copy).engine, &engine);
}

TEST_F(studyTest, ApplyingADesignWritesTheTableAndSumsTheCost) {
  solutionModena study(&engine);
  study.initialise();
  study.decisionVariables.at(4)->setIndex(14);  // link 5: last row
  study.decisionVariables.at(5)->setIndex(2);   // link 6: first row
  study.decisionVariables.at(6)->setIndex(0);   // link 7: closed
  study.decisionVariables.at(316)->setIndex(0); // link 317: closed, no cost either way
  // Here it answers 317, the number of links in the scripted network.
  EXPECT_EQ(study.applyPipeChoices(0), 317);

  // at throws when the study never wrote that pair, so each check below also asserts that the
  // write happened.
  auto written = [&](int link, int code) { return engine.written.at({link, code}); };
  // Row 14 writes diameter 475 and roughness 130 and scales the network leak coefficient by 0.15,
  // so 0.15 × 0.4 = 0.06 for link 5.
  EXPECT_EQ(written(5, hydra::linkDiameter), 475.0);
  EXPECT_EQ(written(5, hydra::linkRoughness), 130.0);
  EXPECT_DOUBLE_EQ(written(5, hydra::linkLeakCoefficient), 0.15 * 0.4);
  EXPECT_EQ(written(5, hydra::linkStatus), 1.0);
  EXPECT_EQ(written(6, hydra::linkDiameter), 50.0);
  EXPECT_DOUBLE_EQ(written(6, hydra::linkLeakCoefficient), 0.25 * 0.5);
  EXPECT_EQ(written(7, hydra::linkStatus), 0.0);
  EXPECT_EQ(written(7, hydra::linkInitialStatus), 0.0);
  EXPECT_EQ(written(7, hydra::linkLeakCoefficient), 0.0);
  EXPECT_EQ(engine.written.count({7, hydra::linkDiameter}), 0u);  // a closed pipe keeps its size
  // 38.34 × link 5's length 250 + 5.0 × link 6's length 100 = 10085. Link 7 has no scripted
  // values, so all its network values read 0, and closing it here adds no closure cost.
  EXPECT_EQ(study.replacementCost, static_cast<float>(38.34 * 250.0 + 5.0 * 100.0));
  EXPECT_EQ(study.closureCost, 0.0F);

  // Keeping the pipe again restores its network values.
  study.decisionVariables.at(4)->setIndex(1);
  (void)study.applyPipeChoices(0);
  EXPECT_EQ(written(5, hydra::linkDiameter), 150.0);
  EXPECT_EQ(written(5, hydra::linkRoughness), 100.0);
  EXPECT_EQ(written(5, hydra::linkLeakCoefficient), 0.4);
  // Only link 6's 5.0 × 100 remains, because index 1 on link 5 adds nothing.
  EXPECT_EQ(study.replacementCost, 500.0F);
}

// Node 5 (with demand) held at 19.998 m, node 7 (without demand) at -0.5 m,
// node 9 (with demand) at 19.9995 m, everything else at 30 m; 24 hourly steps.
TEST_F(studyTest, NodeHeldBelowRequiredPressureGivesTheDeficit) {
  // The pressure script receives the hydraulic clock, so every other node rises by 1 m per hour,
  // from 30 m at t = 0 to 54 m at t = 86400.
  engine.pressure = [](int node, std::int32_t t) {
    if (node == 5) return 19.998;
    if (node == 7) return -0.5;
    if (node == 9) return 19.9995;
    return 30.0 + t / 3600.0;
  };
  engine.baseDemand = [](int node) { return node == 7 ? 0.0 : 1.0; };
  engine.nodeLeak = 0.01;
  engine.linkLeak = 0.001;
  solutionModena study(&engine);
  study.initialise();
  study.evaluate();

  // Each of the 24 steps adds (20 - 19.998) and (0.001 + 0.5) times 3600/86400.
  EXPECT_NEAR(study.pressureDeficit, 24 * (0.002 + 0.501) * 3600.0 / 86400.0, 1e-9);
  // 24 × 0.503 × 3600 / 86400 = 0.503, because 24 hourly steps fill exactly one day.
  EXPECT_NEAR(study.pressureDeficit, 0.503, 1e-9);
  // deficitSum adds each step's 0.503 without the 3600/86400 weighting: 24 × 0.503 = 12.072.
  EXPECT_NEAR(study.deficitSum, 24 * 0.503, 1e-9);
  EXPECT_NEAR(study.constraints.at(0)->violation, 0.503, 1e-9);
  EXPECT_EQ(study.failureEvents, 0);
  EXPECT_EQ(study.valid, 0);  // a reported node fell short
  EXPECT_EQ(study.evaluated, 1);
  // Runs at 0, 3600, …, 86400 make 25. The engine's duration starts at 0, where nextHydraulics
  // would stop after one run, so the study has set an 86400 s duration.
  EXPECT_EQ(engine.hydraulicSteps, 25);
  // The hydraulic run is closed before the water-age run is opened.
  EXPECT_FALSE(engine.qualityOpenedWhileHydraulicsOpen);

  // Leakage: 272 nodes x 0.01 x 3600 s per step, 24 steps.
  EXPECT_NEAR(study.leakageVolume, 272 * 0.01 * 3600 * 24, 0.05);
  // Leakage covers 24 steps, while the pipe leak volumes below take 25 samples, including the
  // closing run at 86400.
  EXPECT_NEAR(study.objectives.at(1)->value, 235008.0, 0.05);
  // Leak volumes: 25 hourly samples of 0.001 x 3600.
  ASSERT_EQ(study.pipeLeakVolumes.size(), 317u);
  EXPECT_NEAR(study.pipeLeakVolumes[0], 25 * 3.6, 1e-4);
  // Pressures sampled at 0..86400: node 1 ranges 30..54.
  ASSERT_EQ(study.minPressures.size(), 272u);
  EXPECT_EQ(study.minPressures[0], 30.0F);
  EXPECT_EQ(study.maxPressures[0], 54.0F);
  EXPECT_EQ(study.minPressures[4], static_cast<float>(19.998));
  EXPECT_EQ(study.minPressures[271], static_cast<float>(1e18));  // reservoirs are not sampled
  EXPECT_EQ(study.maxPressures[271], static_cast<float>(-1e18));
  // Water age grows one hour per hour for 168 hours.
  ASSERT_EQ(study.maxWaterAges.size(), 268u);
  // The age script returns t/3600 and the age run ends at qualityEnd 604800, so the largest age is
  // 604800 / 3600 = 168.
  EXPECT_EQ(study.maxWaterAges[0], 168.0F);
  EXPECT_EQ(study.objectives.at(2)->value, 168.0);
  // Every variable keeps index 1, so no pipe is replaced or closed and the cost is 0.
  EXPECT_EQ(study.objectives.at(0)->value, 0.0);
}

TEST_F(studyTest, KeptDesignOnAQuietNetworkIsValid) {
  // Keyed by step start, because getWarningCount reads the engine clock, which runHydraulics
  // leaves at the step's start until nextHydraulics moves it on.
  engine.warnings[0] = {{hydra::statValveProblems, 1}};
  engine.warnings[3600] = {{hydra::statValveProblems, 2}};
  solutionModena study(&engine);
  study.initialise();
  study.evaluate();
  EXPECT_EQ(study.valid, 1);
  EXPECT_EQ(engine.hydraulicSteps, 25);
  EXPECT_EQ(study.valveWarnings, 3);  // valve warnings are counted, never a failure
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(study.constraints.at(k)->violation, 0.0);
}

// One warning sign, the count the engine reports for it, the counters the study should show, and
// whether the pressure-deficit penalty applies.
struct warningCase {
  int code;
  int count;
  int failures, negative, disconnected, unstable, unbalanced;
  bool penalised;
};

// Lets gtest print a failing case by its code and count.
void PrintTo(const warningCase& c, std::ostream* os) {
  *os << "warning " << c.code << " count " << c.count;
}

// Gives each instantiated case a readable test name, with a numbered fallback for any other code.
std::string warningName(const ::testing::TestParamInfo<warningCase>& info) {
  switch (info.param.code) {
    case hydra::statTrialsExceeded: return "TrialsExceeded";
    case hydra::statUnbalanced: return "Unbalanced";
    case hydra::statNegativePressures: return "NegativePressures";
    case hydra::statDisconnectedNodes: return "DisconnectedNodes";
    default: return "Warning" + std::to_string(info.param.code);
  }
}

class warningTest : public studyTest, public ::testing::WithParamInterface<warningCase> {};

TEST_P(warningTest, FirstFailureSignEndsTheHydraulicRunAfterItsStep) {
  const warningCase& c = GetParam();
  // Only the step starting at 7200 reports the sign, so the run stops after sampling that third
  // step.
  engine.warnings[7200] = {{c.code, c.count}};
  engine.linkLeak = 0.001;
  solutionModena study(&engine);
  study.initialise();
  study.evaluate();
  EXPECT_EQ(engine.hydraulicSteps, 3);  // 0, 3600 and the failing 7200
  EXPECT_NEAR(study.pipeLeakVolumes[10], 3 * 3.6, 1e-5);  // the failing step is sampled
  // failureEvents is 1 whatever the count, while the negative and disconnected counters take the
  // count itself (4 and 2).
  EXPECT_EQ(study.failureEvents, c.failures);
  EXPECT_EQ(study.negativePressureCount, c.negative);
  EXPECT_EQ(study.disconnectedNodeCount, c.disconnected);
  EXPECT_EQ(study.unstableSteps, c.unstable);
  EXPECT_EQ(study.unbalancedSteps, c.unbalanced);
  EXPECT_EQ(study.valid, 0);
  // Unstable or unbalanced runs are never feasible: their deficit is the penalty.
  EXPECT_EQ(study.constraints.at(0)->violation, c.penalised ? 9999999.0 : 0.0);
  EXPECT_EQ(study.constraints.at(1)->violation, c.negative);
  EXPECT_EQ(study.constraints.at(2)->violation, c.disconnected);
  EXPECT_EQ(study.results.at(3)->value, c.unstable);
  EXPECT_EQ(study.results.at(4)->value, c.unbalanced);
}

INSTANTIATE_TEST_SUITE_P(
    Signs, warningTest,
    ::testing::Values(warningCase{hydra::statTrialsExceeded, 1, 1, 0, 0, 1, 0, true},
                      warningCase{hydra::statUnbalanced, 1, 1, 0, 0, 0, 1, true},
                      warningCase{hydra::statNegativePressures, 4, 1, 4, 0, 0, 0, false},
                      warningCase{hydra::statDisconnectedNodes, 2, 1, 0, 2, 0, 0, false}),
    warningName);

TEST_F(studyTest, ExceptionInTheHydraulicRunIsCaughtAndTheAgeRunStillTakesPlace) {
  // runHydraulics throws before counting the step, so only the steps at 0 and 3600 are counted.
  engine.throwAt = 7200;
  solutionModena study(&engine);
  study.initialise();
  study.evaluate();
  EXPECT_EQ(engine.hydraulicSteps, 2);
  EXPECT_EQ(study.valid, 0);
  EXPECT_EQ(study.evaluated, 1);
  // The water-age run still reaches its full 168 hours after the hydraulic run ended early.
  EXPECT_EQ(study.maxWaterAge, 168.0F);
}

// The callback sees every step of positive length with the clock at its start,
// never the closing zero step; an exception it raises ends the hydraulic run
// like any other, and the water-age run still takes place.
TEST_F(studyTest, ProgressCallbackSeesEachPositiveStepAndItsExceptionIsCaught) {
  std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  solutionModena study(&engine);
  study.initialise();
  study.progressCallback = [&](std::int32_t t, std::int32_t dt) { calls.emplace_back(t, dt); };
  study.evaluate();
  ASSERT_EQ(calls.size(), 24u);  // 25 steps, the last returns 0
  for (std::size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(calls[k].first, static_cast<std::int32_t>(k) * 3600);
    EXPECT_EQ(calls[k].second, 3600);
  }
  EXPECT_EQ(study.valid, 1);

  engine.linkLeak = 0.001;
  // Raised from the call for the step starting at 7200, which has already been sampled by then.
  study.progressCallback = [](std::int32_t t, std::int32_t) {
    if (t == 7200) throw std::runtime_error("stop");
  };
  study.evaluate();
  EXPECT_EQ(study.valid, 0);
  EXPECT_EQ(study.evaluated, 1);
  EXPECT_NEAR(study.pipeLeakVolumes[0], 3 * 3.6, 1e-5);  // samples at 0, 3600 and 7200
  EXPECT_EQ(study.maxWaterAge, 168.0F);
}

TEST_F(studyTest, StepTheEngineCannotSolveIsAnUnbalancedFailureAndNotSampled) {
  engine.failAt = 7200;
  engine.linkLeak = 0.001;
  // A value at the failing step that would show in maxPressures if that step were sampled.
  engine.pressure = [](int, std::int32_t t) { return t == 7200 ? 1e243 : 30.0; };
  solutionModena study(&engine);
  study.initialise();
  study.evaluate();
  EXPECT_EQ(engine.hydraulicSteps, 3);
  EXPECT_NEAR(study.pipeLeakVolumes[0], 2 * 3.6, 1e-5);  // samples at 0 and 3600 only
  // Still 30, so the step that answered 110 was skipped when sampling.
  EXPECT_EQ(study.maxPressures[0], 30.0F);
  EXPECT_EQ(study.failureEvents, 1);
  EXPECT_EQ(study.unbalancedSteps, 1);
  EXPECT_EQ(study.valid, 0);
  EXPECT_EQ(study.constraints.at(0)->violation, 9999999.0);
}

// An elapsed time handed to computeMeasures and the figures expected from the fixed inputs of the
// test.
struct measuresCase {
  std::int32_t elapsed;
  double deficit, leakage;
  int failures, valves;
};

void PrintTo(const measuresCase& c, std::ostream* os) { *os << "elapsed " << c.elapsed << " s"; }

std::string measuresName(const ::testing::TestParamInfo<measuresCase>& info) {
  const std::int32_t e = info.param.elapsed;
  return e < 0 ? "ElapsedMinus" + std::to_string(-e) : "Elapsed" + std::to_string(e);
}

class measuresTest : public studyTest, public ::testing::WithParamInterface<measuresCase> {};

TEST_P(measuresTest, RescalesByTheAgeRunOrPenalises) {
  const measuresCase& c = GetParam();
  solutionModena study(&engine);
  study.initialise();
  (void)engine.setTimeParameter(hydra::timeDuration, 604800);
  // The figures each case starts from, all overwritten directly without an evaluation run.
  study.pressureDeficit = 1.5;
  study.leakageVolume = 100.0F;
  study.failureEvents = 3;
  study.valveWarnings = 5;
  study.replacementCost = 10.5F;
  study.closureCost = 0.0F;
  study.valid = 1;
  // Traced from the cases: elapsed 0, 1 or -5 set every figure to 9999999. Below 604800 the
  // figures scale by 604800/elapsed: 302400 doubles 1.5 to 3 and 5 to 10, and 201600 triples them.
  // At 604800 or above they stay as they are.
  study.computeMeasures(c.elapsed);
  EXPECT_DOUBLE_EQ(study.pressureDeficit, c.deficit);
  EXPECT_FLOAT_EQ(study.leakageVolume, static_cast<float>(c.leakage));
  EXPECT_EQ(study.failureEvents, c.failures);
  EXPECT_EQ(study.valveWarnings, c.valves);
  EXPECT_EQ(study.valid, 0);  // failure events remain in every case
  // The cost objective is never rescaled and stays 10.5 in every case.
  EXPECT_EQ(study.objectives.at(0)->value, 10.5);
  EXPECT_DOUBLE_EQ(study.objectives.at(1)->value, c.leakage);
  EXPECT_DOUBLE_EQ(study.constraints.at(0)->violation, c.deficit);
  EXPECT_EQ(study.results.at(0)->value, 10.5);
}

INSTANTIATE_TEST_SUITE_P(
    Elapsed, measuresTest,
    ::testing::Values(measuresCase{0, 9999999.0, 9999999.0, 9999999, 9999999},
                      measuresCase{1, 9999999.0, 9999999.0, 9999999, 9999999},
                      measuresCase{-5, 9999999.0, 9999999.0, 9999999, 9999999},
                      measuresCase{302400, 3.0, 200.0, 6, 10},
                      measuresCase{201600, 4.5, 300.0, 9, 15},
                      measuresCase{604800, 1.5, 100.0, 3, 5},
                      measuresCase{900000, 1.5, 100.0, 3, 5}),
    measuresName);

// An exception out of the water-age run (for instance the engine rounding a
// time that is not a number) is caught like one out of the hydraulic run: the
// design gets the penalty of an age run that never moved on, and its results
// line can still be written.
TEST_F(studyTest, ExceptionInTheAgeRunIsCaughtAndGivesThePenalty) {
  // runQuality throws when the age clock reaches 7200, after the samples at 0 and 3600.
  engine.qualityThrowAt = 7200;
  solutionModena study(&engine);
  study.initialise();
  ASSERT_NO_THROW(study.evaluate());
  EXPECT_EQ(study.valid, 0);
  EXPECT_EQ(study.evaluated, 1);
  EXPECT_EQ(study.failureEvents, 9999999);
  EXPECT_EQ(study.constraints.at(0)->violation, 9999999.0);
  EXPECT_EQ(study.objectives.at(1)->value, 9999999.0);
  EXPECT_EQ(study.maxWaterAge, 1.0F);  // ages sampled at 0 and 3600 only

  const mirovandel::runNames names{"01/01/2017-00:00:00 ", "MODENA", "m2", "job", "EVALUATE"};
  // The results line can still be built from the failed study: 2034 spaces, ending in a newline.
  const std::string line = mirovandel::resultsLine(names, study, engine);
  EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 2034);
  EXPECT_EQ(line.back(), '\n');

  // The next evaluation of the same study runs as usual.
  engine.qualityThrowAt = -1;
  study.evaluate();
  // valid returns to 1, so the failed run's penalty does not carry into the next evaluation of the
  // same study.
  EXPECT_EQ(study.valid, 1);
  EXPECT_EQ(study.maxWaterAge, 168.0F);
}

TEST_F(studyTest, AgeRunThatNeverMovesGivesThePenalty) {
  // With qualityEnd 0, nextQuality answers a zero step at once, so the age run never leaves clock
  // 0.
  engine.qualityEnd = 0;
  solutionModena study(&engine);
  study.initialise();
  study.evaluate();
  EXPECT_EQ(study.constraints.at(0)->violation, 9999999.0);
  EXPECT_EQ(study.objectives.at(1)->value, 9999999.0);
  EXPECT_EQ(study.failureEvents, 9999999);
  EXPECT_EQ(study.valid, 0);
}

}  // namespace
