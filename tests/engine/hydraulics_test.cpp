#include "engine/hydraulics.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/model.h"
#include "engine/status.h"
#include "tests/engine/hydraulics_network.h"

using namespace hydra;
using testnet::smallNetwork;

namespace {

// J1 below a tank T1 (area 100 ft2, levels 100-120 ft, starting at 105 ft,
// so 500 of 2000 ft3) and a reservoir R1 at 150 ft.
struct tankNetwork : smallNetwork {
  int j1, t1, r1, pipe, toReservoir;
  tankNetwork() {
    j1 = junction("J1", 0.0);
    t1 = tank("T1", 100.0, 100.0, 100.0, 120.0, 105.0);
    r1 = reservoir("R1", 150.0);
    pipe = link("P1", PIPE, j1, t1);
    toReservoir = link("P2", PIPE, r1, j1);
  }
  void start() {
    ASSERT_EQ(openHydraulicSolver(m), 0);
    initHydraulicState(m, 1);
  }
  void setStep(std::int32_t s) {
    m.times.hydraulicStep = m.times.patternStep = m.times.reportStep = s;
  }
  std::vector<std::int32_t> steps(int n) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; ++i) {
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
  EXPECT_EQ(h.pddStatus.size(), 4u);
  EXPECT_EQ(h.emitterFlows.size(), 4u);
  EXPECT_EQ(h.oldStatuses.size(), 5u);  // two links, two tanks
  EXPECT_EQ(h.flowBalance.size(), 4u);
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
  EXPECT_EQ(n.m.hydraulics.emitterFlows[1], 1.0);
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
  j.demands = {{3.0, a}, {-1.0, 0}};
  n.m.options.demandMultiplier = 1.5;
  n.m.unitFactors[FLOW] = 448.831;
  n.m.tanks[2].pattern = a;
  n.start();
  n.m.times.hydraulicTime = 3600;  // period 1
  updateDemands(n.m);
  EXPECT_DOUBLE_EQ(n.demand(n.j1), 3.0 * 0.5 * 1.5 - 1.5);
  EXPECT_DOUBLE_EQ(n.m.options.systemDemand, 2.25);  // positive terms only
  EXPECT_DOUBLE_EQ(currentDemand(n.m, n.j1), 0.75 * 448.831);
  EXPECT_DOUBLE_EQ(n.head(n.r1), 75.0);  // 150 ft x 0.5
  j.outflowModel = 1;
  updateDemands(n.m);
  EXPECT_EQ(n.demand(n.j1), 0.0);
  EXPECT_DOUBLE_EQ(currentDemand(n.m, n.j1), 0.75 * 448.831);
}

TEST(HydraulicPumps, SpeedZeroOrBelowClosesAndAboveZeroReopens) {
  tankNetwork n;
  const int pump = n.link("PU", PUMP, n.r1, n.j1);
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
  n.m.hydraulics.haltFlag = 1;
  std::int32_t s = -1;
  ASSERT_EQ(nextHydraulicStep(n.m, &s), 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(n.m.times.hydraulicTime, n.m.times.duration + 1);
}

TEST(HydraulicRules, ZeroRuleStepStillAdvances) {
  tankNetwork n;
  n.m.counts.ruleCount = 1;
  n.m.rules.rules.resize(2);  // one rule with no premise and no action
  n.m.times.ruleStep = 0;
  n.start();
  n.demand(n.t1) = 1.0;
  std::int32_t step = 5;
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
  std::int32_t step = 3500;
  ruleTimeStep(n.m, step);
  EXPECT_EQ(step, 500);
  EXPECT_EQ(n.m.times.hydraulicTime, 100);
  EXPECT_EQ(n.status(n.pipe), CLOSED);
  EXPECT_DOUBLE_EQ(n.tankOf(n.t1).volume, 550.0);
}

}  // namespace
