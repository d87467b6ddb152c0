#include "engine/sparse.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <unordered_set>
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
    linked_.clear();
    orderSparse(n);

    buildLists(false);
    s_.adjacencyLists = std::move(lists_);
    for (auto& list : s_.adjacencyLists) std::reverse(list.begin(), list.end());
    degrees_.clear();

    s_.choleskyTemp.assign(static_cast<std::size_t>(n + 1), 0.0);
    s_.choleskyLink.assign(static_cast<std::size_t>(n + 1), 0);
    s_.choleskyFirst.assign(static_cast<std::size_t>(n + 1), 0);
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
    linked_.reserve(static_cast<std::size_t>(m_.counts.linkCount) * 3);
    for (std::size_t i = 1; i < lists_.size(); ++i) {
      auto& list = lists_[i];
      std::erase_if(list, [](const adjacencyEntry& e) { return e.node == 0; });
      for (const adjacencyEntry& e : list) linked_.insert(pairKey(static_cast<int>(i), e.node));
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

  void setDegree(int node, int degree) {
    degrees_[static_cast<std::size_t>(node)] = degree;
    if (m_.isJunction(node)) tree_.set(position_[static_cast<std::size_t>(node)], degree);
  }

  void eliminateNode(int knode) {
    const auto& list = lists_[static_cast<std::size_t>(knode)];
    // List order is newest first: walk the storage backwards. Indices, not
    // references, since fill-ins append to other lists.
    for (std::size_t e = list.size(); e-- > 0;) {
      const int v = lists_[static_cast<std::size_t>(knode)][e].node;
      if (degrees_[static_cast<std::size_t>(v)] > 0) {
        setDegree(v, degrees_[static_cast<std::size_t>(v)] - 1);
        addFillIns(knode, e);
      }
    }
  }

  // Links the entry's neighbour to every later (older) active neighbour in
  // the same list that it is not yet linked to.
  void addFillIns(int knode, std::size_t entry) {
    const int v = lists_[static_cast<std::size_t>(knode)][entry].node;
    for (std::size_t e = entry; e-- > 0;) {
      const int w = lists_[static_cast<std::size_t>(knode)][e].node;
      if (degrees_[static_cast<std::size_t>(w)] > 0 && !linked_.contains(pairKey(v, w))) {
        const int c = ++s_.coefficientCount;
        lists_[static_cast<std::size_t>(v)].push_back({w, c});
        lists_[static_cast<std::size_t>(w)].push_back({v, c});
        linked_.insert(pairKey(v, w));
        setDegree(v, degrees_[static_cast<std::size_t>(v)] + 1);
        setDegree(w, degrees_[static_cast<std::size_t>(w)] + 1);
      }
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
  entryLists lists_;
  std::vector<int> degrees_;
  std::vector<int> position_;  // position of each junction in orderedNodes
  std::unordered_set<std::uint64_t> linked_;
  degreeTree tree_{0};
};

}  // namespace

int createSparseMatrix(model& m) {
  try {
    sparseBuilder(m).build();
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  return 0;
}

void freeSparse(model& m) { m.sparse = sparseState{}; }

int choleskySolve(sparseState& s, int n, double* diag, double* off, double* b) {
  if (n <= 0) return 0;
  const auto size = static_cast<std::size_t>(n + 1);
  if (s.choleskyTemp.size() < size || s.choleskyLink.size() < size || s.choleskyFirst.size() < size ||
      s.columnStart.size() < size + 1)
    return -errMemory;
  std::fill(s.choleskyTemp.begin(), s.choleskyTemp.end(), 0.0);
  std::fill(s.choleskyLink.begin(), s.choleskyLink.end(), 0);
  std::fill(s.choleskyFirst.begin(), s.choleskyFirst.end(), 0);
  double* temp = s.choleskyTemp.data();
  int* link = s.choleskyLink.data();
  int* first = s.choleskyFirst.data();
  const int* start = s.columnStart.data();
  const int* rows = s.columnRows.data();
  const int* coef = s.columnCoefficients.data();

  for (int j = 1; j <= n; ++j) {
    // Column j takes the contributions of every earlier column k with an
    // entry in row j; those columns are chained on row j.
    double sum = 0.0;
    int k = link[j];
    while (k != 0) {
      const int next = link[k];
      const int p = first[k];
      const double l = off[coef[p]];
      sum += l * l;
      const int p1 = p + 1;
      if (p1 < start[k + 1]) {
        first[k] = p1;
        const int row = rows[p1];
        link[k] = link[row];
        link[row] = k;
        for (int q = p1; q < start[k + 1]; ++q) temp[rows[q]] += off[coef[q]] * l;
      }
      k = next;
    }
    const double d = diag[j] - sum;
    if (!(d > 0.0)) return j;  // zero, negative or not a number
    diag[j] = std::sqrt(d);
    if (start[j] < start[j + 1]) {
      first[j] = start[j];
      const int row = rows[start[j]];
      link[j] = link[row];
      link[row] = j;
      for (int q = start[j]; q < start[j + 1]; ++q) {
        off[coef[q]] = (off[coef[q]] - temp[rows[q]]) / diag[j];
        temp[rows[q]] = 0.0;
      }
    }
  }
  for (int j = 1; j <= n; ++j) {
    b[j] /= diag[j];
    for (int q = start[j]; q < start[j + 1]; ++q) b[rows[q]] -= off[coef[q]] * b[j];
  }
  for (int j = n; j >= 1; --j) {
    double x = b[j];
    for (int q = start[j]; q < start[j + 1]; ++q) x -= off[coef[q]] * b[rows[q]];
    b[j] = x / diag[j];
  }
  return 0;
}

}  // namespace hydra
