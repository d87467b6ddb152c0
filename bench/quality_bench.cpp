// Seven days of water age with a 5-minute quality step and hourly
// hydraulics on a grid of 268 junctions, one reservoir and 317 pipes, the
// size of the design study's network (target: under 15 ms a run). The
// hydraulics file is written once; each iteration replays it from the start
// and reuses the segment pool, so no iteration allocates beyond the pool.

#include <benchmark/benchmark.h>

#include "engine/quality.h"
#include "tests/engine/quality_network.h"

namespace {

using hydra::qualitytest::network;
using hydra::qualitytest::phase;

void sevenDaysOfAge(benchmark::State& state) {
  const int junctions = 268, columns = 17, pipes = 317;
  network n(junctions, 1, 2);
  const int reservoir = junctions + 1;
  n.addPipe(reservoir, 1, 500.0);
  for (int j = 1; j < junctions && n.m.counts.linkCount < pipes; ++j) {
    if (j % columns != 0) n.addPipe(j, j + 1, 50.0 + 37.0 * (j % 11));
    if (j + columns <= junctions && j % 3 == 0 && n.m.counts.linkCount < pipes) {
      n.addPipe(j, j + columns, 400.0 + 90.0 * (j % 5));
    }
  }
  for (int j = 1; n.m.counts.linkCount < pipes; ++j) n.addPipe(j, j + columns, 300.0);
  n.m.times.duration = 7 * 86400;
  n.m.times.qualityStep = 300;
  phase p{0, n.nodeValues(), n.linkValues()};
  for (int k = 1; k <= n.m.counts.linkCount; ++k) p.flows[k] = 0.05 + 0.01 * (k % 7);
  n.writeHydraulics({p});
  if (hydra::openQualitySolver(n.m) != 0) state.SkipWithError("cannot open the quality solver");
  for (auto _ : state) {
    if (hydra::initQualitySolver(n.m) != 0 || n.run([](std::int32_t) {}) != 0) {
      state.SkipWithError("quality run failed");
      break;
    }
    benchmark::DoNotOptimize(n.m.nodeQualities.data());
  }
  state.counters["blocks"] = static_cast<double>(n.m.quality.pool.blockCount());
  hydra::closeQualitySolver(n.m);
}
BENCHMARK(sevenDaysOfAge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
