#pragma once
// The command line of one run, checked before any file is opened:
//   user name, model name, second model name, network file stem, time steps,
//   job identifier, mode, then optionally "PIPES" and pairs of pipe
//   identifier and choice.
// Refused (exit code -1): fewer than seven arguments, an identifier after
// "PIPES" without a choice (both with the usage text), any argument holding a
// control character (it would split the results line); in an argument the
// line carries (model name, second model name, job identifier, mode) also a
// C1 control or a Unicode line separator (U+0085, U+2028, U+2029), a blank
// of any kind (U+00A0 and the other Unicode spaces: it would split the
// field), and emptiness (second model name, job identifier, mode: the field
// would vanish for a reader splitting at white space); and a user name that
// is not a plain file name (empty, ".", "..", or holding "/" or "\").

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mirovandel {

struct runArguments {
  std::string userName;
  std::string modelName;        // as typed
  std::string secondModelName;  // as typed
  std::string fileStem;
  std::string timeSteps;        // not used
  std::string jobId;
  std::string mode;             // as typed
  // Pairs of pipe identifier and choice text, in command-line order; empty
  // unless the eighth argument is "PIPES" in any letter case.
  std::vector<std::pair<std::string, std::string>> pipeChoices;
};

enum class argumentStatus { ok, usage, refused };

struct argumentCheck {
  argumentStatus status = argumentStatus::ok;
  std::string message;  // for refused: the line to print
  runArguments arguments;
};

[[nodiscard]] argumentCheck readArguments(int argc, const char* const* argv);

// The usage text; every line end flushes the stream.
void printUsage(std::ostream& out);

// Every byte through toupper of the default locale.
[[nodiscard]] std::string upperCased(const std::string& text);

// Reads a choice text like atol (leading blanks, a sign, digits up to the
// first other character, no digits reads 0), holding values beyond the
// 32-bit range at its ends.
[[nodiscard]] std::int32_t readChoice(const std::string& text);

// The value a command-line choice gives the pipe's decision variable:
// -1 keep (1), 0 close (0), c replace with row c (c + 1); the variable's
// bounds then hold it inside 0..14.
[[nodiscard]] std::int32_t choiceToIndex(std::int32_t choice);

}  // namespace mirovandel
