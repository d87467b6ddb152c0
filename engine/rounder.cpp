/*
 * Rounds a double to an int by floor(x + 0.5), so 2.5 gives 3 and -2.5 gives -2; non-finite input
 * goes to Boost.Math's rounding-error policy.
 */
#include "engine/rounder.h"

#include <boost/math/policies/error_handling.hpp>
#include <cmath>

namespace hydra {

int roundHalfUp(double x) {
  if (!std::isfinite(x)) {
    return boost::math::policies::raise_rounding_error(
        "boost::math::round<%1%>(%1%)",
        "Value %1% can not be represented in the target integer type.", x, 0,
        boost::math::policies::policy<>());
  }
  return static_cast<int>(std::floor(x + 0.5));
}

}  // namespace hydra
