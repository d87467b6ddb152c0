#include "engine/warnings.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the step warnings component ----
int writeHydraulicWarnings(model&, int, double) { return 0; }
void writeIllConditioned(model&, int) {}
int findDisconnectedNodes(model&) { return 0; }

}  // namespace hydra
