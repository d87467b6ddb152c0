/*
 * Implements the part every decision variable shares: copying fields, the stream form, and the
 * bounds checks of setValue and setIndex. write and read carry auxText1 and the value set inside
 * the form, while copyTo leaves both alone. Subclasses call these write and read first and then
 * append their own fields.
 */
#include "framework/decision_variable.h"

namespace telvo {

void decisionVariable::copyTo(base* target) const {
  streamable::copyTo(target);
  auto* to = dynamic_cast<decisionVariable*>(target);
  // Another class or self-copy stops after the streamable part.
  if (to == nullptr || to == this) return;
  to->identifier = identifier;
  to->active = active;
  to->position = position;
  to->auxInt1 = auxInt1;
  to->auxValues = auxValues;
  to->auxInt2 = auxInt2;
  to->kind = kind;
  to->storedIndex = storedIndex;
  to->value = value;
  to->lowerInt = lowerInt;
  to->defaultLowerInt = defaultLowerInt;
  to->lower = lower;
  to->defaultLower = defaultLower;
  to->upperInt = upperInt;
  to->defaultUpperInt = defaultUpperInt;
  to->upper = upper;
  to->defaultUpper = defaultUpper;
  to->auxText2 = auxText2;
  to->auxText3 = auxText3;
}

void decisionVariable::write(buffer& b) const {
  streamable::write(b);
  writeString(b, auxText1);
  writeValue(b, identifier);
  writeValue(b, active);
  writeValue(b, position);
  writeValue(b, auxInt1);
  // auxValues always has four elements, so they are written without a count; read relies on the
  // same fixed length.
  for (double v : auxValues) writeValue(b, v);
  writeValue(b, auxInt2);
  writeValue(b, kind);
  writeValue(b, storedIndex);
  writeValue(b, value);
  writeValue(b, lowerInt);
  writeValue(b, defaultLowerInt);
  writeValue(b, lower);
  writeValue(b, defaultLower);
  writeValue(b, upperInt);
  writeValue(b, defaultUpperInt);
  writeValue(b, upper);
  writeValue(b, defaultUpper);
  // The value set is nested as its own full form, header included.
  valueSet.write(b);
  writeString(b, auxText2);
  writeString(b, auxText3);
}

void decisionVariable::read(buffer& b) {
  streamable::read(b);
  auxText1 = readString(b);
  readValue(b, identifier);
  readValue(b, active);
  readValue(b, position);
  readValue(b, auxInt1);
  for (double& v : auxValues) readValue(b, v);
  readValue(b, auxInt2);
  readValue(b, kind);
  readValue(b, storedIndex);
  readValue(b, value);
  readValue(b, lowerInt);
  readValue(b, defaultLowerInt);
  readValue(b, lower);
  readValue(b, defaultLower);
  readValue(b, upperInt);
  readValue(b, defaultUpperInt);
  readValue(b, upper);
  readValue(b, defaultUpper);
  valueSet.read(b);
  auxText2 = readString(b);
  auxText3 = readString(b);
}

void decisionVariable::setValue(double x) {
  // Both ends are inclusive. A figure outside them is dropped silently: with bounds 0 and 1,
  // setValue(1.5) leaves value unchanged.
  if (x < lower || x > upper) return;
  value = x;
}

std::int32_t decisionVariable::getIndex() const { return storedIndex; }

void decisionVariable::setIndex(std::int32_t a) {
  // Keeps the real value in step: with integer bounds 0 to 5, setIndex(3) stores 3 and sets value
  // to 3.0.
  if (a < lowerInt || a > upperInt) return;
  storedIndex = a;
  value = static_cast<double>(a);
}

// Goes through the virtual setIndex, so a subclass's coding applies; true is 1 and false is 0.
void decisionVariable::setBool(bool flag) { setIndex(flag ? 1 : 0); }

}  // namespace telvo
