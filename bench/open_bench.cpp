// Opening networks: the embedded design network (272 nodes, 317 pipes) and
// generated networks of growing size, through openModel / closeModel and
// through the reader's two passes alone. Opening should grow linearly with
// the size of the file.
//
// The generated networks are written once per run by
// scripts/gen_design_network.py into the system temporary directory.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/ardevan.h"
#include "engine/model.h"
#include "engine/reader.h"

namespace {

const std::string sourceDir = MIROVANDEL_SOURCE_DIR;

std::string designNetwork() { return sourceDir + "/examples/design-network.inp"; }
std::string studyNetwork() { return sourceDir + "/tests/data/study-shaped.inp"; }

// A generated network of `junctions` junctions; empty when it cannot be made.
std::string generatedNetwork(int junctions) {
  static std::map<int, std::string> made;
  if (auto it = made.find(junctions); it != made.end()) return it->second;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("mirovandel-bench-" + std::to_string(junctions) + ".inp"))
                               .string();
  const std::string command = "python3 '" + sourceDir + "/scripts/gen_design_network.py' --junctions " +
                              std::to_string(junctions) + " --output '" + path + "'";
  if (std::system(command.c_str()) != 0) return made[junctions] = std::string();
  return made[junctions] = path;
}

std::string failure(const char* what, int code) {
  std::string text(what);
  text.append(" returned ");
  text.append(std::to_string(code));
  return text;
}

void openAndClose(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("network file could not be generated");
    return;
  }
  hydra::ardevan engine;
  // A regular report file (the engine takes no device): written over at
  // every opening.
  const std::string report =
      (std::filesystem::temp_directory_path() / "mirovandel-bench-open.rpt").string();
  for (auto _ : state) {
    const int code = engine.openModel(path.c_str(), report.c_str(), "");
    if (code != 0) {
      state.SkipWithError(failure("openModel", code).c_str());
      break;
    }
    engine.closeModel();
  }
}

// The reader's passes alone: sizing pass, allocation, rewind, data pass.
void readPasses(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("network file could not be generated");
    return;
  }
  for (auto _ : state) {
    hydra::model m;
    m.files.inputFile.reset(std::fopen(path.c_str(), "r"));
    m.options.defaultPatternId.assign(1, '1');  // (a one-character literal trips GCC 12's -Wrestrict)
    m.options.resistanceTolerance = 1e-7;
    int code = hydra::readSizes(m);
    if (code == 0) code = hydra::allocateTables(m);
    if (code == 0) {
      std::rewind(m.files.inputFile.get());
      code = hydra::readData(m);
    }
    if (code != 0) {
      state.SkipWithError(failure("reading", code).c_str());
      break;
    }
    benchmark::DoNotOptimize(m.counts.linkCount);
  }
}

void BM_OpenDesignNetwork(benchmark::State& state) { openAndClose(state, designNetwork()); }
BENCHMARK(BM_OpenDesignNetwork)->Unit(benchmark::kMillisecond);

void BM_OpenStudyNetwork(benchmark::State& state) { openAndClose(state, studyNetwork()); }
BENCHMARK(BM_OpenStudyNetwork)->Unit(benchmark::kMillisecond);

void BM_OpenGeneratedNetwork(benchmark::State& state) {
  openAndClose(state, generatedNetwork(static_cast<int>(state.range(0))));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OpenGeneratedNetwork)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ReadDesignNetwork(benchmark::State& state) { readPasses(state, designNetwork()); }
BENCHMARK(BM_ReadDesignNetwork)->Unit(benchmark::kMillisecond);

void BM_ReadStudyNetwork(benchmark::State& state) { readPasses(state, studyNetwork()); }
BENCHMARK(BM_ReadStudyNetwork)->Unit(benchmark::kMillisecond);

void BM_ReadGeneratedNetwork(benchmark::State& state) {
  readPasses(state, generatedNetwork(static_cast<int>(state.range(0))));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadGeneratedNetwork)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
