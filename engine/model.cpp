/*
 * Sizes every table of the model from its size limits and releases them again. allocateTables
 * first fills the record and value tables, then allocates the rules; freeTables releases the same
 * storage and resets the element counts.
 */
#include "engine/model.h"

#include <new>

#include "engine/rules.h"
#include "engine/status.h"

namespace hydra {

namespace {

template <typename T>
void release(std::vector<T>& v) {
  // Swapping with an empty vector gives its storage back, which clear alone would not.
  std::vector<T>().swap(v);
}

}  // namespace

int allocateTables(model& m) {
  try {
    m.nodeIdTable.clear();
    m.linkIdTable.clear();
    m.nodeIdTable.reserve(static_cast<std::size_t>(m.sizes.maxNodes));
    m.linkIdTable.reserve(static_cast<std::size_t>(m.sizes.maxLinks));
    // Each table holds one record more than its limit: a maxNodes of 10 gives 11 node records.
    const auto nodes = static_cast<std::size_t>(m.sizes.maxNodes) + 1;
    const auto links = static_cast<std::size_t>(m.sizes.maxLinks) + 1;
    m.nodes.assign(nodes, nodeRecord{});
    m.nodeDemands.assign(nodes, 0.0);
    m.nodeQualities.assign(nodes, 0.0);
    m.nodeHeads.assign(nodes, 0.0);
    m.links.assign(links, linkRecord{});
    m.linkFlows.assign(links, 0.0);
    m.linkSettings.assign(links, 0.0);
    m.linkStatuses.assign(links, 0);
    m.tanks.assign(static_cast<std::size_t>(m.sizes.maxTanks) + 1, tankRecord{});
    m.pumps.assign(static_cast<std::size_t>(m.sizes.maxPumps) + 1, pumpRecord{});
    m.valves.assign(static_cast<std::size_t>(m.sizes.maxValves) + 1, valveRecord{});
    m.controls.assign(static_cast<std::size_t>(m.sizes.maxControls) + 1, controlRecord{});
    m.patterns.assign(static_cast<std::size_t>(m.sizes.maxPatterns) + 1, patternRecord{});
    m.curves.assign(static_cast<std::size_t>(m.sizes.maxCurves) + 1, curveRecord{});
  } catch (const std::bad_alloc&) {
    // Tables assigned before the failure keep their storage, and the rules are not allocated.
    return errMemory;
  }
  // Reached only once every table is assigned; its result code is returned.
  return allocateRules(m);
}

void freeTables(model& m) {
  release(m.nodeDemands);
  release(m.nodeQualities);
  release(m.nodeHeads);
  release(m.linkFlows);
  release(m.linkSettings);
  release(m.linkStatuses);
  release(m.nodes);
  release(m.links);
  release(m.tanks);
  release(m.pumps);
  release(m.valves);
  release(m.controls);
  release(m.patterns);
  release(m.curves);
  freeRules(m);
  // These are only cleared, so their reserved capacity stays.
  m.nodeIdTable.clear();
  m.linkIdTable.clear();
  m.counts = elementCounts{};
}

}  // namespace hydra
