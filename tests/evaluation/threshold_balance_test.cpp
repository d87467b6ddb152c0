// The thresholds a user may write in [PDD_JUNCTIONS], under every law: a
// line holding only the ID (Pcritical 1e-7), Pcritical = PMinimum, a span
// of a nanometre, a denormal Pcritical, 20/0, a PMinimum below zero, and an
// emitter on every junction with PMinimum 30. On a small network whose
// junctions pass through every status over the day, on the example design
// network, and on the study-shaped network (plain and the harsh designs,
// applied as the study applies them),
// every step of the 24-hour run must converge within 40 trials and keep the
// physics of outflow_invariants.h.

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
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

struct thresholds {
  const char* name;
  const char* pcritical;  // empty: the line holds the ID alone
  const char* pminimum;
  const char* emitter;    // empty: no [EMITTERS] added
};

constexpr thresholds allThresholds[] = {
    {"IdOnly", "", "", ""},
    {"EqualTwenty", "20", "20", ""},
    {"SpanOfANanometre", "20", "19.999999999", ""},
    {"DenormalPcritical", "4.9e-324", "0", ""},
    {"TwentyZero", "20", "0", ""},
    {"PMinimumBelowZero", "20", "-10", ""},
    {"EmittersPMinimumThirty", "40", "30", "0.05"},
};

// Every [PDD_JUNCTIONS] line rewritten with the thresholds, and an emitter
// on each of its junctions (after that section: read before it, emitters
// would be dropped).
std::string withThresholds(const std::string& text, const thresholds& t) {
  const std::regex section(R"(\[PDD_JUNCTIONS\][^\n]*\n((?:[^\[\n][^\n]*\n|\n)*))", std::regex::icase);
  std::smatch found;
  if (!std::regex_search(text, found, section)) return text;
  std::string lines;
  std::string emitters;
  std::istringstream in(found[1].str());
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find(';')));
    std::string id;
    if (!(words >> id)) continue;
    lines += " " + id + (*t.pcritical ? std::string(" ") + t.pcritical + " " + t.pminimum : "") + "\n";
    if (*t.emitter) emitters += " " + id + " " + t.emitter + "\n";
  }
  std::string out = found.prefix().str() + "[PDD_JUNCTIONS]\n" + lines + "\n";
  if (!emitters.empty()) out += "[EMITTERS]\n" + emitters + "\n";
  return out + found.suffix().str();
}

struct thresholdCase {
  int law = 0;
  const thresholds* levels = nullptr;
  std::string network;  // "loops", "design" or "study"
  study_designs::design design;
};

void PrintTo(const thresholdCase& c, std::ostream* os) {
  *os << c.network << " " << c.design.name << " under " << invariants::lawNames[c.law] << " with "
      << c.levels->name;
}

std::vector<thresholdCase> allCases() {
  std::vector<thresholdCase> cases;
  std::vector<study_designs::design> designs{study_designs::design{"study", "plain", {}, false, {}}};
  for (study_designs::design d : study_designs::harshDesigns()) designs.push_back(std::move(d));
  for (const thresholds& t : allThresholds) {
    for (int law = 0; law < 6; ++law) {
      cases.push_back({law, &t, "loops", study_designs::design{"loops", "plain", {}, false, {}}});
      cases.push_back({law, &t, "design", study_designs::design{"design", "plain", {}, false, {}}});
      for (const study_designs::design& d : designs) cases.push_back({law, &t, "study", d});
    }
  }
  return cases;
}

class ThresholdBalance : public ::testing::TestWithParam<thresholdCase> {
 protected:
  void SetUp() override {
    const thresholdCase& c = GetParam();
    dir_ = testTempRoot() / ("mirovandel_thresholds_" + c.network + "_" + c.design.name + "_" +
                             invariants::lawNames[c.law] + "_" + c.levels->name);
    fs::create_directories(dir_);
  }
  void TearDown() override { if (!HasFailure()) fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(ThresholdBalance, EveryStepConvergesWithinFortyTrialsAndKeepsThePhysics) {
  const thresholdCase& c = GetParam();
  const char* source = c.network == "loops"    ? "tests/data/threshold-loops.inp"
                       : c.network == "design" ? "examples/design-network.inp"
                                               : "tests/data/study-shaped.inp";
  std::ifstream in(study_designs::sourcePath(source));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << invariants::withLaw(withThresholds(text, *c.levels), c.law);
  hydra::ardevan e;
  if (e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), "") != 0) {
    (void)e.closeModel();
    FAIL() << "the network does not open: " << std::ifstream(dir_ / "net.rpt").rdbuf();
  }
  std::unique_ptr<telvo::solutionModena> study;
  if (c.network != "loops") {
    study = std::make_unique<telvo::solutionModena>(&e);
    study->initialise();
    ASSERT_TRUE(study_designs::chooseDesign(e, *study, c.design.pipes));
    (void)study->applyPipeChoices(0);
  }
  // Within 40 trials, not the default 200: a step that needs more is slow.
  ASSERT_EQ(e.setOption(hydra::optionTrials, 40), 0);
  ASSERT_EQ(e.setTimeParameter(hydra::timeDuration, 86400), 0);
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(10), 0);
  std::int32_t t = 0, step = 0;
  do {
    ASSERT_LE(e.runHydraulics(&t), 100) << "at " << t << " s";
    int exceeded = 1, unbalanced = 1;
    (void)e.getWarningCount(hydra::statTrialsExceeded, &exceeded);
    (void)e.getWarningCount(hydra::statUnbalanced, &unbalanced);
    ASSERT_EQ(exceeded, 0) << "at " << t << " s";
    ASSERT_EQ(unbalanced, 0) << "at " << t << " s";
    invariants::expectStepInvariants(e, c.law, std::to_string(t) + " s");
    ASSERT_EQ(e.nextHydraulics(&step), 0);
  } while (step > 0);
  ASSERT_EQ(t, 86400);
  (void)e.closeHydraulics();
}

INSTANTIATE_TEST_SUITE_P(Thresholds, ThresholdBalance, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<thresholdCase>& info) {
                           return info.param.network + "_" + info.param.design.name + "_" +
                                  invariants::lawNames[info.param.law] + "_" + info.param.levels->name;
                         });

}  // namespace
