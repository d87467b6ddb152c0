#pragma once
// The minimisation of one trial. The step's flows and outflows minimise one
// convex energy: the links' head-loss energy plus, for each outflow law, the
// integral of its pressure over its outflow (every law gives an outflow that
// never falls as pressure rises, ramps and flat tops included). A trial
// takes a Newton step of it in two parts, and a third near the solution:
//
//  - solveWithModels: the links linearised around their flows, each outflow
//    by its model (a line held within the law's range, outflow.h), the
//    trial's system is the minimum of a convex, piecewise quadratic energy
//    in the heads. Solved on the pieces the heads lie on; where the solved
//    heads lie on other pieces, each new set of pieces is reached by a step
//    that goes exactly to the lowest energy along it (between the kinks it
//    is a quadratic), so the pieces settle. Same result codes as
//    choleskySolve; the heads come back in the right-hand side.
//  - energyStep: from the present flows and outflows towards those the
//    trial's heads give, the share of the step (at most `most`) at which the
//    network's energy stops falling. Its derivative along the step is the
//    sum, over links and outflows, of each one's miss of its law at the
//    solved heads times its change; it grows along the step, and its zero
//    is found within a tenth of its value at the start. A step at whose end
//    it has risen by less than a quarter of that (a Newton step close to
//    its solution) is taken whole. A step that moves an active PRV, PSV
//    or FCV, or a pump or valve beyond the flows where its loss never
//    falls (headLossAt), is taken whole.
//  - refineWithModels: where the whole step is within the accuracy but an
//    outflow's model misses its law at the solved heads, that outflow is
//    modelled again from where its model puts it at those heads, towards
//    them (as the next trial would model it), and the system solved again
//    with the links as linearised: up to three times, until each outflow
//    meets its law within half its tolerance. The outflow then meets its
//    law in this trial rather than in a trial of its own. Same result
//    codes; the heads in the right-hand side.
//
// Work space is made at the first trial with modelled outflows and kept
// while the solver is open; a failed allocation gives -101.

namespace hydra {

struct model;

[[nodiscard]] int solveWithModels(model& m);
[[nodiscard]] double energyStep(model& m, double most);
[[nodiscard]] int refineWithModels(model& m);

}  // namespace hydra
