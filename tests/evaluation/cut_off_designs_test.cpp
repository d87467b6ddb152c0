// Designs that cut pressure-driven junctions off every source, evaluated by
// the study on the engine: the first step pins them, counts the ones with a
// demand as disconnected and ends the 24-hour run, and the line is a normal
// one (no penalty, no impossible pressure).

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "evaluation/solution_modena.h"
#include "tests/evaluation/study_designs.h"

namespace {

namespace fs = std::filesystem;

struct cutOffDesign {
  const char* name;
  const char* network;  // in tests/data
  bool swapP3P4;        // list the island's two parallel pipes the other way round
  std::vector<std::pair<std::string, std::string>> pipes;
  std::vector<int> pinnedNodes;  // 0-based entries of the pressure vectors
  int shortNodes;                // pinned with a base demand above 0
};

// Each cut-off junction with a base demand sits at PMinimum 0, 20 m short,
// for the one hour step the run lasts: 20 / 24 m x days apiece. A2 asks
// for -5 L/s (no base demand above 0): nothing is required of it.
const cutOffDesign designs[] = {
    {"SupplierInsideTheGroup", "supply-inside-cut-off-group.inp", false, {{"P2", "0"}}, {1, 2}, 1},
    {"IslandKept", "island-closed-pipe-inside.inp", false, {}, {1, 2}, 2},
    {"IslandKeptOtherOrder", "island-closed-pipe-inside.inp", true, {}, {1, 2}, 2},
    {"IslandParallelClosed", "island-closed-pipe-inside.inp", false, {{"P4", "0"}}, {1, 2}, 2},
    {"IslandParallelClosedOtherOrder", "island-closed-pipe-inside.inp", true, {{"P4", "0"}}, {1, 2}, 2},
};

void PrintTo(const cutOffDesign& c, std::ostream* os) { *os << c.name; }

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CutOffDesign : public ::testing::TestWithParam<cutOffDesign> {};

TEST_P(CutOffDesign, FirstStepCountsThePinnedJunctionsAndEndsTheRun) {
  const cutOffDesign& c = GetParam();
  std::string text = readText(study_designs::sourcePath(std::string("tests/data/") + c.network));
  if (c.swapP3P4) {
    const std::string p3 = " P3 J2 J3 100 100 130 0 Open 1.18 1e-7\n";
    const std::string p4 = " P4 J2 J3 100 100 130 0 Closed 1.18 1e-7\n";
    text.replace(text.find(p3 + p4), (p3 + p4).size(), p4 + p3);
  }
  const fs::path dir = testTempRoot() / (std::string("mirovandel_cut_off_design_") + c.name);
  fs::create_directories(dir);
  std::ofstream(dir / "net.inp") << text;
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "first day apart" : "first day once");
    hydra::ardevan e;
    ASSERT_EQ(e.openModel((dir / "net.inp").c_str(), (dir / "net.rpt").c_str(), ""), 0);
    telvo::solutionModena study(&e);
    study.initialise();
    ASSERT_TRUE(study_designs::chooseDesign(e, study, c.pipes));
    study.firstDayApart = apart;
    study.evaluate();

    EXPECT_EQ(study.isolatedJunctions, 0);
    EXPECT_EQ(study.disconnectedNodeCount, 2);
    EXPECT_EQ(study.constraints.at(2)->violation, 2.0);  // Disconnected Nodes
    EXPECT_EQ(study.constraints.at(1)->violation, 0.0);  // Negative Pressures
    EXPECT_EQ(study.failureEvents, 1);
    EXPECT_EQ(study.unbalancedSteps + study.unstableSteps, 0);
    EXPECT_NEAR(study.pressureDeficit, c.shortNodes * 20.0 * 3600.0 / 86400.0, 1e-9);
    EXPECT_NEAR(study.constraints.at(0)->violation, c.shortNodes * 20.0 / 24.0, 1e-9);
    EXPECT_EQ(study.valid, 0);
    // J1 is fed from the reservoir at 40 m, 30 m above it; the pinned
    // junctions were sampled once, at PMinimum.
    EXPECT_GT(study.minPressures.at(0), 20.0F);
    EXPECT_LT(study.maxPressures.at(0), 30.0F);
    for (const int i : c.pinnedNodes) {
      EXPECT_EQ(study.minPressures.at(static_cast<std::size_t>(i)), 0.0F) << i;
      EXPECT_EQ(study.maxPressures.at(static_cast<std::size_t>(i)), 0.0F) << i;
    }
    (void)e.closeModel();
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, CutOffDesign, ::testing::ValuesIn(designs),
                         [](const ::testing::TestParamInfo<cutOffDesign>& info) { return info.param.name; });

}  // namespace
