// Node and link values: unit conversions in both unit systems against hand
// conversions, guard order, and the rules of individual value codes.

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/ardevan.h"
#include "engine/status.h"
#include "value_network.h"

namespace {

using hydra::ardevan;
// A quiet NaN. The guard tests and the source tests pass it as a value that setters must refuse
// with 202.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Hand conversions.
constexpr double gpmPerCfs = 448.831;
// These factors repeat those in valuenet::setUnitFactors, so each expected value in the tables is
// worked by hand rather than read back from the model.
constexpr double lpsPerCfs = 28.317;
constexpr double psiPerFt = 0.4333;
constexpr double mPerFt = 0.3048;
// A circle 50 ft across has an area of about 1963.5 ft2. Tank T1's volumes are its levels times
// this area.
constexpr double tankArea = valuenet::pi * 50.0 * 50.0 / 4.0;  // ft2

// One expected read. It names a node or a link by index and value code, with the answer in GPM/psi
// units and in LPS/metre units.
struct conversionRow {
  const char* what;
  bool node;
  int index, code;
  double us, si;
};

// Internal state: J1 head 250 ft (pressure 150 ft), demand 2 cfs, emitter
// Ke = 1 ft/cfs^2; P1 flow 2 cfs, K 0.5, J2 head 240 ft (10 ft loss).
void setResults(ardevan& e) {
  // Writes solver results directly into the model so the getters have values to convert. No
  // hydraulic run is needed.
  hydra::model& m = e.state();
  m.nodeHeads[1] = 250.0;
  m.nodeHeads[2] = 240.0;
  // J1's demand is 2 cfs. It reads as 2 × 448.831 = 897.662 GPM in US units.
  m.nodeDemands[1] = 2.0;
  // Ke = 1 means h = q². At 1 psi, h = 1/0.4333 ≈ 2.308 ft, so q ≈ 1.519 cfs ≈ 681.8 GPM. That is
  // the expected "emitter coefficient" row.
  m.nodes[1].emitterCoefficient = 1.0;
  m.linkFlows[1] = 2.0;
  // The internal minor loss is 0.02517·K/d⁴. With d = 1 ft this stores K = 0.5, which code 3 reads
  // back.
  m.links[1].minorLoss = 0.02517 * 0.5;
  // A current setting of 40 psi stored as feet of head. In SI it reads 92.31 ft × 0.3048 ≈ 28.14
  // m.
  m.linkSettings[3] = 40.0 / psiPerFt;
  // A per-second rate. Over 86400 s it reads back as −0.5 per day in both unit systems.
  m.tanks[1].tankBulkCoefficient = -0.5 / 86400.0;
}

// Pressure is head minus elevation: 250 − 100 = 150 ft, or 64.995 psi. Headloss is the 250 − 240 =
// 10 ft difference between P1's ends.
TEST(NodeLinkValues, ReadBackInGpmPsiAndInLpsMetres) {
  // Q/A = 2 cfs over a 0.785 ft² section, about 2.546 ft/s.
  const double velocity = 2.0 / (valuenet::pi / 4.0);  // ft/s in a 1 ft pipe
  // Tank level is measured from the bottom: 210 − 200 = 10 ft. The pump's link diameter is 1.0 in
  // the model, yet it reads 0.
  const conversionRow rows[] = {
      {"elevation", true, 1, 0, 100.0, 100.0 * mPerFt},
      {"base demand", true, 1, 1, gpmPerCfs, lpsPerCfs},
      {"primary demand of two", true, 2, 1, 2.0 * gpmPerCfs, 2.0 * lpsPerCfs},
      {"primary pattern", true, 2, 2, 1.0, 1.0},
      // flow at unit pressure: h = p / (pressure per ft), q = sqrt(h)
      {"emitter coefficient", true, 1, 3, gpmPerCfs * std::sqrt(1.0 / psiPerFt),
       lpsPerCfs * std::sqrt(1.0 / mPerFt)},
      {"demand", true, 1, 9, 2.0 * gpmPerCfs, 2.0 * lpsPerCfs},
      {"head", true, 1, 10, 250.0, 250.0 * mPerFt},
      {"pressure", true, 1, 11, 150.0 * psiPerFt, 150.0 * mPerFt},
      {"tank level", true, 3, 8, 10.0, 10.0 * mPerFt},
      {"tank initial volume", true, 3, 14, 10.0 * tankArea, 10.0 * tankArea * mPerFt * mPerFt * mPerFt},
      {"tank diameter", true, 3, 17, 50.0, 50.0 * mPerFt},
      {"tank minimum level", true, 3, 20, 5.0, 5.0 * mPerFt},
      {"tank maximum level", true, 3, 21, 30.0, 30.0 * mPerFt},
      {"mix fraction", true, 3, 22, 0.25, 0.25},
      {"tank bulk coefficient per day", true, 3, 23, -0.5, -0.5},
      {"pipe diameter", false, 1, 0, 12.0, 304.8},
      {"pipe length", false, 1, 1, 1000.0, 1000.0 * mPerFt},
      {"Hazen-Williams roughness", false, 1, 2, 100.0, 100.0},
      {"minor loss coefficient", false, 1, 3, 0.5, 0.5},
      {"flow", false, 1, 8, 2.0 * gpmPerCfs, 2.0 * lpsPerCfs},
      {"velocity", false, 1, 9, velocity, velocity * mPerFt},
      {"headloss", false, 1, 10, 10.0, 10.0 * mPerFt},
      {"PRV initial setting", false, 3, 5, 40.0, 40.0 / psiPerFt * mPerFt},
      {"PRV current setting", false, 3, 12, 40.0, 40.0 / psiPerFt * mPerFt},
      {"FCV initial setting", false, 4, 5, gpmPerCfs, lpsPerCfs},
      {"pump diameter", false, 2, 0, 0.0, 0.0},
      {"pump speed", false, 2, 5, 1.0, 1.0},
      {"pump head curve", false, 2, 903, 0.0, 0.0},
  };
  // A fresh engine is built for each unit system, because the unit factors are fixed by build().
  for (const bool si : {false, true}) {
    ardevan e;
    valuenet::build(e, si);
    setResults(e);
    for (const conversionRow& r : rows) {
      // Starts at −1 so that a getter which returns 0 without writing its output still fails the
      // comparison.
      double v = -1.0;
      const int code = r.node ? e.getNodeValue(r.index, r.code, &v) : e.getLinkValue(r.index, r.code, &v);
      EXPECT_EQ(code, 0) << r.what;
      const double expected = si ? r.si : r.us;
      // A relative tolerance of 1e-9, with a floor of 1 so that zero expectations get an absolute
      // bound.
      EXPECT_NEAR(v, expected, 1e-9 * std::max(1.0, std::abs(expected))) << r.what << (si ? " SI" : " US");
    }
    double area = 0.0;
    // getTankValue code 0 gives the area. It is converted as a length squared: 1963.5 ft² becomes
    // about 182.4 m².
    EXPECT_EQ(e.getTankValue(3, 0, &area), 0);
    EXPECT_NEAR(area, tankArea * (si ? mPerFt * mPerFt : 1.0), 1e-9);
  }
}

// The setter's conversion must be the exact inverse of the getter's in both unit systems.
// Otherwise a written value would not read back unchanged.
TEST(NodeLinkValues, WrittenValuesReadBackUnchangedInUserUnits) {
  struct row { bool node; int index, code; double value; };
  // Rows run in order on one engine, so earlier writes persist. The T1 level of 6 lies between
  // minimum 5 and maximum 30, and TankLevelsAndReservoirHead shows that levels outside those
  // bounds are refused.
  const row rows[] = {
      {true, 1, 0, 123.5}, {true, 1, 1, 77.0},  {true, 1, 2, 2.0},  {true, 1, 3, 12.5},
      {true, 1, 4, 1.5},   {true, 1, 120, 5.0}, {true, 1, 121, 20.0}, {true, 1, 130, 3.0},
      {true, 3, 8, 6.0},  {true, 3, 15, 2.0},  {true, 3, 20, 2.0},  {true, 3, 21, 40.0},
      {true, 3, 22, 0.5},  {true, 3, 23, -0.3}, {false, 1, 0, 8.0},  {false, 1, 1, 250.0},
      {false, 1, 2, 120.0}, {false, 1, 3, 2.5}, {false, 1, 6, -0.2}, {false, 1, 7, -0.1},
      {false, 3, 5, 35.0}, {false, 4, 5, 60.0}, {false, 3, 12, 30.0}, {false, 1, 109, 42.0},
  };
  for (const bool si : {false, true}) {
    ardevan e;
    valuenet::build(e, si);
    for (const row& r : rows) {
      const int set = r.node ? e.setNodeValue(r.index, r.code, r.value) : e.setLinkValue(r.index, r.code, r.value);
      // ASSERT stops at the first refusal, since reading back after a failed write would compare
      // against the untouched value.
      ASSERT_EQ(set, 0) << r.code;
      double v = 0.0;
      const int get = r.node ? e.getNodeValue(r.index, r.code, &v) : e.getLinkValue(r.index, r.code, &v);
      EXPECT_EQ(get, 0) << r.code;
      EXPECT_NEAR(v, r.value, 1e-9 * std::max(1.0, std::abs(r.value))) << (r.node ? "node " : "link ") << r.code;
    }
  }
}

// Each family: no model 102; then the index error before a bad code or a bad
// value; then the bad code before a bad value; then the bad value.
TEST(NodeLinkValues, GuardOrder) {
  using call = std::function<int(ardevan&, int index, int code, double value)>;
  // One getter or setter, with an in-range index, an out-of-range index and the error it gives,
  // and a valid and an invalid code. hasValue marks the setters, which also check the value.
  struct family {
    const char* name;
    call fn;
    int goodIndex, badIndex, indexError, goodCode, badCode;
    bool hasValue;
  };
  // The bad indices lie outside 1..count, either past the 4 nodes and 7 links or below 1. Link
  // code 8 is the flow code read in the conversion table, so setLinkValue treats a read-only code
  // as a bad code.
  const family families[] = {
      {"getNodeValue", [](ardevan& e, int i, int c, double) { double v; return e.getNodeValue(i, c, &v); },
       1, 5, 203, 0, 24, false},
      {"setNodeValue", [](ardevan& e, int i, int c, double v) { return e.setNodeValue(i, c, v); },
       1, 0, 203, 0, 13, true},
      {"getLinkValue", [](ardevan& e, int i, int c, double) { double v; return e.getLinkValue(i, c, &v); },
       1, 8, 204, 0, 15, false},
      {"setLinkValue", [](ardevan& e, int i, int c, double v) { return e.setLinkValue(i, c, v); },
       1, -1, 204, 0, 8, true},
  };
  for (const family& f : families) {
    ardevan closed;
    // An engine that was never built answers 102 even for a valid index and code.
    EXPECT_EQ(f.fn(closed, f.goodIndex, f.goodCode, 1.0), 102) << f.name;
    ardevan e;
    valuenet::build(e);
    // Index, code and value are all bad here, and the index error is the one reported.
    EXPECT_EQ(f.fn(e, f.badIndex, f.badCode, nan), f.indexError) << f.name;
    // With the index valid, the bad code wins over the NaN value.
    EXPECT_EQ(f.fn(e, f.goodIndex, f.badCode, nan), 251) << f.name;
    if (f.hasValue) {
      // Both NaN and infinity are refused, so any non-finite value fails the value check.
      EXPECT_EQ(f.fn(e, f.goodIndex, f.goodCode, nan), 202) << f.name;
      EXPECT_EQ(f.fn(e, f.goodIndex, f.goodCode, inf), 202) << f.name;
    }
    // After the refusals a valid call still succeeds, so the refused calls left the engine usable.
    EXPECT_EQ(f.fn(e, f.goodIndex, f.goodCode, 1.0), 0) << f.name;
  }
  // Getters clear the output before any check.
  ardevan closed;
  // Seeded with 7 to show that the getter writes 0 even when it fails the model check.
  double v = 7.0;
  EXPECT_EQ(closed.getNodeValue(1, 0, &v), 102);
  EXPECT_EQ(v, 0.0);
  v = 7.0;
  EXPECT_EQ(closed.getLinkValue(1, 0, &v), 102);
  EXPECT_EQ(v, 0.0);
}

TEST(NodeValues, JunctionAnswersForTankCodes) {
  ardevan e;
  valuenet::build(e);
  double v = 5.0;
  // Tank level is not a junction code: the call answers 251, but the output has already been
  // cleared.
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeTankLevel, &v), 251);
  EXPECT_EQ(v, 0.0);
  v = 5.0;
  // These tank codes answer 0 on a junction, with a volume of 0 and a mix fraction of 1.
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeInitialVolume, &v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeMixFraction, &v), 0);
  EXPECT_EQ(v, 1.0);
  // Code 22 on reservoir R1 also reads 1, the same as on a junction.
  EXPECT_EQ(e.getNodeValue(4, hydra::nodeMixFraction, &v), 0);  // reservoir: no volume
  EXPECT_EQ(v, 1.0);
  // Tank codes on a junction pass their value check and change nothing.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeMixFraction, 1.5), 202);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeMixFraction, 0.5), 0);
  // A diameter of 0 is refused on a junction just as it would be on a tank.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeTankDiameter, 0.0), 202);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeTankDiameter, 10.0), 0);
  // Tank level stays a bad code (251) on a junction, unlike the other tank codes.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeTankLevel, 3.0), 251);
  // Junction codes on a tank are an undefined node.
  EXPECT_EQ(e.setNodeValue(3, hydra::nodeEmitterCoefficient, 1.0), 203);
  EXPECT_EQ(e.setNodeValue(3, hydra::nodeModelType, 1.0), 203);
  // Read-only codes cannot be written.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeHead, 1.0), 251);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodePressure, 1.0), 251);
}

TEST(NodeValues, SourceIsCreatedOnlyByAnAcceptedValue) {
  ardevan e;
  valuenet::build(e);
  double v = 9.0;
  // J1 has no source, so reading its quality answers 240 and clears the output.
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeSourceQuality, &v), 240);
  EXPECT_EQ(v, 0.0);
  // Pattern 3 is past the two patterns, so the call answers 205.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeSourcePattern, 3.0), 205);   // only 2 patterns
  // Source type 4 counts as a bad code rather than a bad value.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeSourceType, 4.0), 251);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeSourceQuality, -1.0), 202);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeSourceQuality, nan), 202);
  // None of the refused calls created a source; only an accepted value creates one.
  EXPECT_FALSE(e.state().nodes[1].source.has_value());
  // This accepted pattern write creates the source and stores 2.4 as pattern 2.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeSourcePattern, 2.4), 0);
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeSourcePattern, &v), 0);
  EXPECT_EQ(v, 2.0);
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeSourceType, &v), 0);
  // A source created by a pattern write starts with type 0.
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeSourceType, 2.5), 0);  // half rounds up
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeSourceType, &v), 0);
  EXPECT_EQ(v, 3.0);
}

// A quality beyond single precision would show as inf in every saved,
// reported or studied figure: refused as the network file's is.
TEST(NodeValues, QualitiesBeyondSinglePrecisionAreRefused) {
  ardevan e;
  valuenet::build(e);
  const double largest = std::numeric_limits<float>::max();
  // 3.41e38 is just above the float maximum of about 3.4028e38, and 1e308 is far beyond it. Both
  // are refused for initial and source quality.
  for (const double v : {1e308, 3.41e38}) {
    EXPECT_EQ(e.setNodeValue(1, hydra::nodeInitialQuality, v), 202) << v;
    EXPECT_EQ(e.setNodeValue(1, hydra::nodeSourceQuality, v), 202) << v;
  }
  // The refusals left the initial quality at 0 and created no source.
  EXPECT_EQ(e.state().nodes[1].initialQuality, 0.0);
  EXPECT_FALSE(e.state().nodes[1].source.has_value());
  double v = 0.0;
  // The float maximum itself is accepted and reads back exactly, so the bound is inclusive.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeInitialQuality, largest), 0);
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeInitialQuality, &v), 0);
  EXPECT_EQ(v, largest);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeSourceQuality, largest), 0);
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeSourceQuality, &v), 0);
  EXPECT_EQ(v, largest);
}

TEST(NodeValues, PatternCodesCheckThePatternTable) {
  ardevan e;
  valuenet::build(e);
  // 2.5 and −0.6 are refused even though patterns 2 and 0 exist, so the value is not simply
  // truncated toward zero.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodePattern, 2.5), 205);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodePattern, -0.6), 205);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodePattern, 1e300), 205);
  // After the refusals, J1's primary demand still uses pattern 1.
  EXPECT_EQ(e.state().nodes[1].demands.back().pattern, 1);
  // On reservoir R1 the pattern goes to its tank record, not to a demand.
  EXPECT_EQ(e.setNodeValue(4, hydra::nodePattern, 2.0), 0);  // reservoir head pattern
  EXPECT_EQ(e.state().tanks[2].pattern, 2);
  // Only the primary demand (the first one read, the list's last) changes.
  EXPECT_EQ(e.setNodeValue(2, hydra::nodePattern, 0.0), 0);
  EXPECT_EQ(e.state().nodes[2].demands.back().pattern, 0);
  EXPECT_EQ(e.state().nodes[2].demands.front().pattern, 2);
}

TEST(NodeValues, OutflowModelTransitions) {
  ardevan e;
  valuenet::build(e);
  hydra::nodeRecord& j = e.state().nodes[1];
  // Model types 5 and −1 are both refused, and the model stays at 0.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeModelType, 5.0), 202);
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeModelType, -1.0), 202);
  EXPECT_EQ(j.outflowModel, 0);
  // Setting the critical pressure on model 0 moves it to model 1.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodePcritical, 20.0), 0);
  EXPECT_EQ(j.outflowModel, 1);
  // An emitter exponent of 0.5 moves model 1 to model 5 without touching emitterHeadlossExponent,
  // which stays 2.0.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeEmitterExponent, 0.5), 0);
  EXPECT_EQ(j.outflowModel, 5);
  EXPECT_EQ(j.emitterHeadlossExponent, 2.0);
  // Writing 0 is accepted but leaves model 5 as it is.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeEmitterExponent, 0.0), 0);  // no change
  EXPECT_EQ(j.outflowModel, 5);

  // Sets the starting model, writes one code and gives the model expected afterwards.
  struct transition { int from, code; double value; int to; };
  // Code 3 (emitter coefficient) with value 1 takes model 0 to 2, with value 0 leaves 0, and on
  // model 1 leaves 1. Code 122 accepts 4.0 (1 becomes 4) but refuses 4.9.
  const transition table[] = {
      {0, 121, 1.0, 1}, {2, 121, 1.0, 4}, {3, 121, 1.0, 5}, {4, 121, 1.0, 4},
      {0, 124, 0.8, 3}, {2, 124, 0.8, 3}, {1, 124, 0.8, 5}, {4, 124, 0.8, 5}, {3, 124, 0.8, 3},
      {0, 3, 1.0, 2},   {0, 3, 0.0, 0},   {1, 3, 1.0, 1},   {0, 122, 4.9, 0},  {1, 122, 4.0, 4},
  };
  for (const transition& t : table) {
    // Each row forces its starting model directly, so the rows do not depend on one another.
    j.outflowModel = t.from;
    const int code = e.setNodeValue(1, t.code, t.value);
    // Only code 122 with a value above 4 is expected to be refused, and then the model must stay
    // at t.from.
    EXPECT_EQ(code, t.code == 122 && t.value > 4.0 ? 202 : 0);
    EXPECT_EQ(j.outflowModel, t.to) << "from " << t.from << " code " << t.code;
  }
}

TEST(NodeValues, OutflowTankMustNameATank) {
  ardevan e;
  valuenet::build(e);
  // Node 2 is a junction, node 5 does not exist, and 1e12 is far past any index: all three answer
  // 202.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeOutflowTank, 2.0), 202);  // a junction
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeOutflowTank, 5.0), 202);  // no such node
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeOutflowTank, 1e12), 202);
  // The refusals left no outflow tank set.
  EXPECT_EQ(e.state().nodes[1].outflowTank, 0);
  // 3.7 names tank T1 (node 3), so the fraction is truncated, not rounded.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeOutflowTank, 3.7), 0);
  EXPECT_EQ(e.state().nodes[1].outflowTank, 3);
  // Writing 0 clears the outflow tank.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodeOutflowTank, 0.0), 0);
  EXPECT_EQ(e.state().nodes[1].outflowTank, 0);
}

TEST(NodeValues, TankLevelsAndReservoirHead) {
  ardevan e;
  valuenet::build(e);
  hydra::model& m = e.state();
  // Levels above the 30 ft maximum or below the 5 ft minimum are refused, and the initial level
  // stays at 210.
  EXPECT_EQ(e.setNodeValue(3, hydra::nodeTankLevel, 31.0), 202);
  EXPECT_EQ(e.setNodeValue(3, hydra::nodeTankLevel, 4.0), 202);
  EXPECT_EQ(m.tanks[1].initialLevel, 210.0);
  // A 20 ft level over the 200 ft bottom gives 220 for the initial level and the head, and 20 ×
  // area for the initial volume.
  EXPECT_EQ(e.setNodeValue(3, hydra::nodeTankLevel, 20.0), 0);
  EXPECT_EQ(m.tanks[1].initialLevel, 220.0);
  EXPECT_NEAR(m.tanks[1].initialVolume, 20.0 * tankArea, 1e-6);
  EXPECT_EQ(m.nodeHeads[3], 220.0);

  // For reservoir R1 the value is a head. It moves the elevation and all three levels to 310
  // together.
  EXPECT_EQ(e.setNodeValue(4, hydra::nodeTankLevel, 310.0), 0);
  EXPECT_EQ(m.nodes[4].elevation, 310.0);
  EXPECT_EQ(m.tanks[2].minLevel, 310.0);
  EXPECT_EQ(m.tanks[2].maxLevel, 310.0);
  EXPECT_EQ(m.tanks[2].initialLevel, 310.0);
  EXPECT_EQ(m.nodeHeads[4], 310.0);

  // Moving a tank's bottom moves its levels with it.
  EXPECT_EQ(e.setNodeValue(3, hydra::nodeElevation, 150.0), 0);
  EXPECT_EQ(m.tanks[1].minLevel, 155.0);
  EXPECT_EQ(m.tanks[1].initialLevel, 170.0);
  EXPECT_EQ(m.tanks[1].maxLevel, 180.0);
  EXPECT_EQ(m.nodeHeads[3], 170.0);

  // A new diameter rebuilds the volumes above the minimum volume.
  EXPECT_EQ(e.setNodeValue(3, hydra::nodeTankDiameter, 100.0), 0);
  const double area = valuenet::pi * 100.0 * 100.0 / 4.0;
  EXPECT_NEAR(m.tanks[1].area, area, 1e-9);
  EXPECT_NEAR(m.tanks[1].maxVolume, 5.0 * tankArea + 25.0 * area, 1e-6);
  // Levels cannot be set on a tank with a volume curve.
  m.tanks[1].volumeCurve = 1;
  EXPECT_EQ(e.setNodeValue(3, hydra::nodeMinLevel, 1.0), 202);
}

TEST(NodeValues, PressureDrivenAndLeakageReads) {
  ardevan e;
  valuenet::build(e);
  hydra::model& m = e.state();
  // J1 leaks 1 cfs, but that is readable only under pddModel 4.
  m.nodes[1].pipeLeakage = 1.0;
  m.nodes[1].emitterHeadlossExponent = 2.0;
  double v = 1.0;
  EXPECT_EQ(e.getNodeValue(1, hydra::nodePipeLeakage, &v), 0);
  EXPECT_EQ(v, 0.0);  // only under BBLAWN
  m.options.pddModel = 4;
  EXPECT_EQ(e.getNodeValue(1, hydra::nodePipeLeakage, &v), 0);
  EXPECT_NEAR(v, gpmPerCfs, 1e-9);
  // Without pddStatus entries, both PDD status and emitter exponent read 0.
  EXPECT_EQ(e.getNodeValue(1, hydra::nodePddStatus, &v), 0);  // solver not open
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeEmitterExponent, &v), 0);
  EXPECT_EQ(v, 0.0);
  // Five entries cover indices 0..4. Once J1's entry exists, the emitter exponent reads 0.5, the
  // inverse of headloss exponent 2.0.
  m.hydraulics.pddStatus.assign(5, 0);
  m.hydraulics.pddStatus[1] = 1;
  EXPECT_EQ(e.getNodeValue(1, hydra::nodePddStatus, &v), 0);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeEmitterExponent, &v), 0);
  EXPECT_EQ(v, 0.5);
}

TEST(LinkValues, DiameterChangeKeepsTheMinorLossCoefficient) {
  ardevan e;
  valuenet::build(e);
  // K = 0.8 is set first, then the diameter changes to 6 in, which is 0.5 ft.
  ASSERT_EQ(e.setLinkValue(1, hydra::linkMinorLoss, 0.8), 0);
  ASSERT_EQ(e.setLinkValue(1, hydra::linkDiameter, 6.0), 0);  // 0.5 ft
  double k = 0.0;
  EXPECT_EQ(e.getLinkValue(1, hydra::linkMinorLoss, &k), 0);
  // K reads back 0.8 while the internal value is rescaled: 0.02517 × 0.8 / 0.0625 ≈ 0.3222.
  EXPECT_NEAR(k, 0.8, 1e-12);
  // internal coefficient 0.02517 K / d^4 at the new diameter
  EXPECT_NEAR(e.state().links[1].minorLoss, 0.02517 * 0.8 / 0.0625, 1e-12);
  // Hazen-Williams resistance of 1000 ft of C 100 pipe, 0.5 ft across
  const double hazenWilliams = 4.72562329 * 1000.0 / std::pow(100.0, 1.851851852) / std::pow(0.5, 4.87037037);
  // The resistance is also recomputed from the new diameter, matching the Hazen-Williams formula.
  EXPECT_NEAR(e.state().links[1].resistance, hazenWilliams, 1e-9 * hazenWilliams);
  EXPECT_EQ(e.setLinkValue(1, hydra::linkDiameter, 0.0), 202);
  // The non-positive diameter that a pipe refuses is accepted on a pump and ignored.
  EXPECT_EQ(e.setLinkValue(2, hydra::linkDiameter, -1.0), 0);  // pumps: nothing
  EXPECT_EQ(e.state().links[2].diameter, 1.0);
}

TEST(LinkValues, StatusCodes) {
  ardevan e;
  valuenet::build(e);
  hydra::model& m = e.state();
  // Link 5 (C1) answers 207 to both the initial status write and the current status write.
  EXPECT_EQ(e.setLinkValue(5, hydra::linkInitialStatus, 1.0), 207);
  EXPECT_EQ(e.setLinkValue(5, hydra::linkStatus, 0.0), 207);
  // Status 2 and 1e300 are bad codes (251), not bad values.
  EXPECT_EQ(e.setLinkValue(1, hydra::linkInitialStatus, 2.0), 251);
  EXPECT_EQ(e.setLinkValue(1, hydra::linkInitialStatus, 1e300), 251);
  // Writing initial status 0 changes only the initial status; linkStatuses keeps OPEN.
  EXPECT_EQ(e.setLinkValue(1, hydra::linkInitialStatus, 0.0), 0);
  double v = 1.0;
  EXPECT_EQ(e.getLinkValue(1, hydra::linkInitialStatus, &v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(m.linkStatuses[1], hydra::OPEN);  // the current status is separate
  // Closing the pump sets its current setting, the speed, to 0.
  EXPECT_EQ(e.setLinkValue(2, hydra::linkStatus, 0.0), 0);
  EXPECT_EQ(e.getLinkValue(2, hydra::linkStatus, &v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(m.linkSettings[2], 0.0);  // a closed pump has speed 0
  // A closed link carries no flow and no loss in the answers.
  m.linkFlows[2] = 3.0;
  EXPECT_EQ(e.getLinkValue(2, hydra::linkFlow, &v), 0);
  EXPECT_EQ(v, 0.0);
  // A GPV takes no setting through the value codes.
  EXPECT_EQ(e.setLinkValue(6, hydra::linkInitialSetting, 1.0), 202);
}

TEST(LinkValues, ValvesFixedByStatusHaveNoSetting) {
  const int valves[] = {3, 4, 7};  // PRV, FCV, TCV
  // Each valve and status pair gets a fresh engine, so one case cannot leave a status behind for
  // the next.
  for (int k : valves) {
    for (double status : {0.0, 1.0}) {
      ardevan e;
      valuenet::build(e);
      // Both the initial status and the current status are fixed, closed or open, and then both
      // settings must read 0.
      ASSERT_EQ(e.setLinkValue(k, hydra::linkInitialStatus, status), 0);
      ASSERT_EQ(e.setLinkValue(k, hydra::linkStatus, status), 0);
      double initial = 1.0, current = 1.0;
      EXPECT_EQ(e.getLinkValue(k, hydra::linkInitialSetting, &initial), 0);
      EXPECT_EQ(e.getLinkValue(k, hydra::linkSetting, &current), 0);
      EXPECT_EQ(initial, 0.0) << "link " << k << " status " << status;
      EXPECT_EQ(current, 0.0) << "link " << k << " status " << status;
    }
  }
}

TEST(LinkValues, LeakageVertexAndPumpIndexCodes) {
  ardevan e;
  valuenet::build(e);
  hydra::model& m = e.state();
  double v = 0.0;
  // Reading the leak exponent under pddModel 0 is refused, yet writing the coefficient is stored.
  EXPECT_EQ(e.getLinkValue(1, hydra::linkLeakExponent, &v), 251);
  EXPECT_EQ(e.setLinkValue(1, hydra::linkLeakCoefficient, 0.25), 0);
  EXPECT_EQ(m.links[1].leakCoefficient, 0.25);
  m.options.pddModel = 4;
  // Under pddModel 4 the stored coefficient reads back as 0.25.
  EXPECT_EQ(e.getLinkValue(1, hydra::linkLeakCoefficient, &v), 0);
  EXPECT_EQ(v, 0.25);

  m.links[1].vertexX = {1.0, 2.0};
  m.links[1].vertexY = {3.0, 4.0};
  EXPECT_EQ(e.getLinkValue(1, hydra::linkVertexCount, &v), 0);
  EXPECT_EQ(v, 2.0);
  // v carries a zero-based vertex number on entry: 1 selects the second vertex, whose y is 4.
  v = 1.0;
  EXPECT_EQ(e.getLinkValue(1, hydra::linkVertexY, &v), 0);
  EXPECT_EQ(v, 4.0);
  // Vertex numbers 2 and −1 fall outside the two vertices and are refused.
  v = 2.0;
  EXPECT_EQ(e.getLinkValue(1, hydra::linkVertexX, &v), 251);
  v = -1.0;
  EXPECT_EQ(e.getLinkValue(1, hydra::linkVertexX, &v), 251);

  // Pattern 3 answers 205, while curve 2 and curve −1 answer 206. None of them touches the pump.
  EXPECT_EQ(e.setLinkValue(2, hydra::linkPumpSpeedPattern, 3.0), 205);
  EXPECT_EQ(e.setLinkValue(2, hydra::linkPumpHeadCurve, 2.0), 206);
  EXPECT_EQ(e.setLinkValue(2, hydra::linkPumpEfficiencyCurve, -1.0), 206);
  EXPECT_EQ(m.pumps[1].speedPattern, 0);
  // 2.9 is stored as pattern 2, truncated, unlike the source type where 2.5 becomes 3.
  EXPECT_EQ(e.setLinkValue(2, hydra::linkPumpPricePattern, 2.9), 0);  // truncated
  EXPECT_EQ(e.getLinkValue(2, hydra::linkPumpPricePattern, &v), 0);
  EXPECT_EQ(v, 2.0);
  // On a pipe, pump curve codes accept even curve 9 and change nothing.
  EXPECT_EQ(e.setLinkValue(1, hydra::linkPumpHeadCurve, 9.0), 0);  // not a pump: nothing
  m.options.energyPrice = 0.12;
  // The global price is read from the options for the pump, and reads 0 on a pipe.
  EXPECT_EQ(e.getLinkValue(2, hydra::linkGlobalEnergyPrice, &v), 0);
  EXPECT_EQ(v, 0.12);
  EXPECT_EQ(e.getLinkValue(1, hydra::linkGlobalEnergyPrice, &v), 0);
  EXPECT_EQ(v, 0.0);
}

TEST(LinkValues, DarcyWeisbachRoughnessIsInMillifeet) {
  ardevan e;
  valuenet::build(e, true);
  e.state().options.headlossFormula = 1;
  // In SI units, 0.26 mm is stored in feet as 0.26/304.8.
  ASSERT_EQ(e.setLinkValue(1, hydra::linkRoughness, 0.26), 0);  // mm
  EXPECT_NEAR(e.state().links[1].roughness, 0.26 / 304.8, 1e-15);  // ft
  double v = 0.0;
  // For this pipe the initial-setting code reads the roughness back in millimetres.
  EXPECT_EQ(e.getLinkValue(1, hydra::linkInitialSetting, &v), 0);
  EXPECT_NEAR(v, 0.26, 1e-12);
}

TEST(IsolatedJunctions, CountsJunctionsWithoutAnOpenLink) {
  ardevan e;
  valuenet::build(e);
  // Isolation is found only through the adjacency lists. Empty lists give 0.
  EXPECT_EQ(e.countIsolatedJunctions(), 0);  // solver not open: no lists
  hydra::model& m = e.state();
  auto& lists = m.sparse.adjacencyLists;
  // Each entry pairs a neighbouring node with the link that joins them. Index 0 is unused.
  lists.assign(5, {});
  lists[1] = {{2, 1}, {4, 2}};  // J1: P1, PU1
  lists[2] = {{1, 1}};          // J2: P1
  lists[3] = {{2, 3}};
  EXPECT_EQ(e.countIsolatedJunctions(), 0);
  // Only the initial status is consulted. Closing P1 isolates J2, but J1 still has the open pump
  // PU1.
  m.links[1].initialStatus = hydra::CLOSED;
  EXPECT_EQ(e.countIsolatedJunctions(), 1);  // J2 only; J1 still has the pump
  m.links[2].initialStatus = hydra::CLOSED;
  EXPECT_EQ(e.countIsolatedJunctions(), 2);
  m.nodes[2].id = "j2";  // only IDs beginning with a capital J count
  EXPECT_EQ(e.countIsolatedJunctions(), 1);
  // With an empty list and PU1 reopened, J1 has no entries at all and counts as isolated. The
  // lower-case "j2" does not count.
  lists[1].clear();
  m.links[2].initialStatus = hydra::OPEN;
  EXPECT_EQ(e.countIsolatedJunctions(), 1);  // no entries at all
}

// Before any hydraulic step a junction's demand is its base demands, in the
// user's units; the first step at pattern factor 1 gives the same.
TEST(NodeValues, DemandBeforeTheFirstStep) {
  namespace fs = std::filesystem;
  // The directory is cleared before and after the test, so old files cannot affect it.
  const fs::path dir = testTempRoot() / "mirovandel_demand_before_step";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // J1 has a base demand of 5 L/s. J3 has no demand in [JUNCTIONS] but two in [DEMANDS], 2 + 3 =
  // 5. J2 has none.
  std::ofstream(dir / "net.inp") << "[JUNCTIONS]\nJ1 10 5\nJ2 10\nJ3 10\n[RESERVOIRS]\nR1 50\n"
                                    "[PIPES]\nP1 R1 J1 100 300 130\nP2 J1 J2 100 300 130\nP3 J2 J3 100 300 130\n"
                                    "[DEMANDS]\nJ3 2\nJ3 3\n[OPTIONS]\nUNITS LPS\n[END]\n";
  ardevan e;
  ASSERT_EQ(e.openModel((dir / "net.inp").c_str(), (dir / "net.rpt").c_str(), ""), 0);
  // Index 0 is a placeholder, and index 4 is R1, which reads 0.
  const double expected[] = {0.0, 5.0, 0.0, 5.0, 0.0};  // L/s; R1 has none
  for (int i = 1; i <= 4; ++i) {
    double v = -1.0;
    EXPECT_EQ(e.getNodeValue(i, hydra::nodeDemand, &v), 0);
    EXPECT_NEAR(v, expected[i], 1e-12) << "node " << i << " before the first step";
  }
  // The first step at time 0 uses factor 1, since no pattern is given, so junction demands must
  // equal their base sums.
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(0), 0);
  std::int32_t t = 0;
  ASSERT_EQ(e.runHydraulics(&t), 0);
  // Only the three junctions are checked after the step.
  for (int i = 1; i <= 3; ++i) {
    double v = -1.0;
    EXPECT_EQ(e.getNodeValue(i, hydra::nodeDemand, &v), 0);
    EXPECT_NEAR(v, expected[i], 1e-9) << "node " << i << " after the first step";
  }
  EXPECT_EQ(e.closeModel(), 0);
  fs::remove_all(dir);
}

// Node values read at once are the values read one by one, bit for bit, for
// every code (those read in bulk without a call per node and the rest), in
// both leakage models, with nodes beyond the network reading 0 under the
// refusal of the first of them, and with the model closed.
TEST(NodeValues, ReadAtOnceAsOneByOne) {
  // Four combinations of unit system and leakage model, each on a fresh engine.
  for (const bool si : {false, true}) {
    for (const int pddModel : {0, 4}) {
      ardevan e;
      valuenet::build(e, si);
      setResults(e);
      hydra::model& m = e.state();
      m.options.pddModel = pddModel;
      for (int i = 1; i <= 4; ++i) {
        // Each node gets its own quality and leakage, so a bulk read that shifted or mixed nodes
        // would show.
        m.nodeQualities[static_cast<std::size_t>(i)] = 3.25 * i;
        m.nodes[static_cast<std::size_t>(i)].pipeLeakage = 0.125 * i;
      }
      // Codes 0..140 include unsupported codes, which must fail the same way in both paths.
      for (int code = 0; code <= 140; ++code) {
        // A size of 0 reads nothing. Sizes 3 and 4 fit within the 4 nodes; 6 reaches nodes 5 and
        // 6, which do not exist.
        for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{6}}) {
          // Filled with −7 so that a bulk entry left unwritten cannot match the one-by-one value.
          std::vector<double> bulk(size, -7.0);
          std::vector<double> single(size, 0.0);
          // Keeps the first non-zero answer among the single calls, which the bulk call must
          // return.
          int first = 0;
          for (std::size_t k = 0; k < size; ++k) {
            const int c = e.getNodeValue(static_cast<int>(k + 1), code, &single[k]);
            if (first == 0) first = c;
          }
          EXPECT_EQ(e.getNodeValues(code, bulk), first) << "code " << code << ", " << size << " nodes";
          for (std::size_t k = 0; k < size; ++k) {
            // A bit comparison also tells −0.0 from 0.0 and catches NaN, which an equality test
            // would miss.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(bulk[k]), std::bit_cast<std::uint64_t>(single[k]))
                << "code " << code << ", node " << k + 1 << ": " << bulk[k] << " against " << single[k];
          }
        }
      }
      // J1's head set by setResults survives every read, so the getters do not write state.
      EXPECT_EQ(m.nodeHeads[1], 250.0);  // nothing read was changed
    }
  }
  ardevan closed;
  std::vector<double> values(2, 1.0);
  // A closed engine answers errNoModel and still clears every entry of the output.
  EXPECT_EQ(closed.getNodeValues(hydra::nodePressure, values), hydra::errNoModel);
  EXPECT_EQ(values, std::vector<double>(2, 0.0));
}

}  // namespace
