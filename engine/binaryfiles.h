#pragma once
// The binary hydraulics file (one record per hydraulic step, replayed by the
// quality run) and the binary results file (prolog, energy, period results,
// reaction totals, epilog). Integers are 32-bit, reals 32-bit floats,
// little-endian, no padding; texts are NUL-padded.
//
// Every write is checked and a stream is flushed and checked before a file
// counts as complete: a failure is 305 (hydraulics prolog), 308 (a record or
// the results file), never success. Reads check what they read: a short
// hydraulics file is a failed read (307 to the quality run), a short results
// file 308. Writing the results file leaves the engine's energy figures as
// they are. Positions are 64-bit.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hydra {

struct model;
struct hydraulicsRecord;
struct hydraulicsArrays;

inline constexpr std::int32_t fileMagic = 516114521;
inline constexpr std::int32_t hydraulicsVersion = 200;
inline constexpr std::int32_t resultsVersion = 20012;
inline constexpr std::uint8_t hydraulicsEndMarker = 26;
inline constexpr std::int64_t hydraulicsPrologSize = 32;

// Opens the hydraulics file by its mode (0 use, 1 save, 2 scratch). Saving
// writes to a nameless scratch file of the run's own in the named file's
// directory; the named file itself is only replaced, whole, at the end of the
// run (writeHydraulicsTimeStep). A scratch file already open (saving or not)
// is kept, its prolog rewritten for the current model.
// 305 when it cannot be opened or its prolog written; 306 when a used file
// does not match the model (hydraulicsSaved is set when it does).
[[nodiscard]] int openHydraulicsFile(model& m);
// Positions the hydraulics file at its first step record.
void rewindHydraulicsFile(model& m);
[[nodiscard]] int writeHydraulicsStep(model& m, std::int32_t time);
// The step word, and the end marker plus a checked flush after a step of 0;
// when saving, a copy of the complete file then takes the named file's place
// (305 when the copy cannot be made, 308 when it cannot be written, 301 when
// the name has become the network's, the report's or a caller's file since).
[[nodiscard]] int writeHydraulicsTimeStep(model& m, std::int32_t step);
// What writeHydraulicsStep would write at this time, as reading it back
// would give it, put into the quality run's arrays; the record is then
// pending.
void captureHydraulicsStep(const model& m, std::int32_t time, hydraulicsRecord& record,
                           const hydraulicsArrays& into);
// Both read from m.quality.replay instead of the file when it is set.
[[nodiscard]] bool readHydraulicsStep(model& m, std::int32_t& time);
[[nodiscard]] bool readHydraulicsTimeStep(model& m, std::int32_t& step);
// Copies the hydraulics file, from its start up to its end marker, to a new
// file. 305 when the copy cannot be made, 307 when the source cannot be read.
[[nodiscard]] int copyHydraulicsFile(model& m, const std::string& fileName);

[[nodiscard]] int openOutputFile(model& m);
[[nodiscard]] int writePeriodResults(model& m);
[[nodiscard]] int writeFinalResults(model& m);

// The six figures of a pump as the energy section holds them: utilization %,
// efficiency %, kWh per volume, average kW, peak kW, cost per day.
[[nodiscard]] std::array<double, 6> pumpEnergyFigures(const model& m, int pump);

// Read-backs of a complete results file for the report.
struct energyRow {
  std::int32_t link = 0;
  std::array<float, 6> values{};
};
// 308 when the section is short or names a link that does not exist.
[[nodiscard]] int readEnergySection(model& m, std::vector<energyRow>& rows, float& demandCharge);
// The values of one period: node blocks 0-3 (demand, head, pressure,
// quality) and link blocks 0-7 (flow ... friction factor), items 1..n.
struct periodValues {
  std::array<std::vector<float>, 4> node;
  std::array<std::vector<float>, 8> link;
};
// Reads period `period` (0-based) of the results file; 308 when short.
[[nodiscard]] int readPeriodResults(model& m, int period, periodValues& values);

}  // namespace hydra
