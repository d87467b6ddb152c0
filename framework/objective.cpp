/*
 * Implements construction, deep copy, streaming and value reset for an objective. copyTo and
 * write/read each handle the streamable part first and then the same five fields. write and read
 * must visit those fields in one identical order after the header.
 */
#include "framework/objective.h"

#include <limits>

#include "framework/names.h"

namespace telvo {

objective::objective() : streamable(names::objective()) {}

objective::objective(const std::string& objectiveName, bool minimiseFlag, std::int32_t code)
    : streamable(objectiveName), minimise(minimiseFlag ? 1 : 0), auxCode(code) {}

// A fresh default objective, with minimise 1 and auxCode 2, ready for copyTo or read to fill.
std::unique_ptr<base> objective::create() const { return std::make_unique<objective>(); }

void objective::copyTo(base* target) const {
  guardedCopy([&] {
    streamable::copyTo(target);
    // A target that is not an objective still receives the streamable part; only the five
    // objective fields are skipped.
    auto* to = dynamic_cast<objective*>(target);
    if (to == nullptr) return;
    to->minimise = minimise;
    to->value = value;
    to->auxFlag1 = auxFlag1;
    to->auxFlag2 = auxFlag2;
    to->auxCode = auxCode;
  });
}

const std::string& objective::className() const { return names::objective(); }

std::int32_t objective::typeCode() const { return codes::objective; }

void objective::write(buffer& b) const {
  streamable::write(b);
  writeValue(b, minimise);
  writeValue(b, value);
  writeValue(b, auxFlag1);
  writeValue(b, auxFlag2);
  writeValue(b, auxCode);
}

// Fields are read in exactly write's order; any change to one method must be mirrored in the other
// or every later byte is misread.
void objective::read(buffer& b) {
  streamable::read(b);
  readValue(b, minimise);
  readValue(b, value);
  readValue(b, auxFlag1);
  readValue(b, auxFlag2);
  readValue(b, auxCode);
}

void objective::setValue(double x) { value = x; }

// Example: with minimise 1, value becomes about 1.8e308, so the first computed value compares
// lower; with minimise 0, it becomes about 2.2e-308.
void objective::reset() {
  value = minimise != 0 ? std::numeric_limits<double>::max()
                        : std::numeric_limits<double>::min();
}

}  // namespace telvo
