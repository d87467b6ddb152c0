#pragma once
// Pressure-driven demand and leakage: junction outflow laws, their
// linearisation into the solver matrix, the per-trial update, the pressure
// status of outflow junctions and pipe leakage under BBLAWN.
//
// Contract: every outflow (a junction's leakage, its pressure-driven demand,
// a pipe's leak) is written into the matrix as a line in the heads, and after
// the solve it moves along exactly that line, as link flows move along their
// linearisation. Continuity therefore holds in every trial, every change of
// an outflow enters the solver's change sum, and the values reported are
// those the final heads and flows balance.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/model.h"
#include "engine/records.h"

namespace hydra {

// Pressure (ft) over which a ramp law rises from nothing to the full demand:
// NONE above PMinimum, and any law whose span (Pcritical - PMinimum) is no
// wider than the ramp itself.
inline constexpr double rampHeight = 0.01;

// A law whose span is no wider than the ramp cannot be drawn as a curve (its
// slope would pass any the solver can hold, and a span of nothing has no
// value inside): it is a ramp, whatever the [PDD] TYPE.
[[nodiscard]] inline bool isRampLaw(int pddModel, const nodeRecord& n) {
  return pddModel == 0 || n.pCritical - n.pMinimum <= rampHeight;
}

// A power demand law (WAGNER, BBLAWN, EVRIALE: R (p / span)^e, e the
// junction's emitter exponent) steeper than the square root at PMinimum, for
// the reason a leakage law is (below): under e = 0.2 a third of the demand
// comes within a micrometre of PMinimum. Its demand rises over a ramp above
// PMinimum instead, to its law at the ramp's top, and follows the law from
// there. Where PMinimum lies below 0 a leakage would start from the
// elevation, not from PMinimum: there the demand keeps its law.
[[nodiscard]] inline bool hasPowerDemandRamp(int pddModel, const nodeRecord& n) {
  const bool powerLaw = pddModel == 1 || pddModel == 4 || pddModel == 5;
  const bool pddTerm = n.outflowModel == 1 || n.outflowModel == 4 || n.outflowModel == 5;
  return powerLaw && pddTerm && n.emitterHeadlossExponent > 2.0 && n.pMinimum >= 0.0 && !isRampLaw(pddModel, n);
}

// A junction whose leakage law cannot be drawn where it starts: one that
// would jump from nothing to C PMinimum^e at a PMinimum above 0, and one
// whose exponent is below one half. The lines of the trials follow a law as
// steep as the square root's at no pressure (its inverse is a parabola);
// under a smaller exponent much of the leak comes within micrometres or less
// of the elevation, finer than a head can be settled, and the trials take
// turns around it. Its leakage rises over a ramp instead, from nothing where
// the law starts to the law at the ramp's top. The ramps of a junction
// settle on the pieces of one pressure, so a leakage starting at the
// elevation keeps its law where the demand rises over a ramp at a PMinimum
// below it.
[[nodiscard]] inline bool hasLeakageRamp(int pddModel, const nodeRecord& n) {
  if (n.outflowModel < 2 || !(n.emitterCoefficient > 0.0)) return false;
  if (n.pMinimum > 0.0) return true;
  const bool demandRamp = (n.outflowModel == 4 || n.outflowModel == 5) && isRampLaw(pddModel, n);
  return n.emitterHeadlossExponent > 2.0 && !(n.pMinimum < 0.0 && demandRamp);
}

// The pressure above the elevation (ft) at which a junction's leakage
// starts: PMinimum, or the elevation where PMinimum lies below it.
[[nodiscard]] inline double leakageStart(const nodeRecord& n) { return n.pMinimum > 0.0 ? n.pMinimum : 0.0; }

// Whether a junction may have a ramp in some trial.
[[nodiscard]] inline bool mayHaveRamp(int pddModel, const nodeRecord& n) {
  return n.outflowModel != 0 &&
         (isRampLaw(pddModel, n) || hasLeakageRamp(pddModel, n) || hasPowerDemandRamp(pddModel, n));
}

// The pressure above the elevation (ft) from which a junction's law asks for
// its full demand: Pcritical, or the ramp's top where that lies higher.
[[nodiscard]] inline double fullPressure(int pddModel, const nodeRecord& n) {
  return isRampLaw(pddModel, n) ? std::max(n.pCritical, n.pMinimum + rampHeight) : n.pCritical;
}

// A junction whose outflow the solver computes: a model other than 0 with an
// emitter or pressure-driven coefficient, or a pressure-driven junction whose
// required demand is an inflow (a fixed inflow, no pressure law).
// Asked of every junction several times a trial, so it is kept inline.
[[nodiscard]] inline bool isOutflowJunction(const nodeRecord& n) {
  if (n.outflowModel == 0) return false;
  if (n.emitterCoefficient != 0.0 || n.pddCoefficient != 0.0) return true;
  const bool pddTerm = n.outflowModel == 1 || n.outflowModel == 4 || n.outflowModel == 5;
  return pddTerm && n.requiredDemand < 0.0;
}

// The pressure-driven coefficient c (user units, c > 0) as a junction keeps
// it. The solver only asks whether it is 0, so it is kept as given rather
// than in the head-loss form (U[flow] / c)^n / U[pressure]; it is 0 exactly
// where that form would be 0 (an underflow), so every junction that was an
// outflow junction stays one and no other becomes one.
[[nodiscard]] double keptPddCoefficient(const model& m, double c, double n);

// The laws at a head (ft), in cfs, whatever the junction's pressure status:
// the leakage term and the pressure-driven share of the required demand (the
// latter for a head between PMinimum and Pcritical, 0 below and the full
// demand above).
struct outflowTerms {
  double leakage = 0.0;
  double demand = 0.0;
};
[[nodiscard]] outflowTerms outflowLaws(const model& m, int junction, double head);
// The leak flow (cfs) of a link at the given end heads (ft).
[[nodiscard]] double linkLeakLaw(const model& m, int link, double headFrom, double headTo);
// Forgets the leak kept for a link whose size or leak law has changed.
void forgetKeptLeak(model& m, int link);

// Assembly: the outflow lines of every junction (around the current heads
// and outflows) and, under BBLAWN, those of every link's leak.
void addOutflowCoefficients(model& m);
void addPipeLeakageCoefficients(model& m);

// Update after the solve: moves the junction's outflows along their lines to
// the new head (damped like link flows), sets `emitterFlows`, `leakage` and
// `pddDemand`, and returns the sum of the absolute changes. The updates run
// for every junction or link in every trial, so they are kept inline.
// movedOutflows is the move itself, given the junction's head change since
// assembly, its lines and where its total outflow goes.
[[nodiscard]] inline double movedOutflows(nodeRecord& n, double dh, const outflowLine& leakLine,
                                         const outflowLine& demandLine, double relax, double& outflow) {
  double leak = n.leakage + relax * (leakLine.value + leakLine.slope * dh - n.leakage);
  double demand = n.pddDemand + relax * (demandLine.value + demandLine.slope * dh - n.pddDemand);
  // Each outflow stays within its law's range: no junction leaks water in,
  // and a demand lies between nothing and the required demand (an inflow
  // given as a negative demand stays as given).
  leak = std::max(leak, 0.0);
  if (n.requiredDemand >= 0.0) demand = std::clamp(demand, 0.0, n.requiredDemand);
  const double change = std::fabs(leak - n.leakage) + std::fabs(demand - n.pddDemand);
  n.leakage = leak;
  n.pddDemand = demand;
  outflow = leak + demand;
  return change;
}

[[nodiscard]] inline double outflowChange(model& m, int junction) {
  hydraulicState& s = m.hydraulics;
  const auto i = static_cast<std::size_t>(junction);
  nodeRecord& n = m.nodes[i];
  if (n.outflowModel == 0) return 0.0;
  return movedOutflows(n, m.nodeHeads[i] - s.assemblyHeads[i], s.leakageLines[i], s.demandLines[i],
                       s.relaxationFactor, s.emitterFlows[i]);
}

// A leak flow moved along its line by a head change dh (the sum of its
// junction ends' changes since assembly), damped by relax.
[[nodiscard]] inline double movedLeak(double leak, const outflowLine& line, double dh, double relax) {
  return std::max(leak + relax * (line.value + line.slope * dh - leak), 0.0);
}

// The same for one link's leak flow under BBLAWN.
[[nodiscard]] inline double linkLeakChange(model& m, int link) {
  linkRecord& l = m.links[static_cast<std::size_t>(link)];
  const hydraulicState& s = m.hydraulics;
  const auto from = static_cast<std::size_t>(l.fromNode);
  const auto to = static_cast<std::size_t>(l.toNode);
  double dh = 0.0;
  if (m.isJunction(l.fromNode)) dh += m.nodeHeads[from] - s.assemblyHeads[from];
  if (m.isJunction(l.toNode)) dh += m.nodeHeads[to] - s.assemblyHeads[to];
  const double leak = movedLeak(l.leakFlow, s.pipeLeakLines[static_cast<std::size_t>(link)], dh, s.relaxationFactor);
  const double change = std::fabs(leak - l.leakFlow);
  l.leakFlow = leak;
  return change;
}
// Rebuilds every node's pipe leakage from the links' leak flows.
void collectPipeLeakage(model& m);
// The same, only when the leaks moved since (a trial marks them moved), so
// that a node's pipe leakage is always that of the last trial.
void settlePipeLeakage(model& m);

// Every outflow junction's outflows meet their laws (for its pressure status)
// at its current head, within the hydraulic accuracy.
[[nodiscard]] bool outflowLawsHold(model& m);
// The pressure status of each junction whose ramps settled in this trial, as
// the piece it settled on says: nothing below its ramp (where all its
// outflow is ramps), partly supplied on it, and above it where it delivered
// nothing before.
void settleRampStatuses(model& m);
[[nodiscard]] int checkPddStatus(model& m);
// Forgets the status turns of the last solution: each solution starts with
// the settled tolerance in force at every junction.
void forgetStatusTurns(model& m);
// Adds outflow-junction inflow to a tank over a step (EVRIALE coupling).
void coupleOutflowTanks(model& m, int junction);

}  // namespace hydra
