// Values from which the solver would derive coefficients that are no numbers
// are refused where the network is read, each with its section's message,
// and where the engine's interface would set them; the values nearest the
// limits, worked out by hand, still make a network.

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "engine/model.h"
#include "engine/status.h"

namespace {

namespace fs = std::filesystem;

// Each @KEY@ stands for one line a case replaces; the others keep these.
const std::pair<const char*, const char*> ordinaryLines[] = {
    {"@J1@", "J1 10 5"},
    {"@T1@", "T1 40 5 0 10 20"},
    {"@P2@", "P2 J1 J2 1000 300 100 0 Open 1.18 1e-8"},
    {"@V1@", "V1 J2 J3 200 TCV 5"},
    {"@D3@", "J3 1"},
    {"@E2@", "J2 0.5"},
    {"@C1@", "J1 20 0"},
    {"@O@", "HEADLOSS H-W"},
    {"@UNITS@", "LPS"},
};

const char* const networkForm = R"([JUNCTIONS]
@J1@
J2 10 1
J3 12 1
[RESERVOIRS]
R 60
[TANKS]
@T1@
[PIPES]
P1 R J1 1000 300 100 0 Open 1.18 1e-8
@P2@
P3 J1 J3 500 200 100 0 Open 1.18 1e-8
P4 J3 T1 500 100 100
[VALVES]
@V1@
[DEMANDS]
@D3@
[EMITTERS]
@E2@
[PDD]
TYPE BBLAWN
[PDD_JUNCTIONS]
@C1@
J2 20 0
[OPTIONS]
UNITS @UNITS@
@O@
[TIMES]
DURATION 1
[END]
)";

std::string network(const std::string& key = "", const std::string& line = "") {
  std::string text = networkForm;
  for (const auto& [k, ordinary] : ordinaryLines) {
    text.replace(text.find(k), std::string(k).size(), k == key ? line : std::string(ordinary));
  }
  return text;
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ValueLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = testTempRoot() / ("value_limits_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens the text as a network; the report after its page header.
  int open(hydra::ardevan& e, const std::string& text, std::string& report) {
    std::ofstream(dir_ / "net.inp", std::ios::binary) << text;
    const int code = e.openModel((dir_ / "net.inp").c_str(), (dir_ / "net.rpt").c_str(), "");
    if (code != 0) e.closeModel();
    report = readWhole(dir_ / "net.rpt");
    const std::size_t page = report.find("Page 1");
    const std::size_t end = page == std::string::npos ? page : report.find('\n', page);
    report = end == std::string::npos ? report : report.substr(end + 1);
    return code;
  }

  fs::path dir_;
};

std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += "\n  " + t;
  return out;
}

const std::string inputError200 = "Input Error 200: one or more errors in input file.";

std::string illegal(const std::string& what) {
  return lines({"Input Error 202: " + what + " contains illegal numeric value.", "", inputError200});
}

std::string illegalOption(const std::string& line) {
  return lines({"Input Error 213: illegal option value in [Options] section:", line + "\n", inputError200});
}

TEST_F(ValueLimits, ValuesBeyondTheirLimitsAreRefusedWithTheirSectionsMessage) {
  struct Case {
    const char* key;
    const char* line;
    std::string report;
  };
  const Case cases[] = {
      // Pcritical = PMinimum = 1e308 m: 3.3e308 ft.
      {"@C1@", "J1 1e308 1e308", illegal("PDD Junction J1")},
      // A span of 2e307 m, 6.6e307 ft, which the FUJIWARA law takes three times.
      {"@C1@", "J1 1e307 -1e307", illegal("PDD Junction J1")},
      // Length 1.7e308 m: 5.6e308 ft.
      {"@P2@", "P2 J1 J2 1.7e308 300 100 0 Open 1.18 1e-8", illegal("Pipe P2")},
      // Width over length, as a wall reaction takes it: 300 mm / 4.9e-324 m.
      {"@P2@", "P2 J1 J2 4.9e-324 300 100 0 Open 1.18 1e-8", illegal("Pipe P2")},
      // 4.9e-324 mm is 0 ft.
      {"@P2@", "P2 J1 J2 1000 4.9e-324 100 0 Open 1.18 1e-8", illegal("Pipe P2")},
      // Hazen-Williams: 4.9e-324^1.852 is 0, the resistance infinite.
      {"@P2@", "P2 J1 J2 1000 300 4.9e-324 0 Open 1.18 1e-8", illegal("Pipe P2")},
      // 0.02517 x 1e308 / 0.1^4 (30.48 mm is 0.1 ft).
      {"@P2@", "P2 J1 J2 1000 30.48 100 1e308 Open 1.18 1e-8", illegal("Pipe P2")},
      // Volume pi/4 x 3.3e300 ft x (3.3e7 ft)^2.
      {"@P2@", "P2 J1 J2 1e300 1e10 100 0 Open 1.18 1e-8", illegal("Pipe P2")},
      // The leak at 3.048e9 m: 3.5e-4 cfs x 3.048e9^40 = 10^375.8 and more.
      {"@P2@", "P2 J1 J2 1000 300 100 0 Open 1e300 1e-8", illegal("Pipe P2")},
      {"@P2@", "P2 J1 J2 1000 300 100 0 Open 40 1e-8", illegal("Pipe P2")},
      {"@P2@", "P2 J1 J2 1000 300 100 0 Open 1.18 1e300", illegal("Pipe P2")},
      // 4.9e-324 mm is 0 ft.
      {"@V1@", "V1 J2 J3 4.9e-324 TCV 5", illegal("Valve V1")},
      // Exponents: 3.048e9 m to the power 1e300 or 33 (10^313.0); the largest
      // flow factor, 2446.6, to the power 1e300 or 1/0.0109 (10^310.9).
      {"@E2@", "J2 0.5 1e300", illegal("Emitter J2")},
      {"@E2@", "J2 0.5 1e-300", illegal("Emitter J2")},
      {"@E2@", "J2 0.5 33", illegal("Emitter J2")},
      {"@E2@", "J2 0.5 0.0109", illegal("Emitter J2")},
      // Head-loss form (28.317 / C)^2 / 0.3048: 0 for C = 1e300, infinite for 1e-160.
      {"@E2@", "J2 1e300", illegal("Emitter J2")},
      {"@E2@", "J2 1e-160", illegal("Emitter J2")},
      // Beyond the largest flow (2.8317e11 L/s) at 1 m, whatever the exponent:
      // linear, 1e14 L/s a metre is 1.1e12 cfs a foot, a leak that one
      // rounding of a head of 100 ft moves by 0.015 cfs.
      {"@E2@", "J2 2.84e11", illegal("Emitter J2")},
      {"@E2@", "J2 1e14 1", illegal("Emitter J2")},
      {"@E2@", "J2 2.84e11 30", illegal("Emitter J2")},
      // In L/s whatever the flow units: 1e308 Imgd is 5.3e309 L/s.
      {"@J1@", "J1 10 1e308", illegal("Junction J1")},
      {"@D3@", "J3 1e307", illegal("Demand for Node J3")},
      // Beyond the largest flow (1e10 cfs, 2.8317e11 L/s), by itself, with a
      // pattern factor or with the multiplier: the outflow laws would lose
      // such a demand (1e170 read as none), or every step would fail.
      {"@D3@", "J3 2.84e11", illegal("Junction J3")},
      {"@D3@", "J3 28.4 PAT\n[PATTERNS]\nPAT 1 1e10 0.5", illegal("Junction J3")},
      {"@D3@", "J3 1 PAT\n[PATTERNS]\nPAT 1e200", illegal("Junction J3")},
      {"@D3@", "J3 -1 PAT\n[PATTERNS]\nPAT 1 -1e20", illegal("Junction J3")},
      {"@O@", "DEMAND MULTIPLIER 1.1e10", illegalOption("DEMAND MULTIPLIER 1.1e10")},
      {"@O@", "DEMAND MULTIPLIER 1.7e308", illegalOption("DEMAND MULTIPLIER 1.7e308")},
      {"@D3@", "MULTIPLY 1e180", lines({"Input Error 202: Demand for Node MULTIPLY contains illegal numeric value.", "", inputError200})},
      // A leak of 2.84e8 m3/s at 1 m of mean pressure, and of far more.
      {"@P2@", "P2 J1 J2 1000 300 100 0 Open 1.18 2.84e5", illegal("Pipe P2")},
      {"@P2@", "P2 J1 J2 1000 300 100 0 Open 1.18 1e10", illegal("Pipe P2")},
      // Settings beyond the largest head (3.048e9 m) and flow, and a valve
      // whose section is no number.
      {"@V1@", "V1 J2 J3 200 PRV 3.05e9", illegal("Valve V1")},
      {"@V1@", "V1 J2 J3 200 PSV 1e308", illegal("Valve V1")},
      {"@V1@", "V1 J2 J3 200 PBV -1e12", illegal("Valve V1")},
      {"@V1@", "V1 J2 J3 200 FCV 2.84e11", illegal("Valve V1")},
      {"@V1@", "V1 J2 J3 4.7e156 TCV 5", illegal("Valve V1")},
      {"@V1@", "V1 J2 J3 1e308 PRV 30", illegal("Valve V1")},
      // A reservoir's head with its pattern's largest factor beyond the
      // largest head: 60 m x 5.1e7 = 3.06e9 m; every step failed.
      {"@T1@", "T1 40 5 0 10 20\n[RESERVOIRS]\nR2 60 RP\n[PATTERNS]\nRP 1 5.1e7", illegal("Reservoir R2")},
      // The same without a pattern, of either sign: 3.05e9 m is 1.0007e10 ft;
      // 1e30 m read Leakage 8.9e24, and -1e10 m is the missing value's number.
      {"@T1@", "T1 40 5 0 10 20\n[RESERVOIRS]\nR2 3.05e9", illegal("Reservoir R2")},
      {"@T1@", "T1 40 5 0 10 20\n[RESERVOIRS]\nR2 -3.05e9", illegal("Reservoir R2")},
      {"@T1@", "T1 40 5 0 10 20\n[RESERVOIRS]\nR2 1e30", illegal("Reservoir R2")},
      {"@T1@", "T1 40 5 0 10 20\n[RESERVOIRS]\nR2 -1e10", illegal("Reservoir R2")},
      // A pipe whose start of 1 ft/s is beyond the largest flow: pi / 4 x
      // (3.44e7 mm = 112,861 ft)^2 = 1.0004e10 cfs; 1e18 mm ended in System
      // Error 110 and the penalty line. In inches: 1.3541e6 in = 112,842 ft.
      {"@P2@", "P2 J1 J2 1000 3.44e7 100 0 Open 1.18 1e-8", illegal("Pipe P2")},
      {"@P2@", "P2 J1 J2 1000 1e18 100 0 Open 1.18 1e-8", illegal("Pipe P2")},
      {"@O@", "UNITS GPM\n[PIPES]\nP5 J2 J3 1000 1.3541e6 100", illegal("Pipe P5")},
      // The top of the tank, 1e308 m, in feet; an area of pi / 4 x 1e-400.
      {"@T1@", "T1 40 5 0 1e308 1e-100", illegal("Tank T1")},
      {"@T1@", "T1 40 5 0 10 1e-200", illegal("Tank T1")},
      // A volume curve of 1e-300 m3 over 10 m: a mean area of 1e-301 m2.
      {"@T1@", "T1 40 5 0 10 0 0 V1\n[CURVES]\nV1 0 0\nV1 10 1e-300", illegal("Tank T1")},
      {"@O@", "EMITTER EXPONENT 1e300", illegalOption("EMITTER EXPONENT 1e300")},
      {"@O@", "EMITTER EXPONENT 1e-300", illegalOption("EMITTER EXPONENT 1e-300")},
      // Pressure factors 2.9876 x 1e308 and 1 / (0.3048 x 1e-310).
      {"@O@", "SPECIFIC GRAVITY 1e308", illegalOption("SPECIFIC GRAVITY 1e308")},
      {"@O@", "SPECIFIC GRAVITY 1e-310", illegalOption("SPECIFIC GRAVITY 1e-310")},
      // A Pcritical of 20 m at this gravity is 6.6e307 ft: taken three times.
      {"@O@", "SPECIFIC GRAVITY 1e-306",
       lines({"Input Error 202: PDD Junction J1 contains illegal numeric value.", "",
              "Input Error 202: PDD Junction J2 contains illegal numeric value.", "", inputError200})},
  };
  for (const Case& c : cases) {
    hydra::ardevan e;
    std::string report;
    EXPECT_EQ(open(e, network(c.key, c.line), report), 200) << c.line;
    EXPECT_EQ(report, c.report) << c.line;
  }
  // A volume curve that does not rise has no area either, and is told as such.
  hydra::ardevan e;
  std::string report;
  EXPECT_EQ(open(e, network("@T1@", "T1 40 5 0 10 0 0 V1\n[CURVES]\nV1 0 100\nV1 10 100"), report), 200);
  EXPECT_EQ(report, lines({"Input Error 225: invalid lower/upper levels for Tank T1.", inputError200}));
}

TEST_F(ValueLimits, ValuesNearestTheLimitsStillMakeANetwork) {
  const std::pair<const char*, const char*> cases[] = {
      {"@C1@", "J1 1e300 0"},
      // 300 mm / 1e-300 m x 2300 x 846 (the Schmidt number) is 5.8e305.
      {"@P2@", "P2 J1 J2 1e-300 300 100 0 Open 1.18 1e-8"},
      // 3.5e-4 cfs x 3.048e9^30 = 10^281.
      {"@P2@", "P2 J1 J2 1000 300 100 0 Open 30 1e-8"},
      // 3.048e9^32.4 = 10^307.3; 2446.6^(1/0.011) = 10^308.05.
      {"@E2@", "J2 0.5 32.4"},
      {"@E2@", "J2 0.5 0.011"},
      // 2.83e11 L/s at 1 m, within the largest flow.
      {"@E2@", "J2 2.83e11"},
      {"@E2@", "J2 2.83e11 1"},
      // The largest flow, 1e10 cfs, is 2.8317e11 L/s: a demand just within
      // it, by itself or with its pattern's largest factor; the largest
      // multiplier; a pipe leaking 0.2832e6 x 1000 m = 2.832e8 m3/s (1e10 cfs)
      // at 1 m; a PRV set to 3.048e9 m (1e10 ft), an FCV to 2.83e11 L/s; a
      // valve whose section, pi / 4 x (1.51e154 ft)^2, is a number.
      {"@D3@", "J3 2.83e11"},
      {"@D3@", "J3 28.3 PAT\n[PATTERNS]\nPAT 1 1e10 0.5"},
      {"@O@", "DEMAND MULTIPLIER 1e10"},
      {"@P2@", "P2 J1 J2 1000 300 100 0 Open 1.18 2.83e5"},
      {"@V1@", "V1 J2 J3 200 PRV 3.048e9"},
      {"@V1@", "V1 J2 J3 200 FCV 2.83e11"},
      {"@V1@", "V1 J2 J3 4.6e156 TCV 5"},
      // A reservoir of 60 m whose pattern takes it to 3e9 m (9.8e9 ft).
      {"@T1@", "T1 40 5 0 10 20\n[RESERVOIRS]\nR2 60 RP\n[PATTERNS]\nRP 1 5e7"},
      // 3.04e9 m is 9.97e9 ft, above or below the datum.
      {"@T1@", "T1 40 5 0 10 20\n[RESERVOIRS]\nR2 3.04e9"},
      {"@T1@", "T1 40 5 0 10 20\n[RESERVOIRS]\nR2 -3.04e9"},
      // pi / 4 x (3.439e7 mm = 112,828 ft)^2 = 9.998e9 cfs at 1 ft/s; in
      // inches 1.354e6 in = 112,833 ft.
      {"@P2@", "P2 J1 J2 1000 3.439e7 100 0 Open 1.18 1e-8"},
      {"@O@", "UNITS GPM\n[PIPES]\nP5 J2 J3 1000 1.354e6 100"},
      // 1e10 cfs over pi / 4 x 1e-280 ft2.
      {"@T1@", "T1 40 5 0 10 1e-140"},
      {"@O@", "SPECIFIC GRAVITY 1e-300"},
      {"@O@", "EMITTER EXPONENT 32.4"},
  };
  for (const auto& [key, line] : cases) {
    hydra::ardevan e;
    std::string report;
    EXPECT_EQ(open(e, network(key, line), report), 0) << line << report;
    e.closeModel();
  }
}

// Everything a refused change could have touched in a junction or a link.
std::vector<double> values(hydra::ardevan& e, bool node, int index) {
  const hydra::model& m = e.state();
  if (node) {
    const hydra::nodeRecord& n = m.nodes[static_cast<std::size_t>(index)];
    return {n.emitterCoefficient, n.emitterHeadlossExponent, n.pCritical, n.pMinimum,
            static_cast<double>(n.outflowModel), n.demands.empty() ? -1.0 : n.demands.back().baseDemand};
  }
  const hydra::linkRecord& l = m.links[static_cast<std::size_t>(index)];
  return {l.diameter, l.length, l.roughness, l.minorLoss, l.resistance, l.leakExponent, l.leakCoefficient};
}

// The interface refuses the same values with 202 and leaves the element as
// it was.
TEST_F(ValueLimits, InterfaceRefusesTheSameValues) {
  struct Case {
    const char* units;
    bool node;
    const char* id;
    int code;
    double value;
  };
  const Case cases[] = {
      {"CFS", true, "J1", hydra::nodeBaseDemand, 1e307},  // 2.8e308 L/s
      {"LPS", true, "J1", hydra::nodePcritical, 1e308},
      {"LPS", true, "J1", hydra::nodePMinimum, 1e308},
      {"LPS", true, "J2", hydra::nodeEmitterCoefficient, 1e300},
      {"LPS", true, "J2", hydra::nodeEmitterCoefficient, 1e-160},
      {"LPS", true, "J2", hydra::nodeEmitterCoefficient, 2.84e11},
      {"LPS", true, "J2", hydra::nodeEmitterExponent, 1e300},
      {"LPS", true, "J2", hydra::nodeEmitterExponent, 1e-300},
      {"LPS", false, "P2", hydra::linkLength, 1.7e308},
      {"LPS", false, "P2", hydra::linkLength, 4.9e-324},
      {"LPS", false, "P2", hydra::linkDiameter, 4.9e-324},
      {"LPS", false, "V1", hydra::linkDiameter, 4.9e-324},
      {"LPS", false, "P2", hydra::linkDiameter, 3.44e7},
      {"LPS", false, "P2", hydra::linkRoughness, 4.9e-324},
      {"LPS", false, "P4", hydra::linkMinorLoss, 1e308},  // 0.02517e308 / 0.328^4 (100 mm)
      {"LPS", false, "P2", hydra::linkLeakExponent, 1e300},
      {"LPS", false, "P2", hydra::linkLeakCoefficient, 1e300},
  };
  for (const Case& c : cases) {
    char value[32];
    std::snprintf(value, sizeof value, "%g", c.value);
    const std::string what = std::string(c.id) + " code " + std::to_string(c.code) + " " + value;
    hydra::ardevan e;
    std::string report;
    ASSERT_EQ(open(e, network("@UNITS@", c.units), report), 0) << report;
    int index = 0;
    ASSERT_EQ(c.node ? e.getNodeIndex(c.id, &index) : e.getLinkIndex(c.id, &index), 0) << what;
    const std::vector<double> before = values(e, c.node, index);
    EXPECT_EQ(c.node ? e.setNodeValue(index, c.code, c.value) : e.setLinkValue(index, c.code, c.value),
              hydra::errNumber)
        << what;
    EXPECT_EQ(values(e, c.node, index), before) << what;
    e.closeModel();
  }
  // The same through the option that reaches every junction's exponent.
  hydra::ardevan e;
  std::string report;
  ASSERT_EQ(open(e, network(), report), 0) << report;
  const std::vector<double> before = values(e, true, 2);
  for (const double exponent : {1e300, 1e-300}) {
    EXPECT_EQ(e.setOption(hydra::optionEmitterExponent, exponent), hydra::errNumber) << exponent;
  }
  EXPECT_EQ(e.setOption(hydra::optionDemandMultiplier, 1e180), hydra::errNumber);
  double multiplier = 0.0;
  EXPECT_EQ(e.getOption(hydra::optionDemandMultiplier, &multiplier), 0);
  EXPECT_EQ(multiplier, 1.0);
  EXPECT_EQ(values(e, true, 2), before);
  e.closeModel();
}

}  // namespace
