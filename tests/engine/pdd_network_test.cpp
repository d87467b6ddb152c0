// Pressure-driven demand and leakage through the whole engine: networks read
// from text, solved, and checked against the laws solved independently here.

#include "engine/ardevan.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Pipe head loss grows as flow to this power; the same exponent sets the resistance below and the
// reference solves' loss term r q^hwExponent.
constexpr double hwExponent = 1.851851852;

// Hazen-Williams resistance in ft and cfs.
double hazenWilliams(double lengthFt, double diameterFt, double c) {
  // Returns r such that head loss in ft is r times flow in cfs raised to hwExponent, so the
  // reference solves below work wholly in ft and cfs, whatever the network's units.
  return 4.72562329 * lengthFt / std::pow(c, hwExponent) / std::pow(diameterFt, 4.87037037);
}

// Root of a decreasing function on [lo, hi] by bisection.
double bisect(const std::function<double(double)>& f, double lo, double hi) {
  // Two hundred halvings shrink any finite bracket below double precision, so the loop count ends
  // the search rather than a tolerance; the sign test keeps f(lo) > 0 and f(hi) <= 0.
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) > 0.0 ? lo : hi) = mid;
  }
  // If f never changes sign, the bracket collapses onto one end: hi when f stays positive, lo when
  // it never is.
  return 0.5 * (lo + hi);
}

// Each test works in its own directory under the temporary root, named after the test, so the
// input and report files of different tests never collide; TearDown deletes it.
class PddNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() /
           ("mirovandel_pdd_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens a network text and solves one hydraulic step.
  void solve(hydra::ardevan& e, const std::string& text) {
    // Every call rewrites the same net.inp, so a test that solves twice overwrites its first
    // network.
    const fs::path input = dir_ / "net.inp";
    std::ofstream(input) << text;
    ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), ""), 0);
    step(e);
  }
  // Only a status of zero or below passes; the unbalanced count starts at 1 so a query that leaves
  // it unwritten also fails.
  static void step(hydra::ardevan& e) {
    ASSERT_EQ(e.openHydraulics(), 0);
    ASSERT_EQ(e.initHydraulics(0), 0);
    std::int32_t t = 0;
    ASSERT_LE(e.runHydraulics(&t), 0);
    int unbalanced = 1;
    ASSERT_EQ(e.getWarningCount(hydra::statUnbalanced, &unbalanced), 0);
    EXPECT_EQ(unbalanced, 0);
  }
  // A failed query is reported by the EXPECT and yields 0.
  static double node(hydra::ardevan& e, int index, int code) {
    double v = 0.0;
    EXPECT_EQ(e.getNodeValue(index, code, &v), 0);
    return v;
  }
  fs::path dir_;
};

// A reservoir feeds one pressure-driven junction through one pipe. Heads in
// ft, flows in cfs; `pressure` converts ft to the user's pressure unit.
struct singlePipe {
  // pcritical and pminimum are pressures as ft of head above the elevation, so the Wagner ratio
  // can be formed from heads directly.
  double reservoir, elevation, lengthFt, diameterFt, c, requiredCfs, pcritical, pminimum;  // pressures in ft
  // Finds the junction head where the reservoir head minus the pipe's loss at the Wagner outflow
  // equals that head; at the lower end elevation + pminimum the outflow is zero, so f is positive
  // there whenever the reservoir stands higher.
  double solveHead() const {
    const double r = hazenWilliams(lengthFt, diameterFt, c);
    auto outflow = [&](double h) {
      const double ratio = (h - elevation - pminimum) / (pcritical - pminimum);
      return ratio > 0.0 ? requiredCfs * std::sqrt(ratio) : 0.0;
    };
    return bisect([&](double h) { return reservoir - h - r * std::pow(outflow(h), hwExponent); },
                  elevation + pminimum, reservoir);
  }
};

// Four runs, SI and US units with pminimum 0 and 5, each checked against the same ft/cfs reference
// solve.
TEST_F(PddNetwork, ConvergedHeadSatisfiesPipeAndWagnerLawInBothUnitSystems) {
  struct Case { bool si; double pminimum; };
  for (const Case& c : {Case{true, 0.0}, Case{true, 5.0}, Case{false, 0.0}, Case{false, 5.0}}) {
    hydra::ardevan e;
    std::string text;
    singlePipe net{};
    if (c.si) {
      // 50 m reservoir, junction at 10 m, 1000 m of 150 mm pipe, 20 L/s, Pcritical 30 m.
      text = "[JUNCTIONS]\nJ1 10 20\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 1000 150 100\n"
             "[PDD]\nTYPE WAGNER\n[PDD_JUNCTIONS]\nJ1 30 " + std::to_string(c.pminimum) +
             "\n[OPTIONS]\nUNITS LPS\n[END]\n";
      // Metres become ft by dividing by 0.3048, L/s become cfs by dividing by 28.317; the 150 mm
      // diameter is written as 0.150 m.
      net = {50 / 0.3048, 10 / 0.3048, 1000 / 0.3048, 0.150 / 0.3048, 100, 20 / 28.317, 30 / 0.3048,
             c.pminimum / 0.3048};
    } else {
      // 150 ft reservoir, junction at 30 ft, 3000 ft of 6 in pipe, 300 gpm, Pcritical 40 psi.
      text = "[JUNCTIONS]\nJ1 30 300\n[RESERVOIRS]\nR1 150\n[PIPES]\nP1 R1 J1 3000 6 100\n"
             "[PDD]\nTYPE WAGNER\n[PDD_JUNCTIONS]\nJ1 40 " + std::to_string(c.pminimum) +
             "\n[OPTIONS]\nUNITS GPM\n[END]\n";
      // A 6 in pipe is 0.5 ft, 300 gpm is 300 / 448.831 cfs, and psi become ft of head by dividing
      // by 0.4333.
      net = {150, 30, 3000, 0.5, 100, 300 / 448.831, 40 / 0.4333, c.pminimum / 0.4333};
    }
    solve(e, text);
    const double head = net.solveHead();
    // Heads come back in the user's unit: metres in SI, hence ft times 0.3048.
    const double headUnit = c.si ? 0.3048 : 1.0;
    EXPECT_NEAR(node(e, 1, hydra::nodeHead), head * headUnit, 0.01) << c.si << " " << c.pminimum;
    const double ratio = (head - net.elevation - net.pminimum) / (net.pcritical - net.pminimum);
    const double expected = net.requiredCfs * std::sqrt(ratio) * (c.si ? 28.317 : 448.831);
    EXPECT_NEAR(node(e, 1, hydra::nodeDemand), expected, 2e-3 * expected) << c.si << " " << c.pminimum;
    // Status 4 is the one the engine reports when pressure lies between pminimum and Pcritical, as
    // StatusFollowsTheSupplyHeadBothWays shows.
    EXPECT_EQ(node(e, 1, hydra::nodePddStatus), 4.0);
  }
}

// The emitter gives k times the square root of pressure in user units; the reference outflow
// converts ft of head to that pressure and the flow back to cfs before the pipe loss is taken.
TEST_F(PddNetwork, EmitterJunctionInBothUnitSystems) {
  for (const bool si : {true, false}) {
    hydra::ardevan e;
    // Emitter coefficient 2 (L/s per m^0.5, or gpm per psi^0.5), no demand.
    const std::string text = si ? "[JUNCTIONS]\nJ1 10\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 1000 150 100\n"
                                  "[EMITTERS]\nJ1 2\n[OPTIONS]\nUNITS LPS\n[END]\n"
                                : "[JUNCTIONS]\nJ1 30\n[RESERVOIRS]\nR1 150\n[PIPES]\nP1 R1 J1 3000 6 100\n"
                                  "[EMITTERS]\nJ1 20\n[OPTIONS]\nUNITS GPM\n[END]\n";
    solve(e, text);
    const double flowUnit = si ? 28.317 : 448.831;
    const double pressureUnit = si ? 0.3048 : 0.4333;
    const double k = si ? 2.0 : 20.0;
    const double reservoir = si ? 50 / 0.3048 : 150.0, elevation = si ? 10 / 0.3048 : 30.0;
    const double r = si ? hazenWilliams(1000 / 0.3048, 0.150 / 0.3048, 100) : hazenWilliams(3000, 0.5, 100);
    auto outflow = [&](double h) { return k * std::sqrt((h - elevation) * pressureUnit) / flowUnit; };
    const double head =
        bisect([&](double h) { return reservoir - h - r * std::pow(outflow(h), hwExponent); }, elevation, reservoir);
    const double expected = outflow(head) * flowUnit;
    EXPECT_NEAR(node(e, 1, hydra::nodeDemand), expected, 1e-3 * expected) << si;
    // The emitter's flow is expected both as the junction's demand and as its leakage.
    EXPECT_NEAR(node(e, 1, hydra::nodeLeakage), expected, 1e-3 * expected) << si;
  }
}

// Node 4 is R1, listed after the three junctions, so halves[4] collects the reservoir's share of
// P1's leak.
TEST_F(PddNetwork, BblawnLeakFlowsFollowTheLawAndHalvesGoToTheEnds) {
  hydra::ardevan e;
  solve(e,
        "[JUNCTIONS]\nJ1 10 5\nJ2 12 5\nJ3 11 5\n[RESERVOIRS]\nR1 60\n"
        "[PIPES]\nP1 R1 J1 500 200 110 0 OPEN 1.18 1e-7\nP2 J1 J2 400 150 110 0 OPEN 1.18 1e-7\n"
        "P3 J2 J3 300 150 110 0 OPEN 1.1 2e-7\nP4 J1 J3 600 100 110 0 OPEN 1.18 1e-7\n"
        "[PDD]\nTYPE BBLAWN\n[PDD_JUNCTIONS]\nJ1 20\nJ2 20\nJ3 20\n[OPTIONS]\nUNITS LPS\n[END]\n");
  const double lengths[] = {0, 500, 400, 300, 600};
  const double exponents[] = {0, 1.18, 1.18, 1.1, 1.18};
  const double coefficients[] = {0, 1e-7, 1e-7, 2e-7, 1e-7};
  double halves[5] = {0, 0, 0, 0, 0};
  for (int k = 1; k <= 4; ++k) {
    int from = 0, to = 0;
    ASSERT_EQ(e.getLinkNodes(k, &from, &to), 0);
    const double pm = 0.5 * (node(e, from, hydra::nodePressure) + node(e, to, hydra::nodePressure));
    // Coefficients are per metre of pipe in m3/s, hence the factor 1000 for L/s; for example 400 m
    // at a mean of 20 m gives 1e-7 * 400 * 20^1.18 * 1000, about 1.37 L/s.
    const double expected = coefficients[k] * lengths[k] * std::pow(pm, exponents[k]) * 1000.0;  // L/s
    double leak = 0.0;
    ASSERT_EQ(e.getLinkValue(k, hydra::linkLeakFlow, &leak), 0);
    EXPECT_NEAR(leak, expected, 2e-3 * expected) << k;
    halves[from] += 0.5 * leak;
    halves[to] += 0.5 * leak;
  }
  // The loop runs to 4 so the reservoir's half is checked as well as the junctions'.
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(node(e, i, hydra::nodePipeLeakage), halves[i], 1e-9) << i;
  // Mass balance: the reservoir supplies the delivered demands and the leaks.
  double supplied = 0.0, delivered = 0.0, leaked = 0.0;
  (void)e.getLinkValue(1, hydra::linkFlow, &supplied);
  for (int i = 1; i <= 3; ++i) delivered += node(e, i, hydra::nodeDemand);
  for (int k = 1; k <= 4; ++k) {
    double leak = 0.0;
    (void)e.getLinkValue(k, hydra::linkLeakFlow, &leak);
    leaked += leak;
  }
  // The reservoir's half of P1's leak never enters a junction balance.
  EXPECT_NEAR(supplied, delivered + leaked - halves[4], 0.01 * supplied);
}

// A leak law changed between two steps while the solver stays open: the next
// step leaks by the new law, though its heads start where the last step's
// leaks were taken.
TEST_F(PddNetwork, LeakLawChangedBetweenStepsIsTheOneTheNextStepLeaksBy) {
  hydra::ardevan e;
  solve(e,
        "[JUNCTIONS]\nJ1 10 5\nJ2 12 5\n[RESERVOIRS]\nR1 60\n"
        "[PIPES]\nP1 R1 J1 500 200 110 0 OPEN 1.18 1e-7\nP2 J1 J2 400 150 110 0 OPEN 1.18 1e-7\n"
        "[PDD]\nTYPE BBLAWN\n[PDD_JUNCTIONS]\nJ1 20\nJ2 20\n[OPTIONS]\nUNITS LPS\n"
        "[TIMES]\nDURATION 2:00\n[END]\n");
  // Returns the engine's leak on P2 beside the law's value for the given coefficient and exponent
  // at the pressures just solved.
  auto leakAndLaw = [&](double coefficient, double exponent) {
    const double pm = 0.5 * (node(e, 1, hydra::nodePressure) + node(e, 2, hydra::nodePressure));  // J1, J2
    double leak = 0.0;
    EXPECT_EQ(e.getLinkValue(2, hydra::linkLeakFlow, &leak), 0);
    return std::pair{leak, coefficient * 400.0 * std::pow(pm, exponent) * 1000.0};  // L/s
  };
  const auto [before, lawBefore] = leakAndLaw(1e-7, 1.18);
  EXPECT_NEAR(before, lawBefore, 2e-3 * lawBefore);
  // The exponent change keeps the coefficient set by the first change, so its expected law uses
  // 3e-7 with 1.3.
  for (const auto& [code, value, coefficient, exponent] :
       {std::tuple{hydra::linkLeakCoefficient, 3e-7, 3e-7, 1.18}, std::tuple{hydra::linkLeakExponent, 1.3, 3e-7, 1.3}}) {
    ASSERT_EQ(e.setLinkValue(2, code, value), 0);
    std::int32_t step = 0, t = 0;
    ASSERT_EQ(e.nextHydraulics(&step), 0);
    ASSERT_LE(e.runHydraulics(&t), 0);
    const auto [after, law] = leakAndLaw(coefficient, exponent);
    EXPECT_NEAR(after, law, 2e-3 * law) << code;
    // Each changed step must move the leak by more than a tenth of the first step's, so a solver
    // that kept the old law would fail here.
    EXPECT_GT(std::fabs(after - before), 0.1 * before) << code;
  }
}

// J1 stands at 10 m with Pcritical 20 m and PMinimum 5 m: a supply head of 22 m leaves at most 12
// m of pressure, status 4; 12 m leaves at most 2 m, below PMinimum, status 2; 60 m gives status 3;
// returning to 22 m shows the status recovers.
TEST_F(PddNetwork, StatusFollowsTheSupplyHeadBothWays) {
  hydra::ardevan e;
  solve(e, "[JUNCTIONS]\nJ1 10 10\n[RESERVOIRS]\nR1 60\n[PIPES]\nP1 R1 J1 1000 300 100\n"
           "[PDD]\nTYPE WAGNER\n[PDD_JUNCTIONS]\nJ1 20 5\n[OPTIONS]\nUNITS LPS\n[END]\n");
  EXPECT_EQ(node(e, 1, hydra::nodePddStatus), 3.0);  // well above Pcritical
  struct Case { double head; double status; };
  for (const Case& c : {Case{22, 4}, Case{12, 2}, Case{22, 4}, Case{60, 3}}) {
    // Hydraulics are closed before each change of the reservoir head, and step reopens them.
    ASSERT_EQ(e.closeHydraulics(), 0);
    ASSERT_EQ(e.setNodeValue(2, hydra::nodeTankLevel, c.head), 0);
    step(e);
    EXPECT_EQ(node(e, 1, hydra::nodePddStatus), c.status) << c.head;
  }
}

// After the exponent changes to 0.6, n is 1 / 0.6, so the coefficient is 20 / 25^0.6, about 2.90.
TEST_F(PddNetwork, CoefficientFollowsPcriticalAndExponentChangedBetweenSteps) {
  // The coefficient is d / Pcritical^(1/n) in user units; the root is kept
  // over a run, so a Pcritical or exponent changed between two steps must
  // still show in the next step's coefficient and delivered demand.
  hydra::ardevan e;
  solve(e, "[JUNCTIONS]\nJ1 10 20\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 1000 150 100\n"
           "[PDD]\nTYPE WAGNER\n[PDD_JUNCTIONS]\nJ1 30 0\n[OPTIONS]\nUNITS LPS\n[END]\n");
  auto expected = [&](double n) {
    return node(e, 1, hydra::nodeCurrentDemand) / std::pow(node(e, 1, hydra::nodePcritical), 1.0 / n);
  };
  EXPECT_DOUBLE_EQ(node(e, 1, hydra::nodePddCoefficient), 20.0 / std::sqrt(30.0));
  EXPECT_DOUBLE_EQ(node(e, 1, hydra::nodePddCoefficient), expected(2.0));
  std::int32_t t = 0;
  ASSERT_EQ(e.setNodeValue(1, hydra::nodePcritical, 25.0), 0);
  // With no nextHydraulics call, this re-solves the same time with the new Pcritical.
  ASSERT_LE(e.runHydraulics(&t), 0);
  EXPECT_DOUBLE_EQ(node(e, 1, hydra::nodePddCoefficient), 20.0 / std::sqrt(25.0));
  singlePipe net{50 / 0.3048, 10 / 0.3048, 1000 / 0.3048, 0.150 / 0.3048, 100, 20 / 28.317,
                 25 / 0.3048, 0.0};
  const double head = net.solveHead();
  // PMinimum is 0 here, so the Wagner ratio is the pressure over Pcritical alone.
  const double demand = 20.0 * std::sqrt((head - net.elevation) / net.pcritical);
  EXPECT_NEAR(node(e, 1, hydra::nodeDemand), demand, 2e-3 * demand);
  ASSERT_EQ(e.setNodeValue(1, hydra::nodeEmitterExponent, 0.6), 0);
  ASSERT_LE(e.runHydraulics(&t), 0);
  EXPECT_DOUBLE_EQ(node(e, 1, hydra::nodePddCoefficient), expected(1.0 / 0.6));
}

TEST_F(PddNetwork, CoefficientGivenThroughTheInterfaceReadsBackOrIsZeroWhereItsFormUnderflows) {
  hydra::ardevan e;
  solve(e, "[JUNCTIONS]\nJ1 10 20\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 1000 150 100\n"
           "[PDD]\nTYPE WAGNER\n[PDD_JUNCTIONS]\nJ1 30 0\n[OPTIONS]\nUNITS LPS\n[END]\n");
  ASSERT_EQ(e.setNodeValue(1, hydra::nodePddCoefficient, 2.5), 0);
  EXPECT_DOUBLE_EQ(node(e, 1, hydra::nodePddCoefficient), 2.5);
  ASSERT_EQ(e.setNodeValue(1, hydra::nodePddCoefficient, 0.0), 0);
  EXPECT_EQ(node(e, 1, hydra::nodePddCoefficient), 0.0);
  // Exponent 0.01: (28.317 / 1e6)^100 / 0.3048 is below the smallest double.
  ASSERT_EQ(e.setNodeValue(1, hydra::nodeEmitterExponent, 0.01), 0);
  ASSERT_EQ(e.setNodeValue(1, hydra::nodePddCoefficient, 1e6), 0);
  EXPECT_EQ(node(e, 1, hydra::nodePddCoefficient), 0.0);
  // A negative coefficient is refused with errNumber.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodePddCoefficient, -1.0), hydra::errNumber);
}

// Runs the example network from its first time to its last, allowing statuses up to 6, but no step
// may warn of exceeded trials or an unbalanced solution.
TEST_F(PddNetwork, DesignNetworkRunsItsDayWithoutTrialOrBalanceWarnings) {
  hydra::ardevan e;
  const fs::path input = fs::path(MIROVANDEL_SOURCE_DIR) / "examples" / "design-network.inp";
  ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "design.rpt").c_str(), ""), 0);
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(0), 0);
  std::int32_t t = 0, step = 0;
  int steps = 0;
  do {
    ASSERT_LE(e.runHydraulics(&t), 6);
    // Both counts start at 1 so an unanswered query counts as a warning.
    int trials = 1, unbalanced = 1;
    (void)e.getWarningCount(hydra::statTrialsExceeded, &trials);
    (void)e.getWarningCount(hydra::statUnbalanced, &unbalanced);
    EXPECT_EQ(trials + unbalanced, 0) << t;
    ++steps;
    ASSERT_EQ(e.nextHydraulics(&step), 0);
  } while (step > 0);
  // The count includes the final step, the one after which nextHydraulics returns a zero step.
  EXPECT_EQ(steps, 25);
}

}  // namespace
