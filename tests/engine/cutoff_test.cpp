// Junctions cut off from every source by closed links, one-way links or no
// link at all: the solver pins them (no outflow, head at PMinimum, no flow
// inside their group), the step converges at once, and the warning pass
// reports them as disconnected.

#include "engine/ardevan.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include "tests/engine/outflow_invariants.h"
#include "tests/temp_root.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// R feeds J1; J2, J3 and J4 (no demand) hang off J1 behind P2, closed unless
// a test opens it. Metres and L/s, WAGNER, PMinimum 5 m.
const char* const cutOffNetwork = R"([JUNCTIONS]
 J1 10 5
 J2 12 3
 J3 11 2
 J4 14 0
[RESERVOIRS]
 R 60
[PIPES]
 P1 R J1 500 200 120 0 Open
 P2 J1 J2 400 150 120 0 Closed
 P3 J2 J3 300 150 120 0 Open
 P4 J3 J4 300 150 120 0 Open
[PDD]
 TYPE WAGNER
[PDD_JUNCTIONS]
 J1 20 5
 J2 20 5
 J3 20 5
 J4 20 5
[OPTIONS]
 UNITS LPS
 HEADLOSS H-W
[TIMES]
 DURATION 1:00
 HYDRAULIC TIMESTEP 1:00
[END]
)";

constexpr int wagner = 1;
constexpr int bblawn = 4;

std::string fixture(const char* name) {
  std::ifstream in(fs::path(MIROVANDEL_SOURCE_DIR) / "tests" / "data" / name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The junctions a report names as disconnected, in its order.
std::vector<std::string> namedDisconnected(const std::string& report) {
  std::vector<std::string> ids;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("WARNING: Node ");
    const auto end = line.find(" disconnected at ");
    if (at != std::string::npos && end != std::string::npos) ids.push_back(line.substr(at + 14, end - at - 14));
  }
  return ids;
}

class CutOff : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() /
           ("mirovandel_cutoff_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void open(const std::string& text) {
    std::ofstream(dir_ / "net.inp") << text;
    ASSERT_EQ(e_.openModel((dir_ / "net.inp").c_str(), (dir_ / "net.rpt").c_str(), ""), 0);
    ASSERT_EQ(e_.openHydraulics(), 0);
    ASSERT_EQ(e_.initHydraulics(0), 0);
  }
  // One step; its level, and the trial limit must not be reached (unless
  // `balanced` is false: see GroupWithAGivenDemandIsLeftAsItIs).
  int step(bool balanced = true) {
    std::int32_t t = 0;
    const int level = e_.runHydraulics(&t);
    int exceeded = 1, unbalanced = 1;
    (void)e_.getWarningCount(hydra::statTrialsExceeded, &exceeded);
    (void)e_.getWarningCount(hydra::statUnbalanced, &unbalanced);
    if (balanced) {
      EXPECT_EQ(exceeded, 0);
      EXPECT_EQ(unbalanced, 0);
    }
    return level;
  }
  double node(const char* id, int code) {
    int i = 0;
    EXPECT_EQ(e_.getNodeIndex(id, &i), 0);
    double v = 0.0;
    (void)e_.getNodeValue(i, code, &v);
    return v;
  }
  double link(const char* id, int code) {
    int k = 0;
    EXPECT_EQ(e_.getLinkIndex(id, &k), 0);
    double v = 0.0;
    (void)e_.getLinkValue(k, code, &v);
    return v;
  }
  // Every step of the run: each converges, reports the disconnected nodes,
  // keeps the physics of outflow_invariants.h under the law given, and meets
  // the test's own check.
  template <class Check>
  void everyStep(int law, Check check) {
    std::int32_t dt = 0;
    do {
      EXPECT_EQ(step(), hydra::warnDisconnected);
      invariants::expectStepInvariants(e_, law, std::to_string(e_.state().times.hydraulicTime) + " s");
      check();
      ASSERT_EQ(e_.nextHydraulics(&dt), 0);
    } while (dt > 0);
  }
  // The junctions the solver pinned whose step asks for a demand.
  std::vector<std::string> pinnedWithDemand() {
    std::vector<std::string> ids;
    const hydra::model& m = e_.state();
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      if (m.hydraulics.cutOff[static_cast<std::size_t>(i)] == 0) continue;
      const std::string id = m.nodes[static_cast<std::size_t>(i)].id;
      if (node(id.c_str(), hydra::nodeCurrentDemand) != 0.0) ids.push_back(id);
    }
    return ids;
  }
  int warning(int code) {
    int n = -1;
    (void)e_.getWarningCount(code, &n);
    return n;
  }
  std::string report() {
    (void)e_.closeHydraulics();
    (void)e_.closeModel();
    std::ifstream in(dir_ / "net.rpt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  hydra::ardevan e_;
  fs::path dir_;
};

TEST_F(CutOff, GroupBehindAClosedPipeIsPinnedAndReportedDisconnected) {
  open(cutOffNetwork);
  EXPECT_EQ(step(), hydra::warnDisconnected);
  for (const char* id : {"J2", "J3", "J4"}) {
    EXPECT_DOUBLE_EQ(node(id, hydra::nodePressure), 5.0) << id;  // PMinimum
    EXPECT_EQ(node(id, hydra::nodeDemand), 0.0) << id;
    EXPECT_EQ(node(id, hydra::nodePddStatus), 2.0) << id;
  }
  for (const char* id : {"P3", "P4"}) EXPECT_EQ(link(id, hydra::linkFlow), 0.0) << id;
  // J1 alone on its pipe: it delivers its law at its head, and the
  // reservoir supplies exactly that (the closed pipe carries nothing into
  // the pinned group).
  const double p = node("J1", hydra::nodePressure);
  EXPECT_NEAR(node("J1", hydra::nodeDemand), 5.0 * std::sqrt(std::min((p - 5.0) / 15.0, 1.0)), 0.005 * 5.0);
  EXPECT_NEAR(link("P1", hydra::linkFlow), node("J1", hydra::nodeDemand), 1e-9);
  EXPECT_EQ(e_.state().linkFlows[2], 0.0);
  // The two with demand count; J4, which asks for nothing, does not.
  EXPECT_EQ(warning(hydra::statDisconnectedNodes), 2);
  const std::string text = report();
  EXPECT_NE(text.find("WARNING: Node J2 disconnected at 0:00:00 hrs"), std::string::npos);
  EXPECT_NE(text.find("WARNING: Node J3 disconnected at 0:00:00 hrs"), std::string::npos);
  EXPECT_EQ(text.find("WARNING: Node J4 disconnected"), std::string::npos);
  EXPECT_NE(text.find("WARNING: System disconnected because of Link P2"), std::string::npos);
}

TEST_F(CutOff, PinsAreReleasedWhenTheClosedPipeOpens) {
  std::string text = cutOffNetwork;
  text.replace(text.find("[END]"), 5, "[CONTROLS]\n LINK P2 OPEN AT TIME 1\n[END]");
  text.replace(text.find("DURATION 1:00"), 13, "DURATION 2:00");
  open(text);
  EXPECT_EQ(step(), hydra::warnDisconnected);
  std::int32_t dt = 0;
  ASSERT_EQ(e_.nextHydraulics(&dt), 0);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(warning(hydra::statDisconnectedNodes), 0);
  for (const char* id : {"J2", "J3"}) {
    EXPECT_GT(node(id, hydra::nodePressure), 5.0) << id;
    EXPECT_GT(node(id, hydra::nodeDemand), 0.0) << id;
  }
  EXPECT_GT(link("P3", hydra::linkFlow), 0.0);
}

TEST_F(CutOff, CheckValvePointingAwayLeavesTheGroupPinnedAndBothSearchesAgree) {
  // P2 becomes a check valve: pointing away from J2 nothing can enter the
  // group, and the solver's pins are the junctions the warning pass names;
  // turned round, it feeds the group and nothing is pinned or named.
  struct valveCase {
    const char* line;
    bool fed;
  };
  const valveCase cases[] = {{" P2 J2 J1 400 150 120 0 CV", false}, {" P2 J1 J2 400 150 120 0 CV", true}};
  for (const valveCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = cutOffNetwork;
    text.replace(text.find(" P2 J1 J2 400 150 120 0 Closed"), 30, c.line);
    open(text);
    EXPECT_EQ(step(), c.fed ? 0 : hydra::warnDisconnected);
    const std::vector<std::string> pinned = pinnedWithDemand();
    if (c.fed) {
      EXPECT_TRUE(pinned.empty());
      EXPECT_GT(node("J2", hydra::nodePressure), 5.0);
      EXPECT_GT(link("P2", hydra::linkFlow), 0.0);
    } else {
      EXPECT_EQ(pinned, (std::vector<std::string>{"J2", "J3"}));
      EXPECT_DOUBLE_EQ(node("J2", hydra::nodePressure), 5.0);
      EXPECT_EQ(link("P2", hydra::linkFlow), 0.0);
    }
    EXPECT_EQ(warning(hydra::statDisconnectedNodes), static_cast<int>(pinned.size()));
    EXPECT_EQ(namedDisconnected(report()), pinned);
  }
}

TEST_F(CutOff, GroupWithAGivenDemandIsLeftAsItIs) {
  // J3 is not pressure-driven: cut off, it cannot have its demand, and
  // pinning its group would hide that. Its group's heads fall as before and
  // the step shows negative pressures as well as the disconnected nodes.
  // Its demand comes through the closed pipe alone, some 7e6 ft of head
  // loss: there the rounding of the heads moves the flow of J4's dead end
  // by a percent a trial, so the step need not balance.
  std::string text = cutOffNetwork;
  text.replace(text.find(" J3 20 5\n"), 9, "");
  open(text);
  (void)step(false);
  EXPECT_LT(node("J3", hydra::nodePressure), 0.0);
  EXPECT_GT(warning(hydra::statNegativePressures), 0);
  EXPECT_EQ(warning(hydra::statDisconnectedNodes), 2);
}

TEST_F(CutOff, IslandIsPinnedWhateverItsLinkOrderAndTies) {
  // J2 and J3, with demand, joined by P3 and the parallel P4 and by nothing
  // to the reservoir's side (or by a closed pipe to J1). Pinned either way,
  // however the links are listed; no step fails to solve.
  const std::string island = fixture("island-closed-pipe-inside.inp");
  const std::string p3 = " P3 J2 J3 100 100 130 0 Open 1.18 1e-7\n";
  const std::string p4 = " P4 J2 J3 100 100 130 0 Closed 1.18 1e-7\n";
  const std::string tie = " P5 J1 J2 100 100 130 0 Closed 1.18 1e-7\n";
  struct islandCase {
    const char* name;
    bool p4First;
    bool p4Open;  // then every link of the network is open
    bool tied;
  };
  const islandCase cases[] = {
      {"P4 closed, P3 listed first", false, false, false},
      {"P4 closed, P4 listed first", true, false, false},
      {"every link open, P3 listed first", false, true, false},
      {"every link open, P4 listed first", true, true, false},
      {"a closed pipe to J1, P3 listed first", false, false, true},
      {"a closed pipe to J1, P4 listed first", true, false, true},
  };
  double fedPressure = -1.0;
  for (const islandCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string parallel = p4;
    if (c.p4Open) parallel.replace(parallel.find("Closed"), 6, "Open");
    std::string links = c.p4First ? parallel + p3 : p3 + parallel;
    if (c.tied) links += tie;
    std::string text = island;
    text.replace(text.find(p3 + p4), (p3 + p4).size(), links);
    open(text);
    everyStep(bblawn, [&] {
      for (const char* id : {"J2", "J3"}) {
        EXPECT_EQ(node(id, hydra::nodePressure), 0.0) << id;  // PMinimum
        EXPECT_EQ(node(id, hydra::nodeDemand), 0.0) << id;
      }
      EXPECT_EQ(warning(hydra::statDisconnectedNodes), 2);
    });
    // J1 sees none of it.
    if (fedPressure < 0.0) fedPressure = node("J1", hydra::nodePressure);
    EXPECT_NEAR(node("J1", hydra::nodePressure), fedPressure, 1e-9);
    const std::string text2 = report();
    EXPECT_EQ(namedDisconnected(text2).size(), 2u * 25u);  // two a step, 25 steps
    // Only a closed link into the reached part can be named.
    EXPECT_EQ(text2.find("because of Link P5") != std::string::npos, c.tied);
    EXPECT_EQ(text2.find("System disconnected because of Link P3"), std::string::npos);
  }
}

TEST_F(CutOff, SupplierInsideACutOffGroupIsPinnedWithIt) {
  // A2 puts 5 L/s in, A1 draws 1 L/s, and only the closed P2 ties them to
  // the rest: the surplus has nowhere to go, so both are pinned and deliver
  // nothing, and both count (a required demand that is not 0).
  open(fixture("supply-inside-cut-off-group.inp"));
  everyStep(wagner, [&] {
    // Every head lies between the lowest elevation and the reservoir.
    for (const char* id : {"J1", "A1", "A2", "R"}) {
      EXPECT_GE(node(id, hydra::nodeHead), 10.0 - 1e-9) << id;
      EXPECT_LE(node(id, hydra::nodeHead), 40.0 + 1e-9) << id;
    }
    for (const char* id : {"A1", "A2"}) {
      EXPECT_EQ(node(id, hydra::nodePressure), 0.0) << id;
      EXPECT_EQ(node(id, hydra::nodeDemand), 0.0) << id;
    }
    EXPECT_EQ(link("P3", hydra::linkFlow), 0.0);
    EXPECT_EQ(pinnedWithDemand(), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(warning(hydra::statDisconnectedNodes), 2);
  });
  const std::string text = report();
  const std::vector<std::string> named = namedDisconnected(text);
  ASSERT_GE(named.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(named.begin(), named.begin() + 2), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_NE(text.find("WARNING: System disconnected because of Link P2"), std::string::npos);
}

TEST_F(CutOff, ActivePrvBelowACutOffGroupPassesNothing) {
  // J2 (50 m up, its reservoir's pipe closed) feeds J1 only through a PRV
  // set to 30 m. Nothing can pass from the pinned J2, so the valve may not
  // hold J1 at its setting either: J1 takes its 2 L/s from R through P1,
  // 500 m of 200 mm at C 130, whose Hazen-Williams loss is
  // 10.67 L Q^1.852 / (C^1.852 D^4.87) = 0.0165 m.
  open(R"([JUNCTIONS]
 J1 0 2
 J2 50 1
[RESERVOIRS]
 R 100
 R2 150
[PIPES]
 P1 R J1 500 200 130 0 Open
 P9 R2 J2 500 200 130 0 Closed
[VALVES]
 V1 J2 J1 200 PRV 30 0
[OPTIONS]
 UNITS LPS
 HEADLOSS H-W
[PDD]
 TYPE WAGNER
[PDD_JUNCTIONS]
 J1 20 0
 J2 20 0
[TIMES]
 DURATION 0:00
[END]
)");
  EXPECT_EQ(step(), hydra::warnDisconnected);
  invariants::expectStepInvariants(e_, wagner, "0 s");
  const double loss = 10.67 * 500.0 * std::pow(0.002, 1.852) / (std::pow(130.0, 1.852) * std::pow(0.2, 4.87));
  EXPECT_NEAR(node("J1", hydra::nodeHead), 100.0 - loss, 1e-4);
  EXPECT_NEAR(node("J1", hydra::nodeDemand), 2.0, 1e-9);
  EXPECT_NEAR(link("P1", hydra::linkFlow), 2.0, 1e-6);
  EXPECT_EQ(link("V1", hydra::linkFlow), 0.0);
  EXPECT_EQ(node("J2", hydra::nodePressure), 0.0);
  EXPECT_EQ(warning(hydra::statDisconnectedNodes), 1);
}

}  // namespace
