#include "engine/cutoff.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/model.h"
#include "engine/outflow.h"
#include "engine/reach.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr std::uint8_t grouped = 2;  // beside reachedFlag and 0, unreached

bool hasPressureLaw(const nodeRecord& n) { return n.outflowModel != 0; }
bool hasPddTerm(const nodeRecord& n) { return hydra::hasPddTerm(n.outflowModel); }

// A junction that feeds water into the network whatever its head: a given
// negative demand. A pressure-driven junction whose required demand is
// negative (a fixed inflow) is none: its water can only go where a tank or
// reservoir takes what the group does not draw, so it cannot tell what is
// cut off. Cut off itself, it delivers nothing.
bool suppliesWater(const model& m, int i) { return !hasPddTerm(m.nodes[at(i)]) && m.nodeDemands[at(i)] < 0.0; }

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
  // With every link open, what the search reaches is fixed by the network
  // alone: when that is every node, nothing can be cut off.
  const std::uint8_t* statuses = m.linkStatuses.data();
  if (std::none_of(statuses + 1, statuses + m.counts.linkCount + 1, [](std::uint8_t s) { return s <= CLOSED; }) &&
      everyNodeReachableWhenOpen(m)) {
    return 0;
  }
  std::size_t end = reachFromSources(m, suppliesWater);
  if (end == at(nodes)) return 0;

  // The junctions left over, group by group (joined by links that are not
  // closed, either way round), each pinned or left whole. A group is a set
  // of junctions whatever the order of links, and so is what decides it.
  std::vector<int>& list = h.searchList;
  std::vector<std::uint8_t>& flags = h.searchFlags;
  for (int start = 1; start <= junctions; ++start) {
    if (flags[at(start)] != 0) continue;
    const std::size_t first = end;
    list[end++] = start;
    flags[at(start)] = grouped;
    bool pinnable = true;
    bool lawful = false;
    for (std::size_t next = first; next < end; ++next) {
      const int j = list[next];
      if (hasGivenDemand(m, j)) pinnable = false;
      if (hasPressureLaw(m.nodes[at(j)])) lawful = true;
      for (const adjacencyEntry& e : lists[at(j)]) {
        if (flags[at(e.node)] == 0 && isOpen(m, e.link)) {
          flags[at(e.node)] = grouped;
          list[end++] = e.node;
        }
      }
    }
    if (pinnable && lawful) {
      for (std::size_t k = first; k < end; ++k) {
        const int j = list[k];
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
    h.pddStatus[at(j)] = 2;
    for (const adjacencyEntry& e : m.sparse.adjacencyLists[at(j)]) {
      m.links[at(e.link)].leakFlow = 0.0;
      m.linkFlows[at(e.link)] = 0.0;
      // A valve with a setting writes no terms while pinned (see
      // linkTouchesCutOff): nothing of its last ones may stay behind.
      h.inverseGradients[at(e.link)] = 0.0;
      h.flowCorrections[at(e.link)] = 0.0;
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

bool linkTouchesCutOff(const model& m, int link) {
  const hydraulicState& h = m.hydraulics;
  if (h.cutOffCount == 0) return false;
  const linkRecord& l = m.links[at(link)];
  return h.cutOff[at(l.fromNode)] != 0 || h.cutOff[at(l.toNode)] != 0;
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
