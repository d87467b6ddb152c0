// Pressure-driven demand and leakage in the solver: the outflow variables,
// their models in each trial, their steps and the check of their laws.

#include "engine/outflow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/conversions.h"
#include "engine/cutoff.h"
#include "engine/laws.h"
#include "engine/model.h"

namespace hydra {

namespace {

using namespace conversions;

// The steepest line (cfs per ft) an outflow is modelled with: a junction
// whose law is steeper is held near its head as a tank would be, and its
// outflow stays a number the pipes can carry.
constexpr double steepestOutflowSlope = steepestSlope;
// The ratio of a law's tangents at two heads above which it is modelled by
// both tangents rather than by its chord.
constexpr double bentSlopes = 1.25;
// Head differences (ft) below which a chord of a law is taken as its tangent.
constexpr double chordHeight = 1e-6;
// Leak flows (cfs) below which a pipe's law is judged by absolute error.
constexpr double smallLeak = 1e-9;
// The mean pressure (m) whose leak a pipe's leak is never judged more finely
// than: heads settled to the accuracy move a leak near no pressure by more.
constexpr double leakScalePressure = 0.1;
// Outflows (cfs) below which a junction's laws are judged by absolute error.
constexpr double smallOutflow = 1e-3;
// Above this many nodes their records no longer stay in the cache between
// trials: the pipe leakage of a node reads the links of the node this many
// places ahead.
constexpr int nodesInCache = 16384;
constexpr int nodesAhead = 8;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool isCutOff(const hydraulicState& s, int i) { return s.cutOffCount > 0 && s.cutOff[at(i)] != 0; }

// The mean of a link's end heads (ft).
double meanHead(const model& m, const linkRecord& l) {
  return 0.5 * (m.nodeHeads[at(l.fromNode)] + m.nodeHeads[at(l.toNode)]);
}

double leakAtMeanPressure(const outflowLaw& law, double pressureMetres) {
  return lawOutflow(law, pressureMetres / metresPerFoot);
}

// The pressure x at which a power law bending upwards (an exponent above
// 1) is as steep as a model may be: the root of its slope's formula.
double steepestPressure(const outflowLaw& law) {
  const double e = law.exponent;
  switch (law.shape) {
    case lawShape::leak:
      return std::pow(steepestOutflowSlope / (law.scale * e), 1.0 / (e - 1.0)) - law.offset;
    case lawShape::power:
      return law.span * std::pow(steepestOutflowSlope * law.span / (law.scale * e), 1.0 / (e - 1.0));
    case lawShape::pipe:
      return std::pow(steepestOutflowSlope / (law.scale * e * metresPerFoot), 1.0 / (e - 1.0)) / metresPerFoot;
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace

double keptPddCoefficient(const model& m, double c, double n) {
  const double flow = m.unitFactors[FLOW];
  const double pressure = m.unitFactors[PRESSURE];
  // With U[flow] / c >= 1e-10 and 0 <= n <= 10 the power is at least 1e-100
  // (or infinite), and a finite factor cannot bring it to 0: no need to take it.
  const double ratio = flow / c;
  if (ratio >= 1e-10 && n >= 0.0 && n <= 10.0 && std::isfinite(pressure)) return c;
  return std::pow(flow / c, n) / pressure != 0.0 ? c : 0.0;
}

outflowTerms outflowLaws(const model& m, int junction, double head) {
  const nodeRecord& n = m.nodes[at(junction)];
  const junctionLaws laws = lawsOf(m, n);
  outflowTerms t;
  if (laws.leakage) t.leakage = lawOutflow(laws.leakageLaw, head - laws.leakageLaw.start);
  if (hasPddTerm(n.outflowModel) && n.requiredDemand < 0.0) t.demand = n.requiredDemand;
  if (laws.demand) t.demand = lawOutflow(laws.demandLaw, head - laws.demandLaw.start);
  return t;
}

double linkLeakLaw(const model& m, int link, double headFrom, double headTo) {
  const linkRecord& l = m.links[at(link)];
  const outflowLaw law = pipeLeakLaw(m, l);
  return law.scale > 0.0 ? lawOutflow(law, 0.5 * (headFrom + headTo) - law.start) : 0.0;
}

namespace {

// What a model asks of its law: its outflow, its inverse and its slope, for
// a law of any shape or, where the shape is known, the same numbers with
// nothing to dispatch on (the leaks and the power demand laws, the most
// numerous outflows, are modelled in every trial).
struct anyLaw {
  static constexpr bool mayRamp = true;
  static bool isPipe(const outflowLaw& law) { return law.shape == lawShape::pipe; }
  static bool isPower(const outflowLaw& law) {
    return law.shape == lawShape::power || law.shape == lawShape::leak || law.shape == lawShape::pipe;
  }
  static double outflow(const outflowLaw& law, double x) { return lawOutflow(law, x); }
  static double pressure(const outflowLaw& law, double q) { return lawPressure(law, q); }
  static double slopeAt(const outflowLaw& law, double x, double q, bool fromBelow = false) {
    return lawSlopeAt(law, x, q, fromBelow);
  }
};

// A pipe's leak without a ramp (an exponent of 0.5 or more), its powers
// taken near those kept with the leak where it has them.
struct rampFreePipe {
  const powerTable* table = nullptr;
  keptLeakPowers* kept = nullptr;
  static constexpr bool mayRamp = false;
  static bool isPipe(const outflowLaw&) { return true; }
  static bool isPower(const outflowLaw&) { return true; }
  double outflow(const outflowLaw& law, double x) const {
    if (kept == nullptr || kept->outflowSeries < 0) return pipeLeakAt(law, x);
    return pipeLeakAt(law, x, [this](double pm) { return powerNear((*table)[kept->outflowSeries], kept->outflow, pm); });
  }
  double pressure(const outflowLaw& law, double q) const {
    if (kept == nullptr || kept->pressureSeries < 0) return pipeLeakPressure(law, q);
    return pipeLeakPressure(law, q, [this](double share) {
      return powerNear((*table)[kept->pressureSeries], kept->pressure, share);
    });
  }
  static double slopeAt(const outflowLaw& law, double x, double q, bool fromBelow = false) {
    const bool written = x >= 0.0 && (fromBelow ? x <= law.full : x < law.full);
    if (written && x > 0.0 && q > 0.0) return law.exponent * q / x;
    return lawSlopeAt(law, x, q, fromBelow);
  }
};

// A power demand law (WAGNER, BBLAWN, EVRIALE) without a ramp.
struct rampFreePower {
  static constexpr bool mayRamp = false;
  static bool isPipe(const outflowLaw&) { return false; }
  static bool isPower(const outflowLaw&) { return true; }
  static double outflow(const outflowLaw& law, double x) {
    if (!(x > 0.0)) return 0.0;
    if (x >= law.full) return law.most;
    return std::min(law.scale * lawPower(x / law.span, law.exponent), law.most);
  }
  static double pressure(const outflowLaw& law, double q) {
    if (!(q > 0.0)) return 0.0;
    if (q >= law.most) return law.full;
    return std::clamp(law.span * lawPower(q / law.scale, 1.0 / law.exponent), 0.0, law.full);
  }
  static double slopeAt(const outflowLaw& law, double x, double q, bool fromBelow = false) {
    const bool written = (fromBelow ? x > 0.0 : x >= 0.0) && (fromBelow ? x <= law.full : x < law.full);
    if (written && x > 0.0 && q > 0.0) return law.exponent * q / x;
    return lawSlopeAt(law, x, q, fromBelow);
  }
};

template <class Law>
pieceModel modelWith(const Law& kind, const outflowLaw& law, double q, double x, double head) {
  q = std::clamp(q, 0.0, law.most);
  const double anchor = law.start + x;
  pieceModel model;
  model.most = law.most;
  // On a ramp the model is the ramp itself, up to its top: above it the law
  // rises far more slowly, and a line carried on would have the outflow leap.
  if (Law::mayRamp && x < law.ramp) {
    model.line = {law.start, 0.0, law.rampTop / law.ramp};
    model.most = std::min(law.most, law.rampTop);
    return model;
  }
  const bool far = std::fabs(head - anchor) > chordHeight;
  const double target = head - law.start;
  const double there = far ? kind.outflow(law, target) : 0.0;
  // A power law bends one way: between its point and the head last solved
  // it lies above both its tangents there (a convex law: the model is the
  // higher of the two) or below both (a concave law: the lower). Either
  // stays on the law's side of the point, and follows its bend.
  //
  // Where the law stands upright at the point (a law below the linear at no
  // outflow; a pipe's leak on its jump at 1e-6 m, below its law there) it
  // has no tangent: the chord below.
  const bool power = kind.isPower(law);
  if (far && power && law.exponent != 1.0 && there > 0.0 && there < law.most && target > law.ramp) {
    const double first = kind.slopeAt(law, x, q, q >= law.most);
    const bool upright = !std::isfinite(first) ||
                         (kind.isPipe(law) && law.exponent < 1.0 && x <= kind.pressure(law, 0.0));
    double second = upright ? 0.0 : kind.slopeAt(law, target, there);
    double secondHead = head;
    double secondValue = there;
    if (second > steepestOutflowSlope) {
      // A convex law steeper at the head than a model may be is taken by its
      // tangent where it is just that steep, which stays below the law as
      // every tangent of it does. A line of that slope through the law's
      // point at the head stands far above the law below it: under an
      // emitter exponent of 15 it put the heads 1e11 ft down.
      const double steep = law.exponent > 1.0 ? steepestPressure(law) : target;
      if (steep > x && steep < target) {
        secondHead = law.start + steep;
        secondValue = kind.outflow(law, steep);
      }
      second = steepestOutflowSlope;
    }
    // A pipe's leak whose two tangents differ by little is nearly straight
    // between them: its chord serves, and its model has one kink the fewer
    // (a leak's kink moves both its ends' rows and their coefficient).
    const bool bent = (!kind.isPipe(law) && law.exponent > 1.0) || !(first > 0.0) ||
                      first > bentSlopes * second || second > bentSlopes * first;
    if (second > 0.0 && std::isfinite(second) && first >= 0.0 && bent) {
      model.line = {anchor, q, std::min(first, steepestOutflowSlope)};
      model.second = {secondHead, secondValue, second};
      model.twoLines = true;
      model.convex = law.exponent > 1.0;
      return model;
    }
  }
  // The chord of the law from the outflow's point to its value at the head
  // last solved: where that head lies is where the outflow is going. Where
  // that head lies on a flat end of the law (nothing, or the most), the
  // chord goes to the end's kink instead, so that the model reaches the end
  // where the law does. A chord that rises is the law's own between two of
  // its points, however flat or steep: it is taken as it is (held to the
  // mean slope near an S-shaped law's foot, or to the first ramp's secant
  // near a square root's start, the model missed the law it joins by up to
  // a hundredfold there, and the steps crept for a hundred trials). Close
  // to the head, or where the law is flat between the two, the tangent.
  double slope = std::numeric_limits<double>::quiet_NaN();
  bool chordTaken = false;
  if (far) {
    double end = target;
    double value = there;
    if (!(value > 0.0) && q > 0.0) {
      end = kind.pressure(law, 0.0);
      value = 0.0;
    } else if (value >= law.most && q < law.most) {
      end = law.full;
      value = law.most;
    }
    if (end != x) {
      slope = (value - q) / (end - x);
    } else if (value < q) {
      // Nothing below the very pressure the outflow stands at: it stands on
      // the law's jump (a pipe's leak at 1e-6 m), and falls as steeply as a
      // model may.
      slope = steepestOutflowSlope;
    }
    chordTaken = slope > 0.0;
  }
  if (!(slope > 0.0)) slope = kind.slopeAt(law, x, q, q >= law.most);
  // A tangent flat where it stands (an S-shaped law at either end, a law
  // above the square root at no outflow) gives way to the law's mean slope
  // (a leak's: its slope a foot above its start), so that the outflow can
  // leave the end; one unbounded there (below the square root) to its
  // secant over the first ramp's height at most.
  const double mean = law.meanSlope;
  if (!chordTaken) {
    if (!(slope >= 1e-2 * mean)) slope = mean;
    if (x < rampHeight) slope = std::min(slope, std::max(mean, law.firstSecant));
  }
  slope = std::min(slope, steepestOutflowSlope);
  if (!(slope > 0.0) || !std::isfinite(slope)) return model;  // no line: nothing
  model.line = {anchor, q, slope};
  return model;
}

}  // namespace

pieceModel modelOf(const outflowLaw& law, double q, double x, double head) {
  if (law.ramp == 0.0 && law.shape == lawShape::pipe) return modelWith(rampFreePipe{}, law, q, x, head);
  if (law.ramp == 0.0 && law.shape == lawShape::power) return modelWith(rampFreePower{}, law, q, x, head);
  return modelWith(anyLaw{}, law, q, x, head);
}

double leakLawAt(model& m, int link, double x) {
  hydraulicState& s = m.hydraulics;
  const outflowLaw& law = s.pipeLaws[at(link)];
  if (law.ramp != 0.0 || at(link) >= s.leakPowers.size()) return lawOutflow(law, x);
  return rampFreePipe{&s.powers, &s.leakPowers[at(link)]}.outflow(law, x);
}

double leakLawPressure(model& m, int link, double q) {
  hydraulicState& s = m.hydraulics;
  const outflowLaw& law = s.pipeLaws[at(link)];
  if (law.ramp != 0.0 || at(link) >= s.leakPowers.size()) return lawPressure(law, q);
  return rampFreePipe{&s.powers, &s.leakPowers[at(link)]}.pressure(law, q);
}

void prepareOutflowLaws(model& m) {
  hydraulicState& s = m.hydraulics;
  s.laws.resize(at(m.counts.nodeCount) + 1);
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    nodeRecord& n = m.nodes[at(i)];
    junctionLaws& laws = s.laws[at(i)];
    if (!isOutflowJunction(n)) {
      laws = junctionLaws{};
      continue;
    }
    // Mostly only the required demand moved since the last solution.
    if (!renewDemand(laws, m, n)) laws = lawsOf(m, n);
    const double head = m.nodeHeads[at(i)];
    n.leakage = laws.leakage ? lawOutflow(laws.leakageLaw, head - laws.leakageLaw.start) : 0.0;
    if (laws.leakage && n.leakage > 0.0 && n.leakage < laws.leakageLaw.most)
      s.leakagePoints[at(i)] = {n.leakage, head - laws.leakageLaw.start};
    n.pddDemand = laws.demand ? lawOutflow(laws.demandLaw, head - laws.demandLaw.start)
                  : hasPddTerm(n.outflowModel) && n.requiredDemand < 0.0 ? n.requiredDemand
                                                                         : 0.0;
    if (laws.demand && n.pddDemand > 0.0 && n.pddDemand < laws.demandLaw.most)
      s.demandPoints[at(i)] = {n.pddDemand, head - laws.demandLaw.start};
    s.emitterFlows[at(i)] = n.leakage + n.pddDemand;
  }
  if (m.options.pddModel != 4) return;
  s.pipeLaws.resize(at(m.counts.linkCount) + 1);
  s.leakPowers.resize(at(m.counts.linkCount) + 1);
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    linkRecord& l = m.links[at(k)];
    outflowLaw& law = s.pipeLaws[at(k)];
    // A leak whose law is the one it was solved on stays where its last
    // solution left it: on its law at these heads.
    if (!s.firstSolution && sameBits(l.leakExponent, law.exponent) && sameBits(pipeLeakScale(l), law.scale)) continue;
    law = pipeLeakLaw(m, l);
    // The powers its model takes in each trial, kept from one to the next
    // where the law has no power of its own.
    keptLeakPowers& powers = s.leakPowers[at(k)];
    powers = {};
    if (law.scale > 0.0 && law.ramp == 0.0) {
      const double inverse = 1.0 / law.exponent;
      if (!ownPower(law.exponent)) powers.outflowSeries = s.powers.indexOf(law.exponent);
      if (!ownPower(inverse)) powers.pressureSeries = s.powers.indexOf(inverse);
    }
    const double x = meanHead(m, l) - law.start;
    l.leakFlow = law.scale > 0.0 ? lawOutflow(law, x) : 0.0;
    if (l.leakFlow > 0.0) s.leakPoints[at(k)] = {l.leakFlow, x};
  }
  s.pipeLeakageStale = true;
}

void addOutflowCoefficients(model& m) {
  hydraulicState& s = m.hydraulics;
  const double* heads = m.nodeHeads.data();
  double* balance = s.flowBalance.data();
  double* outflows = s.emitterFlows.data();
  s.modelled.clear();
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    nodeRecord& n = m.nodes[at(i)];
    if (n.outflowModel == 0 || !isOutflowJunction(n)) {
      // Nothing to deliver in this step (its demand factor is 0, say).
      n.leakage = 0.0;
      n.pddDemand = 0.0;
      if (n.outflowModel != 0) outflows[i] = 0.0;
      continue;
    }
    if (isCutOff(s, i)) continue;  // pinned: no outflow, its row replaced
    const junctionLaws& laws = s.laws[at(i)];
    if (!laws.demand) {
      // A fixed inflow, whatever the pressure, or nothing.
      const bool inflow = hasPddTerm(n.outflowModel) && n.requiredDemand < 0.0;
      n.pddDemand = inflow ? n.requiredDemand : 0.0;
      if (inflow) balance[i] -= n.requiredDemand;
    }
    if (!laws.leakage) n.leakage = 0.0;
    outflows[i] = n.leakage + n.pddDemand;
    if (!laws.demand && !laws.leakage) continue;
    modelledJunction& j = s.modelled.emplace_back();
    j.node = i;
    if (laws.demand) {
      j.demand = true;
      const outflowLaw& law = laws.demandLaw;
      lawPoint& point = s.demandPoints[at(i)];
      if (law.ramp == 0.0 && law.shape == lawShape::power) {
        if (!sameBits(point.outflow, n.pddDemand)) point = {n.pddDemand, rampFreePower::pressure(law, n.pddDemand)};
        j.demandModel = modelWith(rampFreePower{}, law, n.pddDemand, point.pressure, heads[i]);
      } else {
        j.demandModel = modelOf(law, n.pddDemand, pressureOf(law, point, n.pddDemand), heads[i]);
      }
    }
    if (laws.leakage) {
      j.leakage = true;
      const double x = pressureOf(laws.leakageLaw, s.leakagePoints[at(i)], n.leakage);
      j.leakageModel = modelOf(laws.leakageLaw, n.leakage, x, heads[i]);
    }
  }
}

void addPipeLeakageCoefficients(model& m) {
  hydraulicState& h = m.hydraulics;
  const double* heads = m.nodeHeads.data();
  const int junctions = m.counts.junctionCount;
  // Each leak's model through the point of its law it stands at; its pieces
  // settle with the junctions' in the trial's minimisation.
  h.modelledLeaks.clear();
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const outflowLaw& law = h.pipeLaws[at(k)];
    if (!(law.scale > 0.0)) continue;
    const linkRecord& l = m.links[at(k)];
    // A link into a cut-off group leaks nothing.
    if (isCutOff(h, l.fromNode) || isCutOff(h, l.toNode)) continue;
    modelledLeak& leak = h.modelledLeaks.emplace_back();
    leak.link = k;
    const double mean = 0.5 * (heads[l.fromNode] + heads[l.toNode]);
    lawPoint& point = h.leakPoints[at(k)];
    if (law.ramp == 0.0) {
      const rampFreePipe kind{&h.powers, &h.leakPowers[at(k)]};
      if (!sameBits(point.outflow, l.leakFlow)) point = {l.leakFlow, kind.pressure(law, l.leakFlow)};
      leak.model = modelWith(kind, law, l.leakFlow, point.pressure, mean);
    } else {
      leak.model = modelOf(law, l.leakFlow, pressureOf(law, point, l.leakFlow), mean);
    }
    // Its ends, read by the settling in each round.
    leakEnds& e = leak.ends;
    const bool fromJunction = l.fromNode >= 1 && l.fromNode <= junctions;
    const bool toJunction = l.toNode >= 1 && l.toNode <= junctions;
    if (fromJunction) e.from = m.sparse.nodeRows[at(l.fromNode)];
    else e.fromHead = heads[l.fromNode];
    if (toJunction) e.to = m.sparse.nodeRows[at(l.toNode)];
    else e.toHead = heads[l.toNode];
    if (fromJunction && toJunction) leak.coefficient = m.sparse.linkCoefficientIndex[at(k)];
  }
}

void outflowSteps(model& m, stepSums& sums) {
  hydraulicState& s = m.hydraulics;
  const double* heads = m.nodeHeads.data();
  for (const modelledJunction& j : s.modelled) {
    const nodeRecord& n = m.nodes[at(j.node)];
    const double h = heads[j.node];
    double demand = 0.0;
    double leakage = 0.0;
    // On the pieces it was solved on where it lies within the head's
    // resolution of them: the outflows the solution balanced.
    if (j.demand) demand = onPiece(j.demandModel, pieceNear(j.demandModel, j.demandPiece, h), h).value - n.pddDemand;
    if (j.leakage)
      leakage = onPiece(j.leakageModel, pieceNear(j.leakageModel, j.leakagePiece, h), h).value - n.leakage;
    s.demandSteps[at(j.node)] = demand;
    s.leakageSteps[at(j.node)] = leakage;
    sums.change += std::fabs(demand) + std::fabs(leakage);
  }
  if (m.options.pddModel != 4) return;
  // A leak not modelled (its link leaks nothing) goes to none.
  for (int k = 1; k <= m.counts.linkCount; ++k) s.leakSteps[at(k)] = -m.links[at(k)].leakFlow;
  for (const modelledLeak& leak : s.modelledLeaks) {
    const linkRecord& l = m.links[at(leak.link)];
    const double mean = meanHead(m, l);
    s.leakSteps[at(leak.link)] = onPiece(leak.model, pieceNear(leak.model, leak.piece, mean), mean).value - l.leakFlow;
  }
  for (int k = 1; k <= m.counts.linkCount; ++k) sums.change += std::fabs(s.leakSteps[at(k)]);
}

void takeOutflowSteps(model& m, double alpha, double& valueSum) {
  hydraulicState& s = m.hydraulics;
  for (const modelledJunction& j : s.modelled) {
    nodeRecord& n = m.nodes[at(j.node)];
    const junctionLaws& laws = s.laws[at(j.node)];
    if (j.demand) n.pddDemand = std::clamp(n.pddDemand + alpha * s.demandSteps[at(j.node)], 0.0, laws.demandLaw.most);
    if (j.leakage) n.leakage = std::clamp(n.leakage + alpha * s.leakageSteps[at(j.node)], 0.0, laws.leakageLaw.most);
    s.emitterFlows[at(j.node)] = n.leakage + n.pddDemand;
  }
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    if (!isOutflowJunction(m.nodes[at(i)])) continue;
    valueSum += std::fabs(s.emitterFlows[at(i)]);
    coupleOutflowTanks(m, i);
  }
  if (m.options.pddModel != 4) return;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    linkRecord& l = m.links[at(k)];
    l.leakFlow = std::clamp(l.leakFlow + alpha * s.leakSteps[at(k)], 0.0, s.pipeLaws[at(k)].most);
    valueSum += l.leakFlow;
  }
  // Gathered at the nodes only when asked for: mostly once a step, or never.
  s.pipeLeakageStale = true;
}

namespace {

// Each node's share of its links' leaks, summed in list order. On a large
// network a node's links lie far apart in memory: the links of the node a
// few places ahead are asked for early.
template <bool readAhead>
void gatherPipeLeakage(model& m, int last) {
  const auto& lists = m.sparse.adjacencyLists;
  const linkRecord* links = m.links.data();
  nodeRecord* nodes = m.nodes.data();
  for (int k = 1; k <= last; ++k) {
    if constexpr (readAhead) {
      if (k + nodesAhead <= last) {
        for (const adjacencyEntry& e : lists[at(k + nodesAhead)]) __builtin_prefetch(&links[e.link].leakFlow);
      }
    }
    double sum = 0.0;
    for (const adjacencyEntry& e : lists[at(k)]) sum += 0.5 * links[e.link].leakFlow;
    nodes[k].pipeLeakage = sum;
  }
}

}  // namespace

void collectPipeLeakage(model& m) {
  const int last = std::min(m.counts.nodeCount, static_cast<int>(m.sparse.adjacencyLists.size()) - 1);
  if (m.counts.nodeCount > nodesInCache)
    gatherPipeLeakage<true>(m, last);
  else
    gatherPipeLeakage<false>(m, last);
  for (int k = std::max(last, 0) + 1; k <= m.counts.nodeCount; ++k) m.nodes[at(k)].pipeLeakage = 0.0;
}

void settlePipeLeakage(model& m) {
  if (!m.hydraulics.pipeLeakageStale) return;
  collectPipeLeakage(m);
  m.hydraulics.pipeLeakageStale = false;
}

bool junctionMeetsLaws(const model& m, int j, double leakage, double demand, double head, double share) {
  const nodeRecord& n = m.nodes[at(j)];
  const junctionLaws& laws = m.hydraulics.laws[at(j)];
  const double leak = laws.leakage ? lawOutflow(laws.leakageLaw, head - laws.leakageLaw.start) : 0.0;
  double expected = laws.demand ? lawOutflow(laws.demandLaw, head - laws.demandLaw.start) : 0.0;
  if (hasPddTerm(n.outflowModel) && n.requiredDemand < 0.0) expected = n.requiredDemand;
  const double residual = std::fabs(leakage - leak) + std::fabs(demand - expected);
  const double scale = std::max({leak + std::fabs(expected), std::fabs(n.requiredDemand), smallOutflow});
  return residual <= share * m.options.hydraulicAccuracy * scale;
}

bool leakMeetsLaw(model& m, int k, double leakFlow, double mean, double share) {
  const outflowLaw& law = m.hydraulics.pipeLaws[at(k)];
  const double tolerance = share * m.options.hydraulicAccuracy;
  const double expected = law.scale > 0.0 ? leakLawAt(m, k, mean - law.start) : 0.0;
  const double miss = std::fabs(leakFlow - expected);
  if (miss <= tolerance * std::max(expected, smallLeak)) return true;
  return miss <= tolerance * leakAtMeanPressure(law, leakScalePressure);
}

bool outflowLawsHold(model& m) {
  const hydraulicState& s = m.hydraulics;
  for (int j = 1; j <= m.counts.junctionCount; ++j) {
    const nodeRecord& n = m.nodes[at(j)];
    if (!isOutflowJunction(n) || isCutOff(s, j)) continue;
    if (!junctionMeetsLaws(m, j, n.leakage, n.pddDemand, m.nodeHeads[at(j)])) return false;
  }
  if (m.options.pddModel != 4) return true;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& l = m.links[at(k)];
    // A link into a cut-off group leaks nothing.
    if (isCutOff(s, l.fromNode) || isCutOff(s, l.toNode)) continue;
    if (!leakMeetsLaw(m, k, l.leakFlow, meanHead(m, l))) return false;
  }
  return true;
}

void coupleOutflowTanks(model& m, int junction) {
  // The outflow of a junction that feeds a tank is that tank's inflow: it is
  // added to the tank's net inflow, which moves the tank when levels advance
  // over the step (never by rewriting the level during the trials).
  if (m.options.pddModel != 5) return;
  const int t = m.nodes[at(junction)].outflowTank;
  if (t <= m.counts.junctionCount || t > m.counts.nodeCount) return;
  if (m.tanks[at(m.tankIndex(t))].area == 0.0) return;
  m.nodeDemands[at(t)] += m.hydraulics.emitterFlows[at(junction)];
}

}  // namespace hydra
