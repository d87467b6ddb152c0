// Pressure-driven demand and leakage.
//
// A junction's outflow is its leakage (an emitter-like law referred to its
// elevation) and, for the pressure-driven models, a share of its required
// demand that grows with the pressure between PMinimum and Pcritical. The
// laws are written in metres and litres per second.
//
// Each outflow enters a trial as a line in the head. Power laws q = c p^(1/n)
// with n >= 1 (leakage, WAGNER, BBLAWN, EVRIALE) are linearised backwards, in
// flow space, as H = ref + k q^n around the outflow's own value, the way an
// emitter or a pipe is: the Newton step in head space would undershoot below
// the reference head near q = 0 and make the pressure status cycle. Near
// q = 0 the slope dq/dH of such a law is unbounded, so it is capped at the
// law's secant over the first foot of pressure (leakage) or the first
// hundredth of the span (demand). The S-shaped laws (FUJIWARA, TUCCIARELLI)
// and the ramps are linearised in head space, clamped at both ends. Pipe
// leakage is linearised against both end heads, which keeps the matrix
// symmetric positive definite.

#include "engine/outflow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/conversions.h"
#include "engine/cutoff.h"
#include "engine/model.h"

namespace hydra {

namespace {

using namespace conversions;
constexpr double smallestLeakingDiameter = 0.1;  // ft
constexpr double smallestLeakingPressure = 1e-6; // m
constexpr double halfPi = 3.141592654 * 0.5;
// Where the slope of a power law is capped near zero outflow: the secant
// from its reference head over the pressure the junction stands at, taken
// over at most this much pressure (ft) for leakage and this share of the span
// for demand, and at least the given share of that.
constexpr double leakageSecantHeight = 1.0;
constexpr double demandSecantShare = 0.01;
constexpr double shortestSecantShare = 0.001;
// The steepest line (cfs per ft) an outflow is drawn with: a junction whose
// law is steeper takes what reaches it at its reference head, as a tank or
// a pressure-reducing valve holds a head, and its outflow stays a number
// the pipes can carry.
constexpr double steepestOutflowSlope = 1e8;
// Leak flows (cfs) below which a pipe's law is judged by absolute error.
constexpr double smallLeak = 1e-9;
// The mean pressure (m) whose leak a pipe's leak is never judged more finely
// than: a pipe between junctions that stand on their ramps, a millimetre or
// two above their elevations, leaks a tiny share of its law at ten
// centimetres, and the heads of those junctions, settled to a small part of
// their ramp, move that share by far more than the accuracy from trial to
// trial while no flow changes.
constexpr double leakScalePressure = 0.1;
// Outflows (cfs) below which a law is judged by absolute, not relative, error.
constexpr double smallOutflow = 1e-3;
// Above this many nodes their records no longer stay in the cache between
// trials: the leak lines read the end nodes this many links ahead, and the
// pipe leakage of a node the links of the node this many places ahead.
constexpr int nodesInCache = 16384;
constexpr int linksAhead = 16;
constexpr int nodesAhead = 8;

enum pddLaw { NONE = 0, WAGNER = 1, TUCCIARELLI = 2, FUJIWARA = 3, BBLAWN = 4, EVRIALE = 5 };
enum pressureStatus : std::uint8_t { belowMinimum = 2, fullDemand = 3, partial = 4 };

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool hasPddTerm(int model) { return model == 1 || model == 4 || model == 5; }
bool hasLeakage(const nodeRecord& n) { return n.outflowModel >= 2 && n.emitterCoefficient > 0.0; }
// A negative required demand is an inflow the junction receives whatever its
// pressure: it has no pressure law and never drives the pressure status.
bool hasFixedInflow(const nodeRecord& n) { return hasPddTerm(n.outflowModel) && n.requiredDemand < 0.0; }

// Leakage (cfs) of a junction at a pressure p (ft) above its elevation.
double leakageAt(const model& m, const nodeRecord& n, double p) {
  if (n.emitterCoefficient <= 0.0) return 0.0;
  const double e = 1.0 / n.emitterHeadlossExponent;
  const double uf = m.unitFactors[FLOW];
  const double up = m.unitFactors[PRESSURE];
  const double a = std::pow(uf, n.emitterHeadlossExponent) / up;
  const double c = std::pow(a / n.emitterCoefficient, e);  // user units
  const double csi = c * std::pow(feetPerPsi * up, e) / uf * litresPerCubicFoot /
                     std::pow(metresPerPsi, e);            // L/s per m^e
  return cubicFeetPerLitre * csi * std::pow(metresPerFoot * std::max(p, 0.0), e);
}

// The leakage law at a head (ft): nothing below PMinimum (the status that
// delivers nothing delivers no leakage either), C p^e from there on. Where
// PMinimum is above 0 that law would jump from nothing to C PMinimum^e: a
// junction whose supply falls inside the jump could settle on neither side.
// Under an exponent below one half the leak a junction settles at can lie
// micrometres or less above its elevation, finer than its head can be told
// from it: the trials take turns around it. So there it rises over a ramp
// instead, from nothing where it starts to the law at the ramp's top, as a
// ramp law's demand does.
double leakageLawAt(const model& m, const nodeRecord& n, double head) {
  if (!hasLeakage(n) || head < n.elevation + n.pMinimum) return 0.0;
  const double p = head - n.elevation;
  const double start = leakageStart(n);
  const double top = start + rampHeight;
  if (hasLeakageRamp(m.options.pddModel, n) && p < top)
    return p > start ? leakageAt(m, n, top) * ((p - start) / rampHeight) : 0.0;
  return leakageAt(m, n, p);
}

// x^y, without asking the C library where y is 1 (the slope of a square
// law, met in every trial): it returns x itself then.
double powerOrBase(double x, double y) { return y == 1.0 ? x : std::pow(x, y); }

// x^y of the laws, by the exact operation where the usual exponents make
// one (the square root and the square: every partly supplied junction takes
// a few in every trial), else by the C library. Both are rounded once, as
// the library's power is to within a hair.
double lawPower(double x, double y) {
  if (y == 2.0) return x * x;
  if (y == 0.5 && x > 0.0) return std::sqrt(x);
  return powerOrBase(x, y);
}

// The share of the required demand R (cfs) delivered at a pressure p (ft)
// above PMinimum, clamped to [0, R], with its slope (cfs per ft) in head
// space. The ramp laws rise over rampHeight.
struct lawPoint {
  double value = 0.0;
  double slope = 0.0;
};

bool isRampLaw(const model& m, const nodeRecord& n) { return isRampLaw(m.options.pddModel, n); }

// withSlope false: the value alone (slope 0), for the callers that judge a
// law or draw a chord and never use its slope.
template <bool withSlope>
lawPoint demandAt(const model& m, const nodeRecord& n, double pFeet) {
  const double required = n.requiredDemand;
  if (isRampLaw(m, n)) {
    if (pFeet <= 0.0) return {0.0, 0.0};
    if (pFeet >= rampHeight) return {required, 0.0};
    return {required * pFeet / rampHeight, required / rampHeight};
  }
  if (pFeet < rampHeight && hasPowerDemandRamp(m.options.pddModel, n)) {
    if (pFeet <= 0.0) return {0.0, 0.0};
    const double top = demandAt<false>(m, n, rampHeight).value;
    return {top * (pFeet / rampHeight), top / rampHeight};
  }
  const double p = pFeet * metresPerFoot;
  const double span = (n.pCritical - n.pMinimum) * metresPerFoot;
  const double spanFeet = n.pCritical - n.pMinimum;
  const double r = p / span;
  if (r <= 0.0) return {0.0, 0.0};
  if (r >= 1.0) return {required, 0.0};
  const double litres = required * litresPerCubicFoot;
  const double e = 1.0 / n.emitterHeadlossExponent;
  lawPoint point;
  switch (m.options.pddModel) {
    case FUJIWARA: {
      const double h = n.pMinimum + pFeet;  // pressure above the elevation, ft
      const double v = p * p * (3.0 * n.pCritical - 2.0 * h - n.pMinimum) * metresPerFoot / (span * span * span);
      point.value = litres * v * cubicFeetPerLitre;
      if constexpr (withSlope) point.slope = required * 6.0 * r * (1.0 - r) / spanFeet;
      break;
    }
    case TUCCIARELLI: {
      const double s = std::sin(halfPi * r);
      point.value = litres * s * s * cubicFeetPerLitre;
      if constexpr (withSlope) point.slope = required * halfPi * std::sin(2.0 * halfPi * r) / spanFeet;
      break;
    }
    default:  // WAGNER, and BBLAWN and EVRIALE, which deliver by the WAGNER law
      point.value = litres * lawPower(r, e) * cubicFeetPerLitre;
      if constexpr (withSlope) point.slope = required * e * powerOrBase(r, e - 1.0) / spanFeet;
      break;
  }
  return point;
}

// The Newton line of the inverse law H = ref + k q^n (n >= 1) around the
// outflow q0, drawn at head h0, its slope capped at capSlope. A negative q0
// (a junction drawn below its reference head) is linearised around zero.
outflowLine flowSpaceLine(double q0, double h0, double ref, double k, double n, double capSlope) {
  const double q = std::max(q0, 0.0);
  double slope = std::min(capSlope, steepestOutflowSlope);
  if (q > 0.0) slope = std::min(slope, 1.0 / (n * k * powerOrBase(q, n - 1.0)));
  return {q + slope * (h0 - ref - k * lawPower(q, n)), slope};
}

// The pressure over which a power law's slope is capped: the pressure p0
// the junction stands at, held within [shortestSecantShare * top, top]. A
// junction below its reference head is on its way down to nothing: the cap
// is then taken over the pressure its outflow stands for on the law, pq, so
// that the line comes down with the law instead of along its flattest
// secant, one small step a trial.
double secantHeight(double p0, double top, double pq) {
  const double p = p0 > 0.0 ? p0 : pq;
  return p > 0.0 ? std::clamp(p, shortestSecantShare * top, top) : top;
}

outflowLine leakageLine(const model& m, const nodeRecord& n, double h0) {
  const double nexp = n.emitterHeadlossExponent;
  const double e = 1.0 / nexp;
  const double p0 = h0 - n.elevation;
  if (nexp < 1.0) {
    // A convex law: its head-space tangent never undershoots.
    const double q = leakageAt(m, n, p0);
    const double slope = p0 > 0.0 ? e * q / p0 : 0.0;
    if (!std::isfinite(q) || !std::isfinite(slope)) return {};
    return {q, slope};
  }
  const double a = leakageAt(m, n, 1.0);  // q = a p^e, p in ft
  const double k = std::pow(a, -nexp);
  const double height =
      secantHeight(p0, leakageSecantHeight, p0 > 0.0 || !(n.leakage > 0.0) ? 0.0 : std::pow(n.leakage / a, nexp));
  const double cap = a * std::pow(height, e - 1.0);
  // A law that leaks nothing at a foot of pressure (or whose inverse cannot
  // be held) has no line: the leak it stands for is nothing.
  if (!(a > 0.0) || !std::isfinite(k) || !std::isfinite(cap)) return {};
  // Newton on the inverse law takes only a share 1/n of a leak's excess
  // over its law off in a trial: under a small exponent (a large n) a leak
  // whose head has fallen comes down over many trials. So, as for the
  // demand, the line is drawn from the law's point at the head where the
  // leak is above it.
  double q0 = n.leakage;
  if (p0 > 0.0 && k * lawPower(std::max(q0, 0.0), nexp) > p0) q0 = leakageAt(m, n, p0);
  return flowSpaceLine(q0, h0, n.elevation, k, nexp, cap);
}

// A junction's demand-line powers capBase^(1/n) and R^n, each taken again
// only when its arguments differ from those it was kept with; the store is
// sized on first use. Kept out of line: most junctions never come here, and
// the assembly loop that calls it stays small.
[[gnu::noinline]] const demandPowers& keptPowers(hydraulicState& s, int junction, int nodes, double capBase,
                                                 double required, double nexp) {
  std::vector<demandPowers>& all = s.demandLinePowers;
  if (all.size() < at(nodes + 1)) all.assign(at(nodes + 1), demandPowers{});
  demandPowers& d = all[at(junction)];
  if (!sameBits(d.exponent, nexp)) {
    d.exponent = nexp;
    d.capTaken = d.scaleTaken = false;
  }
  if (!d.capTaken || !sameBits(d.capBase, capBase)) {
    d.capBase = capBase;
    d.capPower = lawPower(capBase, 1.0 / nexp);
    d.capTaken = true;
  }
  if (!d.scaleTaken || !sameBits(d.required, required)) {
    d.required = required;
    d.scalePower = s.demandScalePowers.power(required, nexp);
    d.scaleTaken = true;
  }
  return d;
}

// An S-shaped law (FUJIWARA, TUCCIARELLI) drawn at a pressure p0 above
// PMinimum. Its tangent is flat near either end: a junction fed through a
// weak path would be told it takes nothing or everything, and the trials
// would swing between the two ends. Until the trials have settled the line
// is the chord from the law at p0 to the law's middle (half the span, half
// the demand) instead: it passes through the law at p0 as the tangent does,
// and its slope lies between the law's mean slope and its steepest while p0
// is within the span, which keeps the trials from swinging. The tangent then
// finishes the step.
outflowLine settlingLine(const model& m, const nodeRecord& n, double p0, hydraulicState& state) {
  if (state.tangentLines) {
    const lawPoint point = demandAt<true>(m, n, p0);
    return {point.value, std::min(point.slope, steepestOutflowSlope)};
  }
  const lawPoint point = demandAt<false>(m, n, p0);
  state.chordsDrawn = true;
  const double width = n.pCritical - n.pMinimum;
  const double middle = 0.5 * width;
  const double required = n.requiredDemand;
  const double slope = p0 == middle ? required / width : (0.5 * required - point.value) / (middle - p0);
  return {point.value, std::min(slope, steepestOutflowSlope)};
}

// The piece of its ramps a junction's head p0 (above PMinimum) lies on, for
// its lines at assembly: 0 below, 1 on the ramp, 2 above. The pieces are
// then settled with the heads inside each trial (solveWithRamps); drawn
// from the head, a junction whose required demand has just grown (a new
// hour) is not drawn on its ramp far above it, which would have it take many
// times its demand in the first solution.
std::uint8_t rampPieceAt(double p0) { return !(p0 > 0.0) ? 0 : p0 < rampHeight ? 1 : 2; }

// A ramp's line (top being the outflow at its top) on a piece, at p0.
outflowLine rampPieceLine(double top, std::uint8_t piece, double p0) {
  if (piece == 0) return {};
  if (piece == 2) return {top, 0.0};
  return {top * (p0 / rampHeight), top / rampHeight};
}

// The line of the pressure-driven demand of a partly supplied junction. The
// two powers of the line are kept per junction in `state` between calls.
outflowLine demandLine(const model& m, const nodeRecord& n, double h0, hydraulicState& state, int junction) {
  const double required = n.requiredDemand;
  if (required < 0.0) return {required, 0.0};
  // No demand, or one too small for its law to be drawn: no term at all.
  if (!(required > 0.0)) return {};
  const double ref = n.elevation + n.pMinimum;
  const double p0 = h0 - ref;
  const int law = m.options.pddModel;
  const double nexp = n.emitterHeadlossExponent;
  if (law == FUJIWARA || law == TUCCIARELLI) return settlingLine(m, n, p0, state);
  if (nexp < 1.0) {
    // A convex law: its head-space tangent never undershoots.
    const lawPoint point = demandAt<true>(m, n, p0);
    return {point.value, std::min(point.slope, steepestOutflowSlope)};
  }
  // q = R (p / span)^e, so H = ref + span (q / R)^n.
  const double span = n.pCritical - n.pMinimum;
  const double height = secantHeight(
      p0, demandSecantShare * span, p0 > 0.0 || !(n.pddDemand > 0.0) ? 0.0 : span * lawPower(n.pddDemand / required, nexp));
  const double capBase = height / span;
  // The cap is R capBase^(1/n) / height and the scale span / R^n.
  const demandPowers& d = keptPowers(state, junction, m.counts.nodeCount, capBase, required, nexp);
  const double k = span / d.scalePower;
  const double cap = required * d.capPower / height;
  if (!std::isfinite(k) || !std::isfinite(cap)) return {};
  // Newton on the inverse law (a parabola under the square-root law) only
  // halves an outflow's excess over the law in a trial, and a junction whose
  // head has fallen keeps that excess for trial after trial. So the line is
  // drawn from the law's point at the head where the outflow is above it,
  // and from nothing where the head is at or below the reference head: the
  // line is then the secant of the law through nothing there.
  double q0 = n.pddDemand;
  if (!(p0 > 0.0))
    q0 = 0.0;
  else if (p0 < span && k * lawPower(std::max(q0, 0.0), nexp) > p0)
    q0 = demandAt<false>(m, n, p0).value;
  return flowSpaceLine(q0, h0, ref, k, nexp, cap);
}

// What a junction's outflow may miss its laws by and still count as settled:
// the accuracy times the larger of what its laws ask for at its head and its
// required demand (so a junction whose law is tiny at its head is not judged
// more finely than its demand), and never less than a small outflow's share.
// One judgement serves the status rule, the law check and the loop's stop.
double settledTolerance(const model& m, const nodeRecord& n, double lawOutflow) {
  return m.options.hydraulicAccuracy * std::max({lawOutflow, std::fabs(n.requiredDemand), smallOutflow});
}

// The junction's laws at a head, whatever its status (leakage and the
// pressure-driven share, a fixed inflow counting as none).
double lawOutflowAt(const model& m, const nodeRecord& n, double head) {
  double total = leakageLawAt(m, n, head);
  if (hasPddTerm(n.outflowModel) && n.requiredDemand > 0.0)
    total += demandAt<false>(m, n, head - n.elevation - n.pMinimum).value;
  return total;
}

// The turns of a junction's status within one solution that the settled
// tolerance made, and the ones that came back.
enum statusTurn : std::uint8_t {
  toNothing = 1,        // partly supplied -> nothing, with an outflow not yet 0
  backFromNothing = 2,  // ... and then partly supplied again
  toFull = 4,           // partly supplied -> full, with a demand not yet R
  backFromFull = 8,     // ... and then partly supplied again
};

// The pressure status a junction's head and outflows put it in, judged at
// every assembly and status check, with the settled tolerance:
//  - partly supplied (4) -> nothing (2): the head is below PMinimum and the
//    outflow is within the tolerance of nothing; it is then set to nothing.
//  - partly supplied -> full (3): the head is at the law's full pressure and
//    the demand within the tolerance of the required demand.
//  - nothing -> partly supplied: the laws at the head ask for more than the
//    tolerance; full -> partly supplied: the law asks for less than the
//    required demand by more than the tolerance.
// So a junction whose law is settled within the tolerance at its threshold
// keeps its status there instead of taking turns across it, and one whose
// head crosses a threshold keeps its outflow and the trials carry on from
// there: there is never a jump from nothing to everything. A junction whose
// outflow lies within the tolerance of a threshold but whose law, once set
// there, asks for more (a weakly fed junction whose head leaps when it stops
// taking water) comes back, and from then on in this solution it reaches
// that threshold only as the law's range takes it there (an outflow of
// exactly nothing, a demand of exactly the required demand): the two turns
// would otherwise take turns for ever.
std::uint8_t pressureBranch(const model& m, const nodeRecord& n, double head, std::uint8_t previous,
                            std::uint8_t& turns) {
  const double ref = n.elevation + n.pMinimum;
  const bool drivesFull = hasPddTerm(n.outflowModel) && n.requiredDemand > 0.0;
  const double full = n.elevation + fullPressure(m.options.pddModel, n);
  if (previous == fullDemand && drivesFull) {
    if (head >= full) return fullDemand;
    const double demand = demandAt<false>(m, n, head - ref).value;
    const double leak = leakageLawAt(m, n, head);
    if (demand >= n.requiredDemand - settledTolerance(m, n, leak + demand)) return fullDemand;
    if (turns & toFull) turns |= backFromFull;
    return partial;
  }
  if (previous == belowMinimum) {
    if (head < ref) return belowMinimum;
    const double law = lawOutflowAt(m, n, head);
    if (law <= settledTolerance(m, n, law)) return belowMinimum;
    if (turns & toNothing) turns |= backFromNothing;
    return partial;
  }
  const double lawOutflow = n.leakage + (hasFixedInflow(n) ? 0.0 : n.pddDemand);
  if (head < ref) {
    if (!(lawOutflow > 0.0)) return belowMinimum;
    if (!(turns & backFromNothing) && lawOutflow <= settledTolerance(m, n, 0.0)) {
      turns |= toNothing;
      return belowMinimum;
    }
  }
  if (drivesFull && head >= full) {
    if (n.pddDemand >= n.requiredDemand) return fullDemand;
    const double leak = leakageLawAt(m, n, head);
    if (!(turns & backFromFull) &&
        n.pddDemand >= n.requiredDemand - settledTolerance(m, n, leak + n.requiredDemand)) {
      turns |= toFull;
      return fullDemand;
    }
  }
  return partial;
}

// The mean pressure (m) along a link at the given end heads (ft).
double meanLeakPressure(const model& m, const linkRecord& l, double headFrom, double headTo) {
  return ((headFrom - m.nodes[at(l.fromNode)].elevation) + (headTo - m.nodes[at(l.toNode)].elevation)) * 0.5 *
         metresPerFoot;
}

// The leak flow (cfs) of a link at a mean pressure pm (m).
double leakAtMeanPressure(const linkRecord& l, double pm) {
  if (l.diameter <= smallestLeakingDiameter) return 0.0;
  const double length = l.length * metresPerFoot;
  if (pm <= smallestLeakingPressure) return 0.0;
  return std::pow(pm, l.leakExponent) * l.leakCoefficient * length * cubicFeetPerCubicMetre;
}

// The links' kept leaks, or none where no solver was opened to keep them.
keptLeak* keptLeaksOf(model& m) {
  std::vector<keptLeak>& kept = m.hydraulics.keptLeaks;
  return kept.size() > at(m.counts.linkCount) ? kept.data() : nullptr;
}

[[gnu::noinline]] double takeLeak(keptLeak& kept, const linkRecord& l, double pm, std::uint64_t bits) {
  kept = {bits, leakAtMeanPressure(l, pm)};
  return kept.leak;
}

// The leak of a link at a mean pressure pm, taken again (and kept in `kept`,
// when there) only at another pressure.
inline double leakKeptAt(keptLeak* kept, const linkRecord& l, double pm) {
  if (kept == nullptr) return leakAtMeanPressure(l, pm);
  const auto bits = std::bit_cast<std::uint64_t>(pm);
  if (kept->pressureBits == bits) return kept->leak;
  return takeLeak(*kept, l, pm, bits);
}

}  // namespace

void forgetKeptLeak(model& m, int link) {
  std::vector<keptLeak>& kept = m.hydraulics.keptLeaks;
  if (link >= 0 && at(link) < kept.size()) kept[at(link)] = keptLeak{};
}

double requiredPowers::power(double required, double exponent) {
  // At most 2^14 slots of 24 bytes (384 kB), filled at most half: the
  // demands of some eight thousand partly supplied junction hours.
  constexpr std::size_t mostSlots = std::size_t{1} << 14;
  constexpr std::size_t firstSlots = 256;
  const auto r = std::bit_cast<std::uint64_t>(required);
  const auto n = std::bit_cast<std::uint64_t>(exponent);
  if (r == 0) return std::pow(required, exponent);
  auto home = [](std::uint64_t a, std::uint64_t b, std::size_t size) {
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ULL)) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h) & (size - 1);
  };
  if (!slots_.empty()) {
    for (std::size_t k = home(r, n, slots_.size());; k = (k + 1) & (slots_.size() - 1)) {
      const slot& s = slots_[k];
      if (s.required == 0) break;
      if (s.required == r && s.exponent == n) return s.power;
    }
  }
  const double value = std::pow(required, exponent);
  if (2 * (used_ + 1) > slots_.size()) {
    if (slots_.size() >= mostSlots) return value;
    std::vector<slot> grown(slots_.empty() ? firstSlots : 2 * slots_.size());
    for (const slot& s : slots_) {
      if (s.required == 0) continue;
      std::size_t k = home(s.required, s.exponent, grown.size());
      while (grown[k].required != 0) k = (k + 1) & (grown.size() - 1);
      grown[k] = s;
    }
    slots_.swap(grown);
  }
  std::size_t k = home(r, n, slots_.size());
  while (slots_[k].required != 0) k = (k + 1) & (slots_.size() - 1);
  slots_[k] = {r, n, value};
  ++used_;
  return value;
}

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
  outflowTerms t;
  t.leakage = leakageLawAt(m, n, head);
  if (hasPddTerm(n.outflowModel)) {
    t.demand = n.requiredDemand < 0.0 ? n.requiredDemand
                                      : demandAt<false>(m, n, head - n.elevation - n.pMinimum).value;
  }
  return t;
}

double linkLeakLaw(const model& m, int link, double headFrom, double headTo) {
  const linkRecord& l = m.links[at(link)];
  return leakAtMeanPressure(l, meanLeakPressure(m, l, headFrom, headTo));
}

void addOutflowCoefficients(model& m) {
  hydraulicState& s = m.hydraulics;
  const int* rows = m.sparse.nodeRows.data();
  const double* heads = m.nodeHeads.data();
  // Pinned junctions are asked about only when there are some.
  const std::uint8_t* cutOff = s.cutOffCount > 0 ? s.cutOff.data() : nullptr;
  std::uint8_t* statuses = s.pddStatus.data();
  double* assemblyHeads = s.assemblyHeads.data();
  double* diagonal = s.matrixDiagonal.data();
  double* rhs = s.rightHandSide.data();
  double* balance = s.flowBalance.data();
  double* outflows = s.emitterFlows.data();
  outflowLine* leakageLines = s.leakageLines.data();
  outflowLine* demandLines = s.demandLines.data();
  s.rampJunctions.clear();
  const int law = m.options.pddModel;
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    nodeRecord& n = m.nodes[at(i)];
    const double h0 = heads[i];
    assemblyHeads[i] = h0;  // pipe leak lines are drawn at every junction's head
    if (n.outflowModel == 0) {
      n.leakage = 0.0;
      n.pddDemand = 0.0;
      continue;
    }
    outflowLine leak;
    outflowLine demand;
    if (cutOff != nullptr && cutOff[i] != 0) {
      // Pinned: no outflow, and its row is replaced after assembly.
    } else if (isOutflowJunction(n)) {
      const std::uint8_t status = pressureBranch(m, n, h0, statuses[i], s.statusTurns[at(i)]);
      statuses[i] = status;
      // A leakage on or below its ramp (and never at the full demand, whose
      // head lies above it) settles with the ramps of the trial.
      const double leakStart = leakageStart(n);
      const bool demands = hasPddTerm(n.outflowModel) && n.requiredDemand > 0.0;
      const bool powerRamp = demands && hasPowerDemandRamp(law, n) && status != fullDemand &&
                             h0 - n.elevation - n.pMinimum < rampHeight;
      rampJunction ramp{i, (demands && isRampLaw(law, n)) || powerRamp,
                        hasLeakageRamp(law, n) && status != fullDemand && h0 - n.elevation < leakStart + rampHeight};
      const bool fromLeakStart = ramp.leakage && !ramp.demand && leakStart != n.pMinimum;
      const double p0 = fromLeakStart ? h0 - n.elevation - leakStart : h0 - n.elevation - n.pMinimum;
      if (ramp.demand || ramp.leakage) {
        ramp.piece = rampPieceAt(p0);
        ramp.start = n.elevation + (fromLeakStart ? leakStart : n.pMinimum);
      }
      if (ramp.demand) {
        ramp.demandTop = n.requiredDemand;
        if (powerRamp) {
          const lawPoint top = demandAt<true>(m, n, rampHeight);
          ramp.demandTop = top.value;
          ramp.demandTopSlope = top.slope;
        }
      }
      if (ramp.leakage) {
        const double top = leakStart + rampHeight;
        ramp.leakageTop = leakageAt(m, n, top);
        ramp.leakageTopSlope = ramp.leakageTop / (top * n.emitterHeadlossExponent);
        leak = rampPieceLine(ramp.leakageTop, ramp.piece, p0);
      } else if (status != belowMinimum && hasLeakage(n)) {
        const double p = h0 - n.elevation - leakStart;
        // A leakage ramp not settled with the ramps is drawn on its piece.
        leak = hasLeakageRamp(law, n) && p < rampHeight
                   ? rampPieceLine(leakageAt(m, n, leakStart + rampHeight), rampPieceAt(p), p)
                   : leakageLine(m, n, h0);
      }
      if (ramp.demand) {
        demand = rampPieceLine(ramp.demandTop, ramp.piece, p0);
      } else if (hasFixedInflow(n) || status == fullDemand) {
        demand = {n.requiredDemand, 0.0};
      } else if (status == partial && hasPddTerm(n.outflowModel)) {
        demand = demandLine(m, n, h0, s, i);
      }
      if (ramp.demand || ramp.leakage) s.rampJunctions.push_back(ramp);
    } else {
      // Nothing to deliver in this step (its demand factor is 0, say).
      n.leakage = 0.0;
      n.pddDemand = 0.0;
      outflows[i] = 0.0;
    }
    leakageLines[i] = leak;
    demandLines[i] = demand;
    const double slope = leak.slope + demand.slope;
    const int row = rows[i];
    diagonal[row] += slope;
    rhs[row] += slope * h0;
    balance[i] -= leak.value + demand.value;
  }
}

namespace {

// The leak line of every link around the current heads. On a large network
// the end nodes' records are far apart in memory: their elevations are asked
// for a few links ahead, so that the loop does not wait on each of them.
template <bool readAhead>
void drawPipeLeakLines(model& m) {
  const double* heads = m.nodeHeads.data();
  const linkRecord* links = m.links.data();
  const nodeRecord* nodes = m.nodes.data();
  keptLeak* kept = keptLeaksOf(m);
  outflowLine* lines = m.hydraulics.pipeLeakLines.data();
  const int linkCount = m.counts.linkCount;
  for (int k = 1; k <= linkCount; ++k) {
    if constexpr (readAhead) {
      if (k + linksAhead <= linkCount) {
        const linkRecord& next = links[k + linksAhead];
        __builtin_prefetch(&nodes[next.fromNode].elevation);
        __builtin_prefetch(&nodes[next.toNode].elevation);
      }
    }
    const linkRecord& l = links[k];
    const double pm = meanLeakPressure(m, l, heads[l.fromNode], heads[l.toNode]);
    outflowLine line;
    line.value = leakKeptAt(kept != nullptr ? kept + k : nullptr, l, pm);
    if (line.value > 0.0) {
      // dL/dH at either end: the mean pressure moves by half a foot per foot.
      line.slope = l.leakExponent * line.value / pm * 0.5 * metresPerFoot;
      if (l.leakExponent < 1.0) {
        // Unbounded near zero pressure: capped at the secant over the first
        // foot of mean pressure.
        const double firstFoot = std::pow(metresPerFoot, l.leakExponent) * l.leakCoefficient * l.length *
                                 metresPerFoot * cubicFeetPerCubicMetre;
        line.slope = std::min(line.slope, 0.5 * firstFoot);
      }
    }
    lines[k] = line;
  }
}

}  // namespace

void addPipeLeakageCoefficients(model& m) {
  hydraulicState& h = m.hydraulics;
  const int* rows = m.sparse.nodeRows.data();
  const int* offsets = m.sparse.linkCoefficientIndex.data();
  const double* heads = m.nodeHeads.data();
  double* diagonal = h.matrixDiagonal.data();
  double* offDiagonal = h.matrixOffDiagonal.data();
  double* rhs = h.rightHandSide.data();
  double* balance = h.flowBalance.data();
  outflowLine* lines = h.pipeLeakLines.data();
  // The lines first, then their terms: little is live across the power law.
  if (m.counts.nodeCount > nodesInCache)
    drawPipeLeakLines<true>(m);
  else
    drawPipeLeakLines<false>(m);
  if (h.cutOffCount > 0) clearCutOffLeakLines(m);
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& l = m.links[at(k)];
    const int i = l.fromNode;
    const int j = l.toNode;
    const bool iJunction = m.isJunction(i);
    const bool jJunction = m.isJunction(j);
    const double hi = heads[i];
    const double hj = heads[j];
    // Each end withdraws half the leak: half of (L0 + a dHi + a dHj).
    const double half = 0.5 * lines[k].value;
    const double a = 0.5 * lines[k].slope;
    if (iJunction) {
      const int ri = rows[i];
      balance[i] -= half;
      diagonal[ri] += a;
      rhs[ri] += a * hi + (jJunction ? a * hj : 0.0);
    }
    if (jJunction) {
      const int rj = rows[j];
      balance[j] -= half;
      diagonal[rj] += a;
      rhs[rj] += a * hj + (iJunction ? a * hi : 0.0);
    }
    if (iJunction && jJunction) offDiagonal[offsets[k]] += a;
  }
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

bool outflowLawsHold(model& m) {
  hydraulicState& s = m.hydraulics;
  const double tolerance = m.options.hydraulicAccuracy;
  for (int j = 1; j <= m.counts.junctionCount; ++j) {
    const auto i = at(j);
    const nodeRecord& n = m.nodes[i];
    if (!isOutflowJunction(n) || (s.cutOffCount > 0 && s.cutOff[i] != 0)) continue;
    const std::uint8_t status = s.pddStatus[i];
    // The laws the status leaves in force, and only those are taken: nothing
    // at all below PMinimum's status, the required demand at the full one.
    // Whether the status itself still holds at the head is the status
    // check's to judge, with the same tolerance.
    const double head = m.nodeHeads[i];
    outflowTerms law;
    if (status != belowMinimum) {
      law.leakage = leakageLawAt(m, n, head);
      if (hasPddTerm(n.outflowModel)) {
        law.demand = status == fullDemand || n.requiredDemand < 0.0
                         ? n.requiredDemand
                         : demandAt<false>(m, n, head - n.elevation - n.pMinimum).value;
      }
    } else if (hasFixedInflow(n)) {
      law.demand = n.requiredDemand;
    }
    const double residual = std::fabs(n.leakage - law.leakage) + std::fabs(n.pddDemand - law.demand);
    if (!(residual <= settledTolerance(m, n, law.leakage + std::fabs(law.demand)))) return false;
  }
  // Under BBLAWN every pipe leaks its law too: a leak moves along a line drawn
  // at the heads of the trial before, and after a long last move it can lie
  // off the law by more than the accuracy.
  if (m.options.pddModel != BBLAWN) return true;
  keptLeak* kept = keptLeaksOf(m);
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& l = m.links[at(k)];
    // A link into a cut-off group leaks nothing.
    if (s.cutOffCount > 0 && (s.cutOff[at(l.fromNode)] != 0 || s.cutOff[at(l.toNode)] != 0)) continue;
    const double law =
        leakKeptAt(kept != nullptr ? kept + k : nullptr, l,
                   meanLeakPressure(m, l, m.nodeHeads[at(l.fromNode)], m.nodeHeads[at(l.toNode)]));
    const double miss = std::fabs(l.leakFlow - law);
    if (miss <= tolerance * std::max(law, smallLeak)) continue;
    // Only a leak that misses its own law is weighed against its law at
    // 10 cm: the power is not taken for every pipe at every check.
    if (!(miss <= tolerance * leakAtMeanPressure(l, leakScalePressure))) return false;
  }
  return true;
}

void forgetStatusTurns(model& m) {
  std::vector<std::uint8_t>& turns = m.hydraulics.statusTurns;
  std::fill(turns.begin(), turns.end(), std::uint8_t{0});
}

void settleRampStatuses(model& m) {
  hydraulicState& s = m.hydraulics;
  for (const rampJunction& r : s.rampJunctions) {
    const nodeRecord& n = m.nodes[at(r.node)];
    std::uint8_t& status = s.pddStatus[at(r.node)];
    const bool allRamps = (r.demand || !hasPddTerm(n.outflowModel)) && (r.leakage || !hasLeakage(n));
    if (r.piece == 0 && allRamps) status = belowMinimum;
    else if (r.piece != 0 && status == belowMinimum) status = partial;
    else if (r.piece == 1 && status == fullDemand) status = partial;
  }
}

int checkPddStatus(model& m) {
  hydraulicState& s = m.hydraulics;
  int changes = 0;
  for (int j = 1; j <= m.counts.junctionCount; ++j) {
    const auto i = at(j);
    const nodeRecord& n = m.nodes[i];
    if (!isOutflowJunction(n) || (s.cutOffCount > 0 && s.cutOff[i] != 0)) continue;
    const std::uint8_t old = s.pddStatus[i];
    const std::uint8_t next = pressureBranch(m, n, m.nodeHeads[i], old, s.statusTurns[i]);
    if (next != old) {
      s.pddStatus[i] = next;
      ++changes;
    }
  }
  return changes;
}

void coupleOutflowTanks(model& m, int junction) {
  // The outflow of a junction that feeds a tank is that tank's inflow: it is
  // added to the tank's net inflow, which moves the tank when levels advance
  // over the step (never by rewriting the level during the trials).
  if (m.options.pddModel != EVRIALE) return;
  const int t = m.nodes[at(junction)].outflowTank;
  if (t <= m.counts.junctionCount || t > m.counts.nodeCount) return;
  if (m.tanks[at(m.tankIndex(t))].area == 0.0) return;
  m.nodeDemands[at(t)] += m.hydraulics.emitterFlows[at(junction)];
}

}  // namespace hydra
