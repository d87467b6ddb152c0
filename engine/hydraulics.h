#pragma once
// The extended-period hydraulic cycle: the simulation clock, pattern demands,
// simple controls, the time-step rule, tank levels and pump energy around
// one network solution per step.
//
// Contract: openHydraulicSolver sizes every per-step array once, so a step
// (update, solve, warnings, advance) allocates nothing; the trial's
// minimisation makes its work space once, at its first modelled outflow. A
// failed network solution ends the step at once with its code and the clock
// stays put.

#include <bit>
#include <cmath>
#include <limits>
#include "engine/laws.h"
#include "engine/powers.h"
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hydra {

struct model;

// The line an outflow follows in one trial: its value (cfs) at the heads of
// assembly and its slope (cfs per ft of each end's head): a pipe's leak.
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

// Whether two values are the same to the bit.
[[nodiscard]] inline bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A straight line of outflow (cfs) in the head (ft): its value at a head
// and its slope there.
struct headLine {
  double head = 0.0;
  double value = 0.0;
  double slope = 0.0;
  [[nodiscard]] double at(double h) const { return value + slope * (h - head); }
};

// An outflow law's model in one trial, held within the law's range [0,
// most]: the straight line through the point of the law its outflow stands
// at, or, for a law that bends one way between that point and the head last
// solved, the higher (convex law) or lower (concave law) of its tangents at
// the two. Nondecreasing, so a trial's system with the models is the minimum
// of a convex energy in the heads.
struct pieceModel {
  headLine line;
  headLine second;
  bool twoLines = false;
  bool convex = false;  // of two lines: the higher one (else the lower)
  double most = 0.0;    // the largest outflow (cfs; infinite for a leak)
  [[nodiscard]] bool onSecond(double h) const {
    if (!twoLines) return false;
    const double first = line.at(h);
    const double other = second.at(h);
    return convex ? other > first : other < first;
  }
};

// The piece of a model a head lies on: 0 nothing, 1 its line, 2 the most, 3
// its second line.
[[nodiscard]] inline std::uint8_t pieceAt(const pieceModel& p, double head) {
  const bool second = p.onSecond(head);
  const double value = second ? p.second.at(head) : p.line.at(head);
  if (!(value > 0.0)) return 0;
  if (!(value < p.most)) return 2;
  return second ? 3 : 1;
}
// A model's outflow and slope on a piece, continued to a head.
// How finely a head (ft) is known: a few roundings of its last place. A
// solution that lies this close to the pieces it was solved on lies on
// them; the solve cannot put it nearer.
[[nodiscard]] inline double headResolution(double head) {
  return 8.0 * std::numeric_limits<double>::epsilon() * std::fabs(head);
}
// The piece a head lies on, taken as the one it was solved on where the
// head lies within its resolution of that piece.
[[nodiscard]] inline std::uint8_t pieceNear(const pieceModel& p, std::uint8_t solved, double head) {
  const std::uint8_t piece = pieceAt(p, head);
  if (piece == solved) return piece;
  const double r = headResolution(head);
  return pieceAt(p, head - r) == solved || pieceAt(p, head + r) == solved ? solved : piece;
}
[[nodiscard]] inline outflowLine onPiece(const pieceModel& p, std::uint8_t piece, double head) {
  if (piece == 0) return {};
  if (piece == 2) return {p.most, 0.0};
  const headLine& l = piece == 3 ? p.second : p.line;
  return {l.at(head), l.slope};
}

// An outflow and the pressure (ft above its law's start) at which its law
// gives it.
struct lawPoint {
  double outflow = -1.0;  // none taken yet
  double pressure = 0.0;
};

// The pressure at which a law gives q, taken again only for another q.
[[nodiscard]] inline double pressureOf(const outflowLaw& law, lawPoint& point, double q) {
  if (!sameBits(point.outflow, q)) point = {q, lawPressure(law, q)};
  return point.pressure;
}

// A junction whose outflows are modelled in this trial: its pressure-driven
// demand, its leakage or both, and the pieces its system was last solved on.
struct modelledJunction {
  int node = 0;
  bool demand = false;
  bool leakage = false;
  pieceModel demandModel;
  pieceModel leakageModel;
  std::uint8_t demandPiece = 0;
  std::uint8_t leakagePiece = 0;
};

// A modelled leak's ends: their rows (0 for a tank or reservoir) and the
// heads of those that are fixed.
struct leakEnds {
  int from = 0;
  int to = 0;
  double fromHead = 0.0;
  double toHead = 0.0;
};

// A link whose leak is modelled in this trial, the piece its system was last
// solved on, and its ends (taken with its model: the settling reads them
// each round).
struct modelledLeak {
  int link = 0;
  pieceModel model;
  std::uint8_t piece = 0;
  leakEnds ends;
  int coefficient = 0;  // its ends' coefficient, where both are junctions
};

// A leak law's powers kept between trials (powers.h): of its mean pressure
// by its exponent and of its outflow's share of its scale by the inverse,
// with the series of each exponent (-1: the law's own power, a square, a
// square root or none).
struct keptLeakPowers {
  int outflowSeries = -1;
  int pressureSeries = -1;
  keptPower outflow;
  keptPower pressure;
};

// The flows and outflows a trial started from.
struct trialStart {
  std::vector<double> linkFlows, leakFlows, demands, leakages, emitterFlows;
};

// Working state of the hydraulic solver, present between openHydraulics and
// closeHydraulics.
struct hydraulicState {
  std::vector<double> matrixDiagonal, matrixOffDiagonal, rightHandSide;
  std::vector<double> inverseGradients, flowCorrections;
  std::vector<double> flowBalance;
  std::vector<double> emitterFlows;
  // The laws of this step: per node (its junction laws) and per link (its
  // leak under BBLAWN), set at the start of each solution.
  std::vector<junctionLaws> laws;
  std::vector<outflowLaw> pipeLaws;
  std::vector<std::uint8_t> oldStatuses;  // links, then tanks (linkCount + t)
  std::vector<std::uint8_t> pddStatus;    // per node
  std::vector<pcriticalRoot> pcriticalRoots;  // per node, filled by the first step
  double relaxationFactor = 1.0;
  // The first trial of a solution starts from flows that balance last
  // step's demands: it takes its whole step.
  bool firstTrial = true;
  // The outflows missed their laws at the last check of this solution.
  bool lawsMissed = false;
  // No solution yet since the solver's state was set: every outflow is
  // put on its law.
  bool firstSolution = true;
  // Junctions with modelled outflows in this trial, and the work space of
  // the trial's minimisation (minimise.cpp).
  std::vector<modelledJunction> modelled;
  // Under BBLAWN, the links whose leaks are modelled in this trial (a leak
  // is a model in the mean head of its ends), and the off-diagonal the
  // pieces were last solved with.
  std::vector<modelledLeak> modelledLeaks;
  std::vector<double> pieceOffDiagonal;
  // False when the pieces still disagreed with the heads after the last
  // round of this trial's minimisation: the trial cannot end the solution.
  bool piecesSettled = true;
  // How many trials of this run gave their settling up with its rounds
  // spent: a solve that stops moving, which the tests look for.
  long roundsRanOut = 0;
  std::vector<double> keptDiagonal, keptOffDiagonal, keptRightHandSide, pieceHeads, pieceFactoredDiagonal,
      pieceProduct, pieceStepProduct, pieceKinks, pieceOutflows, pieceSlopes;
  std::vector<int> pieceCrossing, leakCrossing;
  std::vector<double> pieceStep, pieceSolution, leakDiagonal;
  std::vector<std::uint8_t> pieceChangedRows;
  // The trial's step: per link its flow change and its leak change, per
  // node its demand and leakage changes.
  std::vector<double> linkSteps, leakSteps, demandSteps, leakageSteps;
  // The pressure each outflow stands at on its law, kept with the outflow it
  // was taken for (per node its demand and leakage, per link its leak): an
  // outflow's point is asked for by its model and by the energy, and the
  // energy at the end of a step takes the points of the step's outflows.
  std::vector<lawPoint> demandPoints, leakagePoints, leakPoints;
  // Powers kept between trials, per link its leak law's; the series of the
  // exponents they are taken by.
  std::vector<keptLeakPowers> leakPowers;
  powerTable powers;
  // Per link the last power of its flow by the friction exponent the
  // library took (base NaN: none yet), and that exponent.
  std::vector<keptPower> frictionPowers;
  double frictionExponent = 0.0;
  hydra::trialStart trialStart;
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
