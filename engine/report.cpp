/*
 * Formats the plain-text report of a hydraulic run, and every line goes through writeLine.
 * writeLine puts a line feed and indent before the text, writes a page header when the line count
 * reaches the page size, and records a failed write in reportState instead of stopping. The other
 * functions build line text with formatText and take fixed texts for link types, statuses and node
 * kinds from tables. With these they write the input summary, trial lines, status-change lines and
 * error messages. writeHydraulicStatus keeps the last reported link and tank statuses in the
 * model, so each call writes only what changed. While lines are kept, writeLine and
 * writeStatusHeader record marks that the kept-range copier uses to write the lines again.
 */
#include "engine/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "engine/files.h"
#include "engine/model.h"
#include "engine/setup.h"
#include "engine/status.h"

namespace hydra {

namespace {

// True only when fwrite takes every byte; callers fold the result into an ok flag and go on
// writing rather than stopping at the first failure.
bool put(std::FILE* f, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

}  // namespace

// The header is a line feed, a form feed and another line feed, then the page number and at most
// 60 characters of the first title line; snprintf cuts anything past the 128-byte buffer.
std::string pageHeaderText(const model& m, int page) {
  char header[128];
  std::snprintf(header, sizeof header, "\n\f\n  Page %-d    %60.60s\n", page, m.options.titleLines[0].c_str());
  return header;
}

void writeLine(model& m, std::string_view text) {
  std::FILE* f = m.files.reportFile;
  // Without an open report file nothing is written and the line count does not move.
  if (f == nullptr) return;
  reportState& r = m.reportWriter;
  bool ok = true;
  // Paging applies only when reporting is enabled. For example, with pageSize 55 and the count at
  // 55, this call writes the next page's header, then its text, leaving the count at 4; the
  // restart at 3 counts the lines the header takes.
  if (m.report.reportEnabled && r.lineNumber == m.report.pageSize) {
    r.pageNumber += 1;
    ok = put(f, pageHeaderText(m, r.pageNumber)) && ok;
    r.lineNumber = 3;
  }
  // A kept line that a copy could not tell from two: marked.
  const bool marked = r.keepingLines && f == r.keptFile && text.find('\n') != std::string_view::npos;
  // The copier reads an unmarked kept line only up to its next line feed, so this line's start and
  // end offsets, with the paging after it, let it be copied whole.
  const std::int64_t start = marked ? ::ftello(f) : 0;
  ok = put(f, "\n  ") && ok;
  ok = put(f, text) && ok;
  r.lineNumber += 1;
  // A failed write only sets the flag; writeFullReport turns the flag into errSaveReport when it
  // has no other code to return.
  if (!ok) r.reportWriteFailed = true;
  // The mark holds the line and page numbers after this line, so the copier resumes its paging
  // from them.
  if (marked) r.keptMarks.push_back({start, ::ftello(f), r.lineNumber, r.pageNumber, false});
}

// Splits seconds into whole hours, minutes and what remains; e.g. 3725 gives 1 hour, 2 minutes and
// 5 seconds, printed as 1:02:05. Hours are not wrapped at 24, so 90000 prints as 25:00:00.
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
  // If localtime_r fails, the date text stays empty and the line is still written from the format
  // alone.
  if (localtime_r(&now, &local) != nullptr) {
    // The calendar text form, which ends with a line feed.
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
  }
  // Because the date text ends in a line feed, writeLine marks this line when lines are being
  // kept.
  writeLine(m, fillForm(format, text));
}

// A negative count gives an empty string; otherwise the length is one more than n, e.g.
// fillLine('-', 63) gives 64 dashes.
std::string fillLine(char c, int n) {
  return std::string(static_cast<std::size_t>(n < 0 ? 0 : n + 1), c);
}

// Only the same-file, open-hydraulics and save-results codes get a file name; every other code
// passes an empty name to statusText.
std::string errorText(const model& m, int code) {
  const fileState& f = m.files;
  std::string file;
  // The name recorded at the clash comes first, then the first clashing opened file, and only when
  // there is none the name derived from the model.
  if (code == errSameFileNames) {
    // The files openModel opens, then the files the input names.
    file = !f.clashingFileName.empty() ? f.clashingFileName
                                        : clashingOpenedFileName(f).value_or(clashingFileName(m));
  } else if (code == errOpenHydraulics || (code == errSaveResults && m.flags.hydraulicsOpen)) {
    // A short write while the hydraulic run is open is one to its
    // hydraulics file.
    if (f.hydraulicsFileMode != 2 && !f.hydraulicsFileName.empty()) {
      // A hydraulics file that has a name and a mode other than 2 is named directly. Otherwise the
      // message points at the temporary directory, worded by whether the scratch file could not be
      // made or could not be written.
      file = f.hydraulicsFileName;
    } else {
      file = (code == errOpenHydraulics ? "no scratch file can be made in " : "the scratch file in ") +
             temporaryDirectory(f.tempDirectory) + "; check TMPDIR";
    }
  }
  return statusText(code, file);
}

// errSaveReport goes only to the console hook and returns at once, so a failed report write does
// not lead to another report write and is not recorded as a file error.
void errorReport(model& m, int code) {
  const std::string text = errorText(m, code);
  if (code == errSaveReport) {
    consoleMessage(text);
    return;
  }
  reportState& r = m.reportWriter;
  if (code == errMemory) r.memoryExhausted = true;
  // Codes from errSameFileNames up to, but not including, errSaveReport count as file errors; only
  // the first is kept, and later ones leave it as it is.
  if (code >= errSameFileNames && code < errSaveReport && r.firstFileError == 0) {
    r.firstFileError = code;
    r.firstFileErrorText = text;
  }
  // The memory flag and the first file error are recorded even when the text itself is not
  // written.
  if (m.files.reportFile != nullptr && m.report.messagesOn) writeLine(m, text);
}

// Node numbers up to junctionCount are junctions; later nodes are found through tankIndex, and a
// tank record with zero area is a reservoir.
int nodeKind(const model& m, int node) {
  if (node <= m.counts.junctionCount) return 0;
  return m.tanks[static_cast<std::size_t>(m.tankIndex(node))].area == 0.0 ? 1 : 2;
}

// Both hooks have empty bodies, so any text passed to them is dropped.
void consoleMessage(std::string_view) {}
void consoleStatus(std::string_view) {}

// The first vsnprintf measures the length using a copy of the argument list, because a pass
// consumes the list it is given. The second writes into a string sized for the text plus its NUL,
// which is then trimmed away. E.g. "%-d" with 42 measures 2, fills 3 bytes and returns "42"; a
// count of zero or less returns an empty string.
std::string formatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return text;
}

// Each of these lookups returns an empty view for a code outside its table, so a bad code prints
// as blank text.
std::string_view linkTypeText(int type) {
  static constexpr std::array<std::string_view, 9> texts = {"CV",  "Pipe", "Pump", "PRV", "PSV",
                                                            "PBV", "FCV",  "TCV",  "GPV"};
  return type >= 0 && type < 9 ? texts[static_cast<std::size_t>(type)] : std::string_view();
}

std::string_view linkStatusText(int status) {
  static constexpr std::array<std::string_view, 10> texts = {
      "closed because cannot deliver head",
      "temporarily closed",
      "closed",
      "open",
      "active",
      "open but exceeds maximum flow",
      "open but cannot deliver flow",
      "open but cannot deliver pressure",
      "filling",
      "emptying"};
  return status >= 0 && status < 10 ? texts[static_cast<std::size_t>(status)] : std::string_view();
}

std::string_view nodeKindText(int kind) {
  static constexpr std::array<std::string_view, 3> texts = {"Junction", "Reservoir", "Tank"};
  return kind >= 0 && kind < 3 ? texts[static_cast<std::size_t>(kind)] : std::string_view();
}

namespace {

std::string_view headlossText(int formula) {
  static constexpr std::array<std::string_view, 3> texts = {"Hazen-Williams", "Darcy-Weisbach",
                                                            "Chezy-Manning"};
  return formula >= 0 && formula < 3 ? texts[static_cast<std::size_t>(formula)] : std::string_view();
}

// The argument of a "%s": a view is copied so that it ends in a NUL.
const char* cstr(const std::string& s) { return s.c_str(); }

// A lower limit of 1e10 or more, or an upper limit of -1e10 or less, prints no line for that side.
// The limits are printed as stored, with no unit factor applied.
void writeReportLimits(model& m, int field) {
  const reportFieldRecord& r = m.report.fields[static_cast<std::size_t>(field)];
  if (r.lowerLimit < 1e10) {
    writeLine(m, formatText("       with %s below %-.2f %s", cstr(r.name), r.lowerLimit, cstr(r.units)));
  }
  if (r.upperLimit > -1e10) {
    writeLine(m, formatText("       with %s above %-.2f %s", cstr(r.name), r.upperLimit, cstr(r.units)));
  }
}

// Status lines show the engine's hydraulic time, while the result tables carry a report clock of
// their own.
std::string clockColumn(const model& m) { return clockTime(m.times.hydraulicTime); }

const std::string& linkId(const model& m, int link) {
  return m.links[static_cast<std::size_t>(link)].id;
}

std::string linkTypeOf(const model& m, int link) {
  return std::string(linkTypeText(m.links[static_cast<std::size_t>(link)].type));
}

}  // namespace

void writeSummary(model& m) {
  const optionSettings& o = m.options;
  const timeSettings& t = m.times;
  for (const std::string& title : o.titleLines) {
    // Only non-empty titles are written, each cut to 70 characters by the format.
    if (!title.empty()) writeLine(m, formatText("%-.70s", cstr(title)));
  }
  writeLine(m, " ");

  // tankCount includes reservoirs, so reservoirs are counted by zero area and the tank line
  // subtracts them; e.g. three records with one of zero area print 1 reservoir and 2 tanks.
  int reservoirs = 0;
  for (int i = 1; i <= m.counts.tankCount; ++i) {
    if (m.tanks[static_cast<std::size_t>(i)].area == 0.0) ++reservoirs;
  }
  const std::string headloss(headlossText(o.headlossFormula));
  const reportFieldRecord& time = m.report.fields[TIME];
  writeLine(m, formatText("    Input Data File ................... %s", cstr(m.files.inputFileName)));
  writeLine(m, formatText("    Number of Junctions................ %-d", m.counts.junctionCount));
  writeLine(m, formatText("    Number of Reservoirs............... %-d", reservoirs));
  writeLine(m, formatText("    Number of Tanks ................... %-d", m.counts.tankCount - reservoirs));
  writeLine(m, formatText("    Number of Pipes ................... %-d", m.counts.pipeLinkCount));
  writeLine(m, formatText("    Number of Pumps ................... %-d", m.counts.pumpCount));
  writeLine(m, formatText("    Number of Valves .................. %-d", m.counts.valveCount));
  writeLine(m, formatText("    Headloss Formula .................. %s", cstr(headloss)));
  // The hydraulic step and the duration are held in seconds and are scaled by the TIME factor to
  // the units printed beside them.
  writeLine(m, formatText("    Hydraulic Timestep ................ %-.2f %s",
                          t.hydraulicStep * m.unitFactors[TIME], cstr(time.units)));
  writeLine(m, formatText("    Hydraulic Accuracy ................ %-.6f", o.hydraulicAccuracy));
  writeLine(m, formatText("    Status Check Frequency ............ %-d", o.checkFrequency));
  writeLine(m, formatText("    Maximum Trials Checked ............ %-d", o.maxCheck));
  writeLine(m, formatText("    Damping Limit Threshold ........... %-.6f", o.dampLimit));
  writeLine(m, formatText("    Maximum Trials .................... %-d", o.maxTrials));

  // With no quality type or a zero duration the analysis reads None and the step and tolerance
  // lines are left out. Type 1 names the chemical, type 3 the trace node, and any other type
  // prints Age.
  const bool quality = o.qualityType != 0 && t.duration > 0;
  if (!quality) {
    writeLine(m, "    Quality Analysis .................. None");
  } else if (o.qualityType == 1) {
    writeLine(m, formatText("    Quality Analysis .................. %s", cstr(o.chemicalName)));
  } else if (o.qualityType == 3) {
    const bool known = o.traceNode >= 1 && o.traceNode <= m.counts.nodeCount;
    const std::string id = known ? m.nodes[static_cast<std::size_t>(o.traceNode)].id : std::string();
    writeLine(m, formatText("    Quality Analysis .................. Trace From Node %s", cstr(id)));
  } else {
    writeLine(m, "    Quality Analysis .................. Age");
  }
  if (quality) {
    writeLine(m, formatText("    Water Quality Time Step ........... %-.2f min", t.qualityStep / 60.0));
    writeLine(m, formatText("    Water Quality Tolerance ........... %-.2f %s",
                            o.qualityTolerance * m.unitFactors[QUALITY],
                            cstr(m.report.fields[QUALITY].units)));
  }
  writeLine(m, formatText("    Specific Gravity .................. %-.2f", o.specificGravity));
  // Viscosity and diffusivity are printed as ratios to the fixed divisors written here.
  writeLine(m, formatText("    Relative Kinematic Viscosity ...... %-.2f", o.viscosity / 1.1e-5));
  writeLine(m, formatText("    Relative Chemical Diffusivity ..... %-.2f", o.diffusivity / 1.3e-8));
  writeLine(m, formatText("    Demand Multiplier ................. %-.2f", o.demandMultiplier));
  writeLine(m, formatText("    Total Duration .................... %-.2f %s",
                          t.duration * m.unitFactors[TIME], cstr(time.units)));

  // The criteria appear only when reporting is enabled; report modes above 2 are clamped so they
  // take the Selected text and the index stays in range.
  if (m.report.reportEnabled) {
    static constexpr const char* nodeChoice[] = {"       No Nodes", "       All Nodes",
                                                 "       Selected Nodes"};
    static constexpr const char* linkChoice[] = {"       No Links", "       All Links",
                                                 "       Selected Links"};
    writeLine(m, "    Reporting Criteria:");
    writeLine(m, nodeChoice[std::min<int>(m.report.nodeReport, 2)]);
    for (int j = DEMAND; j <= QUALITY; ++j) writeReportLimits(m, j);
    writeLine(m, linkChoice[std::min<int>(m.report.linkReport, 2)]);
    for (int j = DIAM; j <= HEADLOSS; ++j) writeReportLimits(m, j);
  }
  writeLine(m, " ");
}

// The offsets around the header let the copier pass over its original bytes and call
// writeStatusHeader again in their place. The null check keeps ftello off a missing stream.
void writeStatusHeader(model& m) {
  reportState& r = m.reportWriter;
  std::FILE* f = m.files.reportFile;
  const bool marked = r.keepingLines && f != nullptr && f == r.keptFile;
  const std::int64_t start = marked ? ::ftello(f) : 0;
  writeTableHeader(m, tableKind::status, false);
  if (marked) r.keptMarks.push_back({start, ::ftello(f), r.lineNumber, r.pageNumber, true});
}

// A trial count of 0 skips the balance line and writes only status changes. For example, with an
// accuracy of 0.001 a change of 0.0005 reads as balanced and 0.002 as unbalanced.
void writeHydraulicStatus(model& m, int trials, double relativeChange) {
  const std::string clock = clockColumn(m);
  if (trials > 0) {
    if (relativeChange <= m.options.hydraulicAccuracy) {
      writeLine(m, formatText("%10s: Balanced after %-d trials", cstr(clock), trials));
    } else {
      writeLine(m, formatText("%10s: Unbalanced after %-d trials (flow change = %-.6f)", cstr(clock),
                              trials, relativeChange));
    }
  }

  const int links = m.counts.linkCount;
  // oldStatuses holds the last reported status of each link at its link number, and of each tank
  // at linkCount plus its tank number. It grows, filled with zeros, when it is too short for those
  // slots.
  std::vector<std::uint8_t>& old = m.hydraulics.oldStatuses;
  const auto needed = static_cast<std::size_t>(links + m.counts.tankCount + 1);
  if (old.size() < needed) old.resize(needed, 0);

  for (int t = 1; t <= m.counts.tankCount; ++t) {
    const tankRecord& tank = m.tanks[static_cast<std::size_t>(t)];
    const auto node = static_cast<std::size_t>(tank.node);
    const double d = m.nodeDemands[node];
    std::uint8_t& before = old[static_cast<std::size_t>(links + t)];
    std::uint8_t now = before;
    // The tank's status follows its net demand: a magnitude under 0.001 reads as closed, a
    // positive demand as filling and a negative one as emptying. A NaN demand fails every test,
    // keeps the old status and so writes nothing.
    if (std::abs(d) < 0.001) {
      now = CLOSED;
    } else if (d > 0.0) {
      now = FILLING;
    } else if (d < 0.0) {
      now = EMPTYING;
    }
    // Only changes are written, and the stored status is updated afterwards, so the next call
    // compares against what was last reported.
    if (now == before) continue;
    const std::string status(linkStatusText(now));
    if (tank.area > 0.0) {
      // A tank reports its level as head minus elevation, converted by the HEAD factor; a
      // reservoir's line has no level.
      const double level = (m.nodeHeads[node] - m.nodes[node].elevation) * m.unitFactors[HEAD];
      writeLine(m, formatText("%10s: Tank %s is %s at %-.2f %s", cstr(clock), cstr(m.nodes[node].id),
                              cstr(status), level, cstr(m.report.fields[HEAD].units)));
    } else {
      writeLine(m, formatText("%10s: Reservoir %s is %s", cstr(clock), cstr(m.nodes[node].id),
                              cstr(status)));
    }
    before = now;
  }

  for (int k = 1; k <= links; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const std::uint8_t now = m.linkStatuses[kk];
    if (now == old[kk]) continue;
    const std::string type = linkTypeOf(m, k);
    const std::string to(linkStatusText(now));
    // At time zero there is no earlier state to compare with, so each line shows only the link's
    // current status.
    if (m.times.hydraulicTime == 0) {
      writeLine(m, formatText("%10s: %s %s %s", cstr(clock), cstr(type), cstr(linkId(m, k)), cstr(to)));
    } else {
      const std::string from(linkStatusText(old[kk]));
      writeLine(m, formatText("%10s: %s %s changed from %s to %s", cstr(clock), cstr(type),
                              cstr(linkId(m, k)), cstr(from), cstr(to)));
    }
    old[kk] = now;
  }
  writeLine(m, " ");
}

void writeTrialLine(model& m, int trial, double relativeChange) {
  // Trial 0 writes the heading with the clock; later trials write indented lines under it.
  if (trial == 0) {
    writeLine(m, formatText("%10s: Balancing the network:", cstr(clockColumn(m))));
  } else {
    writeLine(m, formatText("            Trial %2d: relative flow change = %-.6f", trial, relativeChange));
  }
}

void writeStatusChange(model& m, int link, std::uint8_t oldStatus, std::uint8_t newStatus) {
  const std::string type = linkTypeOf(m, link);
  // Equal statuses mean the setting changed. PRV, PSV and PBV settings are scaled by the pressure
  // factor, FCV settings by the flow factor, and other types print the raw value.
  if (oldStatus == newStatus) {
    double setting = m.linkSettings[static_cast<std::size_t>(link)];
    switch (m.links[static_cast<std::size_t>(link)].type) {
      case PRV:
      case PSV:
      case PBV: setting *= m.unitFactors[PRESSURE]; break;
      case FCV: setting *= m.unitFactors[FLOW]; break;
      default: break;
    }
    writeLine(m, formatText("            %s %s setting changed to %-.2f", cstr(type),
                            cstr(linkId(m, link)), setting));
    return;
  }
  // Statuses reduce to three classes: active, closed (any code up to CLOSED) and open (everything
  // else). Only a move between classes is written; two different codes above CLOSED that are not
  // ACTIVE both reduce to open and write nothing.
  auto reduce = [](std::uint8_t s) -> std::uint8_t {
    if (s == ACTIVE) return ACTIVE;
    return s <= CLOSED ? CLOSED : OPEN;
  };
  const std::uint8_t a = reduce(oldStatus);
  const std::uint8_t b = reduce(newStatus);
  if (a == b) return;
  const std::string from(linkStatusText(a));
  const std::string to(linkStatusText(b));
  writeLine(m, formatText("            %s %s switched from %s to %s", cstr(type), cstr(linkId(m, link)),
                          cstr(from), cstr(to)));
}

void writeControlAction(model& m, int link, int control) {
  // Control numbers start at 1; a number outside the table writes nothing.
  if (control < 1 || static_cast<std::size_t>(control) >= m.controls.size()) return;
  const controlRecord& c = m.controls[static_cast<std::size_t>(control)];
  const std::string clock = clockColumn(m);
  const std::string type = linkTypeOf(m, link);
  // Types 0 and 1 with a node inside 1..nodeCount name the controlling node and its kind, and
  // types 2 and 3 are written as timer controls. Any other combination writes nothing.
  if ((c.controlType == 0 || c.controlType == 1) && c.node >= 1 && c.node <= m.counts.nodeCount) {
    const std::string kind(nodeKindText(nodeKind(m, c.node)));
    writeLine(m, formatText("%10s: %s %s changed by %s %s control", cstr(clock), cstr(type),
                            cstr(linkId(m, link)), cstr(kind),
                            cstr(m.nodes[static_cast<std::size_t>(c.node)].id)));
  } else if (c.controlType == 2 || c.controlType == 3) {
    writeLine(m, formatText("%10s: %s %s changed by timer control", cstr(clock), cstr(type),
                            cstr(linkId(m, link))));
  }
}

void writeRuleAction(model& m, int link, std::string_view ruleLabel) {
  // The label is copied into a string so it can be passed as a NUL-terminated %s argument.
  const std::string label(ruleLabel);
  writeLine(m, formatText("%10s: %s %s changed by rule %s", cstr(clockColumn(m)), cstr(linkTypeOf(m, link)),
                          cstr(linkId(m, link)), cstr(label)));
}

}  // namespace hydra
