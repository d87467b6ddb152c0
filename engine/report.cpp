#include "engine/report.h"

#include <cstdio>
#include <ctime>

#include "engine/model.h"
#include "engine/status.h"

namespace hydra {

namespace {

bool put(std::FILE* f, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

}  // namespace

void writeLine(model& m, std::string_view text) {
  std::FILE* f = m.files.reportFile;
  if (f == nullptr) return;
  reportState& r = m.reportWriter;
  bool ok = true;
  if (m.report.reportEnabled && r.lineNumber == m.report.pageSize) {
    r.pageNumber += 1;
    char header[128];
    std::snprintf(header, sizeof header, "\n\f\n  Page %-d    %60.60s\n", r.pageNumber,
                  m.options.titleLines[0].c_str());
    ok = put(f, header) && ok;
    r.lineNumber = 3;
  }
  ok = put(f, "\n  ") && ok;
  ok = put(f, text) && ok;
  r.lineNumber += 1;
  if (!ok) r.reportWriteFailed = true;
}

std::string clockTime(std::int32_t seconds) {
  const int hours = seconds / 3600;
  const int minutes = (seconds % 3600) / 60;
  const int secs = seconds - 3600 * hours - 60 * minutes;
  char text[40];
  std::snprintf(text, sizeof text, "%01d:%02d:%02d", hours, minutes, secs);
  return text;
}

void writeTimeLine(model& m, std::string_view format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64] = "";
  if (localtime_r(&now, &local) != nullptr) {
    // The calendar text form, which ends with a line feed.
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
  }
  writeLine(m, fillForm(format, text));
}

std::string fillLine(char c, int n) {
  return std::string(static_cast<std::size_t>(n < 0 ? 0 : n + 1), c);
}

void errorReport(model& m, int code) {
  const std::string text = statusText(code);
  if (code == errSaveReport) {
    consoleMessage(text);
    return;
  }
  if (m.files.reportFile != nullptr && m.report.messagesOn) writeLine(m, text);
}

int nodeKind(const model& m, int node) {
  if (node <= m.counts.junctionCount) return 0;
  return m.tanks[static_cast<std::size_t>(m.tankIndex(node))].area == 0.0 ? 1 : 2;
}

void consoleMessage(std::string_view) {}
void consoleStatus(std::string_view) {}

// The sections below are completed by the report component.
void writeSummary(model&) {}
void writeStatusHeader(model&) {}
void writeHydraulicStatus(model&, int, double) {}
void writeTrialLine(model&, int, double) {}
void writeStatusChange(model&, int, std::uint8_t, std::uint8_t) {}
void writeControlAction(model&, int, int) {}
void writeRuleAction(model&, int, std::string_view) {}
int writeFullReport(model&) { return 0; }

}  // namespace hydra
