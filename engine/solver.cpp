#include "engine/solver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/cutoff.h"
#include "engine/headloss.h"
#include "engine/model.h"
#include "engine/outflow.h"
#include "engine/minimise.h"
#include "engine/pressure_status.h"
#include "engine/report.h"
#include "engine/rounder.h"
#include "engine/sparse.h"
#include "engine/status.h"
#include "engine/warnings.h"

namespace hydra {

namespace {

constexpr double dampedRelaxation = 0.6;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool fullReport(const model& m) { return m.report.statusReport == 2; }

// A PRV, PSV or FCV with a setting is left to the valve terms.
bool isControlValve(std::uint8_t type) { return type == PRV || type == PSV || type == FCV; }

bool isConstantPowerPump(const model& m, const linkRecord& l) {
  if (l.type != PUMP) return false;
  const int p = roundHalfUp(l.diameter);
  return p >= 1 && p < static_cast<int>(m.pumps.size()) && m.pumps[at(p)].curveType == 0;
}

void addLinkCoefficients(model& m) {
  hydraulicState& h = m.hydraulics;
  const int* rows = m.sparse.nodeRows.data();
  const int* offsets = m.sparse.linkCoefficientIndex.data();
  const double* heads = m.nodeHeads.data();
  const double* flows = m.linkFlows.data();
  const double* settings = m.linkSettings.data();
  const linkRecord* links = m.links.data();
  double* gradients = h.inverseGradients.data();
  double* corrections = h.flowCorrections.data();
  double* diagonal = h.matrixDiagonal.data();
  double* offDiagonal = h.matrixOffDiagonal.data();
  double* rhs = h.rightHandSide.data();
  double* balance = h.flowBalance.data();
  const auto junctions = static_cast<unsigned>(m.counts.junctionCount);
  const int linkCount = m.counts.linkCount;
  keptPower* kept = keptFrictionPowers(m);
  for (int k = 1; k <= linkCount; ++k) {
    const linkRecord& l = links[k];
    if (isControlValve(l.type) && settings[k] != missingValue) continue;
    double p = 0.0;
    double y = 0.0;
    if (l.type == PIPE || l.type == CV) {
      const linkTerms t = pipeTerms(m, k, kept == nullptr ? nullptr : kept + k);
      p = t.inverseGradient;
      y = t.flowCorrection;
      gradients[k] = p;
      corrections[k] = y;
    } else {
      linkCoefficients(m, k);
      p = gradients[k];
      y = corrections[k];
    }
    const int i = l.fromNode;
    const int j = l.toNode;
    const double flow = flows[k];
    balance[i] -= flow;
    balance[j] += flow;
    offDiagonal[offsets[k]] -= p;
    if (static_cast<unsigned>(i) - 1u < junctions) {
      diagonal[rows[i]] += p;
      rhs[rows[i]] += y;
    } else {
      rhs[rows[j]] += p * heads[i];
    }
    if (static_cast<unsigned>(j) - 1u < junctions) {
      diagonal[rows[j]] += p;
      rhs[rows[j]] -= y;
    } else {
      rhs[rows[i]] += p * heads[j];
    }
  }
}

void addNodeCoefficients(model& m) {
  hydraulicState& h = m.hydraulics;
  // Pipe leakage is withdrawn at the junctions along its line in the heads.
  if (m.options.pddModel == 4) addPipeLeakageCoefficients(m);
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    h.flowBalance[at(i)] -= m.nodeDemands[at(i)];
    h.rightHandSide[at(m.sparse.nodeRows[at(i)])] += h.flowBalance[at(i)];
  }
}

void addValveCoefficients(model& m) {
  for (int v = 1; v <= m.counts.valveCount; ++v) {
    const int k = m.valves[at(v)].link;
    const linkRecord& l = m.links[at(k)];
    if (m.linkSettings[at(k)] == missingValue || !isControlValve(l.type) || linkTouchesCutOff(m, k)) continue;
    valveMatrixTerms(m, k, l.fromNode, l.toNode);
  }
}

// Applies a status found by a rule; reports it with a full status report.
bool applyStatus(model& m, int k, std::uint8_t oldStatus, std::uint8_t newStatus) {
  m.linkStatuses[at(k)] = newStatus;
  if (newStatus == oldStatus) return false;
  if (fullReport(m)) writeStatusChange(m, k, oldStatus, newStatus);
  return true;
}

std::string rightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Delivered demand of the outflow junctions: the pattern demand plus the
// outflow for the emitter-only models, the outflow alone otherwise. Outflow
// model 0 builds no outflow term, so a coefficient left on such a junction
// makes it no outflow junction: it delivers its pattern demand.
void deliverOutflows(model& m) {
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    const nodeRecord& n = m.nodes[at(i)];
    if (!isOutflowJunction(n)) continue;
    if (n.outflowModel == 2 || n.outflowModel == 3)
      m.nodeDemands[at(i)] += m.hydraulics.emitterFlows[at(i)];
    else
      m.nodeDemands[at(i)] = m.hydraulics.emitterFlows[at(i)];
  }
}

// Each link's step to the trial's heads along its linearisation, kept in
// the state, with the sums of their absolute values.
void linkSteps(model& m, stepSums& sums) {
  hydraulicState& h = m.hydraulics;
  const double* heads = m.nodeHeads.data();
  const double* gradients = h.inverseGradients.data();
  const double* corrections = h.flowCorrections.data();
  const linkRecord* links = m.links.data();
  const double* flows = m.linkFlows.data();
  double* steps = h.linkSteps.data();
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& l = links[k];
    const double step = -(corrections[k] - gradients[k] * (heads[l.fromNode] - heads[l.toNode]));
    steps[k] = step;
    sums.change += std::fabs(step);
    sums.value += std::fabs(flows[k] + step);
  }
}

// Moves every link's flow by the share alpha of its step, and returns the
// sum of the new absolute flows.
double takeLinkSteps(model& m, double alpha) {
  hydraulicState& h = m.hydraulics;
  const std::uint8_t* statuses = m.linkStatuses.data();
  const double* steps = h.linkSteps.data();
  linkRecord* links = m.links.data();
  double* flows = m.linkFlows.data();
  double* demands = m.nodeDemands.data();
  const auto junctions = static_cast<unsigned>(m.counts.junctionCount);
  double sum = 0.0;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& l = links[k];
    double dq = -alpha * steps[k];
    double& flow = flows[k];
    // A constant-power pump may lose at most half its flow in one trial.
    if (l.type == PUMP && dq > flow && isConstantPowerPump(m, l)) dq = flow / 2.0;
    flow -= dq;
    sum += std::fabs(flow);
    if (statuses[k] > CLOSED) {
      if (static_cast<unsigned>(l.fromNode) - 1u >= junctions) demands[l.fromNode] -= flow;
      if (static_cast<unsigned>(l.toNode) - 1u >= junctions) demands[l.toNode] += flow;
    }
  }
  return sum;
}

enum class solved : std::uint8_t { yes, repeat, stop };

// The heads of a trial's solution (in the right-hand side). A solver error
// ends the solution, unless it fixed a valve: the trial is then repeated
// without counting it.
solved takeSolution(model& m, int error) {
  if (error < 0) return solved::stop;
  if (error > 0) return fixBadValve(m, m.sparse.orderedNodes[at(error)]) == 1 ? solved::repeat : solved::stop;
  for (int i = 1; i <= m.counts.junctionCount; ++i)
    m.nodeHeads[at(i)] = m.hydraulics.rightHandSide[at(m.sparse.nodeRows[at(i)])];
  return solved::yes;
}

// The trial's whole step: each link's and each outflow's, kept in the
// state, with their sums.
stepSums trialSteps(model& m) {
  stepSums sums;
  linkSteps(m, sums);
  outflowSteps(m, sums);
  return sums;
}

// Moves the flows and outflows along the trial's step as far as it goes;
// the relative flow change.
double takeTrialStep(model& m, const stepSums& sums);

// A relative change that is not a finite number never reads as converged.
double finiteChange(double change) {
  return std::isfinite(change) ? change : std::numeric_limits<double>::infinity();
}

// The flows and outflows a trial starts from, kept while its step is taken
// and put back should it be taken again.
void keepTrialStart(model& m) {
  hydraulicState& h = m.hydraulics;
  trialStart& start = h.trialStart;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    start.linkFlows[at(k)] = m.linkFlows[at(k)];
    start.leakFlows[at(k)] = m.links[at(k)].leakFlow;
  }
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    start.demands[at(i)] = m.nodes[at(i)].pddDemand;
    start.leakages[at(i)] = m.nodes[at(i)].leakage;
    start.emitterFlows[at(i)] = h.emitterFlows[at(i)];
  }
}

void restoreTrialStart(model& m) {
  hydraulicState& h = m.hydraulics;
  const trialStart& start = h.trialStart;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    m.linkFlows[at(k)] = start.linkFlows[at(k)];
    m.links[at(k)].leakFlow = start.leakFlows[at(k)];
  }
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    m.nodes[at(i)].pddDemand = start.demands[at(i)];
    m.nodes[at(i)].leakage = start.leakages[at(i)];
    h.emitterFlows[at(i)] = start.emitterFlows[at(i)];
  }
  h.pipeLeakageStale = true;
}

// The relative change of a whole step.
double stepChange(const model& m, const stepSums& sums) {
  return sums.value > m.options.hydraulicAccuracy ? sums.change / sums.value : sums.change;
}

// The work arrays and the sparse structure are those of an open solver.
bool solverReady(const model& m) {
  const hydraulicState& h = m.hydraulics;
  const auto nodes = static_cast<std::size_t>(m.counts.nodeCount + 1);
  const auto links = static_cast<std::size_t>(m.counts.linkCount + 1);
  return m.sparse.built() && m.sparse.nodeRows.size() >= nodes && m.sparse.linkCoefficientIndex.size() >= links &&
         h.matrixDiagonal.size() >= nodes && h.rightHandSide.size() >= nodes && h.emitterFlows.size() >= nodes &&
         h.matrixOffDiagonal.size() >= static_cast<std::size_t>(m.sparse.coefficientCount + 1) &&
         h.inverseGradients.size() >= links && h.flowCorrections.size() >= links &&
         h.flowBalance.size() >= std::max(nodes, links) && m.nodeHeads.size() >= nodes &&
         h.pddStatus.size() >= nodes &&
         h.linkSteps.size() >= links && h.leakSteps.size() >= links && h.demandSteps.size() >= nodes &&
         h.leakageSteps.size() >= nodes && h.demandPoints.size() >= nodes && h.leakagePoints.size() >= nodes &&
         h.leakPoints.size() >= links && h.trialStart.linkFlows.size() >= links &&
         h.trialStart.leakFlows.size() >= links && h.trialStart.demands.size() >= nodes &&
         h.trialStart.leakages.size() >= nodes && h.trialStart.emitterFlows.size() >= nodes &&
         m.nodeDemands.size() >= nodes && m.linkFlows.size() >= links && m.linkStatuses.size() >= links &&
         m.linkSettings.size() >= links;
}

// A trial number as the report and the warnings take it.
int intCount(std::int64_t trial) {
  return static_cast<int>(std::min<std::int64_t>(trial, std::numeric_limits<int>::max()));
}

}  // namespace

int solveNetwork(model& m, int& trials, double& relativeChange) {
  hydraulicState& h = m.hydraulics;
  const optionSettings& o = m.options;
  if (!solverReady(m)) {
    trials = 0;
    relativeChange = std::numeric_limits<double>::infinity();
    return errMemory;
  }
  const int maxTrials = std::max(o.maxTrials, 1);
  // Trial counts and their sums are 64-bit: limits near the int range must
  // not wrap round to no trial at all.
  std::int64_t nextCheck = o.checkFrequency;
  h.relaxationFactor = 1.0;
  if (fullReport(m)) writeTrialLine(m, 0, 0.0);
  // The outflows start on their laws at the heads the solution starts from.
  prepareOutflowLaws(m);
  keepFrictionPowers(m);
  (void)findCutOffJunctions(m);
  h.firstTrial = true;
  h.lawsMissed = false;

  const std::int64_t limit = std::int64_t{maxTrials} + (o.extraTrials > 0 ? o.extraTrials : 0);
  // Until a trial completes there is no change to speak of: not converged.
  double relErr = std::numeric_limits<double>::infinity();
  int error = 0;
  std::int64_t trial = 1;
  while (trial <= limit) {
    assembleMatrix(m);
    error = solveWithModels(m);
    const solved first = takeSolution(m, error);
    if (first == solved::repeat) continue;
    if (first == solved::stop) break;
    const stepSums sums = trialSteps(m);
    // A whole step within the accuracy ends the solution unless it leaves
    // an outflow off its law. The trial then models that outflow again
    // from where it stands at the solved heads, solves again with the links
    // as they were, and takes its step from where it began: what the next
    // trial would do for that outflow, without a trial of its own.
    const bool mayRefine = h.relaxationFactor == 1.0 && stepChange(m, sums) <= o.hydraulicAccuracy &&
                           (!h.modelled.empty() || !h.modelledLeaks.empty());
    if (mayRefine) keepTrialStart(m);
    relErr = finiteChange(takeTrialStep(m, sums));
    bool lawsHold = relErr <= o.hydraulicAccuracy && outflowLawsHold(m);
    if (mayRefine && relErr <= o.hydraulicAccuracy && !lawsHold) {
      restoreTrialStart(m);
      error = refineWithModels(m);
      const solved again = takeSolution(m, error);
      if (again == solved::repeat) continue;
      if (again == solved::stop) break;
      relErr = finiteChange(updateFlows(m));
      lawsHold = relErr <= o.hydraulicAccuracy && outflowLawsHold(m);
    }
    if (fullReport(m)) writeTrialLine(m, intCount(trial), relErr);

    h.relaxationFactor = 1.0;
    h.firstTrial = false;
    bool valveChange = false;
    if (o.dampLimit > 0.0) {
      if (relErr <= o.dampLimit) {
        h.relaxationFactor = dampedRelaxation;
        valveChange = checkValveStatus(m) != 0;
      }
    } else {
      valveChange = checkValveStatus(m) != 0;
    }

    if (relErr <= o.hydraulicAccuracy) {
      if (trial > maxTrials) break;  // the extra trials ended in convergence
      // A small change over the whole network can hide a junction that has
      // only just come back into supply: its outflow must also meet its law.
      h.lawsMissed = !lawsHold;
      const bool linkChange = checkLinkStatus(m) != 0;
      const bool switchChange = checkPressureSwitches(m) != 0;
      if (lawsHold && h.piecesSettled && !linkChange && !switchChange && !valveChange) break;
      if (linkChange || switchChange || valveChange) (void)findCutOffJunctions(m);
      nextCheck = trial + o.checkFrequency;
    } else {
      bool linkChange = false;
      if (trial <= o.maxCheck && trial == nextCheck) {
        linkChange = checkLinkStatus(m) != 0;
        nextCheck += o.checkFrequency;
      }
      if (linkChange || valveChange) (void)findCutOffJunctions(m);
    }
    ++trial;
  }

  trials = intCount(trial);
  relativeChange = relErr;
  h.firstSolution = false;
  // The pressure statuses are read from the outflows and steer nothing, so
  // they are read once, from the solution's: a cut-off junction's was set
  // when it was cut off.
  (void)checkPddStatus(m);
  int result = 0;
  if (error < 0) {
    result = errMemory;
  } else if (error > 0) {
    writeIllConditioned(m, m.sparse.orderedNodes[at(error)]);
    result = errIllConditioned;
  }
  deliverOutflows(m);
  return result;
}

void assembleMatrix(model& m) {
  hydraulicState& h = m.hydraulics;
  // Only the sums start from zero. Every link's P and Y are written afresh
  // below (by its own coefficients or, for a valve with a setting, by the
  // valve terms), and the balances are taken at the nodes alone.
  std::fill(h.matrixDiagonal.begin(), h.matrixDiagonal.end(), 0.0);
  std::fill(h.matrixOffDiagonal.begin(), h.matrixOffDiagonal.end(), 0.0);
  std::fill(h.rightHandSide.begin(), h.rightHandSide.end(), 0.0);
  std::fill_n(h.flowBalance.begin(), m.counts.nodeCount + 1, 0.0);
  addLinkCoefficients(m);
  addOutflowCoefficients(m);
  addNodeCoefficients(m);
  addValveCoefficients(m);
  if (h.cutOffCount > 0) pinCutOffRows(m);
}

double updateFlows(model& m) {
  // The whole step to the trial's heads: links, modelled outflows, leaks.
  return takeTrialStep(m, trialSteps(m));
}

namespace {

double takeTrialStep(model& m, const stepSums& sums) {
  hydraulicState& h = m.hydraulics;
  const optionSettings& o = m.options;
  double* demands = m.nodeDemands.data();
  for (int i = m.counts.junctionCount + 1; i <= m.counts.nodeCount; ++i) demands[i] = 0.0;
  const double relax = h.relaxationFactor;
  // The first trial starts from flows that balance the last step's demands,
  // and a step within the accuracy changes nothing the energy could tell
  // (unless the laws were missed when the last one was: small steps can
  // then take turns among a few outflows): both are taken whole (as damping
  // allows). Any other is taken as far as it lowers the network's energy.
  double alpha = relax;
  const double wholeChange = stepChange(m, sums);
  if (!h.firstTrial && (wholeChange > o.hydraulicAccuracy || h.lawsMissed)) alpha = energyStep(m, relax);
  double valueSum = takeLinkSteps(m, alpha);
  takeOutflowSteps(m, alpha, valueSum);
  // A step cut short by the energy is judged by its whole length: its
  // flows are not yet those of the trial's heads.
  const double change = alpha < relax ? sums.change : alpha * sums.change;
  return valueSum > o.hydraulicAccuracy ? change / valueSum : change;
}

}  // namespace

int checkValveStatus(model& m) {
  bool change = false;
  for (int v = 1; v <= m.counts.valveCount; ++v) {
    const int k = m.valves[at(v)].link;
    const linkRecord& l = m.links[at(k)];
    const double setting = m.linkSettings[at(k)];
    if (setting == missingValue) continue;
    const std::uint8_t s = m.linkStatuses[at(k)];
    const double h1 = m.nodeHeads[at(l.fromNode)];
    const double h2 = m.nodeHeads[at(l.toNode)];
    std::uint8_t next = s;
    if (l.type == PRV)
      next = prvStatus(m, k, s, m.nodes[at(l.toNode)].elevation + setting, h1, h2);
    else if (l.type == PSV)
      next = psvStatus(m, k, s, m.nodes[at(l.fromNode)].elevation + setting, h1, h2);
    else
      continue;
    if (applyStatus(m, k, s, next)) change = true;
  }
  return change ? 1 : 0;
}

int checkLinkStatus(model& m) {
  bool change = false;
  const linkRecord* links = m.links.data();
  const std::uint8_t* statuses = m.linkStatuses.data();
  const auto junctions = static_cast<unsigned>(m.counts.junctionCount);
  const int linkCount = m.counts.linkCount;
  for (int k = 1; k <= linkCount; ++k) {
    const linkRecord& l = links[k];
    const int i = l.fromNode;
    const int j = l.toNode;
    const bool between = static_cast<unsigned>(i) - 1u < junctions && static_cast<unsigned>(j) - 1u < junctions;
    // An open or closed pipe between junctions has no rule to follow.
    if (l.type == PIPE && statuses[k] > TEMPCLOSED && between) continue;
    const double dh = m.nodeHeads[at(i)] - m.nodeHeads[at(j)];
    const std::uint8_t s = m.linkStatuses[at(k)];
    std::uint8_t& status = m.linkStatuses[at(k)];
    if (status == XHEAD || status == TEMPCLOSED) status = OPEN;
    if (l.type == CV) status = cvStatus(m, status, dh, m.linkFlows[at(k)]);
    if (l.type == PUMP && status >= OPEN && m.linkSettings[at(k)] > 0.0) status = pumpStatus(m, k, -dh);
    if (l.type == FCV && m.linkSettings[at(k)] != missingValue)
      status = fcvStatus(m, k, s, m.nodeHeads[at(i)], m.nodeHeads[at(j)]);
    if (!between) tankLinkStatus(m, k, i, j);
    if (applyStatus(m, k, s, status)) change = true;
  }
  return change ? 1 : 0;
}

std::uint8_t cvStatus(const model& m, std::uint8_t status, double dh, double flow) {
  const double htol = m.options.headTolerance;
  const double qtol = m.options.flowTolerance;
  if (std::fabs(dh) > htol) {
    if (dh < -htol) return CLOSED;
    if (flow < -qtol) return CLOSED;
    return OPEN;
  }
  if (flow < -qtol) return CLOSED;
  return status;
}

std::uint8_t pumpStatus(const model& m, int k, double dh) {
  const linkRecord& l = m.links[at(k)];
  double hmax = 1e10;  // a constant-power pump delivers any head
  if (!isConstantPowerPump(m, l)) {
    const double speed = m.linkSettings[at(k)];
    hmax = speed * speed * m.pumps[at(roundHalfUp(l.diameter))].maxHead;
  }
  return dh > hmax + m.options.headTolerance ? XHEAD : OPEN;
}

std::uint8_t prvStatus(const model& m, int k, std::uint8_t s, double hset, double h1, double h2) {
  if (m.linkSettings[at(k)] == missingValue) return s;
  const double flow = m.linkFlows[at(k)];
  const double hml = m.links[at(k)].minorLoss * flow * flow;
  const double t = m.options.headTolerance;
  const double qtol = m.options.flowTolerance;
  switch (s) {
    case ACTIVE:
      if (flow < -qtol) return CLOSED;
      if (h1 - hml < hset - t) return OPEN;
      return ACTIVE;
    case OPEN:
      if (flow < -qtol) return CLOSED;
      if (h2 >= hset + t) return ACTIVE;
      return OPEN;
    case CLOSED:
      if (h1 >= hset + t && h2 < hset - t) return ACTIVE;
      if (h1 < hset - t && h1 > h2 + t) return OPEN;
      return CLOSED;
    case XPRESSURE:
      if (flow < -qtol) return CLOSED;
      return XPRESSURE;
    default:
      return s;
  }
}

std::uint8_t psvStatus(const model& m, int k, std::uint8_t s, double hset, double h1, double h2) {
  if (m.linkSettings[at(k)] == missingValue) return s;
  const double flow = m.linkFlows[at(k)];
  const double hml = m.links[at(k)].minorLoss * flow * flow;
  const double t = m.options.headTolerance;
  const double qtol = m.options.flowTolerance;
  switch (s) {
    case ACTIVE:
      if (flow < -qtol) return CLOSED;
      if (h2 + hml > hset + t) return OPEN;
      return ACTIVE;
    case OPEN:
      if (flow < -qtol) return CLOSED;
      if (h1 < hset - t) return ACTIVE;
      return OPEN;
    case CLOSED:
      if (h2 > hset + t && h1 > h2 + t) return OPEN;
      if (h1 >= hset + t && h1 > h2 + t) return ACTIVE;
      return CLOSED;
    case XPRESSURE:
      if (flow < -qtol) return CLOSED;
      return XPRESSURE;
    default:
      return s;
  }
}

std::uint8_t fcvStatus(const model& m, int k, std::uint8_t s, double h1, double h2) {
  const double flow = m.linkFlows[at(k)];
  if (h1 - h2 < -m.options.headTolerance) return XFCV;
  if (flow < -m.options.flowTolerance) return XFCV;
  if (s == XFCV && flow >= m.linkSettings[at(k)]) return ACTIVE;
  return s;
}

void tankLinkStatus(model& m, int k, int i, int j) {
  double q = m.linkFlows[at(k)];
  if (m.isJunction(i)) {
    if (m.isJunction(j)) return;
    std::swap(i, j);
    q = -q;
  }
  // i is now the tank; q flows out of it.
  const double h = m.nodeHeads[at(i)] - m.nodeHeads[at(j)];
  const tankRecord& tank = m.tanks[at(m.tankIndex(i))];
  std::uint8_t& status = m.linkStatuses[at(k)];
  if (tank.area == 0.0 || status <= CLOSED) return;
  const linkRecord& l = m.links[at(k)];
  const double htol = m.options.headTolerance;
  if (m.nodeHeads[at(i)] >= tank.maxLevel - htol) {
    if ((l.type == PUMP && l.toNode == i) || (l.type != PUMP && cvStatus(m, OPEN, h, q) == CLOSED))
      status = TEMPCLOSED;
  }
  if (m.nodeHeads[at(i)] <= tank.minLevel + htol) {
    if ((l.type == PUMP && l.fromNode == i) || (l.type != PUMP && cvStatus(m, CLOSED, h, q) == OPEN))
      status = TEMPCLOSED;
  }
}

int checkPressureSwitches(model& m) {
  bool change = false;
  const double htol = m.options.headTolerance;
  for (int c = 1; c <= m.counts.controlCount; ++c) {
    const controlRecord& control = m.controls[at(c)];
    const int k = control.link;
    const int node = control.node;
    if (k <= 0 || !m.isJunction(node)) continue;
    const double head = m.nodeHeads[at(node)];
    const bool fires = (control.controlType == 0 && head <= control.grade + htol) ||
                       (control.controlType == 1 && head >= control.grade - htol);
    if (!fires) continue;
    const std::uint8_t type = m.links[at(k)].type;
    std::uint8_t& status = m.linkStatuses[at(k)];
    double& setting = m.linkSettings[at(k)];
    bool changes = false;
    if (type == PIPE)
      changes = status != control.status;
    else if (type == PUMP)
      changes = setting != control.setting;
    else if (type >= PRV)
      changes = setting != control.setting || (setting == missingValue && status != control.status);
    if (!changes) continue;
    const std::uint8_t old = status;
    status = control.status;
    if (type >= PUMP) setting = control.setting;
    if (fullReport(m)) writeStatusChange(m, k, old, status);
    change = true;
  }
  return change ? 1 : 0;
}

int fixBadValve(model& m, int node) {
  for (int v = 1; v <= m.counts.valveCount; ++v) {
    const int k = m.valves[at(v)].link;
    const linkRecord& l = m.links[at(k)];
    if (l.fromNode != node && l.toNode != node) continue;
    if (!isControlValve(l.type) || m.linkStatuses[at(k)] != ACTIVE) return 0;
    if (fullReport(m))
      writeLine(m, rightAligned(clockTime(m.times.hydraulicTime), 10) + ": Valve " + l.id +
                       " caused ill-conditioning");
    m.linkStatuses[at(k)] = l.type == FCV ? XFCV : XPRESSURE;
    return 1;
  }
  return 0;
}

}  // namespace hydra
