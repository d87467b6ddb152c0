#pragma once
// Link head-loss coefficients: for each link type, P (inverse of the
// head-loss derivative) and Y (flow correction) of the gradient method, the
// matrix terms of active PRVs, PSVs and FCVs, pipe resistance by the selected
// formula, the Darcy-Weisbach friction factor and pump/valve curve segments.

namespace hydra {

struct model;

void computeResistance(model& m, int link);
// P and Y of every link that is not an active PRV/PSV/FCV (see solver).
void linkCoefficients(model& m, int link);
void valveMatrixTerms(model& m, int link, int fromNode, int toNode);
[[nodiscard]] double darcyWeisbachFactor(const model& m, int link);
void curveSegment(const model& m, int curve, double flow, double& h0, double& r);

}  // namespace hydra
