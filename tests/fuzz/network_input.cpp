/*
 * Runs one fuzz input as a network file. The bytes are written, with every '/' confined, into the
 * scratch directory and opened on a bounded engine. If opening succeeds, a hydraulic run and then
 * a water quality run follow, each capped in duration and step count, and the model is closed in
 * every case.
 */
#include "tests/fuzz/network_input.h"

#include <algorithm>

#include "engine/engine.h"
#include "tests/fuzz/bounded_engine.h"
#include "tests/fuzz/scratch_directory.h"

namespace hydra::fuzz {

namespace {

// Longer simulated runs find little more and cost a lot per input.
constexpr std::int32_t maxDuration = 2 * 3600;
constexpr int maxSteps = 200;

constexpr const char* inputName = "network.inp";
constexpr const char* reportName = "network.rpt";

void runHydraulicsAndQuality(boundedEngine& e) {
  std::int32_t duration = 0;
  (void)e.getTimeParameter(timeDuration, &duration);
  (void)e.setTimeParameter(timeDuration, std::min(duration, maxDuration));

  // Hydraulics, saved to the scratch hydraulics file for the quality run.
  if (e.openHydraulics() > 100) return;
  bool finished = false;
  if (e.initHydraulics(11) <= 100) {
    // The step cap stops a network whose hydraulics never report an end.
    for (int steps = 0; steps < maxSteps; ++steps) {
      std::int32_t t = 0;
      if (e.runHydraulics(&t) > 100) break;
      std::int32_t dt = 0;
      if (e.nextHydraulics(&dt) > 100) break;
      // A next step of 0 is the only way `finished` becomes true.
      if (dt == 0) {
        finished = true;
        break;
      }
    }
  }
  (void)e.closeHydraulics();
  // Quality runs only after hydraulics reached the end; a broken-off or capped run skips it.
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
  const scratchVisit visit;
  if (!visit.entered() || !writeFile(inputName, confinedText(data, size))) return 0;
  boundedEngine e;
  const int code = e.openModel(inputName, reportName, "");
  // The answer is openModel's code even when a later step fails; above 100, nothing is run.
  if (code <= 100) runHydraulicsAndQuality(e);
  (void)e.closeModel();
  return code;
}

}  // namespace hydra::fuzz
