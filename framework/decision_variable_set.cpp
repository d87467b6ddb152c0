/*
 * Streams the decision variable set in typed form and rebuilds it on read, creating each element
 * from the class code that precedes it. The factory maps the four known codes to default
 * variables. Each variable's own read then fills every field, including bounds and coding.
 */
#include "framework/decision_variable_set.h"

#include <string>

#include "framework/decision_variable_bool.h"
#include "framework/decision_variable_float.h"
#include "framework/decision_variable_float_precision.h"
#include "framework/decision_variable_integer.h"
#include "framework/names.h"

namespace telvo {

namespace {

// An unknown code throws before the element is created; variables already read stay in the set.
std::unique_ptr<decisionVariable> makeVariable(std::int32_t code) {
  switch (code) {
    case codes::decisionVariableFloat:
      return std::make_unique<decisionVariableFloat>();
    case codes::decisionVariableFloatPrecision:
      return std::make_unique<decisionVariableFloatPrecision>();
    case codes::decisionVariableInteger:
      return std::make_unique<decisionVariableInteger>();
    case codes::decisionVariableBool:
      return std::make_unique<decisionVariableBool>();
    default:
      throw streamError("unknown decision variable class code " + std::to_string(code));
  }
}

}  // namespace

const std::string& decisionVariableSet::className() const { return names::decisionVariableSet(); }

std::int32_t decisionVariableSet::typeCode() const { return codes::decisionVariableSet; }

void decisionVariableSet::write(buffer& b) const {
  streamable::write(b);
  // The count is written as a 32-bit integer ahead of the elements.
  writeValue(b, static_cast<std::int32_t>(size()));
  for (const decisionVariable* variable : items()) {
    // The code goes first so that read can choose the class before any of its fields arrive.
    writeValue(b, variable->typeCode());
    variable->write(b);
  }
}

void decisionVariableSet::read(buffer& b) {
  // Clearing first means the set never mixes old and newly read variables.
  clear();
  streamable::read(b);
  std::int32_t count = 0;
  // A zero or negative count leaves the set empty.
  readValue(b, count);
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t code = 0;
    readValue(b, code);
    std::unique_ptr<decisionVariable> variable = makeVariable(code);
    // The default variable is filled entirely from the stream, bounds and coding included, before
    // it joins the set.
    variable->read(b);
    push_back(std::move(variable));
  }
}

}  // namespace telvo
