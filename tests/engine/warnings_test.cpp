/*
 * Tests the per-step hydraulic warning pass on small hand-built networks. writeHydraulicWarnings
 * returns a warning level, sets the model's step counters and writes report lines, which tests
 * read back through lines() after captureReport. Each network is built with the smallNetwork
 * helpers, and buildAdjacency is called again whenever links are added after construction. Heads
 * and flows are then set directly to force each warning. The disconnected-node search is tested on
 * its own, as triggered by a warning, and through writeIllConditioned; the status text tables are
 * checked last.
 */
#include "engine/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/status.h"
#include "tests/engine/cycle_network.h"

using namespace hydra;
using testnet::smallNetwork;

namespace {

// Returns the six step counters in a fixed order: trials exceeded, negative pressures, valves,
// pumps, unbalanced, disconnected nodes. Expected vectors in the tests follow the same order.
std::vector<int> counters(const model& m) {
  const stepWarnings& w = m.warnings;
  return {w.stepTrialsExceeded, w.stepNegativePressures, w.stepValveProblems,
          w.stepPumpProblems,   w.stepUnbalanced,        w.stepDisconnectedNodes};
}

// Reservoir R feeding junctions through open pipes; every junction has demand.
struct fedNetwork : smallNetwork {
  // Indices returned by junction and reservoir, used later to set heads and flows and to attach
  // extra links.
  int j1, j2, j3, r;
  fedNetwork() {
    j1 = junction("J1", 10.0, 0.5);
    // J2 has the smallest demand. It is the one junction the negative-pressure test expects to
    // leave out, giving 2 counted of 3.
    j2 = junction("J2", 10.0, 0.005);
    j3 = junction("J3", 10.0, 0.02);
    r = reservoir("R", 100.0);
    link("P1", PIPE, r, j1);
    link("P2", PIPE, j1, j2);
    link("P3", PIPE, j2, j3);
    buildAdjacency();
    // A head of 50 over an elevation of 10 gives positive pressure, so an untouched step raises no
    // warning.
    for (int j : {j1, j2, j3}) head(j) = 50.0;
    // 3600 s makes every line read 1:00:00 hrs; cutNetwork leaves the time at 0, so its lines read
    // 0:00:00.
    m.times.hydraulicTime = 3600;
    captureReport();
  }
};

TEST(WarningPass, CleanStepLeavesLevelZeroAndWarningCodeAlone) {
  fedNetwork n;
  // The pass must reset this stale count to 0, as the all-zero counters below show.
  n.m.warnings.stepNegativePressures = 7;  // from an earlier step
  n.m.flags.warningCode = 3;
  EXPECT_EQ(writeHydraulicWarnings(n.m, 5, 0.0001), 0);
  EXPECT_EQ(counters(n.m), std::vector<int>(6, 0));
  // A clean step returns level 0 and leaves the model-wide warning code as it was.
  EXPECT_EQ(n.m.flags.warningCode, 3);
  EXPECT_TRUE(n.lines().empty());
}

TEST(WarningPass, NegativePressuresCountOnlyJunctionsWithDemandAboveFloor) {
  fedNetwork n;
  // Pressures become 10 - 5 = -5 at every junction, yet only 2 are counted. All three stay fed
  // from R, so no disconnected nodes are found.
  for (int j : {n.j1, n.j2, n.j3}) n.head(j) = 5.0;  // all below their elevation
  EXPECT_EQ(writeHydraulicWarnings(n.m, 5, 0.0001), warnPressures);
  EXPECT_EQ(n.m.warnings.stepNegativePressures, 2);
  EXPECT_EQ(n.m.warnings.stepDisconnectedNodes, 0);
  EXPECT_EQ(n.m.flags.warningCode, warnPressures);
  const std::vector<std::string> expected(2, "WARNING: Negative pressures at 1:00:00 hrs.");
  EXPECT_EQ(n.lines(), expected);
}

// 200 trials raise nothing and 201 exceed the limit. A small change (0.0005) then means unstable,
// a larger one (0.01) unbalanced. With extraTrials -1, the unbalanced line adds EXECUTION HALTED,
// and with 10 it does not.
TEST(WarningPass, TrialLimitGivesEitherUnstableOrUnbalanced) {
  struct Case {
    int trials;
    double change;
    int extraTrials;
    int level;
    std::vector<int> counts;
    std::string line;
  };
  const Case cases[] = {
      {201, 0.0005, -1, warnUnstable, {1, 0, 0, 0, 0, 0},
       "WARNING: Maximum trials exceeded at 1:00:00 hrs. System may be unstable."},
      {201, 0.01, -1, warnUnbalanced, {0, 0, 0, 0, 1, 0},
       "WARNING: System unbalanced at 1:00:00 hrs. EXECUTION HALTED."},
      {201, 0.01, 10, warnUnbalanced, {0, 0, 0, 0, 1, 0},
       "WARNING: System unbalanced at 1:00:00 hrs."},
      {200, 0.01, -1, 0, {0, 0, 0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    // A fresh network per case, so counters and report lines never carry over between cases.
    fedNetwork n;
    n.m.options.extraTrials = c.extraTrials;
    EXPECT_EQ(writeHydraulicWarnings(n.m, c.trials, c.change), c.level) << c.line;
    EXPECT_EQ(counters(n.m), c.counts) << c.line;
    const auto lines = n.lines();
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
  }
}

// One step raises one pressure warning, one valve warning (FCV V1 with setting 0.3) and two pump
// warnings. The returned level is warnPumps, and the lines come in the order pressures, valves,
// pumps.
TEST(WarningPass, PumpsAndValvesThatCannotDeliver) {
  fedNetwork n;
  const int pump = n.link("PU1", PUMP, n.r, n.j1);
  const int pump2 = n.link("PU2", PUMP, n.r, n.j2);
  const int valve = n.link("V1", FCV, n.j1, n.j3, XFCV, 0.3);
  n.buildAdjacency();
  // A negative flow through PU1 gives the closed-because-cannot-deliver-head warning, while its
  // status stays OPEN.
  n.flow(pump) = -0.2;   // open pump running backwards
  n.flow(pump2) = 2.5;   // above speed 1 x maximum flow 2.0
  (void)valve;
  n.head(n.j1) = 5.0;    // a negative pressure, overwritten by the later levels
  EXPECT_EQ(writeHydraulicWarnings(n.m, 5, 0.0001), warnPumps);
  EXPECT_EQ(counters(n.m), (std::vector<int>{0, 1, 1, 2, 0, 0}));
  // linkStatuses is indexed directly by the link index returned from link().
  EXPECT_EQ(n.m.linkStatuses[static_cast<std::size_t>(pump)], OPEN);  // only the warning changes
  const std::vector<std::string> expected = {
      "WARNING: Negative pressures at 1:00:00 hrs.",
      "WARNING: FCV V1 open but cannot deliver flow at 1:00:00 hrs.",
      "WARNING: Pump PU1 closed because cannot deliver head at 1:00:00 hrs.",
      "WARNING: Pump PU2 open but exceeds maximum flow at 1:00:00 hrs.",
  };
  EXPECT_EQ(n.lines(), expected);
}

// R - J0 open; J0 - J1 closed; J1 - J2 - ... - J12 open chain; all with demand.
struct cutNetwork : smallNetwork {
  // Index of the closed pipe PC, the link the report names as the cause of the disconnection.
  int closedLink = 0;
  std::vector<int> chain;
  cutNetwork() {
    const int j0 = junction("J0", 0.0, 1.0);
    for (int i = 1; i <= 12; ++i) chain.push_back(junction("J" + std::to_string(i), 0.0, 1.0));
    const int r = reservoir("R", 100.0);
    link("P0", PIPE, r, j0);
    // Closing PC cuts J1 to J12 off from R, while J0 stays fed through P0.
    closedLink = link("PC", PIPE, j0, chain[0], CLOSED);
    for (std::size_t i = 1; i < chain.size(); ++i) {
      link("P" + std::to_string(i) + "_" + std::to_string(i + 1), PIPE, chain[i - 1], chain[i]);
    }
    buildAdjacency();
    // Junction indices run from 1, so this covers J0 and the whole chain; elevations are 0, so
    // every pressure is 50.
    for (int i = 1; i <= m.counts.junctionCount; ++i) head(i) = 50.0;
    head(chain.back()) = -1.0;  // the warning that starts the search
    captureReport();
  }
};

// Twelve junctions are cut off, but only the first ten are named. The other 12 - 10 = 2 are summed
// in one line, and then the closed link separating them is named.
TEST(DisconnectedNodes, TwelveCutOffJunctionsListTenAndNameTheClosedLink) {
  cutNetwork n;
  EXPECT_EQ(writeHydraulicWarnings(n.m, 5, 0.0001), warnPressures);
  EXPECT_EQ(n.m.warnings.stepDisconnectedNodes, 12);
  std::vector<std::string> expected = {"WARNING: Negative pressures at 0:00:00 hrs."};
  for (int i = 1; i <= 10; ++i) {
    expected.push_back("WARNING: Node J" + std::to_string(i) + " disconnected at 0:00:00 hrs");
  }
  expected.push_back("WARNING: 2 additional nodes disconnected at 0:00:00 hrs");
  expected.push_back("WARNING: System disconnected because of Link PC");
  EXPECT_EQ(n.lines(), expected);
}

// With messages off, every line is suppressed, yet the level and both counters come out as when
// messages are on.
TEST(DisconnectedNodes, MessagesOffWritesNothingButCountsTheSame) {
  cutNetwork n;
  n.m.report.messagesOn = 0;
  EXPECT_EQ(writeHydraulicWarnings(n.m, 5, 0.0001), warnPressures);
  EXPECT_EQ(n.m.warnings.stepNegativePressures, 1);
  EXPECT_EQ(n.m.warnings.stepDisconnectedNodes, 12);
  EXPECT_TRUE(n.lines().empty());
}

// ZERO is cut off behind a closed PRV but has no demand, so it is not counted. SUP has negative
// demand and acts as a source, so BYS counts as reached. BEHIND and LONE are the only 2 reported.
TEST(DisconnectedNodes, SourcesDemandsAndOneWayLinks) {
  smallNetwork n;
  const int fed = n.junction("FED", 0.0, 1.0);
  const int zero = n.junction("ZERO", 0.0, 0.0);        // cut off, no demand: not counted
  const int supplier = n.junction("SUP", 0.0, -2.0);    // feeds water in: a source
  const int byS = n.junction("BYS", 0.0, 1.0);          // reached from SUP only
  const int behindCv = n.junction("BEHIND", 0.0, 1.0);  // CV points away from it
  const int lone = n.junction("LONE", 0.0, 1.0);        // no link at all
  const int r = n.reservoir("R", 100.0);
  n.link("P1", PIPE, r, fed);
  n.link("P2", PIPE, supplier, byS);
  n.link("CV1", CV, behindCv, fed);   // water could only leave BEHIND
  n.link("PRV1", PRV, fed, zero, CLOSED);
  n.buildAdjacency();
  n.captureReport();
  EXPECT_EQ(findDisconnectedNodes(n.m), 2);
  const std::vector<std::string> expected = {
      "WARNING: Node BEHIND disconnected at 0:00:00 hrs",
      "WARNING: Node LONE disconnected at 0:00:00 hrs",
  };
  EXPECT_EQ(n.lines(), expected);  // LONE has no link to the reached part: no link line
  (void)byS;
  (void)lone;
  (void)zero;

  // Turned round, the check valve feeds BEHIND from the reached junction.
  smallNetwork t;
  // The same check valve, now pointing from FED to BEHIND, lets the search reach BEHIND, so
  // nothing is disconnected.
  const int tf = t.junction("FED", 0.0, 1.0);
  const int tb = t.junction("BEHIND", 0.0, 1.0);
  const int tr = t.reservoir("R", 100.0);
  t.link("P1", PIPE, tr, tf);
  t.link("CV1", CV, tf, tb);
  t.buildAdjacency();
  EXPECT_EQ(findDisconnectedNodes(t.m), 0);
}

// The head is restored, so no pressure warning remains. The PSV's valve warning alone returns
// warnValves and still counts the same 12 disconnected junctions.
TEST(DisconnectedNodes, ValveWarningAloneRunsTheSearch) {
  cutNetwork n;
  n.head(n.chain.back()) = 50.0;
  const int valve = n.link("V1", PSV, n.chain[0], n.chain[1], XPRESSURE, 10.0);
  n.buildAdjacency();
  EXPECT_EQ(writeHydraulicWarnings(n.m, 5, 0.0001), warnValves);
  EXPECT_EQ(counters(n.m), (std::vector<int>{0, 0, 1, 0, 0, 12}));
  EXPECT_EQ(n.lines().front(), "WARNING: PSV V1 open but cannot deliver pressure at 0:00:00 hrs.");
  (void)valve;
}

// 100000 junctions chained behind one closed pipe. Ten are named, then one line sums 100000 - 10 =
// 99990, then one names PC: 12 lines in all.
TEST(DisconnectedNodes, VeryLongCutOffChainDoesNotExhaustTheStack) {
  smallNetwork n;
  constexpr int length = 100000;
  const int first = n.junction("J0", 0.0, 1.0);
  for (int i = 1; i < length; ++i) n.junction("J" + std::to_string(i), 0.0, 1.0);
  const int r = n.reservoir("R", 100.0);
  n.link("PC", PIPE, r, first, CLOSED);
  // Raw indices i and i + 1 work because the junctions were added first, with indices 1 to 100000,
  // and J0 is index 1.
  for (int i = 1; i < length; ++i) n.link("P" + std::to_string(i), PIPE, i, i + 1);
  n.buildAdjacency();
  n.captureReport();
  EXPECT_EQ(findDisconnectedNodes(n.m), length);
  const auto lines = n.lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[10], "WARNING: 99990 additional nodes disconnected at 0:00:00 hrs");
  EXPECT_EQ(lines[11], "WARNING: System disconnected because of Link PC");
}

// writeIllConditioned writes the timed line naming chain[2] (J3) and lists the disconnected nodes.
// The pump counter set beforehand stays at 4, and the disconnected counter stays at 0.
TEST(IllConditioned, WritesLineAndDisconnectedNodesButKeepsCounters) {
  cutNetwork n;
  n.m.times.hydraulicTime = 3600;
  n.m.warnings.stepPumpProblems = 4;
  writeIllConditioned(n.m, n.chain[2]);
  EXPECT_EQ(n.m.warnings.stepPumpProblems, 4);
  EXPECT_EQ(n.m.warnings.stepDisconnectedNodes, 0);
  const auto lines = n.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "   1:00:00: System ill-conditioned at node J3");
  // The status report of the step follows; then the disconnected-node lines.
  std::vector<std::string> warnings;
  for (const auto& line : lines) {
    // rfind with position 0 tests whether the line starts with WARNING.
    if (line.rfind("WARNING", 0) == 0) warnings.push_back(line);
  }
  // The 12 warnings are ten named nodes, one summary line and one line naming PC.
  ASSERT_EQ(warnings.size(), 12u);
  EXPECT_EQ(warnings[0], "WARNING: Node J1 disconnected at 1:00:00 hrs");
}

TEST(StatusTexts, TablesByCode) {
  // Code 10 lies past the status table and -1 before the type table; both give empty text.
  EXPECT_EQ(linkStatusText(0), "closed because cannot deliver head");
  EXPECT_EQ(linkStatusText(9), "emptying");
  EXPECT_EQ(linkStatusText(10), "");
  EXPECT_EQ(linkTypeText(8), "GPV");
  EXPECT_EQ(linkTypeText(-1), "");
}

}  // namespace
