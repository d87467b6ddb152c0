#pragma once
// Link head-loss coefficients: for each link type, P (inverse of the
// head-loss derivative, `inverseGradients`) and Y (flow correction,
// `flowCorrections`) of the gradient method, such that a trial's flow change
// is Y - P (head of start node - head of end node); the matrix terms of
// PRVs, PSVs and FCVs with a setting; pipe resistance by the selected
// formula, the Darcy-Weisbach friction factor and pump/valve curve segments.
// Everything is in internal units and reads the solver arrays of the model.

#include <cmath>
#include <cstddef>

#include "engine/model.h"
#include "engine/records.h"

namespace hydra {

// A link's flow resistance by the head-loss formula in force (pipes and CVs;
// pumps 1e8, valves 1e-6), from its values in internal units.
[[nodiscard]] double linkResistance(const model& m, const linkRecord& l);
void computeResistance(model& m, int link);

// P and Y of a link by its type, for every link that the assembly does not
// leave to valveMatrixTerms (a PRV, PSV or FCV with a setting).
void linkCoefficients(model& m, int link);
// Matrix terms of a PRV, PSV or FCV with a setting, between its start node i
// and end node j (the junction balances in flowBalance must be complete).
void valveMatrixTerms(model& m, int link, int i, int j);

void pipeCoefficients(model& m, int link);
[[nodiscard]] double darcyWeisbachFactor(const model& m, int link);
[[nodiscard]] double darcyWeisbachFactorAt(const model& m, int link, double flow);
// The head loss (ft) of a link at a flow (cfs), by its status and type, as
// its coefficients linearise it: an open pump's is the negative of its head
// gain (the flow held at 1e-6 cfs in the curve's slope, a point-by-point
// curve's end segments extended); a PBV's its setting until its minor loss
// exceeds it; a GPV's its curve's, odd in the flow. Given only on the range
// about the link's present flow over which that loss never falls (there its
// energy is convex): for a constant power pump from 1e-6 cfs up, for a
// point-by-point pump curve from minus its speed times the curve's second
// flow up, for every other link everywhere; a GPV whose curve falls or
// gives a negative loss at no flow has none. NaN outside it, and for an
// active PRV, PSV or FCV, whose loss is no function of its own flow.
[[nodiscard]] double headLossAt(const model& m, int link, double flow);
// The integral of that head loss over the flow from `from` to `to` (ft cfs):
// the energy the link's loss takes between the two flows. Closed where the
// loss is a power of the flow (pipes under Hazen-Williams and Chezy-Manning,
// valves, power curve pumps, a constant power's logarithm) and where it is
// straight between kinks (point-by-point pump curves, GPVs, PBVs: piece by
// piece); by Gauss-Legendre's five points on each side of no flow under
// Darcy-Weisbach, whose friction factor changes with the flow. NaN where
// headLossAt is at either end.
[[nodiscard]] double headLossIntegral(const model& m, int link, double from, double to);

// Keeps each pipe's power of its flow by the friction exponent from one
// trial to the next: a trial whose step the line search took as far as it
// last weighed it starts from the flows whose powers the weighing took.
// Made for the solution's exponent where it is not the one they were kept
// for; kept powers serve that exponent alone.
void keepFrictionPowers(model& m);

// The powers kept for the links (by link index) under the present friction
// exponent; none (nullptr) where they were kept for another.
[[nodiscard]] inline keptPower* keptFrictionPowers(model& m) {
  hydraulicState& h = m.hydraulics;
  if (h.frictionPowers.size() <= static_cast<std::size_t>(m.counts.linkCount) ||
      !sameBits(h.frictionExponent, m.options.frictionExponent))
    return nullptr;
  return h.frictionPowers.data();
}

// q^n for a flow q >= 0, as the library takes it: the kept power where q is
// its base, else the library's, kept with q (kept: the link's, or none).
[[nodiscard]] inline double frictionPower(keptPower* kept, double q, double n) {
  if (kept == nullptr) return std::pow(q, n);
  if (q != kept->base) *kept = {q, std::pow(q, n)};
  return kept->power;
}

// headLossAt, a pipe's power of its flow taken by frictionPower.
[[nodiscard]] double headLossNear(model& m, int link, double flow);

// P and Y of one link.
struct linkTerms {
  double inverseGradient = 0.0;
  double flowCorrection = 0.0;
};

// A closed link's conductance: the inverse of a very large resistance.
inline constexpr double closedInverseGradient = 1.0 / 1e8;

// P and Y of a pipe or check valve at its current flow and status, the
// power of its flow taken by frictionPower with `kept` (the link's kept
// power, or none). Taken for every pipe in every trial, so it is kept
// inline.
[[nodiscard]] inline linkTerms pipeTerms(const model& m, int link, keptPower* kept) {
  const auto k = static_cast<std::size_t>(link);
  const double flow = m.linkFlows[k];
  if (m.linkStatuses[k] <= CLOSED) return {closedInverseGradient, flow};
  const linkRecord& l = m.links[k];
  const double q = std::fabs(flow);
  const bool darcyWeisbach = m.options.headlossFormula == 1;
  const double f = darcyWeisbach ? darcyWeisbachFactor(m, link) : 1.0;
  const double r1 = f * l.resistance + l.minorLoss;
  const double rqtol = m.options.resistanceTolerance;
  if (r1 * q < rqtol) return {1.0 / rqtol, flow / m.options.frictionExponent};
  if (darcyWeisbach) {
    // The friction factor's own change with the flow is left out of P.
    const double h = r1 * q * q;
    const double p = 1.0 / (2.0 * r1 * q);
    return {p, (flow < 0.0 ? -1.0 : 1.0) * h * p};
  }
  const double n = m.options.frictionExponent;
  const double h = l.resistance * frictionPower(kept, q, n);
  double p = n * h;
  double hml = 0.0;
  if (l.minorLoss > 0.0) {
    hml = l.minorLoss * q * q;
    p += 2.0 * hml;
  }
  p = flow / p;
  return {std::fabs(p), p * (h + hml)};
}

// The same with the link's kept power, where there is one.
[[nodiscard]] inline linkTerms pipeTerms(model& m, int link) {
  keptPower* kept = keptFrictionPowers(m);
  return pipeTerms(m, link, kept == nullptr ? nullptr : kept + link);
}

void pumpCoefficients(model& m, int link);
void gpvCoefficients(model& m, int link);
void pbvCoefficients(model& m, int link);
void tcvCoefficients(model& m, int link);
void valveCoefficients(model& m, int link);
void prvCoefficients(model& m, int link, int i, int j);
void psvCoefficients(model& m, int link, int i, int j);
void fcvCoefficients(model& m, int link, int i, int j);

// Intercept h0 and slope r (internal units) of the curve segment that
// brackets the flow (cfs); flows beyond the curve extend its end segments.
void curveSegment(const model& m, int curve, double flow, double& h0, double& r);

}  // namespace hydra
