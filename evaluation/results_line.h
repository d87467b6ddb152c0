#pragma once
// The results line of one run: timestamp, the run's names, three objective
// values and three violations (5 decimals), four fields per reported node and
// three per pipe (2 decimals), every field followed by one blank, then a line
// feed. The line is built in memory and appended with a single write, so
// runs that share a results file never interleave their lines.

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/engine.h"
#include "evaluation/solution_modena.h"

namespace mirovandel {

// value's decimal text with fill characters in front up to width characters.
[[nodiscard]] std::string padNumber(std::int32_t value, std::int32_t width, char fill);

// "DD/MM/YYYY-hh:mm:ss " (ends with the field's blank).
[[nodiscard]] std::string timestampText(const std::tm& local);
// The same for a calendar time, in local time.
[[nodiscard]] std::string timestampText(std::time_t when);

// The number the results line shows for a pipe's decision value:
// 0 closed, -1 kept, v - 1 for replacement row v - 1.
[[nodiscard]] std::int32_t indexToChoice(std::int32_t v);

struct runNames {
  std::string timestamp;        // as built by timestampText
  std::string modelName;        // as typed
  std::string secondModelName;  // as typed
  std::string jobId;            // as typed
  std::string mode;             // upper-cased
};

// The whole line, line feed included. Identifiers come from the engine; a
// node or link it cannot name gives an empty field.
[[nodiscard]] std::string resultsLine(const runNames& names, const telvo::solutionModena& study,
                                      hydra::engine& engine);

// Appends the line to the file (created when missing) with one write, then
// flushes and closes it; false when any of that fails.
[[nodiscard]] bool appendLine(const std::string& fileName, const std::string& line);

}  // namespace mirovandel
