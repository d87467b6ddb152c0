#include "engine/ardevan.h"
#include "engine/report.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() /
           ("mirovandel_lifecycle_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    input_ = (dir_ / "net.inp").string();
    std::ofstream(input_) << "[JUNCTIONS]\nJ1 10\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 100 12 130\n[END]\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string input_;
};

TEST_F(LifecycleTest, IdenticalNamesGive301AndWriteNothing) {
  hydra::ardevan e;
  const std::string report = (dir_ / "net.rpt").string();
  const std::string upper = input_.substr(0, input_.size() - 3) + "INP";
  const std::string dotted = (dir_ / "." / "net.inp").string();
  struct Case { std::string in, rpt, out; };
  const Case cases[] = {
      {input_, input_, ""},       // input and report
      {input_, upper, ""},        // same name in another letter case
      {input_, dotted, ""},       // two spellings of one existing file
      {input_, report, input_},   // input and output
      {input_, report, report},   // report and output
      {input_, "", ""},           // two empty names are equal
  };
  const std::string before = slurp(input_);
  for (const Case& c : cases) {
    EXPECT_EQ(e.openModel(c.in.c_str(), c.rpt.c_str(), c.out.c_str()), 301) << c.rpt << "|" << c.out;
    EXPECT_EQ(e.closeModel(), 0);
  }
  EXPECT_EQ(slurp(input_), before);
  EXPECT_FALSE(fs::exists(report));
}

// The text of 301 names the file as it was judged, also once the link that
// made the clash is gone again (worked out anew then, it named none): a
// report that was a link to a caller's file, and a hydraulics file and a
// second report named through such a link.
TEST_F(LifecycleTest, The301TextNamesTheFileAsItWasJudged) {
  const std::string results = (dir_ / "u.out").string();
  std::ofstream(results) << "an earlier line\n";
  const std::string link = (dir_ / "link").string();
  const std::string network = slurp(input_);
  struct Case {
    std::string report, section;  // the report's name; a section naming the link
  };
  const Case cases[] = {{link, ""},
                        {(dir_ / "net.rpt").string(), "[OPTIONS]\nHYDRAULICS SAVE \"" + link + "\""},
                        {(dir_ / "net.rpt").string(), "[REPORT]\nFILE \"" + link + "\""}};
  for (const Case& c : cases) {
    std::ofstream(input_) << network.substr(0, network.size() - 6) << c.section << "\n[END]\n";
    fs::create_symlink(results, link);
    hydra::ardevan e;
    e.setProtectedFiles({results});
    EXPECT_EQ(e.openModel(input_.c_str(), c.report.c_str(), ""), 301) << c.section;
    fs::remove(link);
    EXPECT_EQ(e.errorText(301), "File Error 301: identical file names (" + link + ").") << c.section;
    EXPECT_EQ(e.closeModel(), 0);
  }
  EXPECT_EQ(slurp(results), "an earlier line\n");
}

// A network may not name as a file of its own (hydraulics file saved or
// used, second report) a file the run already has: itself, the report or a
// file the caller protects, under any spelling, whether it exists yet or not.
// It is refused with 301 before anything of it is opened, the report
// included (which keeps what an earlier run wrote), and the text names the
// file.
TEST_F(LifecycleTest, NetworkNamingAFileOfTheRunGives301NamingIt) {
  const std::string report = (dir_ / "net.rpt").string();
  const std::string results = (dir_ / "u.out").string();
  const std::string unborn = (dir_ / "v.out").string();  // protected, not made yet
  std::ofstream(results) << "an earlier line\n";
  const std::string network = slurp(input_);
  const std::string d = dir_.string();
  struct naming {
    std::string section, line;
  };
  std::vector<naming> cases;
  for (const std::string& name : {results, d + "/./u.out", d + "/U.OUT", unborn, d + "//v.out",
                                 report, input_, d + "//net.inp"}) {
    cases.push_back({"[OPTIONS]", "HYDRAULICS SAVE \"" + name + "\""});
    cases.push_back({"[OPTIONS]", "HYDRAULICS USE \"" + name + "\""});
    cases.push_back({"[REPORT]", "FILE \"" + name + "\""});
  }
  for (const naming& c : cases) {
    const std::string name = c.line.substr(c.line.find('"') + 1, c.line.size() - c.line.find('"') - 2);
    std::ofstream(input_) << network.substr(0, network.size() - 6) << c.section << "\n" << c.line << "\n[END]\n";
    const std::string text = slurp(input_);
    std::ofstream(report) << "an earlier report\n";
    hydra::ardevan e;
    e.setProtectedFiles({results, unborn});
    EXPECT_EQ(e.openModel(input_.c_str(), report.c_str(), ""), 301) << c.line;
    const std::string expected = "File Error 301: identical file names (" + name + ").";
    EXPECT_EQ(e.errorText(301), expected);
    EXPECT_EQ(e.closeModel(), 0);
    EXPECT_EQ(slurp(input_), text);
    EXPECT_EQ(slurp(results), "an earlier line\n") << c.line;
    EXPECT_FALSE(fs::exists(unborn)) << c.line;
    EXPECT_EQ(slurp(report), "an earlier report\n") << c.line;
  }
  // Another name is fine, and a protected name is kept until changed.
  std::ofstream(input_) << network.substr(0, network.size() - 6) << "[OPTIONS]\nHYDRAULICS SAVE \""
                        << d << "/h.hyd\"\n[END]\n";
  hydra::ardevan e;
  e.setProtectedFiles({results});
  EXPECT_EQ(e.openModel(input_.c_str(), report.c_str(), ""), 0);
  EXPECT_EQ(e.closeModel(), 0);
  std::ofstream(input_) << network.substr(0, network.size() - 6) << "[OPTIONS]\nHYDRAULICS SAVE \""
                        << results << "\"\n[END]\n";
  EXPECT_EQ(e.openModel(input_.c_str(), report.c_str(), ""), 301);
  EXPECT_EQ(e.closeModel(), 0);
}

// A hydraulics file or a scratch file that cannot be made is a fault of the
// machine: the report names the file (or the temporary directory), and the
// engine keeps the first such error of the model for its caller.
TEST_F(LifecycleTest, HydraulicsFileThatCannotBeMadeGives305NamingIt) {
  const std::string report = (dir_ / "net.rpt").string();
  const std::string network = slurp(input_);
  const std::string missing = (dir_ / "no" / "such" / "h.hyd").string();
  std::ofstream(input_) << network.substr(0, network.size() - 6) << "[OPTIONS]\nHYDRAULICS SAVE \""
                        << missing << "\"\n[END]\n";
  hydra::ardevan e;
  ASSERT_EQ(e.openModel(input_.c_str(), report.c_str(), ""), 0);
  std::string text = "x";
  EXPECT_EQ(e.firstFileError(text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(e.solveHydraulics(), 305);
  const std::string expected = "File Error 305: cannot open hydraulics file (" + missing + ").";
  EXPECT_EQ(e.firstFileError(text), 305);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(e.openQuality(), 104);  // later errors are not file errors and change nothing
  EXPECT_EQ(e.firstFileError(text), 305);
  EXPECT_EQ(e.closeModel(), 0);
  EXPECT_NE(slurp(report).find(expected), std::string::npos);

  // A scratch file where the temporary directory takes none.
  std::ofstream(input_) << network;
  const char* kept = std::getenv("TMPDIR");
  const std::string keptText = kept == nullptr ? "" : kept;
  ::setenv("TMPDIR", "/proc", 1);
  ASSERT_EQ(e.openModel(input_.c_str(), report.c_str(), ""), 0);
  EXPECT_EQ(e.firstFileError(text), 0);  // a new model starts clean
  EXPECT_EQ(e.solveHydraulics(), 305);
  EXPECT_EQ(e.firstFileError(text), 305);
  EXPECT_EQ(text, "File Error 305: cannot open hydraulics file (no scratch file can be made in /proc; "
                  "check TMPDIR).");
  EXPECT_EQ(e.closeModel(), 0);
  if (kept == nullptr) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", keptText.c_str(), 1);
  EXPECT_NE(slurp(report).find(text), std::string::npos);
}

TEST_F(LifecycleTest, MissingInputGives302AndUnwritableReportGives303) {
  hydra::ardevan e;
  const std::string report = (dir_ / "r.rpt").string();
  EXPECT_EQ(e.openModel((dir_ / "none.inp").string().c_str(), report.c_str(), ""), 302);
  EXPECT_EQ(e.closeModel(), 0);
  EXPECT_EQ(e.openModel(input_.c_str(), (dir_ / "no" / "such" / "r.rpt").string().c_str(), ""), 303);
  EXPECT_EQ(e.closeModel(), 0);
}

TEST_F(LifecycleTest, CloseModelTwiceAndEveryOperationAfterItAnswers102) {
  hydra::ardevan e;
  EXPECT_EQ(e.closeModel(), 0);  // never opened
  EXPECT_EQ(e.closeModel(), 0);
  double v = 1.0;
  int n = 1;
  char id[32] = "x";
  EXPECT_EQ(e.getNodeValue(1, hydra::nodePressure, &v), 102);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(e.getLinkValue(1, hydra::linkFlow, &v), 102);
  EXPECT_EQ(e.getCount(hydra::countNodes, &n), 102);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(e.getNodeId(1, id), 102);
  EXPECT_STREQ(id, "");
  EXPECT_EQ(e.writeReportLine("x"), 102);
  EXPECT_EQ(e.openHydraulics(), 102);
  EXPECT_EQ(e.openQuality(), 102);
  EXPECT_EQ(e.closeHydraulics(), 102);
  EXPECT_EQ(e.closeQuality(), 102);
  EXPECT_EQ(e.saveModel("x.inp"), 102);
  EXPECT_EQ(e.solveHydraulicStep(), 102);
  EXPECT_EQ(e.countIsolatedJunctions(), 0);
}

TEST_F(LifecycleTest, ReportLinesGoThroughThePagedWriter) {
  const std::string report = (dir_ / "net.rpt").string();
  {
    hydra::ardevan e;
    hydra::model& m = e.state();
    m.files.reportFile = std::fopen(report.c_str(), "w");
    m.report.reportEnabled = 1;
    m.options.titleLines[0] = "Title";
    hydra::writeLine(m, "first");
    hydra::writeLine(m, "second");
    std::fclose(m.files.reportFile);
    m.files.reportFile = nullptr;
  }
  const std::string expected = std::string("\n\f\n  Page 1    ") + std::string(55, ' ') + "Title\n" +
                               "\n  first\n  second";
  EXPECT_EQ(slurp(report), expected);
}

TEST(ReportHelpers, ClockTimeAndFillLine) {
  EXPECT_EQ(hydra::clockTime(0), "0:00:00");
  EXPECT_EQ(hydra::clockTime(3661), "1:01:01");
  EXPECT_EQ(hydra::clockTime(26 * 3600), "26:00:00");
  EXPECT_EQ(hydra::fillLine('-', 3), "----");
}

}  // namespace
