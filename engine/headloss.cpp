#include "engine/headloss.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The minor loss coefficient of a TCV, PRV, PSV or FCV that is open (a
// TCV's from its setting); NaN for a control valve with a setting that is
// active, whose loss is no function of its flow.
double valveMinorLoss(const model& m, int k) {
  const linkRecord& l = m.links[static_cast<std::size_t>(k)];
  const double s = settingOf(m, k);
  if (l.type != TCV && s != missingValue && statusOf(m, k) == ACTIVE) return std::numeric_limits<double>::quiet_NaN();
  if (l.type == TCV && s != missingValue) return 0.02517 * s / (l.diameter * l.diameter * l.diameter * l.diameter);
  return l.minorLoss;
}

}  // namespace

double headLossAt(const model& m, int k, double flow) {
  const auto at = static_cast<std::size_t>(k);
  const linkRecord& l = m.links[at];
  const double q = std::fabs(flow);
  const double rqtol = m.options.resistanceTolerance;
  if (m.linkStatuses[at] <= CLOSED) return flow / closedInverseGradient;
  switch (l.type) {
    case PIPE:
    case CV: {
      if (m.options.headlossFormula == 1) {
        const double r1 = darcyWeisbachFactorAt(m, k, flow) * l.resistance + l.minorLoss;
        return r1 * q * flow;
      }
      return signOf(flow) * l.resistance * std::pow(q, m.options.frictionExponent) + l.minorLoss * q * flow;
    }
    case TCV:
    case PRV:
    case PSV:
    case FCV: {
      const double minorLoss = valveMinorLoss(m, k);
      if (std::isnan(minorLoss)) break;
      if (minorLoss > 0.0) return minorLoss * q * flow;
      return rqtol * flow;
    }
    default: break;
  }
  return std::numeric_limits<double>::quiet_NaN();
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

double headLossIntegral(const model& m, int k, double from, double to) {
  const auto at = static_cast<std::size_t>(k);
  const linkRecord& l = m.links[at];
  if (m.linkStatuses[at] <= CLOSED) return (to * to - from * from) / (2.0 * closedInverseGradient);
  if ((l.type == PIPE || l.type == CV) && m.options.headlossFormula != 1) {
    // The loss r |q|^n + m |q| q is odd in q: its integral from 0 is even.
    const double n = m.options.frictionExponent;
    auto energy = [&](double q) { return powerIntegral(l.resistance, n, q) + powerIntegral(l.minorLoss, 2.0, q); };
    return energy(to) - energy(from);
  }
  if (l.type == PIPE || l.type == CV) {
    // Split at no flow, where the loss is not smooth.
    if ((from < 0.0) != (to < 0.0)) return lossByQuadrature(m, k, from, 0.0) + lossByQuadrature(m, k, 0.0, to);
    return lossByQuadrature(m, k, from, to);
  }
  if (l.type != TCV && l.type != PRV && l.type != PSV && l.type != FCV) return std::numeric_limits<double>::quiet_NaN();
  // An open valve's loss: m |q| q, or the resistance tolerance times q.
  const double minorLoss = valveMinorLoss(m, k);
  if (!(minorLoss > 0.0)) {
    return std::isnan(minorLoss) ? minorLoss : 0.5 * m.options.resistanceTolerance * (to * to - from * from);
  }
  return powerIntegral(minorLoss, 2.0, to) - powerIntegral(minorLoss, 2.0, from);
}

}  // namespace hydra
