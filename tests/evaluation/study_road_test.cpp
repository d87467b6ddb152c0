// The study's road where the network or the machine is out of the ordinary:
// a network without a duration (its water age still runs), one that takes
// saved hydraulics or simulates no water age (refused), and memory that
// runs out anywhere in the run (exit -4 and no line, never a line of wrong
// figures), both one failed allocation at a time in process and under an
// address-space limit as a real process.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/ardevan.h"
#include "evaluation/arguments.h"
#include "evaluation/driver.h"
#include "tests/allocation_hook.h"
#include "tests/evaluation/driver_process.h"
#include "tests/evaluation/line_fields.h"

#ifdef MIROVANDEL_BINARY

namespace {

using namespace driver_process;
namespace fs = std::filesystem;

const std::string memoryMessage = "System Error 101: insufficient memory available.\n";

std::string fixture(const std::string& name) {
  return readFile(fs::path(MIROVANDEL_SOURCE_DIR) / "tests/data" / name);
}

std::string withSection(std::string network, const std::string& section) {
  return network.insert(network.find("[END]"), section);
}

// The line past its timestamp, which differs from run to run.
std::string pastTimestamp(const std::string& line) { return line.substr(line.find(' ') + 1); }

class studyRoad : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(dir.path() / "output"); }
  fs::path at(const std::string& name) const { return dir.path() / name; }
  void write(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }
  std::string results(const std::string& user) const { return readFile(at("output/" + user + ".out")); }
  workDirectory dir;
};

// No [TIMES] section: the duration 0 switches the quality off when the
// network is opened, but the study sets its own durations and its water age
// runs, as with a duration given. J2, the oldest, gets its water through both
// pipes (0.1 m wide, 100 m long): in the steady state its age is the plug-flow
// time V/Q1 + V/Q2, with each pipe's flow its downstream demands and the
// leaks that the pipe's far end and the nodes beyond it take (half of a
// pipe's leak at each end), within one quality step (a tenth of the hourly
// hydraulic step).
TEST_F(studyRoad, NetworkWithoutDurationGetsItsWaterAge) {
  const std::string network = fixture("no-times-section.inp");
  ASSERT_EQ(network.find("[TIMES]"), std::string::npos);
  write("none.inp", network);
  write("day.inp", withSection(network, "[TIMES]\nDuration 24:00\n"));
  for (const std::string stem : {"none", "day"}) {
    const outcome r = dir.run(args(stem, "MODENA", stem));
    ASSERT_EQ(r.exitCode, 0) << stem << ": " << r.out;
  }
  const std::string line = results("none");
  EXPECT_EQ(pastTimestamp(line), pastTimestamp(results("day")));

  const std::vector<std::string> f = fieldsOf(line);
  ASSERT_EQ(f.size(), 2034u);
  auto leakFlow = [&](int link) {  // L/s: 25 hourly samples of a steady flow, 3,600 s each
    return std::stod(f[11 + 4 * 268 + 3 * static_cast<std::size_t>(link - 1) + 1]) / (25 * 3600.0);
  };
  const double volume = M_PI / 4 * 0.1 * 0.1 * 100 * 1000;  // litres
  const double q2 = 0.5 + leakFlow(2) / 2;
  const double q1 = 1.0 + leakFlow(1) / 2 + leakFlow(2) / 2 + q2;
  const double plugFlowHours = (volume / q1 + volume / q2) / 3600;
  const double waterAge = std::stod(f[7]);
  EXPECT_GE(waterAge, plugFlowHours);
  EXPECT_LE(waterAge, plugFlowHours + 0.1);
  ASSERT_EQ(f[11], "J1");
  ASSERT_EQ(f[15], "J2");
  EXPECT_GT(std::stod(f[14]), 0.0);
  EXPECT_GT(std::stod(f[18]), std::stod(f[14]));
}

// A network that takes saved hydraulics (whose durations match, so the
// engine opens it): no design can be applied to them, so the run is refused
// before any evaluation, with no line; other models still open and close it.
TEST_F(studyRoad, SavedHydraulicsAreRefusedBeforeAnyEvaluation) {
  const std::string network = fixture("no-times-section.inp");
  write("save.inp", withSection(network, "[OPTIONS]\nHydraulics SAVE h.hyd\n"));
  ASSERT_EQ(dir.run(args("s", "MODENA", "save")).exitCode, 0);
  ASSERT_TRUE(fs::exists(at("h.hyd")));
  // The saved run is the study's 7-day one.
  write("use.inp", withSection(network, "[OPTIONS]\nHydraulics USE h.hyd\n[TIMES]\nDuration 168:00\n"));
  const outcome r = dir.run(args("u", "MODENA", "use"));
  EXPECT_EQ(r.exitCode, -4);
  EXPECT_EQ(r.out, "Error: the network uses saved hydraulics (HYDRAULICS USE h.hyd), to which no design "
                   "can be applied.\n");
  EXPECT_TRUE(results("u").empty());
  EXPECT_EQ(dir.run(args("u", "OTHER", "use")).exitCode, 0);
}

// A network whose quality is not water age would give every design a Water
// Age of 0 (no quality) or of a concentration: refused before any
// evaluation, with no line, whatever the duration; other models run it.
TEST_F(studyRoad, NetworkWithoutWaterAgeIsRefusedBeforeAnyEvaluation) {
  const std::string network = fixture("no-times-section.inp");
  const std::string age = " QUALITY AGE\n";
  ASSERT_NE(network.find(age), std::string::npos);
  auto withQuality = [&](const std::string& line) {
    std::string text = network;
    return text.replace(text.find(age), age.size(), line);
  };
  struct refusedCase {
    const char* stem;
    std::string network;
    const char* quality;
  };
  const std::vector<refusedCase> cases = {
      {"none", withQuality(" QUALITY NONE\n"), "NONE"},
      {"unset", withQuality(""), "NONE"},
      {"day", withSection(withQuality(" QUALITY NONE\n"), "[TIMES]\nDuration 24:00\n"), "NONE"},
      {"chlorine", withQuality(" QUALITY Chlorine mg/L\n"), "Chlorine"},
      {"trace", withQuality(" QUALITY TRACE R\n"), "TRACE"},
  };
  for (const refusedCase& c : cases) {
    write(std::string(c.stem) + ".inp", c.network);
    const outcome r = dir.run(args(c.stem, "MODENA", c.stem));
    EXPECT_EQ(r.exitCode, -4) << c.stem;
    EXPECT_EQ(r.out, std::string("Error: the network simulates no water age (QUALITY ") + c.quality +
                         "), from which the study takes its Water Age; its [OPTIONS] must select QUALITY AGE.\n")
        << c.stem;
    EXPECT_TRUE(results(c.stem).empty()) << c.stem;
    EXPECT_EQ(dir.run(args(c.stem, "OTHER", c.stem)).exitCode, 0) << c.stem;
  }
}

// ---- memory that runs out ----

// Standard output into a fixed buffer: capturing it allocates nothing.
class fixedOutput : public std::streambuf {
 public:
  fixedOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
  [[nodiscard]] std::string text() const { return {pbase(), pptr()}; }

 private:
  char buffer_[4096];
};

struct inProcessOutcome {
  int exitCode = 0;
  std::string out;
  long long allocations = 0;
};

// One run through the driver in this process, in `dir`, with the allocation
// numbered `failing` made to fail (0: none).
inProcessOutcome runInProcess(const fs::path& dir, const mirovandel::runArguments& a, long long failing) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  fixedOutput out;
  std::streambuf* console = std::cout.rdbuf(&out);
  inProcessOutcome o;
  {
    hydra::ardevan engine;
    allocation_hook::arm(failing);
    try {
      o.exitCode = mirovandel::runDriver(engine, a);
    } catch (const std::exception& e) {
      o.exitCode = 999;  // nothing may pass out of the driver
    }
    o.allocations = allocation_hook::disarm();
  }
  std::cout.rdbuf(console);
  fs::current_path(before);
  o.out = out.text();
  return o;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

// Under the sanitizers a run is some fifty times slower: there every
// seventh allocation is made to fail, which still meets every kind.
constexpr long long allocationStride = addressSanitizer ? 7 : 1;

// Whichever allocation fails, in the study, the framework, the engine (where
// it becomes 101) or the report's copy of the first day: the run either
// gives the line of a run that lacked nothing (an allocation with a way
// round it) or ends with -4, the engine's text of 101 and no line. Both
// roads of the hydraulics: one 7-day run with water age in step, and two
// runs for a network that names its hydraulics file.
TEST_F(studyRoad, FailedAllocationAnywhereEndsWithoutALine) {
  const std::string network = withSection(fixture("no-times-section.inp"), "[REPORT]\nStatus Yes\n");
  write("once.inp", network);
  write("twice.inp", withSection(network, "[OPTIONS]\nHydraulics SAVE twice.hyd\n"));
  for (const std::string stem : {"once", "twice"}) {
    mirovandel::runArguments a;
    a.userName = "u";
    a.modelName = a.secondModelName = "MODENA";
    a.fileStem = stem;
    a.jobId = "job";
    a.mode = "evaluate";
    a.pipeChoices = {{"P2", "5"}};
    const fs::path resultsFile = at("output/u.out");
    fs::remove(resultsFile);
    const inProcessOutcome reference = runInProcess(dir.path(), a, 0);
    ASSERT_EQ(reference.exitCode, 0) << reference.out;
    const std::string line = pastTimestamp(readFile(resultsFile));
    ASSERT_GT(reference.allocations, 500);
    int failed = 0;
    for (long long n = 1; n <= reference.allocations; n += allocationStride) {
      fs::remove(resultsFile);
      const inProcessOutcome o = runInProcess(dir.path(), a, n);
      const std::string written = readFile(resultsFile);
      if (o.exitCode == 0) {
        EXPECT_EQ(pastTimestamp(written), line) << stem << ": allocation " << n;
      } else {
        ++failed;
        EXPECT_EQ(o.exitCode, -4) << stem << ": allocation " << n;
        EXPECT_EQ(o.out, memoryMessage) << stem << ": allocation " << n;
        EXPECT_TRUE(written.empty()) << stem << ": allocation " << n;
      }
      if (HasFailure()) return;  // one allocation is enough to tell
    }
    EXPECT_GT(failed, reference.allocations / allocationStride / 2) << stem;
  }
}

// The program as a process under an address-space limit, raised step by
// step from where it cannot start to where it completes: a run that cannot
// start leaves nothing behind (the C library gives up before the program
// runs); every run that starts ends with -4, the 101 text and no line, or
// with the line of a run without a limit.
TEST_F(studyRoad, AddressSpaceLimitNeverGivesAWrongLine) {
  if (addressSanitizer) GTEST_SKIP() << "the sanitizers need more address space than any limit here";
  write("net.inp", fixture("study-shaped.inp"));
  ASSERT_EQ(dir.run(args("ref", "MODENA", "net")).exitCode, 0);
  const std::string line = pastTimestamp(results("ref"));
  bool completed = false;
  int ranShort = 0;
  for (rlim_t kb = 1024; kb <= 64 * 1024 && !completed; kb += 16) {
    const std::string user = "l" + std::to_string(kb);
    const outcome r = dir.runWithAddressLimit(args(user, "MODENA", "net"), kb * 1024);
    const bool started = fs::exists(at("output/" + user + ".out.$$$")) || !r.out.empty();
    if (r.exitCode == 0) {
      completed = true;
      EXPECT_EQ(pastTimestamp(results(user)), line) << kb << " kB";
    } else if (r.exitCode == -4) {
      ++ranShort;
      EXPECT_EQ(r.out, memoryMessage) << kb << " kB";
      EXPECT_TRUE(results(user).empty()) << kb << " kB";
    } else {
      EXPECT_FALSE(started) << kb << " kB: exit " << r.exitCode << ", " << r.out;
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(ranShort, 0);
}

}  // namespace

#endif  // MIROVANDEL_BINARY
