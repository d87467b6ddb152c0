// Cost of the sparse set-up (minimum-degree ordering, fill-ins, column
// storage) and of one factorisation on generated networks of 100,000
// junctions (250 x 400): streets in one direction with a quarter or a half
// of the cross links present at random, and the full grid.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/model.h"
#include "engine/sparse.h"

namespace {

// Builds only the topology the sparse set-up reads: rows x cols junctions numbered row by row from
// 1, four reservoirs after them, and links with nothing but their end nodes.
hydra::model gridNetwork(int rows, int cols, double crossFraction) {
  hydra::model m;
  const int junctions = rows * cols;
  const int reservoirs = 4;
  m.counts.junctionCount = junctions;
  m.counts.nodeCount = junctions + reservoirs;
  m.counts.tankCount = reservoirs;
  m.nodes.resize(static_cast<std::size_t>(m.counts.nodeCount + 1));
  m.links.resize(1);
  // A fixed seed gives every run the same cross links for a given fraction, so timings compare
  // across runs.
  std::mt19937 rng(12345);
  std::bernoulli_distribution cross(crossFraction);
  auto add = [&](int a, int b) {
    hydra::linkRecord l;
    l.fromNode = a;
    l.toNode = b;
    m.links.push_back(l);
  };
  // With 400 columns, row 1 column 0 is junction 401.
  auto id = [cols](int r, int c) { return 1 + r * cols + c; };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (c + 1 < cols) add(id(r, c), id(r, c + 1));
      // Column 0 always has its cross link, so every row joins the others and the network stays
      // connected whatever the fraction. At 1.0 every cross link is present: 99750 + 99600 links
      // before the reservoirs.
      if (r + 1 < rows && (c == 0 || cross(rng))) add(id(r, c), id(r + 1, c));
    }
  // Each reservoir feeds one corner of the grid.
  add(junctions + 1, id(0, 0));
  add(junctions + 2, id(rows - 1, cols - 1));
  add(junctions + 3, id(0, cols - 1));
  add(junctions + 4, id(rows - 1, 0));
  m.counts.linkCount = static_cast<int>(m.links.size()) - 1;
  return m;
}

void orderingBench(benchmark::State& state, double crossFraction) {
  hydra::model m = gridNetwork(250, 400, crossFraction);
  for (auto _ : state) {
    if (hydra::createSparseMatrix(m) != 0) state.SkipWithError("set-up failed");
    benchmark::DoNotOptimize(m.sparse.coefficientCount);
    // The structures are freed outside the timing so that each iteration orders the network from
    // scratch.
    state.PauseTiming();
    hydra::freeSparse(m);
    state.ResumeTiming();
  }
  (void)hydra::createSparseMatrix(m);
  state.counters["junctions"] = m.counts.junctionCount;
  state.counters["fillIns"] = m.sparse.coefficientCount - m.counts.linkCount;
}

// Average degree about 2.5, as in distribution networks: streets in one
// direction with a quarter of the cross links.
void BM_OrderingLooped100k(benchmark::State& state) { orderingBench(state, 0.25); }
void BM_OrderingStreetGrid100k(benchmark::State& state) { orderingBench(state, 0.5); }
void BM_OrderingFullGrid100k(benchmark::State& state) { orderingBench(state, 1.0); }

void BM_CholeskyStreetGrid100k(benchmark::State& state) {
  hydra::model m = gridNetwork(250, 400, 0.5);
  if (hydra::createSparseMatrix(m) != 0) state.SkipWithError("set-up failed");
  const int n = m.counts.junctionCount;
  const auto& s = m.sparse;
  std::vector<double> diag0(static_cast<std::size_t>(n + 1), 0.0), off0(static_cast<std::size_t>(s.coefficientCount + 1), 0.0);
  // Assembles a graph Laplacian: each link puts -1 in its off-diagonal slot and +1 on the diagonal
  // of each junction end. Reservoir ends get no diagonal entry, so the corner rows exceed their
  // off-diagonal sums, and the connected matrix is positive definite.
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const auto& l = m.links[static_cast<std::size_t>(k)];
    off0[static_cast<std::size_t>(s.linkCoefficientIndex[static_cast<std::size_t>(k)])] -= 1.0;
    if (m.isJunction(l.fromNode)) diag0[static_cast<std::size_t>(s.nodeRows[static_cast<std::size_t>(l.fromNode)])] += 1.0;
    if (m.isJunction(l.toNode)) diag0[static_cast<std::size_t>(s.nodeRows[static_cast<std::size_t>(l.toNode)])] += 1.0;
  }
  for (auto _ : state) {
    // Fresh copies are made in each iteration, untimed, so every solve starts from the same matrix
    // and a right-hand side of ones.
    state.PauseTiming();
    std::vector<double> diag = diag0, off = off0, b(static_cast<std::size_t>(n + 1), 1.0);
    state.ResumeTiming();
    if (hydra::choleskySolve(m.sparse, n, diag.data(), off.data(), b.data()) != 0) state.SkipWithError("not definite");
    benchmark::DoNotOptimize(b.data());
  }
}

}  // namespace

BENCHMARK(BM_OrderingLooped100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderingStreetGrid100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderingFullGrid100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CholeskyStreetGrid100k)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
