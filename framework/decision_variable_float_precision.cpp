/*
 * Adds a step to the real variable. Copying and streaming append precision and auxPrecision after
 * the base fields. setValue snaps x to a whole multiple of precision before the base bounds check.
 */
#include "framework/decision_variable_float_precision.h"

#include <boost/math/policies/error_handling.hpp>
#include <cmath>
#include <limits>

#include "engine/rounder.h"
#include "framework/names.h"

namespace telvo {

std::unique_ptr<base> decisionVariableFloatPrecision::create() const {
  return std::make_unique<decisionVariableFloatPrecision>();
}

void decisionVariableFloatPrecision::copyTo(base* target) const {
  decisionVariableFloat::copyTo(target);
  auto* to = dynamic_cast<decisionVariableFloatPrecision*>(target);
  // Another class or self-copy gets only the base variable's fields.
  if (to == nullptr || to == this) return;
  to->precision = precision;
  to->auxPrecision = auxPrecision;
}

const std::string& decisionVariableFloatPrecision::className() const {
  return names::decisionVariableFloatPrecision();
}

std::int32_t decisionVariableFloatPrecision::typeCode() const {
  return codes::decisionVariableFloatPrecision;
}

void decisionVariableFloatPrecision::write(buffer& b) const {
  decisionVariableFloat::write(b);
  writeValue(b, precision);
  writeValue(b, auxPrecision);
}

void decisionVariableFloatPrecision::read(buffer& b) {
  decisionVariableFloat::read(b);
  readValue(b, precision);
  readValue(b, auxPrecision);
}

void decisionVariableFloatPrecision::setValue(double x) {
  // Example: precision 0.25, x 0.6 gives q 2.4, which rounds to 2 and stores 0.5; x 0.625 gives q
  // 2.5, which rounds up to 3 and stores 0.75.
  const double q = x / precision;
  // roundHalfUp itself rejects what is not finite; a finite quotient beyond
  // 32 bits is refused the same way instead of overflowing the conversion.
  if (std::isfinite(q) && (q + 0.5 < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
                           q + 0.5 >= static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0)) {
    (void)boost::math::policies::raise_rounding_error(
        "boost::math::round<%1%>(%1%)",
        "Value %1% can not be represented in the target integer type.", q, 0,
        boost::math::policies::policy<>());
  }
  // k fits 32 bits here, since any quotient that does not fit has already raised the error above.
  const int k = hydra::roundHalfUp(q);
  // The snapped figure, not x, is what the base class compares with lower and upper, and it is
  // ignored when outside them.
  decisionVariableFloat::setValue(static_cast<double>(k) * precision);
}

}  // namespace telvo
