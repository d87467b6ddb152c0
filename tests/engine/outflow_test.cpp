#include "engine/hydraulics.h"
#include "engine/model.h"
#include "engine/outflow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double ftPerM = 1.0 / 0.3048;
constexpr double cfsPerLps = 1.0 / 28.317;

// One junction (node 1) and one reservoir (node 2) joined by one pipe, in
// LPS and metres; heads are set by the test, no solver is involved.
struct OneJunction {
  hydra::model m;
  explicit OneJunction(int law, int outflowModel, double lpsPerMetreExp = 0.0) {
    m.counts.junctionCount = 1;
    m.counts.nodeCount = 2;
    m.counts.linkCount = 1;
    m.nodes.resize(3);
    m.links.resize(2);
    m.tanks.resize(2);
    m.nodeHeads.assign(3, 0.0);
    m.nodeDemands.assign(3, 0.0);
    m.options.pddModel = law;
    m.options.resistanceTolerance = 1e-7;
    m.options.hydraulicAccuracy = 0.001;
    m.unitFactors[hydra::FLOW] = 28.317;
    m.unitFactors[hydra::PRESSURE] = 0.3048;
    hydra::nodeRecord& n = m.nodes[1];
    n.elevation = 10.0 * ftPerM;
    n.emitterHeadlossExponent = 2.0;  // emitter exponent 0.5
    n.outflowModel = outflowModel;
    n.pMinimum = 5.0 * ftPerM;
    n.pCritical = 25.0 * ftPerM;
    n.requiredDemand = 8.0 * cfsPerLps;
    n.pddCoefficient = 1.0;  // flags an outflow junction
    if (lpsPerMetreExp > 0.0) {
      // Head-loss form in internal units of C = lpsPerMetreExp L/s per m^0.5.
      n.emitterCoefficient = std::pow(28.317, 2.0) / 0.3048 / std::pow(lpsPerMetreExp, 2.0);
    }
    m.hydraulics.pddStatus.assign(3, 4);
    m.hydraulics.statusTurns.assign(3, 0);
    m.hydraulics.emitterFlows.assign(3, 1.0);
    m.sparse.adjacencyLists.resize(3);
    // Just enough of a solver for the outflow lines of junction 1 (row 1).
    m.sparse.nodeRows = {0, 1, 0};
    m.hydraulics.matrixDiagonal.assign(3, 0.0);
    m.hydraulics.rightHandSide.assign(3, 0.0);
    m.hydraulics.flowBalance.assign(3, 0.0);
    m.hydraulics.leakageLines.assign(3, {});
    m.hydraulics.demandLines.assign(3, {});
    m.hydraulics.assemblyHeads.assign(3, 0.0);
    m.hydraulics.relaxationFactor = 1.0;
  }
  void setPressure(double metres) { m.nodeHeads[1] = m.nodes[1].elevation + metres * ftPerM; }
  // The laws at a pressure (metres above the elevation), in L/s.
  hydra::outflowTerms lawsAt(double pressureMetres) {
    hydra::outflowTerms t = hydra::outflowLaws(m, 1, m.nodes[1].elevation + pressureMetres * ftPerM);
    t.leakage *= 28.317;
    t.demand *= 28.317;
    return t;
  }
  // One trial at a fixed head: draw the lines, then move along them.
  void trialAtFixedHead() {
    hydra::addOutflowCoefficients(m);
    (void)hydra::outflowChange(m, 1);
  }
};

TEST(OutflowLaws, EachLawAtPMinimumHalfwayAndPcritical) {
  // Required 8 L/s; PMinimum 5 m, Pcritical 25 m, so halfway is 15 m.
  struct Case { int law; const char* name; double atHalf; };
  const double pi = 3.141592654;
  const Case cases[] = {
      {1, "WAGNER", 8.0 * std::sqrt(0.5)},
      {4, "BBLAWN", 8.0 * std::sqrt(0.5)},
      {5, "EVRIALE", 8.0 * std::sqrt(0.5)},
      {3, "FUJIWARA", 8.0 * 0.5},  // p^2 (3 span - 2 p) / span^3 at p = span/2
      {2, "TUCCIARELLI", 8.0 * std::pow(std::sin(pi / 4.0), 2.0)},
      {0, "NONE", 8.0},
  };
  for (const Case& c : cases) {
    OneJunction net(c.law, 1);
    EXPECT_NEAR(net.lawsAt(15.0).demand, c.atHalf, 1e-9) << c.name;
    EXPECT_NEAR(net.lawsAt(5.0).demand, 0.0, 1e-6) << c.name;
    EXPECT_NEAR(net.lawsAt(4.0).demand, 0.0, 1e-12) << c.name;
    EXPECT_NEAR(net.lawsAt(25.0).demand, 8.0, 1e-6) << c.name;
    // Clamped above Pcritical: FUJIWARA's cubic would fall again there.
    EXPECT_NEAR(net.lawsAt(40.0).demand, 8.0, 1e-12) << c.name;
  }
}

TEST(OutflowLaws, NoneRampsOverAHundredthOfAFootAbovePMinimum) {
  OneJunction net(0, 1);
  EXPECT_NEAR(net.lawsAt(5.0 + 0.005 * 0.3048).demand, 4.0, 1e-6);
  EXPECT_NEAR(net.lawsAt(5.0 + 0.01 * 0.3048).demand, 8.0, 1e-6);
  // Pcritical equal to PMinimum ramps the same way under any law.
  OneJunction step(1, 1);
  step.m.nodes[1].pCritical = step.m.nodes[1].pMinimum;
  EXPECT_NEAR(step.lawsAt(5.0 + 0.005 * 0.3048).demand, 4.0, 1e-6);
}

TEST(OutflowLaws, LeakageFollowsTheSquareRootOfPressureInMetres) {
  // C = 0.2 L/s per m^0.5: at 16 m a junction of model 2 leaks 0.8 L/s.
  OneJunction net(4, 2, 0.2);
  net.m.nodes[1].pMinimum = 0.0;
  EXPECT_NEAR(net.lawsAt(16.0).leakage, 0.2 * 4.0, 2e-4);
  EXPECT_EQ(net.lawsAt(16.0).demand, 0.0);  // model 2 has no pressure-driven term
  EXPECT_EQ(net.lawsAt(-3.0).leakage, 0.0);  // at or below its elevation nothing leaks
}

TEST(OutflowLines, RepeatedTrialsAtAFixedHeadReachEveryLaw) {
  // Whatever the law, the lines drawn trial after trial at one head must
  // carry the outflow to the law's value there, starting from none, and
  // each line must pass through the law at the head it was drawn at once
  // the outflow has reached it.
  for (int law : {0, 1, 2, 3, 4, 5}) {
    for (double pressure : {5.5, 12.0, 24.0}) {
      OneJunction net(law, 4, 0.2);
      net.m.hydraulics.emitterFlows[1] = 0.0;
      net.setPressure(pressure);
      for (int trial = 0; trial < 60; ++trial) net.trialAtFixedHead();
      const hydra::outflowTerms expected = net.lawsAt(pressure);
      const hydra::nodeRecord& n = net.m.nodes[1];
      EXPECT_NEAR(n.pddDemand * 28.317, expected.demand, 1e-9) << law << " at " << pressure << " m";
      EXPECT_NEAR(n.leakage * 28.317, expected.leakage, 1e-9) << law << " at " << pressure << " m";
      EXPECT_NEAR(net.m.hydraulics.emitterFlows[1], n.pddDemand + n.leakage, 1e-15);
      net.trialAtFixedHead();
      EXPECT_NEAR(net.m.hydraulics.demandLines[1].value * 28.317, expected.demand, 1e-9) << law;
    }
  }
}

TEST(OutflowLines, SlopeNearNoOutflowIsTheSecantNotTheTangent) {
  // WAGNER with exponent 0.5 has an unbounded slope at PMinimum. From no
  // outflow at PMinimum the first line is the secant over a hundredth of the
  // span, R (0.01)^0.5 / (0.2 m), through PMinimum.
  OneJunction net(1, 1);
  net.m.hydraulics.emitterFlows[1] = 0.0;
  net.m.nodes[1].pddDemand = 0.0;
  net.setPressure(5.0);
  hydra::addOutflowCoefficients(net.m);
  const hydra::outflowLine& line = net.m.hydraulics.demandLines[1];
  const double secant = 8.0 * 0.1 / (0.2 * ftPerM);  // L/s per ft
  EXPECT_NEAR(line.slope * 28.317, secant, 1e-9);
  EXPECT_NEAR(line.value * 28.317, 0.0, 1e-9);
  EXPECT_NEAR(net.m.hydraulics.matrixDiagonal[1], line.slope, 1e-15);
  // Below PMinimum with nothing delivered there is no line at all.
  net.setPressure(4.0);
  net.m.hydraulics.matrixDiagonal[1] = 0.0;
  hydra::addOutflowCoefficients(net.m);
  EXPECT_EQ(net.m.hydraulics.pddStatus[1], 2);
  EXPECT_EQ(net.m.hydraulics.demandLines[1].slope, 0.0);
  EXPECT_EQ(net.m.hydraulics.demandLines[1].value, 0.0);
}

TEST(OutflowLines, AnOutflowAboveItsLawIsDrawnFromTheLawAndOneBelowPMinimumFromNothing) {
  // WAGNER, R = 8 L/s over 5..25 m. A junction at 12 m still taking its
  // whole demand is drawn through the law there, 8 (7/20)^0.5 L/s, along its
  // tangent 8 / (2 (7 x 20)^0.5) L/s per m; Newton from its outflow instead
  // would leave it at 5.4 L/s and halve the excess a trial.
  OneJunction net(1, 1);
  net.m.nodes[1].pddDemand = 8.0 * cfsPerLps;
  net.setPressure(12.0);
  hydra::addOutflowCoefficients(net.m);
  ASSERT_EQ(net.m.hydraulics.pddStatus[1], 4);
  const hydra::outflowLine& line = net.m.hydraulics.demandLines[1];
  EXPECT_NEAR(line.value * 28.317, 8.0 * std::sqrt(7.0 / 20.0), 1e-9);
  EXPECT_NEAR(line.slope * 28.317 * ftPerM, 8.0 / (2.0 * std::sqrt(7.0 * 20.0)), 1e-9);
  // Half a metre below PMinimum, still taking 0.5 L/s: the line is the
  // secant of the law through nothing at PMinimum (it was the tangent at
  // the outflow's own point, which halves the outflow a trial).
  net.m.nodes[1].pddDemand = 0.5 * cfsPerLps;
  net.setPressure(4.5);
  hydra::addOutflowCoefficients(net.m);
  ASSERT_EQ(net.m.hydraulics.pddStatus[1], 4);
  EXPECT_GT(line.slope, 0.0);
  EXPECT_NEAR((line.value + line.slope * 0.5 * ftPerM) * 28.317, 0.0, 1e-9);
}

TEST(OutflowLaws, StatusFollowsTheHeadAndTheOutflowTogether) {
  // WAGNER, PMinimum 5 m, Pcritical 25 m, R 8 L/s: the settled tolerance is
  // the accuracy times R, 0.008 L/s. A junction delivers nothing (2) below
  // PMinimum once its demand is within the tolerance of nothing, and stays
  // so while its law asks for no more than the tolerance; the full demand
  // (3) at or above Pcritical once its demand is within the tolerance of R,
  // and stays so while its law asks for R within the tolerance; otherwise it
  // is partly supplied (4). A partly supplied junction past a threshold with
  // more than the tolerance to go stays partly supplied: its law check (not
  // its status) keeps the solution going.
  struct row {
    int before;
    double pressure;  // m above the elevation
    double demand;    // share of R delivered
    int after;
    int counted;
  };
  const row rows[] = {
      {2, 30.0, 0.0, 4, 1},     // never straight from nothing to everything
      {4, 30.0, 1.0, 3, 1},     {4, 12.0, 0.5, 4, 0},
      {4, 30.0, 0.5, 4, 0},     // on its way to the full demand
      {4, 30.0, 0.9995, 3, 1},  // within 0.004 L/s of R: full
      {3, 30.0, 0.5, 3, 0},     // full before: the required demand has moved
      {3, 10.0, 1.0, 4, 1},     // its law asks for 4 L/s
      {3, 24.99, 1.0, 3, 0},    // its law asks for 7.998 L/s: within the tolerance
      {4, 2.0, 0.3, 4, 0},      // below PMinimum but still delivering: it carries on
      {4, 2.0, 0.0005, 2, 1},   // within 0.004 L/s of nothing: nothing
      {4, 2.0, 0.0, 2, 1},      {2, 2.0, 0.0, 2, 0},
      {2, 5.0, 0.0, 2, 0},      // at PMinimum its law asks for nothing
      {2, 5.000001, 0.0, 2, 0}, // 0.0018 L/s: within the tolerance
      {2, 5.01, 0.0, 4, 1},     // 0.18 L/s
  };
  for (const row& r : rows) {
    OneJunction net(1, 1);
    net.m.hydraulics.pddStatus[1] = static_cast<std::uint8_t>(r.before);
    net.m.nodes[1].pddDemand = r.demand * net.m.nodes[1].requiredDemand;
    net.setPressure(r.pressure);
    EXPECT_EQ(hydra::checkPddStatus(net.m), r.counted) << r.before << " at " << r.pressure << " m, " << r.demand;
    EXPECT_EQ(net.m.hydraulics.pddStatus[1], r.after) << r.before << " at " << r.pressure << " m, " << r.demand;
  }
}

TEST(OutflowLaws, AToleranceTurnThatComesBackIsNotTakenAgainInTheSolution) {
  // A junction set to nothing within the tolerance whose law then asks for
  // more comes back, and in this solution reaches nothing again only when its
  // outflow is exactly nothing; the same at the full demand. A new solution
  // starts afresh.
  OneJunction net(1, 1);
  hydra::model& m = net.m;
  const double required = m.nodes[1].requiredDemand;
  auto check = [&](double pressure, double share) {
    m.nodes[1].pddDemand = share * required;
    net.setPressure(pressure);
    (void)hydra::checkPddStatus(m);
    return m.hydraulics.pddStatus[1];
  };
  hydra::forgetStatusTurns(m);
  EXPECT_EQ(check(2.0, 0.0005), 2);
  EXPECT_EQ(check(5.01, 0.0), 4);
  EXPECT_EQ(check(2.0, 0.0005), 4);
  EXPECT_EQ(check(2.0, 0.0), 2);
  EXPECT_EQ(check(30.0, 0.0), 4);
  EXPECT_EQ(check(30.0, 0.9995), 3);
  EXPECT_EQ(check(10.0, 0.9995), 4);
  EXPECT_EQ(check(30.0, 0.9995), 4);
  EXPECT_EQ(check(30.0, 1.0), 3);
  hydra::forgetStatusTurns(m);
  EXPECT_EQ(check(2.0, 0.0005), 4);  // from full: first partly supplied
  EXPECT_EQ(check(2.0, 0.0005), 2);
}

// Link 1 of a BBLAWN junction: 1000 m of pipe leaking 2e-8 m3/s per metre
// at a metre of mean pressure, exponent 1.18, from node 2 at pressure 0.
hydra::linkRecord& leakyPipe(hydra::model& m) {
  hydra::linkRecord& pipe = m.links[1];
  pipe.fromNode = 2;
  pipe.toNode = 1;
  pipe.diameter = 0.5;
  pipe.length = 1000.0 * ftPerM;
  pipe.leakExponent = 1.18;
  pipe.leakCoefficient = 2e-8;
  m.nodes[2].elevation = 60.0 * ftPerM;
  m.nodeHeads[2] = 60.0 * ftPerM;
  return pipe;
}

TEST(PipeLeakage, LeakFlowIsCoefficientTimesLengthTimesMeanPressurePower) {
  OneJunction net(4, 1);
  hydra::model& m = net.m;
  hydra::linkRecord& pipe = leakyPipe(m);
  m.nodeHeads[1] = m.nodes[1].elevation + 40.0 * ftPerM;  // junction: 40 m
  m.sparse.adjacencyLists[1] = {{2, 1}};
  m.sparse.adjacencyLists[2] = {{1, 1}};
  const double expected = 2e-8 * 1000.0 * std::pow(20.0, 1.18);  // m3/s at mean 20 m
  EXPECT_NEAR(hydra::linkLeakLaw(m, 1, m.nodeHeads[2], m.nodeHeads[1]) / 35.31447540346788, expected, 1e-15);

  // Its line: through the law at the heads it is drawn at, with the law's
  // slope per foot at either end (the mean pressure moves half a foot).
  m.hydraulics.pipeLeakLines.assign(2, {});
  m.hydraulics.matrixOffDiagonal.assign(2, 0.0);
  m.sparse.linkCoefficientIndex = {0, 1};
  hydra::addPipeLeakageCoefficients(m);
  const hydra::outflowLine& line = m.hydraulics.pipeLeakLines[1];
  EXPECT_NEAR(line.value / 35.31447540346788, expected, 1e-15);
  const double slope = expected * 1.18 / 20.0 * 0.5 * 0.3048 * 35.31447540346788;  // cfs per ft
  EXPECT_NEAR(line.slope, slope, 1e-12 * slope);
  // The junction withdraws half: half the slope on its diagonal.
  EXPECT_NEAR(m.hydraulics.matrixDiagonal[1], 0.5 * slope, 1e-12 * slope);
  EXPECT_NEAR(m.hydraulics.flowBalance[1], -0.5 * line.value, 1e-15);

  // After the solve the leak moves along that line, not back to the law.
  m.hydraulics.assemblyHeads[1] = m.nodeHeads[1];
  pipe.leakFlow = line.value;
  m.nodeHeads[1] += 1.0;
  EXPECT_NEAR(hydra::linkLeakChange(m, 1), slope, 1e-12 * slope);
  EXPECT_NEAR(pipe.leakFlow, line.value + slope, 1e-15);
  hydra::collectPipeLeakage(m);
  EXPECT_DOUBLE_EQ(m.nodes[1].pipeLeakage, 0.5 * pipe.leakFlow);
  EXPECT_DOUBLE_EQ(m.nodes[2].pipeLeakage, 0.5 * pipe.leakFlow);
  pipe.diameter = 0.1;  // too small to leak
  EXPECT_EQ(hydra::linkLeakLaw(m, 1, m.nodeHeads[2], m.nodeHeads[1]), 0.0);
}

TEST(PipeLeakage, ALeakAtATinyPressureIsJudgedOnItsLawAtTenCentimetres) {
  // 1000 m of pipe at 2e-8 m3/s per m: 2e-5 0.1^1.18 m3/s at 10 cm of mean
  // pressure, so a leak is settled within the accuracy times that however
  // little the law gives at its pressure; far above the law's own value
  // sets the bound. (Judged on its own law alone, a leak at half a
  // millimetre missed it for trial after trial while the ramp junctions at
  // its ends moved by a hundredth of their ramp.)
  OneJunction net(4, 1);
  hydra::model& m = net.m;
  hydra::linkRecord& pipe = leakyPipe(m);
  m.nodes[1].leakage = 0.0;
  const double cfsPerCubicMetre = 35.31447540346788;
  const double atTenCentimetres = 2e-8 * 1000.0 * std::pow(0.1, 1.18) * cfsPerCubicMetre;
  for (const double meanPressure : {0.0005, 20.0}) {
    m.nodeHeads[1] = m.nodes[1].elevation + 2.0 * meanPressure * ftPerM;
    m.nodes[1].pddDemand = net.lawsAt(2.0 * meanPressure).demand / 28.317;  // the junction's own law holds
    const double law = 2e-8 * 1000.0 * std::pow(meanPressure, 1.18) * cfsPerCubicMetre;
    const double bound = 0.001 * std::max(law, atTenCentimetres);
    for (const double off : {0.5, 2.0}) {
      pipe.leakFlow = law + off * bound;
      EXPECT_EQ(hydra::outflowLawsHold(m), off < 1.0) << meanPressure << " m, " << off;
    }
  }
}

// A chain of junctions 1..n-1 ending at a reservoir n, link k from node k to
// node k + 1, each 100 m long, at pressures that vary along the chain. Each
// link's leak follows its law at the mean pressure of its ends, and each
// junction withdraws half the leak of either link it touches. The long chain
// has more nodes than their records leave room for in the cache, so both
// ways of walking the links and nodes are covered.
TEST(PipeLeakage, EveryLinkLeaksByItsLawAndEachEndTakesHalf) {
  for (const int n : {12, 40000}) {
    hydra::model m;
    m.counts.junctionCount = n - 1;
    m.counts.nodeCount = n;
    m.counts.linkCount = n - 1;
    m.options.pddModel = 4;
    m.nodes.resize(static_cast<std::size_t>(n + 1));
    m.links.resize(static_cast<std::size_t>(n));
    m.nodeHeads.assign(static_cast<std::size_t>(n + 1), 0.0);
    m.sparse.adjacencyLists.resize(static_cast<std::size_t>(n + 1));
    m.sparse.nodeRows.assign(static_cast<std::size_t>(n + 1), 0);
    m.sparse.linkCoefficientIndex.assign(static_cast<std::size_t>(n), 0);
    std::vector<double> pressure(static_cast<std::size_t>(n + 1), 0.0);  // m
    for (int i = 1; i <= n; ++i) {
      const auto u = static_cast<std::size_t>(i);
      m.nodes[u].elevation = (i % 7) * ftPerM;
      pressure[u] = i < n ? 20.0 + i % 11 : 0.0;
      m.nodeHeads[u] = m.nodes[u].elevation + pressure[u] * ftPerM;
      if (i < n) m.sparse.nodeRows[u] = i;
      // Newest link first: the one to the next node, then the one from the previous.
      if (i < n) m.sparse.adjacencyLists[u].push_back({i + 1, i});
      if (i > 1) m.sparse.adjacencyLists[u].push_back({i - 1, i - 1});
    }
    for (int k = 1; k < n; ++k) {
      hydra::linkRecord& pipe = m.links[static_cast<std::size_t>(k)];
      pipe.fromNode = k;
      pipe.toNode = k + 1;
      pipe.diameter = 0.5;
      pipe.length = 100.0 * ftPerM;
      pipe.leakExponent = 1.18;
      pipe.leakCoefficient = 2e-8;
      m.sparse.linkCoefficientIndex[static_cast<std::size_t>(k)] = k;
    }
    hydra::hydraulicState& h = m.hydraulics;
    h.matrixDiagonal.assign(static_cast<std::size_t>(n + 1), 0.0);
    h.rightHandSide.assign(static_cast<std::size_t>(n + 1), 0.0);
    h.flowBalance.assign(static_cast<std::size_t>(n + 1), 0.0);
    h.matrixOffDiagonal.assign(static_cast<std::size_t>(n), 0.0);
    h.pipeLeakLines.assign(static_cast<std::size_t>(n), {});
    hydra::addPipeLeakageCoefficients(m);

    // m3/s by the law, in cfs.
    auto law = [&](int k) {
      const double mean = 0.5 * (pressure[static_cast<std::size_t>(k)] + pressure[static_cast<std::size_t>(k + 1)]);
      return 2e-8 * 100.0 * std::pow(mean, 1.18) * 35.31447540346788;
    };
    double leaked = 0.0;
    for (int k = 1; k < n; ++k) {
      hydra::linkRecord& pipe = m.links[static_cast<std::size_t>(k)];
      pipe.leakFlow = h.pipeLeakLines[static_cast<std::size_t>(k)].value;
      ASSERT_NEAR(pipe.leakFlow, law(k), 1e-12 * law(k)) << n << " nodes, link " << k;
      leaked += pipe.leakFlow;
    }
    hydra::collectPipeLeakage(m);
    double withdrawn = 0.0;
    for (int i = 1; i <= n; ++i) {
      const double expected = 0.5 * ((i > 1 ? law(i - 1) : 0.0) + (i < n ? law(i) : 0.0));
      const double taken = m.nodes[static_cast<std::size_t>(i)].pipeLeakage;
      ASSERT_NEAR(taken, expected, 1e-12 * expected) << n << " nodes, node " << i;
      if (i < n) {
        const double balance = -h.flowBalance[static_cast<std::size_t>(i)];
        ASSERT_NEAR(balance, expected, 1e-12 * expected) << n << " nodes, node " << i;
      }
      withdrawn += taken;
    }
    EXPECT_NEAR(withdrawn, leaked, 1e-12 * leaked) << n << " nodes";
  }
}

}  // namespace

namespace {

// The kept pressure-driven coefficient is the value given, or 0 exactly where
// its head-loss form (U[flow] / c)^n / U[pressure] is 0: the solver's test of
// the coefficient against 0 must not change with the form it is kept in.
// The kept powers R^n are the C library's, bit for bit: for the required
// demands a day's pattern brings back, for one R under two exponents, and
// past the number the table holds.
TEST(RequiredPowers, AreTheLibrarysPowersHoweverManyAreMet) {
  hydra::requiredPowers kept;
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  // Opaque, so that the compiler cannot turn the library's pow(r, 2) into
  // r * r, which is not always the same.
  volatile double opaqueTwo = 2.0;
  const double two = opaqueTwo;
  for (int day = 0; day < 3; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      const double r = 0.0123 * (1.0 + 0.37 * hour);
      for (const double n : {two, 1.0 / 0.6}) {
        EXPECT_TRUE(same(kept.power(r, n), std::pow(r, n))) << r << " " << n;
      }
    }
  }
  for (int k = 1; k <= 100000; ++k) {
    const double r = 1e-3 * k + 1e-9;
    ASSERT_TRUE(same(kept.power(r, two), std::pow(r, two))) << r;
  }
  for (int k = 100000; k >= 1; k -= 997) {
    const double r = 1e-3 * k + 1e-9;
    ASSERT_TRUE(same(kept.power(r, two), std::pow(r, two))) << r;
  }
  EXPECT_TRUE(same(kept.power(5e-324, two), std::pow(5e-324, two)));
}

TEST(PddCoefficient, KeptAsGivenAndZeroExactlyWhereTheHeadLossFormIs) {
  struct Case {
    double c, n;
  };
  const Case cases[] = {
      {1.0, 2.0},     {28.317, 2.0},  {1e-300, 2.0},  {1e-300, 10.0}, {1e300, 2.0},
      {2.8e11, 10.0}, {3e11, 10.0},   {1e6, 100.0},   {2.0, 100.0},   {1e20, 40.0},
      {5e4, 0.0},     {5e4, -3.0},    {1e-5, -200.0}, {7.0, 1.0 / 0.6}};
  for (const double pressureFactor : {0.3048, 0.4333}) {
    OneJunction j(1, 1);
    j.m.unitFactors[hydra::PRESSURE] = pressureFactor;
    for (const Case& c : cases) {
      const double form = std::pow(28.317 / c.c, c.n) / pressureFactor;
      const double kept = hydra::keptPddCoefficient(j.m, c.c, c.n);
      EXPECT_EQ(kept, form != 0.0 ? c.c : 0.0) << c.c << " " << c.n << " " << pressureFactor;
    }
  }
}

}  // namespace
