#pragma once
// Junctions cut off from every source. A design that closes pipes can leave
// a group of junctions that no tank, reservoir or supplying junction reaches
// (reachFromSources: over links that are not closed, a check valve, PRV or
// PSV only forwards). Nothing can reach them, so their pressure-driven
// outflow is nothing; left in the system, their heads would float on the
// tiny conductance of the closed links, or on none at all, and the trials
// would never settle. Such junctions are pinned: they deliver nothing, their
// head is held at El + PMinimum, their matrix row is that equation, and
// their links (inside the group, and the ones that tie it to the rest) carry
// and leak nothing.
//
// Contract: `findCutOffJunctions` runs at the start of every solution and
// after any link-status change in it; it only reads link statuses, demands
// and the adjacency lists of the open solver and allocates nothing (its work
// space is sized when the solver opens). The junctions no source reaches
// are grouped over the links that are not closed, and a group is pinned
// when every junction in it takes its outflow from a pressure law or has no
// demand and at least one of them has a pressure law, whatever ties it to
// the rest (closed links, one-way links pointing out, or nothing at all); a
// demand-driven junction keeps the demand it is given, so its group is left
// as it is. A pressure-driven junction with a negative demand (a fixed
// inflow) is no source here: inside a cut-off group it is pinned with it and
// delivers nothing.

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
// Whether a link has a pinned end. A control valve with a setting adds no
// terms for such a link: an active PRV would otherwise hold its live end at
// its setting with nothing to pass, and so break that junction's balance.
[[nodiscard]] bool linkTouchesCutOff(const model& m, int link);
// Pinned junctions whose step asks for a demand: they are disconnected.
[[nodiscard]] int cutOffJunctionsWithDemand(const model& m);

}  // namespace hydra
