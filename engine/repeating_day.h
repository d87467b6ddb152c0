#pragma once
// A day of hydraulics that repeats, solved once. Where nothing in a network
// can make one day differ from the next (reservoirs only, no control or
// rule, steps and patterns that divide the day, no status report), the
// second day of a long run is kept step by step, and the days after it take
// its solutions instead of solving again. The second day is the one kept:
// the first starts from the initial flows, every later one from the
// converged end of the day before, as the second does. What differs from one
// day to the next is only where the iteration starts, which moves a
// solution far less than the solver's accuracy.
//
// Contract: `possible` judges the network once, before the run; the day is
// kept only when each of its steps was solved without a failure, trial limit
// or imbalance, it starts and ends on a step, and no pump or valve ends it
// other than it started it and no check valve changed during it. A step is
// taken again only at its own time of day, and the taking stops for good at
// the first step whose length differs from the kept one. Nothing is kept when
// memory is short: the run then solves every step.

#include <cstdint>
#include <vector>

namespace hydra {

struct model;
struct hydraulicsRecord;
struct hydraulicsArrays;

// What solving one step leaves in the model: the results, the outflows and
// the statuses a warning pass and the interface read.
struct solvedStep {
  std::int32_t time = 0;  // the hydraulic clock the step was solved at
  std::int32_t step = 0;  // the length the step took
  std::vector<double> nodeDemands, nodeHeads, linkFlows, linkSettings;
  std::vector<std::uint8_t> linkStatuses;
  std::vector<double> pddDemands, leakages, emitterFlows, leakFlows;
  // What the step asked of each pressure-driven junction: the same at the
  // same time of every day, so a step taken again takes it with the rest.
  std::vector<double> requiredDemands, pddCoefficients;
  std::vector<std::uint8_t> pddStatus, oldStatuses, cutOff;
  std::vector<int> cutOffList;
  int cutOffCount = 0;
  double systemDemand = 0.0;  // the demands' sum, as the step set it
  int warningLevel = 0;       // what the step's warning pass gave
  // The step as the water-age run took it (entries 1.. of its arrays), taken
  // from the solution above and so the same on every day; empty until taken.
  std::vector<double> ageDemands, ageHeads, ageFlows, ageSettings;
  std::vector<std::uint8_t> ageStatuses;
  bool ageReadable = false;
  bool ageTaken = false;
};

class repeatingDay {
 public:
  static constexpr std::int32_t day = 86400;

  // Whether the network as it stands can repeat its days (not whether the
  // run will: that shows only once the kept day is solved).
  [[nodiscard]] static bool possible(const model& m);

  // `on` false: every step is solved (a caller comparing with a full solve).
  repeatingDay(const model& m, bool on);

  // Before each step: the kept step to take at the model's clock instead of
  // solving, or none.
  [[nodiscard]] const solvedStep* atStep(const model& m);
  // After a step is solved (not taken again), with runHydraulics' code.
  void solved(const model& m, int code);
  // After a solved step was taken into the water-age run's arrays: kept with
  // the step where the step is kept.
  void capturedForAge(const model& m, const hydraulicsRecord& record, const hydraulicsArrays& from);
  // Takes a kept step into the water-age run's arrays as its own day took it;
  // false where it was not taken so (the caller captures it then).
  [[nodiscard]] static bool takeForAge(const model& m, const solvedStep& s, hydraulicsRecord& record,
                                       const hydraulicsArrays& into);
  // After nextHydraulics, with the step it took.
  void advanced(const model& m, std::int32_t step);

  // How many steps were taken again.
  [[nodiscard]] int takenAgain() const { return taken_; }

  // Puts a kept step's solution in the model.
  static void restore(model& m, const solvedStep& s);

 private:
  [[nodiscard]] bool dayIsWhole(const model& m) const;
  void stop();

  bool keeping_ = false;   // the kept day is being solved, or may still be
  bool ready_ = false;     // the kept day is whole and repeats
  bool replayed_ = false;  // the last step was taken again
  bool justKept_ = false;  // the last step was solved and kept
  std::int32_t start_ = day;  // the clock at the kept day's first step
  std::vector<solvedStep> steps_;
  std::size_t next_ = 0;  // the kept step the next replayed step takes
  int taken_ = 0;
  // Pumps' and valves' statuses and settings as the kept day starts.
  std::vector<std::uint8_t> startStatuses_;
  std::vector<double> startSettings_;
};

// The step at the model's clock with a kept solution instead of a solved one:
// the solution put in (with the demands, reservoir heads and pump speeds the
// step set before it was solved), then the warning pass, whose lines carry
// this step's own time. A kept step that gave no warning gives none again:
// the pass reads only what the kept step holds. 0 or a warning level.
[[nodiscard]] int takeStepAgain(model& m, const solvedStep& kept, std::int32_t* time);

}  // namespace hydra
