/*
 * Wraps the engine so that fuzzed models finish in bounded time. After a model opens, it caps the
 * trial counts, measures the model's size and raises short time steps. Each hydraulic step is then
 * charged against a budget until the budget runs out.
 */
#include "tests/fuzz/bounded_engine.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/status.h"

namespace hydra::fuzz {

namespace {

constexpr std::int64_t week = 7 * 24 * 3600;

}  // namespace

int boundedEngine::openModel(const char* inputFileName, const char* reportFileName,
                             const char* outputFileName) {
  const int code = ardevan::openModel(inputFileName, reportFileName, outputFileName);
  // Codes up to 100 count as a successful open, so the limits are set only then.
  if (code <= 100) boundWork();
  return code;
}

void boundedEngine::boundWork() {
  model& m = state();
  m.options.maxTrials = std::min(m.options.maxTrials, maxTrials);
  m.options.extraTrials = std::min(m.options.extraTrials, maxTrials);
  size_ = std::int64_t{m.counts.nodeCount} + m.counts.linkCount + m.counts.ruleCount;
  left_ = stepBudget;
  spent_ = false;

  // The substep grows with model size: size times a week divided by substepBudget, clamped between
  // shortestSubstep and one week.
  const std::int64_t share = std::max<std::int64_t>(1, size_) * week / substepBudget;
  const auto substep = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(share, shortestSubstep, week));
  for (const int code : {timeQualityStep, timeRuleStep}) {
    std::int32_t step = 0;
    // Only steps that read back successfully and are shorter than the substep are raised.
    if (getTimeParameter(code, &step) == 0 && step < substep)
      (void)setTimeParameter(code, substep);
  }
}

int boundedEngine::runHydraulics(std::int32_t* time) {
  if (!state().flags.hydraulicsOpen) return ardevan::runHydraulics(time);
  const std::int64_t trials =
      std::int64_t{state().options.maxTrials} + std::max(state().options.extraTrials, 0);
  // Each step costs its trial count times (size plus stepOverhead), counting at least one trial.
  const std::int64_t charge = std::max<std::int64_t>(1, trials) * (size_ + stepOverhead);
  if (left_ < charge) {
    spent_ = true;
    if (time != nullptr) *time = 0;
    // Once the budget is short, each step returns errIllConditioned with time 0 and does not run.
    return errIllConditioned;
  }
  left_ -= charge;
  return ardevan::runHydraulics(time);
}

}  // namespace hydra::fuzz
