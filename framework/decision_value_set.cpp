/*
 * Copies and streams a decision variable's value set. After the streamable part come the text, the
 * kind and the two real lists, in the same order for write and read.
 */
#include "framework/decision_value_set.h"

#include "framework/names.h"

namespace telvo {

std::unique_ptr<base> decisionValueSet::create() const {
  return std::make_unique<decisionValueSet>();
}

void decisionValueSet::copyTo(base* target) const {
  streamable::copyTo(target);
  auto* to = dynamic_cast<decisionValueSet*>(target);
  // A target of another class, or a copy onto itself, keeps just the streamable part.
  if (to == nullptr || to == this) return;
  to->text = text;
  to->kind = kind;
  to->values1 = values1;
  to->values2 = values2;
}

const std::string& decisionValueSet::className() const { return names::decisionValueSet(); }

std::int32_t decisionValueSet::typeCode() const { return codes::decisionValueSet; }

void decisionValueSet::write(buffer& b) const {
  streamable::write(b);
  writeString(b, text);
  writeValue(b, kind);
  writeDoubles(b, values1);
  writeDoubles(b, values2);
}

void decisionValueSet::read(buffer& b) {
  // The lists are cleared before anything is read, while text and kind are simply overwritten.
  clearValues();
  streamable::read(b);
  text = readString(b);
  readValue(b, kind);
  readDoubles(b, values1);
  readDoubles(b, values2);
}

void decisionValueSet::clearValues() {
  values1.clear();
  values2.clear();
}

}  // namespace telvo
