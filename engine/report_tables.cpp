// The full report: the pump energy table and the node and link result
// tables, read back from the complete results file, with page-aware table
// headers, reporting limits and the secondary report file.

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/binaryfiles.h"
#include "engine/files.h"
#include "engine/model.h"
#include "engine/report.h"
#include "engine/status.h"

namespace hydra {

namespace {

// Indexed by statisticType. Type 4 is titled DIFFERENTIAL in place of its entry here, and a type
// of 5 or more falls back to the first entry.
constexpr std::string_view statisticTexts[] = {"NONE", "AVERAGE", "MINIMUM", "MAXIMUM", "RANGE"};

const reportFieldRecord& field(const model& m, int j) {
  return m.report.fields[static_cast<std::size_t>(j)];
}

// Name and units of a column; quality columns show the chemical.
std::string columnName(const model& m, int j) {
  return (j == QUALITY || j == LINKQUAL) ? m.options.chemicalName : field(m, j).name;
}
std::string columnUnits(const model& m, int j) {
  return (j == QUALITY || j == LINKQUAL) ? m.options.chemicalUnits : field(m, j).units;
}

// Checks an inclusive range of field codes, so callers can ask about all node columns or all link
// columns at once.
bool anyEnabled(const model& m, int first, int last) {
  for (int j = first; j <= last; ++j) {
    if (field(m, j).enabled) return true;
  }
  return false;
}

// A value is shown when it is at or below lowerLimit and at or above upperLimit; e.g. lower 50 and
// upper 20 show 20 through 50. Both tests are negated, so a NaN passes them and is shown.
bool withinReportLimits(const model& m, int j, double x) {
  const reportFieldRecord& r = field(m, j);
  return !(x > r.lowerLimit) && !(x < r.upperLimit);
}

std::string valueColumn(const model& m, int j, double x) {
  // Magnitudes over 1e6 switch to exponent form, e.g. 25000000 prints as 2.50e+07; other values
  // use the field's precision.
  if (std::abs(x) > 1e6) return formatText("%10.2e", x);
  return formatText("%10.*f", field(m, j).precision, x);
}

void writeColumnHeader(model& m, tableKind kind, bool continued, std::int32_t clock) {
  const bool nodes = kind == tableKind::node;
  const int first = nodes ? ELEV : LENGTH;
  const int last = nodes ? QUALITY : FRICTION;
  const char* what = nodes ? "Node" : "Link";
  std::string title;
  const int stat = m.options.statisticType;
  if (stat > 0) {
    const std::string text(stat == 4 ? std::string_view("DIFFERENTIAL")
                                     : statisticTexts[stat < 5 ? stat : 0]);
    title = formatText("%s %s Results:", text.c_str(), what);
  } else if (m.times.duration > 0) {
    title = formatText("%s Results at %s hrs:", what, clockTime(clock).c_str());
  } else {
    title = formatText("%s Results:", what);
  }
  if (continued) title += " (continued)";
  writeLine(m, title);

  // Each enabled column adds a 10-character cell after the 15-character ID column, and the dashed
  // rule covers them plus one; e.g. three columns give fillLine('-', 45), which is 46 dashes.
  int columns = 0;
  std::string names = formatText("%15s", "");
  std::string units = formatText("%-15s", what);
  for (int j = first; j <= last; ++j) {
    if (!field(m, j).enabled) continue;
    ++columns;
    names += formatText("%10s", columnName(m, j).c_str());
    units += formatText("%10s", columnUnits(m, j).c_str());
  }
  const std::string dashes = fillLine('-', 15 + 10 * columns);
  writeLine(m, dashes);
  writeLine(m, names);
  writeLine(m, units);
  writeLine(m, dashes);
}

void writeNodeTable(model& m, const periodValues& v, std::int32_t clock) {
  writeTableHeader(m, tableKind::node, false, clock);
  for (int i = 1; i <= m.counts.nodeCount; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    const nodeRecord& node = m.nodes[ii];
    // x is indexed by field code from ELEV to QUALITY, so those five codes must run from 0 to 4.
    const double x[5] = {node.elevation * m.unitFactors[ELEV], v.node[0][ii], v.node[1][ii],
                         v.node[2][ii], v.node[3][ii]};
    // A report mode other than 1 keeps only nodes flagged as reported; then every field's limits
    // are checked, enabled or not.
    if (m.report.nodeReport != 1 && !node.reported) continue;
    bool inside = true;
    for (int j = ELEV; j <= QUALITY; ++j) inside = inside && withinReportLimits(m, j, x[j]);
    if (!inside) continue;

    std::string row = formatText("%-15s", node.id.c_str());
    for (int j = ELEV; j <= QUALITY; ++j) {
      if (field(m, j).enabled) row += valueColumn(m, j, x[j]);
    }
    const int kind = nodeKind(m, i);
    if (kind > 0) row += "  " + std::string(nodeKindText(kind));
    // When the page is already full, the continued header is written first, so the new page opens
    // with column titles above the row.
    if (m.reportWriter.lineNumber == m.report.pageSize) {
      writeTableHeader(m, tableKind::node, true, clock);
    }
    writeLine(m, row);
  }
  writeLine(m, " ");
}

void writeLinkTable(model& m, const periodValues& v, std::int32_t clock) {
  writeTableHeader(m, tableKind::link, false, clock);
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const linkRecord& link = m.links[kk];
    // x is sized to FRICTION + 1 and indexed by field code; values from FLOW on come from the
    // period's link arrays at offset j - FLOW.
    double x[FRICTION + 1] = {};
    x[LENGTH] = link.length * m.unitFactors[LENGTH];
    // A pump's diameter field holds its pump index, not a size.
    x[DIAM] = link.type == PUMP ? 0.0 : link.diameter * m.unitFactors[DIAM];
    for (int j = FLOW; j <= FRICTION; ++j) x[j] = v.link[static_cast<std::size_t>(j - FLOW)][kk];
    if (m.report.linkReport != 1 && !link.reported) continue;
    bool inside = true;
    // Length is not checked against limits; the checks start at DIAM.
    for (int j = DIAM; j <= FRICTION; ++j) inside = inside && withinReportLimits(m, j, x[j]);
    if (!inside) continue;

    std::string row = formatText("%-15s", link.id.c_str());
    for (int j = LENGTH; j <= FRICTION; ++j) {
      if (!field(m, j).enabled) continue;
      if (j == STATUS) {
        // Status values print as words: 2 or less as closed, exactly 4 as active and anything else
        // as open.
        const char* state = x[j] <= 2.0 ? "closed" : (x[j] == 4.0 ? "active" : "open");
        row += formatText("%10s", state);
      } else {
        row += valueColumn(m, j, x[j]);
      }
    }
    // Link types after PIPE get their type text appended to the row.
    if (link.type > PIPE) row += "  " + std::string(linkTypeText(link.type));
    if (m.reportWriter.lineNumber == m.report.pageSize) {
      writeTableHeader(m, tableKind::link, true, clock);
    }
    writeLine(m, row);
  }
  writeLine(m, " ");
}

int writeEnergyTable(model& m) {
  // With no pumps nothing is read or written; a read error returns before any line is written.
  if (m.counts.pumpCount < 1) return 0;
  std::vector<energyRow> rows;
  float demandCharge = 0.0f;
  const int code = readEnergySection(m, rows, demandCharge);
  if (code != 0) return code;

  writeLine(m, " ");
  writeTableHeader(m, tableKind::energy, false);
  double totalCost = 0.0;
  for (const energyRow& r : rows) {
    const auto& x = r.values;
    // The total is each pump's cost column summed, with the demand charge added after the loop.
    totalCost += x[5];
    if (m.reportWriter.lineNumber == m.report.pageSize) {
      writeTableHeader(m, tableKind::energy, true);
    }
    writeLine(m, formatText("%-8s  %6.2f %6.2f %9.2f %9.2f %9.2f %9.2f",
                            m.links[static_cast<std::size_t>(r.link)].id.c_str(), x[0], x[1], x[2],
                            x[3], x[4], x[5]));
  }
  // The file holds the demand charge as peak kW times the rate.
  totalCost += demandCharge;
  writeLine(m, fillLine('-', 63));
  writeLine(m, formatText("%38s Demand Charge: %9.2f", "", static_cast<double>(demandCharge)));
  writeLine(m, formatText("%38s Total Cost:    %9.2f", "", totalCost));
  writeLine(m, " ");
  return 0;
}

int writeResultTables(model& m) {
  // Returns errNoResults when there is no results file, and 0 when both report modes are off or no
  // field is enabled.
  if (!m.files.outputFile) return errNoResults;
  if (m.report.nodeReport == 0 && m.report.linkReport == 0) return 0;
  const bool nodeTable = m.report.nodeReport > 0 && anyEnabled(m, ELEV, QUALITY);
  const bool linkTable = m.report.linkReport > 0 && anyEnabled(m, LENGTH, FRICTION);
  if (!anyEnabled(m, ELEV, FRICTION)) return 0;
  try {
    periodValues values;
    // The report has a clock of its own: the engine's hydraulic time is
    // not the report's business.
    std::int32_t clock = m.times.reportStart;
    for (int p = 0; p < m.counts.periodCount; ++p) {
      // A read error stops at that period and leaves the tables of earlier periods already
      // written; a failed allocation anywhere in the loop returns errMemory.
      const int code = readPeriodResults(m, p, values);
      if (code != 0) return code;
      if (nodeTable) writeNodeTable(m, values, clock);
      if (linkTable) writeLinkTable(m, values, clock);
      // Each period's clock is derived from the previous one by clockAfter, starting at
      // reportStart.
      clock = clockAfter(clock, m.times.reportStep);
    }
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  return 0;
}

int writeEnergyAndTables(model& m) {
  consoleMessage("\n  o Writing output report to " + m.files.reportFileName);
  int code = 0;
  if (m.report.energyReport) code = writeEnergyTable(m);
  // The tables are written even when the energy table fails, and the energy code is returned in
  // preference to the tables' code.
  const int tables = writeResultTables(m);
  return code != 0 ? code : tables;
}

}  // namespace

void writeTableHeader(model& m, tableKind kind, bool continued, std::int32_t clock) {
  // When fewer than 11 lines remain, blank lines fill the page so the next writeLine starts a new
  // one. E.g. with pageSize 60 and the count at 52, eight blanks bring it to 60, and the header's
  // first blank line opens the next page.
  if (m.report.reportEnabled && m.reportWriter.lineNumber + 11 > m.report.pageSize) {
    while (m.reportWriter.lineNumber < m.report.pageSize) writeLine(m, " ");
  }
  writeLine(m, " ");
  const char* more = continued ? " (continued)" : "";
  switch (kind) {
    case tableKind::status:
      writeLine(m, formatText("Hydraulic Status:%s", more));
      writeLine(m, fillLine('-', 70));
      break;
    case tableKind::energy:
      writeLine(m, formatText("Energy Usage:%s", more));
      writeLine(m, fillLine('-', 63));
      writeLine(m, "           Usage   Avg.     Kw-hr      Avg.      Peak      Cost");
      // Unit system 1 labels energy per cubic metre; any other value labels it per million
      // gallons.
      writeLine(m, formatText("Pump      Factor Effic.     %s        Kw        Kw      /day",
                              m.options.unitSystem == 1 ? "  /m3" : "/Mgal"));
      writeLine(m, fillLine('-', 63));
      break;
    case tableKind::node:
    case tableKind::link:
      writeColumnHeader(m, kind, continued, clock);
      break;
  }
}

int writeFullReport(model& m) {
  reportState& r = m.reportWriter;
  fileState& f = m.files;
  // The flag is cleared first, so only writes made during this call can turn into errSaveReport.
  r.reportWriteFailed = false;
  const std::string& second = f.secondReportFileName;
  int code = 0;

  if (second.empty()) {
    if (m.report.reportEnabled && f.reportFile != nullptr) code = writeEnergyAndTables(m);
  } else if (sameFileName(second, f.inputFileName) || sameFileName(second, f.reportFileName) ||
             sameFileName(second, f.outputFileName) || sameFileName(second, f.hydraulicsFileName)) {
    // Opening such a name for writing would truncate a file the engine reads
    // (the tables come from the results file): the primary report is used.
    code = writeEnergyAndTables(m);
  } else {
    // An open failure returns errOpenReport with nothing changed. Otherwise the secondary file
    // takes the place of reportFile, with reporting forced on so that it is paged, and it gets its
    // own summary; both settings are restored after the file is closed.
    filePtr secondary = openRegularFile(second, "w");
    if (!secondary) return errOpenReport;
    std::FILE* primary = f.reportFile;
    const std::uint8_t enabled = m.report.reportEnabled;
    f.reportFile = secondary.get();
    m.report.reportEnabled = 1;
    consoleMessage("\n  o Writing output report to " + second);
    if (m.report.summaryOn) writeSummary(m);
    if (m.report.energyReport) code = writeEnergyTable(m);
    const int tables = writeResultTables(m);
    if (code == 0) code = tables;
    // The stream is released from secondary before fclose, and a failed close counts as a failed
    // report write.
    if (std::fclose(secondary.release()) != 0) r.reportWriteFailed = true;
    f.reportFile = primary;
    m.report.reportEnabled = enabled;
  }

  // The primary report is flushed so that buffered write failures show up here; errSaveReport is
  // returned only when no other code was set.
  if (f.reportFile != nullptr && std::fflush(f.reportFile) != 0) r.reportWriteFailed = true;
  if (code == 0 && r.reportWriteFailed) code = errSaveReport;
  return code;
}

}  // namespace hydra
