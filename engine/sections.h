#pragma once
// Parsers of the input file sections. Each takes the current line's tokens
// from the reader state and returns 0 or an input error code.

#include <string_view>

namespace hydra {

struct model;

// Network sections.
[[nodiscard]] int readJunction(model& m);
[[nodiscard]] int readTank(model& m);
[[nodiscard]] int readPipe(model& m);
[[nodiscard]] int readPump(model& m);
[[nodiscard]] int readValve(model& m);
[[nodiscard]] int readDemand(model& m);
[[nodiscard]] int readEmitter(model& m);
[[nodiscard]] int readPatternLine(model& m);
[[nodiscard]] int readCurvePoint(model& m);
[[nodiscard]] int readCoordinates(model& m);
[[nodiscard]] int readVertices(model& m);
[[nodiscard]] int readPddOption(model& m);
[[nodiscard]] int readPddJunction(model& m);

// Option, time, energy, quality, report, status and control sections.
[[nodiscard]] int readOption(model& m);
[[nodiscard]] int readTime(model& m);
[[nodiscard]] int readEnergy(model& m);
[[nodiscard]] int readReaction(model& m);
[[nodiscard]] int readQuality(model& m);
[[nodiscard]] int readSource(model& m);
[[nodiscard]] int readMixing(model& m);
[[nodiscard]] int readReportOption(model& m);
[[nodiscard]] int readStatus(model& m);
[[nodiscard]] int readControl(model& m);
// Tokenizes one text and reads it as a [REPORT] line (setReportOption).
[[nodiscard]] int readReportLine(model& m, std::string_view text);

}  // namespace hydra
