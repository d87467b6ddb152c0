// The water-age run taken in step with its hydraulic run (one record in
// memory) against the usual road: a complete saving hydraulic run into the
// scratch file, then the quality run replaying it. Both must see the same
// ages at every step, leave the same report and, when the hydraulics fail,
// the same untouched qualities.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "tests/engine/aging_networks.h"

namespace hydra {
namespace {

namespace fs = std::filesystem;

struct outcome {
  std::vector<std::vector<double>> ages;  // per quality run, every node
  std::vector<std::int32_t> steps;
  std::string report;
  int result = 0;
};

class LockstepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mirovandel_lockstep_" + std::to_string(::getpid()) + "_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  outcome solve(const char* text, bool together) {
    const fs::path input = dir_ / "net.inp";
    std::ofstream(input) << text;
    const fs::path report = dir_ / (together ? "together.rpt" : "apart.rpt");
    outcome o;
    {
      ardevan e;
      EXPECT_EQ(e.openModel(input.string().c_str(), report.string().c_str(), ""), 0);
      int nodes = 0;
      (void)e.getCount(0, &nodes);
      auto sample = [&] {
        std::vector<double> row;
        for (int i = 1; i <= nodes; ++i) {
          double v = 0.0;
          (void)e.getNodeValue(i, nodeQuality, &v);
          row.push_back(v);
        }
        o.ages.push_back(row);
      };
      int code = ardevan::lockstepUnavailable;
      if (together) {
        code = e.solveHydraulicsWithAge(sample, [&](std::int32_t s) { o.steps.push_back(s); });
        o.result = code;
      }
      if (code != 0) {
        if (code == ardevan::lockstepUnavailable) (void)e.solveHydraulics();
        if (code == ardevan::lockstepHydraulicsFailed) o.ages.clear();
        (void)e.openQuality();
        (void)e.initQuality(0);
        std::int32_t step = 0;
        do {
          std::int32_t t = 0;
          (void)e.runQuality(&t);
          sample();
          step = 0;
          (void)e.nextQuality(&step);
          o.steps.push_back(step);
        } while (step > 0);
      }
      (void)e.closeQuality();
      (void)e.closeModel();
    }
    std::ifstream in(report);
    std::ostringstream all;
    all << in.rdbuf();
    // Only the clock lines differ between two runs.
    std::istringstream lines(all.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Analysis begun") == std::string::npos && line.find("Analysis ended") == std::string::npos) {
        o.report += line + "\n";
      }
    }
    return o;
  }

  fs::path dir_;
};

TEST_F(LockstepTest, SameAgesStepsAndReportAsReplayingTheFile) {
  const outcome apart = solve(agingNetwork, false);
  const outcome together = solve(agingNetwork, true);
  EXPECT_EQ(together.result, 0);
  ASSERT_GT(apart.steps.size(), 48u);  // hourly records, tank and pattern steps
  EXPECT_EQ(together.steps, apart.steps);
  ASSERT_EQ(together.ages.size(), apart.ages.size());
  for (std::size_t k = 0; k < apart.ages.size(); ++k) {
    EXPECT_EQ(together.ages[k], apart.ages[k]) << "quality run " << k;
  }
  // The water grows old: the tank's far compartment holds water of hours.
  double oldest = 0.0;
  for (const auto& row : apart.ages) {
    for (const double a : row) oldest = std::max(oldest, a);
  }
  EXPECT_GT(oldest, 2.0);
  EXPECT_EQ(together.report, apart.report);
}

TEST_F(LockstepTest, FailedHydraulicsCountNoAgeAndLeaveTheSameReport) {
  const outcome apart = solve(cutOffNetwork, false);
  const outcome together = solve(cutOffNetwork, true);
  EXPECT_EQ(together.result, ardevan::lockstepHydraulicsFailed);
  // No quality run took place: one sample of the initial qualities, step 0.
  ASSERT_EQ(apart.ages.size(), 1u);
  EXPECT_EQ(apart.steps, std::vector<std::int32_t>{0});
  EXPECT_EQ(together.ages, apart.ages);
  EXPECT_EQ(together.steps, apart.steps);
  EXPECT_NE(apart.report.find("110"), std::string::npos);
  EXPECT_EQ(together.report, apart.report);
}

TEST_F(LockstepTest, NamedHydraulicsFileTakesTheUsualRoad) {
  const fs::path saved = dir_ / "saved.hyd";
  std::string text = agingNetwork;
  text.insert(text.find("[OPTIONS]\n") + 10, "Hydraulics SAVE " + saved.string() + "\n");
  const outcome together = solve(text.c_str(), true);
  EXPECT_EQ(together.result, ardevan::lockstepUnavailable);
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_EQ(together.ages, solve(agingNetwork, false).ages);
}

// The watch sees the hydraulic run as solveHydraulics runs it: opened once,
// then each step's code and time and the step taken after it, the first step
// at 0 and each next one where the last advance left the clock; and while it
// looks, the model holds the hydraulic run's heads (a tank's head moves with
// the advance, before the quality run replays the step).
TEST_F(LockstepTest, WatchSeesEveryHydraulicStepInOrder) {
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << agingNetwork;
  ardevan e;
  ASSERT_EQ(e.openModel(input.string().c_str(), (dir_ / "watch.rpt").string().c_str(), ""), 0);
  std::vector<std::string> seen;
  int tank = 0;
  ASSERT_EQ(e.getNodeIndex("T1", &tank), 0);
  double headBefore = 0.0;
  ardevan::hydraulicWatch watch;
  watch.opened = [&] { seen.push_back("opened"); };
  watch.solved = [&](int code, std::int32_t time) {
    seen.push_back("solved " + std::to_string(code) + " at " + std::to_string(time));
    (void)e.getNodeValue(tank, nodeHead, &headBefore);
  };
  std::int32_t clock = 0;
  int tankMoves = 0;
  watch.advanced = [&](std::int32_t step) {
    seen.push_back("advanced " + std::to_string(step));
    double head = 0.0;
    (void)e.getNodeValue(tank, nodeHead, &head);
    if (step > 0 && head != headBefore) ++tankMoves;
    clock += step;
  };
  std::vector<std::int32_t> ageSteps;
  ASSERT_EQ(e.solveHydraulicsWithAge([] {}, [&](std::int32_t s) { ageSteps.push_back(s); }, watch), 0);
  ASSERT_GT(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "opened");
  EXPECT_EQ(seen[1], "solved 0 at 0");
  std::int32_t expectedTime = 0;
  for (std::size_t k = 1; k + 1 < seen.size(); k += 2) {
    EXPECT_EQ(seen[k], "solved 0 at " + std::to_string(expectedTime)) << k;
    const std::int32_t step = std::stoi(seen[k + 1].substr(9));
    expectedTime += step;
    if (step == 0) {
      EXPECT_EQ(k + 2, seen.size());
    }
  }
  EXPECT_EQ(clock, 48 * 3600);
  EXPECT_GT(tankMoves, 0);
  // The quality run took one step for each hydraulic step.
  EXPECT_EQ(ageSteps.size(), (seen.size() - 1) / 2);
  (void)e.closeQuality();
  (void)e.closeModel();
}

// A callback that throws (from the sample or the advance, while the model
// holds the quality run's arrays) leaves nothing of the run behind: no
// replay pointer into the record that is gone, the model's own arrays, both
// solvers closed; the next run on the same engine is the same as on a fresh
// one.
TEST_F(LockstepTest, ThrowingCallbackLeavesNoTraceOfTheRun) {
  const outcome fresh = solve(agingNetwork, true);
  ASSERT_EQ(fresh.result, 0);
  const fs::path input = dir_ / "net.inp";
  const std::string report = (dir_ / "thrown.rpt").string();
  for (const bool inSample : {true, false}) {
    ardevan e;
    ASSERT_EQ(e.openModel(input.string().c_str(), report.c_str(), ""), 0);
    int calls = 0;
    auto maybeThrow = [&calls] {
      if (++calls == 7) throw std::runtime_error("stopped by the caller");
    };
    EXPECT_THROW((void)e.solveHydraulicsWithAge([&] { if (inSample) maybeThrow(); },
                                                [&](std::int32_t) { if (!inSample) maybeThrow(); }),
                 std::runtime_error);
    EXPECT_EQ(e.state().quality.replay, nullptr);
    EXPECT_FALSE(e.state().flags.hydraulicsOpen);
    EXPECT_FALSE(e.state().flags.qualityOpen);

    int nodes = 0;
    (void)e.getCount(0, &nodes);
    outcome again;
    again.result = e.solveHydraulicsWithAge(
        [&] {
          std::vector<double> row;
          for (int i = 1; i <= nodes; ++i) {
            double v = 0.0;
            (void)e.getNodeValue(i, nodeQuality, &v);
            row.push_back(v);
          }
          again.ages.push_back(row);
        },
        [&](std::int32_t s) { again.steps.push_back(s); });
    EXPECT_EQ(again.result, 0) << inSample;
    EXPECT_EQ(again.steps, fresh.steps) << inSample;
    EXPECT_EQ(again.ages, fresh.ages) << inSample;
    (void)e.closeQuality();
    (void)e.closeModel();
  }
}

}  // namespace
}  // namespace hydra
