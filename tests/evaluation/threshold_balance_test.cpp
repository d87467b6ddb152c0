// The thresholds a user may write in [PDD_JUNCTIONS], under every law: a
// line holding only the ID (Pcritical 1e-7), Pcritical = PMinimum, a span
// of a nanometre, a denormal Pcritical, 20/0, a PMinimum below zero, an
// emitter on every junction with PMinimum 30, and emitters whose exponent
// is below one half (a leak steeper than the square root at no pressure,
// which the power demand laws take as their exponent too). On a small network whose
// junctions pass through every status over the day, on the example design
// network, and on the study-shaped network (plain and the harsh designs,
// applied as the study applies them),
// every step of the 24-hour run must converge within 30 trials and keep the
// physics of outflow_invariants.h. One test a law and threshold, each
// running every network of the table.

#include <gtest/gtest.h>

#include "tests/sanitizers.h"
#include "tests/temp_root.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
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
    {"EmittersExponentTwoTenths", "20", "0", "1 0.2"},
    {"EmittersExponentOneThirdPMinimumBelowZero", "20", "-10", "10 0.33"},
};

// Every [PDD_JUNCTIONS] line rewritten with the thresholds, and an emitter
// on each of its junctions (after that section: read before it, emitters
// would be dropped). Read line by line: the library's matcher recurses once
// a line, which overflows the stack on a study-sized section.
std::string withThresholds(const std::string& text, const thresholds& t) {
  std::istringstream in(text);
  std::string out;
  std::string emitters;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find(';')));
    std::string first;
    words >> first;
    if (!first.empty() && first[0] == '[') {
      if (inSection && !emitters.empty()) out += "\n[EMITTERS]\n" + emitters + "\n";
      std::string upper = first;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      inSection = upper == "[PDD_JUNCTIONS]";
    } else if (inSection && !first.empty()) {
      out += " " + first + (*t.pcritical ? std::string(" ") + t.pcritical + " " + t.pminimum : "") + "\n";
      if (*t.emitter) emitters += " " + first + " " + t.emitter + "\n";
      continue;
    }
    out += line + "\n";
  }
  if (inSection && !emitters.empty()) out += "\n[EMITTERS]\n" + emitters;
  return out;
}

// Under the sanitizers an evaluation is some fifty times slower: there each
// law and threshold takes the small networks, the plain study design and
// every seventh harsh design; the released suites take them all.
constexpr int designStride = underSanitizers ? 7 : 1;

struct thresholdCase {
  int law = 0;
  const thresholds* levels = nullptr;
};

void PrintTo(const thresholdCase& c, std::ostream* os) {
  *os << invariants::lawNames[c.law] << " with " << c.levels->name;
}

std::vector<thresholdCase> allCases() {
  std::vector<thresholdCase> cases;
  for (const thresholds& t : allThresholds) {
    for (int law = 0; law < 6; ++law) cases.push_back({law, &t});
  }
  return cases;
}

// A network of the table and the design applied to it (loops: none).
struct tableNetwork {
  const char* source;
  study_designs::design design;
};

std::vector<tableNetwork> tableNetworks() {
  std::vector<tableNetwork> networks{{"tests/data/threshold-loops.inp", {"loops", "plain", {}, false, {}}},
                                     {"examples/design-network.inp", {"design", "plain", {}, false, {}}},
                                     {"tests/data/study-shaped.inp", {"study", "plain", {}, false, {}}}};
  int k = 0;
  for (study_designs::design& d : study_designs::harshDesigns()) {
    if (k++ % designStride == 0) networks.push_back({"tests/data/study-shaped.inp", std::move(d)});
  }
  return networks;
}

class ThresholdBalance : public ::testing::TestWithParam<thresholdCase> {
 protected:
  void SetUp() override {
    const thresholdCase& c = GetParam();
    dir_ = testTempRoot() / (std::string("mirovandel_thresholds_") + invariants::lawNames[c.law] + "_" + c.levels->name);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(ThresholdBalance, EveryStepConvergesWithinThirtyTrialsAndKeepsThePhysics) {
  const thresholdCase& c = GetParam();
  for (const tableNetwork& network : tableNetworks()) {
    const study_designs::design& design = network.design;
    SCOPED_TRACE(design.network + " " + design.name);
    std::ifstream in(study_designs::sourcePath(network.source));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path input = dir_ / "net.inp";
    std::ofstream(input) << invariants::withLaw(withThresholds(text, *c.levels), c.law);
    hydra::ardevan e;
    if (e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), "") != 0) {
      (void)e.closeModel();
      FAIL() << "the network does not open: " << std::ifstream(dir_ / "net.rpt").rdbuf();
    }
    std::unique_ptr<telvo::solutionModena> study;
    if (design.network != "loops") {
      study = std::make_unique<telvo::solutionModena>(&e);
      study->initialise();
      ASSERT_TRUE(study_designs::chooseDesign(e, *study, design.pipes));
      (void)study->applyPipeChoices(0);
    }
    // Within 30 trials, not the default 200: a step that needs more is slow.
    ASSERT_EQ(e.setOption(hydra::optionTrials, 30), 0);
    invariants::expectDayKeepsThePhysics(e, c.law, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, ThresholdBalance, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<thresholdCase>& info) {
                           return std::string(invariants::lawNames[info.param.law]) + "_" + info.param.levels->name;
                         });

}  // namespace
