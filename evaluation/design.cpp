// Applying a design: each pipe variable closes its pipe, restores the pipe's
// network values or replaces it with a row of the replacement table, and the
// replacement and closure costs of the design are summed.

#include "engine/engine.h"
#include "evaluation/solution_modena.h"

namespace telvo {

std::int32_t solutionModena::applyPipeChoices(std::int32_t first) {
  replacementCost = 0.0F;
  closureCost = 0.0F;
  hydra::engine& e = requireEngine();
  for (std::int32_t p = first; p < first + pipeCount; ++p) {
    const decisionVariable& variable = *decisionVariables.at(static_cast<std::size_t>(p));
    const std::int32_t k = variable.identifier;
    const std::int32_t v = variable.getIndex();
    // The engine refuses what it cannot store (a check valve's status, a
    // non-positive size) and keeps its value; its codes are not needed here.
    if (v == 0) {
      (void)e.setLinkValue(k, hydra::linkStatus, 0.0);
      (void)e.setLinkValue(k, hydra::linkInitialStatus, 0.0);
      (void)e.setLinkValue(k, hydra::linkLeakCoefficient, 0.0);
      if (k != closureExemptLink) closureCost = closureCost + pipeClosureCost;
    } else if (v == 1) {
      (void)e.setLinkValue(k, hydra::linkStatus, 1.0);
      (void)e.setLinkValue(k, hydra::linkInitialStatus, 1.0);
      (void)e.setLinkValue(k, hydra::linkDiameter, variable.auxValues[0]);
      (void)e.setLinkValue(k, hydra::linkRoughness, variable.auxValues[3]);
      (void)e.setLinkValue(k, hydra::linkLeakCoefficient, variable.auxValues[1]);
    } else {
      const auto r = static_cast<std::size_t>(v - 2);
      (void)e.setLinkValue(k, hydra::linkStatus, 1.0);
      (void)e.setLinkValue(k, hydra::linkInitialStatus, 1.0);
      (void)e.setLinkValue(k, hydra::linkDiameter, pipeDiameters.at(r));
      (void)e.setLinkValue(k, hydra::linkRoughness, newPipeRoughness);
      (void)e.setLinkValue(k, hydra::linkLeakCoefficient,
                           leakageFactors.at(r) * variable.auxValues[1]);
      replacementCost = static_cast<float>(static_cast<double>(replacementCost) +
                                           pipeUnitCosts.at(r) * variable.auxValues[2]);
    }
  }
  return first + pipeCount;
}

}  // namespace telvo
