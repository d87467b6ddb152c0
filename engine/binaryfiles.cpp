#include "engine/binaryfiles.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the binary files component ----
int openHydraulicsFile(model&) { return 0; }
void rewindHydraulicsFile(model&) {}
int writeHydraulicsStep(model&, std::int32_t) { return 0; }
int writeHydraulicsTimeStep(model&, std::int32_t) { return 0; }
bool readHydraulicsStep(model&, std::int32_t& time) {
  time = 0;
  return false;
}
bool readHydraulicsTimeStep(model&, std::int32_t& step) {
  step = 0;
  return false;
}
int openOutputFile(model&) { return 0; }
int writePeriodResults(model&) { return 0; }
int writeFinalResults(model&) { return 0; }

}  // namespace hydra
