#include "engine/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/headloss.h"
#include "engine/model.h"
#include "engine/status.h"
#include "tests/engine/network_fixture.h"

namespace {

using testnet::network;

constexpr double pi = 3.14159265358979;

struct outcome {
  int result = -1;
  int trials = 0;
  double change = 0.0;
};

outcome solve(network& n) {
  outcome o;
  o.result = hydra::solveNetwork(n.m, o.trials, o.change);
  return o;
}

void expectConverged(const network& n, const outcome& o) {
  EXPECT_EQ(o.result, 0);
  EXPECT_LE(o.change, n.m.options.hydraulicAccuracy);
  EXPECT_LE(o.trials, n.m.options.maxTrials);
}

// Hazen-Williams head loss of a pipe by the common US textbook form,
// h = 4.727 L Q^1.852 / (C^1.852 d^4.871).
double hazenWilliams(double length, double diameter, double c, double q) {
  return 4.727 * length * std::pow(q, 1.852) / (std::pow(c, 1.852) * std::pow(diameter, 4.871));
}

double swameeJain(double relRoughness, double re) {
  const double l = std::log10(relRoughness / 3.7 + 5.74 / std::pow(re, 0.9));
  return 0.25 / (l * l);
}

TEST(SolverSinglePipe, HeadLossMatchesTheClosedFormOfEachFormula) {
  const double length = 1000.0;
  const double d = 1.0;
  const double q = 1.5;
  const double v = q / (pi * d * d / 4.0);
  struct formulaCase {
    int formula;
    double roughness;
    double expectedLoss;
    double tolerance;  // relative
  };
  const double nu = 1.1e-5;
  const double dwLoss = swameeJain(0.0005 / d, v * d / nu) * length / d * v * v / (2.0 * 32.2);
  const double manning = length * std::pow(0.012 * v / (1.49 * std::pow(d / 4.0, 2.0 / 3.0)), 2.0);
  for (const formulaCase& c : {formulaCase{0, 120.0, hazenWilliams(length, d, 120.0, q), 1e-3},
                               formulaCase{1, 0.0005, dwLoss, 1e-5}, formulaCase{2, 0.012, manning, 1e-3}}) {
    network n(c.formula);
    const int j = n.junction(10.0, q);
    const int r = n.reservoir(100.0);
    const int k = n.pipe(r, j, length, d, c.roughness);
    n.open();
    const outcome o = solve(n);
    expectConverged(n, o);
    EXPECT_NEAR(n.flow(k), q, 1e-9) << c.formula;
    EXPECT_NEAR(100.0 - n.head(j), c.expectedLoss, c.tolerance * c.expectedLoss) << c.formula;
    EXPECT_EQ(n.status(k), hydra::OPEN);
  }
}

// Head loss of a link by its own resistance (checked against textbooks in
// the head-loss tests) at a flow, Hazen-Williams.
double linkLoss(const network& n, int k, double q) {
  const auto& l = n.m.links[static_cast<std::size_t>(k)];
  return std::copysign(l.resistance * std::pow(std::fabs(q), 1.852) + l.minorLoss * q * q, q);
}

TEST(SolverBalances, SeriesAndParallelPairs) {
  {
    network n(0);
    const int j1 = n.junction(0.0, 0.5);
    const int j2 = n.junction(0.0, 1.0);
    const int r = n.reservoir(150.0);
    const int p1 = n.pipe(r, j1, 2000.0, 1.0, 100.0);
    const int p2 = n.pipe(j1, j2, 1500.0, 0.75, 120.0);
    n.open();
    expectConverged(n, solve(n));
    EXPECT_NEAR(n.flow(p1), 1.5, 1e-9);
    EXPECT_NEAR(n.flow(p2), 1.0, 1e-9);
    EXPECT_NEAR(150.0 - n.head(j1), hazenWilliams(2000.0, 1.0, 100.0, 1.5), 1e-3 * n.head(j1));
    EXPECT_NEAR(n.head(j1) - n.head(j2), hazenWilliams(1500.0, 0.75, 120.0, 1.0), 1e-3 * n.head(j2));
  }
  {
    // Two pipes of the same length and roughness between a reservoir and a
    // junction share the flow as (d1 / d2)^(4.87 / 1.852).
    network n(0);
    const int j = n.junction(0.0, 2.0);
    const int r = n.reservoir(100.0);
    const int a = n.pipe(r, j, 1000.0, 1.0, 100.0);
    const int b = n.pipe(j, r, 1000.0, 0.5, 100.0);  // the other way round
    n.open();
    expectConverged(n, solve(n));
    const double ratio = std::pow(2.0, 4.87037037 / 1.852);
    EXPECT_NEAR(n.flow(a) - n.flow(b), 2.0, 1e-9);
    EXPECT_NEAR(n.flow(a), 2.0 * ratio / (1.0 + ratio), 1e-6);
    EXPECT_NEAR(100.0 - n.head(j), hazenWilliams(1000.0, 1.0, 100.0, n.flow(a)), 1e-3 * (100.0 - n.head(j)));
  }
}

TEST(SolverBalances, LoopedNetworkBalancesMassAndEnergy) {
  // A 3 x 3 grid of junctions fed by two reservoirs, with a minor loss and
  // a parallel pipe.
  network n(0);
  const double demands[9] = {0.2, 0.5, 0.1, 0.4, 0.0, 0.6, 0.3, 0.2, 0.7};
  for (int i = 0; i < 9; ++i) n.junction(5.0 * i, demands[i]);
  const int r1 = n.reservoir(220.0);
  const int r2 = n.reservoir(200.0);
  std::vector<int> links;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      const int i = 1 + row * 3 + col;
      if (col < 2) links.push_back(n.pipe(i, i + 1, 800.0 + 100.0 * i, 0.5 + 0.05 * col, 100.0 + 5.0 * row, 0.1 * col));
      if (row < 2) links.push_back(n.pipe(i + 3, i, 900.0, 0.6, 110.0));
    }
  links.push_back(n.pipe(5, 6, 700.0, 0.4, 90.0));  // parallel to 5-6
  links.push_back(n.pipe(r1, 1, 500.0, 1.0, 120.0));
  links.push_back(n.pipe(9, r2, 600.0, 0.8, 120.0));
  n.open();
  expectConverged(n, solve(n));
  std::vector<double> net(12, 0.0);
  for (int k : links) {
    const auto& l = n.m.links[static_cast<std::size_t>(k)];
    net[static_cast<std::size_t>(l.fromNode)] -= n.flow(k);
    net[static_cast<std::size_t>(l.toNode)] += n.flow(k);
    // Energy: every link's head drop equals its head loss, so every loop sums to 0.
    EXPECT_NEAR(n.head(l.fromNode) - n.head(l.toNode), linkLoss(n, k, n.flow(k)), 1e-6) << "link " << k;
  }
  for (int i = 1; i <= 9; ++i) EXPECT_NEAR(net[static_cast<std::size_t>(i)], demands[i - 1], 1e-8) << "junction " << i;
  // The reservoirs' net inflows come back as their demands.
  EXPECT_NEAR(n.m.nodeDemands[static_cast<std::size_t>(r1)] + n.m.nodeDemands[static_cast<std::size_t>(r2)], -3.0, 1e-8);
}

TEST(SolverBalances, PumpDeliversItsCurveHead) {
  network n(0);
  const int j = n.junction(0.0);
  const int low = n.reservoir(0.0);
  const int high = n.reservoir(50.0);
  const int pump = n.pump(low, j, 100.0, 0.5, 2.0, 1.0);  // gain 100 - 0.5 q^2
  const int p = n.pipe(j, high, 1000.0, 1.0, 100.0);
  n.open();
  expectConverged(n, solve(n));
  const double q = n.flow(pump);
  EXPECT_NEAR(n.flow(p), q, 1e-9);
  EXPECT_NEAR(n.head(j), 100.0 - 0.5 * q * q, 1e-6);
  EXPECT_NEAR(n.head(j) - 50.0, linkLoss(n, p, q), 1e-6);
  EXPECT_EQ(n.status(pump), hydra::OPEN);
}

TEST(SolverValves, ControlValvesHoldTheirSettings) {
  {
    // PRV: the downstream pressure held at 50 ft above its junction.
    network n(0);
    const int j1 = n.junction(0.0);
    const int j2 = n.junction(10.0);
    const int j3 = n.junction(0.0, 1.0);
    const int r = n.reservoir(200.0);
    n.pipe(r, j1, 1000.0, 1.0, 100.0);
    const int v = n.valve(hydra::PRV, j1, j2, 1.0, 50.0);
    n.pipe(j2, j3, 500.0, 1.0, 100.0);
    n.open();
    expectConverged(n, solve(n));
    EXPECT_EQ(n.status(v), hydra::ACTIVE);
    EXPECT_NEAR(n.head(j2), 60.0, 1e-6);
    EXPECT_NEAR(n.flow(v), 1.0, 1e-8);
    EXPECT_NEAR(n.head(j2) - n.head(j3), hazenWilliams(500.0, 1.0, 100.0, 1.0), 1e-3);
  }
  {
    // PSV: the upstream pressure sustained at 120 ft.
    network n(0);
    const int j1 = n.junction(0.0, 0.3);
    const int j2 = n.junction(0.0);
    const int r1 = n.reservoir(200.0);
    const int r2 = n.reservoir(50.0);
    const int in = n.pipe(r1, j1, 3000.0, 0.5, 100.0);
    const int v = n.valve(hydra::PSV, j1, j2, 1.0, 120.0);
    n.pipe(j2, r2, 500.0, 1.0, 100.0);
    n.open();
    expectConverged(n, solve(n));
    EXPECT_EQ(n.status(v), hydra::ACTIVE);
    EXPECT_NEAR(n.head(j1), 120.0, 1e-6);
    EXPECT_NEAR(n.flow(in) - n.flow(v), 0.3, 1e-8);
    EXPECT_NEAR(200.0 - 120.0, linkLoss(n, in, n.flow(in)), 1e-6);
  }
  {
    // FCV: the flow held at its setting where the heads would drive more.
    network n(0);
    const int j1 = n.junction(0.0);
    const int j2 = n.junction(0.0);
    const int r1 = n.reservoir(100.0);
    const int r2 = n.reservoir(0.0);
    const int in = n.pipe(r1, j1, 1000.0, 1.0, 100.0);
    const int v = n.valve(hydra::FCV, j1, j2, 1.0, 0.5);
    n.pipe(j2, r2, 1000.0, 1.0, 100.0);
    n.open();
    expectConverged(n, solve(n));
    EXPECT_EQ(n.status(v), hydra::ACTIVE);
    // The cut valve still conducts 1e-8 per ft of head across it.
    EXPECT_NEAR(n.flow(v), 0.5 + 1e-8 * (n.head(j1) - n.head(j2)), 1e-10);
    EXPECT_NEAR(100.0 - n.head(j1), linkLoss(n, in, n.flow(in)), 1e-6);
    EXPECT_NEAR(n.head(j2), linkLoss(n, in, n.flow(in)), 1e-6);
    EXPECT_NEAR(n.flow(in), 0.5, 1e-5);
  }
}

TEST(SolverValves, CheckValveClosesAgainstReverseHead) {
  network n(0);
  const int j = n.junction(0.0, 0.2);
  const int low = n.reservoir(50.0);
  const int high = n.reservoir(100.0);
  const int cv = n.pipe(low, j, 1000.0, 1.0, 100.0, 0.0, hydra::CV);
  const int p = n.pipe(high, j, 1000.0, 1.0, 100.0);
  n.open();
  expectConverged(n, solve(n));
  EXPECT_EQ(n.status(cv), hydra::CLOSED);
  EXPECT_LT(std::fabs(n.flow(cv)), 1e-6);
  EXPECT_NEAR(n.flow(p), 0.2, 1e-6);
  EXPECT_NEAR(100.0 - n.head(j), hazenWilliams(1000.0, 1.0, 100.0, 0.2), 1e-3 * (100.0 - n.head(j)));
}

TEST(SolverStatus, PipeIntoAFullTankClosesTemporarily) {
  network n(0);
  const int j = n.junction(0.0);
  const int r = n.reservoir(0.0);
  const int t = n.tank(80.0, 100.0, 10.0, 80.0);  // full
  n.pump(r, j, 100.0, 0.5, 2.0, 1.0);
  const int p = n.pipe(j, t, 500.0, 1.0, 100.0);
  n.open();
  const outcome o = solve(n);
  expectConverged(n, o);
  EXPECT_EQ(n.status(p), hydra::TEMPCLOSED);
  EXPECT_LT(std::fabs(n.flow(p)), 1e-5);
}

TEST(SolverStatus, StatusRules) {
  network n(0);
  n.junction(0.0);
  const int k = n.valve(hydra::PRV, n.reservoir(0.0), 1, 1.0, 10.0);
  n.open();
  const auto& m = n.m;
  // Check valve: head difference beyond the tolerance decides; within it,
  // only a reverse flow beyond the flow tolerance closes it.
  EXPECT_EQ(hydra::cvStatus(m, hydra::OPEN, -0.001, 1.0), hydra::CLOSED);
  EXPECT_EQ(hydra::cvStatus(m, hydra::CLOSED, 0.001, 1.0), hydra::OPEN);
  EXPECT_EQ(hydra::cvStatus(m, hydra::CLOSED, 0.001, -0.001), hydra::CLOSED);
  EXPECT_EQ(hydra::cvStatus(m, hydra::CLOSED, 0.0004, 1.0), hydra::CLOSED);
  EXPECT_EQ(hydra::cvStatus(m, hydra::OPEN, -0.0004, -0.00005), hydra::OPEN);
  EXPECT_EQ(hydra::cvStatus(m, hydra::OPEN, -0.0004, -0.0002), hydra::CLOSED);
  // PRV transitions at a head setting of 100.
  n.m.linkFlows[static_cast<std::size_t>(k)] = 1.0;
  EXPECT_EQ(hydra::prvStatus(m, k, hydra::ACTIVE, 100.0, 99.0, 90.0), hydra::OPEN);
  EXPECT_EQ(hydra::prvStatus(m, k, hydra::OPEN, 100.0, 120.0, 101.0), hydra::ACTIVE);
  EXPECT_EQ(hydra::prvStatus(m, k, hydra::CLOSED, 100.0, 120.0, 90.0), hydra::ACTIVE);
  EXPECT_EQ(hydra::prvStatus(m, k, hydra::CLOSED, 100.0, 95.0, 90.0), hydra::OPEN);
  EXPECT_EQ(hydra::prvStatus(m, k, hydra::XPRESSURE, 100.0, 95.0, 90.0), hydra::XPRESSURE);
  n.m.linkFlows[static_cast<std::size_t>(k)] = -1.0;
  EXPECT_EQ(hydra::prvStatus(m, k, hydra::ACTIVE, 100.0, 120.0, 90.0), hydra::CLOSED);
  EXPECT_EQ(hydra::psvStatus(m, k, hydra::OPEN, 100.0, 120.0, 90.0), hydra::CLOSED);
}

TEST(SolverStatus, FixBadValveMarksTheFirstActiveValveAtTheNode) {
  network n(0);
  const int j1 = n.junction(0.0);
  const int j2 = n.junction(0.0);
  const int r = n.reservoir(100.0);
  n.pipe(r, j1, 100.0, 1.0, 100.0);
  const int prv = n.valve(hydra::PRV, j1, j2, 1.0, 20.0);
  const int fcv = n.valve(hydra::FCV, j2, r, 1.0, 0.5);
  n.open();
  EXPECT_EQ(hydra::fixBadValve(n.m, j2), 1);  // the PRV is the first valve at J2
  EXPECT_EQ(n.status(prv), hydra::XPRESSURE);
  EXPECT_EQ(n.status(fcv), hydra::ACTIVE);
  EXPECT_EQ(hydra::fixBadValve(n.m, j2), 0);  // the PRV is no longer active
  EXPECT_EQ(hydra::fixBadValve(n.m, r), 1);
  EXPECT_EQ(n.status(fcv), hydra::XFCV);
}

// Assembly leaves P and Y as they are and writes every link's afresh: none
// may keep a value from an earlier trial, whatever its type and state.
TEST(SolverAssembly, EveryLinkGetsFreshCoefficients) {
  network n(0);
  const int j1 = n.junction(0.0);
  const int j2 = n.junction(10.0);
  const int j3 = n.junction(0.0, 1.0);
  const int j4 = n.junction(0.0, 0.5);
  const int j5 = n.junction(0.0);
  const int r = n.reservoir(200.0);
  n.pipe(r, j1, 1000.0, 1.0, 100.0);
  n.valve(hydra::PRV, j1, j2, 1.0, 50.0);
  n.pipe(j2, j3, 500.0, 1.0, 100.0);
  n.valve(hydra::FCV, j3, j4, 1.0, 0.5);
  n.valve(hydra::PSV, j4, j5, 1.0, hydra::missingValue, 0.2);
  n.valve(hydra::TCV, j2, j5, 1.0, 5.0);
  n.pump(j5, j3, 80.0, 0.01, 2.0, 0.2);
  const int closed = n.pipe(j1, j5, 800.0, 0.5, 100.0);
  n.open();
  n.m.linkStatuses[static_cast<std::size_t>(closed)] = hydra::CLOSED;
  expectConverged(n, solve(n));
  auto& h = n.m.hydraulics;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::fill(h.inverseGradients.begin() + 1, h.inverseGradients.end(), nan);
  std::fill(h.flowCorrections.begin() + 1, h.flowCorrections.end(), nan);
  hydra::assembleMatrix(n.m);
  const std::vector<double> p = h.inverseGradients;
  const std::vector<double> y = h.flowCorrections;
  std::fill(h.inverseGradients.begin(), h.inverseGradients.end(), 0.0);
  std::fill(h.flowCorrections.begin(), h.flowCorrections.end(), 0.0);
  hydra::assembleMatrix(n.m);
  for (int k = 1; k <= n.m.counts.linkCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    EXPECT_TRUE(std::isfinite(p[i]) && std::isfinite(y[i])) << k;
    EXPECT_EQ(p[i], h.inverseGradients[i]) << k;
    EXPECT_EQ(y[i], h.flowCorrections[i]) << k;
  }
}

TEST(SolverOutflows, ModelNoneJunctionWithEmitterDeliversItsPatternDemand) {
  // An outflow model of 0 builds no outflow term, so a junction of that
  // model that still carries an emitter coefficient is an ordinary demand
  // junction: it delivers its 0.75 cfs and solves exactly like a junction
  // with no emitter at all (same trials, same flow change, same head).
  auto build = [](bool emitter) {
    network n(0);
    const int j = n.junction(0.0, 0.75);
    n.pipe(n.reservoir(100.0), j, 1000.0, 1.0, 100.0);
    n.m.options.hydraulicAccuracy = 1e-3;
    n.open();
    if (emitter) {
      hydra::nodeRecord& node = n.m.nodes[static_cast<std::size_t>(j)];
      node.outflowModel = 0;
      node.emitterCoefficient = 50.0;
      node.emitterHeadlossExponent = 2.0;
      n.m.hydraulics.emitterFlows[static_cast<std::size_t>(j)] = 1.0;  // a stale outflow it must ignore
    }
    return n;
  };
  network plain = build(false);
  network model0 = build(true);
  const outcome a = solve(plain);
  const outcome b = solve(model0);
  expectConverged(model0, b);
  EXPECT_DOUBLE_EQ(model0.m.nodeDemands[1], 0.75);
  EXPECT_NEAR(model0.flow(1), 0.75, 1e-9);
  EXPECT_NEAR(100.0 - model0.head(1), hazenWilliams(1000.0, 1.0, 100.0, 0.75), 1e-3 * (100.0 - model0.head(1)));
  EXPECT_EQ(b.trials, a.trials);
  EXPECT_DOUBLE_EQ(b.change, a.change);
}

TEST(SolverFailures, IllConditionedNotConvergedAndTrialLimit) {
  {
    // A junction with no link: its pivot is 0.
    network n(0);
    const int j = n.junction(0.0, 1.0);
    n.junction(0.0, 0.5);
    n.pipe(n.reservoir(100.0), 2, 100.0, 1.0, 100.0);
    n.open();
    const outcome o = solve(n);
    EXPECT_EQ(o.result, hydra::errIllConditioned);
    EXPECT_EQ(o.trials, 1);
    EXPECT_FALSE(o.change <= n.m.options.hydraulicAccuracy);
    EXPECT_EQ(n.head(j), 0.0);  // never solved
  }
  {
    // A demand that is not a number: the flows become NaN. With one trial
    // the change comes back as not converged; with more trials the next
    // factorisation meets a NaN pivot.
    for (int maxTrials : {1, 5}) {
      network n(0);
      const int j = n.junction(0.0, std::numeric_limits<double>::quiet_NaN());
      n.pipe(n.reservoir(100.0), j, 100.0, 1.0, 100.0);
      n.m.options.maxTrials = maxTrials;
      n.open();
      const outcome o = solve(n);
      if (maxTrials == 1) {
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.trials, 2);
        EXPECT_TRUE(o.change > n.m.options.hydraulicAccuracy);
      } else {
        EXPECT_EQ(o.result, hydra::errIllConditioned);
        EXPECT_EQ(o.trials, 2);
      }
    }
  }
  {
    // Without the solver's arrays there is nothing to solve on: 101, no crash.
    network n(0);
    const int j = n.junction(0.0, 1.0);
    n.pipe(n.reservoir(100.0), j, 100.0, 1.0, 100.0);
    n.open();
    n.m.hydraulics.matrixOffDiagonal.clear();
    const outcome o = solve(n);
    EXPECT_EQ(o.result, hydra::errMemory);
  }
  {
    // A trial limit of 0 still runs one trial.
    network n(0);
    const int j = n.junction(0.0, 1.0);
    n.pipe(n.reservoir(100.0), j, 1000.0, 1.0, 100.0);
    n.m.options.maxTrials = 0;
    n.open();
    const outcome o = solve(n);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.trials, 2);
    EXPECT_LT(n.head(j), 100.0);
    EXPECT_GT(n.head(j), 90.0);
  }
}

// Trial limits and check frequencies up to the int range: their sums must
// neither wrap round to no trial at all nor overflow the next check. The
// check valve closes only at the convergence check, which then schedules
// the next periodic check.
TEST(SolverLimits, LimitsAtTheIntRangeStillSolve) {
  struct limits {
    const char* name;
    int maxTrials, extraTrials, checkFrequency;
  };
  for (const limits& c : {limits{"TRIALS 2147483647, UNBALANCED CONTINUE 10", INT_MAX, 10, 2},
                          limits{"UNBALANCED CONTINUE 2147483647", 200, INT_MAX, 2},
                          limits{"CHECKFREQ 2147483647", 200, -1, INT_MAX}}) {
    network n(0);
    const int j = n.junction(0.0, 0.2);
    const int cv = n.pipe(n.reservoir(50.0), j, 1000.0, 1.0, 100.0, 0.0, hydra::CV);
    const int p = n.pipe(n.reservoir(100.0), j, 1000.0, 1.0, 100.0);
    n.m.options.maxTrials = c.maxTrials;
    n.m.options.extraTrials = c.extraTrials;
    n.m.options.checkFrequency = c.checkFrequency;
    n.open();
    const outcome o = solve(n);
    expectConverged(n, o);
    EXPECT_GE(o.trials, 1) << c.name;
    EXPECT_LE(o.trials, 50) << c.name;
    EXPECT_EQ(n.status(cv), hydra::CLOSED) << c.name;
    EXPECT_NEAR(n.flow(p), 0.2, 1e-6) << c.name;
    EXPECT_NEAR(100.0 - n.head(j), hazenWilliams(1000.0, 1.0, 100.0, 0.2), 1e-3 * (100.0 - n.head(j))) << c.name;
  }
}

}  // namespace
