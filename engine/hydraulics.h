#pragma once
// The extended-period hydraulic cycle: the simulation clock, pattern demands,
// simple controls, the time-step rule, tank levels and pump energy around
// one network solution per step.
//
// Contract: openHydraulicSolver sizes every per-step array once, so a step
// (update, solve, warnings, advance) allocates nothing; only a network with
// ramp laws makes the ramps' work space, once, at its first ramp. A failed
// network solution ends the step at once with its code and the clock stays
// put.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hydra {

struct model;

// The line an outflow follows in one trial: its value (cfs) at the head of
// assembly and its slope (cfs per ft of head).
struct outflowLine {
  double value = 0.0;
  double slope = 0.0;
};

// Pcritical^(1/n) of a pressure-driven junction, kept with the Pcritical
// (user pressure units) and n it was taken from: both are constant over a
// run, so the root is taken again only when either has changed.
struct pcriticalRoot {
  std::uint64_t pcriticalBits = 0;
  std::uint64_t exponentBits = 0;
  double root = 0.0;
  bool taken = false;
};

// The two powers of a junction's pressure-driven demand line that change
// only with its required demand (each step) or not at all while its pressure
// stays outside the secant range: each is kept with the exact arguments it
// was taken from and taken again only when they differ (R^n from the run's
// requiredPowers).
struct demandPowers {
  double exponent = 0.0;   // n
  double capBase = 0.0;    // secant height / span; capPower = capBase^(1/n)
  double capPower = 0.0;
  double required = 0.0;   // R; scalePower = R^n
  double scalePower = 0.0;
  bool capTaken = false, scaleTaken = false;
};

// R^n of the required demands R met in a run, keyed by the exact R and n: a
// pattern brings each junction's required demands back every day, and
// junctions that share a base demand share them. It holds a bounded number
// of them (a fixed amount of memory, whatever the size of the network); past
// that a power is simply taken again.
class requiredPowers {
 public:
  [[nodiscard]] double power(double required, double exponent);

 private:
  struct slot {
    std::uint64_t required = 0;  // the bits of R; 0 marks an empty slot
    std::uint64_t exponent = 0;
    double power = 0.0;
  };
  std::vector<slot> slots_;  // open addressing, a power of two in size
  std::size_t used_ = 0;
};

// Whether two values are the same to the bit: what is kept from an earlier
// computation is taken again only when its arguments differ so.
[[nodiscard]] inline bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A link's leak flow (cfs) as last taken, with the bits of the mean pressure
// it was taken at. The convergence check takes every leak at the heads that
// the next assembly draws its lines at (the next trial's, or the next
// step's, whose junction heads start where this one ended), so the power
// law is taken once for both. Until a leak is taken an entry holds the leak
// at -1 m, which is none for every link.
struct keptLeak {
  std::uint64_t pressureBits = std::bit_cast<std::uint64_t>(-1.0);
  double leak = 0.0;
};

// A junction whose outflow rises over a ramp just above the head where it
// starts in this trial: its pressure-driven demand (under a ramp law, or a
// power law that cannot be drawn there), its leakage (whose law cannot be
// drawn there), or both; the head the ramps start from (ft; both ramps of a
// junction start from the same head); and the piece (0 nothing, 1 the ramp,
// 2 above it) its assembly lines were drawn on.
struct rampJunction {
  int node = 0;
  bool demand = false;
  bool leakage = false;
  std::uint8_t piece = 0;
  double start = 0.0;
  // The demand and the leakage law at the ramp's top (cfs) and their slopes
  // there (cfs/ft): a ramp law's demand is full there and stays so.
  double demandTop = 0.0;
  double demandTopSlope = 0.0;
  double leakageTop = 0.0;
  double leakageTopSlope = 0.0;
};

// Working state of the hydraulic solver, present between openHydraulics and
// closeHydraulics.
struct hydraulicState {
  std::vector<double> matrixDiagonal, matrixOffDiagonal, rightHandSide;
  std::vector<double> inverseGradients, flowCorrections;
  std::vector<double> flowBalance;
  std::vector<double> emitterFlows;
  // Outflow lines of the current trial: junction leakage and pressure-driven
  // demand per node, pipe leak per link, and the heads they were drawn at.
  std::vector<outflowLine> leakageLines, demandLines, pipeLeakLines;
  std::vector<keptLeak> keptLeaks;  // per link
  std::vector<double> assemblyHeads;
  std::vector<std::uint8_t> oldStatuses;  // links, then tanks (linkCount + t)
  std::vector<std::uint8_t> pddStatus;    // per node
  // Per node, within one solution: the status turns the settled tolerance
  // made and the ones that then came back (outflow.cpp).
  std::vector<std::uint8_t> statusTurns;
  std::vector<pcriticalRoot> pcriticalRoots;  // per node, filled by the first step
  // Per node; sized when the first partly supplied junction needs a line,
  // so a network whose junctions are all supplied keeps none.
  std::vector<demandPowers> demandLinePowers;
  requiredPowers demandScalePowers;
  double relaxationFactor = 1.0;
  // S-shaped demand laws are drawn as chords until the trials settle, then
  // as tangents; a solution converges only on tangents.
  bool tangentLines = false;
  bool chordsDrawn = false;
  // Junctions with a ramp in this trial, and the system kept while their
  // pieces settle (made at the first ramp).
  std::vector<rampJunction> rampJunctions;
  // False when the ramps' pieces still disagreed with the heads after the
  // last round of this trial's settling: the trial cannot end the solution.
  bool rampsSettled = true;
  std::vector<double> keptDiagonal, keptOffDiagonal, keptRightHandSide, rampHeads, rampFactoredDiagonal,
      rampProduct, rampStepProduct, rampKinks, rampOutflows, rampSlopes;
  std::vector<int> rampCrossing;
  std::vector<std::uint8_t> rampChangedRows;
  std::uint8_t haltFlag = 0;
  std::int32_t stepCount = 0;

  // Work space of the disconnected-node search, sized with the solver so
  // that the search never allocates during a step.
  std::vector<int> searchList;
  std::vector<std::uint8_t> searchFlags;
  std::vector<std::pair<int, std::size_t>> searchStack;  // node, next entry

  // Junctions cut off from every source and pinned by the solver: a flag
  // per node and their list, found at the start of each solution and after
  // each link-status change.
  std::vector<std::uint8_t> cutOff;
  std::vector<int> cutOffList;
  int cutOffCount = 0;
  // Whether, with every link open, the tanks and reservoirs reach every
  // node: 1 yes, 0 no, -1 not asked since the solver opened.
  std::int8_t everyNodeReachable = -1;
  // The links' leaks moved since each node's pipe leakage was last gathered:
  // it is gathered when asked for, or before anything else moves them.
  bool pipeLeakageStale = false;
};

[[nodiscard]] int openHydraulicSolver(model& m);
void initHydraulicState(model& m, int reinitialiseFlows);
// One step at the current time: demands, controls, solution, status report,
// halt decision and warning pass. 0, a warning level 1-6 or the solver's code.
[[nodiscard]] int runHydraulicStep(model& m, std::int32_t* time);
// The second half of a step whose demands and controls are already set.
[[nodiscard]] int solveCurrentStep(model& m);
[[nodiscard]] int nextHydraulicStep(model& m, std::int32_t* step);
void closeHydraulicSolver(model& m);

// Demand of a node at the current hydraulic time, in user flow units.
[[nodiscard]] double currentDemand(const model& m, int node);
// The pattern factor last looked up in a pass over the nodes of one step:
// neighbouring junctions mostly share a pattern, and a lookup divides.
struct patternMemo {
  int pattern = -1;
  double factor = 1.0;
};
// The same demand inside such a pass, for the period of the current time.
[[nodiscard]] double currentDemand(const model& m, int node, long long period, patternMemo& memo);
[[nodiscard]] long long currentPeriod(const model& m);
void updateDemands(model& m);
[[nodiscard]] int applyControls(model& m);

// Length of the next step from the current time; moves the tanks over it.
[[nodiscard]] std::int32_t nextTimeStep(model& m);
void tankTimeStep(model& m, std::int32_t& step);
void controlTimeStep(model& m, std::int32_t& step);
void ruleTimeStep(model& m, std::int32_t& step);
void updateTankLevels(model& m, std::int32_t interval);
void addEnergy(model& m, std::int32_t step);

// Tank volume at a head and head at a volume (internal units).
[[nodiscard]] double tankVolume(const model& m, int tank, double head);
[[nodiscard]] double tankHead(const model& m, int tank, double volume);

void initLinkFlow(model& m, int link, std::uint8_t status, double setting);
void setLinkStatus(model& m, int link, int value, std::uint8_t& status, double& setting);
void setLinkSetting(model& m, int link, double value, std::uint8_t& status, double& setting);
void pumpEnergy(const model& m, int link, double& kw, double& efficiency);

}  // namespace hydra
