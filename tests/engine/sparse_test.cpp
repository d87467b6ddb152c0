#include "engine/sparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/model.h"
#include "tests/engine/network_fixture.h"

namespace {

using testnet::network;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A random network: a spanning tree over the junctions, extra links
// (parallel ones included), links to a few reservoirs and, optionally, a hub
// joined to many junctions. Links go in random directions.
network randomNetwork(std::mt19937& rng, int junctions, int reservoirs, int extra, bool hub) {
  network net;
  for (int i = 0; i < junctions; ++i) net.junction(0.0);
  for (int i = 0; i < reservoirs; ++i) net.reservoir(100.0);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto add = [&](int a, int b) {
    if (pick(0, 1) == 1) std::swap(a, b);
    net.pipe(a, b, 100.0, 1.0, 100.0);
  };
  for (int i = 2; i <= junctions; ++i) add(i, pick(1, i - 1));
  for (int e = 0; e < extra; ++e) {
    const int a = pick(1, junctions);
    const int b = pick(1, junctions);
    if (a != b) add(a, b);
  }
  for (int r = 1; r <= reservoirs; ++r) add(junctions + r, pick(1, junctions));
  if (hub && junctions > 3)
    for (int i = 2; i <= junctions; i += 2) add(1, i);
  net.open();
  return net;
}

// The ordering exactly as the elimination rule states it: lists with new
// entries at the head, a linear scan for the least degree (strictly less,
// so the earliest position wins, and the last position when nothing is
// below n) and a list search for existing links.
struct reference {
  std::vector<int> order;
  int coefficientCount = 0;
  // Column i (position in the order) holds its rows below the diagonal,
  // increasing, each with its coefficient position.
  std::vector<std::vector<std::pair<int, int>>> columns;
};

reference referenceOrdering(const hydra::model& m) {
  struct entry {
    int node, link;
  };
  const int nodes = m.counts.nodeCount;
  const int n = m.counts.junctionCount;
  std::vector<std::vector<entry>> lists(at(nodes + 1));
  auto pushFront = [&](int node, entry e) { lists[at(node)].insert(lists[at(node)].begin(), e); };
  auto linked = [&](int a, int b) {
    for (const entry& e : lists[at(a)])
      if (e.node == b) return true;
    return false;
  };
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const int i = m.links[at(k)].fromNode;
    const int j = m.links[at(k)].toNode;
    const bool parallel = linked(i, j);
    pushFront(i, {parallel ? 0 : j, k});
    pushFront(j, {parallel ? 0 : i, k});
  }
  std::vector<int> degree(at(nodes + 1), 0);
  for (int i = 1; i <= nodes; ++i) {
    std::erase_if(lists[at(i)], [](const entry& e) { return e.node == 0; });
    if (i <= n) degree[at(i)] = static_cast<int>(lists[at(i)].size());
  }
  reference r;
  r.coefficientCount = m.counts.linkCount;
  r.order.resize(at(n + 1));
  for (int k = 0; k <= n; ++k) r.order[at(k)] = k;
  for (int k = 1; k <= n; ++k) {
    int min = n;
    int pos = n;
    for (int i = k; i <= n; ++i)
      if (degree[at(r.order[at(i)])] < min) {
        min = degree[at(r.order[at(i)])];
        pos = i;
      }
    const int knode = r.order[at(pos)];
    const std::vector<entry> list = lists[at(knode)];
    for (std::size_t a = 0; a < list.size(); ++a) {
      const int v = list[a].node;
      if (degree[at(v)] <= 0) continue;
      --degree[at(v)];
      for (std::size_t b = a + 1; b < list.size(); ++b) {
        const int w = list[b].node;
        if (degree[at(w)] > 0 && !linked(v, w)) {
          ++r.coefficientCount;
          pushFront(v, {w, r.coefficientCount});
          pushFront(w, {v, r.coefficientCount});
          ++degree[at(v)];
          ++degree[at(w)];
        }
      }
    }
    std::swap(r.order[at(pos)], r.order[at(k)]);
    degree[at(knode)] = 0;
  }
  std::vector<int> row(at(nodes + 1));
  for (int i = 0; i <= nodes; ++i) row[at(i)] = i;
  for (int k = 1; k <= n; ++k) row[at(r.order[at(k)])] = k;
  r.columns.resize(at(n + 1));
  for (int k = 1; k <= n; ++k) {
    for (const entry& e : lists[at(r.order[at(k)])])
      if (k < row[at(e.node)] && row[at(e.node)] <= n) r.columns[at(k)].push_back({row[at(e.node)], e.link});
    std::sort(r.columns[at(k)].begin(), r.columns[at(k)].end());
  }
  return r;
}

// The structure built from the network against the reference: the order,
// the rows, the fill-in count and every column with its coefficients.
void expectReference(const hydra::model& m, const std::string& name) {
  const reference r = referenceOrdering(m);
  const hydra::sparseState& s = m.sparse;
  const int n = m.counts.junctionCount;
  ASSERT_EQ(s.coefficientCount, r.coefficientCount) << name;
  for (int k = 1; k <= n; ++k) {
    ASSERT_EQ(s.orderedNodes[at(k)], r.order[at(k)]) << name << " position " << k;
    ASSERT_EQ(s.nodeRows[at(r.order[at(k)])], k) << name;
  }
  for (int i = n + 1; i <= m.counts.nodeCount; ++i) ASSERT_EQ(s.nodeRows[at(i)], i) << name;
  ASSERT_EQ(s.columnStart[1], 1) << name;
  for (int k = 1; k <= n; ++k) {
    std::vector<std::pair<int, int>> column;
    for (int p = s.columnStart[at(k)]; p < s.columnStart[at(k + 1)]; ++p)
      column.push_back({s.columnRows[at(p)], s.columnCoefficients[at(p)]});
    ASSERT_EQ(column, r.columns[at(k)]) << name << " column " << k;
  }
}

// Fills a random symmetric positive definite network matrix in the solver's
// layout and, alongside, the same matrix dense in node order.
struct filled {
  std::vector<double> diag, off, b;
  std::vector<std::vector<double>> dense;  // node order, 1-based
  std::vector<double> denseB;
};

filled fillMatrix(const hydra::model& m, std::mt19937& rng) {
  const int n = m.counts.junctionCount;
  const hydra::sparseState& s = m.sparse;
  std::uniform_real_distribution<double> conductance(0.1, 10.0);
  std::uniform_real_distribution<double> value(-50.0, 50.0);
  filled f;
  f.diag.assign(at(n + 1), 0.0);
  f.off.assign(at(s.coefficientCount + 1), 0.0);
  f.b.assign(at(n + 1), 0.0);
  f.dense.assign(at(n + 1), std::vector<double>(at(n + 1), 0.0));
  f.denseB.assign(at(n + 1), 0.0);
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const int i = m.links[at(k)].fromNode;
    const int j = m.links[at(k)].toNode;
    const double c = conductance(rng);
    f.off[at(s.linkCoefficientIndex[at(k)])] -= c;
    if (m.isJunction(i)) {
      f.diag[at(s.nodeRows[at(i)])] += c;
      f.dense[at(i)][at(i)] += c;
    }
    if (m.isJunction(j)) {
      f.diag[at(s.nodeRows[at(j)])] += c;
      f.dense[at(j)][at(j)] += c;
    }
    if (m.isJunction(i) && m.isJunction(j)) {
      f.dense[at(i)][at(j)] -= c;
      f.dense[at(j)][at(i)] -= c;
    }
  }
  for (int i = 1; i <= n; ++i) {
    const double extra = 0.01 + conductance(rng) / 100.0;  // definite even without a reservoir
    f.diag[at(s.nodeRows[at(i)])] += extra;
    f.dense[at(i)][at(i)] += extra;
    const double rhs = value(rng);
    f.b[at(s.nodeRows[at(i)])] = rhs;
    f.denseB[at(i)] = rhs;
  }
  return f;
}

// Gaussian elimination with partial pivoting.
std::vector<double> denseSolve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = a.size() - 1;
  for (std::size_t c = 1; c <= n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r <= n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[p], a[c]);
    std::swap(b[p], b[c]);
    for (std::size_t r = c + 1; r <= n; ++r) {
      const double factor = a[r][c] / a[c][c];
      for (std::size_t k = c; k <= n; ++k) a[r][k] -= factor * a[c][k];
      b[r] -= factor * b[c];
    }
  }
  for (std::size_t c = n; c >= 1; --c) {
    for (std::size_t k = c + 1; k <= n; ++k) b[c] -= a[c][k] * b[k];
    b[c] /= a[c][c];
  }
  return b;
}

TEST(SparseOrdering, MatchesTheLinearScanOnRandomNetworks) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 60; ++trial) {
    const int junctions = 2 + trial * 5;
    network net = randomNetwork(rng, junctions, 1 + trial % 4, junctions / 2 + trial % 7, trial % 3 == 0);
    const reference r = referenceOrdering(net.m);
    const auto& s = net.m.sparse;
    ASSERT_EQ(s.coefficientCount, r.coefficientCount) << "network " << trial;
    for (int k = 1; k <= junctions; ++k) {
      ASSERT_EQ(s.orderedNodes[at(k)], r.order[at(k)]) << "network " << trial << " position " << k;
      EXPECT_EQ(s.nodeRows[at(r.order[at(k)])], k);
    }
    for (int i = junctions + 1; i <= net.m.counts.nodeCount; ++i) EXPECT_EQ(s.nodeRows[at(i)], i);
  }
}

// Networks whose orderings stress the set-up: grids (full, with streets,
// numbered at random), hubs, dense blocks, several components and junctions
// joined only to reservoirs. Links go in random directions and, for some,
// in random order; a few are parallel.
struct orderingCase {
  std::string name;
  std::function<void(network&, std::mt19937&)> build;
};

void addGrid(network& net, std::mt19937& rng, int rows, int cols, double crossFraction, bool shuffled) {
  const int junctions = rows * cols;
  for (int i = 0; i < junctions; ++i) net.junction(0.0);
  std::vector<int> number(at(junctions));
  for (int i = 0; i < junctions; ++i) number[at(i)] = i + 1;
  if (shuffled) std::shuffle(number.begin(), number.end(), rng);
  std::bernoulli_distribution cross(crossFraction);
  std::vector<std::pair<int, int>> links;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int i = number[at(r * cols + c)];
      if (c + 1 < cols) links.push_back({i, number[at(r * cols + c + 1)]});
      if (r + 1 < rows && (c == 0 || cross(rng))) links.push_back({i, number[at((r + 1) * cols + c)]});
    }
  if (shuffled) std::shuffle(links.begin(), links.end(), rng);
  const int r1 = net.reservoir(100.0);
  const int r2 = net.reservoir(100.0);
  net.pipe(r1, number[0], 1, 1, 100);
  for (auto [a, b] : links) {
    if (rng() % 2 == 1) std::swap(a, b);
    net.pipe(a, b, 1, 1, 100);
  }
  net.pipe(number[at(junctions - 1)], r2, 1, 1, 100);
}

void addRandomGraph(network& net, std::mt19937& rng, int junctions, double density) {
  for (int i = 0; i < junctions; ++i) net.junction(0.0);
  const int r = net.reservoir(100.0);
  std::bernoulli_distribution link(density);
  for (int a = 1; a <= junctions; ++a)
    for (int b = a + 1; b <= junctions; ++b)
      if (b == a + 1 || link(rng)) net.pipe(a, b, 1, 1, 100);
  net.pipe(r, 1 + static_cast<int>(rng() % static_cast<unsigned>(junctions)), 1, 1, 100);
}

const std::vector<orderingCase>& orderingCases() {
  static const std::vector<orderingCase> cases{
      {"FullGrid", [](network& n, std::mt19937& g) { addGrid(n, g, 14, 17, 1.0, false); }},
      {"LargerFullGrid", [](network& n, std::mt19937& g) { addGrid(n, g, 24, 30, 1.0, false); }},
      {"StreetGrid", [](network& n, std::mt19937& g) { addGrid(n, g, 16, 20, 0.4, false); }},
      {"ShuffledGrid", [](network& n, std::mt19937& g) { addGrid(n, g, 13, 15, 0.8, true); }},
      {"SingleStreet", [](network& n, std::mt19937& g) { addGrid(n, g, 1, 60, 0.0, true); }},
      {"SparseRandom", [](network& n, std::mt19937& g) { addRandomGraph(n, g, 150, 0.01); }},
      {"DenseRandom", [](network& n, std::mt19937& g) { addRandomGraph(n, g, 90, 0.3); }},
      {"HubAndGrid",
       [](network& n, std::mt19937& g) {
         addGrid(n, g, 10, 12, 0.5, false);
         for (int i = 2; i <= 120; i += 3) n.pipe(1, i, 1, 1, 100);
         n.pipe(7, 1, 1, 1, 100);  // parallel to a hub link
       }},
      {"ComponentsAndReservoirOnly",
       [](network& n, std::mt19937&) {
         for (int i = 0; i < 70; ++i) n.junction(0.0);
         const int r1 = n.reservoir(100.0);
         const int r2 = n.reservoir(100.0);
         for (int i = 1; i < 35; ++i) n.pipe(i, i + 1, 1, 1, 100);
         for (int i = 1; i < 30; i += 5) n.pipe(i + 4, i, 1, 1, 100);
         for (int i = 36; i < 69; ++i) n.pipe(i + 1, i, 1, 1, 100);
         for (int i = 36; i < 60; i += 4) n.pipe(i, i + 9, 1, 1, 100);
         n.pipe(r1, 1, 1, 1, 100);
         n.pipe(r2, 36, 1, 1, 100);
         n.pipe(70, r1, 1, 1, 100);  // J70 sees reservoirs only
         n.pipe(r2, 70, 1, 1, 100);
       }},
  };
  return cases;
}

void PrintTo(const orderingCase& c, std::ostream* os) { *os << c.name; }

class orderingTest : public ::testing::TestWithParam<orderingCase> {};

TEST_P(orderingTest, MatchesTheReferenceWhereverTheBitMatrixTakesOver) {
  // The links among the remaining junctions are kept as lists, as a bit
  // matrix from the start, or as lists until half the junctions are gone:
  // the structure is the reference's every time.
  std::mt19937 rng(2718);
  network net;
  GetParam().build(net, rng);
  const int n = net.m.counts.junctionCount;
  for (const int denseRows : {0, n / 2, n, std::numeric_limits<int>::max()}) {
    hydra::freeSparse(net.m);
    ASSERT_EQ(hydra::createSparseMatrix(net.m, denseRows), 0);
    expectReference(net.m, GetParam().name + " from " + std::to_string(denseRows));
  }
}

INSTANTIATE_TEST_SUITE_P(SparseOrdering, orderingTest, ::testing::ValuesIn(orderingCases()),
                         [](const ::testing::TestParamInfo<orderingCase>& info) { return info.param.name; });

TEST(SparseOrdering, RingOfFourTakesTheEarliestTieAndOneFillIn) {
  // Every junction has degree 2: J1 goes first, and eliminating it joins
  // its two neighbours J2 and J4 by one fill-in coefficient.
  network net;
  for (int i = 0; i < 4; ++i) net.junction(0.0);
  net.pipe(1, 2, 1, 1, 100);
  net.pipe(2, 3, 1, 1, 100);
  net.pipe(3, 4, 1, 1, 100);
  net.pipe(4, 1, 1, 1, 100);
  net.open();
  const auto& s = net.m.sparse;
  EXPECT_EQ(s.coefficientCount, 5);
  EXPECT_EQ((std::vector<int>(s.orderedNodes.begin() + 1, s.orderedNodes.begin() + 5)), (std::vector<int>{1, 2, 3, 4}));
  // Column 1 (J1) holds rows 2 (J2) and 4 (J4), sorted; column 2 holds J3
  // by link 2 and J4 by the fill-in 5.
  EXPECT_EQ(s.columnStart[1], 1);
  EXPECT_EQ(s.columnStart[2], 3);
  EXPECT_EQ(s.columnRows[1], 2);
  EXPECT_EQ(s.columnRows[2], 4);
  EXPECT_EQ(s.columnCoefficients[1], 1);
  EXPECT_EQ(s.columnCoefficients[2], 4);
  EXPECT_EQ(s.columnRows[3], 3);
  EXPECT_EQ(s.columnCoefficients[3], 2);
  EXPECT_EQ(s.columnRows[4], 4);
  EXPECT_EQ(s.columnCoefficients[4], 5);
}

TEST(SparseOrdering, NoDegreeBelowTheJunctionCountTakesTheLastPosition) {
  // J1 has degree 3 and J2 degree 4, both at least n = 2: the scan finds
  // nothing below n and takes the last position, so J2 goes first.
  network net;
  net.junction(0.0);
  net.junction(0.0);
  const int r1 = net.reservoir(1.0);
  const int r2 = net.reservoir(1.0);
  const int r3 = net.reservoir(1.0);
  net.pipe(1, 2, 1, 1, 100);
  net.pipe(r1, 1, 1, 1, 100);
  net.pipe(r2, 1, 1, 1, 100);
  net.pipe(r1, 2, 1, 1, 100);
  net.pipe(r2, 2, 1, 1, 100);
  net.pipe(r3, 2, 1, 1, 100);
  net.open();
  EXPECT_EQ(net.m.sparse.orderedNodes[1], 2);
  EXPECT_EQ(net.m.sparse.orderedNodes[2], 1);
  EXPECT_EQ(referenceOrdering(net.m).order[1], 2);
}

TEST(SparseStructure, ClosingKeepsItForTheNextOpeningOfTheSameNetwork) {
  std::mt19937 rng(9);
  network net = randomNetwork(rng, 30, 2, 20, false);
  hydra::sparseState& s = net.m.sparse;
  const std::vector<int> order = s.orderedNodes;
  const int* rows = s.columnRows.data();
  const std::size_t listCount = s.adjacencyLists.size();
  const auto lists = s.adjacencyLists;
  hydra::closeSparse(net.m);
  // Closed: no lists for other components, as before the first opening,
  // and neither they nor the work space hold memory meanwhile.
  EXPECT_FALSE(s.built());
  EXPECT_TRUE(s.adjacencyLists.empty());
  EXPECT_EQ(s.adjacencyLists.capacity(), 0u);
  EXPECT_EQ(s.choleskyTemp.capacity(), 0u);
  ASSERT_EQ(hydra::createSparseMatrix(net.m), 0);
  EXPECT_TRUE(s.built());
  EXPECT_EQ(s.adjacencyLists.size(), listCount);
  EXPECT_EQ(s.adjacencyLists, lists);
  EXPECT_EQ(s.choleskyTemp.size(), 31u);
  EXPECT_EQ(s.columnRows.data(), rows);  // taken up, not built again
  EXPECT_EQ(s.orderedNodes, order);
  // Opening again while open changes nothing either.
  ASSERT_EQ(hydra::createSparseMatrix(net.m), 0);
  EXPECT_EQ(s.columnRows.data(), rows);
  hydra::freeSparse(net.m);
  EXPECT_FALSE(s.built());
  EXPECT_FALSE(s.kept);
}

TEST(SparseStructure, AnotherNetworkGetsItsOwnStructure) {
  // Links added, or a link's end moved, after a closing: the next opening
  // orders the network as it now stands.
  std::mt19937 rng(10);
  network net = randomNetwork(rng, 25, 2, 10, false);
  for (int change = 0; change < 2; ++change) {
    hydra::closeSparse(net.m);
    if (change == 0) {
      net.pipe(3, 17, 100.0, 1.0, 100.0);
      net.pipe(8, 21, 100.0, 1.0, 100.0);
    } else {
      hydra::linkRecord& l = net.m.links[5];
      for (int to : {1, 2, 3})
        if (to != l.fromNode && to != l.toNode) l.toNode = to;
    }
    ASSERT_EQ(hydra::createSparseMatrix(net.m), 0);
    const reference r = referenceOrdering(net.m);
    const auto& s = net.m.sparse;
    ASSERT_EQ(s.coefficientCount, r.coefficientCount) << change;
    EXPECT_EQ(s.orderedNodes.size(), at(net.m.counts.nodeCount + 1));
    for (int k = 1; k <= 25; ++k) EXPECT_EQ(s.orderedNodes[at(k)], r.order[at(k)]) << change << " " << k;
    EXPECT_EQ(s.linkCoefficientIndex.size(), at(net.m.counts.linkCount + 1));
  }
}

TEST(SparseStructure, ParallelLinksShareTheFirstCoefficient) {
  network net;
  net.junction(0.0);
  net.junction(0.0);
  const int r = net.reservoir(100.0);
  net.pipe(r, 1, 1, 1, 100);  // link 1
  net.pipe(1, 2, 1, 1, 100);  // link 2: the first J1-J2 link
  net.pipe(2, 1, 1, 1, 100);  // link 3: parallel, other direction
  net.pipe(1, 2, 1, 1, 100);  // link 4: parallel
  net.open();
  const auto& s = net.m.sparse;
  EXPECT_EQ(s.linkCoefficientIndex[1], 1);
  EXPECT_EQ(s.linkCoefficientIndex[2], 2);
  EXPECT_EQ(s.linkCoefficientIndex[3], 2);
  EXPECT_EQ(s.linkCoefficientIndex[4], 2);
  EXPECT_EQ(s.coefficientCount, 4);  // no fill-in
  // One stored entry for the pair.
  EXPECT_EQ(s.columnStart[2] - s.columnStart[1] + s.columnStart[3] - s.columnStart[2], 1);
  // The lists left for the other components hold every link at both ends,
  // newest first.
  ASSERT_EQ(s.adjacencyLists.size(), 4u);
  const auto& j1 = s.adjacencyLists[1];
  ASSERT_EQ(j1.size(), 4u);
  EXPECT_EQ(j1[0].link, 4);
  EXPECT_EQ(j1[1].link, 3);
  EXPECT_EQ(j1[2].link, 2);
  EXPECT_EQ(j1[3].link, 1);
  EXPECT_EQ(j1[3].node, r);
  EXPECT_EQ(j1[0].node, 2);
  ASSERT_EQ(s.adjacencyLists[at(r)].size(), 1u);
  EXPECT_EQ(s.adjacencyLists[at(r)][0].node, 1);

  // The solve with the parallel conductances added into one coefficient:
  // J1 row: (1 + 2+3+4) h1 - 9 h2 = 1, J2 row: -9 h1 + 9.5 h2 = 0 (0.5 to a
  // reservoir-like diagonal), solved by hand.
  std::vector<double> diag(3), off(5, 0.0), b(3);
  const int r1 = s.nodeRows[1];
  const int r2 = s.nodeRows[2];
  diag[at(r1)] = 10.0;
  diag[at(r2)] = 9.5;
  for (int k = 2; k <= 4; ++k) off[at(s.linkCoefficientIndex[at(k)])] -= static_cast<double>(k);
  b[at(r1)] = 1.0;
  b[at(r2)] = 0.0;
  ASSERT_EQ(hydra::choleskySolve(net.m.sparse, 2, diag.data(), off.data(), b.data()), 0);
  // det = 95 - 81 = 14: h1 = 9.5/14, h2 = 9/14.
  EXPECT_NEAR(b[at(r1)], 9.5 / 14.0, 1e-14);
  EXPECT_NEAR(b[at(r2)], 9.0 / 14.0, 1e-14);
}

TEST(SparseCholesky, AgreesWithADenseSolveOnRandomNetworkMatrices) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    const int junctions = 1 + trial * 3;
    network net = randomNetwork(rng, junctions, 1 + trial % 3, junctions, trial % 4 == 1);
    filled f = fillMatrix(net.m, rng);
    const std::vector<double> x = denseSolve(f.dense, f.denseB);
    ASSERT_EQ(hydra::choleskySolve(net.m.sparse, junctions, f.diag.data(), f.off.data(), f.b.data()), 0);
    for (int i = 1; i <= junctions; ++i)
      EXPECT_NEAR(f.b[at(net.m.sparse.nodeRows[at(i)])], x[at(i)], 1e-9 * (1.0 + std::fabs(x[at(i)])))
          << "network " << trial << " junction " << i;
    // A second solve on the same structure (work arrays reused) agrees too.
    filled g = fillMatrix(net.m, rng);
    const std::vector<double> y = denseSolve(g.dense, g.denseB);
    ASSERT_EQ(hydra::choleskySolve(net.m.sparse, junctions, g.diag.data(), g.off.data(), g.b.data()), 0);
    for (int i = 1; i <= junctions; ++i)
      EXPECT_NEAR(g.b[at(net.m.sparse.nodeRows[at(i)])], y[at(i)], 1e-9 * (1.0 + std::fabs(y[at(i)])));
  }
}

// The factorisation as its rule states it: each column j walks the chain of
// earlier columns waiting on row j, newest first, and each of those then
// waits on the row of its next entry. Every sum is taken in that order.
int chainCholesky(const hydra::sparseState& s, int n, std::vector<double>& diag, std::vector<double>& off,
                  std::vector<double>& b) {
  std::vector<double> temp(at(n + 1), 0.0);
  std::vector<int> link(at(n + 1), 0), first(at(n + 1), 0);
  const auto& start = s.columnStart;
  const auto& rows = s.columnRows;
  const auto& coef = s.columnCoefficients;
  auto join = [&](int column, int p) {
    first[at(column)] = p;
    const int row = rows[at(p)];
    link[at(column)] = link[at(row)];
    link[at(row)] = column;
  };
  for (int j = 1; j <= n; ++j) {
    double sum = 0.0;
    for (int k = link[at(j)]; k != 0;) {
      const int next = link[at(k)];
      const int p = first[at(k)];
      const double l = off[at(coef[at(p)])];
      sum += l * l;
      if (p + 1 < start[at(k + 1)]) {
        join(k, p + 1);
        for (int q = p + 1; q < start[at(k + 1)]; ++q) temp[at(rows[at(q)])] += off[at(coef[at(q)])] * l;
      }
      k = next;
    }
    const double d = diag[at(j)] - sum;
    if (!(d > 0.0)) return j;
    diag[at(j)] = std::sqrt(d);
    if (start[at(j)] < start[at(j + 1)]) join(j, start[at(j)]);
    for (int q = start[at(j)]; q < start[at(j + 1)]; ++q) {
      off[at(coef[at(q)])] = (off[at(coef[at(q)])] - temp[at(rows[at(q)])]) / diag[at(j)];
      temp[at(rows[at(q)])] = 0.0;
    }
  }
  for (int j = 1; j <= n; ++j) {
    b[at(j)] /= diag[at(j)];
    for (int q = start[at(j)]; q < start[at(j + 1)]; ++q) b[at(rows[at(q)])] -= off[at(coef[at(q)])] * b[at(j)];
  }
  for (int j = n; j >= 1; --j) {
    for (int q = start[at(j)]; q < start[at(j + 1)]; ++q) b[at(j)] -= off[at(coef[at(q)])] * b[at(rows[at(q)])];
    b[at(j)] /= diag[at(j)];
  }
  return 0;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SparseCholesky, GivesTheChainWalkBitForBitInEitherValueOrder) {
  // Random networks, large fill (hubs), and matrices that are definite or
  // fail at a pivot: the factor, the pivots and the solution match the
  // chain walk to the last bit, whether the values are worked on where the
  // caller keeps them or copied into column order first.
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 40; ++trial) {
    const int junctions = 2 + trial * 4;
    network net = randomNetwork(rng, junctions, 1 + trial % 3, junctions, trial % 3 == 0);
    hydra::sparseState& s = net.m.sparse;
    filled f = fillMatrix(net.m, rng);
    if (trial % 5 == 4) f.diag[at(1 + trial % junctions)] = -1.0;  // a pivot that fails
    std::vector<double> diag = f.diag, off = f.off, b = f.b;
    const int expected = chainCholesky(s, junctions, diag, off, b);
    for (const bool columnOrder : {false, true}) {
      s.columnValues.assign(columnOrder ? at(s.columnStart[at(junctions + 1)]) : 0, 0.0);
      std::vector<double> d2 = f.diag, o2 = f.off, b2 = f.b;
      ASSERT_EQ(hydra::choleskySolve(s, junctions, d2.data(), o2.data(), b2.data()), expected) << trial;
      EXPECT_TRUE(sameBits(d2, diag)) << "network " << trial << " column order " << columnOrder;
      EXPECT_TRUE(sameBits(o2, off)) << "network " << trial << " column order " << columnOrder;
      EXPECT_TRUE(sameBits(b2, b)) << "network " << trial << " column order " << columnOrder;
    }
  }
}

// Factorising again from the changed rows of the factor of an earlier
// matrix gives a whole factorisation of the new one (diag, off): the same
// result code and, where it succeeds, the factor and the solution of b bit
// for bit.
void expectRefactorIsWhole(hydra::sparseState& s, int junctions, std::vector<double> diag, std::vector<double> off,
                           std::vector<std::uint8_t> changed, std::vector<double> factorDiag,
                           std::vector<double> factorOff, const std::vector<double>& b, const std::string& where) {
  std::vector<double> wholeDiag = diag, wholeOff = off, wholeB = b;
  const int expected = hydra::choleskySolve(s, junctions, wholeDiag.data(), wholeOff.data(), wholeB.data());
  std::vector<double> solution = b;
  ASSERT_EQ(hydra::choleskyRefactorSolve(s, junctions, diag.data(), off.data(), changed, factorDiag.data(),
                                         factorOff.data(), solution.data()),
            expected)
      << where;
  if (expected != 0) return;  // a failed factor is not kept
  EXPECT_TRUE(sameBits(factorDiag, wholeDiag)) << where;
  EXPECT_TRUE(sameBits(factorOff, wholeOff)) << where;
  EXPECT_TRUE(sameBits(solution, wholeB)) << where;
}

TEST(SparseCholesky, RefactorisingChangedDiagonalRowsGivesTheWholeFactorisationBitForBit) {
  // A factor, then a few diagonal values raised or lowered (one to a failing
  // pivot now and then): factorising again from the changed rows gives what
  // a whole factorisation of the new matrix gives, factor, solution and
  // failing row alike, in either value order.
  std::mt19937 rng(2026);
  for (int trial = 0; trial < 30; ++trial) {
    const int junctions = 3 + trial * 5;
    network net = randomNetwork(rng, junctions, 1 + trial % 2, junctions, trial % 4 == 2);
    hydra::sparseState& s = net.m.sparse;
    for (const bool columnOrder : {false, true}) {
      s.columnValues.assign(columnOrder ? at(s.columnStart[at(junctions + 1)]) : 0, 0.0);
      const filled f = fillMatrix(net.m, rng);
      std::vector<double> factorDiag = f.diag, factorOff = f.off, b0 = f.b;
      ASSERT_EQ(hydra::choleskySolve(s, junctions, factorDiag.data(), factorOff.data(), b0.data()), 0);
      std::vector<double> diag = f.diag;
      std::vector<std::uint8_t> changed(at(junctions + 1), 0);
      const int count = 1 + trial % 3;
      for (int c = 0; c < count; ++c) {
        const int row = std::uniform_int_distribution<int>(1, junctions)(rng);
        diag[at(row)] = trial % 7 == 6 && c == 0 ? -1.0 : diag[at(row)] * (c % 2 == 0 ? 3.0 : 0.75) + 1.0;
        changed[at(row)] = 1;
      }
      expectRefactorIsWhole(s, junctions, diag, f.off, changed, factorDiag, factorOff, f.b,
                            "network " + std::to_string(trial) + " column order " + std::to_string(columnOrder));
    }
  }
}

TEST(SparseCholesky, RefactorisingRowsWhoseCoefficientChangedGivesTheWholeFactorisationBitForBit) {
  // A leak between two junctions changes both their diagonals and the
  // coefficient that joins them, by a quarter of its slope each: marking
  // both rows refactorises the coefficient's column too, and the factor,
  // the solution and a failing row are a whole factorisation's, in either
  // value order. Marking only the later row would leave the coefficient's
  // column (the earlier row's) as it was.
  std::mt19937 rng(3939);
  for (int trial = 0; trial < 30; ++trial) {
    const int junctions = 4 + trial * 5;
    network net = randomNetwork(rng, junctions, 1 + trial % 2, junctions, trial % 4 == 1);
    const hydra::model& m = net.m;
    hydra::sparseState& s = net.m.sparse;
    std::vector<int> joined;  // links between two junctions
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const hydra::linkRecord& l = m.links[at(k)];
      if (m.isJunction(l.fromNode) && m.isJunction(l.toNode)) joined.push_back(k);
    }
    ASSERT_FALSE(joined.empty());
    for (const bool columnOrder : {false, true}) {
      s.columnValues.assign(columnOrder ? at(s.columnStart[at(junctions + 1)]) : 0, 0.0);
      const filled f = fillMatrix(net.m, rng);
      std::vector<double> factorDiag = f.diag, factorOff = f.off, b0 = f.b;
      ASSERT_EQ(hydra::choleskySolve(s, junctions, factorDiag.data(), factorOff.data(), b0.data()), 0);
      std::vector<double> diag = f.diag, off = f.off;
      std::vector<std::uint8_t> changed(at(junctions + 1), 0);
      const int count = 1 + trial % 3;
      for (int c = 0; c < count; ++c) {
        const int k = joined[at(std::uniform_int_distribution<int>(0, static_cast<int>(joined.size()) - 1)(rng))];
        const int a = s.nodeRows[at(m.links[at(k)].fromNode)];
        const int b = s.nodeRows[at(m.links[at(k)].toNode)];
        // A quarter that stiffens the pair, or (now and then) one that
        // takes the earlier row's pivot below zero.
        const double quarter = trial % 7 == 3 && c == 0 ? -4.0 * (diag[at(a)] + diag[at(b)]) : 0.25 * (1 + c);
        diag[at(a)] += quarter;
        diag[at(b)] += quarter;
        off[at(s.linkCoefficientIndex[at(k)])] += quarter;
        changed[at(a)] = 1;
        changed[at(b)] = 1;
      }
      expectRefactorIsWhole(s, junctions, diag, off, changed, factorDiag, factorOff, f.b,
                            "network " + std::to_string(trial) + " column order " + std::to_string(columnOrder));
    }
  }
}

TEST(SparseCholesky, JunctionJoinedOnlyToTanksHasAnEmptyColumn) {
  network net;
  net.junction(0.0);  // J1: only to reservoirs
  net.junction(0.0);
  net.junction(0.0);
  const int r1 = net.reservoir(10.0);
  const int r2 = net.reservoir(20.0);
  net.pipe(r1, 1, 1, 1, 100);
  net.pipe(1, r2, 1, 1, 100);
  net.pipe(2, 3, 1, 1, 100);
  net.pipe(r1, 2, 1, 1, 100);
  net.open();
  const auto& s = net.m.sparse;
  const int row = s.nodeRows[1];
  EXPECT_EQ(s.columnStart[at(row + 1)], s.columnStart[at(row)]);
  for (int p = 1; p < s.columnStart[4]; ++p) EXPECT_NE(s.columnRows[at(p)], row);
  std::vector<double> diag(4, 0.0), off(at(s.coefficientCount + 1), 0.0), b(4, 0.0);
  diag[at(row)] = 4.0;
  b[at(row)] = 10.0;
  diag[at(s.nodeRows[2])] = 3.0;
  diag[at(s.nodeRows[3])] = 1.0;
  off[at(s.linkCoefficientIndex[3])] = -1.0;
  b[at(s.nodeRows[2])] = 2.0;
  b[at(s.nodeRows[3])] = 0.0;
  ASSERT_EQ(hydra::choleskySolve(net.m.sparse, 3, diag.data(), off.data(), b.data()), 0);
  EXPECT_DOUBLE_EQ(b[at(row)], 2.5);
  // 3 h2 - h3 = 2, -h2 + h3 = 0: h2 = h3 = 1.
  EXPECT_NEAR(b[at(s.nodeRows[2])], 1.0, 1e-15);
  EXPECT_NEAR(b[at(s.nodeRows[3])], 1.0, 1e-15);
}

TEST(SparseCholesky, ReportsTheFirstPivotThatIsNotPositive) {
  // A chain of 6 junctions off a reservoir; two of them are cut loose (zero
  // conductance) with a zero and a negative diagonal, or a NaN one.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {0.0, -1.0, nan}) {
    network net;
    for (int i = 0; i < 6; ++i) net.junction(0.0);
    const int r = net.reservoir(0.0);
    net.pipe(r, 1, 1, 1, 100);
    for (int i = 1; i < 6; ++i) net.pipe(i, i + 1, 1, 1, 100);
    net.open();
    const auto& s = net.m.sparse;
    std::vector<double> diag(7, 0.0), off(at(s.coefficientCount + 1), 0.0), b(7, 1.0);
    for (int i = 1; i <= 6; ++i) diag[at(s.nodeRows[at(i)])] = 3.0;
    for (int k = 2; k <= 6; ++k) off[at(s.linkCoefficientIndex[at(k)])] = -1.0;
    // Cut junctions 3 and 5 loose.
    for (int k : {3, 4, 5, 6}) off[at(s.linkCoefficientIndex[at(k)])] = 0.0;
    diag[at(s.nodeRows[3])] = bad;
    diag[at(s.nodeRows[5])] = -2.0;
    const int first = std::min(s.nodeRows[3], s.nodeRows[5]);
    const std::vector<double> diagBefore = diag;
    EXPECT_EQ(hydra::choleskySolve(net.m.sparse, 6, diag.data(), off.data(), b.data()), first) << bad;
    for (double v : b) EXPECT_EQ(v, 1.0);  // not solved
    for (int row = first + 1; row <= 6; ++row) {
      const double now = diag[at(row)];
      const double before = diagBefore[at(row)];
      EXPECT_TRUE(now == before || (std::isnan(now) && std::isnan(before))) << "row " << row;
    }
  }
}

TEST(SparseCholesky, MissingWorkSpaceIsAMemoryError) {
  network net;
  net.junction(0.0);
  net.pipe(net.reservoir(1.0), 1, 1, 1, 100);
  net.open();
  hydra::sparseState empty;
  std::vector<double> diag(2, 1.0), off(2, 0.0), b(2, 1.0);
  EXPECT_EQ(hydra::choleskySolve(empty, 1, diag.data(), off.data(), b.data()), -101);
  hydra::freeSparse(net.m);
  EXPECT_FALSE(net.m.sparse.built());
}

}  // namespace
