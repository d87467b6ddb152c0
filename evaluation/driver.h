#pragma once
// One run of the program on checked arguments, with the engine it is given.
// Exit codes: 0 done (also for another model name, which runs no study),
// -1 bad arguments, -2 results file or report not writable, -3 unknown pipe,
// -4 network could not be opened or takes saved hydraulics, the results line
// could not carry its IDs, or the evaluation could not run (a file error of
// the engine or memory that ran out: a fault of the machine, never passed
// off as a failed design).

#include "evaluation/arguments.h"

namespace hydra {
class ardevan;
}

namespace mirovandel {

inline constexpr int exitUsage = -1;
inline constexpr int exitResultsFile = -2;
inline constexpr int exitUnknownPipe = -3;
inline constexpr int exitOpenFailed = -4;

// Paths are relative to the working directory: the network is <stem>.inp,
// the results file output/<user>.out and the report beside it.
[[nodiscard]] int runDriver(hydra::ardevan& engine, const runArguments& arguments);

// The end of a run that ran out of memory (std::bad_alloc, or the engine's
// 101): the model closed, the engine's text of 101 printed, -4.
[[nodiscard]] int outOfMemory(hydra::ardevan& engine);

}  // namespace mirovandel
