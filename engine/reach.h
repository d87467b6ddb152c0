#pragma once
// Where water can go from its sources: the one search behind both the
// solver's cut-off junctions and the warning pass's disconnected nodes.
//
// Contract: breadth first from every tank and reservoir and from the
// junctions the caller names as supplying water, over the links that are not
// closed (statuses 0-2 are closed); a check valve, PRV or PSV passes water
// only from its start node to its end node. What is reached depends on the
// statuses alone, not on the order of links or adjacency entries. The search
// works in the solver's search space (`searchList`, `searchFlags`), which
// must cover every node, and allocates nothing.

#include <cstddef>
#include <cstdint>

namespace hydra {

struct model;

// The flag of a node the search reached; every other node is flagged 0.
inline constexpr std::uint8_t reachedFlag = 1;

// Whether a junction feeds water into the network, as the caller sees it.
using supplierTest = bool (*)(const model& m, int junction);

// Flags what the sources reach and returns how many nodes that is; the
// reached nodes are the first entries of `searchList`.
std::size_t reachFromSources(model& m, supplierTest supplies);
// Whether the tanks and reservoirs alone would reach every node with every
// link open. Links keep their ends and types while the solver is open, so
// the answer is taken once per opening.
[[nodiscard]] bool everyNodeReachableWhenOpen(model& m);

}  // namespace hydra
