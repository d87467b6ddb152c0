/*
 * Implements a named constraint that can be streamed. The constructor places its single bound
 * according to the type. setValue measures how far a figure lies past the violated bound and
 * scales that distance by weight. write and read move every field in one fixed order after the
 * streamable header, and copyTo copies the same fields inside guardedCopy.
 */
#include "framework/constraint.h"

#include <cmath>

#include "framework/names.h"

namespace telvo {

constraint::constraint() : streamable(names::constraint()) {}

constraint::constraint(const std::string& constraintName, std::int32_t constraintType,
                       double bound, std::int32_t constraintIndex, std::int32_t /*spare*/,
                       std::int32_t code, double constraintWeight, double factor)
    : streamable(constraintName),
      type(constraintType),
      auxCode(code),
      index(constraintIndex),
      weight(constraintWeight),
      auxFactor(factor) {
  // equalTo compares with lower, as the greater types do. between keeps 0.0 as its lower bound, so
  // type 2 with bound 5 accepts 0 to 5. An unknown type sets no bound.
  switch (type) {
    case greaterThan:
    case greaterOrEqual:
    case equalTo:
      lower = bound;
      break;
    case lessThan:
    case lessOrEqual:
      upper = bound;
      break;
    case between:
      lower = 0.0;
      upper = bound;
      break;
    default:
      break;
  }
}

std::unique_ptr<base> constraint::create() const { return std::make_unique<constraint>(); }

void constraint::copyTo(base* target) const {
  guardedCopy([&] {
    streamable::copyTo(target);
    auto* to = dynamic_cast<constraint*>(target);
    // A target of another class receives only the streamable part copied above.
    if (to == nullptr) return;
    to->type = type;
    to->auxCode = auxCode;
    to->index = index;
    to->value = value;
    to->violation = violation;
    to->lower = lower;
    to->upper = upper;
    to->weight = weight;
    to->auxFactor = auxFactor;
    to->auxFlag = auxFlag;
  });
}

const std::string& constraint::className() const { return names::constraint(); }

std::int32_t constraint::typeCode() const { return codes::constraint; }

// The stream has no field tags, so read must take the fields in exactly this order.
void constraint::write(buffer& b) const {
  streamable::write(b);
  writeValue(b, type);
  writeValue(b, auxCode);
  writeValue(b, index);
  writeValue(b, value);
  writeValue(b, violation);
  writeValue(b, lower);
  writeValue(b, upper);
  writeValue(b, weight);
  writeValue(b, auxFactor);
  writeValue(b, auxFlag);
}

// Mirrors write field for field; changing either order alone corrupts every later field.
void constraint::read(buffer& b) {
  streamable::read(b);
  readValue(b, type);
  readValue(b, auxCode);
  readValue(b, index);
  readValue(b, value);
  readValue(b, violation);
  readValue(b, lower);
  readValue(b, upper);
  readValue(b, weight);
  readValue(b, auxFactor);
  readValue(b, auxFlag);
}

// violation is reset first, so a figure within bounds, or an unknown type, returns 0.
double constraint::setValue(double x) {
  value = x;
  violation = 0.0;
  switch (type) {
    case greaterThan:
      // Example: lower 10, weight 2, x 7 gives (10 - 7) * 2 = 6.
      if (x <= lower) violation = std::fabs(lower - x) * weight;
      break;
    case lessThan:
      if (x >= upper) violation = std::fabs(x - upper) * weight;
      break;
    // Example: lower 0, upper 5, weight 2: x = 7 gives (7 - 5) * 2 = 4, and x = -1 gives (0 + 1) *
    // 2 = 2.
    case between:
      if (x < lower)
        violation = std::fabs(lower - x) * weight;
      else if (x > upper)
        violation = std::fabs(x - upper) * weight;
      break;
    case greaterOrEqual:
      if (x < lower) violation = std::fabs(lower - x) * weight;
      break;
    case lessOrEqual:
      if (x > upper) violation = std::fabs(x - upper) * weight;
      break;
    case equalTo:
      // Exact comparison: any difference violates, so x 2.5 against lower 3 with weight 1 gives
      // 0.5.
      if (x != lower) violation = std::fabs(lower - x) * weight;
      break;
    default:
      break;
  }
  // The same figure stays in violation, so callers may read either one.
  return violation;
}

}  // namespace telvo
