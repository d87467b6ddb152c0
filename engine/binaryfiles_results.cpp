#include "engine/binaryfiles.h"

#include "engine/model.h"

namespace hydra {

int openOutputFile(model&) { return 0; }
int writePeriodResults(model&) { return 0; }
int writeFinalResults(model&) { return 0; }
std::array<double, 6> pumpEnergyFigures(const model&, int) { return {}; }
int readEnergySection(model&, std::vector<energyRow>&, float&) { return 0; }
int readPeriodResults(model&, int, periodValues&) { return 0; }

}  // namespace hydra
