#pragma once
// Pressure-driven demand and leakage in the solver. Each outflow (a
// junction's pressure-driven demand, its leakage, a pipe's leak under
// BBLAWN) is a variable of the step, as a link's flow is, and the step's
// flows and outflows minimise one convex energy: the links' head-loss energy
// plus, for each law, the integral of its pressure over its outflow
// (minimise.h). In each trial every outflow is modelled by a straight line
// through the point of its law that it stands at, held within the law's
// range (a pieceModel); the trial's system with those models is solved
// exactly, and the step from the present flows and outflows to the solved
// ones is taken as far as it lowers the energy.
//
// Contract: prepareOutflowLaws runs at the start of every solution (the
// required demands are the step's); the outflows of the first trial stand
// on their laws at the heads the solution starts from. A junction's
// `leakage` and `pddDemand` are its outflow variables, `emitterFlows` their
// sum; the statuses are read from them (pressure_status.h).

#include <cstddef>

#include "engine/hydraulics.h"
#include "engine/laws.h"
#include "engine/model.h"
#include "engine/records.h"

namespace hydra {

// A junction whose outflow the solver computes: a model other than 0 with an
// emitter or pressure-driven coefficient, or a pressure-driven junction whose
// required demand is an inflow (a fixed inflow, no pressure law).
[[nodiscard]] inline bool isOutflowJunction(const nodeRecord& n) {
  if (n.outflowModel == 0) return false;
  if (n.emitterCoefficient != 0.0 || n.pddCoefficient != 0.0) return true;
  return hasPddTerm(n.outflowModel) && n.requiredDemand < 0.0;
}

// The pressure-driven coefficient c (user units, c > 0) as a junction keeps
// it. The solver only asks whether it is 0, so it is kept as given rather
// than in the head-loss form (U[flow] / c)^n / U[pressure]; it is 0 exactly
// where that form would be 0 (an underflow), so every junction that was an
// outflow junction stays one and no other becomes one.
[[nodiscard]] double keptPddCoefficient(const model& m, double c, double n);

// The laws at a head (ft), in cfs: the leakage and the pressure-driven share
// of the required demand (a fixed inflow as given).
struct outflowTerms {
  double leakage = 0.0;
  double demand = 0.0;
};
[[nodiscard]] outflowTerms outflowLaws(const model& m, int junction, double head);
// The leak flow (cfs) of a link at the given end heads (ft).
[[nodiscard]] double linkLeakLaw(const model& m, int link, double headFrom, double headTo);

// A link's leak law at the mean pressure x (ft above its start), and the
// pressure at which it gives the outflow q: lawOutflow and lawPressure of
// its law, its powers taken near those kept with it (powers.h).
[[nodiscard]] double leakLawAt(model& m, int link, double x);
[[nodiscard]] double leakLawPressure(model& m, int link, double q);

// The laws of this solution (required demands of the step), and the
// outflows of its first trial put on them at the present heads.
void prepareOutflowLaws(model& m);

// The model of a law for an outflow q standing at pressure x on it, given
// the head the last trial solved (the line's slope is that of the law
// between its point and that head).
[[nodiscard]] pieceModel modelOf(const outflowLaw& law, double q, double x, double head);
[[nodiscard]] inline pieceModel modelOf(const outflowLaw& law, double q, double head) {
  return modelOf(law, q, lawPressure(law, q), head);
}

// Assembly: the junctions' fixed outflows go into the balances and their
// modelled ones into the trial's list (minimise.h adds those); under BBLAWN
// each link's leak line enters the matrix against both end heads.
void addOutflowCoefficients(model& m);
void addPipeLeakageCoefficients(model& m);

// After the solve: each modelled outflow's and each leak's step to the
// solved heads (kept in the state), with the sums of their absolute values.
struct stepSums {
  double value = 0.0;
  double change = 0.0;
};
void outflowSteps(model& m, stepSums& sums);
// Moves the outflows by the share alpha of their steps and adds their new
// absolute values to the sum.
void takeOutflowSteps(model& m, double alpha, double& valueSum);

// Rebuilds every node's pipe leakage from the links' leak flows.
void collectPipeLeakage(model& m);
// The same, only when the leaks moved since (a trial marks them moved), so
// that a node's pipe leakage is always that of the last trial.
void settlePipeLeakage(model& m);

// Every outflow meets its law at the present heads within the hydraulic
// accuracy (a junction's: the accuracy times the larger of its laws'
// outflow, its required demand and 1e-3 cfs).
[[nodiscard]] bool outflowLawsHold(model& m);
// The same tests for one junction's outflows, or one link's leak, at a head,
// within the share given of the tolerance.
[[nodiscard]] bool junctionMeetsLaws(const model& m, int junction, double leakage, double demand, double head,
                                     double share = 1.0);
[[nodiscard]] bool leakMeetsLaw(model& m, int link, double leakFlow, double meanHead, double share = 1.0);
// Adds outflow-junction inflow to a tank over a step (EVRIALE coupling).
void coupleOutflowTanks(model& m, int junction);

}  // namespace hydra
