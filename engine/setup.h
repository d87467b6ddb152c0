#pragma once
// Input set-up and unit conversion: defaults, report defaults, the
// data-reading driver that runs the second pass, adjustment of values not
// given, unit factors and texts, tank set-up and conversion to internal units.

namespace hydra {

struct model;

void setDefaults(model& m);
void setReportDefaults(model& m);
// Runs after allocation: defaults, report defaults, rewind, second pass,
// adjustment, unit factors, tanks, conversion. Returns the code.
[[nodiscard]] int readNetwork(model& m);

// Piecewise-linear lookup of y at x over n points (x rising).
[[nodiscard]] double interpolate(int n, const double* x, const double* y, double value);

}  // namespace hydra
