// The designs an optimiser really sends: the harsh designs of the
// study-shaped network (most pipes small or closed, some cutting junctions
// off every reservoir) under every pressure-driven law. Applied as the study
// applies them, every step of the 24-hour run and (under the network's own
// law, BBLAWN) of the 7-day run must converge within the trial limit and keep
// the physics of outflow_invariants.h; junctions cut off with demand count
// as disconnected at every step.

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
#include "engine/engine.h"
#include "evaluation/solution_modena.h"
#include "tests/engine/outflow_invariants.h"
#include "tests/evaluation/study_designs.h"

namespace {

namespace fs = std::filesystem;

constexpr int ownLaw = 4;  // BBLAWN, the network's own

struct designCase {
  study_designs::design design;
  int law = ownLaw;
};

void PrintTo(const designCase& c, std::ostream* os) { *os << c.design.name << " under " << invariants::lawNames[c.law]; }

std::vector<designCase> allCases() {
  std::vector<designCase> cases;
  for (int law = 0; law < 6; ++law) {
    for (study_designs::design d : study_designs::harshDesigns()) cases.push_back({std::move(d), law});
  }
  return cases;
}

class DesignBalance : public ::testing::TestWithParam<designCase> {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() / ("mirovandel_design_" + GetParam().design.name + "_" + invariants::lawNames[GetParam().law]);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(DesignBalance, EveryStepConvergesAndKeepsThePhysics) {
  const designCase& c = GetParam();
  std::ifstream in(fs::path(MIROVANDEL_SOURCE_DIR) / "tests" / "data" / "study-shaped.inp");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << invariants::withLaw(text, c.law);
  hydra::ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), ""), 0);
  telvo::solutionModena study(&e);
  study.initialise();
  ASSERT_TRUE(study_designs::chooseDesign(e, study, c.design.pipes));
  (void)study.applyPipeChoices(0);

  // The cut-off junctions that ask for water in a step.
  auto askingCutOff = [&] {
    int count = 0;
    for (const std::string& id : c.design.cutOffJunctions) {
      int i = 0;
      double demand = 0.0;
      EXPECT_EQ(e.getNodeIndex(id.c_str(), &i), 0) << id;
      (void)e.getNodeValue(i, hydra::nodeCurrentDemand, &demand);
      if (demand > 0.0) ++count;
    }
    return count;
  };
  const int runs = c.law == ownLaw ? 2 : 1;
  for (int run = 0; run < runs; ++run) {
    const int duration = run == 0 ? 86400 : 604800;
    ASSERT_EQ(e.setTimeParameter(hydra::timeDuration, duration), 0);
    ASSERT_EQ(e.openHydraulics(), 0);
    ASSERT_EQ(e.initHydraulics(10), 0);
    std::int32_t t = 0, step = 0;
    do {
      ASSERT_LE(e.runHydraulics(&t), 100) << "at " << t << " s";
      int exceeded = 1, unbalanced = 1, disconnected = -1;
      (void)e.getWarningCount(hydra::statTrialsExceeded, &exceeded);
      (void)e.getWarningCount(hydra::statUnbalanced, &unbalanced);
      (void)e.getWarningCount(hydra::statDisconnectedNodes, &disconnected);
      ASSERT_EQ(exceeded, 0) << "at " << t << " s";
      ASSERT_EQ(unbalanced, 0) << "at " << t << " s";
      EXPECT_EQ(disconnected, askingCutOff()) << "at " << t << " s";
      invariants::expectStepInvariants(e, c.law, std::to_string(t) + " s");
      ASSERT_EQ(e.nextHydraulics(&step), 0);
    } while (step > 0);
    ASSERT_EQ(t, duration);
    (void)e.closeHydraulics();
  }
}

INSTANTIATE_TEST_SUITE_P(Harsh, DesignBalance, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<designCase>& info) {
                           return info.param.design.name + "_" + invariants::lawNames[info.param.law];
                         });

}  // namespace
