#include "engine/sparse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>

#include "engine/model.h"
#include "engine/sparse_ordering.h"
#include "engine/status.h"

namespace hydra {

namespace {

// Set-up lists hold each node's entries oldest first, so that adding an entry
// at the head of the list is a push_back; "list order" (newest first) is the
// reverse of the storage order.

std::uint64_t pairKey(int a, int b) {
  const auto lo = static_cast<std::uint32_t>(std::min(a, b));
  const auto hi = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

// From this many stored entries on, the factorisation copies the values into
// column order first: the scattered reads of a coefficient array beyond the
// processor's caches cost more than the two sequential copies.
constexpr int columnOrderThreshold = 1 << 15;

// Column j of the factor takes the contributions of every earlier column
// k with an entry in row j. Those columns wait on a chain per row: a
// column joins the chain of the row of its next entry once the column of
// its previous entry is done, newest first. The walk depends only on the
// structure, so it is taken once per opening and every factorisation
// replays it.
void scheduleElimination(sparseState& s, int n) {
  const int* start = s.columnStart.data();
  const int* rows = s.columnRows.data();
  const int entries = start[n + 1] - 1;
  std::vector<int> link(static_cast<std::size_t>(n + 1), 0);   // chain heads by row, links by column
  std::vector<int> first(static_cast<std::size_t>(n + 1), 0);  // each column's entry in the current row
  s.updateStart.assign(static_cast<std::size_t>(n + 2), 0);
  s.updates.assign(2 * static_cast<std::size_t>(entries), 0);
  std::size_t u = 0;
  auto join = [&](int column, int p) {
    first[static_cast<std::size_t>(column)] = p;
    const int row = rows[p];
    link[static_cast<std::size_t>(column)] = link[static_cast<std::size_t>(row)];
    link[static_cast<std::size_t>(row)] = column;
  };
  for (int j = 1; j <= n; ++j) {
    s.updateStart[static_cast<std::size_t>(j)] = static_cast<int>(u / 2);
    int k = link[static_cast<std::size_t>(j)];
    while (k != 0) {
      const int next = link[static_cast<std::size_t>(k)];
      const int p = first[static_cast<std::size_t>(k)];
      s.updates[u++] = p;
      s.updates[u++] = start[k + 1];
      if (p + 1 < start[k + 1]) join(k, p + 1);
      k = next;
    }
    if (start[j] < start[j + 1]) join(j, start[j]);
  }
  s.updateStart[static_cast<std::size_t>(n + 1)] = static_cast<int>(u / 2);
}

// What an opening adds to the structure and a closing takes away again, all
// cheap to make from the kept ordering and columns: the plain adjacency
// lists (every link at both its end nodes, parallel ones included, newest
// first), the elimination schedule and the work space of the
// factorisation.
void openForSolver(model& m) {
  sparseState& s = m.sparse;
  const int n = m.counts.junctionCount;
  scheduleElimination(s, n);
  s.adjacencyLists.assign(static_cast<std::size_t>(m.counts.nodeCount + 1), {});
  for (int k = m.counts.linkCount; k >= 1; --k) {
    const linkRecord& l = m.links[static_cast<std::size_t>(k)];
    s.adjacencyLists[static_cast<std::size_t>(l.fromNode)].push_back({l.toNode, k});
    s.adjacencyLists[static_cast<std::size_t>(l.toNode)].push_back({l.fromNode, k});
  }
  const int entries = s.columnStart[static_cast<std::size_t>(n + 1)];
  if (entries > columnOrderThreshold) s.columnValues.assign(static_cast<std::size_t>(entries), 0.0);
  s.choleskyTemp.assign(static_cast<std::size_t>(n + 1), 0.0);
}

class sparseBuilder {
 public:
  sparseBuilder(model& m, int denseRows) : m_(m), s_(m.sparse), denseRows_(denseRows) {}

  void build() {
    const int nodeCount = m_.counts.nodeCount;
    const int linkCount = m_.counts.linkCount;
    const int n = m_.counts.junctionCount;
    s_.orderedNodes.assign(static_cast<std::size_t>(nodeCount + 1), 0);
    s_.nodeRows.assign(static_cast<std::size_t>(nodeCount + 1), 0);
    s_.linkCoefficientIndex.assign(static_cast<std::size_t>(linkCount + 1), 0);

    buildLists();
    for (auto& list : lists_) std::erase_if(list, [](const adjacencyEntry& e) { return e.node == 0; });
    s_.coefficientCount = linkCount;
    orderByMinimumDegree(m_, lists_, s_, denseRows_);
    storeSparse(n);
    lists_ = entryLists{};
    orderSparse(n);

    openForSolver(m_);
  }

 private:
  // Each link at both its end nodes; a link parallel to an earlier one
  // (between the same two nodes, either direction) shares that one's
  // coefficient and is entered with node 0, to be removed.
  void buildLists() {
    lists_.assign(static_cast<std::size_t>(m_.counts.nodeCount + 1), {});
    std::unordered_map<std::uint64_t, int> firstLink;
    firstLink.reserve(static_cast<std::size_t>(m_.counts.linkCount) * 2);
    for (int k = 1; k <= m_.counts.linkCount; ++k) {
      const linkRecord& l = m_.links[static_cast<std::size_t>(k)];
      const int i = l.fromNode;
      const int j = l.toNode;
      const auto [it, inserted] = firstLink.try_emplace(pairKey(i, j), k);
      const bool parallel = !inserted;
      s_.linkCoefficientIndex[static_cast<std::size_t>(k)] = parallel ? it->second : k;
      lists_[static_cast<std::size_t>(i)].push_back({parallel ? 0 : j, k});
      lists_[static_cast<std::size_t>(j)].push_back({parallel ? 0 : i, k});
    }
  }

  void storeSparse(int n) {
    s_.columnStart.assign(static_cast<std::size_t>(n + 2), 0);
    s_.columnRows.assign(static_cast<std::size_t>(s_.coefficientCount + 2), 0);
    s_.columnCoefficients.assign(static_cast<std::size_t>(s_.coefficientCount + 2), 0);
    int next = 1;
    s_.columnStart[1] = 1;
    for (int i = 1; i <= n; ++i) {
      const auto& list = lists_[static_cast<std::size_t>(s_.orderedNodes[static_cast<std::size_t>(i)])];
      for (auto e = list.rbegin(); e != list.rend(); ++e) {
        const int r = s_.nodeRows[static_cast<std::size_t>(e->node)];
        if (i < r && r <= n) {
          s_.columnRows[static_cast<std::size_t>(next)] = r;
          s_.columnCoefficients[static_cast<std::size_t>(next)] = e->link;
          ++next;
        }
      }
      s_.columnStart[static_cast<std::size_t>(i + 1)] = next;
    }
  }

  static void transposeSparse(int n, const std::vector<int>& start, const std::vector<int>& rows,
                              const std::vector<int>& values, const std::vector<int>& tStart,
                              std::vector<int>& tRows, std::vector<int>& tValues, std::vector<int>& counts) {
    std::fill(counts.begin(), counts.end(), 0);
    for (int i = 1; i <= n; ++i) {
      for (int p = start[static_cast<std::size_t>(i)]; p < start[static_cast<std::size_t>(i + 1)]; ++p) {
        const int r = rows[static_cast<std::size_t>(p)];
        const int q = tStart[static_cast<std::size_t>(r)] + counts[static_cast<std::size_t>(r)];
        tRows[static_cast<std::size_t>(q)] = i;
        tValues[static_cast<std::size_t>(q)] = values[static_cast<std::size_t>(p)];
        ++counts[static_cast<std::size_t>(r)];
      }
    }
  }

  // Two transposes leave every column's rows in increasing order.
  void orderSparse(int n) {
    std::vector<int> tStart(static_cast<std::size_t>(n + 2), 0);
    std::vector<int> tRows(s_.columnRows.size(), 0);
    std::vector<int> tValues(s_.columnCoefficients.size(), 0);
    std::vector<int> counts(static_cast<std::size_t>(n + 2), 0);
    for (int p = 1; p < s_.columnStart[static_cast<std::size_t>(n + 1)]; ++p)
      ++counts[static_cast<std::size_t>(s_.columnRows[static_cast<std::size_t>(p)])];
    tStart[1] = 1;
    for (int i = 1; i <= n; ++i)
      tStart[static_cast<std::size_t>(i + 1)] = tStart[static_cast<std::size_t>(i)] + counts[static_cast<std::size_t>(i)];
    transposeSparse(n, s_.columnStart, s_.columnRows, s_.columnCoefficients, tStart, tRows, tValues, counts);
    transposeSparse(n, tStart, tRows, tValues, s_.columnStart, s_.columnRows, s_.columnCoefficients, counts);
  }

  model& m_;
  sparseState& s_;
  const int denseRows_;
  entryLists lists_;
};

}  // namespace

// What the structure is built from: the counts and every link's end nodes.
std::uint64_t structureKey(const model& m) {
  std::uint64_t key = 0x9e3779b97f4a7c15ULL;
  auto mix = [&key](std::uint64_t v) {
    key ^= v + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2);
    key *= 0xbf58476d1ce4e5b9ULL;
    key ^= key >> 31;
  };
  mix(static_cast<std::uint32_t>(m.counts.nodeCount));
  mix(static_cast<std::uint32_t>(m.counts.junctionCount));
  mix(static_cast<std::uint32_t>(m.counts.linkCount));
  for (int k = 1; k <= m.counts.linkCount && static_cast<std::size_t>(k) < m.links.size(); ++k) {
    const linkRecord& l = m.links[static_cast<std::size_t>(k)];
    mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(l.fromNode)) << 32) |
        static_cast<std::uint32_t>(l.toNode));
  }
  return key;
}

int createSparseMatrix(model& m, int denseRows) {
  sparseState& s = m.sparse;
  const std::uint64_t key = structureKey(m);
  if (s.kept && s.key == key) {
    // The same network as at the last opening: its structure still holds.
    if (s.built()) return 0;
    try {
      openForSolver(m);
    } catch (const std::bad_alloc&) {
      return errMemory;
    }
    return 0;
  }
  s = sparseState{};
  try {
    sparseBuilder(m, denseRows).build();
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  s.key = key;
  s.kept = true;
  return 0;
}

void closeSparse(model& m) {
  sparseState& s = m.sparse;
  if (!s.kept) {
    s = sparseState{};
    return;
  }
  s.adjacencyLists = entryLists{};
  s.updateStart = std::vector<int>{};
  s.updates = std::vector<int>{};
  s.choleskyTemp = std::vector<double>{};
  s.columnValues = std::vector<double>{};
}

void freeSparse(model& m) { m.sparse = sparseState{}; }

namespace {

// The factorisation and both substitutions on the fixed structure, in the
// order the elimination schedule gives. value(q) is the off-diagonal value
// of stored entry q, wherever the caller keeps it.
// With redo, only the columns it marks are factorised (their values the
// matrix's, the others already the factor's).
template <class valueAt>
int factorAndSolve(const sparseState& s, int n, double* diag, double* b, double* temp, valueAt value,
                   const std::uint8_t* redo = nullptr) {
  const int* start = s.columnStart.data();
  const int* rows = s.columnRows.data();
  const int* updateStart = s.updateStart.data();
  const int* updates = s.updates.data();
  for (int j = 1; j <= n; ++j) {
    if (redo != nullptr && redo[j] == 0) continue;
    double sum = 0.0;
    for (int u = updateStart[j]; u < updateStart[j + 1]; ++u) {
      const int p = updates[2 * u];
      const int columnEnd = updates[2 * u + 1];
      const double l = value(p);
      sum += l * l;
      for (int q = p + 1; q < columnEnd; ++q) temp[rows[q]] += value(q) * l;
    }
    const double d = diag[j] - sum;
    if (!(d > 0.0)) return j;  // zero, negative or not a number
    const double pivot = std::sqrt(d);
    diag[j] = pivot;
    for (int q = start[j]; q < start[j + 1]; ++q) {
      value(q) = (value(q) - temp[rows[q]]) / pivot;
      temp[rows[q]] = 0.0;
    }
  }
  for (int j = 1; j <= n; ++j) {
    const double x = b[j] / diag[j];
    b[j] = x;
    for (int q = start[j]; q < start[j + 1]; ++q) b[rows[q]] -= value(q) * x;
  }
  for (int j = n; j >= 1; --j) {
    double x = b[j];
    for (int q = start[j]; q < start[j + 1]; ++q) x -= value(q) * b[rows[q]];
    b[j] = x / diag[j];
  }
  return 0;
}

}  // namespace

int choleskySolve(sparseState& s, int n, double* diag, double* off, double* b) {
  if (n <= 0) return 0;
  const auto size = static_cast<std::size_t>(n + 1);
  if (s.columnStart.size() < size + 1 || s.updateStart.size() < size + 1 || s.choleskyTemp.size() < size)
    return -errMemory;
  std::fill(s.choleskyTemp.begin(), s.choleskyTemp.end(), 0.0);
  const int* coef = s.columnCoefficients.data();
  const int end = s.columnStart[size];
  if (s.columnValues.size() < static_cast<std::size_t>(end))
    return factorAndSolve(s, n, diag, b, s.choleskyTemp.data(), [off, coef](int q) -> double& { return off[coef[q]]; });
  // A large factor is worked on in column order, so that the inner loops
  // read their values in sequence; the result goes back to the caller's
  // order, and a column not reached goes back as it came.
  double* l = s.columnValues.data();
  for (int p = 1; p < end; ++p) l[p] = off[coef[p]];
  const int code = factorAndSolve(s, n, diag, b, s.choleskyTemp.data(), [l](int q) -> double& { return l[q]; });
  for (int p = 1; p < end; ++p) off[coef[p]] = l[p];
  return code;
}

int choleskyRefactorSolve(sparseState& s, int n, const double* diag, const double* off,
                          std::vector<std::uint8_t>& changed, double* factorDiag, double* factorOff, double* b) {
  if (n <= 0) return 0;
  const auto size = static_cast<std::size_t>(n + 1);
  if (s.columnStart.size() < size + 1 || s.updateStart.size() < size + 1 || s.choleskyTemp.size() < size ||
      changed.size() < size)
    return -errMemory;
  const int* start = s.columnStart.data();
  const int* rows = s.columnRows.data();
  const int* coef = s.columnCoefficients.data();
  std::uint8_t* redo = changed.data();
  // A column changes with any earlier one that folds into it, so with its
  // parent in the elimination tree: its first row below the diagonal.
  for (int j = 1; j <= n; ++j) {
    if (redo[j] != 0 && start[j] < start[j + 1]) redo[rows[start[j]]] = 1;
  }
  for (int j = 1; j <= n; ++j) {
    if (redo[j] == 0) continue;
    factorDiag[j] = diag[j];
    for (int q = start[j]; q < start[j + 1]; ++q) factorOff[coef[q]] = off[coef[q]];
  }
  std::fill(s.choleskyTemp.begin(), s.choleskyTemp.end(), 0.0);
  const int end = start[n + 1];
  if (s.columnValues.size() < static_cast<std::size_t>(end))
    return factorAndSolve(
        s, n, factorDiag, b, s.choleskyTemp.data(), [factorOff, coef](int q) -> double& { return factorOff[coef[q]]; },
        redo);
  double* l = s.columnValues.data();
  for (int p = 1; p < end; ++p) l[p] = factorOff[coef[p]];
  const int code =
      factorAndSolve(s, n, factorDiag, b, s.choleskyTemp.data(), [l](int q) -> double& { return l[q]; }, redo);
  for (int p = 1; p < end; ++p) factorOff[coef[p]] = l[p];
  return code;
}

}  // namespace hydra
