#pragma once
// Junctions cut off from every source. A design that closes pipes can leave
// a group of junctions whose only ties to the rest of the network are closed
// links. Nothing can reach them, so their pressure-driven outflow is nothing;
// left in the system, their heads would float on the tiny conductance of the
// closed links and the trials would never settle. Such junctions are pinned:
// they deliver nothing, their head is held at El + PMinimum, their matrix
// row is that equation, and their links (inside the group, and the closed
// ones that tie it to the rest) carry and leak nothing.
//
// Contract: `findCutOffJunctions` runs at the start of every solution and
// after any link-status change in it; it only reads link statuses and the
// adjacency lists of the open solver and allocates nothing (its work space is
// sized when the solver opens). A group is pinned only when every junction
// in it takes its outflow from a pressure law or has no demand, at least one
// of them has a pressure law, and some link (of any status) ties the group
// to the rest: a demand-driven junction keeps the demand it is given, and a
// part with no link at all to a source is left as it is.

namespace hydra {

struct model;

// Recomputes the pinned junctions; returns how many there are now.
int findCutOffJunctions(model& m);
// Holds every pinned junction at its head, with no outflow, and its links at
// no flow and no leak. Called by findCutOffJunctions.
void settleCutOffJunctions(model& m);
// After assembly: the pinned rows become head = El + PMinimum, and their
// links (closed ones to live junctions included) drop out of the system.
void pinCutOffRows(model& m);
// Pipe leak lines of links with a pinned end are no lines at all.
void clearCutOffLeakLines(model& m);
// Pinned junctions whose step asks for a demand: they are disconnected.
[[nodiscard]] int cutOffJunctionsWithDemand(const model& m);

}  // namespace hydra
