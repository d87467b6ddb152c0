// The program against the files and the machine around it, run as a real
// process: a network that names a file of the run as its own, a hydraulics
// or scratch file that cannot be made, files that are no regular files, a
// file size limit, and identifiers the results line cannot carry. None of
// them may cost a file its contents, hang, or pass as a (failed) design.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/evaluation/driver_process.h"

#ifdef MIROVANDEL_BINARY

namespace {

using namespace driver_process;
namespace fs = std::filesystem;

// One junction fed by a reservoir; `options` go into [OPTIONS] after the
// water-age line (a later QUALITY line replaces it).
std::string smallNetwork(const std::string& options = "", const std::string& junction = "J1",
                         const std::string& pipe = "P1") {
  return "[JUNCTIONS]\n" + junction + " 10 5\n[RESERVOIRS]\nR1 70\n[PIPES]\n" + pipe + " R1 " +
         junction + " 100 200 120\n[OPTIONS]\nQuality AGE\n" + options + "\n[END]\n";
}

bool fileHasLine(const fs::path& p) { return fs::exists(p) && !readFile(p).empty(); }

class driverFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(dir.path() / "output"); }
  fs::path at(const std::string& name) const { return dir.path() / name; }
  void write(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }
  workDirectory dir;
};

// A network whose hydraulics file (saved or used) is the results file, the
// report or the network itself, under any spelling and whether the results
// file exists yet or not: refused before anything is written, every file as
// it was (the report too: it keeps the earlier run's text), and the message
// names the file.
TEST_F(driverFiles, NetworkNamingAFileOfTheRunTouchesNothing) {
  write("net.inp", smallNetwork());
  ASSERT_EQ(dir.run(args("u", "MODENA", "net")).exitCode, 0);
  const std::string earlier = readFile(at("output/u.out"));
  ASSERT_EQ(std::count(earlier.begin(), earlier.end(), '\n'), 1);
  const std::string earlierReport = readFile(at("output/u.out.$$$"));
  ASSERT_NE(earlierReport.find("Analysis ended"), std::string::npos);

  struct naming {
    std::string user, name;
  };
  const naming cases[] = {
      {"u", "output/u.out"},     {"u", "./output//u.out"}, {"u", "OUTPUT/U.OUT"},
      {"v", "output/./v.out"},   {"v", "output/v.out"},    // not made yet
      {"u", "output/u.out.$$$"}, {"u", "named.inp"},       {"u", "./named.inp"},
  };
  for (const naming& c : cases) {
    for (const std::string way : {"SAVE", "USE"}) {
      const std::string network = smallNetwork("Hydraulics " + way + " \"" + c.name + "\"");
      write("named.inp", network);
      const outcome r = dir.run(args(c.user, "MODENA", "named"));
      EXPECT_EQ(r.exitCode, -4) << way << " " << c.name;
      EXPECT_EQ(r.out, "File Error 301: identical file names (" + c.name + ").\n");
      EXPECT_EQ(readFile(at("output/u.out")), earlier) << way << " " << c.name;
      EXPECT_FALSE(fs::exists(at("output/v.out"))) << way << " " << c.name;
      EXPECT_EQ(readFile(at("named.inp")), network);
      EXPECT_EQ(readFile(at("output/u.out.$$$")), earlierReport) << way << " " << c.name;
      EXPECT_FALSE(fs::exists(at("output/v.out.$$$"))) << way << " " << c.name;
    }
  }
}

// The network, the results file and the report are three files, however
// they are linked: a report that is the results file or the network would
// be emptied when it is opened, a results file that is the network would
// get the line. Refused before anything is opened for writing, each file
// (and each dangling link) left as it was, the link named. A link to a name
// that differs only in letter case is another file here: no clash.
TEST_F(driverFiles, NetworkResultsFileAndReportAreThreeFiles) {
  enum which { network, results, report };
  struct clash {
    std::string user;
    which link, target;
    bool hard;         // a hard link, else a symbolic one
    bool earlierRun;   // the results file and report hold a run's output
    std::string named;  // the file the message names; empty: no clash
  };
  const clash cases[] = {
      {"a", report, results, false, true, "output/a.out.$$$"},
      {"b", report, results, true, true, "output/b.out.$$$"},
      {"c", results, report, false, true, "output/c.out.$$$"},
      {"d", results, network, false, true, "output/d.out"},
      {"e", results, network, true, false, "output/e.out"},
      {"f", network, results, false, true, "output/f.out"},
      {"g", report, network, false, true, "output/g.out.$$$"},
      {"h", report, network, true, false, "output/h.out.$$$"},
      {"i", report, results, false, false, "output/i.out.$$$"},  // dangling
      {"j", results, report, false, false, "output/j.out.$$$"},  // dangling
  };
  auto path = [this](const std::string& user, which w) {
    return at(w == network ? user + ".inp" : w == results ? "output/" + user + ".out"
                                                          : "output/" + user + ".out.$$$");
  };
  for (const clash& c : cases) {
    const fs::path link = path(c.user, c.link);
    const fs::path target = path(c.user, c.target);
    write(c.user + ".inp", smallNetwork());
    if (c.earlierRun) {
      ASSERT_EQ(dir.run(args(c.user, "MODENA", c.user)).exitCode, 0);
    }
    fs::remove(link);
    if (c.hard) fs::create_hard_link(target, link);
    else fs::create_symlink(target, link);
    std::vector<std::pair<bool, std::string>> before;
    for (const which w : {network, results, report})
      before.emplace_back(fs::exists(path(c.user, w)), readFile(path(c.user, w)));

    const outcome r = dir.run(args(c.user, "MODENA", c.user));
    EXPECT_EQ(r.exitCode, -4) << c.user << ": " << r.out;
    EXPECT_EQ(r.out, "File Error 301: identical file names (" + c.named + ").\n");
    for (const which w : {network, results, report}) {
      EXPECT_EQ(fs::exists(path(c.user, w)), before[w].first) << c.user << " file " << w;
      EXPECT_TRUE(readFile(path(c.user, w)) == before[w].second) << c.user << " file " << w;
    }
    EXPECT_TRUE(fs::is_symlink(link) || fs::hard_link_count(link) == 2) << c.user;
  }

  // The report a link to "output/K.OUT", the results file output/k.out.
  write("k.inp", smallNetwork());
  fs::create_symlink(at("output/K.OUT"), at("output/k.out.$$$"));
  const outcome r = dir.run(args("k", "MODENA", "k"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(fieldsOf(readFile(at("output/k.out"))).size(), 2034u);
  EXPECT_NE(readFile(at("output/K.OUT")).find("Analysis ended"), std::string::npos);
  EXPECT_EQ(readFile(at("k.inp")), smallNetwork());
}

// A report that is a link to the hydraulics file the network saves (hard,
// symbolic, or symbolic to where none is yet): the report is judged against
// the names the network gives before it is opened, so the run is refused
// with 301 naming the file, the saved file keeps every byte (the report was
// emptied over it before the network named it) and a dangling link makes
// no file.
TEST_F(driverFiles, ReportLinkedToTheSavedHydraulicsLeavesItAsItWas) {
  write("s.inp", smallNetwork("Hydraulics SAVE h.hyd"));
  ASSERT_EQ(dir.run(args("s", "MODENA", "s")).exitCode, 0);
  const std::string saved = readFile(at("h.hyd"));
  ASSERT_GT(saved.size(), 1000u);
  const std::string lines = readFile(at("output/s.out"));
  const fs::path report = at("output/s.out.$$$");
  for (const std::string kind : {"hard", "symbolic", "dangling"}) {
    const std::string name = kind == "dangling" ? "unborn.hyd" : "h.hyd";
    write("s.inp", smallNetwork("Hydraulics SAVE " + name));
    fs::remove(report);
    if (kind == "hard") fs::create_hard_link(at(name), report);
    else fs::create_symlink("../" + name, report);
    const outcome r = dir.run(args("s", "MODENA", "s"));
    EXPECT_EQ(r.exitCode, -4) << kind;
    EXPECT_EQ(r.out, "File Error 301: identical file names (" + name + ").\n") << kind;
    EXPECT_TRUE(readFile(at("h.hyd")) == saved) << kind << ": " << fs::file_size(at("h.hyd")) << " bytes";
    EXPECT_FALSE(fs::exists(at("unborn.hyd"))) << kind;
    EXPECT_TRUE(fs::is_symlink(report) || fs::hard_link_count(report) == 2) << kind;
    EXPECT_EQ(readFile(at("output/s.out")), lines) << kind;
  }
}

// A hydraulics file that cannot be created: a fault of the machine, not of
// the design. The run ends with -4 and the file named, and writes no results
// line. The study's water age runs beside its hydraulics and needs no
// scratch file, so a temporary directory that takes none costs nothing.
TEST_F(driverFiles, EnvironmentFaultEndsWithTheFileNamedAndNoLine) {
  write("f.inp", smallNetwork("Hydraulics SAVE /nonexistent/dir/h.hyd"));
  const outcome r = dir.run(args("f", "MODENA", "f"));
  EXPECT_EQ(r.exitCode, -4);
  EXPECT_EQ(r.out, "File Error 305: cannot open hydraulics file (/nonexistent/dir/h.hyd).\n");
  EXPECT_FALSE(fileHasLine(at("output/f.out")));

  write("t.inp", smallNetwork());
  const outcome sound = dir.run(args("t", "MODENA", "t"), "TMPDIR=/proc ");
  EXPECT_EQ(sound.exitCode, 0) << sound.out;
  EXPECT_TRUE(fileHasLine(at("output/t.out")));
}

// Only regular files are opened, none is waited on: a FIFO (without a
// reader it would block open, or the first write, forever) or a device in
// place of the results file, the report or the hydraulics file is refused
// at once with the usual message of that file. Each run is bounded by
// `timeout` (exit 124), so a hang fails instead of stopping the suite.
TEST_F(driverFiles, FilesThatAreNotRegularAreRefusedAtOnce) {
  auto fifo = [this](const std::string& name) { ASSERT_EQ(::mkfifo(at(name).c_str(), 0600), 0); };
  auto device = [this](const std::string& name) { fs::create_symlink("/dev/null", at(name)); };
  const std::string resultsError = "Error: unable to create results output file (output/";
  const std::string reportError = "Error: unable to create report file (output/";
  const std::string hydraulicsError = "File Error 305: cannot open hydraulics file (h";
  struct kind {
    std::string user, options;
    std::function<void()> make;
    int exitCode;
    std::string message;
  };
  const kind cases[] = {
      {"a", "", [&] { fifo("output/a.out"); }, -2, resultsError + "a.out).\n"},
      {"b", "", [&] { fifo("output/b.out.$$$"); }, -2, reportError + "b.out.$$$).\n"},
      {"c", "Hydraulics USE hc.hyd", [&] { fifo("hc.hyd"); }, -4, hydraulicsError + "c.hyd).\n"},
      {"d", "Hydraulics SAVE hd.hyd", [&] { fifo("hd.hyd"); }, -4, hydraulicsError + "d.hyd).\n"},
      {"e", "", [&] { device("output/e.out"); }, -2, resultsError + "e.out).\n"},
      {"f", "", [&] { device("output/f.out.$$$"); }, -2, reportError + "f.out.$$$).\n"},
      {"g", "Hydraulics SAVE hg.hyd", [&] { device("hg.hyd"); }, -4, hydraulicsError + "g.hyd).\n"},
  };
  for (const kind& c : cases) {
    c.make();
    write(c.user + ".inp", smallNetwork(c.options));
    const outcome r = dir.run(args(c.user, "MODENA", c.user), "timeout 20 ");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.user << ": " << r.out;
    EXPECT_EQ(r.out, c.message);
  }
  EXPECT_TRUE(fs::is_fifo(at("output/a.out")));
  EXPECT_TRUE(fs::is_fifo(at("hd.hyd")));
}

// A file size limit at or below the size the results file already has: the
// write fails whole (EFBIG), is reported like a full disk, and the file
// keeps its lines. A hydraulics file that outgrows the limit is a fault of
// the machine, with the file named and no line. The process is never ended
// by SIGXFSZ.
TEST_F(driverFiles, FileSizeLimitIsReportedNotFatal) {
  write("net.inp", smallNetwork());
  ASSERT_EQ(dir.run(args("u", "MODENA", "net")).exitCode, 0);
  const std::string earlier = readFile(at("output/u.out"));
  const std::string report = readFile(at("output/u.out.$$$"));
  for (const rlim_t limit : {static_cast<rlim_t>(earlier.size()), static_cast<rlim_t>(earlier.size() - 1)}) {
    ASSERT_GT(limit, report.size() + 200);  // the report still fits
    const outcome r = dir.runWithFileLimit(args("u", "MODENA", "net"), limit);
    EXPECT_EQ(r.exitCode, -2) << limit;
    EXPECT_EQ(r.out, "Error: unable to create results output file (output/u.out).\n");
    EXPECT_EQ(readFile(at("output/u.out")), earlier);
  }
  write("big.inp", smallNetwork("Hydraulics SAVE big.hyd\n[TIMES]\nDuration 168:00\nHydraulic Timestep 0:05"));
  const outcome r = dir.runWithFileLimit(args("big", "MODENA", "big"), 4096);
  EXPECT_EQ(r.exitCode, -4);
  EXPECT_EQ(r.out, "File Error 308: cannot save results to file (big.hyd).\n");
  EXPECT_FALSE(fileHasLine(at("output/big.out")));
}

// An identifier with a blank or a tab (quoted in the network file) in a
// field of the line would split it: refused for the reported nodes and the
// pipes, with the identifier named; a node the line does not report may
// hold one.
TEST_F(driverFiles, ReportedIdentifierWithABlankIsRefused) {
  write("node.inp", smallNetwork("", "\"J 1\""));
  write("pipe.inp", smallNetwork("", "J1", "\"P 1\""));
  write("tab.inp", smallNetwork("", "\"J\t1\""));
  const std::string why = " holds a blank or a control character, which would split its field of the "
                          "results line.\n";
  const std::pair<std::string, std::string> refused[] = {
      {"node", "Error: node identifier (J 1)" + why},
      {"pipe", "Error: pipe identifier (P 1)" + why},
      {"tab", "Error: node identifier (J\t1)" + why}};
  for (const auto& [stem, message] : refused) {
    const outcome r = dir.run(args(stem, "MODENA", stem));
    EXPECT_EQ(r.exitCode, -4) << stem;
    EXPECT_EQ(r.out, message);
    EXPECT_FALSE(fs::exists(at("output/" + stem + ".out")));
  }
  if (!fs::exists(designStem + ".inp")) GTEST_SKIP() << "examples/design-network.inp not present";
  // R1 is node 269, beyond the reported ones.
  const std::string design = readFile(designStem + ".inp");
  write("r1.inp", std::regex_replace(design, std::regex("(^|[ \\t\\n])R1(?=[ \\t\\r\\n])"), "$1\"R 1\""));
  ASSERT_NE(readFile(at("r1.inp")).find("\"R 1\""), std::string::npos);
  const outcome r = dir.run(args("r1", "MODENA", "r1"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(fieldsOf(readFile(at("output/r1.out"))).size(), 2034u);
}

}  // namespace

#endif  // MIROVANDEL_BINARY
