// Where the time of one run goes, phase by phase, in process on the design
// network and on the study-shaped network: opening, reading and closing the
// model, the 24-hour stepwise hydraulics, the 7-day hydraulics, the 7-day
// water age, building the results line, and a whole evaluation. Each phase
// is named <phase>/<network>. Whole-process timings: scripts/bench-driver.
//
// Only the public engine and study interfaces are used, so the same source
// also builds against an older tree for a before/after table
// (scripts/bench-phases does that).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <utility>
#include <filesystem>
#include <string>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "evaluation/results_line.h"
#include "evaluation/solution_modena.h"

namespace {

struct networkFile {
  const char* name;
  std::string path;
};
const networkFile networks[] = {
    {"design", std::string(MIROVANDEL_SOURCE_DIR) + "/examples/design-network.inp"},
    {"study", std::string(MIROVANDEL_SOURCE_DIR) + "/tests/data/study-shaped.inp"},
};

std::string reportName() {
  return (std::filesystem::temp_directory_path() / "mirovandel-bench.rpt").string();
}

bool open(hydra::ardevan& e, benchmark::State& state, std::size_t k) {
  const networkFile& network = networks[k];
  if (e.openModel(network.path.c_str(), reportName().c_str(), "") > 100) {
    state.SkipWithError((network.path + " cannot be opened").c_str());
    return false;
  }
  return true;
}

void openAndClose(benchmark::State& state, std::size_t k) {
  hydra::ardevan e;
  for (auto _ : state) {
    if (!open(e, state, k)) break;
    (void)e.closeModel();
  }
}

void hydraulicDay(benchmark::State& state, std::size_t k) {
  hydra::ardevan e;
  if (!open(e, state, k)) return;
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

void hydraulicWeek(benchmark::State& state, std::size_t k) {
  hydra::ardevan e;
  if (!open(e, state, k)) return;
  for (auto _ : state) {
    (void)e.setTimeParameter(hydra::timeDuration, 604800);
    (void)e.solveHydraulics();
  }
  (void)e.closeModel();
}

void waterAgeWeek(benchmark::State& state, std::size_t k) {
  hydra::ardevan e;
  if (!open(e, state, k)) return;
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

void wholeEvaluation(benchmark::State& state, std::size_t k) {
  hydra::ardevan e;
  if (!open(e, state, k)) return;
  telvo::solutionModena study(&e);
  study.initialise();
  for (auto _ : state) study.evaluate();
  (void)e.closeModel();
}

void resultsLine(benchmark::State& state, std::size_t k) {
  hydra::ardevan e;
  if (!open(e, state, k)) return;
  telvo::solutionModena study(&e);
  study.initialise();
  study.evaluate();
  const mirovandel::runNames names{mirovandel::timestampText(std::time(nullptr)), "MODENA",
                                   networks[k].name, "job", "EVALUATE"};
  for (auto _ : state) benchmark::DoNotOptimize(mirovandel::resultsLine(names, study, e));
  (void)e.closeModel();
}

// Registers every phase for every network, phase by phase.
const bool registered = [] {
  const std::pair<const char*, void (*)(benchmark::State&, std::size_t)> phases[] = {
      {"openAndClose", openAndClose}, {"hydraulicDay", hydraulicDay},
      {"hydraulicWeek", hydraulicWeek}, {"waterAgeWeek", waterAgeWeek},
      {"resultsLine", resultsLine}, {"wholeEvaluation", wholeEvaluation}};
  for (const auto& [name, phase] : phases) {
    for (std::size_t k = 0; k < std::size(networks); ++k) {
      benchmark::RegisterBenchmark((std::string(name) + "/" + networks[k].name).c_str(), phase, k)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
