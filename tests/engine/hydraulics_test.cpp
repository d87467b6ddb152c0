/*
 * Tests the hydraulic time cycle, from opening the solver and setting its first state to stepping
 * the clock, moving tanks, applying controls, rules, demands and pump speeds, counting energy, and
 * whole runs through the network solver. Each fixture builds a small network with smallNetwork,
 * then must call openHydraulicSolver before initHydraulicState, as start() does, before any step
 * is taken. In the whole-run tests, runHydraulicStep solves at the current time and
 * nextHydraulicStep then moves the clock and reports the step it took. A step of 0 means the run
 * has ended. The StepInterface fixture drives the same cycle through the ardevan engine from a
 * small input file it writes for each test.
 */
#include "engine/hydraulics.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ardevan.h"
#include "engine/headloss.h"
#include "engine/model.h"
#include "engine/status.h"
#include "tests/engine/cycle_network.h"

using namespace hydra;
using testnet::smallNetwork;

namespace {

// J1 below a tank T1 (area 100 ft2, levels 100-120 ft, starting at 105 ft,
// so 500 of 2000 ft3) and a reservoir R1 at 150 ft.
struct tankNetwork : smallNetwork {
  // Indexes returned by the builders, kept so tests can read and set each element's state by name.
  int j1, t1, r1, pipe, toReservoir;
  tankNetwork() {
    j1 = junction("J1", 0.0);
    t1 = tank("T1", 100.0, 100.0, 100.0, 120.0, 105.0);
    r1 = reservoir("R1", 150.0);
    pipe = link("P1", PIPE, j1, t1);
    toReservoir = link("P2", PIPE, r1, j1);
  }
  // A failed ASSERT here returns only from this helper, so the test that called it goes on
  // running.
  void start() {
    ASSERT_EQ(openHydraulicSolver(m), 0);
    initHydraulicState(m, 1);
  }
  // Setting all three steps to one value keeps pattern and report boundaries from cutting a step
  // before the tank or control event under test.
  void setStep(std::int32_t s) {
    m.times.hydraulicStep = m.times.patternStep = m.times.reportStep = s;
  }
  std::vector<std::int32_t> steps(int n) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; ++i) {
      // Starts at -1 so a call that never writes the step shows up as -1 in the returned list.
      std::int32_t s = -1;
      EXPECT_EQ(nextHydraulicStep(m, &s), 0);
      out.push_back(s);
    }
    return out;
  }
};

TEST(HydraulicCycle, OpenSizesEveryArrayByNodeAndLink) {
  tankNetwork n;
  n.m.options.maxTrials = 0;
  ASSERT_EQ(openHydraulicSolver(n.m), 0);
  const hydraulicState& h = n.m.hydraulics;
  // The arrays are indexed from 1, so three nodes need four slots; oldStatuses holds the links
  // followed by the tanks, and the reservoir counts as a tank: 1 + 2 + 2 = 5.
  EXPECT_EQ(h.pddStatus.size(), 4u);
  EXPECT_EQ(h.emitterFlows.size(), 4u);
  EXPECT_EQ(h.oldStatuses.size(), 5u);  // two links, two tanks
  EXPECT_EQ(h.flowBalance.size(), 4u);
  // Opening the solver raises a trial limit of 0 to 1.
  EXPECT_EQ(n.m.options.maxTrials, 1);
  closeHydraulicSolver(n.m);
  EXPECT_TRUE(n.m.hydraulics.pddStatus.empty());
}

TEST(HydraulicCycle, InitialStateFromTheRecords) {
  tankNetwork n;
  const int prv = n.link("V1", PRV, n.j1, n.t1, OPEN, 30.0);
  const int closed = n.link("P3", PIPE, n.j1, n.t1, CLOSED);
  n.m.nodes[1].outflowModel = 1;
  n.m.nodes[1].emitterCoefficient = 0.5;
  n.m.times.reportStep = 1800;
  n.start();
  EXPECT_EQ(n.status(prv), ACTIVE);
  EXPECT_EQ(n.flow(closed), 1e-5);
  EXPECT_DOUBLE_EQ(n.flow(n.pipe), 3.141592654 / 4.0);  // 1 ft/s in a 1 ft pipe
  EXPECT_EQ(n.m.hydraulics.pddStatus[1], 4);
  EXPECT_EQ(n.m.hydraulics.emitterFlows[1], 0.0);  // outflows start at none
  // Slot linkCount + 1 is the first tank's entry after the link statuses.
  EXPECT_EQ(n.m.hydraulics.oldStatuses[static_cast<std::size_t>(n.m.counts.linkCount + 1)], 1);
  EXPECT_EQ(n.head(n.t1), 105.0);
  EXPECT_EQ(n.m.times.reportTime, 1800);
  EXPECT_EQ(n.m.times.hydraulicTime, 0);
}

TEST(HydraulicCycle, TankFillsAtAKnownInflow) {
  tankNetwork n;
  n.start();
  for (int step = 1; step <= 3; ++step) {
    n.demand(n.t1) = 0.01;  // cfs into the tank
    std::int32_t s = 0;
    ASSERT_EQ(nextHydraulicStep(n.m, &s), 0);
    EXPECT_EQ(s, 3600);
    EXPECT_EQ(n.m.times.hydraulicTime, 3600 * step);
    // 36 ft3 an hour over 100 ft2: 0.36 ft an hour.
    EXPECT_NEAR(n.head(n.t1), 105.0 + 0.36 * step, 1e-9);
  }
}

TEST(HydraulicCycle, StepIsCutAtPatternsReportsAndTankLimits) {
  struct Case {
    const char* name;
    std::int32_t patternStep, patternStart, reportStep;
    double tankInflow;
    std::vector<std::int32_t> expected;
  };
  // With a pattern start of 600, pattern boundaries fall at 3000 and 6600 s and the report at 3600
  // s, which gives steps of 3000, 600 and 3000. With a report step of 2700, the cuts fall at 2700,
  // 3600 (pattern) and 5400 (report): 2700, 900, 1800.
  const Case cases[] = {
      {"pattern step", 1800, 0, 3600, 0.0, {1800, 1800, 1800}},
      {"pattern start", 3600, 600, 3600, 0.0, {3000, 600, 3000}},
      {"report step", 3600, 0, 2700, 0.0, {2700, 900, 1800}},
      // 1500 ft3 to fill at 0.5 cfs: 3000 s, then on to the pattern boundary.
      {"tank fills", 3600, 0, 3600, 0.5, {3000, 600, 3600}},
      // 500 ft3 to drain at 0.5 cfs: 1000 s.
      {"tank drains", 3600, 0, 3600, -0.5, {1000, 2600, 3600}},
  };
  for (const Case& c : cases) {
    tankNetwork n;
    n.m.times.patternStep = c.patternStep;
    n.m.times.patternStart = c.patternStart;
    n.m.times.reportStep = c.reportStep;
    n.start();
    n.demand(n.t1) = c.tankInflow;
    EXPECT_EQ(n.steps(3), c.expected) << c.name;
  }
}

TEST(HydraulicCycle, TankLimitsLookOneSecondAhead) {
  tankNetwork n;
  n.start();
  tankRecord& t = n.tankOf(n.t1);
  // Full is 100 ft2 times 20 ft, or 2000 ft3, at a head of 120 ft; empty is a head of 100 ft.
  t.volume = 1999.0;
  n.demand(n.t1) = 0.5;
  updateTankLevels(n.m, 1);  // 1999.5, and 2000 one second later
  EXPECT_EQ(t.volume, 2000.0);
  EXPECT_EQ(n.head(n.t1), 120.0);
  t.volume = 0.9;
  n.demand(n.t1) = -0.5;
  updateTankLevels(n.m, 1);  // 0.4, and below empty one second later
  EXPECT_EQ(t.volume, 0.0);
  EXPECT_EQ(n.head(n.t1), 100.0);
}

TEST(HydraulicControls, TimerCutsTheStepOnlyWhenItChangesSomething) {
  // Control type 2 acts at the time 5000 s. Closing the open pipe changes it, so the second step
  // is cut to 5000 - 3600 = 1400 s; opening a pipe that is already open changes nothing, so that
  // step stays at 3600 s.
  for (const std::uint8_t controlStatus : {CLOSED, OPEN}) {
    tankNetwork n;
    n.control(2, n.pipe, controlStatus, 0.0, 0, 0.0, 5000);
    n.start();
    const bool acts = controlStatus == CLOSED;
    EXPECT_EQ(n.steps(2), (std::vector<std::int32_t>{3600, acts ? 1400 : 3600}));
    if (!acts) continue;
    EXPECT_EQ(n.m.times.hydraulicTime, 5000);
    EXPECT_EQ(applyControls(n.m), 1);
    EXPECT_EQ(n.status(n.pipe), CLOSED);
    EXPECT_EQ(applyControls(n.m), 0);  // nothing left to change
  }
}

TEST(HydraulicControls, HighLevelControlFiresWhenTheTankGetsThere) {
  tankNetwork n;
  // A 7200 s step leaves the control level, reached at 5000 s, as the only thing that can end the
  // first step.
  n.setStep(7200);
  n.control(1, n.pipe, CLOSED, 0.0, n.t1, 110.0, 0);
  n.start();
  n.demand(n.t1) = 0.1;
  EXPECT_EQ(applyControls(n.m), 0);  // 105 ft
  // 500 ft3 to the control level at 0.1 cfs: 5000 s.
  EXPECT_EQ(n.steps(1), std::vector<std::int32_t>{5000});
  EXPECT_NEAR(n.head(n.t1), 110.0, 1e-9);
  EXPECT_EQ(applyControls(n.m), 1);
  EXPECT_EQ(n.status(n.pipe), CLOSED);
}

TEST(HydraulicControls, TimeOfDayEarlierInTheDayWaitsForTheNextDay) {
  tankNetwork n;
  n.setStep(86400);
  n.m.times.duration = 2 * 86400;
  // The run starts at 22:00, so a type 3 control at 3600 s of clock time falls three hours in.
  n.m.times.startTime = 22 * 3600;
  n.control(3, n.pipe, CLOSED, 0.0, 0, 0.0, 3600);  // 1 am
  n.start();
  EXPECT_EQ(applyControls(n.m), 0);
  // 22:00 to 01:00 next day.
  EXPECT_EQ(n.steps(1), std::vector<std::int32_t>{3 * 3600});
  EXPECT_EQ(applyControls(n.m), 1);
  EXPECT_EQ(n.status(n.pipe), CLOSED);
}

TEST(HydraulicControls, ReservoirLevelControlsCompareHeads) {
  tankNetwork n;
  // Type 1 fires when the reservoir head is above the level and type 0 when it is below. At 150 ft
  // neither fires; lowering the head to 139 ft fires only the type 0 control.
  n.control(1, n.pipe, CLOSED, 0.0, n.r1, 160.0, 0);  // above: not reached at 150 ft
  n.control(0, n.toReservoir, CLOSED, 0.0, n.r1, 140.0, 0);  // below: not reached
  n.start();
  EXPECT_EQ(applyControls(n.m), 0);
  n.head(n.r1) = 139.0;
  EXPECT_EQ(applyControls(n.m), 1);
  EXPECT_EQ(n.status(n.toReservoir), CLOSED);
  EXPECT_EQ(n.status(n.pipe), OPEN);
}

TEST(HydraulicDemands, PatternsMultiplierAndOutflowModels) {
  tankNetwork n;
  const int a = n.pattern({1.0, 0.5});
  nodeRecord& j = n.m.nodes[1];
  // The first demand follows pattern a, which gives a multiplier of 0.5 in period 1; the second
  // has no pattern. Both are scaled by 1.5: 3 x 0.5 x 1.5 - 1 x 1.5 = 0.75.
  j.demands = {{3.0, a}, {-1.0, 0}};
  n.m.options.demandMultiplier = 1.5;
  n.m.unitFactors[FLOW] = 448.831;
  // The pattern set on the second tank record scales the reservoir's head, so R1 drops to 150 x
  // 0.5.
  n.m.tanks[2].pattern = a;
  n.start();
  n.m.times.hydraulicTime = 3600;  // period 1
  updateDemands(n.m);
  EXPECT_DOUBLE_EQ(n.demand(n.j1), 3.0 * 0.5 * 1.5 - 1.5);
  EXPECT_DOUBLE_EQ(n.m.options.systemDemand, 2.25);  // positive terms only
  EXPECT_DOUBLE_EQ(currentDemand(n.m, n.j1), 0.75 * 448.831);
  EXPECT_DOUBLE_EQ(n.head(n.r1), 75.0);  // 150 ft x 0.5
  // With outflow model 1, the junction's demand the solver sees is zeroed, while currentDemand
  // still reports the full pattern demand in user units.
  j.outflowModel = 1;
  updateDemands(n.m);
  EXPECT_EQ(n.demand(n.j1), 0.0);
  EXPECT_DOUBLE_EQ(currentDemand(n.m, n.j1), 0.75 * 448.831);
}

TEST(HydraulicPumps, SpeedZeroOrBelowClosesAndAboveZeroReopens) {
  tankNetwork n;
  const int pump = n.link("PU", PUMP, n.r1, n.j1);
  // Speeds of 0 or less close the pump for that period, and a positive speed reopens it.
  const int speeds = n.pattern({1.0, 0.0, 0.8, -0.5});
  n.m.pumps[1].speedPattern = speeds;
  n.start();
  const std::uint8_t expected[] = {OPEN, CLOSED, OPEN, CLOSED};
  for (int period = 0; period < 4; ++period) {
    n.m.times.hydraulicTime = 3600 * period;
    updateDemands(n.m);
    EXPECT_EQ(n.status(pump), expected[period]) << period;
  }
}

// A pump lifting 1 cfs by 100 ft at 75 %: 100 x 1 / 8.814 / 0.75 x 0.7457 kW.
constexpr double pumpKw = 11.280539;

struct pumpNetwork : smallNetwork {
  int pump;
  pumpNetwork() {
    // R holds LOW at 100 ft while the pump lifts to HIGH at 200 ft, so the pump works against the
    // 100 ft lift that pumpKw assumes.
    const int low = junction("LOW", 100.0);
    const int high = junction("HIGH", 200.0);
    const int r = reservoir("R", 100.0);
    link("P1", PIPE, r, low);
    pump = link("PU", PUMP, low, high);
    m.options.energyPrice = 0.1;
  }
};

TEST(HydraulicEnergy, SinglePeriodRunCountsOneHour) {
  pumpNetwork n;
  // A run of zero duration still takes a single step and counts one hour of pump use. The clock
  // then moves one second past the end, so no further step follows.
  n.m.times.duration = 0;
  ASSERT_EQ(openHydraulicSolver(n.m), 0);
  initHydraulicState(n.m, 1);
  std::int32_t s = -1;
  ASSERT_EQ(nextHydraulicStep(n.m, &s), 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(n.m.times.hydraulicTime, 1);
  const auto& e = n.m.pumps[1].energyStats;
  EXPECT_DOUBLE_EQ(e[0], 1.0);
  EXPECT_DOUBLE_EQ(e[1], 0.75);
  EXPECT_NEAR(e[2], pumpKw, 1e-5);
  EXPECT_NEAR(e[3], pumpKw, 1e-5);
  EXPECT_NEAR(e[4], pumpKw, 1e-5);
  EXPECT_NEAR(e[5], 0.1 * pumpKw, 1e-6);
  EXPECT_NEAR(n.m.options.peakEnergy, pumpKw, 1e-5);
}

TEST(HydraulicEnergy, QuarterHourStepsAndEfficiencyHeldAtOneHundred) {
  pumpNetwork n;
  n.m.times.duration = 3600;
  n.m.times.hydraulicStep = 900;
  n.m.options.pumpEfficiency = 150.0;  // held at 100 %
  ASSERT_EQ(openHydraulicSolver(n.m), 0);
  initHydraulicState(n.m, 1);
  std::int32_t s = -1;
  ASSERT_EQ(nextHydraulicStep(n.m, &s), 0);
  EXPECT_EQ(s, 900);
  // pumpKw assumes 75 %; at 100 % the same lift needs 0.75 of that power. A quarter-hour step
  // counts 0.25 of an hour and a quarter of the energy.
  const double kw = pumpKw * 0.75;  // the same lift at 100 %
  const auto& e = n.m.pumps[1].energyStats;
  EXPECT_DOUBLE_EQ(e[0], 0.25);
  EXPECT_DOUBLE_EQ(e[1], 0.25);
  EXPECT_NEAR(e[3], kw * 0.25, 1e-5);
  EXPECT_NEAR(e[4], kw, 1e-5);
}

TEST(HydraulicCycle, HaltedRunEndsAtTheNextAdvance) {
  tankNetwork n;
  n.start();
  // A halt flag set between steps makes the next advance end the run with a step of 0 and a clock
  // past the duration.
  n.m.hydraulics.haltFlag = 1;
  std::int32_t s = -1;
  ASSERT_EQ(nextHydraulicStep(n.m, &s), 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(n.m.times.hydraulicTime, n.m.times.duration + 1);
}

TEST(HydraulicRules, ZeroRuleStepStillAdvances) {
  tankNetwork n;
  n.m.counts.ruleCount = 1;
  // Rules are indexed from 1, so one rule needs two records.
  n.m.rules.rules.resize(2);  // one rule with no premise and no action
  n.m.times.ruleStep = 0;
  n.start();
  n.demand(n.t1) = 1.0;
  std::int32_t step = 5;
  // A rule step of 0 leaves the requested 5 s step unchanged and leaves the clock alone, but tanks
  // still move over those 5 s: 500 + 1.0 x 5 = 505 ft3.
  ruleTimeStep(n.m, step);
  EXPECT_EQ(step, 5);
  EXPECT_EQ(n.m.times.hydraulicTime, 0);
  EXPECT_DOUBLE_EQ(n.tankOf(n.t1).volume, 505.0);  // the tank moved over the 5 s
}

TEST(HydraulicRules, StepEndsAtTheFirstRuleTimeThatActs) {
  tankNetwork n;
  n.m.counts.ruleCount = 1;
  n.m.rules.rules.resize(2);
  actionRecord close;
  close.link = n.pipe;
  close.status = 2;  // closed
  n.m.rules.rules[1].thenActions.push_back(close);  // no premise: acts at once
  n.m.times.ruleStep = 600;
  n.start();
  n.m.times.hydraulicTime = 100;  // 500 s to the next multiple of the rule step
  n.demand(n.t1) = 0.1;
  // From 100 s, the next multiple of 600 is 600, so the rule is checked 500 s in, acts at once and
  // ends the step there. The tank gains 0.1 x 500 = 50 ft3, while the clock stays at 100 s.
  std::int32_t step = 3500;
  ruleTimeStep(n.m, step);
  EXPECT_EQ(step, 500);
  EXPECT_EQ(n.m.times.hydraulicTime, 100);
  EXPECT_EQ(n.status(n.pipe), CLOSED);
  EXPECT_DOUBLE_EQ(n.tankOf(n.t1).volume, 550.0);
}

}  // namespace

namespace {

class StepInterface : public ::testing::Test {
 protected:
  // Each test writes its own input into a directory named after the test. TearDown closes the
  // model before removing that directory.
  void SetUp() override {
    dir_ = testTempRoot() /
           ("mirovandel_cycle_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    input_ = (dir_ / "net.inp").string();
    report_ = (dir_ / "net.rpt").string();
    std::ofstream(input_) << "[JUNCTIONS]\nJ1 10 1\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 100 12 130\n[END]\n";
  }
  void TearDown() override {
    engine_.closeModel();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::string input_, report_;
  ardevan engine_;
};

TEST_F(StepInterface, WarningCountsByCode) {
  int v = 0;
  // Before a model is open, both a known code and an unknown code set the output to -1 and return
  // an error.
  EXPECT_EQ(engine_.getWarningCount(statUnbalanced, &v), errNoModel);
  EXPECT_EQ(v, -1);
  ASSERT_EQ(engine_.openModel(input_.c_str(), report_.c_str(), ""), 0);
  stepWarnings& w = engine_.state().warnings;
  // The six counters map, in order, to the six codes below, so code i reads back the value i + 1.
  w = {1, 2, 3, 4, 5, 6};
  const int codes[] = {statTrialsExceeded, statNegativePressures, statValveProblems,
                       statPumpProblems,   statUnbalanced,        statDisconnectedNodes};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(engine_.getWarningCount(codes[i], &v), 0);
    EXPECT_EQ(v, i + 1);
  }
  EXPECT_EQ(engine_.getWarningCount(917, &v), errParameter);
  EXPECT_EQ(v, -1);
}

TEST_F(StepInterface, JunctionDemandIndexAndGuards) {
  EXPECT_EQ(engine_.setJunctionDemand(1, 1.0), errNoModel);
  ASSERT_EQ(engine_.openModel(input_.c_str(), report_.c_str(), ""), 0);
  const int beyond = engine_.state().counts.junctionCount + 1;
  // Junction indexes start at 1, so 0 and one past the count are both rejected.
  for (int index : {0, beyond}) {
    EXPECT_EQ(engine_.addJunctionDemand(index, 1.0), errUndefinedNode);
    EXPECT_EQ(engine_.setJunctionDemand(index, 1.0), errUndefinedNode);
  }
  std::int32_t t = 7;
  // Stepping before the hydraulic solver is open fails and zeroes the time output.
  EXPECT_EQ(engine_.beginHydraulicStep(&t), errHydraulicsNotOpen);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(engine_.solveHydraulicStep(), errHydraulicsNotOpen);
}

}  // namespace

// ---- whole steps with the network solver ----

namespace {

// R1 (head 150 ft) feeds J1 (1 cfs) through P1; J1 fills T1 (1000 ft2, levels
// 100-130 ft, 110 ft at the start) through P2. J2 hangs on J1 through P3,
// or on nothing at all.
struct solvedNetwork : smallNetwork {
  // p3 stays 0 when J2 is left isolated.
  int j1, j2, t1, r1, p1, p2, p3 = 0;
  explicit solvedNetwork(bool isolateJ2 = false) {
    j1 = junction("J1", 50.0, 1.0);
    j2 = junction("J2", 50.0, 0.2);
    t1 = tank("T1", 100.0, 100000.0, 100.0, 130.0, 110.0);
    r1 = reservoir("R1", 150.0);
    p1 = link("P1", PIPE, r1, j1, OPEN, 130.0);
    p2 = link("P2", PIPE, j1, t1, OPEN, 130.0);
    if (!isolateJ2) p3 = link("P3", PIPE, j1, j2, OPEN, 130.0);
    m.options.headlossFormula = 0;
    m.options.frictionExponent = 1.852;
    m.options.resistanceTolerance = 1e-7;
    m.options.headTolerance = 0.0005;
    m.options.flowTolerance = 0.0001;
    m.options.checkFrequency = 2;
    m.options.maxCheck = 10;
    // Resistances are recomputed after the lengths are set to 1000 ft, so each pipe's resistance
    // reflects that length.
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      m.links[static_cast<std::size_t>(k)].length = 1000.0;
      computeResistance(m, k);
    }
    // Captures report output so tests can read the written lines through lines().
    captureReport();
  }
  void start() {
    ASSERT_EQ(openHydraulicSolver(m), 0);
    initHydraulicState(m, 1);
  }
};

TEST(HydraulicRun, DayOfHourlyStepsBalancesMassAtEveryStep) {
  solvedNetwork n;
  n.start();
  double expectedVolume = n.tankOf(n.t1).volume;
  std::int32_t elapsed = 0;
  int stepsTaken = 0;
  std::int32_t step = 0;
  do {
    std::int32_t t = -1;
    ASSERT_EQ(runHydraulicStep(n.m, &t), 0);
    EXPECT_EQ(t, elapsed);
    // Continuity at J1 and J2 and the tank's inflow from the pipe that feeds it.
    EXPECT_NEAR(n.flow(n.p1) - n.flow(n.p2) - n.flow(n.p3), 1.0, 1e-6);
    EXPECT_NEAR(n.flow(n.p3), 0.2, 1e-6);
    EXPECT_NEAR(n.demand(n.t1), n.flow(n.p2), 1e-12);
    EXPECT_GT(n.flow(n.p2), 0.0);
    // The last step is cut at the duration, so the tank's inflow is counted only over the seconds
    // actually left.
    expectedVolume += n.demand(n.t1) * std::min<std::int32_t>(3600, n.m.times.duration - elapsed);
    ASSERT_EQ(nextHydraulicStep(n.m, &step), 0);
    if (step > 0) {
      EXPECT_NEAR(n.tankOf(n.t1).volume, expectedVolume, 1e-6);
    }
    elapsed += step;
    ++stepsTaken;
  } while (step > 0 && stepsTaken < 100);
  // Hourly runs from 0 h through 24 h make 25 runs; the 25th advance returns a step of 0, which
  // ends the loop.
  EXPECT_EQ(stepsTaken, 25);  // 0 h to 24 h
  EXPECT_EQ(elapsed, 86400);
  EXPECT_EQ(n.m.warnings.stepUnbalanced, 0);
}

TEST(HydraulicRun, TimerClosesTheTankPipeAtItsHour) {
  solvedNetwork n;
  n.control(2, n.p2, CLOSED, 0.0, 0, 0.0, 5 * 3600);
  n.start();
  for (int hour = 0; hour <= 6; ++hour) {
    std::int32_t t = 0;
    std::int32_t step = 0;
    ASSERT_EQ(runHydraulicStep(n.m, &t), 0);
    EXPECT_EQ(t, hour * 3600);
    if (hour < 5) {
      EXPECT_GT(n.demand(n.t1), 0.1) << hour;
    } else {
      EXPECT_EQ(n.status(n.p2), CLOSED);
      EXPECT_EQ(n.demand(n.t1), 0.0) << hour;
    }
    ASSERT_EQ(nextHydraulicStep(n.m, &step), 0);
  }
}

TEST(HydraulicRun, FailedStepShowsAsUnbalancedNotClean) {
  solvedNetwork n(true);  // nothing gives J2 a head
  n.start();
  // A failed solve clears this leftover count and records the step as unbalanced, without moving
  // the clock.
  n.m.warnings.stepNegativePressures = 5;  // left over from an earlier step
  std::int32_t t = -1;
  EXPECT_EQ(runHydraulicStep(n.m, &t), errIllConditioned);
  EXPECT_EQ(n.m.warnings.stepUnbalanced, 1);
  EXPECT_EQ(n.m.warnings.stepNegativePressures, 0);
  EXPECT_EQ(n.m.times.hydraulicTime, 0);
  const auto lines = n.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "   0:00:00: System ill-conditioned at node J2");
}

TEST(HydraulicRun, UnbalancedStepWithStopEndsTheRun) {
  solvedNetwork n;
  // With one trial the solve returns a warning instead of an error and sets the halt flag, so the
  // next advance returns a step of 0.
  n.m.options.maxTrials = 1;  // one trial cannot balance the network
  n.start();
  std::int32_t t = 0;
  EXPECT_EQ(runHydraulicStep(n.m, &t), warnUnbalanced);
  EXPECT_EQ(n.m.warnings.stepUnbalanced, 1);
  EXPECT_EQ(n.m.hydraulics.haltFlag, 1);
  EXPECT_EQ(n.lines().front(), "WARNING: System unbalanced at 0:00:00 hrs. EXECUTION HALTED.");
  std::int32_t step = -1;
  EXPECT_EQ(nextHydraulicStep(n.m, &step), 0);
  EXPECT_EQ(step, 0);
}

// 596523 hours is the longest duration a clock of 32-bit seconds holds;
// steps of 1000 hours overshoot it at the end. The clock must stop at its
// largest time and end the run, not wrap round to a time long past.
TEST(HydraulicRun, ClockNearTheIntRangeEndsTheRunWithoutWrapping) {
  solvedNetwork n;
  // 596523 h is 2147482800 s, just under INT32_MAX (2147483647); steps of 3600000 s pass that mark
  // on their way to it.
  n.m.times.duration = 596523 * 3600;
  n.m.times.hydraulicStep = n.m.times.patternStep = n.m.times.reportStep = 1000 * 3600;
  n.start();
  std::int32_t last = -1, step = 0;
  int runs = 0;
  do {
    std::int32_t t = -1;
    ASSERT_LE(runHydraulicStep(n.m, &t), 100);
    ASSERT_GT(t, last);
    last = t;
    ASSERT_EQ(nextHydraulicStep(n.m, &step), 0);
    // A report time that wrapped round past the 32-bit range would turn negative.
    ASSERT_GT(n.m.times.reportTime, 0);
  } while (step > 0 && ++runs < 2000);
  EXPECT_LT(runs, 2000);
  // The final run is solved at INT32_MAX, the clock's largest value, rather than at a wrapped
  // time.
  EXPECT_EQ(last, INT32_MAX);
}

}  // namespace
