#pragma once
// Minimum-degree ordering of the junctions, with the fill-ins it causes, for
// the sparse set-up. The junction of least degree goes next (the earliest
// position in the current order on a tie, the last position when no degree
// is below the junction count); eliminating it links every pair of its
// active neighbours not yet linked, in the order of its list (newest first),
// each new link taking the next coefficient position.
//
// Contract: lists holds each node's entries oldest first (list order is the
// reverse), parallel links already removed; the fill-ins are appended to
// both ends' lists. orderedNodes and nodeRows come out as the ordering gives
// them and coefficientCount grows by the number of fill-ins. The result does
// not depend on denseRows, the most remaining junctions whose links may be
// kept as a bit matrix (r * r bits; taken once it is small, or no more than
// four times the lists it replaces).

#include <vector>

#include "engine/sparse.h"

namespace hydra {

struct model;

using entryLists = std::vector<std::vector<adjacencyEntry>>;

void orderByMinimumDegree(const model& m, entryLists& lists, sparseState& s, int denseRows);

}  // namespace hydra
