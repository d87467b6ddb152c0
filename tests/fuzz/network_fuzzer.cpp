// libFuzzer target: every input is opened as a network and simulated briefly.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/network_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)hydra::fuzz::runNetworkInput(data, size);
  return 0;
}
