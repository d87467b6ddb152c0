// Extreme demands and emitter coefficients under every pressure-driven law:
// nothing, a denormal, a value whose powers underflow, a million cubic metres
// a second, an emitter that leaks the largest flow at a metre. Every step converges and every value stays a number; a demand of
// 1e300 L/s, beyond anything a pipe can carry, may end a step as
// ill-conditioned, but never with a value that is not a number.

#include "engine/ardevan.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const lawNames[] = {"NONE", "WAGNER", "TUCCIARELLI", "FUJIWARA", "BBLAWN", "EVRIALE"};

// J1 pressure-driven with an ordinary demand; J2 pressure-driven with the
// demand and emitter under test; J3 demand-driven with the demand under test.
std::string network(int law) {
  return std::string(R"([JUNCTIONS]
 J1 10 5
 J2 10 1
 J3 12 1
[RESERVOIRS]
 R 60
[PIPES]
 P1 R J1 1000 300 100 0 Open 1.18 1e-8
 P2 J1 J2 1000 300 100 0 Open 1.18 1e-8
 P3 J1 J3 500 200 100 0 Open 1.18 1e-8
[EMITTERS]
 J2 0.5
[PDD]
 TYPE )") + lawNames[law] + R"(
[PDD_JUNCTIONS]
 J1 20 0
 J2 20 0
[OPTIONS]
 UNITS LPS
 HEADLOSS H-W
[TIMES]
 DURATION 2:00
 HYDRAULIC TIMESTEP 1:00
[END]
)";
}

struct extremeCase {
  double demand;   // J2's base demand, L/s (and J3's, when it is small)
  double emitter;  // J2's emitter coefficient, L/s per m^0.5; 0 = none
  bool ordinary;   // every step must converge
};

std::string text(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", x);
  return buffer;
}

class OutflowExtremes : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() / ("mirovandel_extremes_" + std::to_string(GetParam()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(OutflowExtremes, EveryStepStaysFiniteAndOrdinaryOnesConverge) {
  const int law = GetParam();
  const double denormal = std::numeric_limits<double>::denorm_min();
  // Emitter coefficients run to the ends the engine takes (about 1e-152
  // L/s per m^0.5, below which the law's powers are no numbers, to 2.83e11,
  // the largest flow at a metre, beyond which the value is refused).
  const extremeCase cases[] = {
      {0.0, 0.5, true},      {denormal, 0.5, true}, {1e-170, 0.5, true}, {1e-200, 0.0, true},
      {0.0, 1e-150, true},   {2.0, 1e-150, true},   {0.0, 1e-152, true}, {2.0, 0.0, true},
      {1e12, 0.5, true},     {2.0, 2.83e11, true},  {1e300, 0.5, false},
  };
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << network(law);
  for (const extremeCase& c : cases) {
    const std::string what = std::string(lawNames[law]) + ", demand " + text(c.demand) + ", emitter " + text(c.emitter);
    hydra::ardevan e;
    ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), ""), 0);
    int j2 = 0, j3 = 0;
    ASSERT_EQ(e.getNodeIndex("J2", &j2), 0);
    ASSERT_EQ(e.getNodeIndex("J3", &j3), 0);
    ASSERT_EQ(e.setNodeValue(j2, hydra::nodeBaseDemand, c.demand), 0) << what;
    // A demand-driven junction cannot be given more than the network holds.
    if (c.demand < 1.0) {
      ASSERT_EQ(e.setNodeValue(j3, hydra::nodeBaseDemand, c.demand), 0) << what;
    }
    ASSERT_EQ(e.setNodeValue(j2, hydra::nodeEmitterCoefficient, c.emitter), 0) << what;
    ASSERT_EQ(e.openHydraulics(), 0);
    ASSERT_EQ(e.initHydraulics(0), 0);
    const hydra::model& m = e.state();
    std::int32_t t = 0, step = 0;
    do {
      const int code = e.runHydraulics(&t);
      // Beyond anything a pipe can carry a step may fail, but honestly.
      if (c.ordinary) {
        ASSERT_LE(code, 100) << what << " at " << t;
      }
      for (int i = 1; i <= m.counts.nodeCount; ++i) {
        ASSERT_TRUE(std::isfinite(m.nodeHeads[static_cast<std::size_t>(i)])) << what << ", node " << i;
        ASSERT_TRUE(std::isfinite(m.nodeDemands[static_cast<std::size_t>(i)])) << what << ", node " << i;
      }
      for (int k = 1; k <= m.counts.linkCount; ++k)
        ASSERT_TRUE(std::isfinite(m.linkFlows[static_cast<std::size_t>(k)])) << what << ", link " << k;
      if (c.ordinary) {
        int exceeded = 1, unbalanced = 1;
        (void)e.getWarningCount(hydra::statTrialsExceeded, &exceeded);
        (void)e.getWarningCount(hydra::statUnbalanced, &unbalanced);
        EXPECT_EQ(exceeded + unbalanced, 0) << what << " at " << t;
      }
      if (code > 100) break;
      ASSERT_EQ(e.nextHydraulics(&step), 0);
    } while (step > 0);
    (void)e.closeHydraulics();
    (void)e.closeModel();
  }
}

// Beyond the largest flow at a metre an emitter is refused, as a pipe's leak
// is, and the junction keeps the one it had.
TEST_P(OutflowExtremes, EmittersBeyondTheLargestFlowAtAMetreAreRefused) {
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << network(GetParam());
  hydra::ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), ""), 0);
  int j2 = 0;
  ASSERT_EQ(e.getNodeIndex("J2", &j2), 0);
  for (const double c : {2.84e11, 1e12, 1e150}) {
    EXPECT_EQ(e.setNodeValue(j2, hydra::nodeEmitterCoefficient, c), hydra::errNumber) << c;
    double kept = 0.0;
    ASSERT_EQ(e.getNodeValue(j2, hydra::nodeEmitterCoefficient, &kept), 0);
    EXPECT_NEAR(kept, 0.5, 1e-12) << c;
  }
  (void)e.closeModel();
}

TEST_P(OutflowExtremes, ZeroDemandEmitterNetworkSolvesEveryStep) {
  // J2 leaks through an emitter while its pattern asks for nothing in the
  // first hour (US units).
  std::ifstream in(fs::path(MIROVANDEL_SOURCE_DIR) / "tests" / "data" / "zero-demand-emitter.inp");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.replace(text.find("TYPE BBLAWN"), 11, std::string("TYPE ") + lawNames[GetParam()]);
  const fs::path input = dir_ / "zero.inp";
  std::ofstream(input) << text;
  hydra::ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "zero.rpt").c_str(), ""), 0);
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(0), 0);
  std::int32_t t = 0, step = 0;
  int steps = 0;
  do {
    ASSERT_EQ(e.runHydraulics(&t), 0) << "at " << t;
    double leak = -1.0;
    ASSERT_EQ(e.getNodeValue(2, hydra::nodeLeakage, &leak), 0);
    EXPECT_GT(leak, 0.0) << "at " << t;  // well above its elevation, it leaks
    ++steps;
    ASSERT_EQ(e.nextHydraulics(&step), 0);
  } while (step > 0);
  EXPECT_EQ(steps, 3);
}

INSTANTIATE_TEST_SUITE_P(Laws, OutflowExtremes, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(lawNames[info.param]); });

}  // namespace
