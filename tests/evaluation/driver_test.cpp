// The mirovandel program run as a real process in a fresh working directory:
// every exit road, and whole runs on the design network checked against
// figures the test works out from the network file itself.

#include <gtest/gtest.h>

#include "tests/evaluation/driver_process.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef MIROVANDEL_BINARY

namespace {

using namespace driver_process;
namespace fs = std::filesystem;

const std::string usageText =
    "\nUsage: mirovandel.exe <username> <modelname> <model2> <modelfile> <timesteps> <jobID> "
    "<commit|evaluate> [pipes [index choice]...]\n\nwhere:\n\n";

// ---- roads that need no network ----

TEST(driver, TooFewArgumentsGiveTheUsageText) {
  workDirectory dir;
  const outcome r = dir.run({"u", "MODENA", "x", "net", "24", "job"});
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.out, usageText);
}

TEST(driver, BadArgumentsAreRefusedBeforeAnyFile) {
  workDirectory dir;
  fs::create_directory(dir.path() / "output");
  const std::vector<std::vector<std::string>> cases{
      args("../escape", "MODENA", "net"), args("", "MODENA", "net"), args(".", "MODENA", "net"),
      args("a\\b", "MODENA", "net"), args("u", "MODENA", "net", {"PIPES", "330"}),
      args("u", "MODENA\nforged line", "net"),
      // Fields a reader splitting at Unicode white space would lose or split.
      {"u", "MODENA", "", "net", "24", "job", "evaluate"},
      {"u", "MODENA", "Second", "net", "24", "", "evaluate"},
      {"u", "MODENA", "Second", "net", "24", "job", ""},
      {"u", "MODENA", "Second", "net", "24", "job\u00a0-1", "evaluate"},
      {"u", "MODENA", "Second", "net", "24", "job\u0085-1", "evaluate"},
      {"u", "MODENA", "Second", "net", "24", "job", "eval\u2028uate"}};
  for (const auto& a : cases) {
    const outcome r = dir.run(a);
    EXPECT_EQ(r.exitCode, -1) << a[0] << " " << a[1];
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find("Time taken"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "output"));
}

TEST(driver, NetworkThatCannotBeOpenedEndsWithTheEngineTextAndThePathTried) {
  workDirectory dir;
  fs::create_directory(dir.path() / "output");
  std::ofstream(dir.path() / "net.inp") << "[END]\n";
  // The stem gets ".inp": a user who types the whole file name sees why it
  // is not found.
  for (const std::string stem : {"missing-network", "net.inp"}) {
    const outcome r = dir.run(args("u", "MODENA", stem));
    EXPECT_EQ(r.exitCode, -4);
    EXPECT_EQ(r.out, "File Error 302: cannot open input file (" + stem + ".inp).\n");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "output" / "u.out"));
}

TEST(driver, InputErrorsNameTheReportThatHoldsTheReasons) {
  workDirectory dir;
  fs::create_directory(dir.path() / "output");
  std::ofstream(dir.path() / "net.inp") << "[JUNCTIONS]\nJ1 ten 5\n[RESERVOIRS]\nR1 70\n"
                                           "[PIPES]\nP1 R1 J1 100 200 120\n[END]\n";
  const outcome r = dir.run(args("u", "MODENA", "net"));
  EXPECT_EQ(r.exitCode, -4);
  EXPECT_EQ(r.out,
            "Input Error 200: one or more errors in input file (the reasons are in "
            "output/u.out.$$$).\n");
  const std::string report = readFile(dir.path() / "output" / "u.out.$$$");
  EXPECT_NE(report.find("J1"), std::string::npos) << report;  // the offending line
  EXPECT_FALSE(fs::exists(dir.path() / "output" / "u.out"));
}

TEST(driver, MissingOutputDirectoryNamesTheReportFileThatFailedFirst) {
  workDirectory dir;
  std::ofstream(dir.path() / "net.inp") << "[END]\n";
  for (const std::string model : {"MODENA", "other"}) {
    const outcome r = dir.run(args("u", model, "net"));
    EXPECT_EQ(r.exitCode, -2);
    EXPECT_EQ(r.out, "Error: unable to create report file (output/u.out.$$$).\n");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "output"));
}

// ---- whole runs on the design network ----

struct pipeRow {
  std::string from, to;
  double length = 0.0;
};

// The [PIPES] section of the network file, in file order.
std::vector<std::pair<std::string, pipeRow>> readPipes(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::pair<std::string, pipeRow>> pipes;
  std::string line;
  bool inPipes = false;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find(';'));
    std::istringstream tokens(line);
    std::string id;
    if (!(tokens >> id)) continue;
    if (id[0] == '[') {
      inPipes = id == "[PIPES]";
      continue;
    }
    if (!inPipes) continue;
    pipeRow row;
    tokens >> row.from >> row.to >> row.length;
    pipes.emplace_back(id, row);
  }
  return pipes;
}

class designRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(designStem + ".inp")) GTEST_SKIP() << "examples/design-network.inp not present";
    fs::create_directory(dir.path() / "output");
  }
  std::string onlyLine(const std::string& user) {
    const std::string text = readFile(dir.path() / "output" / (user + ".out"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    return text;
  }
  static std::size_t nodeField(int node, int k) {
    return 11 + 4 * static_cast<std::size_t>(node - 1) + static_cast<std::size_t>(k - 1);
  }
  static std::size_t pipeField(int link, int k) {
    return 11 + 4 * 268 + 3 * static_cast<std::size_t>(link - 1) + static_cast<std::size_t>(k - 1);
  }
  workDirectory dir;
};

TEST_F(designRun, LineShapeAndTotalCostFromTheNetworkFile) {
  const auto pipes = readPipes(designStem + ".inp");
  ASSERT_EQ(pipes.size(), 317u);
  // Replace three pipes between junctions (rows 1, 9 and 13) and close one.
  const double unitCosts[] = {5.0, 7.48, 9.09, 10.89, 11.66, 13.7, 14.96,
                              17.47, 19.98, 22.2, 32.12, 36.07, 38.34};
  // Pipes between junctions that have three pipes or more each, so that
  // closing one cuts nothing off.
  std::map<std::string, int> degree;
  for (const auto& [id, row] : pipes) {
    ++degree[row.from];
    ++degree[row.to];
  }
  std::vector<std::size_t> inner;
  for (std::size_t k = 0; k < pipes.size(); ++k) {
    const pipeRow& row = pipes[k].second;
    if (row.from[0] == 'J' && row.to[0] == 'J' && degree[row.from] >= 3 && degree[row.to] >= 3)
      inner.push_back(k);
  }
  ASSERT_GT(inner.size(), 60u);
  const std::vector<std::pair<std::size_t, int>> design{
      {inner[10], 1}, {inner[20], 9}, {inner[40], 13}, {inner[60], 0}};
  std::vector<std::string> more{"pipes"};
  double expectedCost = 0.0;
  for (const auto& [k, choice] : design) {
    more.push_back(pipes[k].first);
    more.push_back(std::to_string(choice));
    if (choice > 0) expectedCost += unitCosts[choice - 1] * pipes[k].second.length;
  }
  const outcome r = dir.run(args("anna", "modena", designStem, more));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("Time taken: \\d+ seconds\\.\n")));
  EXPECT_TRUE(fs::exists(dir.path() / "output" / "anna.out.$$$"));

  const std::string line = onlyLine("anna");
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line.substr(line.size() - 2), " \n");
  EXPECT_EQ(line.find("  "), std::string::npos);
  const auto f = fieldsOf(line);
  ASSERT_EQ(f.size(), 2034u);
  EXPECT_TRUE(std::regex_match(f[0], std::regex(R"(\d\d/\d\d/\d{4}-\d\d:\d\d:\d\d)")));
  EXPECT_EQ(f[1], "modena");
  EXPECT_EQ(f[2], "Second");
  EXPECT_EQ(f[3], "job-1");
  EXPECT_EQ(f[4], "EVALUATE");
  const std::regex five(R"(-?\d+\.\d{5})"), two(R"(-?\d+\.\d{2})");
  for (std::size_t k = 5; k < 11; ++k) EXPECT_TRUE(std::regex_match(f[k], five)) << f[k];
  EXPECT_NEAR(std::stod(f[5]), expectedCost, 0.01);
  for (int i = 1; i <= 268; ++i) {
    EXPECT_EQ(f[nodeField(i, 1)][0], 'J');
    for (int k = 2; k <= 4; ++k) EXPECT_TRUE(std::regex_match(f[nodeField(i, k)], two)) << f[nodeField(i, k)];
  }
  std::map<std::string, std::string> shown;
  for (int j = 1; j <= 317; ++j) {
    EXPECT_TRUE(std::regex_match(f[pipeField(j, 2)], two));
    shown[f[pipeField(j, 1)]] = f[pipeField(j, 3)];
  }
  ASSERT_EQ(shown.size(), 317u);
  for (const auto& [k, choice] : design) EXPECT_EQ(shown[pipes[k].first], std::to_string(choice));
  EXPECT_EQ(shown[pipes[inner[11]].first], "-1");
}

TEST_F(designRun, CuttingOffAJunctionGivesDisconnectedNodes) {
  const auto pipes = readPipes(designStem + ".inp");
  ASSERT_EQ(pipes.size(), 317u);
  std::map<std::string, std::vector<std::string>> linksAt;
  for (const auto& [id, row] : pipes) {
    linksAt[row.from].push_back(id);
    linksAt[row.to].push_back(id);
  }
  // The first J junction that has more than one pipe: close all of them.
  std::string junction;
  for (const auto& [node, links] : linksAt) {
    if (node[0] == 'J' && links.size() > 1) {
      junction = node;
      break;
    }
  }
  ASSERT_FALSE(junction.empty());
  std::set<std::string> closed(linksAt[junction].begin(), linksAt[junction].end());
  // Every J node whose pipes are all closed is cut off.
  int expected = 0;
  for (const auto& [node, links] : linksAt) {
    if (node[0] != 'J') continue;
    bool all = true;
    for (const auto& l : links) all = all && closed.count(l) > 0;
    expected += all ? 1 : 0;
  }
  std::vector<std::string> more{"PIPES"};
  for (const auto& l : closed) {
    more.push_back(l);
    more.push_back("0");
  }
  const outcome r = dir.run(args("cut", "MODENA", designStem, more));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto f = fieldsOf(onlyLine("cut"));
  ASSERT_EQ(f.size(), 2034u);
  EXPECT_EQ(std::stod(f[10]), expected);  // "Disconnected Nodes"
  std::ostringstream high, low;
  high.setf(std::ios::fixed);
  low.setf(std::ios::fixed);
  high.precision(2);
  low.precision(2);
  high << static_cast<double>(static_cast<float>(1e18)) - 20.0;
  low << static_cast<double>(static_cast<float>(-1e18)) - 20.0;
  for (int i = 1; i <= 268; ++i) {
    EXPECT_EQ(f[nodeField(i, 2)], high.str());
    EXPECT_EQ(f[nodeField(i, 3)], low.str());
  }
}

// Values far out of range that were read as a better or a feasible design
// (a demand of 1e170 as none, a multiplier of 1e180 with no deficit, a
// pattern factor of 1e200) or as a failed one (a leak coefficient of 1e10, a
// valve setting of 1e308): refused when the network is read, -4, no line.
TEST_F(designRun, ValuesFarOutOfRangeAreRefusedWithoutALine) {
  const std::string network = readFile(designStem + ".inp");
  const std::pair<std::string, std::string> edits[] = {
      {"J1              \t31.02\t1.218", "J1              \t31.02\t1e170"},
      {" Demand Multiplier  \t1.0", " Demand Multiplier  \t1e180"},
      {"1               \t0.55", "1               \t1e200"},
      {"1.18\t1.72e-08", "1.18\t1e10"},
      {"[PATTERNS]", "[VALVES]\nV1 J260 J261 150 PRV 1e308 0\n\n[PATTERNS]"},
  };
  for (const auto& [from, to] : edits) {
    std::string edited = network;
    ASSERT_NE(edited.find(from), std::string::npos) << from;
    edited.replace(edited.find(from), from.size(), to);
    std::ofstream(dir.path() / "far.inp") << edited;
    const outcome r = dir.run(args("far", "MODENA", "far"));
    EXPECT_EQ(r.exitCode, -4) << to;
    EXPECT_EQ(r.out, "Input Error 200: one or more errors in input file (the reasons are in "
                     "output/far.out.$$$).\n")
        << to;
    EXPECT_TRUE(readFile(dir.path() / "output/far.out").empty()) << to;
  }
}

TEST_F(designRun, UnknownPipeEndsWithoutAResultsLine) {
  for (const std::string bad : {"no-such-pipe", "J1"}) {
    const outcome r = dir.run(args("u", "MODENA", designStem, {"PIPES", bad, "3"}));
    EXPECT_EQ(r.exitCode, -3);
    EXPECT_EQ(r.out, "Error: unknown pipe identifier (" + bad + ").\n");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "output" / "u.out"));
}

TEST_F(designRun, ResultsFileThatCannotBeWrittenGivesMinusTwo) {
  fs::create_directory(dir.path() / "output" / "u.out");  // a directory in its place
  const outcome r = dir.run(args("u", "MODENA", designStem));
  EXPECT_EQ(r.exitCode, -2);
  EXPECT_EQ(r.out, "Error: unable to create results output file (output/u.out).\n");
}

// A junction above its reservoir: every hydraulic step writes warnings to the
// report during the evaluation.
const char* const lowJunctionNetwork =
    "[JUNCTIONS]\nJ1 100 5\n[RESERVOIRS]\nR1 70\n[PIPES]\nP1 R1 J1 100 200 120\n"
    "[OPTIONS]\nQuality AGE\n[END]\n";

// A short write (the disk filled up in the middle of the line) is undone: the
// file keeps only whole lines. A run killed in the middle of its write left
// its line's first pages: the next run cuts them off, and its line starts on
// a line of its own.
TEST_F(designRun, ShortOrKilledAppendLeavesOnlyWholeLines) {
  ASSERT_EQ(dir.run(args("u", "MODENA", designStem, {"PIPES", "330", "0"})).exitCode, 0);
  const std::string first = onlyLine("u");
  const outcome full = dir.runWithFileLimit(args("u", "MODENA", designStem),
                                            static_cast<rlim_t>(first.size() * 3 / 2));
  EXPECT_EQ(full.exitCode, -2);
  EXPECT_EQ(full.out, "Error: unable to create results output file (output/u.out).\n");
  EXPECT_EQ(readFile(dir.path() / "output" / "u.out"), first);

  ASSERT_GT(first.size(), 5000u);
  std::ofstream(dir.path() / "output" / "u.out", std::ios::app) << first.substr(0, 5000);
  ASSERT_EQ(dir.run(args("u", "MODENA", designStem)).exitCode, 0);
  const std::string text = readFile(dir.path() / "output" / "u.out");
  ASSERT_EQ(text.substr(0, first.size()), first);
  const std::string second = text.substr(first.size());
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1);
  EXPECT_EQ(fieldsOf(second).size(), 2034u);
}

// A report on a full disk: at the open, before any evaluation time is spent;
// during the evaluation, after the line is written. Neither passes as success.
TEST_F(designRun, ReportThatCannotBeWrittenIsNoSuccess) {
  // The report's first lines (some 160 bytes) do not fit.
  const outcome r = dir.runWithFileLimit(args("u", "MODENA", designStem), 64);
  EXPECT_EQ(r.exitCode, -2);
  EXPECT_EQ(r.out, "Error: unable to write report file (output/u.out.$$$).\n");
  EXPECT_FALSE(fs::exists(dir.path() / "output" / "u.out"));

  // The report outgrows the limit while the results line stays below it.
  std::ofstream(dir.path() / "low.inp") << lowJunctionNetwork;
  const outcome late = dir.runWithFileLimit(args("v", "MODENA", "low"), 12000);
  EXPECT_EQ(late.exitCode, -2);
  EXPECT_EQ(late.out, "Error: unable to write report file (output/v.out.$$$).\n");
  const std::string line = onlyLine("v");
  EXPECT_EQ(fieldsOf(line).size(), 2034u);
}

// The results file is tried before the evaluation: a file that cannot be
// written costs no evaluation (the run's warnings never reach the report).
TEST_F(designRun, ResultsFileIsTriedBeforeTheEvaluation) {
  std::ofstream(dir.path() / "low.inp") << lowJunctionNetwork;
  ASSERT_EQ(dir.run(args("u", "MODENA", "low")).exitCode, 0);
  EXPECT_NE(readFile(dir.path() / "output" / "u.out.$$$").find("WARNING"), std::string::npos);

  fs::create_directory(dir.path() / "output" / "w.out");  // a directory in its place
  const outcome r = dir.run(args("w", "MODENA", "low"));
  EXPECT_EQ(r.exitCode, -2);
  EXPECT_EQ(r.out, "Error: unable to create results output file (output/w.out).\n");
  EXPECT_EQ(readFile(dir.path() / "output" / "w.out.$$$").find("WARNING"), std::string::npos);
}

TEST_F(designRun, AnotherModelNameRunsNoStudy) {
  const outcome r = dir.run(args("u", "MODENAX", designStem, {"PIPES", "330", "0"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("Time taken: \\d+ seconds\\.\n")));
  EXPECT_FALSE(fs::exists(dir.path() / "output" / "u.out"));
}

TEST_F(designRun, EightRunsAtOnceLeaveEightWholeLines) {
  std::string command = "cd " + quoted(dir.path().string()) + " && (";
  for (int i = 0; i < 8; ++i) {
    command += quoted(binary) + " same MODENA Second " + quoted(designStem) + " 24 job-" +
               std::to_string(i) + " commit PIPES 330 " + std::to_string(i % 2) + " >/dev/null & ";
  }
  command += "wait)";
  (void)dir.runShell(command);
  const std::string text = readFile(dir.path() / "output" / "same.out");
  std::istringstream lines(text);
  std::string line;
  std::set<std::string> jobs;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const auto f = fieldsOf(line);
    EXPECT_EQ(f.size(), 2034u);
    EXPECT_EQ(line.back(), ' ');
    if (f.size() > 3) jobs.insert(f[3]);
  }
  EXPECT_EQ(count, 8);
  EXPECT_EQ(jobs.size(), 8u);
  EXPECT_EQ(text.back(), '\n');
}

TEST(studyNetwork, PlainAndRenewedDesignsSolveWithoutPenalty) {
  // The network the study exists for (its real shape, perturbed): every
  // hydraulic step must solve, for the design as it stands and for one that
  // replaces ten pipes, so neither line may carry a penalty.
  const std::string stem = std::string(MIROVANDEL_SOURCE_DIR) + "/tests/data/study-shaped";
  workDirectory dir;
  fs::create_directory(dir.path() / "output");
  std::vector<std::string> renewed{"PIPES"};
  for (int pipe = 1; pipe <= 10; ++pipe) {
    renewed.push_back(std::to_string(pipe));
    renewed.push_back(std::to_string(3 + pipe));
  }
  for (const auto& more : {std::vector<std::string>{}, renewed}) {
    const outcome r = dir.run(args("study", "MODENA", stem, more));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  std::istringstream lines(readFile(dir.path() / "output" / "study.out"));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const auto f = fieldsOf(line);
    ASSERT_EQ(f.size(), 2034u);
    const double leakage = std::stod(f[6]);
    const double deficit = std::stod(f[8]);
    EXPECT_GT(leakage, 0.0);
    EXPECT_LT(leakage, 9999999.0);
    EXPECT_LT(deficit, 9999999.0);
    for (int i = 1; i <= 268; ++i) {
      const std::size_t at = 11 + 4 * static_cast<std::size_t>(i - 1);
      // Pressures of a solved network, not the extremes of a failed one.
      EXPECT_LT(std::fabs(std::stod(f[at + 1])), 1000.0) << f[at];
      EXPECT_LT(std::fabs(std::stod(f[at + 2])), 1000.0) << f[at];
    }
  }
  EXPECT_EQ(count, 2);
}

}  // namespace

#endif  // MIROVANDEL_BINARY
