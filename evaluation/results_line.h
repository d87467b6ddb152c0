#pragma once
// The results line of one run: timestamp, the run's names, three objective
// values and three violations (5 decimals), four fields per reported node and
// three per pipe (2 decimals), every field followed by one blank, then a line
// feed. The line is built in memory and appended with a single write.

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

// Appends x with `decimals` places, exactly as printf's %.*f writes it in the
// C locale ("-0.00" for a small negative value, "nan", "-inf"), without
// going through a stream.
void appendFixed(std::string& text, double x, int decimals);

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

// The refusal of a network whose identifiers the line cannot carry: the
// first reported node (1..268) or pipe (1..317) whose ID holds a blank or a
// control character, which would split its field ("Error: node identifier
// (J 1) holds a blank or a control character, which would split its field of
// the results line."); empty when none does.
[[nodiscard]] std::string identifierRefusal(hydra::engine& engine);

// The results file of one run, opened for appending before the evaluation
// (so a file that cannot be written costs no evaluation time) and written
// after it. The file only ever holds whole lines: each line goes out in one
// write of an append-mode file, so runs that share the file never interleave,
// and a write that fails part-way (a full disk) is cut off again. A run
// killed in the middle of its write (the kernel may stop a write of many
// pages between two of them) leaves the start of its line: the next append
// cuts the file back to its last line feed before it writes. An advisory
// lock (flock) is held from that look at the end to the cut-back, so no cut
// ever takes another run's line, nor leaves a fragment that another line is
// glued to. Only a regular file is taken, and none is waited on (a FIFO is
// refused).
class resultsFile {
 public:
  resultsFile() = default;
  resultsFile(const resultsFile&) = delete;
  resultsFile& operator=(const resultsFile&) = delete;
  ~resultsFile();

  // Opens the file for appending, creating it when missing; false when it
  // cannot be opened for writing.
  [[nodiscard]] bool open(const std::string& fileName);
  // Appends the line (line feed included) after the file's last whole line;
  // false when it is not in the file, which then holds its whole lines as
  // before.
  [[nodiscard]] bool append(const std::string& line);
  // Closes the file; false when closing reports an error.
  bool close();
  // The open file's descriptor, -1 when none is open.
  [[nodiscard]] int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

}  // namespace mirovandel
