#include "engine/quality.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the water quality component ----
int openQualitySolver(model&) { return 0; }
int initQualitySolver(model&) { return 0; }
int qualityRun(model&, std::int32_t* time) {
  if (time != nullptr) *time = 0;
  return 0;
}
int qualityNext(model&, std::int32_t* step) {
  if (step != nullptr) *step = 0;
  return 0;
}
int qualityStepOnce(model&, std::int32_t* timeLeft) {
  if (timeLeft != nullptr) *timeLeft = 0;
  return 0;
}
void closeQualitySolver(model& m) { m.quality = qualityState{}; }
double linkAverageQuality(const model&, int) { return 0.0; }

}  // namespace hydra
