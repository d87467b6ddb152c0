#pragma once
// Pressure-driven demand and leakage: junction outflow laws, their
// linearisation into the solver matrix, the per-trial correction, the
// pressure status of outflow junctions and pipe leakage under BBLAWN.

namespace hydra {

struct model;

void addOutflowCoefficients(model& m);
// Correction to subtract from the junction's outflow (which it also sets).
[[nodiscard]] double outflowChange(model& m, int junction);
[[nodiscard]] int checkPddStatus(model& m);
// Leak flow of one link from the current heads (BBLAWN).
void computeLinkLeakage(model& m, int link);
// Rebuilds every node's pipe leakage from the links' leak flows.
void collectPipeLeakage(model& m);
// Adds outflow-junction inflow to a tank over a step (EVRIALE coupling).
void coupleOutflowTanks(model& m, int junction);

}  // namespace hydra
