#include "engine/outflow.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the pressure-driven outflow component ----
void addOutflowCoefficients(model&) {}
double outflowChange(model&, int) { return 0.0; }
int checkPddStatus(model&) { return 0; }
void computeLinkLeakage(model&, int) {}
void collectPipeLeakage(model&) {}
void coupleOutflowTanks(model&, int) {}

}  // namespace hydra
