#include "engine/repeating_day.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "engine/hydraulics.h"
#include "engine/model.h"
#include "engine/quality.h"
#include "engine/warnings.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Whether a period (seconds) divides the day.
bool dividesDay(long long period) { return period > 0 && repeatingDay::day % period == 0; }

bool pumpOrValve(std::uint8_t type) { return type >= PUMP; }

// The arrays and counts a solution leaves, each paired with the kept step's
// copy: `move(modelField, keptField)` for each, so that keeping a step and
// taking it again cannot drift apart.
template <typename Model, typename Step, typename Move>
void solutionFields(Model& m, Step& s, Move move) {
  auto& h = m.hydraulics;
  move(m.nodeDemands, s.nodeDemands);
  move(m.nodeHeads, s.nodeHeads);
  move(m.linkFlows, s.linkFlows);
  move(m.linkSettings, s.linkSettings);
  move(m.linkStatuses, s.linkStatuses);
  move(h.emitterFlows, s.emitterFlows);
  move(h.pddStatus, s.pddStatus);
  move(h.oldStatuses, s.oldStatuses);
  move(h.cutOff, s.cutOff);
  move(h.cutOffList, s.cutOffList);
  move(h.cutOffCount, s.cutOffCount);
}

}  // namespace

bool repeatingDay::possible(const model& m) {
  // A tank with a volume carries its level from one day into the next;
  // controls and rules can act on anything, at any hour or level.
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    if (m.tanks[at(t)].area != 0.0) return false;
  }
  if (m.counts.controlCount > 0 || m.counts.ruleCount > 0) return false;
  // A status report writes each trial of each step.
  if (m.report.statusReport > 0) return false;
  const timeSettings& t = m.times;
  if (!dividesDay(t.hydraulicStep)) return false;
  // Report times cut steps short as pattern periods do.
  if (t.reportStep > 0 && !dividesDay(t.reportStep)) return false;
  if (t.patternStep > 0) {
    if (!dividesDay(t.patternStep) || t.patternStart % t.patternStep != 0) return false;
    for (const patternRecord& p : m.patterns) {
      if (p.factorCount() > 0 && !dividesDay(static_cast<long long>(p.factorCount()) * t.patternStep)) return false;
    }
  }
  return true;
}

repeatingDay::repeatingDay(const model& m, bool on)
    : keeping_(on && m.times.duration > day + day && possible(m)) {}

void repeatingDay::stop() {
  keeping_ = false;
  ready_ = false;
  replayed_ = false;
  justKept_ = false;
  steps_ = {};
}

const solvedStep* repeatingDay::atStep(const model& m) {
  const std::int32_t now = m.times.hydraulicTime;
  if (ready_) {
    // Taken again only at its own time of day.
    const solvedStep& s = steps_[next_];
    if (now - s.time < day || (now - s.time) % day != 0) {
      stop();
      return nullptr;
    }
    replayed_ = true;
    ++taken_;
    return &s;
  }
  if (!keeping_ || !steps_.empty()) return nullptr;
  if (now > start_) {
    stop();  // no step starts the day
  } else if (now == start_) {
    startStatuses_.clear();
    startSettings_.clear();
    try {
      for (int k = 1; k <= m.counts.linkCount; ++k) {
        if (!pumpOrValve(m.links[at(k)].type)) continue;
        startStatuses_.push_back(m.linkStatuses[at(k)]);
        startSettings_.push_back(m.linkSettings[at(k)]);
      }
    } catch (const std::bad_alloc&) {
      stop();
    }
  }
  return nullptr;
}

void repeatingDay::solved(const model& m, int code) {
  if (!keeping_ || ready_ || m.times.hydraulicTime < start_) return;
  const stepWarnings& w = m.warnings;
  if (code > 100 || w.stepUnbalanced != 0 || w.stepTrialsExceeded != 0 || m.hydraulics.haltFlag != 0) {
    stop();
    return;
  }
  justKept_ = false;
  try {
    solvedStep& s = steps_.emplace_back();
    s.time = m.times.hydraulicTime;
    s.systemDemand = m.options.systemDemand;
    s.warningLevel = code;
    solutionFields(m, s, [](const auto& kept, auto& into) { into = kept; });
    s.pddDemands.resize(m.nodes.size());
    s.leakages.resize(m.nodes.size());
    s.requiredDemands.resize(m.nodes.size());
    s.pddCoefficients.resize(m.nodes.size());
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
      const nodeRecord& n = m.nodes[i];
      s.pddDemands[i] = n.pddDemand;
      s.leakages[i] = n.leakage;
      s.requiredDemands[i] = n.requiredDemand;
      s.pddCoefficients[i] = n.pddCoefficient;
    }
    s.leakFlows.resize(m.links.size());
    for (std::size_t k = 0; k < m.links.size(); ++k) s.leakFlows[k] = m.links[k].leakFlow;
    justKept_ = true;
  } catch (const std::bad_alloc&) {
    stop();
  }
}

void repeatingDay::capturedForAge(const model& m, const hydraulicsRecord& record, const hydraulicsArrays& from) {
  if (!justKept_) return;
  justKept_ = false;
  solvedStep& s = steps_.back();
  const auto nodes = static_cast<std::ptrdiff_t>(m.counts.nodeCount);
  const auto links = static_cast<std::ptrdiff_t>(m.counts.linkCount);
  auto keep = [](const auto& array, std::ptrdiff_t n, auto& into) { into.assign(array.begin() + 1, array.begin() + 1 + n); };
  try {
    keep(from.demands, nodes, s.ageDemands);
    keep(from.heads, nodes, s.ageHeads);
    keep(from.flows, links, s.ageFlows);
    keep(from.settings, links, s.ageSettings);
    keep(from.statuses, links, s.ageStatuses);
    s.ageReadable = record.pending;
    s.ageTaken = true;
  } catch (const std::bad_alloc&) {
    // Not kept: the step taken again is captured as a solved one is.
    s.ageTaken = false;
  }
}

bool repeatingDay::takeForAge(const model& m, const solvedStep& s, hydraulicsRecord& record,
                              const hydraulicsArrays& into) {
  if (!s.ageTaken) return false;
  auto take = [](const auto& kept, auto& array) { std::copy(kept.begin(), kept.end(), array.begin() + 1); };
  take(s.ageDemands, into.demands);
  take(s.ageHeads, into.heads);
  take(s.ageFlows, into.flows);
  take(s.ageSettings, into.settings);
  take(s.ageStatuses, into.statuses);
  record.time = m.times.hydraulicTime;
  record.pending = s.ageReadable;
  return true;
}

void repeatingDay::advanced(const model& m, std::int32_t step) {
  justKept_ = false;
  if (replayed_) {
    replayed_ = false;
    // A step of another length than the kept one: the days no longer match.
    if (step > 0 && step != steps_[next_].step) {
      stop();
      return;
    }
    next_ = (next_ + 1) % steps_.size();
    return;
  }
  if (!keeping_ || ready_ || steps_.empty()) return;
  steps_.back().step = step;
  const std::int32_t now = m.times.hydraulicTime;
  if (step <= 0 || now > start_ + day) {
    stop();
  } else if (now == start_ + day) {
    if (dayIsWhole(m)) {
      ready_ = true;
    } else {
      stop();
    }
  }
}

bool repeatingDay::dayIsWhole(const model& m) const {
  const solvedStep& first = steps_.front();
  const solvedStep& last = steps_.back();
  if (first.time != start_) return false;
  std::size_t v = 0;  // the pumps and valves, in link order
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const std::uint8_t type = m.links[at(k)].type;
    if (type == CV) {
      // A check valve that opened or closed during the day may not do so
      // again the next.
      for (const solvedStep& s : steps_) {
        if (s.linkStatuses[at(k)] != first.linkStatuses[at(k)]) return false;
      }
    } else if (pumpOrValve(type)) {
      // Each status decides the next, so the day ends as it started.
      const std::uint8_t status = startStatuses_[v];
      const double setting = startSettings_[v];
      ++v;
      for (const solvedStep* s : {&first, &last}) {
        if (s->linkStatuses[at(k)] != status || !(s->linkSettings[at(k)] == setting)) return false;
      }
    }
  }
  return true;
}

void repeatingDay::restore(model& m, const solvedStep& s) {
  solutionFields(m, s, [](auto& into, const auto& kept) { into = kept; });
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    nodeRecord& n = m.nodes[i];
    n.pddDemand = s.pddDemands[i];
    n.leakage = s.leakages[i];
    n.requiredDemand = s.requiredDemands[i];
    n.pddCoefficient = s.pddCoefficients[i];
  }
  for (std::size_t k = 0; k < m.links.size(); ++k) m.links[k].leakFlow = s.leakFlows[k];
  m.options.systemDemand = s.systemDemand;
  // Each node's pipe leakage is gathered from the leaks when asked for.
  m.hydraulics.pipeLeakageStale = true;
}

int takeStepAgain(model& m, const solvedStep& kept, std::int32_t* time) {
  if (time != nullptr) *time = m.times.hydraulicTime;
  // What the demands' update would set (junction demands, reservoir heads,
  // pump speeds) the solution below puts in as it was; no control acts where
  // days repeat, and none is left out should one come.
  (void)applyControls(m);
  repeatingDay::restore(m, kept);
  m.warnings = stepWarnings{};
  if (kept.warningLevel == 0) return 0;
  // The kept step converged within its trials: no trial warning to give.
  return writeHydraulicWarnings(m, 0, 0.0);
}

}  // namespace hydra
