#pragma once
// Hydraulic step warnings: the warning pass after every solved step, the
// six step counters behind codes 911-916 and the disconnected-node search.
//
// Contract: the pass resets the six counters, writes one report line per
// finding (none when messages are off, the counts are the same) and returns
// the level of the last condition found (0 when none). The search works on
// the solver's adjacency lists and work space and never recurses.

#include <string>

namespace hydra {

struct model;

[[nodiscard]] int writeHydraulicWarnings(model& m, int trials, double relativeChange);
void writeIllConditioned(model& m, int node);
// Junctions with demand that no source reaches; -1 when no work space could
// be had (the search then could not tell).
[[nodiscard]] int findDisconnectedNodes(model& m);

}  // namespace hydra
