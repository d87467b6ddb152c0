#include "engine/warnings.h"

#include <array>
#include <cstdio>
#include <new>
#include <string_view>

#include "engine/cutoff.h"
#include "engine/model.h"
#include "engine/reach.h"
#include "engine/report.h"
#include "engine/status.h"

namespace hydra {

namespace {

constexpr int listedDisconnected = 10;  // node lines written before the summary line
constexpr double demandFloor = 0.01;    // cfs; smaller demands never count as cut short

std::size_t at(int i) { return static_cast<std::size_t>(i); }

void warn(model& m, const std::string& text) {
  if (m.report.messagesOn) writeLine(m, text);
}

// Makes sure the search work space covers every node. Sized when the solver
// opens; only a search outside an open solver can need to allocate here.
bool searchSpace(model& m) {
  hydraulicState& h = m.hydraulics;
  const auto nodes = at(m.counts.nodeCount) + 1;
  try {
    if (h.searchList.size() < nodes) h.searchList.assign(nodes, 0);
    if (h.searchFlags.size() < nodes) h.searchFlags.assign(nodes, 0);
    if (h.searchStack.capacity() < nodes) h.searchStack.reserve(nodes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The demand a junction asks for in this step: a pressure-driven junction
// asks for its required demand, whatever its head lets it deliver (one that
// no source reaches delivers nothing).
double askedDemand(const model& m, int i) {
  const nodeRecord& n = m.nodes[at(i)];
  const bool pdd = hasPddTerm(n.outflowModel);
  return pdd ? n.requiredDemand : m.nodeDemands[at(i)];
}

const std::vector<adjacencyEntry>& entriesOf(const model& m, int node) {
  static const std::vector<adjacencyEntry> none;
  const auto& lists = m.sparse.adjacencyLists;
  return at(node) < lists.size() ? lists[at(node)] : none;
}

// A junction that feeds water into the network in this step: its demand is
// below 0 (a pressure-driven one that was pinned as cut off delivers nothing,
// so it is none).
bool suppliesWater(const model& m, int i) { return m.nodeDemands[at(i)] < 0.0; }

// Depth first from a disconnected junction, naming each link met that leads
// into the reached part. An explicit stack keeps the visiting order of a
// recursive walk without its depth limit.
void reportClosedLink(model& m, int start) {
  std::vector<std::uint8_t>& flags = m.hydraulics.searchFlags;
  auto& stack = m.hydraulics.searchStack;
  stack.clear();
  flags[at(start)] = 2;
  stack.emplace_back(start, 0);
  while (!stack.empty()) {
    auto& [node, position] = stack.back();
    const std::vector<adjacencyEntry>& entries = entriesOf(m, node);
    if (position >= entries.size()) {
      stack.pop_back();
      continue;
    }
    const adjacencyEntry e = entries[position++];
    const std::uint8_t flag = flags[at(e.node)];
    if (flag == 2) continue;
    if (flag == reachedFlag) {
      warn(m, "WARNING: System disconnected because of Link " + m.links[at(e.link)].id);
      stack.pop_back();
      continue;
    }
    flags[at(e.node)] = 2;
    stack.emplace_back(e.node, 0);
  }
}

}  // namespace

int findDisconnectedNodes(model& m) {
  if (!searchSpace(m)) {
    errorReport(m, errMemory);
    return -1;
  }
  (void)reachFromSources(m, suppliesWater);
  const std::vector<std::uint8_t>& flags = m.hydraulics.searchFlags;
  const std::string time = clockTime(m.times.hydraulicTime);
  int count = 0;
  int last = 0;
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    if (flags[at(i)] == reachedFlag || askedDemand(m, i) == 0.0) continue;
    ++count;
    if (count <= listedDisconnected) {
      warn(m, "WARNING: Node " + m.nodes[at(i)].id + " disconnected at " + time + " hrs");
    }
    last = i;
  }
  if (count > 0 && m.report.messagesOn) {
    if (count > listedDisconnected) {
      warn(m, "WARNING: " + std::to_string(count - listedDisconnected) +
                  " additional nodes disconnected at " + time + " hrs");
    }
    reportClosedLink(m, last);
  }
  return count;
}

int writeHydraulicWarnings(model& m, int trials, double relativeChange) {
  stepWarnings& w = m.warnings;
  w = stepWarnings{};
  int level = 0;
  // The step's clock as the lines show it, written out only for a warning:
  // most steps have none.
  std::string clock;
  auto time = [&]() -> const std::string& {
    if (clock.empty()) clock = clockTime(m.times.hydraulicTime);
    return clock;
  };
  const bool overTrials = trials > m.options.maxTrials;

  if (overTrials && relativeChange <= m.options.hydraulicAccuracy) {
    warn(m, "WARNING: Maximum trials exceeded at " + time() + " hrs. System may be unstable.");
    w.stepTrialsExceeded = 1;
    level = warnUnstable;
  }

  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    if (m.nodeHeads[at(i)] < m.nodes[at(i)].elevation && m.nodeDemands[at(i)] > demandFloor) {
      warn(m, "WARNING: Negative pressures at " + time() + " hrs.");
      ++w.stepNegativePressures;
      level = warnPressures;
    }
  }

  for (int v = 1; v <= m.counts.valveCount; ++v) {
    const int k = m.valves[at(v)].link;
    const std::uint8_t s = m.linkStatuses[at(k)];
    if (s >= XFCV) {
      const linkRecord& l = m.links[at(k)];
      warn(m, "WARNING: " + std::string(linkTypeText(l.type)) + " " + l.id + " " + std::string(linkStatusText(s)) + " at " +
                  time() + " hrs.");
      ++w.stepValveProblems;
      level = warnValves;
    }
  }

  for (int p = 1; p <= m.counts.pumpCount; ++p) {
    const pumpRecord& pump = m.pumps[at(p)];
    const int k = pump.link;
    std::uint8_t s = m.linkStatuses[at(k)];
    if (s >= OPEN) {
      const double q = m.linkFlows[at(k)];
      if (q > m.linkSettings[at(k)] * pump.maxFlow) s = XFLOW;
      if (q < 0.0) s = XHEAD;
    }
    if (s == XHEAD || s == XFLOW) {
      warn(m, "WARNING: Pump " + m.links[at(k)].id + " " + std::string(linkStatusText(s)) + " at " + time() +
                  " hrs.");
      ++w.stepPumpProblems;
      level = warnPumps;
    }
  }

  // Junctions with demand that no source reaches (the solver pinned them):
  // a design that cuts customers off must never read as a clean step.
  if (m.hydraulics.cutOffCount > 0 && cutOffJunctionsWithDemand(m) > 0) level = warnDisconnected;

  if (overTrials && relativeChange > m.options.hydraulicAccuracy) {
    std::string text = "WARNING: System unbalanced at " + time() + " hrs.";
    if (m.options.extraTrials == -1) text += " EXECUTION HALTED.";
    warn(m, text);
    w.stepUnbalanced = 1;
    level = warnUnbalanced;
  }

  if (level > 0) {
    w.stepDisconnectedNodes = findDisconnectedNodes(m);
    m.flags.warningCode = static_cast<std::uint8_t>(level);
  }
  return level;
}

void writeIllConditioned(model& m, int node) {
  if (m.report.messagesOn) {
    char text[160];
    std::snprintf(text, sizeof text, "%10s: System ill-conditioned at node ",
                  clockTime(m.times.hydraulicTime).c_str());
    writeLine(m, text + m.nodes[at(node)].id);
  }
  writeHydraulicStatus(m, 0, 0.0);
  (void)findDisconnectedNodes(m);
}

}  // namespace hydra
