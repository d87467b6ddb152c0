#pragma once
// The binary hydraulics file (one record per hydraulic step, replayed by the
// quality run) and the binary results file (prolog, energy, period results,
// reaction totals, epilog). Integers are 32-bit, reals 32-bit floats,
// little-endian, no padding.

#include <cstdint>

namespace hydra {

struct model;

inline constexpr std::int32_t fileMagic = 516114521;
inline constexpr std::int32_t hydraulicsVersion = 200;
inline constexpr std::int32_t resultsVersion = 20012;

[[nodiscard]] int openHydraulicsFile(model& m);
// Positions a saving run at its first step record.
void rewindHydraulicsFile(model& m);
[[nodiscard]] int writeHydraulicsStep(model& m, std::int32_t time);
[[nodiscard]] int writeHydraulicsTimeStep(model& m, std::int32_t step);
[[nodiscard]] bool readHydraulicsStep(model& m, std::int32_t& time);
[[nodiscard]] bool readHydraulicsTimeStep(model& m, std::int32_t& step);

[[nodiscard]] int openOutputFile(model& m);
[[nodiscard]] int writePeriodResults(model& m);
[[nodiscard]] int writeFinalResults(model& m);

}  // namespace hydra
