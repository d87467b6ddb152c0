#include "engine/sparse_ordering.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <utility>

#include "engine/model.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double smallMatrixBytes = 256.0 * 1024.0;

// Minimum over positions of (degree, position): a tournament tree whose
// leaves are positions 1..n holding the degree of the node there, with
// eliminated positions held at INT_MAX. The root is then the earliest
// position of least degree among the uneliminated ones, which is what a
// linear scan with a strict "less than" finds.
class degreeTree {
 public:
  explicit degreeTree(int n) {
    while (size_ < n + 1) size_ *= 2;
    value_.assign(at(size_), INT_MAX);
    tree_.assign(at(2 * size_), 0);
    for (int i = 0; i < size_; ++i) tree_[at(size_ + i)] = i;
    for (int i = size_ - 1; i >= 1; --i) pull(i);
  }
  void set(int position, int degree) {
    if (value_[at(position)] == degree) return;
    value_[at(position)] = degree;
    // Above a node whose winner is another position, and the same one as
    // before, nothing changes.
    for (int i = (size_ + position) / 2; i >= 1; i /= 2) {
      const int before = tree_[at(i)];
      pull(i);
      if (tree_[at(i)] == before && before != position) break;
    }
  }
  [[nodiscard]] int bestPosition() const { return tree_[1]; }
  [[nodiscard]] int valueAt(int position) const { return value_[at(position)]; }

 private:
  void pull(int i) {
    const int a = tree_[at(2 * i)];
    const int b = tree_[at(2 * i + 1)];
    // Ties go to the smaller position, which is always the left child's.
    tree_[at(i)] = value_[at(b)] < value_[at(a)] ? b : a;
  }
  int size_ = 1;
  std::vector<int> value_;  // per position
  std::vector<int> tree_;   // per tree node: the winning position
};

// Whether two active neighbours of the node being eliminated are linked is
// the whole cost of the ordering. While many junctions remain, each one's
// live junction neighbours are kept in a list and stamped when asked about;
// once few enough remain (denseRows), the links among them are held as a bit
// matrix, which answers for a word of 64 junctions at once. Both give the
// same answers, so the ordering and the fill-ins are the same either way.
class minimumDegree {
 public:
  minimumDegree(const model& m, entryLists& lists, sparseState& s, int denseRows)
      : m_(m), lists_(lists), s_(s), n_(m.counts.junctionCount), denseRows_(denseRows) {}

  void run() {
    const int n = n_;
    start();
    for (int k = 1; k <= n; ++k) {
      if (!dense_ && denseWorthIt(n - k + 1)) enterDense(k);
      int pos = tree_.bestPosition();
      if (tree_.valueAt(pos) >= n) pos = n;  // nothing below n: the last position
      const int knode = s_.orderedNodes[at(pos)];
      eliminate(knode);
      const int other = s_.orderedNodes[at(k)];
      std::swap(s_.orderedNodes[at(pos)], s_.orderedNodes[at(k)]);
      position_[at(other)] = pos;
      position_[at(knode)] = k;
      degreeTotal_ -= degrees_[at(knode)];
      degrees_[at(knode)] = 0;
      tree_.set(pos, degrees_[at(other)]);
      tree_.set(k, INT_MAX);
    }
    for (int k = 1; k <= n; ++k) s_.nodeRows[at(s_.orderedNodes[at(k)])] = k;
  }

 private:
  // Degrees (the number of entries of each junction's list; tanks and
  // reservoirs stay at 0 and never take part), the live junction neighbours
  // and the identity order.
  void start() {
    const int n = n_;
    const auto nodes = at(m_.counts.nodeCount + 1);
    degrees_.assign(nodes, 0);
    near_.assign(nodes, {});
    stamps_.assign(nodes, 0);
    for (int i = 1; i <= n; ++i) {
      const auto& list = lists_[at(i)];
      degrees_[at(i)] = static_cast<int>(list.size());
      degreeTotal_ += degrees_[at(i)];
      for (const adjacencyEntry& e : list)
        if (m_.isJunction(e.node)) near_[at(i)].push_back(e.node);
    }
    for (std::size_t k = 0; k < nodes; ++k) {
      s_.orderedNodes[k] = static_cast<int>(k);
      s_.nodeRows[k] = static_cast<int>(k);
    }
    position_.assign(at(n + 1), 0);
    tree_ = degreeTree(n);
    for (int i = 1; i <= n; ++i) {
      position_[at(i)] = i;
      tree_.set(i, degrees_[at(i)]);
    }
  }

  // Before knode goes, each active neighbour loses it and is linked to every
  // later (older) active neighbour in knode's list that it is not yet
  // linked to. A neighbour's degree only grows until its own turn comes, so
  // the neighbours active at the start are exactly the ones the walk meets
  // as active.
  void eliminate(int knode) {
    active_.clear();
    const auto& list = lists_[at(knode)];
    for (auto e = list.rbegin(); e != list.rend(); ++e)  // list order: newest first
      if (degrees_[at(e->node)] > 0) active_.push_back(e->node);
    if (dense_)
      linkByBits();
    else
      linkByStamps();
    // Only knode's active neighbours changed degree: the tree learns their
    // new degrees once, before the next choice.
    for (const int v : active_)
      if (m_.isJunction(v)) tree_.set(position_[at(v)], degrees_[at(v)]);
  }

  // v's neighbours are stamped once, so each pair costs O(1) and each v one
  // pass over its list.
  void linkByStamps() {
    for (std::size_t a = 0; a < active_.size(); ++a) {
      const int v = active_[a];
      --degrees_[at(v)];
      --degreeTotal_;
      if (a + 1 == active_.size()) break;  // no later neighbour to link
      if (++stamp_ == 0) {  // the stamps went round: start them afresh
        std::fill(stamps_.begin(), stamps_.end(), 0);
        stamp_ = 1;
      }
      // An eliminated neighbour's stamp is never asked for, so the list may
      // carry some; it is swept once they could be half of it.
      auto& near = near_[at(v)];
      if (near.size() > 2 * static_cast<std::size_t>(degrees_[at(v)]) + 8)
        std::erase_if(near, [this](int u) { return degrees_[at(u)] == 0; });
      for (const int u : near) stamps_[at(u)] = stamp_;
      for (std::size_t b = a + 1; b < active_.size(); ++b) {
        const int w = active_[b];
        if (degrees_[at(w)] > 0 && stamps_[at(w)] != stamp_) addFillIn(v, w);
      }
    }
  }

  // A small matrix always; a larger one only where the lists it replaces
  // are at least a quarter of its size, so that a network that stays sparse
  // to the end keeps its lists.
  [[nodiscard]] bool denseWorthIt(int r) const {
    if (r > denseRows_) return false;
    const double matrixBytes = static_cast<double>(r) * static_cast<double>((r + 63) / 64) * 8.0;
    return matrixBytes <= smallMatrixBytes || matrixBytes <= 4.0 * static_cast<double>(degreeTotal_) * sizeof(int);
  }

  // The remaining junctions get local numbers in breadth-first order, which
  // keeps a junction's neighbours in few words of its row, and row i of the
  // matrix holds the links of local junction i.
  void enterDense(int k) {
    dense_ = true;
    const int r = n_ - k + 1;
    std::vector<int> remaining(s_.orderedNodes.begin() + k, s_.orderedNodes.begin() + n_ + 1);
    std::sort(remaining.begin(), remaining.end());
    local_.assign(at(n_ + 1), -1);
    for (const int u : remaining) local_[at(u)] = -2;  // remaining, not yet numbered
    localNodes_.clear();
    for (const int root : remaining) {
      if (local_[at(root)] != -2) continue;
      std::size_t head = localNodes_.size();
      local_[at(root)] = static_cast<int>(localNodes_.size());
      localNodes_.push_back(root);
      while (head < localNodes_.size()) {
        const int x = localNodes_[head++];
        for (const int u : near_[at(x)])
          if (local_[at(u)] == -2) {
            local_[at(u)] = static_cast<int>(localNodes_.size());
            localNodes_.push_back(u);
          }
      }
    }
    words_ = (static_cast<std::size_t>(r) + 63) / 64;
    bits_.assign(static_cast<std::size_t>(r) * words_, 0);
    for (int i = 0; i < r; ++i)
      for (const int u : near_[at(localNodes_[at(i)])])
        if (local_[at(u)] >= 0) setBit(i, local_[at(u)]);
    near_ = std::vector<std::vector<int>>{};
    stamps_ = std::vector<std::uint32_t>{};
    activeBits_.assign(words_, 0);
    activePosition_.assign(at(r), 0);
  }

  // v's row against the set of later active neighbours: a word at a time
  // when there are many of them, one bit each when there are few. The
  // missing links are added in list order either way.
  void linkByBits() {
    activeLocal_.clear();
    activeWords_.clear();
    for (std::size_t a = 0; a < active_.size(); ++a) {
      const auto i = at(local_[at(active_[a])]);
      activeLocal_.push_back(static_cast<int>(i));
      if (activeBits_[i / 64] == 0) activeWords_.push_back(static_cast<int>(i / 64));
      activeBits_[i / 64] |= std::uint64_t{1} << (i % 64);
      activePosition_[i] = static_cast<int>(a);
    }
    // A later active neighbour keeps a degree above 0 until its own turn,
    // so only the link decides.
    for (std::size_t a = 0; a < active_.size(); ++a) {
      const int v = active_[a];
      const auto iv = at(activeLocal_[a]);
      --degrees_[at(v)];
      --degreeTotal_;
      activeBits_[iv / 64] &= ~(std::uint64_t{1} << (iv % 64));
      if (a + 1 == active_.size()) break;
      const std::uint64_t* row = &bits_[iv * words_];
      if (active_.size() - a - 1 <= 2 * activeWords_.size()) {
        for (std::size_t b = a + 1; b < active_.size(); ++b) {
          const auto iw = at(activeLocal_[b]);
          if (((row[iw / 64] >> (iw % 64)) & 1U) == 0) addFillIn(v, active_[b]);
        }
        continue;
      }
      missing_.clear();
      for (const int word : activeWords_) {
        for (std::uint64_t bits = activeBits_[at(word)] & ~row[at(word)]; bits != 0; bits &= bits - 1)
          missing_.push_back(activePosition_[at(word) * 64 + static_cast<std::size_t>(std::countr_zero(bits))]);
      }
      std::sort(missing_.begin(), missing_.end());
      for (const int b : missing_) addFillIn(v, active_[at(b)]);
    }
    for (const int word : activeWords_) activeBits_[at(word)] = 0;
  }

  void setBit(int i, int j) {
    bits_[at(i) * words_ + at(j) / 64] |= std::uint64_t{1} << (at(j) % 64);
  }

  void addFillIn(int v, int w) {
    const int c = ++s_.coefficientCount;
    lists_[at(v)].push_back({w, c});
    lists_[at(w)].push_back({v, c});
    ++degrees_[at(v)];
    ++degrees_[at(w)];
    degreeTotal_ += 2;
    if (dense_) {
      setBit(local_[at(v)], local_[at(w)]);
      setBit(local_[at(w)], local_[at(v)]);
    } else {
      near_[at(v)].push_back(w);
      near_[at(w)].push_back(v);
    }
  }

  const model& m_;
  entryLists& lists_;
  sparseState& s_;
  const int n_;
  const int denseRows_;
  std::vector<int> degrees_;   // active neighbours of each node; 0 once eliminated
  long long degreeTotal_ = 0;  // their sum
  std::vector<int> position_;  // position of each junction in orderedNodes
  std::vector<int> active_;    // active neighbours of the node being eliminated
  degreeTree tree_{0};

  // While sparse: per junction its junction neighbours (original and
  // fill-in), eliminated ones dropped as they are met, and the stamp of the
  // last v linked to each node.
  std::vector<std::vector<int>> near_;
  std::vector<std::uint32_t> stamps_;
  std::uint32_t stamp_ = 0;

  // Once dense: local numbers, the bit matrix of links (words_ per row), the
  // active neighbours as bits with their list positions, and the later
  // active neighbours a row lacks.
  bool dense_ = false;
  std::vector<int> localNodes_, local_;
  std::size_t words_ = 0;
  std::vector<std::uint64_t> bits_, activeBits_;
  std::vector<int> activeLocal_, activeWords_, activePosition_, missing_;
};

}  // namespace

void orderByMinimumDegree(const model& m, entryLists& lists, sparseState& s, int denseRows) {
  minimumDegree(m, lists, s, denseRows).run();
}

}  // namespace hydra
