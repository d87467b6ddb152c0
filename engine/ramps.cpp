#include "engine/ramps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "engine/model.h"
#include "engine/outflow.h"
#include "engine/sparse.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Solutions of one trial's system while the pieces settle, and the sweeps
// over the junctions that crossed kinks after each.
constexpr int maxRampRounds = 30;
constexpr int sweepPasses = 2;
// What choleskySolve answers when its work space is missing.
constexpr int missingWorkSpace = -101;

// The ramps of a junction at a head: its outflow (the ramp parts' sum), its
// slope, and each part's own value and slope. Below the ramp nothing flows;
// on it the demand rises to the required demand (a power law's demand to its
// law) and the leakage to its law at the ramp's top; above it a ramp law's
// demand stays full, and a power law's demand and the leakage follow their
// laws' tangents at the top.
struct rampPoint {
  double outflow = 0.0;
  double slope = 0.0;
  outflowLine demand;
  outflowLine leakage;
};

// The pressure of a ramp junction at head h above the head its ramps start from.
double pressureOf(const rampJunction& r, double h) { return h - r.start; }

// Which piece of its ramps a pressure p lies on: 0 below, 1 on the ramp,
// 2 above.
std::uint8_t pieceAt(double p) { return !(p > 0.0) ? 0 : p < rampHeight ? 1 : 2; }

// The line of one piece, continued to the pressure p.
rampPoint onPiece(const rampJunction& r, std::uint8_t piece, double p) {
  rampPoint point;
  if (piece == 0) return point;
  const double required = r.demand ? r.demandTop : 0.0;
  const double leakTop = r.leakage ? r.leakageTop : 0.0;
  if (piece == 1) {
    point.demand = {required * (p / rampHeight), required / rampHeight};
    point.leakage = {leakTop * (p / rampHeight), leakTop / rampHeight};
  } else {
    const double leakSlope = r.leakage ? r.leakageTopSlope : 0.0;
    // A ramp law's demand is full above its ramp; a power law's follows its
    // tangent.
    const double demandSlope = r.demandTopSlope;
    point.demand = demandSlope == 0.0 ? outflowLine{required, 0.0}
                                      : outflowLine{required + demandSlope * (p - rampHeight), demandSlope};
    point.leakage = {leakTop + leakSlope * (p - rampHeight), leakSlope};
  }
  point.slope = point.demand.slope + point.leakage.slope;
  point.outflow = point.demand.value + point.leakage.value;
  return point;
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

// Exact minimisations of the energy along the heads of the given ramps in
// turn, the others held (x and ax = A x kept in step). The joint step stops
// at the first kink where the energy turns up; a junction it carried across
// its ramp, or left short of it, is put where it balances on its own.
void sweepRamps(model& m, const std::vector<int>& which, std::vector<double>& x, std::vector<double>& ax) {
  hydraulicState& s = m.hydraulics;
  const int* rows = m.sparse.nodeRows.data();
  const int* owner = m.sparse.linkCoefficientIndex.data();
  for (const int k : which) {
    const rampJunction& r = s.rampJunctions[at(k)];
    const auto row = at(rows[r.node]);
    const double a = s.keptDiagonal[row];
    if (!(a > 0.0)) continue;
    const double g = ax[row] - s.keptRightHandSide[row];
    const double p = pressureOf(r, x[row]);
    const double top = (r.demand ? r.demandTop : 0.0) + (r.leakage ? r.leakageTop : 0.0);
    const double above = (r.demand ? r.demandTopSlope : 0.0) + (r.leakage ? r.leakageTopSlope : 0.0);
    // g + a t + ramps(p + t) = 0, on the piece where its root lies.
    double t = -g / a;
    if (p + t > 0.0) {
      const double slope = top / rampHeight;
      t = (-g - slope * p) / (a + slope);
      if (!(p + t < rampHeight)) t = (-g - top + above * (rampHeight - p)) / (a + above);
    }
    if (!(t != 0.0) || !(std::fabs(t) < std::numeric_limits<double>::infinity())) continue;
    x[row] += t;
    ax[row] += a * t;
    for (const adjacencyEntry& e : m.sparse.adjacencyLists[at(r.node)]) {
      if (e.node == r.node || !m.isJunction(e.node) || owner[at(e.link)] != e.link) continue;
      ax[at(rows[e.node])] += s.keptOffDiagonal[at(e.link)] * t;
    }
  }
}

// The pieces settled from the heads x (the first solution's), until a
// solution lies on the pieces it was solved with (true) or the rounds run
// out (false). Each round solves the system with every ramp on the piece x
// lies on (its Newton step, the ramps being linear on each piece) and keeps
// the step only as far as it lowers the energy 1/2 x'Ax - c'x + the ramps'
// integrals, whose gradient vanishes where the system and the ramps
// balance: the pieces then cannot take turns for ever. The junctions' lines
// are those of the last solution.
bool settlePieces(model& m, int& error) {
  hydraulicState& s = m.hydraulics;
  sparseState& sparse = m.sparse;
  const int n = m.counts.junctionCount;
  const int* rows = sparse.nodeRows.data();
  const std::vector<rampJunction>& ramps = s.rampJunctions;
  double* diagonal = s.matrixDiagonal.data();
  double* offDiagonal = s.matrixOffDiagonal.data();
  double* rhs = s.rightHandSide.data();
  std::vector<double>& x = s.rampHeads;
  std::vector<double>& ax = s.rampProduct;  // A x, kept in step with x
  std::vector<double>& ad = s.rampStepProduct;
  std::vector<double>& outflows = s.rampOutflows;  // each ramp's outflow and slope at x
  std::vector<double>& slopes = s.rampSlopes;
  std::vector<int>& crossing = s.rampCrossing;  // ramps whose pieces change along the step
  std::vector<double>& kinks = s.rampKinks;
  multiplyKept(m, x, ax);
  // The junctions the first solution took off their pieces first.
  for (int pass = 0; pass < sweepPasses; ++pass) sweepRamps(m, crossing, x, ax);
  ad.assign(at(n + 1), 0.0);
  outflows.assign(ramps.size(), 0.0);
  slopes.assign(ramps.size(), 0.0);
  // The system each round solves differs from the last one's only on the
  // rows whose ramps changed piece: after the first round only the columns
  // they reach are factorised again.
  std::vector<double>& factored = s.rampFactoredDiagonal;  // the diagonal the factor was made from
  std::vector<std::uint8_t>& changed = s.rampChangedRows;
  // The lines the outflows move along, drawn at the heads of assembly:
  // those of the round that ends the settling.
  auto drawLines = [&] {
    for (const rampJunction& r : ramps) {
      const auto i = at(r.node);
      const auto row = at(rows[i]);
      const rampPoint point = onPiece(r, r.piece, pressureOf(r, x[row]));
      const double shift = s.assemblyHeads[i] - x[row];
      if (r.demand) s.demandLines[i] = {point.demand.value + point.demand.slope * shift, point.demand.slope};
      if (r.leakage) s.leakageLines[i] = {point.leakage.value + point.leakage.slope * shift, point.leakage.slope};
    }
  };
  for (int round = 1; round <= maxRampRounds; ++round) {
    if (round == 1) {
      std::copy(s.keptDiagonal.begin(), s.keptDiagonal.end(), s.matrixDiagonal.begin());
      std::copy(s.keptOffDiagonal.begin(), s.keptOffDiagonal.end(), s.matrixOffDiagonal.begin());
      factored = s.keptDiagonal;
      changed.assign(at(n + 1), 0);
    }
    std::copy(s.keptRightHandSide.begin(), s.keptRightHandSide.end(), s.rightHandSide.begin());
    for (std::size_t k = 0; k < ramps.size(); ++k) {
      rampJunction& r = s.rampJunctions[k];
      const auto i = at(r.node);
      const auto row = at(rows[i]);
      const double p = pressureOf(r, x[row]);
      r.piece = pieceAt(p);
      const rampPoint point = onPiece(r, r.piece, p);
      outflows[k] = point.outflow;
      slopes[k] = point.slope;
      const double value = s.keptDiagonal[row] + point.slope;
      if (round == 1) {
        diagonal[row] = value;
        factored[row] = value;
      } else if (!sameBits(value, factored[row])) {
        factored[row] = value;
        changed[row] = 1;
      }
      rhs[row] += point.slope * x[row] - point.outflow;
    }
    if (round == 1) {
      error = choleskySolve(sparse, n, diagonal, offDiagonal, rhs);
    } else {
      error = choleskyRefactorSolve(sparse, n, factored.data(), s.keptOffDiagonal.data(), changed, diagonal,
                                    offDiagonal, rhs);
      std::fill(changed.begin(), changed.end(), std::uint8_t{0});
    }
    if (error != 0) {
      drawLines();
      return false;
    }
    bool agree = true;
    for (const rampJunction& r : ramps) {
      if (r.piece != pieceAt(pressureOf(r, rhs[rows[r.node]]))) {
        agree = false;
        break;
      }
    }
    if (agree || round == maxRampRounds) drawLines();
    if (agree) return true;
    // The energy along d = y - x is convex and piecewise quadratic in the
    // share a of the step taken; its derivative
    //   g(a) = (Ax - c)'d + a d'Ad + the ramps' outflows at x + a d, times d,
    // grows with a. The solution y = x + d satisfies (A + D) y = c + D x -
    // r(x) for the ramps' slopes D and outflows r at x, so A d comes without
    // a product: c - r(x) - D d - A x.
    double slope = 0.0;
    double curvature = 0.0;
    for (int row = 1; row <= n; ++row) {
      const auto r = at(row);
      const double d = rhs[row] - x[r];
      ad[r] = s.keptRightHandSide[r] - ax[r];
      slope += (ax[r] - s.keptRightHandSide[r]) * d;
    }
    // The ramps on one piece all along the step add a line to g; only
    // those that cross a kink are taken point by point.
    crossing.clear();
    kinks.clear();
    double linearValue = 0.0;
    double linearSlope = 0.0;
    for (std::size_t k = 0; k < ramps.size(); ++k) {
      const rampJunction& r = ramps[k];
      const auto row = at(rows[r.node]);
      const double d = rhs[row] - x[row];
      ad[row] -= outflows[k] + slopes[k] * d;
      if (d == 0.0) continue;
      const double p = pressureOf(r, x[row]);
      if (pieceAt(p + d) == r.piece) {
        linearValue += outflows[k] * d;
        linearSlope += slopes[k] * d * d;
        continue;
      }
      crossing.push_back(static_cast<int>(k));
      for (const double edge : {0.0, rampHeight}) {
        const double a = (edge - p) / d;
        if (a > 0.0 && a < 1.0) kinks.push_back(a);
      }
    }
    for (int row = 1; row <= n; ++row) curvature += (rhs[row] - x[at(row)]) * ad[at(row)];
    auto derivative = [&](double a) {
      double value = slope + a * curvature + linearValue + a * linearSlope;
      for (const int k : crossing) {
        const rampJunction& r = ramps[at(k)];
        const auto row = at(rows[r.node]);
        const double d = rhs[row] - x[row];
        const double p = pressureOf(r, x[row] + a * d);
        value += onPiece(r, pieceAt(p), p).outflow * d;
      }
      return value;
    };
    // The step goes to where g vanishes, or all the way. g is linear between
    // the kinks: the root is found among those, then on the line between
    // the two that hold it.
    double step = 1.0;
    double high = 1.0;
    double highValue = derivative(1.0);
    if (highValue > 0.0) {
      std::sort(kinks.begin(), kinks.end());
      double low = 0.0;
      double lowValue = derivative(0.0);
      std::size_t first = 0;
      std::size_t last = kinks.size();
      while (first < last) {
        const std::size_t middle = first + (last - first) / 2;
        const double value = derivative(kinks[middle]);
        if (value > 0.0) {
          high = kinks[middle];
          highValue = value;
          last = middle;
        } else {
          low = kinks[middle];
          lowValue = value;
          first = middle + 1;
        }
      }
      step = highValue > lowValue ? std::clamp(low + (high - low) * (-lowValue / (highValue - lowValue)), low, high)
                                  : low;
    }
    for (int row = 1; row <= n; ++row) {
      const auto r = at(row);
      const double d = rhs[row] - x[r];
      x[r] += step * d;
      ax[r] += step * ad[r];
    }
    for (int pass = 0; pass < sweepPasses; ++pass) sweepRamps(m, crossing, x, ax);
  }
  return false;
}

int settleRamps(model& m) {
  hydraulicState& s = m.hydraulics;
  sparseState& sparse = m.sparse;
  const int n = m.counts.junctionCount;
  double* rhs = s.rightHandSide.data();
  s.rampsSettled = true;
  if (s.rampJunctions.empty()) return choleskySolve(sparse, n, s.matrixDiagonal.data(), s.matrixOffDiagonal.data(), rhs);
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
  // First with the pieces of assembly (those of each junction's head).
  int error = choleskySolve(sparse, n, s.matrixDiagonal.data(), s.matrixOffDiagonal.data(), rhs);
  if (error != 0) return error;
  s.rampCrossing.clear();
  for (std::size_t k = 0; k < s.rampJunctions.size(); ++k) {
    const rampJunction& r = s.rampJunctions[k];
    if (r.piece != pieceAt(pressureOf(r, rhs[rows[r.node]]))) s.rampCrossing.push_back(static_cast<int>(k));
  }
  if (s.rampCrossing.empty()) return 0;
  s.rampHeads.assign(rhs, rhs + n + 1);
  if (!settlePieces(m, error)) {
    if (error != 0) return error;
    // The heads solved stand, on the lines they were solved with, but the
    // pieces have not settled: the trials go on.
    s.rampsSettled = false;
  }
  return 0;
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
