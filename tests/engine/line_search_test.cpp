// The outer line search: each trial after the first moves the flows from
// where they stand towards those its heads give only as far as the
// network's energy falls. Newton's whole step can overshoot far: when a
// step's demands move across the network from the last step's, the first
// trial can leave pipes with almost no flow, where their loss is nearly
// flat, and the next whole step asks them for many times the flow they end
// with. The energy is worked out here from the flows alone, after each
// trial, and must never rise from one trial to the next.

#include "engine/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/model.h"
#include "tests/engine/network_fixture.h"

namespace {

using testnet::network;

struct pipeCase {
  int from = 0;
  int to = 0;
  double length = 0.0;    // ft
  double diameter = 0.0;  // ft
  double roughness = 0.0;
};

// An emitter at a junction: it lets out q = (p / coefficient)^(1 / n) at a
// pressure p above the junction (ft, cfs).
struct emitterCase {
  int junction = 0;
  double coefficient = 0.0;
  double exponent = 0.0;  // n
};

struct lineCase {
  std::string name;
  int formula = 0;                      // 0 Hazen-Williams, 2 Chezy-Manning
  std::vector<double> lastDemands;      // cfs, of the step solved before
  std::vector<double> junctionDemands;  // cfs, of the step tested; elevations 0
  std::vector<double> reservoirHeads;   // ft; nodes after the junctions
  std::vector<pipeCase> pipes;
  std::vector<emitterCase> emitters = {};
};

// The network solved under the last step's demands, then given the demands
// of the step tested, its flows still those of the last step.
network build(const lineCase& c) {
  network n(c.formula);
  // The finest accuracy a network file may ask for.
  n.m.options.hydraulicAccuracy = 1e-5;
  for (const double demand : c.lastDemands) (void)n.junction(0.0, demand);
  for (const double head : c.reservoirHeads) (void)n.reservoir(head);
  for (const pipeCase& p : c.pipes) (void)n.pipe(p.from, p.to, p.length, p.diameter, p.roughness);
  n.open();
  for (const emitterCase& e : c.emitters) {
    hydra::nodeRecord& node = n.m.nodes[static_cast<std::size_t>(e.junction)];
    node.outflowModel = 2;  // its demand and its emitter
    node.emitterCoefficient = e.coefficient;
    node.emitterHeadlossExponent = e.exponent;
  }
  int trials = 0;
  double change = 0.0;
  if (hydra::solveNetwork(n.m, trials, change) != 0 || !(change <= n.m.options.hydraulicAccuracy))
    throw std::runtime_error("the last step did not solve");
  for (std::size_t i = 0; i < c.junctionDemands.size(); ++i) n.m.nodeDemands[i + 1] = c.junctionDemands[i];
  return n;
}

// The energy of the flows: each pipe's loss r |q|^n (its resistance as the
// network holds it) integrated from no flow, less each reservoir's head
// times what it supplies. With every junction
// balanced, its minimum is the solution, and it tells any two balanced sets
// of flows apart. With it, the sum of the sizes of its terms.
struct energyOf {
  double value = 0.0;
  double size = 0.0;
};
energyOf energy(const hydra::model& m, const lineCase& c) {
  energyOf e;
  const double n = m.options.frictionExponent;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const hydra::linkRecord& l = m.links[static_cast<std::size_t>(k)];
    const double q = m.linkFlows[static_cast<std::size_t>(k)];
    const double loss = l.resistance * std::pow(std::fabs(q), n + 1.0) / (n + 1.0);
    e.value += loss;
    e.size += loss;
    for (const int node : {l.fromNode, l.toNode}) {
      if (m.isJunction(node)) continue;
      const double supplied = node == l.fromNode ? q : -q;
      const double term = m.nodeHeads[static_cast<std::size_t>(node)] * supplied;
      e.value -= term;
      e.size += std::fabs(term);
    }
  }
  // An emitter's pressure integrated over what it lets out, at elevation 0.
  for (const emitterCase& emitter : c.emitters) {
    const double q = m.nodes[static_cast<std::size_t>(emitter.junction)].leakage;
    const double term = emitter.coefficient * std::pow(q, emitter.exponent + 1.0) / (emitter.exponent + 1.0);
    e.value += term;
    e.size += term;
  }
  return e;
}

// How far the flows into the junction with the worst balance miss its
// demand, beyond what the rounding of the heads owes it: a link's flow is
// its conductance times a difference of heads, and a link linearised at
// almost no flow has the largest conductance the solver allows, so a head
// rounded in its last place moves it by that conductance times the rounding.
double worstImbalance(const hydra::model& m, const lineCase& c) {
  double highest = 0.0;
  for (int i = 1; i <= m.counts.nodeCount; ++i)
    highest = std::max(highest, std::fabs(m.nodeHeads[static_cast<std::size_t>(i)]));
  const double headRounding = 4.0 * std::numeric_limits<double>::epsilon() * highest;
  double worst = 0.0;
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    double net = -c.junctionDemands[static_cast<std::size_t>(i - 1)] - m.nodes[static_cast<std::size_t>(i)].leakage;
    double owed = 0.0;
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const hydra::linkRecord& l = m.links[static_cast<std::size_t>(k)];
      if (l.fromNode != i && l.toNode != i) continue;
      const double q = m.linkFlows[static_cast<std::size_t>(k)];
      net += l.toNode == i ? q : -q;
      owed += m.hydraulics.inverseGradients[static_cast<std::size_t>(k)] * headRounding;
    }
    worst = std::max(worst, std::fabs(net) - owed);
  }
  return worst;
}

// The demands of each step move to the other end of the network. After the
// first trial some pipes carry 1e-4 cfs or less; the whole second step would
// have them carry 15 to 40 times what they end with.
const std::vector<lineCase>& cases() {
  static const std::vector<lineCase> all = [] {
    // Five junctions between two reservoirs, fed through two narrow pipes,
    // two pipes side by side and one back across; the demand moves from the
    // first four junctions to the fourth and fifth.
    const lineCase fiveJunctions = {"HazenWilliamsFiveJunctions",
                                    0,
                                    {1.40, 1.21, 2.78, 2.01, 0.0},
                                    {0.0, 0.0, 0.0, 7.00, 1.78},
                                    {123.43, 134.51},
                                    {{6, 1, 1103.4, 0.950, 106.0},
                                     {7, 5, 1017.6, 1.271, 111.7},
                                     {1, 2, 1421.4, 0.210, 134.7},
                                     {2, 3, 2710.7, 0.300, 137.7},
                                     {3, 4, 1469.4, 0.488, 125.0},
                                     {4, 5, 222.7, 1.200, 120.9},
                                     {4, 1, 2068.6, 0.209, 108.8},
                                     {3, 4, 1327.6, 0.418, 135.5}}};
    // The same with emitters: exponent 6 on the way (the whole third step
    // would have it let out eight times what it ends with), 3 and 1 where
    // the demand goes.
    lineCase withEmitters = fiveJunctions;
    withEmitters.name = "HazenWilliamsFiveJunctionsWithEmitters";
    withEmitters.emitters = {{2, 10.0, 1.0 / 6.0}, {4, 1000.0, 1.0 / 3.0}, {5, 1000.0, 1.0}};
    // Three junctions and a two-inch pipe across the loop; the demand of the
    // first grows 26-fold and the second's appears.
    const lineCase threeJunctions = {"ChezyManningThreeJunctions",
                                     2,
                                     {0.340, 0.0, 0.0},
                                     {8.76, 7.04, 0.0},
                                     {125.36, 118.77},
                                     {{4, 1, 3034.5, 1.144, 0.012},
                                      {5, 3, 1482.0, 0.570, 0.012},
                                      {1, 2, 1931.4, 1.104, 0.012},
                                      {2, 3, 2049.8, 0.712, 0.012},
                                      {1, 3, 3155.4, 0.150, 0.012}}};
    return std::vector<lineCase>{fiveJunctions, withEmitters, threeJunctions};
  }();
  return all;
}

// A case by its name in failure messages.
void PrintTo(const lineCase& c, std::ostream* os) { *os << c.name; }

class LineSearch : public ::testing::TestWithParam<lineCase> {};

TEST_P(LineSearch, EnergyNeverRisesFromOneTrialToTheNext) {
  const lineCase& c = GetParam();
  // The whole solution first: it converges.
  network whole = build(c);
  int trials = 0;
  double change = 0.0;
  ASSERT_EQ(hydra::solveNetwork(whole.m, trials, change), 0);
  ASSERT_LE(change, whole.m.options.hydraulicAccuracy);
  // The same solution stopped after each number of trials in turn: the
  // flows the trials leave, one after another.
  std::vector<energyOf> energies;
  for (int most = 1; most <= trials; ++most) {
    network n = build(c);
    n.m.options.maxTrials = most;
    int used = 0;
    double last = 0.0;
    ASSERT_EQ(hydra::solveNetwork(n.m, used, last), 0);
    // Balanced to the solve's own rounding: the energy is then the one
    // whose minimum is the solution.
    EXPECT_LE(worstImbalance(n.m, c), 1e-9) << "after trial " << most;
    energies.push_back(energy(n.m, c));
  }
  // The first trial starts from flows that balance the last step's demands,
  // not these: it is taken whole, and the energy is compared from its end
  // on. A rise within a few roundings of the terms is no rise.
  for (std::size_t t = 1; t < energies.size(); ++t) {
    const double rounding = 1e-12 * std::max(energies[t].size, energies[t - 1].size);
    EXPECT_LE(energies[t].value, energies[t - 1].value + rounding)
        << "trial " << t + 1 << " raised the energy from " << energies[t - 1].value << " to " << energies[t].value;
  }
  EXPECT_NEAR(energies.back().value, energy(whole.m, c).value, 1e-9 * energies.back().size);
  // Each emitter ends on its law, as the energy above has it.
  for (const emitterCase& e : c.emitters) {
    const double pressure = whole.head(e.junction);
    const double law = std::pow(pressure / e.coefficient, 1.0 / e.exponent);
    EXPECT_NEAR(whole.m.nodes[static_cast<std::size_t>(e.junction)].leakage, law, 1e-4 * std::max(law, 1e-3))
        << "junction " << e.junction;
  }
}

INSTANTIATE_TEST_SUITE_P(DemandMoves, LineSearch, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<lineCase>& info) { return info.param.name; });

}  // namespace
