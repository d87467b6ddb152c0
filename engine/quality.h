#pragma once
// Water quality simulation over saved hydraulics: age, a reacting chemical
// or a source trace, with Lagrangian pipe segments, node mixing, four tank
// mixing models, reactions and sources.

#include <cstdint>
#include <vector>

namespace hydra {

struct model;

struct qualityState {
  // Filled in by the quality component.
  std::vector<double> linkReactionRates;
  double bulkReactionMass = 0, wallReactionMass = 0, tankReactionMass = 0, sourceMassAdded = 0;
};

[[nodiscard]] int openQualitySolver(model& m);
[[nodiscard]] int initQualitySolver(model& m);
[[nodiscard]] int qualityRun(model& m, std::int32_t* time);
[[nodiscard]] int qualityNext(model& m, std::int32_t* step);
[[nodiscard]] int qualityStepOnce(model& m, std::int32_t* timeLeft);
void closeQualitySolver(model& m);
[[nodiscard]] double linkAverageQuality(const model& m, int link);

}  // namespace hydra
