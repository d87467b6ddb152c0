// Pressure-driven demand and leakage on whole networks, every law, leaks as
// given and ten times larger: every hourly step of a day must converge, and
// at every converged step the physics of outflow_invariants.h must hold.

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "tests/engine/outflow_invariants.h"

namespace {

namespace fs = std::filesystem;

using invariants::lawNames;
// Sentinel law index: the network keeps its own [PDD] TYPE, so its text is not rewritten, "own"
// goes into the case name, and -1 reaches the invariants as "no pressure-driven junctions".
constexpr int keepLaw = -1;  // the network file's own [PDD] TYPE

struct balanceCase {
  const char* network;  // relative to the source tree
  int law;
  double leakScale;
};

void PrintTo(const balanceCase& c, std::ostream* os) {
  *os << c.network << " under " << (c.law == keepLaw ? "its own law" : lawNames[c.law]) << ", leaks x" << c.leakScale;
}

// Builds a name from the file stem, the law and the leak scale, then turns every non-alphanumeric
// character into '_'. For example, leak-chain.inp under law 1 with scale 10 becomes
// "leak_chain_WAGNER_leaksTimes10". SetUp also uses this name for the temporary directory, which
// gives each case its own directory.
std::string caseName(const ::testing::TestParamInfo<balanceCase>& info) {
  std::string name = fs::path(info.param.network).stem().string();
  name += std::string("_") + (info.param.law == keepLaw ? "own" : lawNames[info.param.law]);
  // allCases only produces the scales 1.0 and 10.0, so any scale other than 1.0 is named as ten
  // times.
  name += info.param.leakScale == 1.0 ? "_leaks" : "_leaksTimes10";
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Gives seven networks times six laws times two leak scales, which is 84 cases, plus three
// networks under their own law at the given leaks, for 87 in all.
std::vector<balanceCase> allCases() {
  std::vector<balanceCase> cases;
  for (const char* network : {"tests/data/study-shaped.inp", "tests/data/leak-chain.inp",
                              "tests/data/single-none.inp", "tests/data/emitters-below-pmin.inp",
                              "tests/data/stressed-emitters.inp", "tests/data/negative-pdd-demand.inp",
                              "examples/design-network.inp"}) {
    for (int law = 0; law < 6; ++law) {
      cases.push_back({network, law, 1.0});
      cases.push_back({network, law, 10.0});
    }
  }
  for (const char* network : {"examples/looped.inp", "examples/single-pipe.inp", "examples/tank-pump-valves.inp"})
    cases.push_back({network, keepLaw, 1.0});
  return cases;
}

class OutflowBalance : public ::testing::TestWithParam<balanceCase> {
 protected:
  void SetUp() override {
    // The index 0 only fills TestParamInfo; caseName reads nothing but the parameter.
    dir_ = testTempRoot() / ("mirovandel_balance_" + caseName({GetParam(), 0}));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The network text with its law replaced.
  std::string networkText() const {
    std::ifstream in(fs::path(MIROVANDEL_SOURCE_DIR) / GetParam().network);
    std::stringstream s;
    s << in.rdbuf();
    // withLaw replaces an existing TYPE line in [PDD], or appends a [PDD] section when none
    // matches.
    return GetParam().law == keepLaw ? s.str() : invariants::withLaw(s.str(), GetParam().law);
  }

  fs::path dir_;
};

TEST_P(OutflowBalance, EveryStepConvergesAndBalancesAtItsLaws) {
  const balanceCase c = GetParam();
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << networkText();
  hydra::ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), ""), 0);
  int units = -1;
  ASSERT_EQ(e.getFlowUnits(&units), 0);
  // The demand laws below are written in L/s and metres; the networks kept
  // with their own settings have no pressure-driven junctions.
  if (c.law != keepLaw) {
    // The expected demand and leakage laws are in L/s and metres, so a rewritten law only makes
    // sense on an LPS network.
    ASSERT_EQ(units, hydra::flowLPS);
  }

  int nodes = 0, links = 0, tanks = 0;
  ASSERT_EQ(e.getCount(hydra::countNodes, &nodes), 0);
  ASSERT_EQ(e.getCount(hydra::countLinks, &links), 0);
  ASSERT_EQ(e.getCount(hydra::countTanks, &tanks), 0);
  // The scaling loop below treats node indices 1 to nodes − tanks as junctions.
  const int junctions = nodes - tanks;
  auto node = [&](int i, int code) { return invariants::nodeValue(e, i, code); };
  auto link = [&](int k, int code) { return invariants::linkValue(e, k, code); };
  // Leaks ten times larger: pipe coefficients and emitter coefficients.
  if (c.leakScale != 1.0) {
    for (int k = 1; k <= links; ++k)
      ASSERT_EQ(e.setLinkValue(k, hydra::linkLeakCoefficient, link(k, hydra::linkLeakCoefficient) * c.leakScale), 0);
    for (int i = 1; i <= junctions; ++i) {
      const double emitter = node(i, hydra::nodeEmitterCoefficient);
      if (emitter > 0.0) {
        ASSERT_EQ(e.setNodeValue(i, hydra::nodeEmitterCoefficient, emitter * c.leakScale), 0);
      }
    }
  }
  const int law = c.law == keepLaw ? -1 : c.law;

  // The loop runs until nextHydraulics reports a zero step, that is, at the end of this 24-hour
  // duration.
  ASSERT_EQ(e.setTimeParameter(hydra::timeDuration, 24 * 3600), 0);
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(0), 0);
  std::int32_t t = 0;
  std::int32_t step = 0;
  do {
    const int code = e.runHydraulics(&t);
    // Codes up to 100 pass, and anything above fails the case.
    ASSERT_LE(code, 100) << "at " << t << " s";
    // Both counts start at 1, so a getter that fails to write them fails the assertions below.
    int exceeded = 1, unbalanced = 1;
    (void)e.getWarningCount(hydra::statTrialsExceeded, &exceeded);
    (void)e.getWarningCount(hydra::statUnbalanced, &unbalanced);
    ASSERT_EQ(exceeded, 0) << "at " << t << " s";
    ASSERT_EQ(unbalanced, 0) << "at " << t << " s";

    invariants::expectStepInvariants(e, law, std::to_string(t) + " s");
    ASSERT_EQ(e.nextHydraulics(&step), 0);
  } while (step > 0);
  // The last solved step must fall exactly at the end of the duration, 86400 s.
  EXPECT_EQ(t, 24 * 3600);
}

INSTANTIATE_TEST_SUITE_P(Networks, OutflowBalance, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
