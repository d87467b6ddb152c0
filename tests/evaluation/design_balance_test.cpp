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
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "evaluation/arguments.h"
#include "evaluation/solution_modena.h"
#include "tests/engine/outflow_invariants.h"

namespace {

namespace fs = std::filesystem;

constexpr int ownLaw = 4;  // BBLAWN, the network's own

struct designCase {
  std::string name;
  bool cutOff = false;
  std::set<std::string> cutOffJunctions;
  std::vector<std::pair<std::string, std::string>> pipes;  // id, choice
  int law = ownLaw;
};

void PrintTo(const designCase& c, std::ostream* os) { *os << c.name << " under " << invariants::lawNames[c.law]; }

std::vector<designCase> harshDesigns() {
  std::ifstream in(fs::path(MIROVANDEL_SOURCE_DIR) / "tests" / "data" / "study-shaped-harsh-designs.txt");
  std::vector<designCase> designs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, kind, cut, cpu, choice;
    std::getline(fields, name, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, cut, '\t');
    std::getline(fields, cpu, '\t');
    designCase d;
    d.name = name;
    d.cutOff = kind == "cut-off";
    std::istringstream ids(cut);
    for (std::string id; std::getline(ids, id, ',');)
      if (id != "-") d.cutOffJunctions.insert(id);
    for (std::string pipe; fields >> pipe >> choice;) d.pipes.emplace_back(pipe, choice);
    designs.push_back(std::move(d));
  }
  return designs;
}

std::vector<designCase> allCases() {
  std::vector<designCase> cases;
  for (int law = 0; law < 6; ++law) {
    for (designCase d : harshDesigns()) {
      d.law = law;
      cases.push_back(std::move(d));
    }
  }
  return cases;
}

class DesignBalance : public ::testing::TestWithParam<designCase> {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() / ("mirovandel_design_" + GetParam().name + "_" + invariants::lawNames[GetParam().law]);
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
  for (const auto& [pipe, choice] : c.pipes) {
    int k = 0;
    ASSERT_EQ(e.getLinkIndex(pipe.c_str(), &k), 0) << pipe;
    study.decisionVariables.at(static_cast<std::size_t>(k - 1))
        ->setIndex(mirovandel::choiceToIndex(mirovandel::readChoice(choice)));
  }
  (void)study.applyPipeChoices(0);

  // The cut-off junctions that ask for water in a step.
  auto askingCutOff = [&] {
    int count = 0;
    for (const std::string& id : c.cutOffJunctions) {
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
                           return info.param.name + "_" + invariants::lawNames[info.param.law];
                         });

}  // namespace
