#include "engine/cutoff.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/model.h"
#include "engine/outflow.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

enum mark : std::uint8_t { unseen = 0, reached = 1, inGroup = 2, grouped = 3 };

bool hasPressureLaw(const nodeRecord& n) { return n.outflowModel != 0; }
bool hasPddTerm(const nodeRecord& n) { return n.outflowModel == 1 || n.outflowModel == 4 || n.outflowModel == 5; }

// A junction that feeds water into the network whatever its head.
bool suppliesWater(const model& m, int i) {
  const nodeRecord& n = m.nodes[at(i)];
  return hasPddTerm(n) ? n.requiredDemand < 0.0 : m.nodeDemands[at(i)] < 0.0;
}

// A junction whose demand is given, not drawn by a pressure law: cut off, it
// cannot have it, and pinning would hide that.
bool hasGivenDemand(const model& m, int i) {
  return !hasPddTerm(m.nodes[at(i)]) && m.nodeDemands[at(i)] != 0.0;
}

bool isOpen(const model& m, int link) { return m.linkStatuses[at(link)] > CLOSED; }

}  // namespace

int findCutOffJunctions(model& m) {
  hydraulicState& h = m.hydraulics;
  const int nodes = m.counts.nodeCount;
  const int junctions = m.counts.junctionCount;
  const auto& lists = m.sparse.adjacencyLists;
  for (const int j : h.cutOffList) h.cutOff[at(j)] = 0;
  h.cutOffList.clear();
  h.cutOffCount = 0;
  if (h.cutOff.size() < at(nodes + 1) || h.searchList.size() < at(nodes + 1) ||
      h.searchFlags.size() < at(nodes + 1) || lists.size() < at(nodes + 1)) {
    return 0;
  }
  // With every link open, a group without a source has no link to the rest
  // at all: nothing can be pinned.
  const std::uint8_t* statuses = m.linkStatuses.data();
  if (std::none_of(statuses + 1, statuses + m.counts.linkCount + 1, [](std::uint8_t s) { return s <= CLOSED; }))
    return 0;
  std::vector<int>& list = h.searchList;
  std::vector<std::uint8_t>& flags = h.searchFlags;
  std::fill(flags.begin(), flags.begin() + nodes + 1, unseen);

  // Everything the tanks, reservoirs and supplying junctions reach over links
  // that are not closed, whatever the links' direction: a check valve that
  // cannot pass water closes, and the search runs again.
  std::size_t end = 0;
  for (int i = junctions + 1; i <= nodes; ++i) {
    list[end++] = i;
    flags[at(i)] = reached;
  }
  for (int i = 1; i <= junctions; ++i) {
    if (suppliesWater(m, i)) {
      list[end++] = i;
      flags[at(i)] = reached;
    }
  }
  for (std::size_t next = 0; next < end; ++next) {
    for (const adjacencyEntry& e : lists[at(list[next])]) {
      if (flags[at(e.node)] == unseen && isOpen(m, e.link)) {
        flags[at(e.node)] = reached;
        list[end++] = e.node;
      }
    }
  }
  if (end == at(nodes)) return 0;

  // The junctions left over, group by group (joined by links that are not
  // closed), each pinned or left whole.
  for (int start = 1; start <= junctions; ++start) {
    if (flags[at(start)] != unseen) continue;
    const std::size_t first = end;
    list[end++] = start;
    flags[at(start)] = inGroup;
    bool pinnable = true;
    bool lawful = false;
    bool tied = false;
    for (std::size_t next = first; next < end; ++next) {
      const int j = list[next];
      if (hasGivenDemand(m, j)) pinnable = false;
      if (hasPressureLaw(m.nodes[at(j)])) lawful = true;
      for (const adjacencyEntry& e : lists[at(j)]) {
        const std::uint8_t flag = flags[at(e.node)];
        if (isOpen(m, e.link)) {
          if (flag == unseen) {
            flags[at(e.node)] = inGroup;
            list[end++] = e.node;
          }
        } else if (flag != inGroup) {
          tied = true;
        }
      }
    }
    const bool pin = pinnable && lawful && tied;
    for (std::size_t k = first; k < end; ++k) {
      const int j = list[k];
      flags[at(j)] = grouped;
      if (pin) {
        h.cutOff[at(j)] = 1;
        h.cutOffList.push_back(j);
      }
    }
  }
  h.cutOffCount = static_cast<int>(h.cutOffList.size());
  if (h.cutOffCount > 0) settleCutOffJunctions(m);
  return h.cutOffCount;
}

void settleCutOffJunctions(model& m) {
  hydraulicState& h = m.hydraulics;
  // The nodes keep the leaks of the last trial, not the ones stopped here.
  settlePipeLeakage(m);
  for (const int j : h.cutOffList) {
    nodeRecord& n = m.nodes[at(j)];
    m.nodeHeads[at(j)] = n.elevation + n.pMinimum;
    h.emitterFlows[at(j)] = 0.0;
    n.leakage = 0.0;
    n.pddDemand = 0.0;
    h.leakageLines[at(j)] = outflowLine{};
    h.demandLines[at(j)] = outflowLine{};
    h.pddStatus[at(j)] = 2;
    for (const adjacencyEntry& e : m.sparse.adjacencyLists[at(j)]) {
      m.links[at(e.link)].leakFlow = 0.0;
      m.linkFlows[at(e.link)] = 0.0;
    }
  }
}

void pinCutOffRows(model& m) {
  hydraulicState& h = m.hydraulics;
  const std::vector<int>& rows = m.sparse.nodeRows;
  const std::vector<int>& coefficients = m.sparse.linkCoefficientIndex;
  for (const int j : h.cutOffList) {
    for (const adjacencyEntry& e : m.sparse.adjacencyLists[at(j)]) {
      // Every link of a pinned junction carries nothing: those inside the
      // group, and the closed ones that tie it to the rest, whose trace
      // would otherwise flow into a junction with no balance to keep. A live
      // neighbour loses the link's share of its diagonal; the coefficient
      // (shared by parallel links) is cleared.
      if (m.isJunction(e.node)) {
        if (h.cutOff[at(e.node)] == 0) h.matrixDiagonal[at(rows[at(e.node)])] -= h.inverseGradients[at(e.link)];
        h.matrixOffDiagonal[at(coefficients[at(e.link)])] = 0.0;
      }
      h.inverseGradients[at(e.link)] = 0.0;
      h.flowCorrections[at(e.link)] = 0.0;
    }
    h.matrixDiagonal[at(rows[at(j)])] = 1.0;
    h.rightHandSide[at(rows[at(j)])] = m.nodeHeads[at(j)];
  }
}

void clearCutOffLeakLines(model& m) {
  hydraulicState& h = m.hydraulics;
  for (const int j : h.cutOffList) {
    for (const adjacencyEntry& e : m.sparse.adjacencyLists[at(j)]) h.pipeLeakLines[at(e.link)] = outflowLine{};
  }
}

int cutOffJunctionsWithDemand(const model& m) {
  int count = 0;
  for (const int j : m.hydraulics.cutOffList) {
    const nodeRecord& n = m.nodes[at(j)];
    if (hasPddTerm(n) && n.requiredDemand != 0.0) ++count;
  }
  return count;
}

}  // namespace hydra
