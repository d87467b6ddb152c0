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

// The ramp law of a junction at head h: its demand, its slope and its
// integral over the head (the ramp's share of the energy the trial's system
// minimises).
struct rampPoint {
  double demand = 0.0;
  double slope = 0.0;
  double energy = 0.0;
};

rampPoint rampAt(const nodeRecord& n, double h) {
  const double required = n.requiredDemand;
  const double p = h - (n.elevation + n.pMinimum);
  if (!(p > 0.0)) return {};
  if (p < rampHeight) {
    const double slope = required / rampHeight;
    return {slope * p, slope, 0.5 * slope * p * p};
  }
  return {required, 0.0, required * (p - 0.5 * rampHeight)};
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

// Which piece a line of a ramp is: nothing, the ramp, the full demand.
int pieceOfLine(const outflowLine& line) { return line.slope > 0.0 ? 1 : line.value > 0.0 ? 2 : 0; }

int settleRamps(model& m) {
  hydraulicState& s = m.hydraulics;
  sparseState& sparse = m.sparse;
  const int n = m.counts.junctionCount;
  double* diagonal = s.matrixDiagonal.data();
  double* offDiagonal = s.matrixOffDiagonal.data();
  double* rhs = s.rightHandSide.data();
  if (s.rampJunctions.empty()) return choleskySolve(sparse, n, diagonal, offDiagonal, rhs);
  const int* rows = sparse.nodeRows.data();
  // The system without the ramps is kept: the factorisation works in place.
  s.keptDiagonal = s.matrixDiagonal;
  s.keptOffDiagonal = s.matrixOffDiagonal;
  s.keptRightHandSide = s.rightHandSide;
  for (const int i : s.rampJunctions) {
    const outflowLine& line = s.demandLines[at(i)];
    const auto row = at(rows[i]);
    s.keptDiagonal[row] -= line.slope;
    s.keptRightHandSide[row] -= line.slope * s.assemblyHeads[at(i)] - line.value;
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
  for (const int i : s.rampJunctions) {
    if (pieceOfLine(s.demandLines[at(i)]) != rampPiece(m.nodes[at(i)], x[at(rows[i])])) agree = false;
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
    for (const int i : s.rampJunctions) {
      const auto row = at(rows[i]);
      const rampPoint r = rampAt(m.nodes[at(i)], x[row]);
      diagonal[row] += r.slope;
      rhs[row] += r.slope * x[row] - r.demand;
      // The line the flows move along, drawn at the heads of assembly.
      s.demandLines[at(i)] = {r.demand + r.slope * (s.assemblyHeads[at(i)] - x[row]), r.slope};
    }
    error = choleskySolve(sparse, n, diagonal, offDiagonal, rhs);
    if (error != 0 || round == maxRampRounds) return error;
    agree = true;
    for (const int i : s.rampJunctions) {
      const auto row = at(rows[i]);
      if (rampPiece(m.nodes[at(i)], x[row]) != rampPiece(m.nodes[at(i)], rhs[row])) agree = false;
    }
    if (agree) return 0;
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
      for (const int i : s.rampJunctions) {
        const auto row = at(rows[i]);
        value += rampAt(m.nodes[at(i)], x[row] + a * d[row]).demand * d[row];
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
    return settleRamps(m);
  } catch (const std::bad_alloc&) {
    return missingWorkSpace;
  }
}


}  // namespace hydra
