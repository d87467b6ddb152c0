// The results line and its timestamp, and the command-line choices read back
// from the line, on the scripted engine.

#include "evaluation/results_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <limits>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "evaluation/arguments.h"
#include "tests/evaluation/line_fields.h"
#include "tests/evaluation/scripted_engine.h"
#include "tests/temp_root.h"

namespace {

using telvo::solutionModena;

std::string fixed(double x, int digits) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(digits);
  out << x;
  return out.str();
}

TEST(padNumber, WidthAndFill) {
  EXPECT_EQ(mirovandel::padNumber(7, 2, '0'), "07");
  EXPECT_EQ(mirovandel::padNumber(123, 2, '0'), "123");
  EXPECT_EQ(mirovandel::padNumber(2016, 0, '0'), "2016");
  EXPECT_EQ(mirovandel::padNumber(-5, 3, '0'), "0-5");
}

TEST(timestamp, DayMonthYearHourMinuteSecond) {
  std::tm t{};
  t.tm_mday = 1;
  t.tm_mon = 0;
  t.tm_year = 117;
  EXPECT_EQ(mirovandel::timestampText(t), "01/01/2017-00:00:00 ");
  t = std::tm{};
  t.tm_mday = 31;
  t.tm_mon = 11;
  t.tm_year = 116;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(mirovandel::timestampText(t), "31/12/2016-23:59:59 ");
  t = std::tm{};
  t.tm_mday = 5;
  t.tm_mon = 2;
  t.tm_year = 116;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  EXPECT_EQ(mirovandel::timestampText(t), "05/03/2016-14:07:09 ");
  EXPECT_TRUE(std::regex_match(mirovandel::timestampText(std::time(nullptr)),
                               std::regex(R"(\d\d/\d\d/\d{4}-\d\d:\d\d:\d\d )")));
}

// The line's numbers are written without a stream; they must read exactly as
// printf's %.*f writes them: ties, negative values that round to zero, the
// largest and smallest doubles, infinities and NaN.
TEST(appendFixed, WritesWhatPrintfWrites) {
  const double values[] = {0.0, -0.0, 0.125, 0.375, 2.675, 1.005, -0.001, -0.004999, 0.005, 0.015,
                           -1.75, 168.0, 45.0, 1e-320, -1e-320, 123456789.987654321, 9.999995,
                           0.1 + 0.2, 1e22, 4.9406564584124654e-324, 1.7976931348623157e308,
                           -1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(), static_cast<double>(1e18F),
                           static_cast<double>(-1e18F) - 20.0};
  for (const int decimals : {2, 5}) {
    for (const double x : values) {
      std::array<char, 512> printed{};
      (void)std::snprintf(printed.data(), printed.size(), "%.*f", decimals, x);
      std::string text = "x ";
      mirovandel::appendFixed(text, x, decimals);
      EXPECT_EQ(text, std::string("x ") + printed.data()) << decimals << " places of " << x;
    }
  }
}

class resultsLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.pressure = [](int node, std::int32_t t) { return node == 3 ? 25.5 + t / 3600.0 : 18.25; };
    engine.linkLeak = 0.0005;
    study.initialise();
  }
  std::string line() {
    study.evaluate();
    return mirovandel::resultsLine({"05/03/2016-14:07:09 ", "modena", "Second-Model", "job-7", "EVALUATE"},
                                   study, engine);
  }
  // Position in the line of field k (from 1) of a node or pipe group.
  static std::size_t nodeField(int node, int k) {
    return 11 + 4 * static_cast<std::size_t>(node - 1) + static_cast<std::size_t>(k - 1);
  }
  static std::size_t pipeField(int link, int k) {
    return 11 + 4 * 268 + 3 * static_cast<std::size_t>(link - 1) + static_cast<std::size_t>(k - 1);
  }
  testing_support::scriptedEngine engine;
  solutionModena study{&engine};
};

TEST_F(resultsLineTest, ShapeAndNumberForms) {
  const std::string text = line();
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), " \n");
  EXPECT_EQ(text.find("  "), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const auto f = fieldsOf(text);
  ASSERT_EQ(f.size(), 2034u);
  EXPECT_EQ(f[0], "05/03/2016-14:07:09");
  EXPECT_EQ(f[1], "modena");
  EXPECT_EQ(f[2], "Second-Model");
  EXPECT_EQ(f[3], "job-7");
  EXPECT_EQ(f[4], "EVALUATE");
  const std::regex five(R"(-?\d+\.\d{5})"), two(R"(-?\d+\.\d{2})"), integer(R"(-?\d+)");
  // With "Second-Model" split in two, every later field moves by one.
  for (std::size_t k = 5; k < 11; ++k) EXPECT_TRUE(std::regex_match(f[k], five)) << f[k];
  EXPECT_EQ(f[5], "0.00000");
  EXPECT_EQ(f[8], fixed(study.pressureDeficit, 5));
  EXPECT_EQ(f[nodeField(1, 1)], "J1");
  EXPECT_EQ(f[nodeField(3, 2)], "5.50");    // lowest pressure 25.5
  EXPECT_EQ(f[nodeField(3, 3)], "29.50");   // highest 49.5
  EXPECT_EQ(f[nodeField(1, 2)], "-1.75");   // below 20 shows negative
  EXPECT_EQ(f[nodeField(1, 4)], "168.00");  // water age
  EXPECT_EQ(f[nodeField(268, 1)], "J268");
  for (int j = 1; j <= 317; ++j) {
    EXPECT_EQ(f[pipeField(j, 1)], std::to_string(j + 13));
    EXPECT_TRUE(std::regex_match(f[pipeField(j, 2)], two));
    EXPECT_TRUE(std::regex_match(f[pipeField(j, 3)], integer));
  }
  EXPECT_EQ(f[pipeField(1, 2)], "45.00");  // 25 samples of 0.0005 x 3600
  EXPECT_EQ(f[pipeField(1, 3)], "-1");
}

// Choices given through the command-line mapping and read back from the line.
TEST_F(resultsLineTest, ChoiceMappingAndItsInverse) {
  struct row {
    const char* pipe;
    const char* choice;
    const char* shown;
  };
  const row rows[] = {
      {"14", "-7", "0"},  {"15", "-2", "0"},  {"16", "-1", "-1"}, {"17", "0", "0"},
      {"18", "1", "1"},   {"19", "13", "13"}, {"20", "14", "13"}, {"21", "99", "13"},
      {"22", "abc", "0"}, {"23", "330", "13"}, {"24", "7xyz", "7"}, {"25", "  +5", "5"},
      {"26", "99999999999", "13"}, {"27", "-99999999999", "0"}, {"28", "2147483647", "13"},
      {"330", "5", "-1"},  // the close-or-keep pipe keeps on any replacement
  };
  for (const row& r : rows) {
    int link = 0;
    (void)engine.getLinkIndex(r.pipe, &link);
    ASSERT_GT(link, 0);
    study.decisionVariables.at(static_cast<std::size_t>(link - 1))
        ->setIndex(mirovandel::choiceToIndex(mirovandel::readChoice(r.choice)));
  }
  const auto f = fieldsOf(line());
  ASSERT_EQ(f.size(), 2034u);
  for (const row& r : rows) {
    int link = 0;
    (void)engine.getLinkIndex(r.pipe, &link);
    EXPECT_EQ(f[pipeField(link, 1)], r.pipe);
    EXPECT_EQ(f[pipeField(link, 3)], r.shown) << "pipe " << r.pipe << " choice " << r.choice;
  }
  // Pipe "330" closed is shown closed; a later choice for a pipe wins.
  study.decisionVariables.at(316)->setIndex(mirovandel::choiceToIndex(0));
  study.decisionVariables.at(0)->setIndex(mirovandel::choiceToIndex(mirovandel::readChoice("5")));
  const auto g = fieldsOf(line());
  EXPECT_EQ(g[pipeField(317, 3)], "0");
  EXPECT_EQ(g[pipeField(1, 3)], "5");
}

TEST(readChoice, ReadsLikeAtolAndSaturates) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"-7", -7}, {"13", 13}, {"", 0}, {"x1", 0}, {" \t-3z", -3}, {"+", 0}, {"--1", 0},
      {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"-2147483648", -2147483648},
      {"-99999999999999999999", -2147483648}};
  for (const auto& [text, value] : cases) EXPECT_EQ(mirovandel::readChoice(text), value) << text;
}

}  // namespace

namespace {

TEST(resultsFile, AppendsWholeLinesAndReportsFailure) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mirovandel-append-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "u.out").string();
  const std::string big(100000, 'x');
  for (const std::string& line : {std::string("first \n"), big + " \n"}) {
    mirovandel::resultsFile results;
    ASSERT_TRUE(results.open(file));
    EXPECT_TRUE(results.append(line));
    EXPECT_TRUE(results.close());
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "first \n" + big + " \n");
  mirovandel::resultsFile results;
  EXPECT_FALSE(results.open((dir / "missing" / "u.out").string()));
  EXPECT_FALSE(results.append("x\n"));
  EXPECT_FALSE(results.open(dir.string()));  // a directory
  fs::remove_all(dir);
}

}  // namespace

namespace {

// One run meets a short write (its file size limit cuts its line part-way)
// while another run appends line after line to the same file. The cut-back
// of the short line must neither take one of the other run's lines nor
// leave a fragment that one of them is glued to: the lock holds the other
// writer off from the short write to the cut-back.
TEST(resultsFile, ShortWriteRacingAnotherWriterLeavesOnlyItsWholeLines) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mirovandel-race-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "u.out").string();
  // The other writer's lines stay far below the short writer's limit, so the
  // short writer's line is always cut part-way, never refused whole.
  constexpr int otherLines = 3000;
  constexpr rlim_t limit = 200000;
  const std::string shortLine = std::string(400000, 's') + "\n";
  auto otherLine = [](int k) {
    std::string line = "w" + std::to_string(k);
    return line + std::string(24 - line.size(), '.') + "\n";
  };

  for (int round = 0; round < 12; ++round) {
    { std::ofstream(file, std::ios::trunc); }
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      char byte = 0;
      const rlimit cut{limit, limit};
      if (::read(go[0], &byte, 1) != 1 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
          ::setrlimit(RLIMIT_FSIZE, &cut) != 0)
        ::_exit(2);
      mirovandel::resultsFile results;
      if (!results.open(file)) ::_exit(3);
      ::_exit(results.append(shortLine) ? 1 : 0);
    }
    ::close(go[0]);
    mirovandel::resultsFile results;
    ASSERT_TRUE(results.open(file));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    int told = 0;
    for (int k = 0; k < otherLines; ++k) told += results.append(otherLine(k)) ? 1 : 0;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut line must be reported as not written";
    EXPECT_EQ(told, otherLines);

    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string expected;
    for (int k = 0; k < otherLines; ++k) expected += otherLine(k);
    ASSERT_EQ(content.str().size(), expected.size()) << "round " << round;
    ASSERT_EQ(content.str(), expected) << "round " << round;
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// What a run killed in the middle of its append left behind (the start of
// its line, no line feed) is cut off before the next line goes in; whole
// lines stay. A fragment longer than the piece read at a time, and line
// feeds just before and at such a piece's start, find the same end.
TEST(resultsFile, AppendCutsOffAKilledWritersFragment) {
  const fs::path file = testTempRoot() / "fragment.out";
  const std::string line = "j-new 1.00 \n";
  const std::string a = "j-1 2.00 \n";
  const std::string b = "j-2 3.00 \n";
  struct row {
    std::string before, kept;
  };
  const row rows[] = {
      {"", ""},
      {a, a},
      {a + b, a + b},
      {a + "j-3 4.0", a},
      {a + b + "j", a + b},
      {"j-3 4.00 no line feed at all", ""},
      {a + std::string(65535, 'x'), a},
      {a + std::string(65536, 'x'), a},
      {a + std::string(200000, 'x'), a},
      {std::string(200000, 'x'), ""},
  };
  for (const row& r : rows) {
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << r.before; }
    mirovandel::resultsFile results;
    ASSERT_TRUE(results.open(file.string()));
    EXPECT_TRUE(results.append(line));
    EXPECT_TRUE(results.close());
    EXPECT_EQ(contentOf(file), r.kept + line) << "before: " << r.before.substr(0, 40) << " ("
                                              << r.before.size() << " bytes)";
  }
}

// Writers killed (SIGKILL) in the middle of a long line while they hold the
// lock, with others waiting for it: each killed writer's fragment is gone
// before the next line goes in, so the file holds exactly the lines of the
// writers that were told their line is in, each whole and once.
TEST(resultsFile, WritersKilledMidLineLeaveNoFragment) {
  const fs::path file = testTempRoot() / "killed.out";
  { std::ofstream(file, std::ios::trunc); }
  constexpr int rounds = 8;
  constexpr int waiting = 3;  // writers queued behind each killed one
  auto lineOf = [](const std::string& who) {
    std::string line = who + " ";
    for (int k = 0; line.size() < 27000; ++k) line += std::to_string(k % 1000) + ".25 ";
    return line + "\n";
  };
  std::vector<std::string> expected;
  for (int round = 0; round < rounds; ++round) {
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
      // Takes the lock and writes the first pages of its line, as a run does
      // when the kernel stops its write between two pages, then waits for
      // its end.
      ::close(held[0]);
      const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
      const std::string line = lineOf("killed-" + std::to_string(round));
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 ||
          ::write(fd, line.data(), 4096 + 904 * static_cast<std::size_t>(round % 3)) <= 0 ||
          ::write(held[1], "h", 1) != 1)
        ::_exit(2);
      for (;;) ::pause();
    }
    ::close(held[1]);
    char byte = 0;
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    ::close(held[0]);
    std::vector<pid_t> writers;
    for (int w = 0; w < waiting; ++w) {
      const std::string who = "job-" + std::to_string(round) + "-" + std::to_string(w);
      expected.push_back(lineOf(who));
      const pid_t writer = ::fork();
      ASSERT_GE(writer, 0);
      if (writer == 0) {
        mirovandel::resultsFile results;
        ::_exit(results.open(file.string()) && results.append(lineOf(who)) && results.close() ? 0 : 1);
      }
      writers.push_back(writer);
    }
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    EXPECT_TRUE(WIFSIGNALED(status));
    for (const pid_t writer : writers) {
      ASSERT_EQ(::waitpid(writer, &status, 0), writer);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
  }
  std::vector<std::string> lines;
  std::istringstream text(contentOf(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line + "\n");
  EXPECT_EQ(contentOf(file).back(), '\n');
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_TRUE(lines == expected) << "a line is broken, glued or missing";
}

}  // namespace
