#include "engine/solver.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the gradient solver component ----
int solveNetwork(model&, int& trials, double& relativeChange) {
  trials = 0;
  relativeChange = 0.0;
  return 0;
}

}  // namespace hydra
