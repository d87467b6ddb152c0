/*
 * Defines each name function declared in names.h, plus the table of value-kind names. Each
 * function returns a reference to a string built on its first call, so callers can keep that
 * reference instead of copying the text.
 */
#include "framework/names.h"

namespace telvo::names {

// Each text is a function-local static: built on first call, destroyed after
// main returns.
#define TELVO_NAME(function, text)        \
  const std::string& function() {        \
    static const std::string value{text}; \
    return value;                         \
  }

// Each use expands to one function definition named by its first argument, so that name must match
// its declaration in names.h.
TELVO_NAME(frameworkVersion, "5.0.0.1a")
TELVO_NAME(streamableVector, "streamable vector")
TELVO_NAME(decisionVariableSet, "decision variable set")
TELVO_NAME(stochasticVariableSet, "stochastic variable set")
TELVO_NAME(objectiveSet, "objective set")
TELVO_NAME(resultSet, "Result set")
TELVO_NAME(constraintSet, "constraint set")
TELVO_NAME(objective, "objective")
TELVO_NAME(constraint, "constraint")
TELVO_NAME(decisionVariableFloat, "decision variable (float)")
TELVO_NAME(stochasticVariable, "stochastic variable")
TELVO_NAME(result, "result")
TELVO_NAME(decisionVariableFloatPrecision, "decision variable (float, precision)")
TELVO_NAME(decisionValueSet, "decision value set")
TELVO_NAME(decisionVariableInteger, "decision variable (integer)")
TELVO_NAME(decisionVariableBool, "decision variable (integer)")
TELVO_NAME(stochasticHat, "hat")
TELVO_NAME(stochasticHats, "hats")
TELVO_NAME(genericAction, "generic action")
TELVO_NAME(unknown, "unknown")
TELVO_NAME(shuffledFrog, "shuffled frog")
TELVO_NAME(solution, "solution")

#undef TELVO_NAME

const std::array<std::string, 6>& valueKindNames() {
  // Index order matters: entry i names kind i in telvo::kinds; for example, kinds::real is 2 and
  // entry 2 is "REAL".
  static const std::array<std::string, 6> value{
      "NULL", "INTEGER", "REAL", "ENUMERATED INTEGER", "ENUMERATED FLOAT", "PERMUTATION"};
  return value;
}

}  // namespace telvo::names
