/*
 * Tests the set-up stage on models built by hand, calling the stage functions in one order:
 * setDefaults and setReportDefaults, then adjustData, setUnitFactors, initTanks and convertUnits.
 * adjustData fills in the steps, tolerances, patterns and unit system the input left open.
 * setUnitFactors derives a conversion factor and unit text per report field from those choices,
 * and convertUnits turns user values into US internal units. initTanks writes its input errors
 * into the model's report file, which these tests point at a temporary file and read back.
 * checkFileNames is tested on its own, with file names only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/model.h"
#include "engine/setup.h"
#include "engine/status.h"

namespace {

using namespace hydra;

// Converts an int index to size_t for vector subscripts.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Everything the report file received.
std::string contents(std::FILE* f) {
  std::string text;
  // Writes leave the position at the end, so the file is rewound before reading. fread returns 0
  // at end of file, which ends the loop.
  std::rewind(f);
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

TEST(Setup, Defaults) {
  model m;
  m.files.hydraulicsFileName = "old.hyd";
  // setDefaults also clears a hydraulics file name set before it and sets mode 2, the scratch mode
  // that checkFileNames never compares. The quality tolerance and viscosity stay missingValue for
  // adjustData to fill in.
  setDefaults(m);
  EXPECT_EQ(m.options.chemicalName, "Chemical");
  EXPECT_EQ(m.options.chemicalUnits, "mg/L");
  EXPECT_EQ(m.options.defaultPatternId, "1");
  EXPECT_TRUE(m.files.hydraulicsFileName.empty());
  EXPECT_EQ(m.files.hydraulicsFileMode, 2);
  EXPECT_EQ(m.options.flowUnits, 1);
  EXPECT_EQ(m.options.qualityTolerance, missingValue);
  EXPECT_EQ(m.options.viscosity, missingValue);
  EXPECT_EQ(m.options.maxTrials, 200);
  EXPECT_EQ(m.options.extraTrials, -1);
  EXPECT_EQ(m.times.hydraulicStep, 3600);
  EXPECT_EQ(m.times.reportStep, 3600);
  EXPECT_EQ(m.times.qualityStep, 0);
  EXPECT_DOUBLE_EQ(m.options.pumpEfficiency, 75.0);
  EXPECT_DOUBLE_EQ(m.options.emitterHeadlossExponent, 2.0);
  EXPECT_DOUBLE_EQ(m.options.resistanceTolerance, 1e-7);
  EXPECT_EQ(m.options.checkFrequency, 2);
  EXPECT_EQ(m.options.maxCheck, 10);

  m.files.secondReportFileName = "x.rpt";
  // setReportDefaults clears the second report file name and enables exactly the seven fields
  // listed below. The FLOW limits start with the lower bound above the upper.
  setReportDefaults(m);
  EXPECT_TRUE(m.files.secondReportFileName.empty());
  EXPECT_EQ(m.report.summaryOn, 1);
  EXPECT_EQ(m.report.fields[HEADLOSS].name, "Headloss");
  EXPECT_EQ(m.report.fields[FRICTION].name, "F-Factor");
  EXPECT_EQ(m.report.fields[FRICTION].precision, 3);
  EXPECT_EQ(m.report.fields[ELEV].precision, 2);
  EXPECT_DOUBLE_EQ(m.report.fields[FLOW].lowerLimit, 1e20);
  EXPECT_DOUBLE_EQ(m.report.fields[FLOW].upperLimit, -1e20);
  int enabled = 0;
  for (int i = 0; i < reportFieldCount; ++i) enabled += m.report.fields[at(i)].enabled;
  EXPECT_EQ(enabled, 7);
  for (int i : {DEMAND, HEAD, PRESSURE, QUALITY, FLOW, VELOCITY, HEADLOSS}) EXPECT_EQ(m.report.fields[at(i)].enabled, 1);
}

// Step values in seconds before adjustData, followed by the hydraulic, report, quality and rule
// steps expected after it.
struct stepCase {
  std::int32_t hydraulic, pattern, report, quality, rule;
  std::int32_t hydraulicAfter, reportAfter, qualityAfter, ruleAfter;
};

TEST(Setup, StepAdjustment) {
  // Row 1: a 900 s pattern step pulls the 3600 s hydraulic step down to 900, and zero quality and
  // rule steps become a tenth of that, 90. Row 2: a zero hydraulic step becomes 3600. Row 3: a
  // 1800 s report step pulls the hydraulic step down, the 7200 s quality step is capped at it, and
  // the given 30 s rule step stays. A zero report step comes out equal to the adjusted hydraulic
  // step.
  const stepCase cases[] = {
      {3600, 900, 0, 0, 0, 900, 900, 90, 90},
      {0, 0, 0, 0, 0, 3600, 3600, 360, 360},
      {3600, 3600, 1800, 7200, 30, 1800, 1800, 1800, 30},
      // Steps below 10 s would give quality and rule steps of 0: they become 1.
      {5, 3600, 3600, 0, 0, 5, 3600, 1, 1},
      {9, 3600, 3600, 0, 0, 9, 3600, 1, 1},
  };
  for (const stepCase& c : cases) {
    SCOPED_TRACE(c.hydraulic);
    model m;
    setDefaults(m);
    setReportDefaults(m);
    m.times.duration = 86400;
    m.times.hydraulicStep = c.hydraulic;
    m.times.patternStep = c.pattern;
    m.times.reportStep = c.report;
    m.times.qualityStep = c.quality;
    m.times.ruleStep = c.rule;
    adjustData(m);
    EXPECT_EQ(m.times.hydraulicStep, c.hydraulicAfter);
    EXPECT_EQ(m.times.reportStep, c.reportAfter);
    EXPECT_EQ(m.times.qualityStep, c.qualityAfter);
    EXPECT_EQ(m.times.ruleStep, c.ruleAfter);
  }
}

TEST(Setup, OtherAdjustments) {
  model m;
  setDefaults(m);
  setReportDefaults(m);
  // The values are chosen so each adjustment shows once: zero duration, a report start beyond it,
  // relative viscosity, SI diffusivity, L/s flow, default pattern 3, a roughness factor and a
  // global bulk coefficient for links lacking their own.
  m.options.qualityType = 1;
  m.times.duration = 0;
  m.times.reportStart = 10;
  m.options.viscosity = 2.0;  // relative to water
  m.options.diffusivity = 1e-9;  // m2/s under SI
  m.options.flowUnits = 5;
  m.options.defaultPattern = 3;
  m.options.roughnessFactor = 2.0;
  m.options.headlossFormula = 1;
  m.options.bulkCoefficient = -0.5;
  m.counts.linkCount = 2;
  m.links.assign(3, linkRecord{});
  for (int k : {1, 2}) {
    m.links[at(k)].pipeBulkCoefficient = missingValue;
    m.links[at(k)].pipeWallCoefficient = missingValue;
    m.links[at(k)].diameter = 100.0;
  }
  m.links[1].roughness = 1.0;
  m.links[2].roughness = 0.0;
  m.counts.nodeCount = m.counts.junctionCount = 1;
  m.nodes.assign(2, nodeRecord{});
  m.nodes[1].demands = {demandRecord{1.0, 0}, demandRecord{2.0, 2}};
  adjustData(m);

  EXPECT_EQ(m.options.qualityType, 0);  // duration 0 switches quality off
  EXPECT_EQ(m.report.fields[QUALITY].enabled, 0);
  EXPECT_EQ(m.times.reportStart, 0);
  EXPECT_DOUBLE_EQ(m.options.qualityTolerance, 0.01);
  EXPECT_EQ(m.options.unitSystem, 1);
  EXPECT_EQ(m.options.pressureUnits, 2);  // SI: PSI becomes METERS
  // Relative viscosity 2 becomes 2 × 1.1e-5 = 2.2e-5. The diffusivity is divided by 0.09290304,
  // the square metres in a square foot.
  EXPECT_DOUBLE_EQ(m.options.viscosity, 2.2e-5);
  EXPECT_DOUBLE_EQ(m.options.diffusivity, 1e-9 / 0.09290304);
  // Headloss formula 1 gives a friction exponent of 2.0.
  EXPECT_DOUBLE_EQ(m.options.frictionExponent, 2.0);
  // Links with a missing bulk coefficient take the global -0.5. Link 1's wall coefficient comes
  // out as the roughness factor 2 over ln 100, while link 2, with roughness 0, gets 0.
  EXPECT_DOUBLE_EQ(m.links[1].pipeBulkCoefficient, -0.5);
  EXPECT_DOUBLE_EQ(m.links[1].pipeWallCoefficient, 2.0 / std::log(100.0));
  EXPECT_DOUBLE_EQ(m.links[2].pipeWallCoefficient, 0.0);
  // The demand with pattern 0 takes the default pattern 3, and the one naming pattern 2 keeps it.
  EXPECT_EQ(m.nodes[1].demands[0].pattern, 3);
  EXPECT_EQ(m.nodes[1].demands[1].pattern, 2);
}

// The flow factors against the definitions: 1 ft3 = 28.316846592 L, the US
// gallon 3.785411784 L, the imperial gallon 4.54609 L, the acre-foot
// 43560 ft3.
TEST(Setup, FlowUnitFactorsAndTexts) {
  const double litres = 28.316846592;
  struct unitCase {
    int flowUnits;
    double perCfs;
    const char* text;
    int unitSystem;
  };
  // Each row gives the flow factor per cfs from the definitions above, the unit text and the unit
  // system; flow units 5 to 9 are SI. Ratios are compared within 2e-4, so a factor built from the
  // rounded 28.317 still passes.
  const unitCase cases[] = {
      {0, 1.0, "cfs", 0},
      {1, litres / 3.785411784 * 60.0, "gpm", 0},
      {2, litres / 3.785411784 * 86400.0 / 1e6, "mgd", 0},
      {3, litres / 4.54609 * 86400.0 / 1e6, "Imgd", 0},
      {4, 86400.0 / 43560.0, "a-f/d", 0},
      {5, litres, "L/s", 1},
      {6, litres * 60.0, "Lpm", 1},
      {7, litres * 86400.0 / 1e6, "ML/d", 1},
      {8, litres / 1000.0 * 3600.0, "m3/h", 1},
      {9, litres / 1000.0 * 86400.0, "m3/d", 1},
  };
  for (const unitCase& c : cases) {
    SCOPED_TRACE(c.text);
    model m;
    setDefaults(m);
    setReportDefaults(m);
    m.options.flowUnits = static_cast<std::uint8_t>(c.flowUnits);
    // With pressure units 2, SI runs report metres. US runs report psi whatever this value is.
    m.options.pressureUnits = 2;
    adjustData(m);
    setUnitFactors(m);
    EXPECT_EQ(m.options.unitSystem, c.unitSystem);
    EXPECT_NEAR(m.unitFactors[FLOW] / c.perCfs, 1.0, 2e-4);
    // Demand shares both the flow factor and the flow text.
    EXPECT_EQ(m.unitFactors[DEMAND], m.unitFactors[FLOW]);
    EXPECT_EQ(m.report.fields[FLOW].units, c.text);
    EXPECT_EQ(m.report.fields[DEMAND].units, c.text);
    const bool si = c.unitSystem == 1;
    // 1 ft = 0.3048 m; 1 ft of water = 0.4333 psi.
    EXPECT_DOUBLE_EQ(m.unitFactors[ELEV], si ? 0.3048 : 1.0);
    EXPECT_DOUBLE_EQ(m.unitFactors[PRESSURE], si ? 0.3048 : 0.4333);
    EXPECT_DOUBLE_EQ(m.unitFactors[DIAM], si ? 304.8 : 12.0);
    EXPECT_NEAR(m.unitFactors[VOLUME], si ? 0.028316846592 : 1.0, 1e-15);
    EXPECT_DOUBLE_EQ(m.unitFactors[POWER], si ? 0.7457 : 1.0);
    EXPECT_EQ(m.report.fields[PRESSURE].units, si ? "m" : "psi");  // US is always psi
    EXPECT_EQ(m.report.fields[DIAM].units, si ? "mm" : "in");
    EXPECT_EQ(m.report.fields[VELOCITY].units, si ? "m/s" : "fps");
    EXPECT_EQ(m.report.fields[HEADLOSS].units, si ? "/1000m" : "/1000ft");
    EXPECT_EQ(m.report.fields[POWER].units, si ? "kw" : "hp");
    // STATUS and CLOCKTIME get a factor of 0.
    EXPECT_EQ(m.unitFactors[STATUS], 0.0);
    EXPECT_EQ(m.unitFactors[CLOCKTIME], 0.0);
  }
}

TEST(Setup, PressureUnitsTimeAndQualityTexts) {
  struct pressureCase {
    int flowUnits, pressureUnits;
    double factor;
    const char* text;
  };
  // Specific gravity 0.8 scales each pressure factor. US flow units keep psi for both pressure
  // units 2 and 1. Under SI, pressure units 0 and 2 give metres and 1 gives kPa.
  const pressureCase cases[] = {
      {1, 2, 0.4333 * 0.8, "psi"},
      {1, 1, 0.4333 * 0.8, "psi"},
      {5, 0, 0.3048 * 0.8, "m"},
      {5, 1, 2.9876035 * 0.8, "kPa"},
      {9, 2, 0.3048 * 0.8, "m"},
  };
  for (const pressureCase& c : cases) {
    model m;
    setDefaults(m);
    setReportDefaults(m);
    m.options.flowUnits = static_cast<std::uint8_t>(c.flowUnits);
    m.options.pressureUnits = static_cast<std::uint8_t>(c.pressureUnits);
    m.options.specificGravity = 0.8;
    adjustData(m);
    setUnitFactors(m);
    EXPECT_DOUBLE_EQ(m.unitFactors[PRESSURE], c.factor);
    EXPECT_EQ(m.report.fields[PRESSURE].units, c.text);
  }

  // A hydraulic step of 1799 s reports time in minutes, and 1800 s switches to hours.
  for (std::int32_t step : {1799, 1800}) {
    model m;
    setDefaults(m);
    setReportDefaults(m);
    m.times.hydraulicStep = step;
    adjustData(m);
    setUnitFactors(m);
    EXPECT_DOUBLE_EQ(m.unitFactors[TIME], step == 1799 ? 1.0 / 60.0 : 1.0 / 3600.0);
    EXPECT_EQ(m.report.fields[TIME].units, step == 1799 ? "min" : "hrs");
  }

  model m;
  setDefaults(m);
  setReportDefaults(m);
  m.times.duration = 3600;
  m.options.qualityType = 1;
  // A 30-character unit text exercises the length limit on the reaction-rate units.
  m.options.chemicalUnits = std::string(30, 'u');
  adjustData(m);
  setUnitFactors(m);
  // Under the default US flow units, the chemical factor is 1 / 28.317.
  EXPECT_DOUBLE_EQ(m.unitFactors[QUALITY], 1.0 / 28.317);
  EXPECT_EQ(m.report.fields[QUALITY].units, std::string(30, 'u'));
  // Units and "/day" would make 34 characters: the field keeps 31.
  EXPECT_EQ(m.report.fields[REACTRATE].units, std::string(30, 'u') + "/");
  // Quality type 3 uses factor 1, the text "% from" and no reaction-rate units.
  m.options.qualityType = 3;
  setUnitFactors(m);
  EXPECT_DOUBLE_EQ(m.unitFactors[QUALITY], 1.0);
  EXPECT_EQ(m.report.fields[QUALITY].units, "% from");
  EXPECT_EQ(m.report.fields[REACTRATE].units, "");
}

// Junction J1, tanks T1 .. T(count) on nodes 2.., user units as read.
class TankSetup : public ::testing::Test {
 protected:
  // Node 0 and tank 0 are unused slots, so each vector holds one more entry than its count, and
  // tank t sits on node t + 1. Curve 1 maps levels 0, 10 and 20 to volumes 0, 1000 and 3000. The
  // report goes to a temporary file that TearDown closes.
  void build(int tanks) {
    m.counts.junctionCount = 1;
    m.counts.tankCount = tanks;
    m.counts.nodeCount = 1 + tanks;
    m.nodes.assign(at(2 + tanks), nodeRecord{});
    m.tanks.assign(at(1 + tanks), tankRecord{});
    m.nodes[1].id = "J1";
    for (int t = 1; t <= tanks; ++t) {
      m.nodes[at(1 + t)].id = "T" + std::to_string(t);
      tankRecord& tank = m.tanks[at(t)];
      tank.node = 1 + t;
      tank.area = 10.0;  // the diameter until conversion
      tank.minLevel = 2.0;
      tank.initialLevel = 5.0;
      tank.maxLevel = 18.0;
    }
    m.curves.assign(2, curveRecord{});
    m.curves[1].xValues = {0.0, 10.0, 20.0};
    m.curves[1].yValues = {0.0, 1000.0, 3000.0};
    m.counts.curveCount = 1;
    report = std::tmpfile();
    m.files.reportFile = report;
  }
  void TearDown() override {
    if (report) std::fclose(report);
  }
  model m;
  std::FILE* report = nullptr;
};

TEST_F(TankSetup, BadLevelsAreReportedPerTank) {
  build(4);
  m.tanks[1].initialLevel = 1.0;  // below the minimum
  m.tanks[3].minLevel = 19.0;     // above the maximum
  m.tanks[4].area = 0.0;          // a reservoir is never tested
  m.tanks[4].initialLevel = 99.0;
  // Each bad tank gets its own error 225 line, each starting with a newline and two spaces, and
  // the call returns errInputFile once. T2 is valid and T4 is skipped.
  EXPECT_EQ(initTanks(m), errInputFile);
  EXPECT_EQ(contents(report),
            "\n  Input Error 225: invalid lower/upper levels for Tank T1."
            "\n  Input Error 225: invalid lower/upper levels for Tank T3.");
}

TEST_F(TankSetup, VolumeCurve) {
  build(2);
  m.tanks[1].volumeCurve = 1;
  m.tanks[2].volumeCurve = 1;
  m.tanks[2].area = 0.0;  // no diameter: still a tank, set up from its curve
  // Both tanks pass, and nothing is written to the report.
  EXPECT_EQ(initTanks(m), 0);
  for (int t : {1, 2}) {
    const tankRecord& tank = m.tanks[at(t)];
    // Volumes are read off curve 1 by linear interpolation. Level 2 gives 200, level 5 gives 500,
    // and level 18 gives 1000 + 0.8 × 2000 = 2600.
    EXPECT_DOUBLE_EQ(tank.minVolume, 200.0);
    EXPECT_DOUBLE_EQ(tank.initialVolume, 500.0);
    EXPECT_DOUBLE_EQ(tank.maxVolume, 1000.0 + 0.8 * 2000.0);
    // A cylinder holding 3000 over 20 levels: area 150, so d = sqrt(4 x 150 / pi).
    EXPECT_NEAR(tank.area, std::sqrt(600.0 / 3.14159265358979), 1e-9);
  }
  EXPECT_EQ(contents(report), "");
}

TEST_F(TankSetup, BadVolumeCurves) {
  struct curveCase {
    const char* what;
    std::vector<double> x, y;
    double maxLevel;
  };
  // Each case must be refused with error 225: a maximum level past the last point, a single point,
  // or volumes that fall or stay flat as the level rises.
  const curveCase cases[] = {
      {"max level beyond the last x", {0.0, 10.0, 20.0}, {0.0, 1000.0, 3000.0}, 21.0},
      {"one point", {20.0}, {3000.0}, 20.0},
      {"volumes falling", {0.0, 20.0}, {3000.0, 0.0}, 18.0},
      {"volumes flat", {0.0, 10.0, 20.0}, {0.0, 1000.0, 1000.0}, 18.0},
  };
  for (const curveCase& c : cases) {
    SCOPED_TRACE(c.what);
    build(1);
    m.curves[1].xValues = c.x;
    m.curves[1].yValues = c.y;
    m.tanks[1].volumeCurve = 1;
    // Minimum and initial levels are set to the first x, so only the named defect remains.
    m.tanks[1].minLevel = c.x.front();
    m.tanks[1].initialLevel = c.x.front();
    m.tanks[1].maxLevel = c.maxLevel;
    EXPECT_EQ(initTanks(m), errInputFile);
    EXPECT_NE(contents(report).find("Input Error 225: invalid lower/upper levels for Tank T1."), std::string::npos);
    EXPECT_DOUBLE_EQ(m.tanks[1].area, 10.0);  // left for the failed open, never zeroed
    // The report is closed and nulled on each pass, because build opens a fresh one and TearDown
    // closes only the last.
    std::fclose(report);
    report = nullptr;
  }
}

// A small SI network (LPS, METERS, Darcy-Weisbach) converted by hand:
// 0.3048 m = 1 ft, 28.317 L/s = 1 cfs, 304.8 mm = 1 ft.
TEST(Setup, ConversionToInternalUnits) {
  // The SI values are chosen so each converts to a round US figure. The tank's area field holds
  // its diameter, and its volumes are preset in m3.
  model m;
  setDefaults(m);
  setReportDefaults(m);
  m.options.flowUnits = 5;
  m.options.headlossFormula = 1;
  m.times.duration = 86400;
  m.counts = elementCounts{};
  m.counts.junctionCount = 1;
  m.counts.tankCount = 1;
  m.counts.nodeCount = 2;
  m.nodes.assign(3, nodeRecord{});
  nodeRecord& j = m.nodes[1];
  j.id = "J1";
  j.elevation = 30.48;
  j.demands = {demandRecord{28.317, 0}};
  j.emitterCoefficient = 2.0;  // q = 2 p^0.5, L/s and m
  j.emitterHeadlossExponent = 2.0;
  j.pCritical = 15.24;
  m.nodes[2].id = "T1";
  m.nodes[2].elevation = 30.48;
  m.tanks.assign(2, tankRecord{});
  tankRecord& t = m.tanks[1];
  t.node = 2;
  t.area = 3.048;  // diameter, m
  t.minLevel = 0.0;
  t.initialLevel = 3.048;
  t.maxLevel = 6.096;
  const double area = 3.141592654 * 3.048 * 3.048 / 4.0;  // m2
  t.minVolume = 0.0;
  t.initialVolume = area * 3.048;
  t.maxVolume = area * 6.096;
  t.tankBulkCoefficient = -0.864;
  t.mixZoneVolume = 0.5;

  m.counts.linkCount = 4;
  m.links.assign(5, linkRecord{});
  linkRecord& pipe = m.links[1];
  pipe.type = PIPE;
  pipe.length = 304.8;
  pipe.diameter = 304.8;
  pipe.roughness = 0.3048;  // mm
  pipe.minorLoss = 2.0;
  pipe.pipeBulkCoefficient = -0.864;
  pipe.pipeWallCoefficient = missingValue;
  m.links[2].type = PRV;
  m.links[2].diameter = 152.4;
  m.links[2].roughness = 30.48;
  m.links[3].type = FCV;
  m.links[3].diameter = 152.4;
  m.links[3].roughness = 28.317;
  m.links[4].type = PUMP;
  m.links[4].diameter = 1;
  m.pumps.assign(2, pumpRecord{});
  pumpRecord& pump = m.pumps[1];
  pump.link = 4;
  pump.curveType = 1;
  pump.shutoffHead = 30.48;
  pump.curveCoefficient = 0.01;  // h = 30.48 - 0.01 q^2, m and L/s
  pump.curveExponent = 2.0;
  pump.initialFlow = 28.317;
  pump.maxFlow = 56.634;
  pump.maxHead = 30.48;

  m.counts.controlCount = 2;
  m.controls.assign(3, controlRecord{});
  m.controls[1] = controlRecord{2, 1, 0, 15.24, 30.48, ACTIVE, 0};
  m.controls[2] = controlRecord{3, 2, 0, 3.048, 28.317, ACTIVE, 1};

  // adjustData settles the unit system, setUnitFactors derives the factors from it, initTanks
  // works on user units, and convertUnits then converts everything.
  adjustData(m);
  setUnitFactors(m);
  ASSERT_EQ(initTanks(m), 0);
  convertUnits(m);

  EXPECT_NEAR(j.elevation, 100.0, 1e-9);
  EXPECT_NEAR(j.demands[0].baseDemand, 1.0, 1e-12);
  // The emitter law in internal units gives back the user's law: 10 L/s
  // needs (10/2)^2 = 25 m of pressure.
  const double q = 10.0 / 28.317;
  EXPECT_NEAR(j.emitterCoefficient * q * q, 25.0 / 0.3048, 1e-9);
  // pCritical of 15.24 m becomes 50 ft.
  EXPECT_NEAR(j.pCritical, 50.0, 1e-9);

  // Tank levels become heads over the 100 ft elevation: 0, 10 and 20 ft give 100, 110 and 120.
  EXPECT_NEAR(t.minLevel, 100.0, 1e-9);
  EXPECT_NEAR(t.initialLevel, 110.0, 1e-9);
  EXPECT_NEAR(t.maxLevel, 120.0, 1e-9);
  EXPECT_NEAR(t.area, 3.141592654 * 25.0, 1e-9);  // 10 ft across
  EXPECT_NEAR(t.initialVolume, t.area * 10.0, 1e-6);
  EXPECT_NEAR(t.volume, t.initialVolume, 1e-12);
  // The mixing fraction 0.5 becomes half the maximum volume, area × 20 ft. The bulk rate of -0.864
  // per day becomes -0.864 / 86400 = -1e-5 per second.
  EXPECT_NEAR(t.mixZoneVolume, 0.5 * t.area * 20.0, 1e-6);
  EXPECT_NEAR(t.tankBulkCoefficient, -1e-5, 1e-18);

  EXPECT_NEAR(pipe.length, 1000.0, 1e-9);
  EXPECT_NEAR(pipe.diameter, 1.0, 1e-12);
  // A Darcy-Weisbach roughness of 0.3048 mm is 0.001 ft.
  EXPECT_NEAR(pipe.roughness, 0.001, 1e-15);
  EXPECT_NEAR(pipe.minorLoss, 0.02517 * 2.0, 1e-12);
  EXPECT_NEAR(pipe.pipeBulkCoefficient, -1e-5, 1e-18);
  EXPECT_NEAR(m.links[2].diameter, 0.5, 1e-12);
  EXPECT_NEAR(m.links[2].minorLoss, 0.0, 1e-12);
  EXPECT_NEAR(m.links[2].roughness, 100.0, 1e-9);  // PRV setting, m to ft
  EXPECT_NEAR(m.links[3].roughness, 1.0, 1e-12);   // FCV setting, L/s to cfs

  // The pump curve gives back the user's heads: at 10 L/s, 30.48 - 1 m.
  EXPECT_NEAR(pump.shutoffHead, 100.0, 1e-9);
  // (100 − c q²) × 0.3048 with q = 10 / 28.317 cfs gives 30.48 − 0.01 × 100 = 29.48 m.
  EXPECT_NEAR((pump.shutoffHead - pump.curveCoefficient * std::pow(q, 2.0)) * 0.3048, 29.48, 1e-9);
  // Flows of 28.317 and 56.634 L/s are 1 and 2 cfs.
  EXPECT_NEAR(pump.initialFlow, 1.0, 1e-12);
  EXPECT_NEAR(pump.maxFlow, 2.0, 1e-12);
  EXPECT_NEAR(pump.maxHead, 100.0, 1e-9);

  // A junction level is a pressure, a tank level a height: both become heads.
  EXPECT_NEAR(m.controls[1].grade, 150.0, 1e-9);
  EXPECT_NEAR(m.controls[1].setting, 100.0, 1e-9);
  EXPECT_NEAR(m.controls[2].grade, 110.0, 1e-9);
  EXPECT_NEAR(m.controls[2].setting, 1.0, 1e-12);
}

TEST(Setup, ConstantPowerPumpAndZeroEmitter) {
  model m;
  setDefaults(m);
  setReportDefaults(m);
  m.options.flowUnits = 5;
  m.counts.junctionCount = m.counts.nodeCount = 1;
  m.nodes.assign(2, nodeRecord{});
  m.nodes[1].emitterHeadlossExponent = 2.0;
  m.counts.linkCount = 1;
  m.links.assign(2, linkRecord{});
  m.links[1].type = PUMP;
  m.links[1].diameter = 1;
  m.pumps.assign(2, pumpRecord{});
  m.pumps[1].curveType = 0;
  // Curve type 0 carries power in its coefficient, and 7.457 kW divided by the SI power factor
  // 0.7457 gives 10 hp.
  m.pumps[1].curveCoefficient = -8.814 * 7.457;  // 7.457 kW
  adjustData(m);
  setUnitFactors(m);
  convertUnits(m);
  // A zero emitter coefficient stays 0 through conversion.
  EXPECT_EQ(m.nodes[1].emitterCoefficient, 0.0);
  EXPECT_NEAR(m.pumps[1].curveCoefficient, -8.814 * 10.0, 1e-9);  // 10 hp
}

TEST(Setup, NoFileNamedInTheInputIsAnOpenFile) {
  model m;
  m.files.inputFileName = "net.inp";
  m.files.reportFileName = "net.rpt";
  m.files.outputFileName = "";
  m.files.hydraulicsFileMode = 2;
  m.files.hydraulicsFileName = "net.inp";  // a scratch name is never compared
  EXPECT_EQ(checkFileNames(m), 0);
  // Names are compared without regard to case, so NET.INP clashes with net.inp and Net.Rpt with
  // net.rpt. In modes 1 and 0, a hydraulics file is compared with the input and report names. A
  // second report is compared with the hydraulics and report names.
  m.files.hydraulicsFileMode = 1;
  m.files.hydraulicsFileName = "NET.INP";
  EXPECT_EQ(checkFileNames(m), errSameFileNames);
  m.files.hydraulicsFileMode = 0;
  m.files.hydraulicsFileName = "net.rpt";
  EXPECT_EQ(checkFileNames(m), errSameFileNames);
  m.files.hydraulicsFileName = "net.hyd";
  EXPECT_EQ(checkFileNames(m), 0);
  m.files.secondReportFileName = "net.hyd";
  EXPECT_EQ(checkFileNames(m), errSameFileNames);
  m.files.secondReportFileName = "Net.Rpt";
  EXPECT_EQ(checkFileNames(m), errSameFileNames);
  m.files.secondReportFileName = "net2.rpt";
  EXPECT_EQ(checkFileNames(m), 0);
}

}  // namespace
