#pragma once
// The engine a fuzz input runs on: the engine itself, with the work one input
// can cause held inside a fixed budget, so that no network hangs the fuzzer
// (a time step of one second over a week, a step that never converges, two
// billion extra trials, a quality step of one second on a large network).
//   - Trials: at most `maxTrials` per hydraulic step, and as many extra ones
//     under "Unbalanced Continue".
//   - Hydraulic steps: each is charged its trial limit times the size of the
//     network (nodes, links and rules, plus a fixed share for the step); once
//     the budget is spent, runHydraulics solves nothing and answers as for a
//     step that cannot be solved (110), so every run ends there on the road
//     a failed step takes.
//   - Quality and rule time steps: no shorter than a week's share of the
//     budget for a network of this size (and never below a minute), which
//     bounds the substeps taken inside the hydraulic steps.
// The bounds are set when the model is opened and hold until it is closed.

#include <cstdint>

#include "engine/ardevan.h"

namespace hydra::fuzz {

class boundedEngine : public ardevan {
 public:
  static constexpr int maxTrials = 50;
  // Trials times network size: 464 hydraulic steps at the trial limit on the
  // study's network (272 nodes, 317 links), more than twice the 169 to 194
  // steps of its whole evaluation.
  static constexpr std::int64_t stepBudget = 16'000'000;
  // Substeps times network size over a week of simulated time.
  static constexpr std::int64_t substepBudget = 20'000'000;
  static constexpr std::int32_t shortestSubstep = 60;  // seconds
  static constexpr std::int64_t stepOverhead = 100;    // size units a step costs anyway

  int openModel(const char* inputFileName, const char* reportFileName,
                const char* outputFileName) override;
  int runHydraulics(std::int32_t* time) override;

  // Whether a step was refused for want of budget since the model was opened.
  [[nodiscard]] bool budgetSpent() const { return spent_; }

 private:
  void boundWork();

  std::int64_t left_ = 0;
  std::int64_t size_ = 0;
  bool spent_ = false;
};

}  // namespace hydra::fuzz
