// Seven days of water age on the design network (hourly hydraulics, a
// 5-minute quality step), driven as the design study drives it: open,
// initialise without a results file, run and next until the step is 0,
// close. Target: under 15 ms a run. The hydraulics are solved once, outside
// the timing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/ardevan.h"
#include "engine/engine.h"

namespace {

// The usual road over saved hydraulics: open, initialise without a results
// file, run and next until the step is 0; `sample` after each run.
template <class F>
int replayWaterAge(hydra::ardevan& e, F&& sample) {
  int code = e.openQuality();
  if (code == 0) code = e.initQuality(0);
  std::int32_t step = 0;
  do {
    std::int32_t t = 0;
    if (code == 0) code = e.runQuality(&t);
    sample();
    if (code == 0) code = e.nextQuality(&step);
  } while (code == 0 && step > 0);
  return code;
}

void designNetworkWaterAge(benchmark::State& state) {
  const std::string input = std::string(MIROVANDEL_SOURCE_DIR) + "/examples/design-network.inp";
  const std::string report =
      (std::filesystem::temp_directory_path() / "mirovandel_quality_bench.rpt").string();
  hydra::ardevan e;
  if (e.openModel(input.c_str(), report.c_str(), "") != 0 || e.setTimeParameter(hydra::timeDuration, 604800) != 0 ||
      e.solveHydraulics() > 100) {
    state.SkipWithError("cannot solve the design network's hydraulics");
    return;
  }
  double oldest = 0.0;
  for (auto _ : state) {
    int code = replayWaterAge(e, [] {});
    double age = 0.0;
    if (code == 0) code = e.getNodeValue(12, hydra::nodeQuality, &age);
    e.closeQuality();
    if (code != 0) {
      state.SkipWithError("quality run failed");
      break;
    }
    oldest = age;
  }
  state.counters["age12"] = oldest;
  e.closeModel();
  std::filesystem::remove(report);
}
BENCHMARK(designNetworkWaterAge)->Unit(benchmark::kMillisecond);

// Seven days of hydraulics and water age together, as an evaluation runs
// them: argument 0 solves the hydraulics into the scratch file and replays
// it, argument 1 keeps the age run in step with one record in memory.
void designNetworkHydraulicsAndAge(benchmark::State& state) {
  const std::string input = std::string(MIROVANDEL_SOURCE_DIR) + "/examples/design-network.inp";
  const std::string report =
      (std::filesystem::temp_directory_path() / "mirovandel_quality_bench_both.rpt").string();
  hydra::ardevan e;
  if (e.openModel(input.c_str(), report.c_str(), "") != 0 || e.setTimeParameter(hydra::timeDuration, 604800) != 0) {
    state.SkipWithError("cannot open the design network");
    return;
  }
  const bool together = state.range(0) != 0;
  double oldest = 0.0;
  for (auto _ : state) {
    double age = 0.0;
    auto sample = [&] { (void)e.getNodeValue(12, hydra::nodeQuality, &age); };
    int code = hydra::ardevan::lockstepUnavailable;
    if (together) code = e.solveHydraulicsWithAge(sample, [](std::int32_t) {});
    if (code != 0) {
      (void)e.solveHydraulics();
      code = replayWaterAge(e, sample);
    }
    e.closeQuality();
    if (code != 0) {
      state.SkipWithError("quality run failed");
      break;
    }
    oldest = age;
  }
  state.counters["age12"] = oldest;
  e.closeModel();
  std::filesystem::remove(report);
}
BENCHMARK(designNetworkHydraulicsAndAge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
