// Water quality over hydraulics files written by the tests themselves,
// checked against closed forms: plug-flow travel times, flow-weighted
// mixing, tank residence, first-order decay and source mass rates.

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "engine/quality.h"
#include "engine/status.h"
#include "tests/engine/quality_network.h"

namespace hydra {
namespace {

using qualitytest::network;
using qualitytest::phase;

constexpr std::uint8_t chemical = 1, age = 2, trace = 3;
constexpr std::uint8_t mixed = 0, twoCompartments = 1, fifo = 2, lifo = 3;

// Quality at `node` at every reported time of a full run.
std::vector<std::pair<std::int32_t, double>> qualityHistory(network& n, int node) {
  std::vector<std::pair<std::int32_t, double>> seen;
  EXPECT_TRUE(n.start());
  EXPECT_EQ(n.run([&](std::int32_t t) { seen.emplace_back(t, n.quality(node)); }), 0);
  return seen;
}

// Steps the run one quality step at a time, calling seen(time) after each.
template <class F>
int stepThrough(network& n, F&& seen) {
  std::int32_t t = 0;
  int code = qualityRun(n.m, &t);
  std::int32_t left = 1;
  for (int guard = 0; code == 0 && left > 0; ++guard) {
    if (guard > 100000) return -1;  // would never end
    code = qualityStepOnce(n.m, &left);
    seen(n.m.times.qualityTime);
  }
  return code;
}

// ---- water age ----

struct pipeAgeCase {
  double volume, flow, expectedHours;
};

TEST(QualityAge, EndOfOnePipeSettlesAtItsTravelTime) {
  const pipeAgeCase cases[] = {
      {0.5 * 36000, 0.5, 10.0},          // V/Q a whole number of quality steps
      {0.5 * 2000, 0.5, 2000.0 / 3600},  // V/Q falls between two quality steps
      // A pipe whose volume is below one quality step's flow (here a third)
      // is emptied and refilled whole in every step: its water leaves one
      // whole quality step (300 s) older, not V/Q older.
      {0.5 * 100, 0.5, 300.0 / 3600},
  };
  for (const pipeAgeCase& c : cases) {
    network n(1, 1, age);  // J1, reservoir R at node 2
    n.addPipe(2, 1, c.volume);
    phase p{0, n.nodeValues(), n.linkValues()};
    p.demands[1] = c.flow;
    p.demands[2] = -c.flow;
    p.flows[1] = c.flow;
    n.writeHydraulics({p});
    const auto seen = qualityHistory(n, 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, n.m.times.duration);
    EXPECT_NEAR(seen.back().second, c.expectedHours, 1e-9) << c.volume;
    EXPECT_EQ(n.quality(2), 0.0);  // the reservoir stays at its initial age
  }
}

TEST(QualityAge, PipesInSeriesAddAndBranchesGiveTheFlowWeightedMean) {
  {
    network n(2, 1, age);  // J1, J2, R at 3
    n.addPipe(3, 1, 0.5 * 3 * 3600);
    n.addPipe(1, 2, 0.5 * 5 * 3600);
    phase p{0, n.nodeValues(), n.linkValues()};
    p.demands[2] = 0.5;
    p.demands[3] = -0.5;
    p.flows[1] = p.flows[2] = 0.5;
    n.writeHydraulics({p});
    qualityHistory(n, 2);
    EXPECT_NEAR(n.quality(1), 3.0, 1e-9);
    EXPECT_NEAR(n.quality(2), 8.0, 1e-9);
  }
  {
    network n(1, 2, age);  // J1, R1 at 2, R2 at 3
    const double qa = 0.25, qb = 0.75, va = qa * 2 * 3600, vb = qb * 6 * 3600;
    n.addPipe(2, 1, va);
    n.addPipe(3, 1, vb);
    phase p{0, n.nodeValues(), n.linkValues()};
    p.demands[1] = qa + qb;
    p.demands[2] = -qa;
    p.demands[3] = -qb;
    p.flows[1] = qa;
    p.flows[2] = qb;
    n.writeHydraulics({p});
    qualityHistory(n, 1);
    EXPECT_NEAR(n.quality(1), (qa * 2.0 + qb * 6.0) / (qa + qb), 1e-9);
  }
}

TEST(QualityAge, StillPipeAgesByTheElapsedHoursAndIdleJunctionTakesTheMean) {
  network n(2, 1, age);  // J1, J2, R at 3; nothing flows
  n.addPipe(3, 1, 1000.0);
  n.addPipe(1, 2, 1000.0);
  n.writeHydraulics({phase{0, n.nodeValues(), n.linkValues()}});
  qualityHistory(n, 1);
  EXPECT_NEAR(linkAverageQuality(n.m, 1), 24.0, 1e-9);
  EXPECT_NEAR(linkAverageQuality(n.m, 2), 24.0, 1e-9);
  // J1 receives nothing and takes the mean age of the pipe ends touching it.
  EXPECT_NEAR(n.quality(1), 24.0, 1e-9);
  EXPECT_NEAR(n.quality(2), 24.0, 1e-9);
}

// J1 receives nothing, yet its outgoing pipe is drawn dry in every step
// (hydraulics made up for the purpose): the junction takes the mean of the
// pipe ends as they stood before the outflow, the drained pipe's last
// segment included. A pipe of zero length touching it keeps its age.
TEST(QualityAge, IdleJunctionMeanUsesTheEndsBeforeTheOutflow) {
  network n(2, 1, age);                // J1, J2, R at 3
  n.addPipe(3, 1, 1000.0);             // still, its first segment at J1
  n.addPipe(1, 2, 50.0);               // drained: 150 ft3 leave per step
  n.addPipe(2, 1, 0.0);                // zero length, still
  n.m.nodes[1].initialQuality = 10.0;  // J2 and R start at 0
  phase p{0, n.nodeValues(), n.linkValues()};
  p.demands[2] = 0.5;
  p.flows[2] = 0.5;
  n.writeHydraulics({p});
  ASSERT_TRUE(n.start());
  std::vector<double> j1, j2;
  ASSERT_EQ(stepThrough(n, [&](std::int32_t) {
              j1.push_back(n.quality(1));
              j2.push_back(n.quality(2));
            }),
            0);
  ASSERT_GE(j1.size(), 2u);
  const double h = 300.0 / 3600;
  // Step 1: the still pipe's end at J1 (10 + h), the drained pipe's only
  // segment (J2's 0, aged h), the zero-length pipe's segment (J1's 10).
  const double first = (10.0 + h + h + 10.0) / 3;
  EXPECT_NEAR(j1[0], first, 1e-12);
  EXPECT_NEAR(j2[0], h, 1e-12);
  // Step 2: the drained pipe was refilled whole with J1's water.
  EXPECT_NEAR(j1[1], (10.0 + 2 * h + first + h + 10.0) / 3, 1e-12);
  EXPECT_NEAR(j2[1], first + h, 1e-12);
}

struct tankAgeCase {
  std::uint8_t mixModel;
  double mixZoneFraction;
};

TEST(QualityAge, TankWithThroughFlowSettlesAtInflowAgePlusItsVolumeOverTheFlow) {
  // A mixed or FIFO tank adds V/Q; a two-compartment tank whose mixing zone
  // takes the whole through-flow adds only the mixing zone's volume over Q,
  // and its still stagnant zone keeps its volume.
  const tankAgeCase cases[] = {{mixed, 0}, {fifo, 0}, {twoCompartments, 0.5}};
  for (const tankAgeCase& c : cases) {
    network n(1, 2, age);  // J1, tank T at 2, R at 3
    const double q = 0.5, tankVolume = q * 2 * 3600;
    n.makeTank(2, tankVolume, c.mixModel, c.mixZoneFraction * tankVolume);
    n.addPipe(3, 2, q * 1 * 3600);
    n.addPipe(2, 1, q * 0.5 * 3600);
    n.m.times.duration = 72 * 3600;
    phase p{0, n.nodeValues(), n.linkValues()};
    p.demands[1] = q;
    p.demands[3] = -q;
    p.flows[1] = p.flows[2] = q;
    n.writeHydraulics({p});
    qualityHistory(n, 1);
    const double zone = c.mixModel == twoCompartments ? c.mixZoneFraction * 2.0 : 2.0;
    EXPECT_NEAR(n.quality(2), 1.0 + zone, 1e-6) << int(c.mixModel);
    EXPECT_NEAR(n.quality(1), 1.0 + zone + 0.5, 1e-6) << int(c.mixModel);
    EXPECT_NEAR(n.tank(2).volume, tankVolume, 1e-9);
    if (c.mixModel == twoCompartments) {
      const int entry = n.m.counts.linkCount + 1;
      EXPECT_NEAR(n.m.quality.firstSegments[entry]->volume, tankVolume / 2, 1e-9);
      EXPECT_NEAR(n.m.quality.lastSegments[entry]->volume, tankVolume / 2, 1e-9);
    }
  }
}

TEST(QualityAge, FlowReversalSendsTheOldUpstreamSegmentOutFirst) {
  // R1 -P1- J1 -P- J2 -P2- R2. For two hours water runs R1 to J2, then the
  // other way. The first water that P gives back to J1 is the young water
  // that entered last from J1, not the old water at J2's end.
  network n(2, 2, age);  // J1, J2, R1 at 3, R2 at 4
  const double q = 0.5;
  n.addPipe(3, 1, q * 1 * 3600);  // P1: J1's water is 1 h old
  n.addPipe(1, 2, q * 3 * 3600);  // P
  n.addPipe(4, 2, q * 1 * 3600);  // P2
  n.m.times.duration = 6 * 3600;
  phase forward{0, n.nodeValues(), n.linkValues()};
  forward.demands[2] = q;
  forward.demands[3] = -q;
  forward.flows[1] = forward.flows[2] = q;
  phase backward{3 * 3600, n.nodeValues(), n.linkValues()};
  backward.demands[1] = q;
  backward.demands[4] = -q;
  backward.flows[2] = -q;
  backward.flows[3] = q;
  n.writeHydraulics({forward, backward});
  ASSERT_TRUE(n.start());
  double firstBack = -1;
  EXPECT_EQ(stepThrough(n, [&](std::int32_t t) {
              if (t == 3 * 3600 + 300) firstBack = n.quality(1);
            }),
            0);
  EXPECT_EQ(n.m.quality.flowDirections[2], '-');
  // The last segment in from J1 was 1 h old, and ages one quality step more.
  EXPECT_NEAR(firstBack, 1.0 + 300.0 / 3600, 1e-9);
}

// ---- chemical and trace ----

// J1 fed from the reservoir R (node 2, quality 1) of a network(1, 1, ...)
// through one pipe holding `hours` of the flow q, in plain plug flow.
void feedThroughOnePipe(network& n, double q, double hours, double bulkCoefficient, std::int32_t qualityStep) {
  n.addPipe(2, 1, q * hours * 3600);
  n.m.links[1].pipeBulkCoefficient = bulkCoefficient;
  n.m.nodes[2].initialQuality = 1.0;  // an age for age, a concentration else
  n.m.options.qualityTolerance = 1e-9;  // no merging
  n.m.times.qualityStep = qualityStep;
  phase p{0, n.nodeValues(), n.linkValues()};
  p.demands[1] = q;
  p.demands[2] = -q;
  p.flows[1] = q;
  n.writeHydraulics({p});
}

TEST(QualityChemical, FirstOrderDecayAlongAPipeFollowsTheExponential) {
  network n(1, 1, chemical);
  const double q = 0.5, hours = 6.0, kb = -2.0 / 86400;  // per second
  feedThroughOnePipe(n, q, hours, kb, 60);
  ASSERT_TRUE(n.start());
  EXPECT_EQ(n.m.options.reactionsOn, 1);
  // Mass balance: what entered minus what left minus what is still in the
  // pipe has reacted.
  double out = 0;
  EXPECT_EQ(stepThrough(n, [&](std::int32_t) { out += q * 60 * n.quality(1); }), 0);
  const double expected = std::exp(kb * hours * 3600);
  EXPECT_NEAR(n.quality(1), expected, 1e-3 * expected);
  EXPECT_NEAR(n.quality(1), std::pow(1 + kb * 60, hours * 60), 1e-12);  // one Euler step each
  const double in = q * n.m.times.duration * 1.0;
  const double stored = linkAverageQuality(n.m, 1) * linkVolume(n.m, 1);
  EXPECT_NEAR(n.m.quality.bulkReactionMass, in - out - stored, 1e-6 * in);
  EXPECT_EQ(n.m.quality.wallReactionMass, 0.0);
  EXPECT_NEAR(n.m.quality.linkReactionRates[1], 86400 * std::fabs(kb) * linkAverageQuality(n.m, 1), 1e-9);
}

// Whole hydraulic intervals of several quality steps, the last shorter
// (3600 s = 8 x 420 + 240), through a pipe holding ten hours of flow: each
// parcel spends exactly ten hours, the same steps in the same order, on its
// way, and leaves whole. Every step draws what it fills, so the pipe keeps
// its volume.
struct intervalStepsCase {
  const char* name;
  std::uint8_t qualityType;
  double bulkCoefficient;  // per second
  double expected;         // at the pipe's end
};

class QualityIntervalSteps : public ::testing::TestWithParam<intervalStepsCase> {};

TEST_P(QualityIntervalSteps, EndOfALongPipeAndItsVolume) {
  const intervalStepsCase& c = GetParam();
  network n(1, 1, c.qualityType);
  feedThroughOnePipe(n, 0.5, 10.0, c.bulkCoefficient, 420);
  qualityHistory(n, 1);
  EXPECT_NEAR(n.quality(1), c.expected, 1e-9 * c.expected);
  const segmentRing& ring = n.m.quality.paths[1].segments;
  double volume = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) volume += ring[i].volume;
  EXPECT_NEAR(volume, linkVolume(n.m, 1), 1e-9 * volume);
}

constexpr double decay = -2.0 / 86400;

INSTANTIATE_TEST_SUITE_P(
    Quality, QualityIntervalSteps,
    ::testing::Values(
        // The reservoir's water is an hour old and ten hours older on arrival.
        intervalStepsCase{"AgeOfAPipeWithoutReactions", age, 0.0, 11.0},
        // One Euler step for each of the 90 steps on the way.
        intervalStepsCase{"ChemicalDecayingStepByStep", chemical, decay,
                          std::pow(1 + decay * 420, 80) * std::pow(1 + decay * 240, 10)}),
    [](const ::testing::TestParamInfo<intervalStepsCase>& info) { return std::string(info.param.name); });

TEST(QualityTrace, SourceReachesTheEndAfterTheTravelTime) {
  network n(1, 1, trace);
  n.m.options.traceNode = 2;
  n.addPipe(2, 1, 0.5 * 7200);  // two hours
  phase p{0, n.nodeValues(), n.linkValues()};
  p.demands[1] = 0.5;
  p.demands[2] = -0.5;
  p.flows[1] = 0.5;
  n.writeHydraulics({p});
  ASSERT_TRUE(n.start());
  EXPECT_EQ(n.quality(2), 100.0);
  EXPECT_EQ(n.m.options.reactionsOn, 0);
  EXPECT_EQ(stepThrough(n, [&](std::int32_t t) {
              EXPECT_EQ(n.quality(2), 100.0);
              EXPECT_EQ(n.quality(1), t <= 7200 ? 0.0 : 100.0) << t;
            }),
            0);
}

struct sourceCase {
  std::uint8_t type;
  double strength, expected;
};

TEST(QualitySources, EachSourceTypeAddsItsMass) {
  const sourceCase cases[] = {
      {0, 10.0, 6.0},  // concentration of an inflow of half the flow
      {1, 60.0, 3.0},  // 60 per minute into 1 cfs
      {2, 5.0, 5.0},   // set point above the arriving 2
      {2, 1.0, 2.0},   // set point below it adds nothing
      {3, 4.0, 6.0},   // flow paced
  };
  for (const sourceCase& c : cases) {
    network n(2, 1, chemical);  // J1 source, J2, R at 3 with quality 2
    n.addPipe(3, 1, 150.0);
    n.addPipe(1, 2, 150.0);
    n.m.nodes[3].initialQuality = 2.0;
    n.m.nodes[1].source = sourceRecord{c.strength, 0, 0.0, c.type};
    n.m.times.duration = 4 * 3600;
    phase p{0, n.nodeValues(), n.linkValues()};
    const double inflow = c.type == 0 ? 0.5 : 1.0;
    p.demands[1] = inflow - 1.0;
    p.demands[2] = 1.0;
    p.demands[3] = -inflow;
    p.flows[1] = inflow;
    p.flows[2] = 1.0;
    n.writeHydraulics({p});
    qualityHistory(n, 2);
    EXPECT_NEAR(n.quality(2), c.expected, 1e-9) << int(c.type) << " " << c.strength;
    if (c.type == 1) {
      // A rate per second over the last interval, not a sum over intervals.
      EXPECT_NEAR(n.m.nodes[1].source->sourceMass, 1.0, 1e-12);
      // Source plus the reservoir's outflow at quality 2.
      EXPECT_NEAR(n.m.quality.sourceMassAdded, 4 * 3600 * (1.0 + 2.0), 1e-6);
    }
  }
}

// ---- tanks ----

TEST(QualityTanks, LastInFirstOutGivesBackTheNewestWater) {
  // One hour of traced water fills a tank of untraced water, then half of it
  // drains again: LIFO returns traced water, FIFO the old water, a mixed
  // tank the mix.
  const std::pair<std::uint8_t, double> cases[] = {{lifo, 100.0}, {fifo, 0.0}};
  for (const auto& [model, expected] : cases) {
    network n(1, 2, trace);  // J1, tank T at 2, R at 3 traced
    n.m.options.traceNode = 3;
    n.makeTank(2, 1000.0, model);
    n.addPipe(3, 2, 150.0);
    n.addPipe(2, 1, 150.0);
    n.m.times.duration = 2 * 3600;
    phase fill{0, n.nodeValues(), n.linkValues()};
    fill.demands[2] = 0.5;
    fill.demands[3] = -0.5;
    fill.flows[1] = 0.5;
    phase drain{3600, n.nodeValues(), n.linkValues()};
    drain.demands[1] = 0.25;
    drain.demands[2] = -0.25;
    drain.flows[2] = 0.25;
    n.writeHydraulics({fill, drain});
    qualityHistory(n, 2);
    EXPECT_NEAR(n.quality(2), expected, 1e-9) << int(model);
    EXPECT_NEAR(n.tank(2).volume, 1000.0 + 1800.0 - 900.0, 1e-9);
  }
}

TEST(QualityTanks, MixingStepsMatchHandCalculations) {
  network n(0, 1, chemical);
  n.makeTank(1, 700.0, twoCompartments, 200.0);
  n.writeHydraulics({phase{0, n.nodeValues(), n.linkValues()}});
  ASSERT_TRUE(n.start());
  qualityState& q = n.m.quality;
  const int entry = 1;  // no links: the tank's list is entry 0 + 1
  auto reset2comp = [&] {
    q.firstSegments[entry] = q.lastSegments[entry] = nullptr;
    addSegment(n.m, entry, 500.0, 10.0);  // stagnant
    addSegment(n.m, entry, 200.0, 20.0);  // mixing zone, full
    n.tank(1).volume = 700.0;
  };
  // Filling with a full mixing zone: the surplus goes to the stagnant zone at
  // the new mixed quality.
  reset2comp();
  n.m.nodeDemands[1] = 100.0 / 300;
  q.inflows[1] = nodeInflow{100.0, 100.0 * 50.0};
  updateTanks(n.m, 300);
  EXPECT_NEAR(q.lastSegments[entry]->quality, 30.0, 1e-12);
  EXPECT_NEAR(q.lastSegments[entry]->volume, 200.0, 1e-12);
  EXPECT_NEAR(q.firstSegments[entry]->quality, (10.0 * 500 + 30.0 * 100) / 600, 1e-12);
  EXPECT_NEAR(q.firstSegments[entry]->volume, 600.0, 1e-12);
  EXPECT_NEAR(n.quality(1), 30.0, 1e-12);
  // Emptying: the stagnant zone refills the mixing zone.
  reset2comp();
  n.m.nodeDemands[1] = -150.0 / 300;
  q.inflows[1] = nodeInflow{};
  updateTanks(n.m, 300);
  EXPECT_NEAR(q.lastSegments[entry]->quality, (20.0 * 200 + 10.0 * 150) / 350, 1e-12);
  EXPECT_NEAR(q.firstSegments[entry]->volume, 350.0, 1e-12);
  EXPECT_NEAR(n.tank(1).volume, 550.0, 1e-12);

  // A FIFO tank that drains completely keeps its last segment as it was.
  n.tank(1).mixModel = fifo;
  q.firstSegments[entry] = q.lastSegments[entry] = nullptr;
  addSegment(n.m, entry, 100.0, 7.0);
  n.tank(1).volume = 100.0;
  n.m.nodeDemands[1] = -400.0 / 300;
  updateTanks(n.m, 300);
  EXPECT_EQ(n.tank(1).volume, 0.0);
  EXPECT_EQ(q.firstSegments[entry]->volume, 100.0);
  EXPECT_EQ(n.quality(1), 7.0);

  // A mixed tank that is asked for more than it holds stops at empty.
  n.tank(1).mixModel = mixed;
  n.tank(1).volume = 100.0;
  n.tank(1).concentration = 3.0;
  updateTanks(n.m, 300);
  EXPECT_EQ(n.tank(1).volume, 0.0);
  EXPECT_EQ(n.quality(1), 3.0);
}

// ---- reactions ----

TEST(QualityReactions, BulkRatesOfEachOrder) {
  network n(0, 1, chemical);
  const model& m = n.m;
  EXPECT_EQ(bulkReactionRate(m, 4.0, -0.5, 0.0), -0.5);
  EXPECT_EQ(bulkReactionRate(m, 4.0, -0.5, 1.0), -2.0);
  EXPECT_EQ(bulkReactionRate(m, 4.0, -0.5, 2.0), -8.0);
  EXPECT_DOUBLE_EQ(bulkReactionRate(m, 4.0, -0.5, 1.5), -0.5 * 4.0 * 2.0);
  // Orders between 0 and 1 at concentration 0 react nothing (no NaN).
  for (double order : {0.25, 0.5, 0.75}) {
    const double r = bulkReactionRate(m, 0.0, -0.5, order);
    EXPECT_FALSE(std::isnan(r));
    EXPECT_EQ(r, 0.0);
  }
  n.m.options.limitingPotential = 6.0;
  EXPECT_EQ(bulkReactionRate(m, 4.0, 0.5, 1.0), 0.5 * 2.0);     // growth toward the limit
  EXPECT_EQ(bulkReactionRate(m, 4.0, -0.5, -1.0), -0.5 * 4.0 / 2.0);  // Michaelis-Menten
  EXPECT_EQ(reactionUnitFactor(1.0), 1.0);
  EXPECT_DOUBLE_EQ(reactionUnitFactor(2.0), 1.0 / 28.317);
  EXPECT_DOUBLE_EQ(reactionUnitFactor(-1.0), 28.317);
}

TEST(QualityReactions, WallRatesLeaveTheFlowResistancesAlone) {
  network n(1, 1, chemical);
  n.addPipe(2, 1, 1000.0);
  n.m.links[1].pipeWallCoefficient = -1.0 / 86400;
  n.m.links[1].resistance = 123.0;
  n.m.nodes[2].initialQuality = 1.0;
  phase p{0, n.nodeValues(), n.linkValues()};
  p.demands[1] = 0.5;
  p.demands[2] = -0.5;
  p.flows[1] = 0.5;
  n.writeHydraulics({p});
  qualityHistory(n, 1);
  EXPECT_EQ(n.m.links[1].resistance, 123.0);
  EXPECT_LT(n.m.links[1].wallRate, 0.0);  // a decaying wall
  EXPECT_DOUBLE_EQ(n.m.links[1].wallRate, wallRateCoefficient(n.m, 1));
  EXPECT_GT(n.m.quality.wallReactionMass, 0.0);
  EXPECT_LT(n.quality(1), 1.0);
  EXPECT_GT(n.quality(1), 0.0);
}

// ---- lifecycle and stepping ----

TEST(QualityLifecycle, OwnArraysAndNoSegmentHandedOutTwice) {
  network n(1, 1, age);
  n.addPipe(2, 1, 0.5 * 1800);
  phase p{0, n.nodeValues(), n.linkValues()};
  p.demands[1] = 0.5;
  p.demands[2] = -0.5;
  p.flows[1] = 0.5;
  n.writeHydraulics({p});
  // The hydraulic solver's work array is not the quality solver's.
  n.m.hydraulics.flowBalance.assign(3, 7.0);
  ASSERT_EQ(openQualitySolver(n.m), 0);
  ASSERT_EQ(openQualitySolver(n.m), 0);  // a second opening starts afresh
  ASSERT_EQ(n.m.quality.pool.blockCount(), 1u);

  std::size_t firstCapacity = 0;
  for (int runNumber = 0; runNumber < 2; ++runNumber) {
    ASSERT_EQ(initQualitySolver(n.m), 0);
    EXPECT_EQ(n.run([](std::int32_t) {}), 0);
    EXPECT_NEAR(n.quality(1), 0.5, 1e-9);
    std::set<const qualitySegment*> distinct;
    std::size_t count = 0;
    for (const qualitySegment* s = n.m.quality.freeSegments; s != nullptr; s = s->next, ++count) distinct.insert(s);
    EXPECT_EQ(distinct.size(), count);
    EXPECT_LE(count, n.m.quality.pool.inUse());
    // The pipe's ring holds its segments; a second run of the same size
    // needs no larger one.
    const segmentRing& ring = n.m.quality.paths[1].segments;
    EXPECT_FALSE(ring.empty());
    if (runNumber == 0) firstCapacity = ring.capacity();
    EXPECT_EQ(ring.capacity(), firstCapacity);
  }
  closeQualitySolver(n.m);
  closeQualitySolver(n.m);
  EXPECT_EQ(n.m.hydraulics.flowBalance, std::vector<double>(3, 7.0));
  EXPECT_EQ(n.m.quality.pool.blockCount(), 0u);
}

TEST(QualityLifecycle, SteppingEndsAtTheDurationAndPassesOnReadFailures) {
  for (std::int32_t qualityStep : {300, 420, 7000, 9000}) {
    network n(1, 1, age);
    n.addPipe(2, 1, 0.5 * 1800);
    n.m.times.duration = 7200 + 600;  // the last interval is 600 s
    n.m.times.qualityStep = qualityStep;
    phase p{0, n.nodeValues(), n.linkValues()};
    p.demands[1] = 0.5;
    p.flows[1] = 0.5;
    n.writeHydraulics({p});
    ASSERT_TRUE(n.start());
    EXPECT_EQ(stepThrough(n, [](std::int32_t) {}), 0) << qualityStep;
    EXPECT_EQ(n.m.times.qualityTime, n.m.times.duration);
    std::int32_t left = -1;
    EXPECT_EQ(qualityStepOnce(n.m, &left), 0);  // past the end: nothing to do
    EXPECT_EQ(left, 0);
  }
  for (bool stepping : {false, true}) {
    network n(1, 1, age);
    n.addPipe(2, 1, 100.0);
    phase p{0, n.nodeValues(), n.linkValues()};
    n.writeHydraulics({p}, 10);  // the last record is cut short
    ASSERT_TRUE(n.start());
    const int code = stepping ? stepThrough(n, [](std::int32_t) {}) : n.run([](std::int32_t) {});
    EXPECT_EQ(code, errReadHydraulics);
  }
}

// ---- through the engine, as the design study drives it ----

TEST(QualityEngine, HourlyAgeSamplesOfASinglePipeRun) {
  namespace fs = std::filesystem;
  const fs::path dir = testTempRoot() /
                       ("mirovandel_quality_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const std::string input = (dir / "age.inp").string(), report = (dir / "age.rpt").string();
  std::ofstream(input) << "[JUNCTIONS]\nJ1 100 500\n[RESERVOIRS]\nR1 200\n"
                          "[PIPES]\nP1 R1 J1 10000 12 100\n"
                          "[OPTIONS]\nUnits GPM\nQuality Age\n"
                          "[TIMES]\nDuration 24:00\nHydraulic Timestep 1:00\nQuality Timestep 0:05\n[END]\n";
  ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0);
  ASSERT_EQ(e.solveHydraulics(), 0);
  const double travelHours = 0.785398 * 10000 * 1.0 / (500 / 448.831) / 3600;
  for (int runNumber = 0; runNumber < 2; ++runNumber) {  // the second run reuses the pool
    ASSERT_EQ(e.openQuality(), 0);
    ASSERT_EQ(e.initQuality(0), 0);
    std::vector<double> hourly;
    std::int32_t clock = 0, step = 0;
    do {
      std::int32_t t = 0;
      ASSERT_EQ(e.runQuality(&t), 0);
      if (clock % 3600 == 0) {
        double a = 0;
        ASSERT_EQ(e.getNodeValue(1, nodeQuality, &a), 0);
        hourly.push_back(a);
      }
      ASSERT_EQ(e.nextQuality(&step), 0);
      clock += step;
    } while (step > 0);
    EXPECT_EQ(e.closeQuality(), 0);
    ASSERT_EQ(hourly.size(), 25u);
    EXPECT_EQ(hourly.front(), 0.0);
    EXPECT_NEAR(hourly.back(), travelHours, 1e-6 * travelHours);
  }
  // The whole run with the results file, and the transfer without quality.
  EXPECT_EQ(e.solveQuality(), 0);
  EXPECT_EQ(e.saveHydraulics(), 0);
  EXPECT_EQ(e.closeModel(), 0);
  fs::remove_all(dir);
}

// A report step so long that the report clock would pass the largest time it
// can show: after the report at 1:00 the next one lies beyond the day, so
// the day has one reporting period, not one per later step.
TEST(QualityEngine, ReportClockNearTheIntRangeReportsOnce) {
  namespace fs = std::filesystem;
  const fs::path dir = testTempRoot() / "mirovandel_report_clock_overflow";
  fs::create_directories(dir);
  const std::string input = std::string(MIROVANDEL_SOURCE_DIR) + "/tests/data/report-clock-overflow.inp";
  const std::string report = (dir / "net.rpt").string();
  ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0);
  std::int32_t start = 0, step = 0;
  ASSERT_EQ(e.getTimeParameter(timeReportStart, &start), 0);
  ASSERT_EQ(e.getTimeParameter(timeReportStep, &step), 0);
  ASSERT_EQ(start, 3600);
  ASSERT_EQ(step, 596523 * 3600);
  ASSERT_LE(e.solveHydraulics(), 100);
  ASSERT_EQ(e.solveQuality(), 0);
  std::int32_t periods = 0;
  ASSERT_EQ(e.getTimeParameter(timePeriods, &periods), 0);
  EXPECT_EQ(periods, 1);
  EXPECT_EQ(e.closeModel(), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hydra
