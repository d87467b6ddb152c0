/*
 * Drives one extended-period hydraulic run around the network solver. openHydraulicSolver sizes
 * the per-step arrays, and initHydraulicState resets the clock, tanks and link states. Each step
 * then goes runHydraulicStep (demands, controls, solve) and nextHydraulicStep (save, step length,
 * energy, clock), and closeHydraulicSolver frees the work space at the end. The model's
 * hydraulicState is shared by every stage. The step length is the shortest of the hydraulic step,
 * the next pattern period, the next report, a tank filling or emptying, a control's change, and
 * the rule checks.
 */
#include "engine/hydraulics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/binaryfiles.h"
#include "engine/model.h"
#include "engine/outflow.h"
#include "engine/report.h"
#include "engine/rounder.h"
#include "engine/rules.h"
#include "engine/setup.h"
#include "engine/solver.h"
#include "engine/sparse.h"
#include "engine/status.h"
#include "engine/warnings.h"

namespace hydra {

namespace {

constexpr double pi = 3.141592654;
constexpr double zeroFlow = 1e-5;   // a flow this small counts as none
constexpr std::int32_t secondsPerDay = 86400;

// Node, link, tank and pump records are indexed from 1, so this only turns a 1-based int index
// into a vector position.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Pattern period at the current hydraulic time.
// Multiplier of a pattern in a period; a pattern without factors counts as 1.
double patternFactor(const model& m, int pattern, long long period) {
  // Negative or out-of-range pattern indices fall back to a factor of 1 rather than reading
  // outside the table.
  if (pattern < 0 || at(pattern) >= m.patterns.size()) return 1.0;
  const patternRecord& p = m.patterns[at(pattern)];
  const int n = p.factorCount();
  if (n <= 0) return 1.0;
  // Periods wrap around the pattern: period 7 with 3 factors reads factor 1.
  return p.factors[static_cast<std::size_t>(period % n)];
}

double memoFactor(const model& m, int pattern, long long period, patternMemo& memo) {
  // Only the pattern index is compared, so a memo is valid for one period only and must not be
  // carried into a pass at another period.
  if (pattern != memo.pattern) {
    memo.factor = patternFactor(m, pattern, period);
    memo.pattern = pattern;
  }
  return memo.factor;
}

bool isValve(std::uint8_t type) { return type >= PRV; }

// The pump record is found from the link's diameter field rounded half up; initLinkFlow reads it
// the same way.
int pumpOfLink(const model& m, int link) {
  return roundHalfUp(m.links[at(link)].diameter);
}

}  // namespace

int openHydraulicSolver(model& m) {
  // The sparse structure comes first, because the off-diagonal array below is sized by its
  // coefficient count.
  const int code = createSparseMatrix(m);
  if (code != 0) return code;
  // A trial limit below one would count every solution as not converged.
  if (m.options.maxTrials < 1) m.options.maxTrials = 1;
  // The extra slot in each array keeps index 0 unused, so that 1-based indices fit directly.
  const auto nodes = at(m.counts.nodeCount) + 1;
  const auto links = at(m.counts.linkCount) + 1;
  hydraulicState& h = m.hydraulics;
  try {
    h.matrixDiagonal.assign(nodes, 0.0);
    h.rightHandSide.assign(nodes, 0.0);
    // flowBalance serves both nodes and links, so it takes the larger of the two sizes.
    h.flowBalance.assign(std::max(nodes, links), 0.0);
    h.matrixOffDiagonal.assign(at(m.sparse.coefficientCount) + 1, 0.0);
    h.inverseGradients.assign(links, 0.0);
    h.flowCorrections.assign(links, 0.0);
    h.emitterFlows.assign(nodes, 0.0);
    h.linkSteps.assign(links, 0.0);
    h.leakSteps.assign(links, 0.0);
    h.demandSteps.assign(nodes, 0.0);
    h.leakageSteps.assign(nodes, 0.0);
    h.laws.assign(nodes, junctionLaws{});
    h.demandPoints.assign(nodes, lawPoint{});
    h.leakagePoints.assign(nodes, lawPoint{});
    h.leakPoints.assign(links, lawPoint{});
    h.trialStart = {std::vector<double>(links), std::vector<double>(links), std::vector<double>(nodes),
                    std::vector<double>(nodes), std::vector<double>(nodes)};
    h.pipeLaws.assign(links, outflowLaw{});
    // Link statuses come first, then one slot per tank at linkCount + t.
    h.oldStatuses.assign(links + at(m.counts.tankCount), 0);
    h.pddStatus.assign(nodes, 0);
    h.searchList.assign(nodes, 0);
    h.searchFlags.assign(nodes, 0);
    h.searchStack.clear();
    h.searchStack.reserve(nodes);
    h.cutOff.assign(nodes, 0);
    h.cutOffList.clear();
    h.cutOffList.reserve(nodes);
    h.cutOffCount = 0;
    h.everyNodeReachable = -1;
    h.modelled.clear();
    h.modelled.reserve(nodes);
  } catch (const std::bad_alloc&) {
    // Any allocation failure is reported as errMemory instead of being thrown to the caller.
    return errMemory;
  }
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& l = m.links[at(k)];
    // Before any solve, every link gets a starting flow from its initial status, with its
    // roughness field as the setting.
    initLinkFlow(m, k, l.initialStatus, l.roughness);
  }
  return 0;
}

void initHydraulicState(model& m, int reinitialiseFlows) {
  hydraulicState& h = m.hydraulics;
  const int junctions = m.counts.junctionCount;
  // Junction heads start at their elevations, and tanks at their initial levels and volumes.
  for (int i = 1; i <= junctions; ++i) m.nodeHeads[at(i)] = m.nodes[at(i)].elevation;
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    tankRecord& tank = m.tanks[at(t)];
    tank.volume = tank.initialVolume;
    m.nodeHeads[at(tank.node)] = tank.initialLevel;
    m.nodeDemands[at(tank.node)] = 0.0;
    h.oldStatuses[at(m.counts.linkCount + t)] = 1;
  }
  // Outflows start at none; each solution puts them on their laws at the
  // heads it starts from.
  std::fill(h.emitterFlows.begin(), h.emitterFlows.end(), 0.0);
  for (int i = 1; i <= m.counts.nodeCount; ++i) {
    nodeRecord& n = m.nodes[at(i)];
    n.pipeLeakage = 0.0;
    n.leakage = 0.0;
    n.pddDemand = 0.0;
  }
  for (int k = 1; k <= m.counts.linkCount; ++k) m.links[at(k)].leakFlow = 0.0;
  h.pipeLeakageStale = false;
  h.firstSolution = true;
  std::fill(h.pddStatus.begin(), h.pddStatus.end(), 0);
  std::fill(h.cutOff.begin(), h.cutOff.end(), 0);
  h.cutOffList.clear();
  h.cutOffCount = 0;
  for (int i = 1; i <= junctions; ++i) {
    // Junctions with an outflow model start with PDD status 4, the others with 2.
    h.pddStatus[at(i)] = m.nodes[at(i)].outflowModel != 0 ? 4 : 2;
  }
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& l = m.links[at(k)];
    std::uint8_t status = l.initialStatus;
    const double setting = l.roughness;
    // A PRV, PSV or FCV that has a setting starts ACTIVE whatever its initial status.
    if ((l.type == PRV || l.type == PSV || l.type == FCV) && setting != missingValue) status = ACTIVE;
    m.linkStatuses[at(k)] = status;
    m.linkSettings[at(k)] = setting;
    if (status > CLOSED) {
      // An open link keeps the flow it already has, unless that flow is near zero or the caller
      // asks for reinitialisation with a positive value.
      if (std::fabs(m.linkFlows[at(k)]) <= zeroFlow || reinitialiseFlows > 0) {
        initLinkFlow(m, k, status, setting);
      }
    } else {
      // Closed links carry the tiny zeroFlow rather than an exact zero.
      m.linkFlows[at(k)] = zeroFlow;
    }
    h.oldStatuses[at(k)] = status;
  }
  for (int p = 1; p <= m.counts.pumpCount; ++p) m.pumps[at(p)].energyStats.fill(0.0);
  // The peak power belongs to this run alone.
  m.options.peakEnergy = 0.0;
  if (m.flags.savingResults) rewindHydraulicsFile(m);
  h.haltFlag = 0;
  m.times.hydraulicTime = 0;
  m.times.actualHydraulicStep = 0;
  // The first report falls one report step after time zero.
  m.times.reportTime = m.times.reportStep;
}

int runHydraulicStep(model& m, std::int32_t* time) {
  if (time != nullptr) *time = m.times.hydraulicTime;
  // The order matters: controls compare against the demands and tank heads set for this time, and
  // the solve uses the statuses they leave.
  updateDemands(m);
  (void)applyControls(m);
  return solveCurrentStep(m);
}

int solveCurrentStep(model& m) {
  // A step that fails must not leave the previous step's counters standing:
  // it would read as a clean step. It shows as unbalanced instead.
  m.warnings = stepWarnings{};
  int trials = 0;
  double relativeChange = 0.0;
  const int code = solveNetwork(m, trials, relativeChange);
  if (code != 0) {
    m.warnings.stepUnbalanced = 1;
    return code;
  }
  if (m.report.statusReport > 0) writeHydraulicStatus(m, trials, relativeChange);
  // An unconverged solution stops the run only when extraTrials is -1. The halt takes effect in
  // nextHydraulicStep, which moves the clock to the duration.
  if (relativeChange > m.options.hydraulicAccuracy && m.options.extraTrials == -1) {
    m.hydraulics.haltFlag = 1;
  }
  return writeHydraulicWarnings(m, trials, relativeChange);
}

int nextHydraulicStep(model& m, std::int32_t* tstep) {
  timeSettings& t = m.times;
  // The first write error is the one that matters; later ones follow from it.
  int code = 0;
  // The results are saved before the halt or the step can move the clock, so they are written at
  // the time they were solved for.
  if (m.flags.savingResults) code = writeHydraulicsStep(m, t.hydraulicTime);
  if (m.hydraulics.haltFlag) t.hydraulicTime = t.duration;
  std::int32_t step = 0;
  if (t.hydraulicTime < t.duration) step = nextTimeStep(m);
  if (m.flags.savingResults) {
    const int second = writeHydraulicsTimeStep(m, step);
    if (code == 0) code = second;
  }
  if (t.duration == 0) {
    // A single-period run still books energy once, weighted as one hour by addEnergy.
    addEnergy(m, 0);
  } else if (t.hydraulicTime < t.duration) {
    addEnergy(m, step);
  }
  if (t.hydraulicTime < t.duration) {
    t.hydraulicTime = clockAfter(t.hydraulicTime, step);
    if (t.hydraulicTime >= t.reportTime) t.reportTime = clockAfter(t.reportTime, t.reportStep);
  } else {
    // At or past the duration the step is 0, and the clock is still moved on through clockAfter by
    // one second, so it ends past the duration.
    t.hydraulicTime = clockAfter(t.hydraulicTime, 1);
  }
  if (tstep != nullptr) *tstep = step;
  return code;
}

void closeHydraulicSolver(model& m) {
  // Pipe leakage is settled before closeSparse, because gathering it needs the adjacency lists
  // that closeSparse removes.
  settlePipeLeakage(m);  // while the adjacency lists are there
  closeSparse(m);
  hydraulicState& h = m.hydraulics;
  const std::int32_t steps = h.stepCount;
  h = hydraulicState{};
  // The whole state is reset, except that stepCount survives the close.
  h.stepCount = steps;
}

long long currentPeriod(const model& m) {
  if (m.times.patternStep <= 0) return 0;
  // The pattern clock is the hydraulic time shifted by patternStart. For example, time 7200 with
  // start 3600 and step 3600 gives period 3.
  return (static_cast<long long>(m.times.hydraulicTime) + m.times.patternStart) /
         m.times.patternStep;
}

double currentDemand(const model& m, int node, long long period, patternMemo& memo) {
  double sum = 0.0;
  for (const demandRecord& d : m.nodes[at(node)].demands) {
    sum += m.options.demandMultiplier * d.baseDemand * memoFactor(m, d.pattern, period, memo);
  }
  // The sum is scaled by the flow unit factor, which the header describes as giving user flow
  // units. updateDemands stores its sums without that scaling.
  return sum * m.unitFactors[FLOW];
}

double currentDemand(const model& m, int node) {
  patternMemo memo;
  return currentDemand(m, node, currentPeriod(m), memo);
}

void updateDemands(model& m) {
  const long long p = currentPeriod(m);
  patternMemo memo;
  m.options.systemDemand = 0.0;
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    const nodeRecord& n = m.nodes[at(i)];
    double sum = 0.0;
    // Only outflow models 0, 2 and 3 take pattern demands; a junction with any other model gets a
    // demand of 0.
    if (n.outflowModel == 0 || n.outflowModel == 2 || n.outflowModel == 3) {
      for (const demandRecord& d : n.demands) {
        const double term = d.baseDemand * memoFactor(m, d.pattern, p, memo) * m.options.demandMultiplier;
        sum += term;
        // systemDemand adds only positive terms, so inflows entered as negative demands do not
        // reduce it.
        if (term > 0.0) m.options.systemDemand += term;
      }
    }
    m.nodeDemands[at(i)] = sum;
  }
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    const tankRecord& tank = m.tanks[at(t)];
    // A reservoir (area 0) with a pattern has its head set to its elevation times the current
    // factor.
    if (tank.area == 0.0 && tank.pattern > 0) {
      m.nodeHeads[at(tank.node)] = m.nodes[at(tank.node)].elevation * patternFactor(m, tank.pattern, p);
    }
  }
  for (int q = 1; q <= m.counts.pumpCount; ++q) {
    const pumpRecord& pump = m.pumps[at(q)];
    if (pump.speedPattern > 0) {
      const int k = pump.link;
      // Going through setLinkSetting means a speed factor of 0 closes the pump and a positive one
      // reopens it.
      setLinkSetting(m, k, patternFactor(m, pump.speedPattern, p), m.linkStatuses[at(k)],
                     m.linkSettings[at(k)]);
    }
  }
}

int applyControls(model& m) {
  int changes = 0;
  const std::int32_t now = m.times.hydraulicTime;
  for (int c = 1; c <= m.counts.controlCount; ++c) {
    const controlRecord& control = m.controls[at(c)];
    const int k = control.link;
    if (k <= 0) continue;
    bool fires = false;
    // Level controls apply only to tank or reservoir nodes, that is, indices past the junctions.
    if (control.node > m.counts.junctionCount) {
      const int t = m.tankIndex(control.node);
      const tankRecord& tank = m.tanks[at(t)];
      const double head = m.nodeHeads[at(control.node)];
      if (tank.area == 0.0) {
        // A reservoir holds no volume to compare: its level is its head.
        if (control.controlType == 0 && head <= control.grade) fires = true;
        if (control.controlType == 1 && head >= control.grade) fires = true;
      } else {
        const double v1 = tankVolume(m, t, head);
        const double v2 = tankVolume(m, t, control.grade);
        // The margin is the tank's net inflow rate, one second's change of volume. It lets a tank
        // that will reach the grade within a second count as having reached it.
        const double margin = std::fabs(m.nodeDemands[at(control.node)]);
        if (control.controlType == 0 && v1 <= v2 + margin) fires = true;
        if (control.controlType == 1 && v1 >= v2 - margin) fires = true;
      }
    }
    // Type 2 fires only at the exact clock second, and type 3 at a time of day counted from
    // startTime.
    if (control.controlType == 2 && control.time == now) fires = true;
    if (control.controlType == 3 &&
        (static_cast<long long>(now) + m.times.startTime) % secondsPerDay == control.time) {
      fires = true;
    }
    if (!fires) continue;
    std::uint8_t& status = m.linkStatuses[at(k)];
    double& setting = m.linkSettings[at(k)];
    const std::uint8_t type = m.links[at(k)].type;
    // Status is compared only as open or closed, so an ACTIVE valve counts as OPEN against the
    // control's status.
    const std::uint8_t s1 = status <= CLOSED ? CLOSED : OPEN;
    const std::uint8_t s2 = control.status;
    const double k1 = setting;
    // Only pumps and valves take the control's setting. Other links keep their own setting, so for
    // them only the status can differ.
    const double k2 = (type == PUMP || isValve(type)) ? control.setting : k1;
    if (s1 != s2 || k1 != k2) {
      status = s2;
      setting = k2;
      if (m.report.statusReport > 0) writeControlAction(m, k, c);
      ++changes;
    }
  }
  return changes;
}

std::int32_t nextTimeStep(model& m) {
  const timeSettings& times = m.times;
  // No step runs the clock past the latest time it can show (the rule steps
  // below count on that).
  std::int32_t step = clockAfter(times.hydraulicTime, times.hydraulicStep) - times.hydraulicTime;
  if (times.patternStep > 0) {
    const long long now = times.hydraulicTime;
    // The next period begins where the pattern clock (time + patternStart)
    // reaches the next multiple of the pattern step.
    const long long t =
        static_cast<long long>(times.patternStep) * ((now + times.patternStart) / times.patternStep + 1) -
        times.patternStart - now;
    // For example, at now 5000 with start 0 and pattern step 3600, the next period is 7200 - 5000
    // = 2200 s away.
    if (t > 0 && t < step) step = static_cast<std::int32_t>(t);
  }
  const long long toReport = static_cast<long long>(times.reportTime) - times.hydraulicTime;
  if (toReport > 0 && toReport < step) step = static_cast<std::int32_t>(toReport);
  tankTimeStep(m, step);
  controlTimeStep(m, step);
  // Whether or not rules exist, the tanks move over the chosen step: ruleTimeStep moves them in
  // rule intervals, otherwise they move in one go here.
  if (m.counts.ruleCount > 0) {
    ruleTimeStep(m, step);
  } else {
    updateTankLevels(m, step);
  }
  return step;
}

void tankTimeStep(model& m, std::int32_t& step) {
  for (int i = 1; i <= m.counts.tankCount; ++i) {
    const tankRecord& tank = m.tanks[at(i)];
    if (tank.area == 0.0) continue;
    const double q = m.nodeDemands[at(tank.node)];
    const double h = m.nodeHeads[at(tank.node)];
    if (std::fabs(q) <= zeroFlow) continue;
    double v = 0.0;
    // A tank heads for its full volume when filling below its top level, and for its empty volume
    // when draining above its bottom level. Otherwise it is already at a limit and is skipped.
    if (q > 0.0 && h < tank.maxLevel) {
      v = tank.maxVolume - tank.volume;
    } else if (q < 0.0 && h > tank.minLevel) {
      v = tank.minVolume - tank.volume;
    } else {
      continue;
    }
    // For example, a volume of 1000, a maximum of 1600 and q = 0.5 give 1200 s, which shortens a
    // 3600 s step to 1200.
    const double r = v / q;
    // A fill time beyond the step (or none) leaves the step as it is.
    if (!(r >= 0.0 && r <= step)) continue;
    const int t = roundHalfUp(r);
    if (t > 0 && t < step) step = t;
  }
}

void controlTimeStep(model& m, std::int32_t& step) {
  const std::int32_t now = m.times.hydraulicTime;
  for (int c = 1; c <= m.counts.controlCount; ++c) {
    const controlRecord& control = m.controls[at(c)];
    const int k = control.link;
    // A disabled control never acts, so it cannot shorten the step.
    if (k <= 0) continue;
    long long t = 0;
    if (control.node > 0) {
      if (control.node <= m.counts.junctionCount) continue;
      const int ti = m.tankIndex(control.node);
      const tankRecord& tank = m.tanks[at(ti)];
      // A reservoir's head follows its pattern, not its inflow.
      if (tank.area == 0.0) continue;
      const double h = m.nodeHeads[at(control.node)];
      const double q = m.nodeDemands[at(control.node)];
      if (std::fabs(q) <= zeroFlow) continue;
      // A level control is timed only when the tank moves toward its grade: rising to a type 1
      // grade or falling to a type 0 grade.
      if ((h < control.grade && control.controlType == 1 && q > 0.0) ||
          (h > control.grade && control.controlType == 0 && q < 0.0)) {
        const double r = (tankVolume(m, ti, control.grade) - tank.volume) / q;
        t = (r >= 0.0 && r <= step) ? roundHalfUp(r) : 0;
      }
    }
    if (control.controlType == 2 && control.time > now) t = control.time - now;
    if (control.controlType == 3) {
      const long long t1 = (static_cast<long long>(now) + m.times.startTime) % secondsPerDay;
      const long long t2 = control.time;
      // Wraps across midnight: at a time of day of 80000 and a control at 3600, the wait is 86400
      // - 80000 + 3600 = 10000 s.
      t = t2 >= t1 ? t2 - t1 : secondsPerDay - t1 + t2;
    }
    if (t > 0 && t < step) {
      const std::uint8_t type = m.links[at(k)].type;
      const bool settingDiffers =
          (type == PUMP || isValve(type)) && m.linkSettings[at(k)] != control.setting;
      // A control shortens the step only if firing it would change the link's status or, for a
      // pump or valve, its setting.
      if (settingDiffers || m.linkStatuses[at(k)] != control.status) {
        step = static_cast<std::int32_t>(t);
      }
    }
  }
}

void ruleTimeStep(model& m, std::int32_t& step) {
  // The rule interval is at least one second, also when the hydraulic step
  // was too short to derive one.
  const std::int32_t ruleStep = std::max<std::int32_t>(1, m.times.ruleStep);
  const std::int32_t t0 = m.times.hydraulicTime;
  std::int32_t dt = std::min(ruleStep, step);
  // The first interval runs to the next multiple of the rule step. For example, with a rule step
  // of 300, t0 1000 and step 3600, it is 200 s, then 300 s intervals, and a final 100 s to reach
  // 4600.
  std::int32_t dt1 = std::min(ruleStep - t0 % ruleStep, step);
  if (dt1 == 0) dt1 = dt;
  for (;;) {
    m.times.hydraulicTime += dt1;
    updateTankLevels(m, dt1);
    // A rule that acts ends the step at the current interval, so the step becomes the time elapsed
    // so far.
    if (checkRules(m, dt1) != 0) break;
    dt = std::min(dt, t0 + step - m.times.hydraulicTime);
    dt1 = dt;
    if (dt <= 0) break;
  }
  step = m.times.hydraulicTime - t0;
  // The clock is put back. The tank levels stay moved, and nextHydraulicStep advances the clock by
  // the returned step.
  m.times.hydraulicTime = t0;
}

void updateTankLevels(model& m, std::int32_t interval) {
  for (int i = 1; i <= m.counts.tankCount; ++i) {
    tankRecord& tank = m.tanks[at(i)];
    if (tank.area == 0.0) continue;
    const double q = m.nodeDemands[at(tank.node)];
    // The inflow q is a rate per second, multiplied here over the interval.
    tank.volume += q * interval;
    // Both limits look one second ahead.
    if (tank.volume + q >= tank.maxVolume) tank.volume = tank.maxVolume;
    if (tank.volume + q <= tank.minVolume) tank.volume = tank.minVolume;
    m.nodeHeads[at(tank.node)] = tankHead(m, i, tank.volume);
  }
}

void addEnergy(model& m, std::int32_t step) {
  double dt = 0.0;
  if (m.times.duration == 0) {
    dt = 1.0;
  } else if (m.times.hydraulicTime < m.times.duration) {
    // Energy statistics are kept in hours.
    dt = static_cast<double>(step) / 3600.0;
  } else {
    return;
  }
  const long long p = currentPeriod(m);
  const double c0 = m.options.energyPrice;
  const double f0 =
      m.options.energyPricePattern > 0 ? patternFactor(m, m.options.energyPricePattern, p) : 1.0;
  double sum = 0.0;
  for (int j = 1; j <= m.counts.pumpCount; ++j) {
    pumpRecord& pump = m.pumps[at(j)];
    const int k = pump.link;
    if (m.linkStatuses[at(k)] <= CLOSED) continue;
    // The flow is held at zeroFlow or more, so the per-flow term below never divides by zero.
    const double q = std::max(zeroFlow, std::fabs(m.linkFlows[at(k)]));
    // A pump's own price, when positive, replaces the global price. Its own price pattern, when
    // set, replaces the global pattern factor.
    double c = pump.pumpEnergyPrice > 0.0 ? pump.pumpEnergyPrice : c0;
    c *= pump.pricePattern >= 1 ? patternFactor(m, pump.pricePattern, p) : f0;
    double kw = 0.0;
    double e = 0.0;
    pumpEnergy(m, k, kw, e);
    sum += kw;
    std::array<double, 6>& s = pump.energyStats;
    // Per pump, the statistics are: hours online, efficiency-hours, power per flow over hours,
    // power-hours, peak power, and cost.
    s[0] += dt;
    s[1] += e * dt;
    s[2] += kw / q * dt;
    s[3] += kw * dt;
    s[4] = std::max(s[4], kw);
    s[5] += c * kw * dt;
  }
  // The peak is taken over the summed power of all running pumps at one step, not over any single
  // pump.
  m.options.peakEnergy = std::max(m.options.peakEnergy, sum);
}

void pumpEnergy(const model& m, int link, double& kw, double& efficiency) {
  kw = 0.0;
  efficiency = 0.0;
  if (m.linkStatuses[at(link)] <= CLOSED) return;
  const linkRecord& l = m.links[at(link)];
  const double q = std::fabs(m.linkFlows[at(link)]);
  const double dh = std::fabs(m.nodeHeads[at(l.fromNode)] - m.nodeHeads[at(l.toNode)]);
  double e = 1.0;
  if (l.type == PUMP) {
    const pumpRecord& pump = m.pumps[at(pumpOfLink(m, link))];
    e = m.options.pumpEfficiency;
    if (pump.efficiencyCurve > 0) {
      const curveRecord& c = m.curves[at(pump.efficiencyCurve)];
      // The efficiency curve is looked up at the flow in user units.
      e = interpolate(c.pointCount(), c.xValues.data(), c.yValues.data(), q * m.unitFactors[FLOW]);
    }
    // Held within 1 % and 100 % whatever its source, so no power is
    // divided by zero or made smaller than the hydraulic power.
    e = std::min(e, 100.0);
    e = std::max(e, 1.0);
    e /= 100.0;
  }
  efficiency = e;
  kw = dh * q * m.options.specificGravity / 8.814 / e * 0.7457;
}

// ---- tanks and link states, used by the interface and the reader ----

double tankVolume(const model& m, int tank, double head) {
  const tankRecord& t = m.tanks[static_cast<std::size_t>(tank)];
  // Without a curve, the tank is a straight prism: volume grows by area times the rise above the
  // minimum level.
  if (t.volumeCurve == 0) return t.minVolume + (head - t.minLevel) * t.area;
  // Volume curves are kept in user units: x level above the bottom, y volume.
  const curveRecord& c = m.curves[static_cast<std::size_t>(t.volumeCurve)];
  const double elevation = m.nodes[static_cast<std::size_t>(t.node)].elevation;
  // Head becomes depth above the tank's node elevation in user units, and the interpolated volume
  // is turned back to internal units.
  return interpolate(c.pointCount(), c.xValues.data(), c.yValues.data(),
                     (head - elevation) * m.unitFactors[HEAD]) /
         m.unitFactors[VOLUME];
}

double tankHead(const model& m, int tank, double volume) {
  const tankRecord& t = m.tanks[static_cast<std::size_t>(tank)];
  if (t.volumeCurve == 0) return t.minLevel + (volume - t.minVolume) / t.area;
  const curveRecord& c = m.curves[static_cast<std::size_t>(t.volumeCurve)];
  const double elevation = m.nodes[static_cast<std::size_t>(t.node)].elevation;
  // The inverse of tankVolume, looking up the same curve with its axes swapped.
  return elevation + interpolate(c.pointCount(), c.yValues.data(), c.xValues.data(),
                                 volume * m.unitFactors[VOLUME]) /
                         m.unitFactors[HEAD];
}

void initLinkFlow(model& m, int link, std::uint8_t status, double setting) {
  const linkRecord& l = m.links[static_cast<std::size_t>(link)];
  double& flow = m.linkFlows[static_cast<std::size_t>(link)];
  if (status == CLOSED) {
    // A closed link gets the same tiny flow as zeroFlow.
    flow = 1e-5;
  } else if (l.type == PUMP) {
    const auto pump = static_cast<std::size_t>(std::floor(l.diameter + 0.5));
    // A pump's starting flow is its initial flow scaled by the setting, so a speed of 0 starts it
    // at no flow.
    flow = setting * m.pumps[pump].initialFlow;
  } else {
    // Other links start at the cross-section area pi*d*d/4: for d = 1 that is about 0.785.
    flow = pi * l.diameter * l.diameter / 4.0;
  }
}

void setLinkStatus(model& m, int link, int value, std::uint8_t& status, double& setting) {
  const std::uint8_t type = m.links[static_cast<std::size_t>(link)].type;
  const bool controlValve = type == PRV || type == PSV || type == PBV || type == FCV || type == TCV;
  // Values other than 0 and 1 leave both the status and the setting as they are.
  if (value == 1) {
    if (type == PUMP) setting = 1.0;
    // Opening or closing a control valve clears its setting to missingValue.
    if (controlValve) setting = missingValue;
    status = OPEN;
  } else if (value == 0) {
    if (type == PUMP) setting = 0.0;
    if (controlValve) setting = missingValue;
    status = CLOSED;
  }
}

void setLinkSetting(model& m, int link, double value, std::uint8_t& status, double& setting) {
  const std::uint8_t type = m.links[static_cast<std::size_t>(link)].type;
  if (type == PUMP) {
    setting = value;
    if (value > 0.0 && status <= CLOSED) status = OPEN;
    // A pump cannot run at no speed or backwards: it is closed.
    if (value <= 0.0 && status > CLOSED) status = CLOSED;
  } else if (type == FCV) {
    setting = value;
    // Any new setting makes an FCV ACTIVE, even if it was closed.
    status = ACTIVE;
  } else {
    // A closed link whose setting is missing is reopened once it is given a setting. A closed link
    // that already had a setting stays closed.
    if (setting == missingValue && status <= CLOSED) status = OPEN;
    setting = value;
  }
}

}  // namespace hydra
