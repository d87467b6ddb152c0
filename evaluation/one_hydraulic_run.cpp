// The study's hydraulics in one run. Opening the hydraulic solver starts
// every link flow afresh, so the 24-hour run and the 7-day run begin from
// the same state and the 24-hour run's steps are the 7-day run's first steps,
// bit for bit. The 7-day run with water age in step (runAgeInStep) therefore
// stands for both: its first day is counted, sampled and accumulated exactly
// as the 24-hour run does it, with the same stop rules (a failure sign, a
// step the engine cannot solve, an exception, junctions cut off by closed
// pipes), and the run then goes on for water age. Where the 24-hour run would
// have ended, its report lines are written a second time, so the report holds
// what two runs wrote.
// Taken only where the age run keeps in step with its hydraulics (water age,
// no hydraulics file named, both solvers closed), the 24-hour duration is the
// one the study sets and the report can be read back (the first day's lines
// are copied from it, not held in memory); everywhere else the study makes
// two runs.

#include <cstdint>
#include <new>

#include "engine/engine.h"
#include "engine/status.h"
#include "evaluation/solution_modena.h"

namespace telvo {

bool solutionModena::runHydraulicsOnce(bool& ok, std::int32_t& elapsed) {
  hydra::ardevan& e = requireEngine();
  if (!e.hydraulicsWithAgeAvailable()) return false;
  // Both durations are set as two runs set them: the first one can move the
  // report start.
  (void)e.setTimeParameter(hydra::timeDuration, hydraulicDuration);
  std::int32_t firstDay = 0;
  (void)e.getTimeParameter(hydra::timeDuration, &firstDay);
  if (firstDay != hydraulicDuration) return false;
  (void)e.setTimeParameter(hydra::timeDuration, waterAgeDuration);

  std::int32_t t = 0;  // the 24-hour run's own clock
  bool dayOver = false;
  auto endDay = [&] {
    dayOver = true;
    endFirstDay(ok);
    e.writeKeptReportLinesAgain();
  };
  // A part of a step, taken as the 24-hour run takes it: an exception ends
  // that run there.
  auto guarded = [&](const auto& part) {
    try {
      return part();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      firstDayFailed();
      return false;
    }
  };
  hydra::ardevan::hydraulicWatch watch;
  watch.opened = [&] {
    if (!guarded([&] { return !firstDayCutOff(); })) endDay();
  };
  watch.solved = [&](int code, std::int32_t time) {
    if (dayOver) return;
    // The 24-hour run's clock stops at its duration: a step solved there is
    // its last, and its advance takes no step.
    if (!guarded([&] { return firstDayStep(code, t); }) || time >= firstDay) endDay();
  };
  watch.advanced = [&](std::int32_t step) {
    if (dayOver) return;
    const bool goesOn = guarded([&] {
      firstDayAdvance(t, step, ok);
      return true;
    });
    if (!goesOn || step == 0 || failureEvents != 0) endDay();
  };

  // The first day's lines are copied back from the report: no report that
  // can be read back, no one run.
  if (!e.keepReportLines()) return false;
  std::int32_t ageClock = 0;
  int lockstep = hydra::ardevan::lockstepUnavailable;
  try {
    lockstep = runAgeInStep(ageClock, watch);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Raised by the engine: two runs meet it in both, the 24-hour one too
    // when it comes within the first day.
    if (!dayOver) {
      firstDayFailed();
      endDay();
    }
    ageRunFailed(elapsed);
    return true;
  }
  if (lockstep == hydra::ardevan::lockstepUnavailable) {
    // Nothing was run (no memory for the age run): two runs, as before.
    e.dropKeptReportLines();
    return false;
  }
  if (!dayOver) {
    // The hydraulic solver could not be opened: the 24-hour run's first step
    // would fail as a step that cannot be run.
    (void)firstDayStep(hydra::errHydraulicsNotOpen, t);
    endDay();
  }
  try {
    finishAgeRun(lockstep, ageClock, elapsed);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    ageRunFailed(elapsed);
  }
  return true;
}

}  // namespace telvo
