#include "engine/reach.h"

#include <algorithm>
#include <vector>

#include "engine/model.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Water enters one of these only at its start node.
bool oneWay(std::uint8_t type) { return type == CV || type == PRV || type == PSV; }

// The search itself; with everyLinkOpen, the links' statuses are not asked.
template <bool everyLinkOpen>
std::size_t reach(model& m, supplierTest supplies) {
  const int nodes = m.counts.nodeCount;
  const auto& lists = m.sparse.adjacencyLists;
  std::vector<int>& list = m.hydraulics.searchList;
  std::vector<std::uint8_t>& flags = m.hydraulics.searchFlags;
  std::fill(flags.begin(), flags.begin() + nodes + 1, 0);
  std::size_t end = 0;
  for (int i = m.counts.junctionCount + 1; i <= nodes; ++i) {
    list[end++] = i;
    flags[at(i)] = reachedFlag;
  }
  if (supplies != nullptr) {
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      if (supplies(m, i)) {
        list[end++] = i;
        flags[at(i)] = reachedFlag;
      }
    }
  }
  // A node has no entries when the lists are not there (no open solver).
  const std::size_t listed = lists.size();
  for (std::size_t next = 0; next < end; ++next) {
    const int node = list[next];
    if (at(node) >= listed) continue;
    for (const adjacencyEntry& e : lists[at(node)]) {
      const int j = e.node;
      if (flags[at(j)] != 0) continue;
      if (!everyLinkOpen && m.linkStatuses[at(e.link)] <= CLOSED) continue;
      const linkRecord& l = m.links[at(e.link)];
      if (oneWay(l.type) && j == l.fromNode) continue;
      flags[at(j)] = reachedFlag;
      list[end++] = j;
    }
  }
  return end;
}

}  // namespace

std::size_t reachFromSources(model& m, supplierTest supplies) { return reach<false>(m, supplies); }

bool everyNodeReachableWhenOpen(model& m) {
  std::int8_t& known = m.hydraulics.everyNodeReachable;
  if (known < 0) known = reach<true>(m, nullptr) == at(m.counts.nodeCount) ? 1 : 0;
  return known == 1;
}

}  // namespace hydra
