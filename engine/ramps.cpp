#include "engine/ramps.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "engine/model.h"
#include "engine/outflow.h"
#include "engine/sparse.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Solutions of one trial's system while the pieces settle, and the halvings
// that find how far along a step to go.
constexpr int maxRampRounds = 30;
constexpr int stepHalvings = 40;
// What choleskySolve answers when its work space is missing.
constexpr int missingWorkSpace = -101;

// The ramps of a junction at head h: its outflow (the ramp parts' sum), its
// slope, its integral over the head (the ramps' share of the energy the
// trial's system minimises), and each part's own value and slope. Below the
// ramp nothing flows; on it the demand rises to the required demand and the
// leakage to its law at the ramp's top; above it the demand stays full and
// the leakage follows its law's tangent at the top.
struct rampPoint {
  double outflow = 0.0;
  double slope = 0.0;
  double energy = 0.0;
  outflowLine demand;
  outflowLine leakage;
};

rampPoint rampAt(const nodeRecord& n, const rampJunction& r, double h) {
  const double p = h - (n.elevation + n.pMinimum);
  rampPoint point;
  if (!(p > 0.0)) return point;
  const double required = r.demand ? n.requiredDemand : 0.0;
  const double leakTop = r.leakage ? r.leakageTop : 0.0;
  if (p < rampHeight) {
    const double share = p / rampHeight;
    point.demand = {required * share, required / rampHeight};
    point.leakage = {leakTop * share, leakTop / rampHeight};
    point.slope = point.demand.slope + point.leakage.slope;
    point.outflow = point.demand.value + point.leakage.value;
    point.energy = 0.5 * point.slope * p * p;
    return point;
  }
  const double above = p - rampHeight;
  const double leakSlope = r.leakage ? r.leakageTopSlope : 0.0;
  point.demand = {required, 0.0};
  point.leakage = {leakTop + leakSlope * above, leakSlope};
  point.slope = leakSlope;
  point.outflow = required + point.leakage.value;
  point.energy = 0.5 * (required + leakTop) * rampHeight + (required + leakTop) * above + 0.5 * leakSlope * above * above;
  return point;
}

// Which piece of the ramp a head lies on: 0 below, 1 on the ramp, 2 above.
int rampPiece(const nodeRecord& n, double h) {
  const double p = h - (n.elevation + n.pMinimum);
  return !(p > 0.0) ? 0 : p < rampHeight ? 1 : 2;
}

// y = A x for the kept system without the ramps (x and y by row).
void multiplyKept(const model& m, const std::vector<double>& x, std::vector<double>& y) {
  const hydraulicState& s = m.hydraulics;
  const std::vector<int>& rows = m.sparse.nodeRows;
  const int n = m.counts.junctionCount;
  y.assign(at(n + 1), 0.0);
  for (int r = 1; r <= n; ++r) y[at(r)] = s.keptDiagonal[at(r)] * x[at(r)];
  // Each coefficient once: a link's own index is its coefficient unless an
  // earlier parallel link holds it.
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    if (m.sparse.linkCoefficientIndex[at(k)] != k) continue;
    const linkRecord& l = m.links[at(k)];
    if (!m.isJunction(l.fromNode) || !m.isJunction(l.toNode) || l.fromNode == l.toNode) continue;
    const auto ri = at(rows[at(l.fromNode)]);
    const auto rj = at(rows[at(l.toNode)]);
    y[ri] += s.keptOffDiagonal[at(k)] * x[rj];
    y[rj] += s.keptOffDiagonal[at(k)] * x[ri];
  }
}

int settleRamps(model& m) {
  hydraulicState& s = m.hydraulics;
  sparseState& sparse = m.sparse;
  const int n = m.counts.junctionCount;
  double* diagonal = s.matrixDiagonal.data();
  double* offDiagonal = s.matrixOffDiagonal.data();
  double* rhs = s.rightHandSide.data();
  s.rampsSettled = true;
  if (s.rampJunctions.empty()) return choleskySolve(sparse, n, diagonal, offDiagonal, rhs);
  const int* rows = sparse.nodeRows.data();
  // The system without the ramps is kept: the factorisation works in place.
  s.keptDiagonal = s.matrixDiagonal;
  s.keptOffDiagonal = s.matrixOffDiagonal;
  s.keptRightHandSide = s.rightHandSide;
  for (const rampJunction& r : s.rampJunctions) {
    const auto i = at(r.node);
    const auto row = at(rows[i]);
    double slope = 0.0;
    double value = 0.0;
    if (r.demand) {
      slope += s.demandLines[i].slope;
      value += s.demandLines[i].value;
    }
    if (r.leakage) {
      slope += s.leakageLines[i].slope;
      value += s.leakageLines[i].value;
    }
    s.keptDiagonal[row] -= slope;
    s.keptRightHandSide[row] -= slope * s.assemblyHeads[i] - value;
  }
  // First with the pieces of assembly (drawn from each junction's demand).
  int error = choleskySolve(sparse, n, diagonal, offDiagonal, rhs);
  if (error != 0) return error;
  std::vector<double>& x = s.rampHeads;
  std::vector<double>& d = s.rampStep;
  std::vector<double>& ax = s.rampProduct;
  std::vector<double>& ad = s.rampStepProduct;
  x.assign(rhs, rhs + n + 1);
  bool agree = true;
  for (const rampJunction& r : s.rampJunctions) {
    if (r.piece != rampPiece(m.nodes[at(r.node)], x[at(rows[r.node])])) agree = false;
  }
  if (agree) return 0;
  // Then Newton on the pieces, each step drawn at the heads x and kept only
  // as far as it lowers the energy 1/2 x'Ax - c'x + the ramps' integrals,
  // whose gradient vanishes where the system and the ramps balance: the
  // pieces then cannot take turns for ever.
  for (int round = 1;; ++round) {
    std::copy(s.keptDiagonal.begin(), s.keptDiagonal.end(), s.matrixDiagonal.begin());
    std::copy(s.keptOffDiagonal.begin(), s.keptOffDiagonal.end(), s.matrixOffDiagonal.begin());
    std::copy(s.keptRightHandSide.begin(), s.keptRightHandSide.end(), s.rightHandSide.begin());
    for (const rampJunction& r : s.rampJunctions) {
      const auto i = at(r.node);
      const auto row = at(rows[i]);
      const rampPoint point = rampAt(m.nodes[i], r, x[row]);
      diagonal[row] += point.slope;
      rhs[row] += point.slope * x[row] - point.outflow;
      // The lines the outflows move along, drawn at the heads of assembly.
      const double shift = s.assemblyHeads[i] - x[row];
      if (r.demand) s.demandLines[i] = {point.demand.value + point.demand.slope * shift, point.demand.slope};
      if (r.leakage) s.leakageLines[i] = {point.leakage.value + point.leakage.slope * shift, point.leakage.slope};
    }
    error = choleskySolve(sparse, n, diagonal, offDiagonal, rhs);
    if (error != 0) return error;
    agree = true;
    for (rampJunction& r : s.rampJunctions) {
      const auto row = at(rows[r.node]);
      r.piece = static_cast<std::uint8_t>(rampPiece(m.nodes[at(r.node)], x[row]));
      if (r.piece != rampPiece(m.nodes[at(r.node)], rhs[row])) agree = false;
    }
    if (agree) return 0;
    if (round == maxRampRounds) {
      // The heads solved stand, on the lines they were solved with, but the
      // pieces have not settled: the trials go on.
      s.rampsSettled = false;
      return 0;
    }
    // The energy along d = solution - x is convex and piecewise quadratic in
    // the share a of the step taken: its derivative a d'Ad + g'd + the ramps'
    // demands along d grows with a. The step goes to where that derivative
    // vanishes, or all the way.
    d.assign(at(n + 1), 0.0);
    for (int r = 1; r <= n; ++r) d[at(r)] = rhs[r] - x[at(r)];
    multiplyKept(m, x, ax);
    multiplyKept(m, d, ad);
    double slope = 0.0;
    double curvature = 0.0;
    for (int r = 1; r <= n; ++r) {
      slope += (ax[at(r)] - s.keptRightHandSide[at(r)]) * d[at(r)];
      curvature += d[at(r)] * ad[at(r)];
    }
    auto derivative = [&](double a) {
      double value = slope + a * curvature;
      for (const rampJunction& r : s.rampJunctions) {
        const auto row = at(rows[r.node]);
        value += rampAt(m.nodes[at(r.node)], r, x[row] + a * d[row]).outflow * d[row];
      }
      return value;
    };
    double step = 1.0;
    if (derivative(1.0) > 0.0) {
      double low = 0.0;
      double high = 1.0;
      for (int k = 0; k < stepHalvings; ++k) {
        const double mid = 0.5 * (low + high);
        (derivative(mid) > 0.0 ? high : low) = mid;
      }
      step = high;
    }
    for (int r = 1; r <= n; ++r) x[at(r)] += step * d[at(r)];
  }
}

}  // namespace

int solveWithRamps(model& m) {
  try {
    const int error = settleRamps(m);
    if (error == 0) settleRampStatuses(m);
    return error;
  } catch (const std::bad_alloc&) {
    return missingWorkSpace;
  }
}


}  // namespace hydra
