#include "engine/sparse.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>

#include "engine/model.h"
#include "engine/status.h"

namespace hydra {

namespace {

// Set-up lists hold each node's entries oldest first, so that adding an entry
// at the head of the list is a push_back; "list order" (newest first) is the
// reverse of the storage order.
using entryLists = std::vector<std::vector<adjacencyEntry>>;

std::uint64_t pairKey(int a, int b) {
  const auto lo = static_cast<std::uint32_t>(std::min(a, b));
  const auto hi = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

// Minimum over positions of (degree, position): a tournament tree whose
// leaves are positions 1..n holding the degree of the node there, with
// eliminated positions held at INT_MAX. The root is then the earliest
// position of least degree among the uneliminated ones, which is what a
// linear scan with a strict "less than" finds.
class degreeTree {
 public:
  explicit degreeTree(int n) {
    size_ = 1;
    while (size_ < n + 1) size_ *= 2;
    value_.assign(static_cast<std::size_t>(size_), INT_MAX);
    tree_.assign(static_cast<std::size_t>(2 * size_), 0);
    for (int i = 0; i < size_; ++i) tree_[static_cast<std::size_t>(size_ + i)] = i;
    for (int i = size_ - 1; i >= 1; --i) pull(i);
  }
  void set(int position, int degree) {
    value_[static_cast<std::size_t>(position)] = degree;
    for (int i = (size_ + position) / 2; i >= 1; i /= 2) pull(i);
  }
  [[nodiscard]] int bestPosition() const { return tree_[1]; }
  [[nodiscard]] int valueAt(int position) const { return value_[static_cast<std::size_t>(position)]; }

 private:
  void pull(int i) {
    const int a = tree_[static_cast<std::size_t>(2 * i)];
    const int b = tree_[static_cast<std::size_t>(2 * i + 1)];
    // Ties go to the smaller position, which is always the left child's.
    tree_[static_cast<std::size_t>(i)] =
        value_[static_cast<std::size_t>(b)] < value_[static_cast<std::size_t>(a)] ? b : a;
  }
  int size_ = 1;
  std::vector<int> value_;  // per position
  std::vector<int> tree_;   // per tree node: the winning position
};

// From this many stored entries on, the factorisation copies the values into
// column order first: the scattered reads of a coefficient array beyond the
// processor's caches cost more than the two sequential copies.
constexpr int columnOrderThreshold = 1 << 15;

class sparseBuilder {
 public:
  explicit sparseBuilder(model& m) : m_(m), s_(m.sparse) {}

  void build() {
    const int nodeCount = m_.counts.nodeCount;
    const int linkCount = m_.counts.linkCount;
    const int n = m_.counts.junctionCount;
    s_.orderedNodes.assign(static_cast<std::size_t>(nodeCount + 1), 0);
    s_.nodeRows.assign(static_cast<std::size_t>(nodeCount + 1), 0);
    s_.linkCoefficientIndex.assign(static_cast<std::size_t>(linkCount + 1), 0);
    degrees_.assign(static_cast<std::size_t>(nodeCount + 1), 0);

    buildLists(true);
    removeParallelLinks();
    countDegrees();
    s_.coefficientCount = linkCount;
    reorderNodes();
    storeSparse(n);
    lists_.clear();
    junctionNeighbours_.clear();
    linkedTo_.clear();
    orderSparse(n);

    buildLists(false);
    s_.adjacencyLists = std::move(lists_);
    for (auto& list : s_.adjacencyLists) std::reverse(list.begin(), list.end());
    degrees_.clear();

    scheduleElimination(n);
    const int entries = s_.columnStart[static_cast<std::size_t>(n + 1)];
    if (entries > columnOrderThreshold) s_.columnValues.assign(static_cast<std::size_t>(entries), 0.0);
    s_.choleskyTemp.assign(static_cast<std::size_t>(n + 1), 0.0);
  }

 private:
  void buildLists(bool findParallels) {
    const int nodeCount = m_.counts.nodeCount;
    lists_.assign(static_cast<std::size_t>(nodeCount + 1), {});
    std::unordered_map<std::uint64_t, int> firstLink;
    if (findParallels) firstLink.reserve(static_cast<std::size_t>(m_.counts.linkCount) * 2);
    for (int k = 1; k <= m_.counts.linkCount; ++k) {
      const linkRecord& l = m_.links[static_cast<std::size_t>(k)];
      const int i = l.fromNode;
      const int j = l.toNode;
      bool parallel = false;
      if (findParallels) {
        // The first link between two nodes (either direction) owns the
        // coefficient; later ones share it.
        const auto [it, inserted] = firstLink.try_emplace(pairKey(i, j), k);
        parallel = !inserted;
        s_.linkCoefficientIndex[static_cast<std::size_t>(k)] = parallel ? it->second : k;
      }
      lists_[static_cast<std::size_t>(i)].push_back({parallel ? 0 : j, k});
      lists_[static_cast<std::size_t>(j)].push_back({parallel ? 0 : i, k});
    }
  }

  void removeParallelLinks() {
    junctionNeighbours_.assign(lists_.size(), {});
    linkedTo_.assign(lists_.size(), 0);
    stamp_ = 0;
    for (std::size_t i = 1; i < lists_.size(); ++i) {
      auto& list = lists_[i];
      std::erase_if(list, [](const adjacencyEntry& e) { return e.node == 0; });
      if (!m_.isJunction(static_cast<int>(i))) continue;
      for (const adjacencyEntry& e : list)
        if (m_.isJunction(e.node)) junctionNeighbours_[i].push_back(e.node);
    }
  }

  void countDegrees() {
    std::fill(degrees_.begin(), degrees_.end(), 0);
    for (int i = 1; i <= m_.counts.junctionCount; ++i)
      degrees_[static_cast<std::size_t>(i)] = static_cast<int>(lists_[static_cast<std::size_t>(i)].size());
  }

  void reorderNodes() {
    const int n = m_.counts.junctionCount;
    for (int k = 0; k <= m_.counts.nodeCount; ++k) {
      s_.orderedNodes[static_cast<std::size_t>(k)] = k;
      s_.nodeRows[static_cast<std::size_t>(k)] = k;
    }
    position_.assign(static_cast<std::size_t>(n + 1), 0);
    tree_ = degreeTree(n);
    for (int i = 1; i <= n; ++i) {
      position_[static_cast<std::size_t>(i)] = i;
      tree_.set(i, degrees_[static_cast<std::size_t>(i)]);
    }
    for (int k = 1; k <= n; ++k) {
      int pos = tree_.bestPosition();
      if (tree_.valueAt(pos) >= n) pos = n;  // nothing below n: the last position
      const int knode = s_.orderedNodes[static_cast<std::size_t>(pos)];
      eliminateNode(knode);
      const int other = s_.orderedNodes[static_cast<std::size_t>(k)];
      std::swap(s_.orderedNodes[static_cast<std::size_t>(pos)], s_.orderedNodes[static_cast<std::size_t>(k)]);
      position_[static_cast<std::size_t>(other)] = pos;
      position_[static_cast<std::size_t>(knode)] = k;
      degrees_[static_cast<std::size_t>(knode)] = 0;
      tree_.set(pos, degrees_[static_cast<std::size_t>(other)]);
      tree_.set(k, INT_MAX);
    }
    for (int k = 1; k <= n; ++k) s_.nodeRows[static_cast<std::size_t>(s_.orderedNodes[static_cast<std::size_t>(k)])] = k;
  }

  // Before knode goes, each active neighbour loses it and is linked to every
  // later (older) active neighbour in knode's list that it is not yet
  // linked to. A neighbour's degree only grows until its own turn comes, so
  // the neighbours active at the start are exactly the ones the walk meets
  // as active; collecting them first keeps the cost to the list's length
  // plus the pairs of active neighbours, whatever dead entries the list holds.
  // Whether two junctions are linked is read from each junction's list of
  // live junction neighbours: v's neighbours are stamped once, so each pair
  // costs O(1) and each v one pass over its live neighbours.
  void eliminateNode(int knode) {
    active_.clear();
    const auto& list = lists_[static_cast<std::size_t>(knode)];
    for (auto e = list.rbegin(); e != list.rend(); ++e)  // list order: newest first
      if (degrees_[static_cast<std::size_t>(e->node)] > 0) active_.push_back(e->node);
    for (std::size_t a = 0; a < active_.size(); ++a) {
      const int v = active_[a];
      --degrees_[static_cast<std::size_t>(v)];
      if (a + 1 == active_.size()) break;  // no later neighbour to link
      ++stamp_;
      // Stamp v's live neighbours, dropping eliminated ones as they are met.
      auto& near = junctionNeighbours_[static_cast<std::size_t>(v)];
      std::size_t kept = 0;
      for (const int u : near) {
        if (degrees_[static_cast<std::size_t>(u)] == 0) continue;
        linkedTo_[static_cast<std::size_t>(u)] = stamp_;
        near[kept++] = u;
      }
      near.resize(kept);
      for (std::size_t b = a + 1; b < active_.size(); ++b) {
        const int w = active_[b];
        if (degrees_[static_cast<std::size_t>(w)] > 0 && linkedTo_[static_cast<std::size_t>(w)] != stamp_) {
          const int c = ++s_.coefficientCount;
          lists_[static_cast<std::size_t>(v)].push_back({w, c});
          lists_[static_cast<std::size_t>(w)].push_back({v, c});
          near.push_back(w);
          junctionNeighbours_[static_cast<std::size_t>(w)].push_back(v);
          ++degrees_[static_cast<std::size_t>(v)];
          ++degrees_[static_cast<std::size_t>(w)];
        }
      }
    }
    // Only knode's active neighbours changed degree: the tree learns their
    // new degrees once, before the next choice.
    for (const int v : active_)
      if (m_.isJunction(v)) tree_.set(position_[static_cast<std::size_t>(v)], degrees_[static_cast<std::size_t>(v)]);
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

  // Column j of the factor takes the contributions of every earlier column
  // k with an entry in row j. Those columns wait on a chain per row: a
  // column joins the chain of the row of its next entry once the column of
  // its previous entry is done, newest first. The walk depends only on the
  // structure, so it is taken once here and the factorisation replays it.
  void scheduleElimination(int n) {
    const int* start = s_.columnStart.data();
    const int* rows = s_.columnRows.data();
    const int entries = start[n + 1] - 1;
    std::vector<int> link(static_cast<std::size_t>(n + 1), 0);   // chain heads by row, links by column
    std::vector<int> first(static_cast<std::size_t>(n + 1), 0);  // each column's entry in the current row
    s_.updateStart.assign(static_cast<std::size_t>(n + 2), 0);
    s_.updates.assign(2 * static_cast<std::size_t>(entries), 0);
    std::size_t u = 0;
    auto join = [&](int column, int p) {
      first[static_cast<std::size_t>(column)] = p;
      const int row = rows[p];
      link[static_cast<std::size_t>(column)] = link[static_cast<std::size_t>(row)];
      link[static_cast<std::size_t>(row)] = column;
    };
    for (int j = 1; j <= n; ++j) {
      s_.updateStart[static_cast<std::size_t>(j)] = static_cast<int>(u / 2);
      int k = link[static_cast<std::size_t>(j)];
      while (k != 0) {
        const int next = link[static_cast<std::size_t>(k)];
        const int p = first[static_cast<std::size_t>(k)];
        s_.updates[u++] = p;
        s_.updates[u++] = start[k + 1];
        if (p + 1 < start[k + 1]) join(k, p + 1);
        k = next;
      }
      if (start[j] < start[j + 1]) join(j, start[j]);
    }
    s_.updateStart[static_cast<std::size_t>(n + 1)] = static_cast<int>(u / 2);
  }

  model& m_;
  sparseState& s_;
  entryLists lists_;
  std::vector<int> degrees_;
  std::vector<int> position_;  // position of each junction in orderedNodes
  std::vector<int> active_;    // active neighbours of the node being eliminated
  // Per junction, its junction neighbours (original and fill-in); entries
  // of eliminated junctions are dropped as they are met.
  std::vector<std::vector<int>> junctionNeighbours_;
  std::vector<std::int64_t> linkedTo_;  // stamp of the last v linked to each node
  std::int64_t stamp_ = 0;
  degreeTree tree_{0};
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

int createSparseMatrix(model& m) {
  sparseState& s = m.sparse;
  const std::uint64_t key = structureKey(m);
  if (s.kept && s.key == key) {
    // The same network as at the last opening: its structure still holds.
    if (!s.built()) s.adjacencyLists = std::move(s.keptLists);
    s.keptLists.clear();
    return 0;
  }
  s = sparseState{};
  try {
    sparseBuilder(m).build();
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
  if (s.built()) s.keptLists = std::move(s.adjacencyLists);
  s.adjacencyLists.clear();
}

void freeSparse(model& m) { m.sparse = sparseState{}; }

namespace {

// The factorisation and both substitutions on the fixed structure, in the
// order the elimination schedule gives. value(q) is the off-diagonal value
// of stored entry q, wherever the caller keeps it.
template <class valueAt>
int factorAndSolve(const sparseState& s, int n, double* diag, double* b, double* temp, valueAt value) {
  const int* start = s.columnStart.data();
  const int* rows = s.columnRows.data();
  const int* updateStart = s.updateStart.data();
  const int* updates = s.updates.data();
  for (int j = 1; j <= n; ++j) {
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

}  // namespace hydra
