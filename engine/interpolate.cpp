/*
 * Interpolates a table of n points linearly, holding the end y values outside it. n <= 0 gives 0.
 */
#include <cmath>

#include "engine/setup.h"

namespace hydra {

double interpolate(int n, const double* x, const double* y, double value) {
  if (n <= 0) return 0.0;
  if (value <= x[0]) return y[0];
  for (int k = 1; k < n; ++k) {
    if (value <= x[k]) {
      const double dx = x[k] - x[k - 1];
      // Two equal x take the upper point's y.
      if (std::fabs(dx) < 1e-6) return y[k];
      return y[k] - (x[k] - value) * (y[k] - y[k - 1]) / dx;
    }
  }
  return y[n - 1];
}

}  // namespace hydra
