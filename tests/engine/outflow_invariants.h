#pragma once
// The physics every converged hydraulic step must keep, written out here
// independently of the engine and checked through its value interface:
//  (a) what the reservoirs and tanks supply is what the junctions deliver
//      plus what leaks from their pipes, at every junction and in total;
//  (b) each junction delivers its laws at its converged head, judged with
//      the tolerance the solver's law check has (the accuracy times the
//      larger of the laws' outflow, the required demand and 1e-3 cfs), no
//      outflow lies outside its law's range, and each pipe leaks its law;
//  (c) each junction's pressure status agrees with what it delivers: nothing
//      below PMinimum's status, the required demand at the full one.
// The laws are written in L/s and metres: pressure-driven networks checked
// here are in LPS.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "engine/ardevan.h"
#include "engine/engine.h"

namespace invariants {

inline const char* const lawNames[] = {"NONE", "WAGNER", "TUCCIARELLI", "FUJIWARA", "BBLAWN", "EVRIALE"};

// A network text with its [PDD] TYPE set to a law (added when missing).
inline std::string withLaw(std::string text, int law) {
  const std::regex type(R"((\[PDD\][^\[]*?\n)\s*TYPE[^\n]*)", std::regex::icase);
  if (std::regex_search(text, type)) return std::regex_replace(text, type, std::string("$1 TYPE ") + lawNames[law]);
  return text + "\n[PDD]\n TYPE " + lawNames[law] + "\n";
}

// The height of a ramp: a hundredth of a foot, in metres.
inline constexpr double rampMetres = 0.01 * 0.3048;

// The laws in litres per second and metres, as the network format defines
// them. p is the pressure above the elevation.
inline double demandLaw(int law, double required, double p, double pmin, double pcrit, double exponent) {
  const double x = p - pmin;
  const double span = pcrit - pmin;
  if (law == 0 || span <= rampMetres) {
    // NONE, and any law whose span is no wider than a hundredth of a foot:
    // the full demand from that height above PMinimum, a linear ramp below.
    return required * std::clamp(x / rampMetres, 0.0, 1.0);
  }
  // The power laws under an exponent below one half rise over a ramp to
  // their law at its top.
  if ((law == 1 || law == 4 || law == 5) && exponent < 0.5 && x < rampMetres) {
    return x > 0.0 ? required * std::pow(rampMetres / span, exponent) * x / rampMetres : 0.0;
  }
  const double r = std::clamp(x / span, 0.0, 1.0);
  switch (law) {
    case 2: return required * std::pow(std::sin(3.141592654 / 2.0 * r), 2.0);
    case 3: return required * r * r * (3.0 - 2.0 * r);
    default: return required * std::pow(r, exponent);
  }
}

// Leakage C p^e (C in L/s per m^e): nothing below PMinimum. Where the law
// cannot be drawn where it starts, it rises over a ramp a hundredth of a
// foot high instead, from nothing to the law at the ramp's top: above a
// PMinimum above 0 (instead of a jump), and above the elevation under an
// exponent below one half (steeper there than the square root), or under
// one below 1 whose law is steeper than 1e8 cfs per foot (9.29e9 L/s per
// metre) wherever it leaks less than 1e-6 cfs (2.83e-5 L/s).
// A ramp that would rise more steeply than 1e8 cfs per foot is widened: from
// the elevation to that slope at its usual top, to the law there; from a
// PMinimum above 0 at that slope to the law's value at PMinimum, the law
// going on above it as many metres higher as the ramp is wide.
inline constexpr double steepestRamp = 1e8 * 28.316846592 / 0.3048;
inline double leakageLaw(double coefficient, double exponent, double p, double pmin) {
  if (coefficient <= 0.0 || p < pmin) return 0.0;
  const double start = std::max(pmin, 0.0);
  bool steep = exponent < 0.5;
  if (!steep && exponent < 1.0) {
    // Where the law's slope e C x^(e-1) is 1e8 cfs per foot.
    const double x = std::pow(exponent * coefficient / steepestRamp, 1.0 / (1.0 - exponent));
    steep = coefficient * std::pow(x, exponent) > 1e-6 * 28.316846592 &&
            std::isfinite(std::pow(coefficient / steepestRamp, 1.0 / (1.0 - exponent)));
  }
  if (!(pmin > 0.0 || steep)) return coefficient * std::pow(std::max(p, 0.0), exponent);
  double width = rampMetres;
  double top = coefficient * std::pow(start + rampMetres, exponent);
  double lift = 0.0;  // how much higher the law goes on above the ramp
  if (top > steepestRamp * rampMetres) {
    if (start > 0.0) {
      top = coefficient * std::pow(start, exponent);
      width = std::max(rampMetres, top / steepestRamp);
      lift = width;
    } else {
      // Where C w^e = 1e8 cfs per foot times w.
      width = std::pow(coefficient / steepestRamp, 1.0 / (1.0 - exponent));
      top = coefficient * std::pow(width, exponent);
    }
  }
  if (p < start + width) return p > start ? top * (p - start) / width : 0.0;
  return coefficient * std::pow(p - lift, exponent);
}

// A node's or a link's value through the engine's interface.
inline double nodeValue(hydra::ardevan& e, int i, int code) {
  double v = 0.0;
  (void)e.getNodeValue(i, code, &v);
  return v;
}
inline double linkValue(hydra::ardevan& e, int k, int code) {
  double v = 0.0;
  (void)e.getLinkValue(k, code, &v);
  return v;
}

// Checks the step the engine has just solved; law is the [PDD] TYPE in
// force (-1 for a network without pressure-driven junctions).
inline void expectStepInvariants(hydra::ardevan& e, int law, const std::string& when) {
  const hydra::model& m = e.state();
  const int nodes = m.counts.nodeCount;
  const int links = m.counts.linkCount;
  const int junctions = m.counts.junctionCount;
  const double toUser = m.unitFactors[hydra::FLOW];
  const bool bblawn = law == 4;
  auto node = [&](int i, int code) { return nodeValue(e, i, code); };
  auto link = [&](int k, int code) { return linkValue(e, k, code); };
  // Junctions the solver pinned as cut off from every source.
  auto cutOff = [&](int i) {
    const auto& pinned = m.hydraulics.cutOff;
    return static_cast<std::size_t>(i) < pinned.size() && pinned[static_cast<std::size_t>(i)] != 0;
  };

  // (a) Balance, in total and at every junction, from the flows the
  // solver ends with (a closed link keeps a tiny flow there).
  std::vector<double> inflow(static_cast<std::size_t>(nodes) + 1, 0.0);
  for (int k = 1; k <= links; ++k) {
    const hydra::linkRecord& l = m.links[static_cast<std::size_t>(k)];
    const double q = m.linkFlows[static_cast<std::size_t>(k)] * toUser;
    inflow[static_cast<std::size_t>(l.fromNode)] -= q;
    inflow[static_cast<std::size_t>(l.toNode)] += q;
  }
  double supply = 0.0, delivered = 0.0, pipeLeaks = 0.0;
  for (int i = junctions + 1; i <= nodes; ++i) supply -= inflow[static_cast<std::size_t>(i)];
  // An active pressure-reducing or -sustaining valve takes as its flow the
  // imbalance its junction had in the trial before: such a network
  // balances within the hydraulic accuracy only.
  bool activeValve = false;
  for (int k = 1; k <= links; ++k) {
    const hydra::linkRecord& l = m.links[static_cast<std::size_t>(k)];
    if ((l.type == hydra::PRV || l.type == hydra::PSV) && m.linkStatuses[static_cast<std::size_t>(k)] == hydra::ACTIVE)
      activeValve = true;
  }
  const double share = activeValve ? m.options.hydraulicAccuracy : 1e-5;
  const double tolerance = std::max(share * std::fabs(supply), 1e-5);
  // A link's flow is its conductance times a difference of heads, and a
  // link carrying next to nothing has the largest conductance the solver
  // allows (1 / RQTOL): a head rounded in its last place (a few 1e-14 ft at
  // some hundred feet) moves it by about 1e-7 cfs. Each junction's balance
  // is owed that much of each of its links.
  double highest = 0.0;
  for (int i = 1; i <= nodes; ++i) highest = std::max(highest, std::fabs(m.nodeHeads[static_cast<std::size_t>(i)]));
  const double headRounding = 4.0 * std::numeric_limits<double>::epsilon() * highest;
  std::vector<double> rounding(static_cast<std::size_t>(nodes) + 1, 0.0);
  for (int k = 1; k <= links; ++k) {
    const hydra::linkRecord& l = m.links[static_cast<std::size_t>(k)];
    const double owed = m.hydraulics.inverseGradients[static_cast<std::size_t>(k)] * headRounding * toUser;
    rounding[static_cast<std::size_t>(l.fromNode)] += owed;
    rounding[static_cast<std::size_t>(l.toNode)] += owed;
  }
  double totalRounding = 0.0;
  for (int i = 1; i <= junctions; ++i) {
    const double demand = node(i, hydra::nodeDemand);
    const double leak = bblawn ? node(i, hydra::nodePipeLeakage) : 0.0;
    delivered += demand;
    pipeLeaks += leak;
    totalRounding += rounding[static_cast<std::size_t>(i)];
    EXPECT_NEAR(inflow[static_cast<std::size_t>(i)], demand + leak, tolerance + rounding[static_cast<std::size_t>(i)])
        << "junction " << i << " at " << when;
  }
  EXPECT_NEAR(supply, delivered + pipeLeaks, tolerance + totalRounding) << "at " << when;

  // (b) and (c): laws and statuses at the converged heads.
  for (int i = 1; i <= junctions; ++i) {
    const int model = static_cast<int>(node(i, hydra::nodeModelType));
    if (model == 0) continue;
    const double p = node(i, hydra::nodePressure);
    const double pmin = node(i, hydra::nodePMinimum);
    const double pcrit = node(i, hydra::nodePcritical);
    const int status = static_cast<int>(node(i, hydra::nodePddStatus));
    const double required = node(i, hydra::nodeCurrentDemand);
    const double exponent = node(i, hydra::nodeEmitterExponent);
    const bool pdd = model == 1 || model == 4 || model == 5;
    const bool inflowOnly = pdd && required < 0.0;
    const bool outflowJunction = node(i, hydra::nodeEmitterCoefficient) > 0.0 ||
                                 node(i, hydra::nodePddCoefficient) > 0.0 || inflowOnly;
    if (!outflowJunction) continue;
    const std::string where = "junction " + std::to_string(i) + " at " + when;
    const double coefficient = model >= 2 ? node(i, hydra::nodeEmitterCoefficient) : 0.0;
    const double demand = pdd ? node(i, hydra::nodePddDemand) : 0.0;
    const double leak = model >= 2 ? node(i, hydra::nodeLeakage) : 0.0;
    // Cut off from every source, a junction delivers nothing: a fixed inflow
    // has nowhere to go either.
    const double demandExpected = !pdd || cutOff(i) ? 0.0
                                  : inflowOnly      ? required
                                                    : demandLaw(law, required, p, pmin, pcrit, exponent);
    const double leakExpected = cutOff(i) ? 0.0 : leakageLaw(coefficient, exponent, p, pmin);
    // The law check's tolerance (1e-3 cfs is 0.028317 L/s), with a thousandth
    // of it to spare for the unit conversions of the values read back and of
    // the laws' own constants.
    const double tolerance =
        m.options.hydraulicAccuracy *
            std::max({leakExpected + std::fabs(demandExpected), std::fabs(required), 0.028317}) * (1.0 + 1e-3) +
        1e-9;
    EXPECT_LE(std::fabs(demand - demandExpected) + std::fabs(leak - leakExpected), tolerance)
        << where << ": p " << p << " delivers " << demand << " + leaks " << leak << ", laws " << demandExpected
        << " + " << leakExpected << " (status " << status << ")";
    // Within its law's range: no junction leaks water in, a demand lies
    // between nothing and the required demand.
    EXPECT_GE(leak, 0.0) << where;
    if (pdd && !inflowOnly) {
      EXPECT_GE(demand, 0.0) << where;
      EXPECT_LE(demand, required) << where;
    }
    switch (status) {
      case 2:
        if (!inflowOnly || cutOff(i)) {
          EXPECT_EQ(demand, 0.0) << where;
        }
        EXPECT_EQ(leak, 0.0) << where;
        break;
      case 3:
        EXPECT_TRUE(pdd && !inflowOnly) << where;
        EXPECT_NEAR(demand, required, 1e-9 * std::max(1.0, required)) << where;
        break;
      case 4: break;
      default: ADD_FAILURE() << "status " << status << " " << where;
    }
  }
  if (bblawn) {
    for (int k = 1; k <= links; ++k) {
      int from = 0, to = 0;
      (void)e.getLinkNodes(k, &from, &to);
      const double lengthM = link(k, hydra::linkLength);
      const double mean = 0.5 * (node(from, hydra::nodePressure) + node(to, hydra::nodePressure));
      const double diameterMm = link(k, hydra::linkDiameter);
      double expected = 0.0;
      const double exponent = link(k, hydra::linkLeakExponent);
      if (diameterMm > 0.1 * 304.8 && mean > 1e-6)
        expected = 1000.0 * link(k, hydra::linkLeakCoefficient) * lengthM * std::pow(mean, exponent);
      // Below an exponent of one half the law rises over a ramp from no
      // pressure to its value at the ramp's top.
      if (diameterMm > 0.1 * 304.8 && exponent < 0.5 && mean < rampMetres)
        expected = mean > 0.0 ? 1000.0 * link(k, hydra::linkLeakCoefficient) * lengthM *
                                    std::pow(rampMetres, exponent) * mean / rampMetres
                              : 0.0;
      // The leak is the one the final solve balanced, on its line drawn at
      // the heads of the trial before: within the accuracy of the law.
      // A link into a group of junctions cut off from every source carries
      // and leaks nothing.
      if (cutOff(from) || cutOff(to)) expected = 0.0;
      // A leak is never judged more finely than its law at 10 cm of mean
      // pressure: below that the ramp junctions' heads move it by more.
      const double atTenCentimetres = diameterMm > 0.1 * 304.8
          ? 1000.0 * link(k, hydra::linkLeakCoefficient) * lengthM * std::pow(0.1, link(k, hydra::linkLeakExponent))
          : 0.0;
      EXPECT_NEAR(link(k, hydra::linkLeakFlow), expected,
                  m.options.hydraulicAccuracy * std::max(expected, atTenCentimetres) + 1e-9)
          << "link " << k << " at " << when;
    }
  }
}

// Runs the network's hydraulics over a day from the start (initHydraulics
// with `init`): every step converges within the trial limit in force and
// keeps the physics above, and every trial's pieces settle before its
// rounds run out.
inline void expectDayKeepsThePhysics(hydra::ardevan& e, int law, int init) {
  ASSERT_EQ(e.setTimeParameter(hydra::timeDuration, 86400), 0);
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(init), 0);
  const long ranOut = e.state().hydraulics.roundsRanOut;
  std::int32_t t = 0, step = 0;
  do {
    ASSERT_LE(e.runHydraulics(&t), 100) << "at " << t << " s";
    int exceeded = 1, unbalanced = 1;
    (void)e.getWarningCount(hydra::statTrialsExceeded, &exceeded);
    (void)e.getWarningCount(hydra::statUnbalanced, &unbalanced);
    ASSERT_EQ(exceeded, 0) << "at " << t << " s";
    ASSERT_EQ(unbalanced, 0) << "at " << t << " s";
    expectStepInvariants(e, law, std::to_string(t) + " s");
    ASSERT_EQ(e.nextHydraulics(&step), 0);
  } while (step > 0);
  ASSERT_EQ(t, 86400);
  EXPECT_EQ(e.state().hydraulics.roundsRanOut - ranOut, 0) << "trials whose pieces did not settle in their rounds";
  (void)e.closeHydraulics();
}

}  // namespace invariants
