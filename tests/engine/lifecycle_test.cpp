#include "engine/ardevan.h"
#include "engine/report.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
