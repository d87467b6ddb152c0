#pragma once
// The gradient network solver: heads and flows at one point in time.

namespace hydra {

struct model;

// Solves the network; trials used and the last relative flow change come
// back. 0, 101 (memory) or 110 (ill-conditioned).
[[nodiscard]] int solveNetwork(model& m, int& trials, double& relativeChange);

}  // namespace hydra
