#pragma once
// The ramp laws (NONE, and any law whose Pcritical is not above PMinimum)
// inside one trial. A ramp rises from nothing to the full demand over a
// hundredth of a foot: far steeper than any pipe, so a junction on it is held
// near PMinimum like a reservoir, and the piece each junction is on (nothing,
// the ramp, the full demand) must agree with the head the trial's system
// gives. Drawing the pieces from the last trial alone lets coupled junctions
// take turns for ever.
//
// Contract: solveWithRamps solves the assembled system as choleskySolve does
// (same result codes; the heads come back in the right-hand side). When the
// trial has ramp junctions it solves again, with the pieces the heads call
// for, until they agree; each new set of pieces is reached by a step that
// lowers the energy the system and the ramps minimise, so the pieces settle.
// The junctions' demand lines are left as the ones the final solve used, so
// the flows move along them. Its work space is made at the first ramp and
// kept while the solver is open; a failed allocation gives -101.

namespace hydra {

struct model;

[[nodiscard]] int solveWithRamps(model& m);

}  // namespace hydra
