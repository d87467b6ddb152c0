// The fuzz targets' own promises: which inputs they run, that a run writes
// nothing outside its scratch directory, that a study run ends as the
// program would, and that the work of one input stays bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/network_input.h"
#include "tests/fuzz/study_input.h"
#include "tests/temp_root.h"

namespace fs = std::filesystem;

namespace {

const std::string leakChain =
    "[JUNCTIONS]\n J1 10 10\n J2 15 5\n J3 12 0.5\n"
    "[RESERVOIRS]\n R 50\n"
    "[PIPES]\n P1 R J1 1000 200 130 0 Open 1.18 3e-7\n P2 J1 J2 800 100 110 0 Open 1.1 5e-7\n"
    " P3 J2 J3 50 25 100 0 Open 1.18 3e-6\n"
    "[PDD]\n TYPE BBLAWN\n"
    "[PDD_JUNCTIONS]\n J1 30 5\n J3 15 5\n"
    "[OPTIONS]\n Quality Age\n";

std::string readSource(const std::string& relative) {
  std::ifstream in(fs::path(MIROVANDEL_SOURCE_DIR) / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int runNetwork(const std::string& text) {
  return hydra::fuzz::runNetworkInput(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size());
}

hydra::fuzz::studyOutcome runStudy(const std::string& design, const std::string& network) {
  const std::string text = design + "\n" + network;
  return hydra::fuzz::runStudyInput(reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size());
}

// Field n (from 1) of a results line: every field ends with one blank.
std::string field(const std::string& line, int n) {
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) start = line.find(' ', start) + 1;
  return line.substr(start, line.find(' ', start) - start);
}

std::set<std::string> entriesOf(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Comment lines in front of a network: the input grows, the network stays.
std::string paddedTo(std::size_t bytes, const std::string& network) {
  const std::string line = "; " + std::string(78, 'x') + "\n";
  std::string text;
  while (text.size() + line.size() + network.size() <= bytes) text += line;
  return text + network;
}

TEST(fuzzHarness, InputsUpToAQuarterMebibyteAreRun) {
  // A network the reader refuses answers an input error; an input that is
  // not run, 0.
  const std::string refused = "[JUNCTIONS]\n J1 ten 5\n[END]\n";
  EXPECT_GE(runNetwork(paddedTo(100'000, refused)), 200);
  EXPECT_GE(runNetwork(paddedTo(hydra::fuzz::maxInputBytes, refused)), 200);
  EXPECT_EQ(runNetwork(paddedTo(hydra::fuzz::maxInputBytes + 100, refused) + ";"), 0);

  // The study network at twice its size still gets its whole evaluation.
  const std::string study = readSource("tests/data/study-shaped.inp");
  const hydra::fuzz::studyOutcome outcome = runStudy("", paddedTo(2 * study.size(), study));
  EXPECT_TRUE(outcome.ran);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_FALSE(outcome.budgetSpent);
  EXPECT_EQ(outcome.fault, "");
}

TEST(fuzzHarness, FilesTheNetworkNamesStayInTheScratchDirectory) {
  const fs::path outside = testTempRoot() / "fuzz-outside";
  fs::create_directories(outside);
  const fs::path workingDirectory = fs::current_path();
  const std::set<std::string> before = entriesOf(workingDirectory);
  for (const std::string& name : {(outside / "named.hyd").string(), std::string("named.hyd")}) {
    const std::string network = leakChain + "[OPTIONS]\n Hydraulics SAVE " + name +
                                "\n[REPORT]\n FILE " + name + ".rpt\n Status Yes\n[END]\n";
    EXPECT_EQ(runNetwork(network), 0) << name;
    EXPECT_EQ(runStudy("P2 3", network).exitCode, 0) << name;
    EXPECT_TRUE(fs::is_empty(outside)) << name;
    EXPECT_EQ(fs::current_path(), workingDirectory);
    EXPECT_EQ(entriesOf(workingDirectory), before) << name;
  }
}

TEST(fuzzHarness, StudyRunsEndAsTheProgramWould) {
  struct studyCase {
    std::string design;
    std::string network;
    bool ran;
    int exitCode;
    std::size_t lines;
  };
  const std::vector<studyCase> cases{
      {"", leakChain, true, 0, 1},
      {"P2 0 \tP3 13", leakChain, true, 0, 1},
      {"P2", leakChain, false, 0, 0},              // a pipe without a choice: usage
      {"P2 \x01", leakChain, false, 0, 0},         // a control character: refused
      {"P9 1", leakChain, true, -3, 0},            // no such pipe
      {"", "[JUNCTIONS]\n J1 ten 5\n", true, -4, 0},
      {"", "[JUNCTIONS]\n J1 10 5\n[RESERVOIRS]\n R 50\n[PIPES]\n P1 R J1 100 100 130\n", true, -4, 0},  // no water age
      {"", "", true, -4, 0},
  };
  for (const studyCase& c : cases) {
    const hydra::fuzz::studyOutcome outcome = runStudy(c.design, c.network);
    const std::string label = "design '" + c.design + "'";
    EXPECT_EQ(outcome.ran, c.ran) << label;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << label;
    EXPECT_EQ(outcome.fault, "") << label;
    const std::string& text = outcome.resultsText;
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.lines)
        << label;
    if (c.lines == 1) {
      // 11 fields, then 4 for each of the 268 reported nodes, 3 for each of the 317 pipes.
      EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 11 + 4 * 268 + 3 * 317) << label;
    }
  }
}

TEST(fuzzHarness, ATinyTimeStepSpendsTheBudgetAndEndsAsAFailedStep) {
  // One-second steps over the study's week: far more steps than the budget
  // allows, so the run ends as one whose step cannot be solved: the penalty.
  const hydra::fuzz::studyOutcome outcome =
      runStudy("", leakChain + "[TIMES]\n Hydraulic Timestep 0:00:01\n[OPTIONS]\n Quality Age\n");
  EXPECT_TRUE(outcome.budgetSpent);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.fault, "");
  EXPECT_EQ(field(outcome.resultsText, 9), "9999999.00000");  // Pressure Deficit
}

}  // namespace
