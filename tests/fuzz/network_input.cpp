#include "tests/fuzz/network_input.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/ardevan.h"

namespace hydra::fuzz {

namespace {

// Longer simulated runs find little more and cost a lot per input.
constexpr std::int32_t maxDuration = 2 * 3600;
constexpr double maxTrials = 100.0;
constexpr int maxSteps = 200;

// Per-process scratch names: libFuzzer's jobs are separate processes.
struct scratchFiles {
  std::string input;
  std::string report;
};

const scratchFiles& scratch() {
  static const scratchFiles files = [] {
    const std::string stem = (std::filesystem::temp_directory_path() /
                              ("mirovandel_fuzz_" + std::to_string(::getpid()))).string();
    return scratchFiles{stem + ".inp", stem + ".rpt"};
  }();
  return files;
}

bool writeInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  const bool whole = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && whole;
}

void runHydraulicsAndQuality(ardevan& e) {
  std::int32_t duration = 0;
  (void)e.getTimeParameter(timeDuration, &duration);
  (void)e.setTimeParameter(timeDuration, std::min(duration, maxDuration));
  double trials = 0.0;
  if (e.getOption(optionTrials, &trials) == 0 && trials > maxTrials)
    (void)e.setOption(optionTrials, maxTrials);

  // Hydraulics, saved to the scratch hydraulics file for the quality run.
  if (e.openHydraulics() > 100) return;
  bool finished = false;
  if (e.initHydraulics(11) <= 100) {
    for (int steps = 0; steps < maxSteps; ++steps) {
      std::int32_t t = 0;
      if (e.runHydraulics(&t) > 100) break;
      std::int32_t dt = 0;
      if (e.nextHydraulics(&dt) > 100) break;
      if (dt == 0) {
        finished = true;
        break;
      }
    }
  }
  (void)e.closeHydraulics();
  if (!finished) return;

  if (e.openQuality() <= 100 && e.initQuality(0) <= 100) {
    for (int steps = 0; steps < maxSteps; ++steps) {
      std::int32_t t = 0;
      if (e.runQuality(&t) > 100) break;
      std::int32_t dt = 0;
      if (e.nextQuality(&dt) > 100 || dt == 0) break;
    }
  }
  (void)e.closeQuality();
}

}  // namespace

int runNetworkInput(const std::uint8_t* data, std::size_t size) {
  if (size > maxInputBytes) return 0;
  const std::string& input = scratch().input;
  const std::string& report = scratch().report;
  if (!writeInput(input, data, size)) return 0;
  ardevan e;
  const int code = e.openModel(input.c_str(), report.c_str(), "");
  if (code <= 100) runHydraulicsAndQuality(e);
  (void)e.closeModel();
  std::remove(input.c_str());
  std::remove(report.c_str());
  return code;
}

}  // namespace hydra::fuzz
