#pragma once
// One fuzz case: a byte string opened as a network file through the engine's
// public interface, then a short hydraulic run and a short water quality run.
// The work per input is bounded (input size, simulated time, steps, and the
// bounded engine's trials and budget), so no input can hang the fuzzer. It
// runs in the scratch directory, so nothing is written anywhere else. Shared
// by the libFuzzer target and the regression test, so a kept crash replays
// exactly as it was found.

#include <cstddef>
#include <cstdint>

namespace hydra::fuzz {

// Inputs longer than this are ignored: room for networks several times the
// size of the study's (about 70 kB).
inline constexpr std::size_t maxInputBytes = std::size_t{1} << 18;

// Runs one input; returns openModel's code (0 when nothing was run because
// the input was too long or could not be written).
int runNetworkInput(const std::uint8_t* data, std::size_t size);

}  // namespace hydra::fuzz
