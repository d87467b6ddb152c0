#pragma once
// The gradient network solver: heads and flows at one point in time. Each
// trial linearises every link's head loss around its flow, assembles the
// junction-head system on the fixed sparse structure, solves it, corrects
// the flows from the new heads and, between trials, applies the status
// rules of check valves, pumps, control valves, tank links and pressure
// switches. Uses the work arrays of hydraulicState (allocated when the
// solver opens) and the sparse structure (built when the solver opens).

#include <cstdint>

namespace hydra {

struct model;

// Solves the network; trials used and the last relative flow change come
// back. 0, 101 (memory, or the solver is not open) or 110 (ill-conditioned).
// Running out of trials is no error; a relative change that is not a finite
// number comes back as infinity, so that it never reads as converged.
[[nodiscard]] int solveNetwork(model& m, int& trials, double& relativeChange);

// One trial's pieces, in the order the solver runs them.
void assembleMatrix(model& m);
// Corrects every flow and outflow from the heads; the relative flow change.
[[nodiscard]] double updateFlows(model& m);

// Status rules; each returns non-zero when some status or setting changed.
[[nodiscard]] int checkValveStatus(model& m);
[[nodiscard]] int checkLinkStatus(model& m);
[[nodiscard]] int checkPressureSwitches(model& m);
[[nodiscard]] std::uint8_t cvStatus(const model& m, std::uint8_t status, double dh, double flow);
[[nodiscard]] std::uint8_t pumpStatus(const model& m, int link, double dh);
[[nodiscard]] std::uint8_t prvStatus(const model& m, int link, std::uint8_t status, double hset, double h1, double h2);
[[nodiscard]] std::uint8_t psvStatus(const model& m, int link, std::uint8_t status, double hset, double h1, double h2);
[[nodiscard]] std::uint8_t fcvStatus(const model& m, int link, std::uint8_t status, double h1, double h2);
void tankLinkStatus(model& m, int link, int i, int j);
// Fixes the first valve at the node when it is an active PRV, PSV or FCV;
// 1 when it did.
[[nodiscard]] int fixBadValve(model& m, int node);

}  // namespace hydra
