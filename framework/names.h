#pragma once
// Class-name texts, class codes and the version text of the framework.
// The texts are built on first use (function-local statics), so they exist
// before any other static object can ask for them and live until after main
// returns, whatever order the modules are set up in. The codes are
// compile-time constants.

#include <array>
#include <cstdint>
#include <string>

namespace telvo {

namespace names {

const std::string& frameworkVersion();        // "5.0.0.1a"
const std::string& streamableVector();        // "streamable vector"
const std::string& decisionVariableSet();     // "decision variable set"
const std::string& stochasticVariableSet();   // "stochastic variable set"
const std::string& objectiveSet();            // "objective set"
const std::string& resultSet();               // "Result set"
const std::string& constraintSet();           // "constraint set"
const std::string& objective();               // "objective"
const std::string& constraint();              // "constraint"
const std::string& decisionVariableFloat();   // "decision variable (float)"
const std::string& stochasticVariable();      // "stochastic variable"
const std::string& result();                  // "result"
const std::string& decisionVariableFloatPrecision();  // "decision variable (float, precision)"
const std::string& decisionValueSet();        // "decision value set"
const std::string& decisionVariableInteger(); // "decision variable (integer)"
// The boolean variable shares the integer variable's text; its code tells them apart.
const std::string& decisionVariableBool();    // "decision variable (integer)"
const std::string& stochasticHat();           // "hat"
const std::string& stochasticHats();          // "hats"
const std::string& genericAction();           // "generic action"
const std::string& unknown();                 // "unknown"
const std::string& shuffledFrog();            // "shuffled frog"
const std::string& solution();                // "solution", a solution's persistent name

// Names of the value kinds, indexed by kind number 0 to 5.
const std::array<std::string, 6>& valueKindNames();

}  // namespace names

namespace codes {

inline constexpr std::int32_t streamableVector = 1000;
inline constexpr std::int32_t decisionVariableSet = 1001;
inline constexpr std::int32_t stochasticVariableSet = 1002;
inline constexpr std::int32_t objectiveSet = 1003;
inline constexpr std::int32_t resultSet = 1004;
inline constexpr std::int32_t constraintSet = 1006;
inline constexpr std::int32_t objective = 1008;
inline constexpr std::int32_t constraint = 1009;
inline constexpr std::int32_t decisionVariableFloat = 1010;
inline constexpr std::int32_t stochasticVariable = 1011;
inline constexpr std::int32_t result = 1012;
inline constexpr std::int32_t decisionVariableFloatPrecision = 1013;
inline constexpr std::int32_t decisionValueSet = 1014;
inline constexpr std::int32_t decisionVariableInteger = 1015;
inline constexpr std::int32_t decisionVariableBool = 2001;
inline constexpr std::int32_t stochasticHat = 10021;
inline constexpr std::int32_t stochasticHats = 10022;

}  // namespace codes

// Value kinds of decision variables and value sets.
namespace kinds {

inline constexpr std::int32_t null = 0;
inline constexpr std::int32_t integer = 1;
inline constexpr std::int32_t real = 2;
inline constexpr std::int32_t enumeratedInteger = 3;
inline constexpr std::int32_t enumeratedFloat = 4;
inline constexpr std::int32_t permutation = 5;

}  // namespace kinds

// The framework-wide integer constant a new solution starts its tagA with.
inline constexpr std::int32_t defaultTag = 1;

}  // namespace telvo
