#pragma once
// Rounding shared by the engine and the framework: halves go up for both
// signs (2.5 -> 3, -2.5 -> -2). A value that is not finite raises
// boost::math::rounding_error through Boost.Math's default error policy.

namespace hydra {

[[nodiscard]] int roundHalfUp(double x);

}  // namespace hydra
