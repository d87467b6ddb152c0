#pragma once
// Link head-loss coefficients: for each link type, P (inverse of the
// head-loss derivative, `inverseGradients`) and Y (flow correction,
// `flowCorrections`) of the gradient method, such that a trial's flow change
// is Y - P (head of start node - head of end node); the matrix terms of
// PRVs, PSVs and FCVs with a setting; pipe resistance by the selected
// formula, the Darcy-Weisbach friction factor and pump/valve curve segments.
// Everything is in internal units and reads the solver arrays of the model.

namespace hydra {

struct model;

void computeResistance(model& m, int link);

// P and Y of a link by its type, for every link that the assembly does not
// leave to valveMatrixTerms (a PRV, PSV or FCV with a setting).
void linkCoefficients(model& m, int link);
// Matrix terms of a PRV, PSV or FCV with a setting, between its start node i
// and end node j (the junction balances in flowBalance must be complete).
void valveMatrixTerms(model& m, int link, int i, int j);

void pipeCoefficients(model& m, int link);
void pumpCoefficients(model& m, int link);
void gpvCoefficients(model& m, int link);
void pbvCoefficients(model& m, int link);
void tcvCoefficients(model& m, int link);
void valveCoefficients(model& m, int link);
void prvCoefficients(model& m, int link, int i, int j);
void psvCoefficients(model& m, int link, int i, int j);
void fcvCoefficients(model& m, int link, int i, int j);

[[nodiscard]] double darcyWeisbachFactor(const model& m, int link);
// Intercept h0 and slope r (internal units) of the curve segment that
// brackets the flow (cfs); flows beyond the curve extend its end segments.
void curveSegment(const model& m, int curve, double flow, double& h0, double& r);

}  // namespace hydra
