#pragma once
// Hydraulic step warnings: the warning pass after every solved step, the
// six step counters behind codes 911-916 and the disconnected-node search.

namespace hydra {

struct model;

[[nodiscard]] int writeHydraulicWarnings(model& m, int trials, double relativeChange);
void writeIllConditioned(model& m, int node);
[[nodiscard]] int findDisconnectedNodes(model& m);

}  // namespace hydra
