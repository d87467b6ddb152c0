// The pressure-driven solver on whole networks: 24 hours and 7 days of hourly
// hydraulics, stepped through the engine's interface as the study steps them.
// Each benchmark reports the trials per step and the most trials of a step
// (counted from the status report of one extra run) and the steps that ended
// in an error or with the trials exceeded.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/ardevan.h"
#include "engine/engine.h"

namespace {

const std::string source = MIROVANDEL_SOURCE_DIR;

std::string scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("mirovandel-pdd-bench-" + name)).string();
}

struct runFigures {
  int steps = 0;
  int failedSteps = 0;  // an error, or trials exceeded / unbalanced
};

// One hydraulic run of `duration` seconds from opening the solver to closing it.
runFigures runHydraulics(hydra::ardevan& e, std::int32_t duration) {
  runFigures f;
  (void)e.setTimeParameter(hydra::timeDuration, duration);
  (void)e.openHydraulics();
  (void)e.initHydraulics(0);
  std::int32_t t = 0;
  std::int32_t step = 0;
  do {
    const int code = e.runHydraulics(&t);
    int exceeded = 0;
    int unbalanced = 0;
    (void)e.getWarningCount(hydra::statTrialsExceeded, &exceeded);
    (void)e.getWarningCount(hydra::statUnbalanced, &unbalanced);
    ++f.steps;
    if (code > 100 || exceeded != 0 || unbalanced != 0) ++f.failedSteps;
    if (code > 100) break;
    (void)e.nextHydraulics(&step);
  } while (step > 0);
  (void)e.closeHydraulics();
  return f;
}

// Trials of every step, read back from a status report.
void countTrials(const std::string& network, std::int32_t duration, benchmark::State& state) {
  hydra::ardevan e;
  const std::string report = scratch("trials.rpt");
  if (e.openModel(network.c_str(), report.c_str(), "") > 100) return;
  (void)e.setStatusReport(1);
  (void)runHydraulics(e, duration);
  (void)e.closeModel();
  std::ifstream in(report);
  std::string line;
  long total = 0;
  long steps = 0;
  long most = 0;
  const std::string marker = "after ";
  while (std::getline(in, line)) {
    const auto at = line.find("Balanced after ");
    if (at == std::string::npos) continue;
    const long trials = std::stol(line.substr(line.find(marker, at) + marker.size()));
    total += trials;
    most = std::max(most, trials);
    ++steps;
  }
  std::filesystem::remove(report);
  state.counters["trialsPerStep"] = steps > 0 ? static_cast<double>(total) / static_cast<double>(steps) : 0.0;
  state.counters["mostTrials"] = static_cast<double>(most);
}

void hydraulicRun(benchmark::State& state, const std::string& file, std::int32_t duration) {
  const std::string network = source + "/" + file;
  hydra::ardevan e;
  const std::string report = scratch("run.rpt");
  if (e.openModel(network.c_str(), report.c_str(), "") > 100) {
    state.SkipWithError("the network cannot be opened");
    return;
  }
  runFigures f;
  for (auto _ : state) f = runHydraulics(e, duration);
  (void)e.closeModel();
  state.counters["steps"] = f.steps;
  state.counters["failedSteps"] = f.failedSteps;
  countTrials(network, duration, state);
}

constexpr std::int32_t day = 24 * 3600;

void designNetworkDay(benchmark::State& s) { hydraulicRun(s, "examples/design-network.inp", day); }
void designNetworkWeek(benchmark::State& s) { hydraulicRun(s, "examples/design-network.inp", 7 * day); }
void studyNetworkDay(benchmark::State& s) { hydraulicRun(s, "tests/data/study-shaped.inp", day); }
void studyNetworkWeek(benchmark::State& s) { hydraulicRun(s, "tests/data/study-shaped.inp", 7 * day); }

}  // namespace

BENCHMARK(designNetworkDay)->Unit(benchmark::kMillisecond);
BENCHMARK(designNetworkWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(studyNetworkDay)->Unit(benchmark::kMillisecond);
BENCHMARK(studyNetworkWeek)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
