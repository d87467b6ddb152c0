#include "engine/headloss.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "engine/model.h"
#include "engine/rounder.h"

namespace hydra {

namespace {
constexpr double pi = 3.141592654;
}

double linkResistance(const model& m, const linkRecord& l) {
  if (l.type == PUMP) return 1e8;
  if (l.type != CV && l.type != PIPE) return 1e-6;
  const double e = l.roughness;
  const double d = l.diameter;
  const double length = l.length;
  switch (m.options.headlossFormula) {
    case 0:  // Hazen-Williams
      return 4.72562329 * length / std::pow(e, m.options.frictionExponent) / std::pow(d, 4.87037037);
    case 1: {  // Darcy-Weisbach: the friction factor is applied in each trial
      const double area = pi * d * d / 4.0;
      return length / 2.0 / 32.2 / d / (area * area);
    }
    case 2: {  // Chezy-Manning
      const double a = 4.0 * e / (4.68097305446 * d * d);
      return a * a * std::pow(d / 4.0, -1.333) * length;
    }
    default:
      return 1e-6;
  }
}

void computeResistance(model& m, int link) {
  linkRecord& l = m.links[static_cast<std::size_t>(link)];
  l.resistance = linkResistance(m, l);
}

namespace {

constexpr double bigValue = 1e8;     // closed conductance 1/bigValue; pinned heads
constexpr double smallFlow = 1e-6;   // smallest flow used by pumps and GPVs

double& flowOf(model& m, int k) { return m.linkFlows[static_cast<std::size_t>(k)]; }
double settingOf(const model& m, int k) { return m.linkSettings[static_cast<std::size_t>(k)]; }
std::uint8_t statusOf(const model& m, int k) { return m.linkStatuses[static_cast<std::size_t>(k)]; }

void setCoefficients(model& m, int k, double p, double y) {
  m.hydraulics.inverseGradients[static_cast<std::size_t>(k)] = p;
  m.hydraulics.flowCorrections[static_cast<std::size_t>(k)] = y;
}

void closedCoefficients(model& m, int k) { setCoefficients(m, k, closedInverseGradient, flowOf(m, k)); }

double signOf(double x) { return x < 0.0 ? -1.0 : 1.0; }

// A setting read as a curve index; 0 when it names no curve.
int curveIndexOf(const model& m, double setting) {
  if (!(setting >= 0.5 && setting < static_cast<double>(m.curves.size()) - 0.5)) return 0;
  return roundHalfUp(setting);
}

// The non-active branch of a PRV, PSV or FCV: an ordinary open or closed
// valve whose terms go into the matrix here, since the link assembly
// skipped it.
void openValveTerms(model& m, int k, int i, int j) {
  hydraulicState& h = m.hydraulics;
  valveCoefficients(m, k);
  const double p = h.inverseGradients[static_cast<std::size_t>(k)];
  const double y = h.flowCorrections[static_cast<std::size_t>(k)];
  const auto ri = static_cast<std::size_t>(m.sparse.nodeRows[static_cast<std::size_t>(i)]);
  const auto rj = static_cast<std::size_t>(m.sparse.nodeRows[static_cast<std::size_t>(j)]);
  h.matrixOffDiagonal[static_cast<std::size_t>(m.sparse.linkCoefficientIndex[static_cast<std::size_t>(k)])] -= p;
  h.matrixDiagonal[ri] += p;
  h.matrixDiagonal[rj] += p;
  h.rightHandSide[ri] += y - flowOf(m, k);
  h.rightHandSide[rj] -= y - flowOf(m, k);
}

}  // namespace

void linkCoefficients(model& m, int k) {
  switch (m.links[static_cast<std::size_t>(k)].type) {
    case CV:
    case PIPE: pipeCoefficients(m, k); break;
    case PUMP: pumpCoefficients(m, k); break;
    case PBV: pbvCoefficients(m, k); break;
    case TCV: tcvCoefficients(m, k); break;
    case GPV: gpvCoefficients(m, k); break;
    default: valveCoefficients(m, k); break;  // PRV, PSV, FCV fixed open or closed
  }
}

void valveMatrixTerms(model& m, int k, int i, int j) {
  switch (m.links[static_cast<std::size_t>(k)].type) {
    case PRV: prvCoefficients(m, k, i, j); break;
    case PSV: psvCoefficients(m, k, i, j); break;
    case FCV: fcvCoefficients(m, k, i, j); break;
    default: break;
  }
}

void pipeCoefficients(model& m, int k) {
  const linkTerms t = pipeTerms(m, k);
  setCoefficients(m, k, t.inverseGradient, t.flowCorrection);
}

double darcyWeisbachFactor(const model& m, int k) {
  return darcyWeisbachFactorAt(m, k, m.linkFlows[static_cast<std::size_t>(k)]);
}

double darcyWeisbachFactorAt(const model& m, int k, double flow) {
  const linkRecord& l = m.links[static_cast<std::size_t>(k)];
  if (l.type != CV && l.type != PIPE) return 1.0;
  const double q = std::fabs(flow);
  const double s = m.options.viscosity * l.diameter;
  const double w = q / s;  // Reynolds number times pi/4
  const double e = l.roughness / (3.7 * l.diameter);
  if (w >= 3141.59265359) {  // turbulent: Swamee-Jain
    const double y1 = 4.61841319859 / std::pow(w, 0.9);
    const double y2 = e + y1;
    const double y3 = -0.8685889638 * std::log(y2);
    return 1.0 / (y3 * y3);
  }
  if (w > 1570.79632679) {  // transition: cubic between laminar and turbulent
    const double y2 = e + 0.00328895476345;
    const double y3 = -0.8685889638 * std::log(y2);
    const double fa = 1.0 / (y3 * y3);
    const double fb = (2.0 + (-0.00514214965799) / (y2 * y3)) * fa;
    const double r = w / 1570.79632679;
    const double x1 = 7.0 * fa - fb;
    const double x2 = 0.128 - 17.0 * fa + 2.5 * fb;
    const double x3 = -0.128 + 13.0 * fa - 2.0 * fb;
    const double x4 = r * (0.032 - 3.0 * fa + 0.5 * fb);
    return x1 + r * (x2 + r * (x3 + x4));
  }
  if (w > 6.283185307) return 50.2654824574 * s / q;  // laminar: 64 / Re
  return 8.0;
}

void pumpCoefficients(model& m, int k) {
  const double setting = settingOf(m, k);
  // A pump at no speed (or a nonsensical negative one) delivers nothing.
  if (statusOf(m, k) <= CLOSED || !(setting > 0.0)) {
    closedCoefficients(m, k);
    return;
  }
  const double flow = flowOf(m, k);
  const double q = std::max(std::fabs(flow), smallFlow);
  pumpRecord& pump = m.pumps[static_cast<std::size_t>(roundHalfUp(m.links[static_cast<std::size_t>(k)].diameter))];
  if (pump.curveType == 2) {
    // Re-linearise a point-by-point curve on the segment at the
    // speed-adjusted flow; the pump keeps the segment's coefficients.
    double h0 = 0.0;
    double r = 0.0;
    curveSegment(m, pump.headCurve, q / setting, h0, r);
    pump.shutoffHead = -h0;
    pump.curveCoefficient = -r;
    pump.curveExponent = 1.0;
  }
  const double h0 = setting * setting * pump.shutoffHead;
  const double n = pump.curveExponent;
  double r = pump.curveCoefficient * std::pow(setting, 2.0 - n);
  if (n != 1.0) r = n * r * std::pow(q, n - 1.0);
  const double p = 1.0 / std::max(r, m.options.resistanceTolerance);
  setCoefficients(m, k, p, flow / n + p * h0);
}

void curveSegment(const model& m, int curve, double flow, double& h0, double& r) {
  h0 = 0.0;
  r = 0.0;
  if (curve <= 0 || curve >= static_cast<int>(m.curves.size())) return;
  const curveRecord& c = m.curves[static_cast<std::size_t>(curve)];
  const int count = c.pointCount();
  if (count == 0) return;
  if (count == 1) {  // a flat curve: no segment to take a slope from
    h0 = c.yValues[0] / m.unitFactors[HEAD];
    return;
  }
  const double q = flow * m.unitFactors[FLOW];
  int k2 = 0;
  while (k2 < count && c.xValues[static_cast<std::size_t>(k2)] < q) ++k2;
  if (k2 == 0) k2 = 1;
  if (k2 == count) k2 = count - 1;
  const int k1 = k2 - 1;
  const double x1 = c.xValues[static_cast<std::size_t>(k1)];
  const double y1 = c.yValues[static_cast<std::size_t>(k1)];
  r = (c.yValues[static_cast<std::size_t>(k2)] - y1) / (c.xValues[static_cast<std::size_t>(k2)] - x1);
  h0 = y1 - r * x1;
  h0 /= m.unitFactors[HEAD];
  r = r * m.unitFactors[FLOW] / m.unitFactors[HEAD];
}

void gpvCoefficients(model& m, int k) {
  if (statusOf(m, k) == CLOSED) {
    valveCoefficients(m, k);
    return;
  }
  const double flow = flowOf(m, k);
  const double q = std::max(std::fabs(flow), smallFlow);
  double h0 = 0.0;
  double r = 0.0;
  curveSegment(m, curveIndexOf(m, settingOf(m, k)), q, h0, r);
  const double p = 1.0 / std::max(r, m.options.resistanceTolerance);
  setCoefficients(m, k, p, p * (h0 + r * q) * signOf(flow));
}

void pbvCoefficients(model& m, int k) {
  const double s = settingOf(m, k);
  const double flow = flowOf(m, k);
  if (s == missingValue || s == 0.0 || m.links[static_cast<std::size_t>(k)].minorLoss * flow * flow > s) {
    valveCoefficients(m, k);
    return;
  }
  setCoefficients(m, k, bigValue, s * bigValue);  // holds a head loss of s
}

void tcvCoefficients(model& m, int k) {
  linkRecord& l = m.links[static_cast<std::size_t>(k)];
  const double kept = l.minorLoss;
  const double s = settingOf(m, k);
  if (s != missingValue) l.minorLoss = 0.02517 * s / (l.diameter * l.diameter * l.diameter * l.diameter);
  valveCoefficients(m, k);
  l.minorLoss = kept;
}

void valveCoefficients(model& m, int k) {
  if (statusOf(m, k) <= CLOSED) {
    closedCoefficients(m, k);
    return;
  }
  const double flow = flowOf(m, k);
  const double minorLoss = m.links[static_cast<std::size_t>(k)].minorLoss;
  const double rqtol = m.options.resistanceTolerance;
  if (minorLoss > 0.0) {
    const double p = 2.0 * minorLoss * std::fabs(flow);
    setCoefficients(m, k, 1.0 / std::max(p, rqtol), flow / 2.0);
  } else {
    setCoefficients(m, k, 1.0 / rqtol, flow);
  }
}

void prvCoefficients(model& m, int k, int i, int j) {
  if (statusOf(m, k) != ACTIVE) {
    openValveTerms(m, k, i, j);
    return;
  }
  // The valve pins the downstream head at its setting and, in the flow
  // update, its flow to the downstream junction's imbalance.
  hydraulicState& h = m.hydraulics;
  const auto ri = static_cast<std::size_t>(m.sparse.nodeRows[static_cast<std::size_t>(i)]);
  const auto rj = static_cast<std::size_t>(m.sparse.nodeRows[static_cast<std::size_t>(j)]);
  const double balance = h.flowBalance[static_cast<std::size_t>(j)];
  const double hset = m.nodes[static_cast<std::size_t>(j)].elevation + settingOf(m, k);
  setCoefficients(m, k, 0.0, flowOf(m, k) + balance);
  h.rightHandSide[rj] += hset * bigValue;
  h.matrixDiagonal[rj] += bigValue;
  if (balance < 0.0) h.rightHandSide[ri] += balance;
}

void psvCoefficients(model& m, int k, int i, int j) {
  if (statusOf(m, k) != ACTIVE) {
    openValveTerms(m, k, i, j);
    return;
  }
  hydraulicState& h = m.hydraulics;
  const auto ri = static_cast<std::size_t>(m.sparse.nodeRows[static_cast<std::size_t>(i)]);
  const auto rj = static_cast<std::size_t>(m.sparse.nodeRows[static_cast<std::size_t>(j)]);
  const double balance = h.flowBalance[static_cast<std::size_t>(i)];
  const double hset = m.nodes[static_cast<std::size_t>(i)].elevation + settingOf(m, k);
  setCoefficients(m, k, 0.0, flowOf(m, k) - balance);
  h.rightHandSide[ri] += hset * bigValue;
  h.matrixDiagonal[ri] += bigValue;
  if (balance > 0.0) h.rightHandSide[rj] += balance;
}

void fcvCoefficients(model& m, int k, int i, int j) {
  if (statusOf(m, k) != ACTIVE) {
    openValveTerms(m, k, i, j);
    return;
  }
  // The network is cut at the valve: its setting becomes a demand upstream
  // and a supply downstream, with a closed link's conductance between them.
  hydraulicState& h = m.hydraulics;
  const auto ri = static_cast<std::size_t>(m.sparse.nodeRows[static_cast<std::size_t>(i)]);
  const auto rj = static_cast<std::size_t>(m.sparse.nodeRows[static_cast<std::size_t>(j)]);
  const double q = settingOf(m, k);
  h.flowBalance[static_cast<std::size_t>(i)] -= q;
  h.rightHandSide[ri] -= q;
  h.flowBalance[static_cast<std::size_t>(j)] += q;
  h.rightHandSide[rj] += q;
  const double p = 1.0 / bigValue;
  h.matrixOffDiagonal[static_cast<std::size_t>(m.sparse.linkCoefficientIndex[static_cast<std::size_t>(k)])] -= p;
  h.matrixDiagonal[ri] += p;
  h.matrixDiagonal[rj] += p;
  setCoefficients(m, k, p, flowOf(m, k) - q);
}


namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The minor loss coefficient of a TCV, PRV, PSV or FCV that is open (a
// TCV's from its setting); NaN for a control valve with a setting that is
// active, whose loss is no function of its flow.
double valveMinorLoss(const model& m, int k) {
  const linkRecord& l = m.links[static_cast<std::size_t>(k)];
  const double s = settingOf(m, k);
  if (l.type != TCV && s != missingValue && statusOf(m, k) == ACTIVE) return notANumber;
  if (l.type == TCV && s != missingValue) return 0.02517 * s / (l.diameter * l.diameter * l.diameter * l.diameter);
  return l.minorLoss;
}

// An open valve's loss with a minor loss coefficient: m |q| q, or the
// resistance tolerance times q without one; a closed one's q / 1e-8.
double valveLoss(const model& m, int k, double minorLoss, double flow) {
  if (statusOf(m, k) <= CLOSED) return flow / closedInverseGradient;
  if (minorLoss > 0.0) return minorLoss * std::fabs(flow) * flow;
  return m.options.resistanceTolerance * flow;
}

double valveIntegral(const model& m, int k, double minorLoss, double from, double to) {
  if (statusOf(m, k) <= CLOSED) return (to * to - from * from) / (2.0 * closedInverseGradient);
  if (!(minorLoss > 0.0)) return 0.5 * m.options.resistanceTolerance * (to * to - from * from);
  return minorLoss * (std::fabs(to) * to * to - std::fabs(from) * from * from) / 3.0;
}

// The flows, about a link's present flow, over which its loss never falls:
// between them its share of the network's energy is convex.
struct flowRange {
  double low = -infinity;
  double high = infinity;
  [[nodiscard]] bool holds(double q) const { return q >= low && q <= high; }
};

// The integral over [from, to] of a loss with kinks or jumps at the flows
// `nextKink` gives (the first above a flow, or infinity), piece by piece.
template <class Piece, class Next>
double integralByPieces(const Piece& piece, const Next& nextKink, double from, double to) {
  const double a = std::min(from, to);
  const double b = std::max(from, to);
  double sum = 0.0;
  for (double low = a; low < b;) {
    const double high = std::min(nextKink(low), b);
    sum += piece(low, high);
    low = high;
  }
  return to < from ? -sum : sum;
}

// The first of the curve's inner points (in cfs, times `scale`) above q, or
// infinity: where the segment a flow picks changes.
double nextCurveKink(const model& m, const curveRecord& c, double scale, double q) {
  for (int i = 1; i + 1 < c.pointCount(); ++i) {
    const double x = scale * c.xValues[static_cast<std::size_t>(i)] / m.unitFactors[FLOW];
    if (x > q) return x;
  }
  return infinity;
}

// Whether the curve's heads never fall (rising) or never rise (falling)
// from point to point.
bool curveMonotone(const curveRecord& c, bool rising) {
  for (int i = 1; i < c.pointCount(); ++i) {
    const double step = c.yValues[static_cast<std::size_t>(i)] - c.yValues[static_cast<std::size_t>(i - 1)];
    if (rising ? !(step >= 0.0) : !(step <= 0.0)) return false;
  }
  return true;
}

const curveRecord* curveOf(const model& m, int curve) {
  if (curve <= 0 || curve >= static_cast<int>(m.curves.size())) return nullptr;
  return &m.curves[static_cast<std::size_t>(curve)];
}

// ---- Pumps: the loss is the negative of the head gain at speed s.

const pumpRecord* pumpOf(const model& m, int k) {
  const int p = roundHalfUp(m.links[static_cast<std::size_t>(k)].diameter);
  if (p < 1 || p >= static_cast<int>(m.pumps.size())) return nullptr;
  return &m.pumps[static_cast<std::size_t>(p)];
}

bool pumpClosed(const model& m, int k) { return statusOf(m, k) <= CLOSED || !(settingOf(m, k) > 0.0); }

// A power curve (and a constant power, with no shutoff head and exponent
// -1): h0 + r max(|q|, 1e-6)^(n - 1) q with h0 = s^2 times the shutoff
// head (negative) and r = the coefficient times s^(2 - n), the flow held at
// 1e-6 in the slope as the coefficients hold it; odd about h0 beyond.
struct powerPump {
  double h0 = 0.0;
  double r = 0.0;
  double n = 1.0;
};

powerPump powerPumpOf(const pumpRecord& p, double s) {
  return {s * s * p.shutoffHead, p.curveCoefficient * std::pow(s, 2.0 - p.curveExponent), p.curveExponent};
}

double powerPumpLoss(const powerPump& w, double q) {
  return w.h0 + w.r * std::pow(std::max(std::fabs(q), smallFlow), w.n - 1.0) * q;
}

// A rising power (r, n > 0) never falls. A constant power (r, n < 0) rises
// as -1/q only from 1e-6 on, where a pump runs: below it the linearisation
// falls steeply through no flow, and at negative flows the solver halves
// the pump's flow whatever its step says.
std::optional<flowRange> powerPumpRange(const powerPump& w, double present) {
  if (w.r == 0.0 || (w.n > 0.0 && w.r > 0.0)) return flowRange{};
  if (w.n < 0.0 && w.r < 0.0 && present >= smallFlow) return flowRange{smallFlow, infinity};
  return std::nullopt;
}

double powerPumpIntegral(const powerPump& w, double from, double to) {
  const double shutoff = w.h0 * (to - from);
  if (w.r == 0.0) return shutoff;
  if (w.n < 0.0) {  // both flows at 1e-6 or more
    const double part = w.n == -1.0 ? std::log1p((to - from) / from)
                                    : (std::pow(to, w.n + 1.0) - std::pow(from, w.n + 1.0)) / (w.n + 1.0);
    return shutoff + w.r * part;
  }
  // The integral from 0 to |q| of r max(x, e)^(n - 1) x, even in q: the
  // straight line up to e, the power beyond.
  const double n = w.n;
  auto even = [&](double q) {
    const double x = std::fabs(q);
    if (x <= smallFlow) return std::pow(smallFlow, n - 1.0) * x * x / 2.0;
    return std::pow(smallFlow, n + 1.0) * (0.5 - 1.0 / (n + 1.0)) + std::pow(x, n + 1.0) / (n + 1.0);
  };
  return shutoff + w.r * (even(to) - even(from));
}

// A curve given point by point: the line of the segment at max(|q|, 1e-6)
// / s, scaled to speed s: -s^2 h0 - s r q. It never falls where the segment
// is the one at q / s: from minus s times the curve's second flow (the
// first segment, extended through no flow) up, the curve's heads falling.
double curvePumpLoss(const model& m, const pumpRecord& p, double s, double q) {
  double h0 = 0.0;
  double r = 0.0;
  curveSegment(m, p.headCurve, std::max(std::fabs(q), smallFlow) / s, h0, r);
  return -s * s * h0 - s * r * q;
}

std::optional<flowRange> curvePumpRange(const model& m, const pumpRecord& p, double s, double present) {
  const curveRecord* c = curveOf(m, p.headCurve);
  if (c == nullptr || c->pointCount() < 2) return flowRange{};  // no slope: a constant head
  if (!curveMonotone(*c, false)) return std::nullopt;
  const double low = -s * c->xValues[1] / m.unitFactors[FLOW];
  if (!(-low >= smallFlow) || !(present >= low)) return std::nullopt;
  return flowRange{low, infinity};
}

std::optional<flowRange> pumpRange(const model& m, int k) {
  if (pumpClosed(m, k)) return flowRange{};
  const pumpRecord* p = pumpOf(m, k);
  if (p == nullptr) return std::nullopt;
  const double s = settingOf(m, k);
  const double present = m.linkFlows[static_cast<std::size_t>(k)];
  if (p->curveType == 2) return curvePumpRange(m, *p, s, present);
  return powerPumpRange(powerPumpOf(*p, s), present);
}

double pumpLoss(const model& m, int k, double flow) {
  if (pumpClosed(m, k)) return flow / closedInverseGradient;
  const pumpRecord& p = *pumpOf(m, k);
  const double s = settingOf(m, k);
  if (p.curveType == 2) return curvePumpLoss(m, p, s, flow);
  return powerPumpLoss(powerPumpOf(p, s), flow);
}

double pumpIntegral(const model& m, int k, double from, double to) {
  if (pumpClosed(m, k)) return (to * to - from * from) / (2.0 * closedInverseGradient);
  const pumpRecord& p = *pumpOf(m, k);
  const double s = settingOf(m, k);
  if (p.curveType != 2) return powerPumpIntegral(powerPumpOf(p, s), from, to);
  // Straight between the kinks: each piece's length times its middle's loss.
  const curveRecord* c = curveOf(m, p.headCurve);
  auto piece = [&](double a, double b) { return (b - a) * curvePumpLoss(m, p, s, 0.5 * (a + b)); };
  auto next = [&](double q) { return c == nullptr ? infinity : nextCurveKink(m, *c, s, q); };
  return integralByPieces(piece, next, from, to);
}

// ---- A GPV: its curve's loss at max(|q|, 1e-6), odd in q. It never falls
// where the curve never falls and gives no negative loss at 1e-6 (the loss
// jumps there from minus to plus that value as the flow turns).

bool gpvClosed(const model& m, int k) { return statusOf(m, k) == CLOSED; }

double gpvLoss(const model& m, int k, double flow) {
  if (gpvClosed(m, k)) return flow / closedInverseGradient;
  const double q = std::max(std::fabs(flow), smallFlow);
  double h0 = 0.0;
  double r = 0.0;
  curveSegment(m, curveIndexOf(m, settingOf(m, k)), q, h0, r);
  return (h0 + r * q) * signOf(flow);
}

std::optional<flowRange> gpvRange(const model& m, int k) {
  if (gpvClosed(m, k)) return flowRange{};
  const curveRecord* c = curveOf(m, curveIndexOf(m, settingOf(m, k)));
  if (c != nullptr && !curveMonotone(*c, true)) return std::nullopt;
  if (!(gpvLoss(m, k, smallFlow) >= 0.0)) return std::nullopt;
  return flowRange{};
}

double gpvIntegral(const model& m, int k, double from, double to) {
  if (gpvClosed(m, k)) return (to * to - from * from) / (2.0 * closedInverseGradient);
  const curveRecord* c = curveOf(m, curveIndexOf(m, settingOf(m, k)));
  // Kinks at the curve's inner points on either side, at 1e-6 on either
  // side and at no flow (the jump).
  auto next = [&](double q) {
    double kink = infinity;
    auto consider = [&](double x) {
      if (x > q && x < kink) kink = x;
    };
    for (const double x : {-smallFlow, 0.0, smallFlow}) consider(x);
    for (int i = 1; c != nullptr && i + 1 < c->pointCount(); ++i) {
      const double x = c->xValues[static_cast<std::size_t>(i)] / m.unitFactors[FLOW];
      consider(x);
      consider(-x);
    }
    return kink;
  };
  auto piece = [&](double a, double b) { return (b - a) * gpvLoss(m, k, 0.5 * (a + b)); };
  return integralByPieces(piece, next, from, to);
}

// ---- A PBV with a setting s above 0 holds a loss of s, whatever its flow,
// until its minor loss alone exceeds s (|q| above t = sqrt(s / m)); beyond,
// an open valve. Rising through -t from -s to s, and from s on as m q^2, it
// never falls (a closed valve's 1e8 q beyond t must not fall below s).

bool pbvHolds(const model& m, int k, double flow) {
  const double s = settingOf(m, k);
  return !(s == missingValue || s == 0.0 || m.links[static_cast<std::size_t>(k)].minorLoss * flow * flow > s);
}

double pbvLoss(const model& m, int k, double flow) {
  if (pbvHolds(m, k, flow)) return settingOf(m, k);
  return valveLoss(m, k, m.links[static_cast<std::size_t>(k)].minorLoss, flow);
}

// The flow above which the minor loss alone exceeds the setting (infinity
// for a valve without one), 0 where the valve holds nothing.
double pbvLimit(const model& m, int k) {
  const double s = settingOf(m, k);
  const double minorLoss = m.links[static_cast<std::size_t>(k)].minorLoss;
  if (s == missingValue || !(s > 0.0)) return 0.0;
  return minorLoss > 0.0 ? std::sqrt(s / minorLoss) : infinity;
}

std::optional<flowRange> pbvRange(const model& m, int k) {
  const double t = pbvLimit(m, k);
  if (statusOf(m, k) <= CLOSED && t > 0.0 && t / closedInverseGradient < settingOf(m, k)) return std::nullopt;
  return flowRange{};
}

double pbvIntegral(const model& m, int k, double from, double to) {
  const double t = pbvLimit(m, k);
  const double minorLoss = m.links[static_cast<std::size_t>(k)].minorLoss;
  auto piece = [&](double a, double b) {
    const double middle = 0.5 * (a + b);
    return pbvHolds(m, k, middle) ? (b - a) * settingOf(m, k) : valveIntegral(m, k, minorLoss, a, b);
  };
  auto next = [&](double q) { return q < -t ? -t : (q < t ? t : infinity); };
  return integralByPieces(piece, next, from, to);
}

// The range over which a link's loss never falls about its present flow;
// none where it falls there, or where it is no function of the flow.
std::optional<flowRange> lossRange(const model& m, int k) {
  switch (m.links[static_cast<std::size_t>(k)].type) {
    case PUMP: return pumpRange(m, k);
    case GPV: return gpvRange(m, k);
    case PBV: return pbvRange(m, k);
    default: return flowRange{};
  }
}

bool onRange(const model& m, int k, double from, double to) {
  const std::optional<flowRange> range = lossRange(m, k);
  return range && range->holds(from) && range->holds(to);
}

}  // namespace

double headLossAt(const model& m, int k, double flow) {
  const auto at = static_cast<std::size_t>(k);
  const linkRecord& l = m.links[at];
  const double q = std::fabs(flow);
  switch (l.type) {
    case PIPE:
    case CV: {
      if (m.linkStatuses[at] <= CLOSED) return flow / closedInverseGradient;
      if (m.options.headlossFormula == 1) {
        const double r1 = darcyWeisbachFactorAt(m, k, flow) * l.resistance + l.minorLoss;
        return r1 * q * flow;
      }
      return signOf(flow) * l.resistance * std::pow(q, m.options.frictionExponent) + l.minorLoss * q * flow;
    }
    case PUMP:
      return onRange(m, k, flow, flow) ? pumpLoss(m, k, flow) : notANumber;
    case GPV:
      return onRange(m, k, flow, flow) ? gpvLoss(m, k, flow) : notANumber;
    case PBV:
      return onRange(m, k, flow, flow) ? pbvLoss(m, k, flow) : notANumber;
    default: {  // TCV, PRV, PSV, FCV
      if (m.linkStatuses[at] <= CLOSED) return flow / closedInverseGradient;
      const double minorLoss = valveMinorLoss(m, k);
      if (std::isnan(minorLoss)) return notANumber;
      return valveLoss(m, k, minorLoss, flow);
    }
  }
}

namespace {

// The integral from 0 to q of the loss sign(q) c |q|^n.
double powerIntegral(double c, double n, double q) {
  const double a = std::fabs(q);
  return c * std::pow(a, n + 1.0) / (n + 1.0);
}

// Gauss-Legendre's five points over [a, b] of the link's loss.
double lossByQuadrature(const model& m, int k, double a, double b) {
  constexpr double nodes[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                               0.9061798459386640};
  constexpr double weights[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                                 0.2369268850561891};
  double sum = 0.0;
  for (int i = 0; i < 5; ++i) sum += weights[i] * headLossAt(m, k, 0.5 * (a + b) + 0.5 * (b - a) * nodes[i]);
  return 0.5 * (b - a) * sum;
}

}  // namespace

double headLossNear(model& m, int k, double flow) {
  const auto at = static_cast<std::size_t>(k);
  const linkRecord& l = m.links[at];
  if ((l.type != PIPE && l.type != CV) || m.linkStatuses[at] <= CLOSED || m.options.headlossFormula == 1)
    return headLossAt(m, k, flow);
  const double q = std::fabs(flow);
  keptPower* kept = keptFrictionPowers(m);
  const double power = frictionPower(kept == nullptr ? nullptr : kept + k, q, m.options.frictionExponent);
  return signOf(flow) * l.resistance * power + l.minorLoss * q * flow;
}

void keepFrictionPowers(model& m) {
  hydraulicState& h = m.hydraulics;
  const double n = m.options.frictionExponent;
  const auto links = static_cast<std::size_t>(m.counts.linkCount) + 1;
  if (sameBits(h.frictionExponent, n) && h.frictionPowers.size() == links) return;
  try {
    h.frictionPowers.assign(links, keptPower{notANumber, notANumber});
    h.frictionExponent = n;
  } catch (const std::bad_alloc&) {
    // Without them every power is the library's.
    h.frictionPowers.clear();
  }
}

double headLossIntegral(const model& m, int k, double from, double to) {
  const auto at = static_cast<std::size_t>(k);
  const linkRecord& l = m.links[at];
  switch (l.type) {
    case PUMP:
      return onRange(m, k, from, to) ? pumpIntegral(m, k, from, to) : notANumber;
    case GPV:
      return onRange(m, k, from, to) ? gpvIntegral(m, k, from, to) : notANumber;
    case PBV:
      return onRange(m, k, from, to) ? pbvIntegral(m, k, from, to) : notANumber;
    default: break;
  }
  if (m.linkStatuses[at] <= CLOSED) return (to * to - from * from) / (2.0 * closedInverseGradient);
  if ((l.type == PIPE || l.type == CV) && m.options.headlossFormula != 1) {
    // The loss r |q|^n + m |q| q is odd in q: its integral from 0 is even.
    const double n = m.options.frictionExponent;
    // Without a minor loss its term is nought (no power is taken for it)
    // wherever the cube of the flow stays finite.
    auto energy = [&](double q) {
      const double minor = l.minorLoss == 0.0 && std::fabs(q) <= 1e100 ? 0.0 : powerIntegral(l.minorLoss, 2.0, q);
      return powerIntegral(l.resistance, n, q) + minor;
    };
    return energy(to) - energy(from);
  }
  if (l.type == PIPE || l.type == CV) {
    // Split at no flow, where the loss is not smooth.
    if ((from < 0.0) != (to < 0.0)) return lossByQuadrature(m, k, from, 0.0) + lossByQuadrature(m, k, 0.0, to);
    return lossByQuadrature(m, k, from, to);
  }
  // An open valve's loss: m |q| q, or the resistance tolerance times q.
  const double minorLoss = valveMinorLoss(m, k);
  if (std::isnan(minorLoss)) return minorLoss;
  if (!(minorLoss > 0.0)) return 0.5 * m.options.resistanceTolerance * (to * to - from * from);
  return powerIntegral(minorLoss, 2.0, to) - powerIntegral(minorLoss, 2.0, from);
}

}  // namespace hydra
