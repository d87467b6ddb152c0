#pragma once
// Report file writer. Every line of the report passes through writeLine,
// which pages the file; a failed write is remembered, never fatal. Lines are
// built as std::string, so no ID or message can overrun a buffer.

#include <cstdint>
#include <string>
#include <string_view>

namespace hydra {

struct model;

struct reportState {
  int lineNumber = 0;   // line on the current page; runs for the engine's life
  int pageNumber = 0;
  bool reportWriteFailed = false;
};

// Writes "\n  " + text, preceded by a page header when the page is full.
void writeLine(model& m, std::string_view text);
// hours:minutes:seconds of a time in seconds ("%01d:%02d:%02d").
[[nodiscard]] std::string clockTime(std::int32_t seconds);
// Writes a line with the current local date and time in the format's %s.
void writeTimeLine(model& m, std::string_view format);
// n + 1 copies of the character.
[[nodiscard]] std::string fillLine(char c, int n);
// The error report of a code: its text through writeLine when a report file
// is open and messages are on (309 goes to the console hook only).
void errorReport(model& m, int code);
// 0 junction, 1 reservoir, 2 tank.
[[nodiscard]] int nodeKind(const model& m, int node);

// Sections written by the report component.
void writeSummary(model& m);
void writeStatusHeader(model& m);
void writeHydraulicStatus(model& m, int trials, double relativeChange);
void writeTrialLine(model& m, int trial, double relativeChange);
void writeStatusChange(model& m, int link, std::uint8_t oldStatus, std::uint8_t newStatus);
void writeControlAction(model& m, int link, int control);
void writeRuleAction(model& m, int link, std::string_view ruleLabel);
[[nodiscard]] int writeFullReport(model& m);

// Console hooks: progress and error texts meant for a console; they write
// nothing.
void consoleMessage(std::string_view text);
void consoleStatus(std::string_view text);

}  // namespace hydra
