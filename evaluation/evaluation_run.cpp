// Evaluating a design: apply it, run 24 hours of hydraulics step by step
// (hourly samples of pressures and leak flows, warning counts, pressure
// deficit and leakage after every step, early end at the first failure sign),
// then 7 days of hydraulics and water age (hourly samples of ages), and turn
// the figures into objective, constraint and result values. A step the
// engine cannot solve ends the hydraulic run as an unbalanced failure.
// Where it can, the 7-day run stands for the 24-hour run too
// (one_hydraulic_run.cpp); otherwise the two runs are made here, the
// hydraulic solver closed before the water-quality solver is opened.
// An exception in a run fails the design, except a failed allocation, which
// passes out of simulate: an evaluation that ran out of memory tells nothing
// about the design.

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "evaluation/solution_modena.h"

namespace telvo {

namespace {

// Status codes above this end a step without a solution.
constexpr int unsolvedStep = 100;

// Start values of the pressure extremes, as single-precision values.
const float highestStart = static_cast<float>(1e18);
const float lowestStart = static_cast<float>(-1e18);

// Truncates toward zero, held inside the 32-bit range.
std::int32_t truncated(double x) {
  if (!(x == x)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

}  // namespace

std::int32_t solutionModena::resetAccumulators() {
  replacementCost = 0.0F;
  leakageVolume = 0.0F;
  maxWaterAge = 0.0F;
  deficitSum = 0.0;
  pressureDeficit = 0.0;
  failureEvents = 0;
  valveWarnings = 0;
  return applyPipeChoices(0);
}

void solutionModena::simulate() {
  bool ok = true;
  (void)resetAccumulators();
  valid = 1;

  minPressures.assign(networkNodeCount, highestStart);
  maxPressures.assign(networkNodeCount, lowestStart);
  maxWaterAges.assign(networkNodeCount, 0.0F);
  pipeLeakVolumes.assign(pipeCount, 0.0F);

  deficitSum = 0.0;
  pressureDeficit = 0.0;
  failureEvents = 0;
  unstableSteps = 0;
  unbalancedSteps = 0;
  negativePressureCount = 0;
  disconnectedNodeCount = 0;
  valveWarnings = 0;
  isolatedJunctions = 0;

  std::int32_t elapsed = 0;
  ageRunOn();
  if (firstDayApart || !runHydraulicsOnce(ok, elapsed)) runHydraulicsTwice(ok, elapsed);

  maxWaterAge = 0.0F;
  for (std::int32_t i = 0; i < reportedNodeCount; ++i) {
    if (maxWaterAges.at(static_cast<std::size_t>(i)) > maxWaterAge)
      maxWaterAge = maxWaterAges[static_cast<std::size_t>(i)];
  }
  computeMeasures(elapsed);
  evaluated = 1;
}

void solutionModena::runHydraulicsTwice(bool& ok, std::int32_t& elapsed) {
  try {
    runHydraulicPhase(ok);
  } catch (const std::bad_alloc&) {
    throw;  // no room to evaluate: nothing to say about the design
  } catch (...) {
    // The evaluation goes on with what was gathered; the report stays open
    // because the engine still writes to it and closes it with the model.
    firstDayFailed();
  }
  endFirstDay(ok);
  (void)requireEngine().closeHydraulics();

  try {
    runWaterAgePhase(elapsed);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    ageRunFailed(elapsed);
  }
}

void solutionModena::runHydraulicPhase(bool& ok) {
  hydra::ardevan& e = requireEngine();
  (void)e.setTimeParameter(hydra::timeDuration, hydraulicDuration);
  (void)e.openHydraulics();
  (void)e.initHydraulics(10);
  if (firstDayCutOff()) return;

  std::int32_t t = 0;
  std::int32_t dt = 0;
  do {
    std::int32_t reportedTime = 0;
    if (!firstDayStep(e.runHydraulics(&reportedTime), t)) break;
    dt = 0;
    (void)e.nextHydraulics(&dt);
    firstDayAdvance(t, dt, ok);
  } while (dt > 0 && failureEvents == 0);
}

bool solutionModena::firstDayCutOff() {
  // Junctions cut off by closed pipes: nothing to solve.
  isolatedJunctions = requireEngine().countIsolatedJunctions();
  if (isolatedJunctions == 0) return false;
  failureEvents += 1;
  disconnectedNodeCount = isolatedJunctions;
  return true;
}

bool solutionModena::firstDayStep(int code, std::int32_t t) {
  if (code > unsolvedStep) {
    // The engine could not solve this step (for instance a group of
    // junctions cut off from every source): its values are not a solution,
    // so nothing is sampled and the design counts as unbalanced.
    failureEvents += 1;
    unbalancedSteps += 1;
    return false;
  }
  countStepWarnings();
  if (t % sampleInterval == 0) sampleHydraulics();
  return true;
}

void solutionModena::firstDayAdvance(std::int32_t& t, std::int32_t dt, bool& ok) {
  if (dt > 0) {
    if (progressCallback) progressCallback(t, dt);
    const bool r = accumulateStep(t, 0, dt);
    ok = r && ok;
  }
  t = hydra::clockAfter(t, dt);
}

void solutionModena::firstDayFailed() {
  valid = 0;
  finishReportFile();
}

void solutionModena::endFirstDay(bool ok) {
  valid = (valid == 1 && ok && failureEvents == 0) ? 1 : 0;
}

void solutionModena::countStepWarnings() {
  hydra::engine& e = requireEngine();
  auto count = [&](int code) {
    int n = 0;
    (void)e.getWarningCount(code, &n);
    return n;
  };
  if (count(hydra::statTrialsExceeded) != 0) {
    failureEvents += 1;
    unstableSteps += 1;
  }
  if (count(hydra::statUnbalanced) != 0) {
    failureEvents += 1;
    unbalancedSteps += 1;
  }
  if (const int n = count(hydra::statNegativePressures); n != 0) {
    failureEvents += 1;
    negativePressureCount += n;
  }
  valveWarnings += count(hydra::statValveProblems);
  if (const int n = count(hydra::statDisconnectedNodes); n != 0) {
    failureEvents += 1;
    disconnectedNodeCount += n;
  }
}

std::span<const double> solutionModena::nodeValues(std::vector<double>& into, std::int32_t count, int code) {
  into.resize(static_cast<std::size_t>(count));
  // A value the engine refuses to give reads 0.
  (void)requireEngine().getNodeValues(code, into);
  return into;
}

void solutionModena::sampleHydraulics() {
  hydra::engine& e = requireEngine();
  const std::span<const double> pressures = nodeValues(sampledValues, reportedNodeCount, hydra::nodePressure);
  for (std::size_t k = 0; k < pressures.size(); ++k) {
    const float p = static_cast<float>(pressures[k]);
    if (p < minPressures[k]) minPressures[k] = p;
    if (p > maxPressures[k]) maxPressures[k] = p;
  }
  for (std::int32_t j = 1; j <= pipeCount; ++j) {
    double flow = 0.0;
    (void)e.getLinkValue(j, hydra::linkLeakFlow, &flow);
    const auto k = static_cast<std::size_t>(j - 1);
    pipeLeakVolumes[k] = static_cast<float>(static_cast<double>(pipeLeakVolumes[k]) + flow * 3600.0);
  }
}

bool solutionModena::accumulateStep(std::int32_t /*time*/, std::int32_t /*extra*/,
                                    std::int32_t step) {
  bool ok = true;
  const double dt = step;
  const std::span<const double> demands = nodeValues(baseDemands, reportedNodeCount, hydra::nodeBaseDemand);
  const std::span<const double> pressures = nodeValues(sampledValues, reportedNodeCount, hydra::nodePressure);
  for (std::size_t k = 0; k < pressures.size(); ++k) {
    const double required = demands[k] > 0.0 ? requiredPressure : pressureTolerance;
    const double p = pressures[k];
    if (p + pressureTolerance < required) {
      deficitSum += required - p;
      pressureDeficit += (required - p) * dt * (1.0 / 86400.0);
      ok = false;
    }
  }
  double s = 0.0;
  for (const double leak : nodeValues(sampledValues, networkNodeCount, hydra::nodePipeLeakage)) s += dt * leak;
  leakageVolume = static_cast<float>(static_cast<double>(leakageVolume) + s);
  return ok;
}

void solutionModena::ageRunOn() {
  // A network file without a duration (no [TIMES] section) has its water
  // age switched off when it is opened, as a single period has none. The
  // study sets its own durations, so the water age the file selected runs.
  hydra::ardevan& e = requireEngine();
  int type = hydra::qualityNone;
  int traceNode = 0;
  (void)e.getQualityType(&type, &traceNode);
  if (type == hydra::qualityNone && e.qualityOffForZeroDuration() == hydra::qualityAge)
    (void)e.setQualityType(hydra::qualityAge, "", "", "");
}

void solutionModena::runWaterAgePhase(std::int32_t& elapsed) {
  (void)requireEngine().setTimeParameter(hydra::timeDuration, waterAgeDuration);
  std::int32_t t = 0;
  const int lockstep = runAgeInStep(t, {});
  finishAgeRun(lockstep, t, elapsed);
}

void solutionModena::sampleAges(std::int32_t t) {
  if (t % sampleInterval != 0) return;
  const std::span<const double> ages = nodeValues(sampledValues, reportedNodeCount, hydra::nodeQuality);
  for (std::size_t k = 0; k < ages.size(); ++k) {
    const float a = static_cast<float>(ages[k]);
    if (a > maxWaterAges[k]) maxWaterAges[k] = a;
  }
}

int solutionModena::runAgeInStep(std::int32_t& t, const hydra::ardevan::hydraulicWatch& watch) {
  // The age run keeps in step with the hydraulic run, so no hydraulics file
  // is written and read back.
  t = 0;
  maxWaterAges.resize(reportedNodeCount);
  return requireEngine().solveHydraulicsWithAge([&] { sampleAges(t); },
                                                [&](std::int32_t step) { t = hydra::clockAfter(t, step); },
                                                watch);
}

void solutionModena::finishAgeRun(int lockstep, std::int32_t t, std::int32_t& elapsed) {
  hydra::ardevan& e = requireEngine();
  if (lockstep == 0) {
    (void)e.closeQuality();
    elapsed = t;
    return;
  }
  // When the hydraulic run failed, its ages do not count and the usual calls
  // below fail as they would after it.
  if (lockstep == hydra::ardevan::lockstepUnavailable) (void)e.solveHydraulics();
  std::fill(maxWaterAges.begin(), maxWaterAges.end(), 0.0F);
  t = 0;
  std::int32_t dt = 0;
  (void)e.openQuality();
  (void)e.initQuality(0);
  do {
    std::int32_t reportedTime = 0;
    (void)e.runQuality(&reportedTime);
    sampleAges(t);
    dt = 0;
    (void)e.nextQuality(&dt);
    t = hydra::clockAfter(t, dt);
  } while (dt > 0);
  (void)e.closeQuality();
  elapsed = t;
}

void solutionModena::ageRunFailed(std::int32_t& elapsed) {
  // Guarded like the hydraulic run: the design gets the penalty of an age
  // run that never moved on, and the results line is still written.
  valid = 0;
  elapsed = 0;
  if (engine != nullptr) (void)engine->closeQuality();
  finishReportFile();
}

void solutionModena::computeMeasures(std::int32_t elapsed) {
  std::int32_t duration = 0;
  (void)requireEngine().getTimeParameter(hydra::timeDuration, &duration);
  const double d = duration;
  double ratio = d;
  if (elapsed > 0) ratio = d / elapsed;
  if (ratio > 1.0) {
    if (ratio == d) {
      // The water-age run never moved on: nothing to scale, so the design
      // is marked as far out of bounds.
      pressureDeficit = static_cast<double>(penaltyValue);
      leakageVolume = static_cast<float>(penaltyValue);
      failureEvents = penaltyValue;
      valveWarnings = penaltyValue;
    } else {
      pressureDeficit = pressureDeficit * ratio;
      leakageVolume = static_cast<float>(static_cast<double>(leakageVolume) * ratio);
      failureEvents = truncated(failureEvents * ratio);
      valveWarnings = truncated(valveWarnings * ratio);
    }
  }
  // A run that ended unstable or unbalanced has no meaningful deficit: it must
  // never read as a feasible design.
  if (unstableSteps > 0 || unbalancedSteps > 0) pressureDeficit = static_cast<double>(penaltyValue);

  totalCost = replacementCost + closureCost;

  objectives.at(0)->setValue(static_cast<double>(totalCost));
  objectives.at(1)->setValue(static_cast<double>(leakageVolume));
  objectives.at(2)->setValue(static_cast<double>(maxWaterAge));

  (void)constraints.at(0)->setValue(pressureDeficit);
  (void)constraints.at(1)->setValue(static_cast<double>(negativePressureCount));
  (void)constraints.at(2)->setValue(static_cast<double>(disconnectedNodeCount));

  results.at(0)->setValue(static_cast<double>(replacementCost));
  results.at(1)->setValue(static_cast<double>(closureCost));
  results.at(3)->setValue(static_cast<double>(unstableSteps));
  results.at(4)->setValue(static_cast<double>(unbalancedSteps));

  valid = (valid == 1 && failureEvents <= 0) ? 1 : 0;
}

void solutionModena::finishReportFile() {
  if (engine == nullptr) return;
  if (std::FILE* report = engine->state().files.reportFile) std::fflush(report);
}

}  // namespace telvo
