#include "engine/minimise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "engine/headloss.h"
#include "engine/laws.h"
#include "engine/model.h"
#include "engine/outflow.h"
#include "engine/sparse.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Solutions of one trial's system while the pieces settle. Each round
// lowers the energy; where the steps cross hundreds of kinks (thresholds
// a few millimetres wide, steep emitters) the pieces settle after up to
// some sixty rounds. The limit only stops a solve that no longer moves.
constexpr int maxRounds = 100;
// The rise of the energy's derivative at the end of a step, as a share of
// its fall at the start, below which the step is taken whole.
constexpr double wholeStepRise = 0.25;
// What choleskySolve answers when its work space is missing.
constexpr int missingWorkSpace = -101;
// Solutions of one trial's system with outflows modelled again towards the
// heads it solved.
constexpr int maxRefinements = 3;
// The share of its law's tolerance a refined outflow is brought within: a
// margin, so that it does not end the step at the very edge.
constexpr double refinedShare = 0.5;

// A junction's modelled outflow at a head: its value and slope on the
// pieces the head lies on.
outflowLine rowAt(const modelledJunction& j, double head) {
  outflowLine total;
  if (j.demand) {
    const outflowLine d = onPiece(j.demandModel, pieceAt(j.demandModel, head), head);
    total = {d.value, d.slope};
  }
  if (j.leakage) {
    const outflowLine l = onPiece(j.leakageModel, pieceAt(j.leakageModel, head), head);
    total = {total.value + l.value, total.slope + l.slope};
  }
  return total;
}

// The piece of a model a head lies on (as pieceAt) and its outflow and
// slope there (as onPiece), each line's value taken once.
std::uint8_t pieceWithLine(const pieceModel& p, double head, outflowLine& line) {
  double value = p.line.at(head);
  bool second = false;
  if (p.twoLines) {
    const double other = p.second.at(head);
    second = p.convex ? other > value : other < value;
    if (second) value = other;
  }
  if (!(value > 0.0)) {
    line = {};
    return 0;
  }
  if (!(value < p.most)) {
    line = {p.most, 0.0};
    return 2;
  }
  line = {value, second ? p.second.slope : p.line.slope};
  return second ? 3 : 1;
}

// The same, keeping the pieces the head lies on as the ones the junction
// is solved on.
outflowLine rowSettingPieces(modelledJunction& j, double head) {
  outflowLine total;
  if (j.demand) {
    outflowLine d;
    j.demandPiece = pieceWithLine(j.demandModel, head, d);
    total = {d.value, d.slope};
  }
  if (j.leakage) {
    outflowLine l;
    j.leakagePiece = pieceWithLine(j.leakageModel, head, l);
    total = {total.value + l.value, total.slope + l.slope};
  }
  return total;
}

// Whether a junction's pieces at a head are the ones it was solved on.
bool samePieces(const modelledJunction& j, double head) {
  return (!j.demand || pieceAt(j.demandModel, head) == j.demandPiece) &&
         (!j.leakage || pieceAt(j.leakageModel, head) == j.leakagePiece);
}
// The same, within the head's resolution: a solution that close lies on
// the pieces it was solved with.
// An outflow the solve cannot tell from nothing: a ten-thousandth of the
// least tolerance a law is held to (the finest accuracy, 1e-5, times 1e-3
// cfs). A junction held by closed links alone floats on them, its head
// moving some 1e8 ft per cfs: a leak's line a few 1e-16 cfs from its kink
// put it on either side of the kink in turn, round after round.
constexpr double negligibleOutflow = 1e-12;

// Whether a head lies on the piece it was solved on: within its resolution,
// or where the two pieces' outflows differ by less than the solve can tell.
// (Asked of every outflow in every trial: the usual answer, on its piece,
// is kept inline.)
inline bool liesOnPiece(const pieceModel& p, std::uint8_t solved, double head) {
  if (pieceAt(p, head) == solved) return true;
  const std::uint8_t piece = pieceNear(p, solved, head);
  return piece == solved ||
         std::fabs(onPiece(p, solved, head).value - onPiece(p, piece, head).value) <= negligibleOutflow;
}

bool onItsPieces(const modelledJunction& j, double head) {
  return (!j.demand || liesOnPiece(j.demandModel, j.demandPiece, head)) &&
         (!j.leakage || liesOnPiece(j.leakageModel, j.leakagePiece, head));
}

// The heads at which a model may change piece: where each of its lines
// meets nothing and the most, and where its two lines cross.
int kinksOf(const pieceModel& p, double* kinks) {
  int count = 0;
  auto add = [&](double h) {
    if (std::isfinite(h)) kinks[count++] = h;
  };
  for (int k = 0; k < (p.twoLines ? 2 : 1); ++k) {
    const headLine& l = k == 0 ? p.line : p.second;
    if (!(l.slope > 0.0)) continue;
    add(l.head - l.value / l.slope);
    add(l.head + (p.most - l.value) / l.slope);
  }
  if (p.twoLines && p.line.slope != p.second.slope)
    add((p.second.value - p.line.value + p.line.slope * p.line.head - p.second.slope * p.second.head) /
        (p.line.slope - p.second.slope));
  return count;
}

// The heads at which a junction's models may change piece (up to ten).
int kinksOf(const modelledJunction& j, double* kinks) {
  int count = 0;
  if (j.demand) count += kinksOf(j.demandModel, kinks + count);
  if (j.leakage) count += kinksOf(j.leakageModel, kinks + count);
  return count;
}

// y = A x for the kept system without the models (x and y by row).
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

// The mean head of a leak's ends at the heads x (by row), and the mean of
// the step d over them.
double meanOf(const leakEnds& e, const std::vector<double>& x) {
  return 0.5 * ((e.from != 0 ? x[at(e.from)] : e.fromHead) + (e.to != 0 ? x[at(e.to)] : e.toHead));
}
double meanStep(const leakEnds& e, const std::vector<double>& d) {
  return 0.5 * ((e.from != 0 ? d[at(e.from)] : 0.0) + (e.to != 0 ? d[at(e.to)] : 0.0));
}

// Adds the leaks on their pieces at the heads x to the system: each end
// withdraws half the leak, a line in the mean head of slope s, so both ends'
// diagonals and their coefficient take s / 4. Keeps each leak's piece; where
// `moved` is given, marks both ends of each leak whose piece changed (their
// coefficient may have).
void addLeakPieces(model& m, const std::vector<double>& x, double* diagonal, double* offDiagonal, double* rhs,
                   std::uint8_t* moved = nullptr) {
  hydraulicState& s = m.hydraulics;
  for (modelledLeak& leak : s.modelledLeaks) {
    const leakEnds& e = leak.ends;
    const double u = meanOf(e, x);
    const std::uint8_t piece = pieceAt(leak.model, u);
    if (moved != nullptr && piece != leak.piece) {
      moved[e.from] = 1;  // row 0 is no junction's: a mark there is never read
      moved[e.to] = 1;
    }
    leak.piece = piece;
    const outflowLine line = onPiece(leak.model, piece, u);
    const double quarter = 0.25 * line.slope;
    // Half the leak, 0.5 (value + slope (mean - u)), at each junction end.
    const double constant = 0.5 * (line.slope * u - line.value);
    for (int side = 0; side < 2; ++side) {
      const int row = side == 0 ? e.from : e.to;
      if (row == 0) continue;
      const int other = side == 0 ? e.to : e.from;
      const double otherHead = side == 0 ? e.toHead : e.fromHead;
      diagonal[row] += quarter;
      rhs[row] += constant - (other == 0 ? quarter * otherHead : 0.0);
    }
    if (leak.coefficient != 0) offDiagonal[leak.coefficient] += quarter;
  }
}

// One round of the settling: the system with the leaks on their pieces at
// the heads x and every junction's models on theirs, solved (the solution
// in the right-hand side). It is summed as the trial's first system is
// (the kept system, the leaks in their order, then each junction's slope),
// so it differs from the system last factorised only on the rows whose
// pieces changed: only the columns those rows reach are factorised again.
// Each junction's outflow and slope at x are kept for the step.
int solveOnPieces(model& m) {
  hydraulicState& s = m.hydraulics;
  const int n = m.counts.junctionCount;
  const int* rows = m.sparse.nodeRows.data();
  const std::vector<double>& x = s.pieceHeads;
  double* rhs = s.rightHandSide.data();
  std::vector<double>& factored = s.pieceFactoredDiagonal;  // the diagonal the factor was made from
  std::vector<double>& off = s.pieceOffDiagonal;            // the coefficients, with the leaks'
  std::vector<double>& diagonal = s.leakDiagonal;           // the diagonal, with the leaks' and the slopes
  std::uint8_t* changed = s.pieceChangedRows.data();
  std::copy(s.keptDiagonal.begin(), s.keptDiagonal.end(), diagonal.begin());
  std::copy(s.keptOffDiagonal.begin(), s.keptOffDiagonal.end(), off.begin());
  std::copy(s.keptRightHandSide.begin(), s.keptRightHandSide.end(), s.rightHandSide.begin());
  addLeakPieces(m, x, diagonal.data(), off.data(), rhs, changed);
  for (std::size_t k = 0; k < s.modelled.size(); ++k) {
    modelledJunction& j = s.modelled[k];
    const auto row = at(rows[j.node]);
    const double h = x[row];
    const outflowLine point = rowSettingPieces(j, h);
    s.pieceOutflows[k] = point.value;
    s.pieceSlopes[k] = point.slope;
    diagonal[row] += point.slope;
    rhs[row] += point.slope * h - point.value;
  }
  for (int row = 1; row <= n; ++row) {
    const auto r = at(row);
    if (!sameBits(diagonal[r], factored[r])) {
      factored[r] = diagonal[r];
      changed[r] = 1;
    }
  }
  const int error = choleskyRefactorSolve(m.sparse, n, factored.data(), off.data(), s.pieceChangedRows,
                                          s.matrixDiagonal.data(), s.matrixOffDiagonal.data(), rhs);
  std::fill(s.pieceChangedRows.begin(), s.pieceChangedRows.end(), std::uint8_t{0});
  return error;
}

// Whether the solution in the right-hand side lies on the pieces it was
// solved with, every junction's and every leak's.
bool solutionOnItsPieces(const model& m) {
  const hydraulicState& s = m.hydraulics;
  const int* rows = m.sparse.nodeRows.data();
  const std::vector<double>& y = s.rightHandSide;
  for (const modelledJunction& j : s.modelled) {
    if (!onItsPieces(j, y[at(rows[j.node])])) return false;
  }
  for (const modelledLeak& leak : s.modelledLeaks) {
    if (!liesOnPiece(leak.model, leak.piece, meanOf(leak.ends, y))) return false;
  }
  return true;
}

// The share of the step d from x to the round's solution that lowers the
// energy most (d and A d kept in the state). The energy along d is convex
// and piecewise quadratic in the share a; its derivative
//   g(a) = (Ax - c)'d + a d'Ad + the models' outflows at x + a d, times d,
// grows with a (a leak's outflow times the mean of its ends' steps). The
// solution y = x + d satisfies (A + D) y = c + D x - r(x) for the models'
// slopes D and outflows r at x, so A d comes without a product:
// c - r(x) - D d - A x.
double settlingShare(model& m) {
  hydraulicState& s = m.hydraulics;
  const int n = m.counts.junctionCount;
  const int* rows = m.sparse.nodeRows.data();
  const double* rhs = s.rightHandSide.data();
  const std::vector<modelledJunction>& junctions = s.modelled;
  const std::vector<modelledLeak>& leaks = s.modelledLeaks;
  const std::vector<double>& x = s.pieceHeads;
  const std::vector<double>& ax = s.pieceProduct;
  const std::vector<double>& outflows = s.pieceOutflows;
  const std::vector<double>& slopes = s.pieceSlopes;
  std::vector<double>& ad = s.pieceStepProduct;
  std::vector<double>& d = s.pieceStep;
  std::vector<int>& crossing = s.pieceCrossing;  // junctions whose pieces change along the step
  std::vector<int>& crossingLeaks = s.leakCrossing;
  std::vector<double>& kinks = s.pieceKinks;
  double slope = 0.0;
  double curvature = 0.0;
  for (int row = 1; row <= n; ++row) {
    const auto r = at(row);
    d[r] = rhs[row] - x[r];
    ad[r] = s.keptRightHandSide[r] - ax[r];
    slope += (ax[r] - s.keptRightHandSide[r]) * d[r];
  }
  // The models on one piece all along the step add a line to g; only
  // those that cross a kink are taken point by point.
  crossing.clear();
  crossingLeaks.clear();
  kinks.clear();
  double linearValue = 0.0;
  double linearSlope = 0.0;
  for (std::size_t k = 0; k < junctions.size(); ++k) {
    const modelledJunction& j = junctions[k];
    const auto row = at(rows[j.node]);
    ad[row] -= outflows[k] + slopes[k] * d[row];
    if (d[row] == 0.0) continue;
    if (samePieces(j, x[row] + d[row])) {
      linearValue += outflows[k] * d[row];
      linearSlope += slopes[k] * d[row] * d[row];
      continue;
    }
    crossing.push_back(static_cast<int>(k));
    double heads[10];
    const int count = kinksOf(j, heads);
    for (int c = 0; c < count; ++c) {
      const double a = (heads[c] - x[row]) / d[row];
      if (a > 0.0 && a < 1.0) kinks.push_back(a);
    }
  }
  for (std::size_t k = 0; k < leaks.size(); ++k) {
    const modelledLeak& leak = leaks[k];
    const leakEnds& e = leak.ends;
    const double u = meanOf(e, x);
    const double du = meanStep(e, d);
    const outflowLine line = onPiece(leak.model, leak.piece, u);
    const double share = 0.5 * (line.value + line.slope * du);
    if (e.from != 0) ad[at(e.from)] -= share;
    if (e.to != 0) ad[at(e.to)] -= share;
    if (du == 0.0) continue;
    if (pieceAt(leak.model, u + du) == leak.piece) {
      linearValue += line.value * du;
      linearSlope += line.slope * du * du;
      continue;
    }
    crossingLeaks.push_back(static_cast<int>(k));
    double heads[6];
    const int count = kinksOf(leak.model, heads);
    for (int c = 0; c < count; ++c) {
      const double a = (heads[c] - u) / du;
      if (a > 0.0 && a < 1.0) kinks.push_back(a);
    }
  }
  for (int row = 1; row <= n; ++row) curvature += d[at(row)] * ad[at(row)];
  auto derivative = [&](double a) {
    double value = slope + a * curvature + linearValue + a * linearSlope;
    for (const int k : crossing) {
      const modelledJunction& j = junctions[at(k)];
      const auto row = at(rows[j.node]);
      value += rowAt(j, x[row] + a * d[row]).value * d[row];
    }
    for (const int k : crossingLeaks) {
      const modelledLeak& leak = leaks[at(k)];
      const leakEnds& e = leak.ends;
      const double u = meanOf(e, x) + a * meanStep(e, d);
      value += onPiece(leak.model, pieceAt(leak.model, u), u).value * meanStep(e, d);
    }
    return value;
  };
  // The step goes to where g vanishes, or all the way. g is linear between
  // the kinks: the root is found among those, then on the line between the
  // two that hold it.
  double high = 1.0;
  double highValue = derivative(1.0);
  if (!(highValue > 0.0)) return 1.0;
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
  return highValue > lowValue ? std::clamp(low + (high - low) * (-lowValue / (highValue - lowValue)), low, high) : low;
}

// The pieces settled from the heads x (the first solution's), until a
// solution lies on the pieces it was solved with (true) or the rounds run
// out (false). Each round solves the system with every model on the piece x
// lies on (its Newton step, the models being straight on each piece) and
// keeps the step only as far as it lowers the energy
// 1/2 x'Ax - c'x + the models' integrals, whose gradient vanishes where the
// system and the models balance: the pieces then cannot take turns for ever.
bool settlePieces(model& m, int& error) {
  hydraulicState& s = m.hydraulics;
  const int n = m.counts.junctionCount;
  std::vector<double>& x = s.pieceHeads;
  std::vector<double>& ax = s.pieceProduct;  // A x, kept in step with x
  multiplyKept(m, x, ax);
  s.pieceStepProduct.assign(at(n + 1), 0.0);
  s.pieceOutflows.assign(s.modelled.size(), 0.0);
  s.pieceSlopes.assign(s.modelled.size(), 0.0);
  s.leakDiagonal.resize(s.keptDiagonal.size());  // filled from the kept diagonal each round
  s.pieceChangedRows.assign(at(n + 1), 0);
  s.pieceStep.assign(at(n + 1), 0.0);
  for (int round = 1; round <= maxRounds; ++round) {
    error = solveOnPieces(m);
    if (error != 0) return false;
    if (solutionOnItsPieces(m)) return true;
    if (round == maxRounds) {
      ++s.roundsRanOut;
      return false;
    }
    const double share = settlingShare(m);
    // No share of the step lowers the energy: the rounds would repeat it.
    if (!(share > 0.0)) return false;
    for (int row = 1; row <= n; ++row) {
      const auto r = at(row);
      x[r] += share * s.pieceStep[r];
      ax[r] += share * s.pieceStepProduct[r];
    }
  }
  return false;
}

int settleModels(model& m) {
  hydraulicState& s = m.hydraulics;
  sparseState& sparse = m.sparse;
  const int n = m.counts.junctionCount;
  double* rhs = s.rightHandSide.data();
  s.piecesSettled = true;
  if (s.modelled.empty() && s.modelledLeaks.empty())
    return choleskySolve(sparse, n, s.matrixDiagonal.data(), s.matrixOffDiagonal.data(), rhs);
  const int* rows = sparse.nodeRows.data();
  // The system without the models is kept: the factorisation works in place.
  s.keptDiagonal = s.matrixDiagonal;
  s.keptOffDiagonal = s.matrixOffDiagonal;
  s.keptRightHandSide = s.rightHandSide;
  // Sized only: the settling fills it before it reads it.
  s.pieceOffDiagonal.resize(s.matrixOffDiagonal.size());
  // First with the pieces of the heads the trial starts from.
  std::vector<double>& x = s.pieceHeads;
  x.assign(at(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) x[at(rows[i])] = m.nodeHeads[at(i)];
  addLeakPieces(m, x, s.matrixDiagonal.data(), s.matrixOffDiagonal.data(), rhs);
  for (modelledJunction& j : s.modelled) {
    const auto row = at(rows[j.node]);
    const double h = m.nodeHeads[at(j.node)];
    const outflowLine point = rowSettingPieces(j, h);
    s.matrixDiagonal[row] += point.slope;
    rhs[row] += point.slope * h - point.value;
  }
  // The diagonal factorised, for the settling's rounds: they factorise
  // again only the columns their changes reach.
  s.pieceFactoredDiagonal = s.matrixDiagonal;
  int error = choleskySolve(sparse, n, s.matrixDiagonal.data(), s.matrixOffDiagonal.data(), rhs);
  if (error != 0) return error;
  x.assign(rhs, rhs + n + 1);
  if (solutionOnItsPieces(m)) return 0;
  if (!settlePieces(m, error)) {
    if (error != 0) return error;
    // The heads solved stand, but the pieces have not settled: the trials
    // go on.
    s.piecesSettled = false;
  }
  return 0;
}

// The derivative of the network's energy at the share a of the trial's
// step, taken against the heads the trial solved; NaN where a link's loss
// is no function of its flow. At the whole step (`keep`) the outflows'
// points are kept: they are the next trial's, should it be taken.
double energySlope(model& m, double a, bool keep) {
  hydraulicState& s = m.hydraulics;
  const double* heads = m.nodeHeads.data();
  double sum = 0.0;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const double step = s.linkSteps[at(k)];
    if (step == 0.0) continue;
    const linkRecord& l = m.links[at(k)];
    // At the start a link's loss is its linearisation's there: its miss of
    // the heads is its step over its conductance.
    const double p = s.inverseGradients[at(k)];
    const double miss = a == 0.0 && p > 0.0 ? -step / p
                                            : headLossNear(m, k, m.linkFlows[at(k)] + a * step) -
                                                  (heads[l.fromNode] - heads[l.toNode]);
    sum += miss * step;
  }
  if (!std::isfinite(sum)) return std::numeric_limits<double>::quiet_NaN();
  // An outflow's term: the pressure its law gives it at the share a, less
  // the head it is withdrawn at, times its change.
  auto term = [&](const outflowLaw& law, lawPoint& point, double q, double step, double head) {
    if (step == 0.0) return 0.0;
    const double moved = std::clamp(q + a * step, 0.0, law.most);
    lawPoint scratch = point;
    const double x = pressureOf(law, keep ? point : scratch, moved);
    return (law.start + x - head) * step;
  };
  for (const modelledJunction& j : s.modelled) {
    const auto i = at(j.node);
    const nodeRecord& n = m.nodes[i];
    const junctionLaws& laws = s.laws[i];
    if (j.demand) sum += term(laws.demandLaw, s.demandPoints[i], n.pddDemand, s.demandSteps[i], heads[i]);
    if (j.leakage) sum += term(laws.leakageLaw, s.leakagePoints[i], n.leakage, s.leakageSteps[i], heads[i]);
  }
  if (m.options.pddModel == 4) {
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const double step = s.leakSteps[at(k)];
      if (step == 0.0) continue;
      const linkRecord& l = m.links[at(k)];
      const outflowLaw& law = s.pipeLaws[at(k)];
      const double mean = 0.5 * (heads[l.fromNode] + heads[l.toNode]);
      const double moved = std::clamp(l.leakFlow + a * step, 0.0, law.most);
      lawPoint& point = s.leakPoints[at(k)];
      double x = point.pressure;
      if (!sameBits(point.outflow, moved)) {
        x = leakLawPressure(m, k, moved);
        if (keep) point = {moved, x};
      }
      sum += (law.start + x - mean) * step;
    }
  }
  return sum;
}

// The network's energy at the share a of the trial's step less its energy
// at the start, each outflow and link moved as energySlope moves it: the
// links' loss integrals and the laws' pressure integrals, less the solved
// heads times what each carries or withdraws (along a step that keeps
// every balance these add up to the fixed heads' share of the energy).
// With it, the sum of the terms' sizes, whose rounding it cannot tell
// from nought.
struct energyChange {
  double change = 0.0;
  double size = 0.0;
};
energyChange energyAlong(const model& m, double a) {
  const hydraulicState& s = m.hydraulics;
  const double* heads = m.nodeHeads.data();
  energyChange e;
  auto add = [&](double term, double scale) {
    e.change += term;
    e.size += std::fabs(scale);
  };
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const double step = s.linkSteps[at(k)];
    if (step == 0.0) continue;
    const linkRecord& l = m.links[at(k)];
    const double q = m.linkFlows[at(k)];
    const double loss = headLossIntegral(m, k, q, q + a * step);
    const double drop = heads[l.fromNode] - heads[l.toNode];
    add(loss - drop * a * step, std::fabs(loss) + std::fabs(drop * a * step));
  }
  auto outflow = [&](const outflowLaw& law, double q, double step, double head) {
    if (step == 0.0) return;
    const double moved = std::clamp(q + a * step, 0.0, law.most);
    const double area = pressureIntegral(law, moved) - pressureIntegral(law, q);
    add(area + (law.start - head) * (moved - q), std::fabs(area) + std::fabs((law.start - head) * (moved - q)));
  };
  for (const modelledJunction& j : s.modelled) {
    const auto i = at(j.node);
    const nodeRecord& n = m.nodes[i];
    const junctionLaws& laws = s.laws[i];
    if (j.demand) outflow(laws.demandLaw, n.pddDemand, s.demandSteps[i], heads[i]);
    if (j.leakage) outflow(laws.leakageLaw, n.leakage, s.leakageSteps[i], heads[i]);
  }
  if (m.options.pddModel == 4) {
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const linkRecord& l = m.links[at(k)];
      outflow(s.pipeLaws[at(k)], l.leakFlow, s.leakSteps[at(k)], 0.5 * (heads[l.fromNode] + heads[l.toNode]));
    }
  }
  return e;
}

// Whether the energy falls by at least a share of what the derivative at
// the start promises for the share a of the step (Armijo's test). The
// derivative grows along the step, so a step still falling at its end by
// that much falls by more over the whole of it; only a step that ends
// rising, or flatter, weighs the energy itself.
constexpr double sufficientDecrease = 1e-4;
bool fallsEnough(const model& m, double a, double start, double end) {
  const double promised = sufficientDecrease * a * start;
  if (end <= sufficientDecrease * start) return true;
  const energyChange e = energyAlong(m, a);
  if (!std::isfinite(e.change)) return true;  // no energy to weigh: as the derivative says
  return e.change <= promised + 64.0 * std::numeric_limits<double>::epsilon() * e.size;
}

// Each modelled outflow whose model misses its law at the heads x (by row)
// by more than the refined share of its tolerance is modelled again from
// where its model puts it there, towards those heads; whether any was.
bool remodelMissedOutflows(model& m, const std::vector<double>& x) {
  hydraulicState& s = m.hydraulics;
  const int* rows = m.sparse.nodeRows.data();
  bool any = false;
  for (modelledJunction& j : s.modelled) {
    const double h = x[at(rows[j.node])];
    const nodeRecord& n = m.nodes[at(j.node)];
    const double demand = j.demand ? onPiece(j.demandModel, pieceAt(j.demandModel, h), h).value : n.pddDemand;
    const double leakage = j.leakage ? onPiece(j.leakageModel, pieceAt(j.leakageModel, h), h).value : 0.0;
    if (junctionMeetsLaws(m, j.node, leakage, demand, h, refinedShare)) continue;
    const junctionLaws& laws = s.laws[at(j.node)];
    if (j.demand) j.demandModel = modelOf(laws.demandLaw, demand, h);
    if (j.leakage) j.leakageModel = modelOf(laws.leakageLaw, leakage, h);
    any = true;
  }
  for (modelledLeak& leak : s.modelledLeaks) {
    const double mean = meanOf(leak.ends, x);
    const double value = onPiece(leak.model, pieceAt(leak.model, mean), mean).value;
    if (leakMeetsLaw(m, leak.link, value, mean, refinedShare)) continue;
    leak.model = modelOf(s.pipeLaws[at(leak.link)], value, mean);
    any = true;
  }
  return any;
}

}  // namespace

int solveWithModels(model& m) {
  try {
    return settleModels(m);
  } catch (const std::bad_alloc&) {
    return missingWorkSpace;
  }
}

int refineWithModels(model& m) {
  hydraulicState& s = m.hydraulics;
  if (s.modelled.empty() && s.modelledLeaks.empty()) return 0;
  const int* rows = m.sparse.nodeRows.data();
  try {
    for (int round = 0; round < maxRefinements; ++round) {
      if (!remodelMissedOutflows(m, s.rightHandSide)) return 0;
      // The system as assembled (the factorisation worked in place), its
      // pieces first those of the heads last solved.
      for (int i = 1; i <= m.counts.junctionCount; ++i) m.nodeHeads[at(i)] = s.rightHandSide[at(rows[i])];
      std::copy(s.keptDiagonal.begin(), s.keptDiagonal.end(), s.matrixDiagonal.begin());
      std::copy(s.keptOffDiagonal.begin(), s.keptOffDiagonal.end(), s.matrixOffDiagonal.begin());
      std::copy(s.keptRightHandSide.begin(), s.keptRightHandSide.end(), s.rightHandSide.begin());
      const int error = settleModels(m);
      if (error != 0) return error;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return missingWorkSpace;
  }
}

double energyStep(model& m, double most) {
  constexpr int maxEvaluations = 12;
  constexpr int maxHalvings = 30;
  const double start = energySlope(m, 0.0, false);
  // Not a descent (a step lost in rounding) or no energy to weigh: whole.
  if (!(start < 0.0)) return most;
  double high = most;
  double highValue = energySlope(m, most, true);
  // Still falling at its end, or not weighed; or rising there by far less
  // than it fell at the start, as a Newton step close to its solution does:
  // the whole step, where it lowers the energy enough.
  if (!std::isfinite(highValue)) return most;
  if (!(highValue > wholeStepRise * -start) && fallsEnough(m, most, start, highValue)) return most;
  double low = 0.0;
  double lowValue = start;
  // Regula falsi, halving the kept end's value when the same end stays
  // twice (Illinois): the derivative is monotone, so the bracket holds.
  int kept = 0;
  double share = most;
  double value = highValue;
  for (int evaluation = 0; evaluation < maxEvaluations; ++evaluation) {
    share = low + (high - low) * (-lowValue / (highValue - lowValue));
    if (!(share > low && share < high)) share = 0.5 * (low + high);
    value = energySlope(m, share, false);
    if (!std::isfinite(value)) return most;
    if (std::fabs(value) <= 0.1 * -start) break;
    if (value < 0.0) {
      low = share;
      lowValue = value;
      if (kept == -1) highValue *= 0.5;
      kept = -1;
    } else {
      high = share;
      highValue = value;
      if (kept == 1) lowValue *= 0.5;
      kept = 1;
    }
  }
  // The share found, halved until the energy falls enough.
  for (int halving = 0; halving < maxHalvings && !fallsEnough(m, share, start, value); ++halving) {
    share *= 0.5;
    value = energySlope(m, share, false);
  }
  return share;
}

}  // namespace hydra
