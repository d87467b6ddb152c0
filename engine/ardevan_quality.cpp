// Water quality slots: guards, flags and error reports around the quality
// simulation component.

#include <algorithm>
#include <optional>
#include <string>

#include "engine/ardevan.h"
#include "engine/binaryfiles.h"
#include "engine/quality.h"
#include "engine/repeating_day.h"
#include "engine/report.h"
#include "engine/status.h"

namespace hydra {

namespace {

// The state that a hydraulic run and a quality run over it both use: the
// step results, the two clocks and the tank volumes. Each run keeps its own
// copy; swapping puts the other one in the model.
struct sharedView {
  std::vector<double> nodeDemands, nodeHeads, linkFlows, linkSettings;
  std::vector<std::uint8_t> linkStatuses;
  std::int32_t hydraulicTime = 0, reportTime = 0;
  std::vector<double> tankVolumes;

  explicit sharedView(const model& m)
      : nodeDemands(m.nodeDemands), nodeHeads(m.nodeHeads), linkFlows(m.linkFlows),
        linkSettings(m.linkSettings), linkStatuses(m.linkStatuses),
        tankVolumes(static_cast<std::size_t>(m.counts.tankCount) + 1, 0.0) {}

  void swapWith(model& m) {
    nodeDemands.swap(m.nodeDemands);
    nodeHeads.swap(m.nodeHeads);
    linkFlows.swap(m.linkFlows);
    linkSettings.swap(m.linkSettings);
    linkStatuses.swap(m.linkStatuses);
    std::swap(hydraulicTime, m.times.hydraulicTime);
    std::swap(reportTime, m.times.reportTime);
    for (int t = 1; t <= m.counts.tankCount; ++t) {
      std::swap(tankVolumes[static_cast<std::size_t>(t)], m.tanks[static_cast<std::size_t>(t)].volume);
    }
  }
};

// What the quality run changes outside the shared view, so that it can be
// undone when the hydraulic run under it fails.
struct qualityEffects {
  std::vector<double> nodeQualities, tankConcentrations, sourceMasses;
  std::uint8_t reactionsOn = 0;
  std::int32_t qualityTime = 0;
  int periodCount = 0;

  explicit qualityEffects(const model& m)
      : nodeQualities(m.nodeQualities), reactionsOn(m.options.reactionsOn),
        qualityTime(m.times.qualityTime), periodCount(m.counts.periodCount) {
    for (const tankRecord& tank : m.tanks) tankConcentrations.push_back(tank.concentration);
    for (const nodeRecord& node : m.nodes) sourceMasses.push_back(node.source ? node.source->sourceMass : 0.0);
  }

  void restore(model& m) const {
    m.nodeQualities = nodeQualities;
    for (std::size_t t = 0; t < m.tanks.size() && t < tankConcentrations.size(); ++t) {
      m.tanks[t].concentration = tankConcentrations[t];
    }
    for (std::size_t i = 0; i < m.nodes.size() && i < sourceMasses.size(); ++i) {
      if (m.nodes[i].source) m.nodes[i].source->sourceMass = sourceMasses[i];
    }
    m.options.reactionsOn = reactionsOn;
    m.times.qualityTime = qualityTime;
    m.counts.periodCount = periodCount;
  }
};

}  // namespace

bool ardevan::hydraulicsWithAgeAvailable() const {
  constexpr std::uint8_t qualityAge = 2;
  return m_.flags.modelOpen && !m_.flags.hydraulicsOpen && !m_.flags.qualityOpen &&
         m_.files.hydraulicsFileMode == 2 && m_.options.qualityType == qualityAge;
}

int ardevan::solveHydraulicsWithAge(const std::function<void()>& sample,
                                    const std::function<void(std::int32_t)>& advance,
                                    const hydraulicWatch& watch) {
  if (!hydraulicsWithAgeAvailable()) return lockstepUnavailable;
  stepsTakenAgain_ = 0;
  const qualityEffects kept(m_);
  // Opened first: when it fails, nothing has happened yet and the caller
  // takes the usual road, which reports the failure in its place.
  if (openQualitySolver(m_) != 0) {
    closeQualitySolver(m_);
    return lockstepUnavailable;
  }

  hydraulicsRecord record;
  std::optional<sharedView> other;  // the quality run's view while the hydraulics own the model
  // However the run ends (a callback may throw), the replay pointer does not
  // outlive the record and the model gets the hydraulic run's arrays back;
  // a run that did not reach its end is undone as a failed one is.
  struct runGuard {
    ardevan& engine;
    model& m;
    std::optional<sharedView>& other;
    const qualityEffects& kept;
    bool swapped = false;         // the model holds the quality run's view
    bool hydraulicsClosed = false;
    bool finished = false;
    void swap() {
      other->swapWith(m);
      swapped = !swapped;
    }
    ~runGuard() {
      m.quality.replay = nullptr;
      if (swapped) other->swapWith(m);
      if (finished) return;
      if (!hydraulicsClosed) (void)engine.closeHydraulics();
      kept.restore(m);
      closeQualitySolver(m);
    }
  } guard{*this, m_, other, kept};

  std::vector<int> qualityCodes;  // reported after the hydraulic run, as before
  int code = openHydraulics();
  if (code == 0) code = initHydraulics(0);
  other.emplace(m_);
  if (code == 0) {
    guard.swap();
    (void)initQualitySolver(m_);
    m_.flags.resultsSaved = false;
    m_.flags.savingResults = false;
    guard.swap();
  }
  if (watch.opened) watch.opened();
  bool moving = code == 0;
  std::int32_t step = 0;
  if (code == 0) {
    m_.quality.replay = &record;
    repeatingDay repeats(m_, repeatingDays_);
    do {
      std::int32_t t = 0;
      const solvedStep* kept = repeats.atStep(m_);
      if (kept != nullptr) {
        code = runHydraulicsAgain(&t, *kept);
      } else {
        code = runHydraulics(&t);
        repeats.solved(m_, code);
      }
      if (watch.solved) watch.solved(code, t);
      if (code > 100) break;
      // The record is what nextHydraulics would write first, before the
      // tanks move on; it goes straight into the quality run's arrays, which
      // nothing reads before the quality run takes the step.
      // A step taken again is taken as its own day took it.
      if (moving) {
        const hydraulicsArrays into{other->nodeDemands, other->nodeHeads, other->linkFlows, other->linkSettings,
                                    other->linkStatuses};
        if (kept == nullptr || !repeatingDay::takeForAge(m_, *kept, record, into)) {
          captureHydraulicsStep(m_, m_.times.hydraulicTime, record, into);
          if (kept == nullptr) repeats.capturedForAge(m_, record, into);
        }
      }
      code = nextHydraulics(&step);
      repeats.advanced(m_, step);
      if (watch.advanced) watch.advanced(step);
      if (code > 100) break;
      if (!moving) continue;
      record.step = step;
      guard.swap();
      std::int32_t reported = 0;
      if (const int c = qualityRun(m_, &reported); c != 0) qualityCodes.push_back(c);
      sample();
      std::int32_t dt = 0;
      if (const int c = qualityNext(m_, &dt); c != 0) qualityCodes.push_back(c);
      advance(dt);
      moving = dt > 0;
      guard.swap();
    } while (step > 0);
    m_.quality.replay = nullptr;
    stepsTakenAgain_ = repeats.takenAgain();
  }
  (void)closeHydraulics();
  guard.hydraulicsClosed = true;

  // A failed run: as after a failed solveHydraulics, nothing saved and no
  // quality run (the guard undoes it).
  if (code > 100) return lockstepHydraulicsFailed;
  other->swapWith(m_);  // the model ends as the quality run leaves it
  guard.finished = true;
  m_.flags.qualityOpen = true;
  for (const int c : qualityCodes) errorReport(m_, c);
  return 0;
}

int ardevan::saveHydraulics() {
  if (!m_.flags.hydraulicsSaved) return errNoHydraulics;
  const std::uint8_t kept = m_.options.qualityType;
  m_.options.qualityType = 0;
  const int code = solveQuality();
  m_.options.qualityType = kept;
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::solveQuality() {
  const bool moving = m_.options.qualityType != 0;
  if (moving) {
    consoleMessage("\n  o Computing water quality at hour ");
  } else {
    consoleMessage("\n  o Transferring results to file");
    consoleStatus("Saving results to file...");
  }
  int code = openQuality();
  if (code == 0) code = initQuality(1);
  if (code == 0) {
    std::int32_t t = 0;
    std::int32_t step = 0;
    do {
      code = runQuality(&t);
      if (code > 100) break;
      if (moving) consoleStatus("Computing water quality at hour " + clockTime(t));
      code = nextQuality(&step);
      if (code > 100) break;
    } while (step > 0);
  }
  closeQuality();
  return code;
}

int ardevan::openQuality() {
  m_.flags.qualityOpen = false;
  m_.flags.resultsSaved = false;
  if (!m_.flags.modelOpen) return errNoModel;
  if (!m_.flags.hydraulicsSaved) return errNoHydraulics;
  const int code = openQualitySolver(m_);
  if (code == 0) {
    m_.flags.qualityOpen = true;
  } else {
    errorReport(m_, code);
  }
  return code;
}

int ardevan::initQuality(int saveFlag) {
  if (!m_.flags.qualityOpen) return errQualityNotOpen;
  int code = initQualitySolver(m_);
  m_.flags.resultsSaved = false;
  m_.flags.savingResults = false;
  if (code <= 100 && saveFlag != 0) {
    code = std::max(code, openOutputFile(m_));
    if (code == 0) m_.flags.savingResults = true;
  }
  return code;
}

int ardevan::runQuality(std::int32_t* time) {
  std::int32_t local = 0;
  if (time == nullptr) time = &local;
  *time = 0;
  if (!m_.flags.qualityOpen) return errQualityNotOpen;
  const int code = qualityRun(m_, time);
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::nextQuality(std::int32_t* step) {
  std::int32_t local = 0;
  if (step == nullptr) step = &local;
  *step = 0;
  if (!m_.flags.qualityOpen) return errQualityNotOpen;
  const int code = qualityNext(m_, step);
  if (code == 0 && m_.flags.savingResults && *step == 0) m_.flags.resultsSaved = true;
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::stepQuality(std::int32_t* timeLeft) {
  std::int32_t local = 0;
  if (timeLeft == nullptr) timeLeft = &local;
  *timeLeft = 0;
  if (!m_.flags.qualityOpen) return errQualityNotOpen;
  const int code = qualityStepOnce(m_, timeLeft);
  if (code == 0 && m_.flags.savingResults && *timeLeft == 0) m_.flags.resultsSaved = true;
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::closeQuality() {
  if (!m_.flags.modelOpen) return errNoModel;
  if (m_.flags.qualityOpen) closeQualitySolver(m_);
  m_.flags.qualityOpen = false;
  return 0;
}

}  // namespace hydra
