// Golden output: every design of tests/data/golden/cases.txt, run by the
// built program on the design network and on the study-shaped network, must
// give the results line, report file and console text kept under
// tests/data/golden/ byte for byte. Only what changes from run to run is
// masked: the timestamp of the results line, the "Analysis begun" and
// "Analysis ended" times of the report and the seconds of "Time taken".
// The expected files come from scripts/golden-update, run only when a change
// of output is intended.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#ifdef MIROVANDEL_BINARY

namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = MIROVANDEL_SOURCE_DIR;
const fs::path goldenDir = sourceDir / "tests" / "data" / "golden";

struct goldenCase {
  std::string network;  // "design" or "study"
  std::string name;
  std::vector<std::string> pipes;  // "PIPES" and the pairs, or nothing
};

void PrintTo(const goldenCase& c, std::ostream* out) { *out << c.network << " " << c.name; }

std::vector<goldenCase> readCases() {
  std::vector<goldenCase> cases;
  std::ifstream in(goldenDir / "cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    goldenCase c;
    if (!(words >> c.network) || c.network[0] == '#') continue;
    words >> c.name;
    for (std::string w; words >> w;) c.pipes.push_back(w);
    cases.push_back(std::move(c));
  }
  return cases;
}

fs::path networkFile(const std::string& network) {
  return network == "design" ? sourceDir / "examples" / "design-network.inp"
                             : sourceDir / "tests" / "data" / "study-shaped.inp";
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Applies mask to every line of text (lines end with '\n').
template <typename Mask>
std::string maskLines(const std::string& text, Mask mask) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += mask(text.substr(start, end - start));
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

// "DD/MM/YYYY-hh:mm:ss " at the start of a results line.
std::string maskTimestamp(const std::string& line) {
  const std::string shape = "00/00/0000-00:00:00 ";
  if (line.size() < shape.size()) return line;
  for (std::size_t k = 0; k < shape.size(); ++k) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[k])) != 0;
    if (shape[k] == '0' ? !digit : line[k] != shape[k]) return line;
  }
  return "<timestamp> " + line.substr(shape.size());
}

std::string maskReportTime(const std::string& line) {
  for (const std::string head : {"  Analysis begun ", "  Analysis ended "}) {
    if (line.compare(0, head.size(), head) == 0) return head + "<time>";
  }
  return line;
}

std::string maskSeconds(const std::string& line) {
  const std::string head = "Time taken: ", tail = " seconds.";
  if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return line;
  const std::string digits = line.substr(head.size(), line.size() - head.size() - tail.size());
  const bool allDigits = std::all_of(digits.begin(), digits.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
  return allDigits ? head + "<seconds>" + tail : line;
}

// Where two texts part, with a little of each around it, so a failure names
// the field rather than printing kilobytes.
std::string firstDifference(const std::string& expected, const std::string& actual) {
  const auto parted = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto at = static_cast<std::size_t>(parted.first - expected.begin());
  const std::size_t from = at < 60 ? 0 : at - 60;
  const auto field = std::count(expected.begin(), parted.first, ' ');
  return "byte " + std::to_string(at) + " (blank-separated field " + std::to_string(field) +
         ")\n  expected: ..." + expected.substr(from, 120) + "\n  actual:   ..." +
         actual.substr(from, 120);
}

// What a difference may come from beyond the program itself: the C library
// picks its pow by the CPU's features, so a CPU without FMA can differ from
// one with it in the last printed digits of a few values (2 of 74 lines
// when measured).
std::string cpuNote() {
#if defined(__x86_64__) || defined(__i386__)
  const bool fma = __builtin_cpu_supports("fma") != 0;
  const std::string has = fma ? "has FMA" : "has no FMA";
#else
  const std::string has = "was not asked for FMA (no x86 CPU)";
#endif
  return "this CPU " + has +
         ": the C library picks its pow by CPU, so on a CPU without FMA (or with it, if the kept "
         "outputs came from one without) the last printed digits of a few values can differ";
}

// The failure message of one output that differs from the kept one.
std::string differenceMessage(const std::string& what, const std::string& expected, const std::string& actual) {
  return what + " differs at " + firstDifference(expected, actual) + "\n  " + cpuNote();
}

TEST(GoldenOutput, ADifferenceNamesTheCpuFeatureThatMatters) {
  const std::string message = differenceMessage("results line", "a 1.25 b", "a 1.26 b");
  EXPECT_NE(message.find("results line differs at byte 5 (blank-separated field 1)"), std::string::npos)
      << message;
#if defined(__x86_64__) || defined(__i386__)
  const std::string has = __builtin_cpu_supports("fma") ? "this CPU has FMA:" : "this CPU has no FMA:";
  EXPECT_NE(message.find(has), std::string::npos) << message;
#endif
  EXPECT_NE(message.find("picks its pow by CPU"), std::string::npos) << message;
}

class goldenRun : public ::testing::TestWithParam<goldenCase> {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("mirovandel-golden-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "output");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_P(goldenRun, OutputIsByteIdenticalToTheKeptOne) {
  const goldenCase& c = GetParam();
  const fs::path expected = goldenDir / c.network;
  ASSERT_TRUE(fs::exists(expected / (c.name + ".line"))) << "run scripts/golden-update";
  // The network sits in the working directory under a short name, so the
  // report's input-file line does not depend on where the sources are.
  fs::copy_file(networkFile(c.network), dir_ / (c.network + ".inp"));
  std::string command = "cd " + quoted(dir_.string()) + " && " + quoted(MIROVANDEL_BINARY) +
                        " " + quoted(c.name) + " MODENA golden " + c.network + " 24 " +
                        quoted(c.name) + " evaluate";
  for (const auto& w : c.pipes) command += " " + quoted(w);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string console;
  char buffer[4096];
  for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    console.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << console;

  const struct {
    const char* what;
    std::string expected, actual;
  } outputs[] = {
      {"results line", readFile(expected / (c.name + ".line")),
       maskLines(readFile(dir_ / "output" / (c.name + ".out")), maskTimestamp)},
      {"report file", readFile(expected / (c.name + ".report")),
       maskLines(readFile(dir_ / "output" / (c.name + ".out.$$$")), maskReportTime)},
      {"console", readFile(expected / (c.name + ".console")), maskLines(console, maskSeconds)},
  };
  for (const auto& o : outputs) {
    EXPECT_FALSE(o.expected.empty()) << o.what;
    EXPECT_TRUE(o.expected == o.actual) << differenceMessage(o.what, o.expected, o.actual);
  }
}

INSTANTIATE_TEST_SUITE_P(
    golden, goldenRun, ::testing::ValuesIn(readCases()),
    [](const ::testing::TestParamInfo<goldenCase>& info) {
      return info.param.network + "_" + info.param.name;
    });

}  // namespace

#endif  // MIROVANDEL_BINARY
