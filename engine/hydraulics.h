#pragma once
// The extended-period hydraulic cycle: the simulation clock, pattern demands,
// simple controls, the time-step rule, tank levels and pump energy around
// one network solution per step.

#include <cstdint>
#include <vector>

namespace hydra {

struct model;

// Working state of the hydraulic solver, present between openHydraulics and
// closeHydraulics.
struct hydraulicState {
  std::vector<double> matrixDiagonal, matrixOffDiagonal, rightHandSide;
  std::vector<double> inverseGradients, flowCorrections;
  std::vector<double> flowBalance;
  std::vector<double> emitterFlows;
  std::vector<std::uint8_t> oldStatuses;  // links, then tanks (linkCount + t)
  std::vector<std::uint8_t> pddStatus;    // per node
  double relaxationFactor = 1.0;
  std::uint8_t haltFlag = 0;
  std::int32_t stepCount = 0;
};

[[nodiscard]] int openHydraulicSolver(model& m);
void initHydraulicState(model& m, int reinitialiseFlows);
[[nodiscard]] int runHydraulicStep(model& m, std::int32_t* time);
[[nodiscard]] int nextHydraulicStep(model& m, std::int32_t* step);
void closeHydraulicSolver(model& m);

// Demand of a node at the current hydraulic time, in user flow units.
[[nodiscard]] double currentDemand(const model& m, int node);
void updateDemands(model& m);
[[nodiscard]] int applyControls(model& m);

// Tank volume at a head and head at a volume (internal units).
[[nodiscard]] double tankVolume(const model& m, int tank, double head);
[[nodiscard]] double tankHead(const model& m, int tank, double volume);

void initLinkFlow(model& m, int link, std::uint8_t status, double setting);
void setLinkStatus(model& m, int link, int value, std::uint8_t& status, double& setting);
void setLinkSetting(model& m, int link, double value, std::uint8_t& status, double& setting);
void pumpEnergy(const model& m, int link, double& kw, double& efficiency);

}  // namespace hydra
