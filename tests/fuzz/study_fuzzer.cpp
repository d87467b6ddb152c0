// libFuzzer target: every input is a design and a network, evaluated by the
// study as one run of the program (tests/fuzz/study_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/study_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const hydra::fuzz::studyOutcome outcome = hydra::fuzz::runStudyInput(data, size);
  if (!outcome.fault.empty()) {
    std::fprintf(stderr, "study run went wrong: %s\n", outcome.fault.c_str());
    std::abort();
  }
  return 0;
}
