// Where the time of one run goes, phase by phase, in process on the design
// network: opening the model, the 24-hour stepwise hydraulics, the 7-day
// hydraulics, the 7-day water age, building the results line, and a whole
// evaluation. Whole-process timings: scripts/bench-driver.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "evaluation/results_line.h"
#include "evaluation/solution_modena.h"

namespace {

const std::string network = std::string(MIROVANDEL_SOURCE_DIR) + "/examples/design-network.inp";

std::string reportName() {
  return (std::filesystem::temp_directory_path() / "mirovandel-bench.rpt").string();
}

bool open(hydra::ardevan& e, benchmark::State& state) {
  if (e.openModel(network.c_str(), reportName().c_str(), "") > 100) {
    state.SkipWithError("the design network cannot be opened");
    return false;
  }
  return true;
}

void openAndClose(benchmark::State& state) {
  hydra::ardevan e;
  for (auto _ : state) {
    if (!open(e, state)) break;
    (void)e.closeModel();
  }
}

void hydraulicDay(benchmark::State& state) {
  hydra::ardevan e;
  if (!open(e, state)) return;
  for (auto _ : state) {
    (void)e.setTimeParameter(hydra::timeDuration, 86400);
    (void)e.openHydraulics();
    (void)e.initHydraulics(10);
    std::int32_t t = 0, dt = 0;
    do {
      (void)e.runHydraulics(&t);
      (void)e.nextHydraulics(&dt);
    } while (dt > 0);
    (void)e.closeHydraulics();
  }
  (void)e.closeModel();
}

void hydraulicWeek(benchmark::State& state) {
  hydra::ardevan e;
  if (!open(e, state)) return;
  for (auto _ : state) {
    (void)e.setTimeParameter(hydra::timeDuration, 604800);
    (void)e.solveHydraulics();
  }
  (void)e.closeModel();
}

void waterAgeWeek(benchmark::State& state) {
  hydra::ardevan e;
  if (!open(e, state)) return;
  (void)e.setTimeParameter(hydra::timeDuration, 604800);
  (void)e.solveHydraulics();
  for (auto _ : state) {
    (void)e.openQuality();
    (void)e.initQuality(0);
    std::int32_t t = 0, dt = 0;
    do {
      (void)e.runQuality(&t);
      (void)e.nextQuality(&dt);
    } while (dt > 0);
    (void)e.closeQuality();
  }
  (void)e.closeModel();
}

void wholeEvaluation(benchmark::State& state) {
  hydra::ardevan e;
  if (!open(e, state)) return;
  telvo::solutionModena study(&e);
  study.initialise();
  for (auto _ : state) study.evaluate();
  (void)e.closeModel();
}

void resultsLine(benchmark::State& state) {
  hydra::ardevan e;
  if (!open(e, state)) return;
  telvo::solutionModena study(&e);
  study.initialise();
  study.evaluate();
  const mirovandel::runNames names{mirovandel::timestampText(std::time(nullptr)), "MODENA",
                                   "design", "job", "EVALUATE"};
  for (auto _ : state) benchmark::DoNotOptimize(mirovandel::resultsLine(names, study, e));
  (void)e.closeModel();
}

BENCHMARK(openAndClose)->Unit(benchmark::kMillisecond);
BENCHMARK(hydraulicDay)->Unit(benchmark::kMillisecond);
BENCHMARK(hydraulicWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(waterAgeWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(resultsLine)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeEvaluation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
