// Junctions cut off from every source by closed links: the solver pins them
// (no outflow, head at PMinimum, no flow inside their group), the step
// converges at once, and the warning pass reports them as disconnected.

#include "engine/ardevan.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  // One step; its level, and the trial limit must not be reached.
  int step() {
    std::int32_t t = 0;
    const int level = e_.runHydraulics(&t);
    int exceeded = 1, unbalanced = 1;
    (void)e_.getWarningCount(hydra::statTrialsExceeded, &exceeded);
    (void)e_.getWarningCount(hydra::statUnbalanced, &unbalanced);
    EXPECT_EQ(exceeded, 0);
    EXPECT_EQ(unbalanced, 0);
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

TEST_F(CutOff, JunctionBehindACheckValvePointingAwayIsPinnedOnceItCloses) {
  std::string text = cutOffNetwork;
  // P2 becomes a check valve that passes water only from J2 to J1.
  text.replace(text.find(" P2 J1 J2 400 150 120 0 Closed"), 30, " P2 J2 J1 400 150 120 0 CV");
  open(text);
  EXPECT_EQ(step(), hydra::warnDisconnected);
  EXPECT_EQ(link("P2", hydra::linkStatus), 0.0);  // closed
  EXPECT_DOUBLE_EQ(node("J2", hydra::nodePressure), 5.0);
  EXPECT_EQ(warning(hydra::statDisconnectedNodes), 2);
}

TEST_F(CutOff, GroupWithAGivenDemandIsLeftAsItIs) {
  // J3 is not pressure-driven: cut off, it cannot have its demand, and
  // pinning its group would hide that. Its group's heads fall as before and
  // the step shows negative pressures as well as the disconnected nodes.
  std::string text = cutOffNetwork;
  text.replace(text.find(" J3 20 5\n"), 9, "");
  open(text);
  (void)step();
  EXPECT_LT(node("J3", hydra::nodePressure), 0.0);
  EXPECT_GT(warning(hydra::statNegativePressures), 0);
  EXPECT_EQ(warning(hydra::statDisconnectedNodes), 2);
}

}  // namespace
