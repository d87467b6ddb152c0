#pragma once
// Report file writer. Every line of the report passes through writeLine,
// which pages the file; a failed write is remembered, never fatal. Lines are
// built as std::string, so no ID or message can overrun a buffer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace hydra {

struct model;

struct reportState {
  int lineNumber = 0;   // line on the current page; runs for the engine's life
  int pageNumber = 0;
  bool reportWriteFailed = false;
  // The first file error (301-308) reported since the model was opened, and
  // its text: what a caller needs to tell a machine fault from a bad design.
  int firstFileError = 0;
  std::string firstFileErrorText;
  // Whether memory ran out (101) since the model was opened: reported, or
  // met by the reader in a line.
  bool memoryExhausted = false;
  // The byte range of the report kept to be written again (keepLines): the
  // file it lies in, where it starts and the paging there. The lines in it
  // are read back from the file itself, so keeping costs no memory per line;
  // only what a copy cannot take as it stands is marked: a status header
  // (written again as a header, which fills its page by where it then falls)
  // and a line whose text holds a line break. A mark gives its bytes and the
  // paging after them.
  struct keptMark {
    std::int64_t start = 0;
    std::int64_t end = 0;
    int lineNumber = 0;
    int pageNumber = 0;
    bool statusHeader = false;
  };
  bool keepingLines = false;
  std::FILE* keptFile = nullptr;
  std::int64_t keptStart = 0;
  int keptLineNumber = 0;
  int keptPageNumber = 0;
  std::vector<keptMark> keptMarks;
};

// Writes "\n  " + text, preceded by a page header when the page is full.
void writeLine(model& m, std::string_view text);
// The page header writeLine puts before the first line of page `page`.
[[nodiscard]] std::string pageHeaderText(const model& m, int page);
// From now on the lines written are kept (those kept before are
// forgotten), until they are written again or dropped. Writing them again
// copies them from the report file itself, through writeLine, so they are
// paged as if a second run had written them at that point. False, with
// nothing kept, when the report cannot be read back (not a file opened for
// reading and writing); true when there is no report at all.
[[nodiscard]] bool keepLines(model& m);
void writeKeptLinesAgain(model& m);
void dropKeptLines(model& m);
// hours:minutes:seconds of a time in seconds ("%01d:%02d:%02d").
[[nodiscard]] std::string clockTime(std::int32_t seconds);
// Writes a line with the current local date and time in the format's %s.
void writeTimeLine(model& m, std::string_view format);
// n + 1 copies of the character.
[[nodiscard]] std::string fillLine(char c, int n);
// The text of a code as the report shows it: the status text, with the file
// named for 301 (the name that is another file of the run), 305 and a 308
// met by the hydraulic run (the hydraulics file, or the temporary directory
// of a scratch file).
[[nodiscard]] std::string errorText(const model& m, int code);
// The error report of a code: its text through writeLine when a report file
// is open and messages are on (309 goes to the console hook only). The first
// file error of the model, and whether memory ran out, are kept in
// reportState.
void errorReport(model& m, int code);
// 0 junction, 1 reservoir, 2 tank.
[[nodiscard]] int nodeKind(const model& m, int node);

// printf-style formatting into a string of any length. The format is always
// one of the writer's own constants; IDs and names only ever go in as
// arguments.
[[nodiscard]] std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Texts of link types (0-8), link statuses (0-9) and node kinds (0-2);
// "" for a code outside the table.
[[nodiscard]] std::string_view linkTypeText(int type);
[[nodiscard]] std::string_view linkStatusText(int status);
[[nodiscard]] std::string_view nodeKindText(int kind);

// Table headers: after a page break when fewer than 11 lines are left, a
// blank line, the title (+ " (continued)") and the column lines. Node and
// link titles show the report clock `clock` (seconds).
enum class tableKind { status, energy, node, link };
void writeTableHeader(model& m, tableKind kind, bool continued, std::int32_t clock = 0);

// Sections written by the report component.
void writeSummary(model& m);
void writeStatusHeader(model& m);
void writeHydraulicStatus(model& m, int trials, double relativeChange);
void writeTrialLine(model& m, int trial, double relativeChange);
void writeStatusChange(model& m, int link, std::uint8_t oldStatus, std::uint8_t newStatus);
void writeControlAction(model& m, int link, int control);
void writeRuleAction(model& m, int link, std::string_view ruleLabel);
// The energy table and the result tables, read back from the complete
// results file, into the report file or the secondary report file. Uses its
// own report clock: the engine's hydraulic time does not move. Returns 0,
// 101, 106, 303, 308 (results file short) or 309 (a report write failed).
[[nodiscard]] int writeFullReport(model& m);

// Console hooks: progress and error texts meant for a console; they write
// nothing.
void consoleMessage(std::string_view text);
void consoleStatus(std::string_view text);

}  // namespace hydra
