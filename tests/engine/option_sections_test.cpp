/*
 * Tests the section line readers of the engine's input reader against a small hand-built model:
 * options, times, energy, reactions, quality, sources, mixing, report, status and controls. The
 * fixture fills nodes, tanks, links, one pump and a two-slot control table, then applies the
 * option and report defaults. Each check puts the tokens of one line into m.reader.tokens and
 * calls a reader with the whole model. The reader returns 0 or an error code and writes its
 * settings into the model. Within one test, lines run in order on the same model, so later checks
 * see what earlier lines wrote.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/model.h"
#include "engine/reader.h"
#include "engine/sections.h"
#include "engine/setup.h"
#include "engine/status.h"

namespace {

using namespace hydra;

using parser = int (*)(model&);

// Nodes J1, J2, ALLEY (junctions), T1 (tank), R1 (reservoir); links P1
// (pipe), PU1 (pump 1), V1 (PRV), CV1, G1 (GPV on curve 2) and the pipes
// 10, 15 and 25 for numeric ranges. Room for two controls.
class OptionSections : public ::testing::Test {
 protected:
  // Every table is indexed from 1, and slot 0 stays a default record. That is why each table is
  // one longer than its count: 6 nodes for 5, 3 tanks for 2, 9 links for 8, 2 pumps for 1 and 3
  // controls for 2.
  void SetUp() override {
    const char* nodeIds[] = {"J1", "J2", "ALLEY", "T1", "R1"};
    m.nodes.assign(6, nodeRecord{});
    for (int i = 1; i <= 5; ++i) {
      m.nodes[i].id = nodeIds[i - 1];
      // Readers find elements through this ID-to-index table, so an ID never inserted, such as J9,
      // T9 or P9, is unknown to them.
      m.nodeIdTable.insert(nodeIds[i - 1], i);
    }
    // With three junctions, node indices 1 to 3 are junctions and 4 and 5 are the tank-type nodes
    // T1 and R1, each backed by a tank record.
    m.counts.junctionCount = 3;
    m.sizes.maxJunctions = 3;
    m.counts.nodeCount = 5;
    m.counts.tankCount = 2;
    m.tanks.assign(3, tankRecord{});
    // Each tank record points back to its node index. T1 gets an area and a mixing-zone volume of
    // 1.0, which the mixing tests use as the unchanged baseline. R1 keeps the default record apart
    // from its node.
    m.tanks[1].node = 4;
    m.tanks[1].area = 50.0;
    m.tanks[1].mixZoneVolume = 1.0;
    m.tanks[2].node = 5;

    struct linkDef {
      const char* id;
      std::uint8_t type;
      double diameter, roughness;
      std::uint8_t status;
    };
    // The roughness column also holds the setting that the status and control tests read back for
    // pumps and valves: 1.0 for PU1, 50 for V1 and 2 for G1.
    const linkDef links[] = {{"P1", PIPE, 12, 100, OPEN},  {"PU1", PUMP, 1, 1.0, OPEN},
                             {"V1", PRV, 8, 50, ACTIVE},  {"CV1", CV, 12, 100, OPEN},
                             {"G1", GPV, 8, 2, OPEN},     {"10", PIPE, 12, 100, OPEN},
                             {"15", PIPE, 12, 100, OPEN}, {"25", PIPE, 12, 100, OPEN}};
    m.links.assign(9, linkRecord{});
    for (int k = 1; k <= 8; ++k) {
      linkRecord& l = m.links[k];
      l.id = links[k - 1].id;
      l.type = links[k - 1].type;
      l.diameter = links[k - 1].diameter;
      l.roughness = links[k - 1].roughness;
      l.initialStatus = links[k - 1].status;
      // The IDs 10, 15 and 25 read as integers, so the numeric-range tests can select some links
      // and skip others by number.
      m.linkIdTable.insert(l.id, k);
    }
    m.counts.linkCount = 8;
    m.pumps.assign(2, pumpRecord{});
    // The pump record points at link 2, which is how an energy line naming PU1 ends up writing
    // pumps[1].
    m.pumps[1].link = 2;
    // This cap is what makes the third control in the Controls test come back as 200, while the
    // count stays at 2.
    m.sizes.maxControls = 2;
    m.controls.assign(3, controlRecord{});
    // Defaults are applied after all elements are in place. Expected values such as the 1e20 and
    // -1e20 report limits in ReportOptions come from these calls.
    setDefaults(m);
    setReportDefaults(m);
  }

  // Replaces the token list on every call. Readers work on m.reader.tokens, not on the text, and
  // may rewrite it: some tests read tokens[0] after an error.
  int run(parser f, std::string_view line) {
    m.reader.tokens = tokenizeLine(line);
    return f(m);
  }

  // gtest builds a new fixture for each TEST_F, so every test starts from the state SetUp creates.
  model m;
};

// One table row: the section reader to call, the line it gets and the return code expected.
struct codeCase {
  parser section;
  const char* line;
  int code;
};

// Only return codes are checked here. Accepted lines still write into the shared model, so the
// cases run in order against one evolving state.
TEST_F(OptionSections, LineCodes) {
  // Worked number: 596523:14:07 is 596523*3600 + 14*60 + 7 = 2147483647 seconds, the largest
  // 32-bit signed value, so :08 is expected to fail with 213. Codes also differ by section for the
  // same kind of line. A bare keyword is 0 in options but 201 in times. An unknown ID is 0 in
  // quality and reactions but 203 in sources.
  const codeCase cases[] = {
      // [OPTIONS]
      {readOption, "UNITS XYZ", 201},
      {readOption, "UNITS", 0},
      {readOption, "PRESSURE BAR", 201},
      {readOption, "HYDRAULICS KEEP f.hyd", 201},
      {readOption, "UNBALANCED MAYBE", 201},
      {readOption, "UNBALANCED CONTINUE 99999999999", 213},
      {readOption, "RQTOL 1", 213},
      {readOption, "TRIALS 0", 213},
      {readOption, "TRIALS 1e10", 213},
      {readOption, "TRIALS inf", 213},
      {readOption, "TRIALS nan", 213},
      {readOption, "TRIALS 0x10", 213},
      {readOption, "TOLERANCE -0.1", 213},
      {readOption, "DIFFUSIVITY -1", 213},
      {readOption, "DAMPLIMIT -1", 0},
      {readOption, "EMITTER EXPONENT", 0},
      {readOption, "SPECIFIC GRAVITY x", 213},
      {readOption, "SEGMENTS 1000", 0},
      {readOption, "VERIFY file.txt", 0},
      {readOption, "XYZ 5", 201},
      {readOption, "XYZ -5", 213},  // the value is tested before the keyword
      {readOption, "XYZ", 0},
      // [TIMES]
      {readTime, "DURATION", 201},
      {readTime, "DURATION ABC", 213},
      {readTime, "DURATION -1", 213},
      {readTime, "DURATION inf", 213},
      {readTime, "DURATION 1e9", 213},
      {readTime, "DURATION 596523:14:08", 213},
      {readTime, "DURATION 596523:14:07", 0},
      {readTime, "DURATION 5 FORTNIGHTS", 213},
      {readTime, "PATTERN 1:00", 201},
      {readTime, "REPORT STEP 1:00", 201},
      {readTime, "XYZ 5", 201},
      {readTime, "STATISTIC AVG", 201},
      {readTime, "MINIMUM TRAVELTIME 0", 0},
      // [ENERGY]
      {readEnergy, "GLOBAL PRICE", 201},
      {readEnergy, "GLOBAL EFFIC 0", 213},
      {readEnergy, "GLOBAL PRICE x", 213},
      {readEnergy, "GLOBAL PATTERN P9", 213},
      {readEnergy, "GLOBAL XYZ 5", 201},
      {readEnergy, "DEMAND CHARGE x", 213},
      {readEnergy, "PUMP PU1 PRICE", 201},
      {readEnergy, "PUMP P1 PRICE 0.1", 216},
      {readEnergy, "PUMP PX PRICE 0.1", 216},
      {readEnergy, "PUMP PU1 EFFIC C3", 217},
      {readEnergy, "PUMP PU1 PRICE x", 217},
      {readEnergy, "PUMP PU1 PATTERN P9", 217},
      {readEnergy, "OTHER PU1 PRICE 1", 201},
      // [REACTIONS]
      {readReaction, "BULK P1", 0},
      {readReaction, "ORDER WALL 2", 213},
      {readReaction, "ORDER XYZ 1", 213},
      {readReaction, "ORDER BULK x", 213},
      {readReaction, "GLOBAL XX 1", 201},
      {readReaction, "GLOBAL BULK x", 213},
      {readReaction, "ROUGHNESS CORRELATION x", 213},
      {readReaction, "XYZ P1 1", 201},
      {readReaction, "TANK T1 x", 209},
      {readReaction, "WALL P1 x", 211},
      {readReaction, "BULK P9 -1", 0},
      {readReaction, "TANK J1 -1", 0},
      // [QUALITY]
      {readQuality, "J1", 0},
      {readQuality, "J9 5", 0},
      {readQuality, "J1 x", 209},
      {readQuality, "J1 J2 x", 209},
      // [SOURCES]
      {readSource, "J1", 201},
      {readSource, "J1 MASS", 201},
      {readSource, "J9 5", 203},
      {readSource, "J1 x", 202},
      {readSource, "J1 MASS x", 202},
      {readSource, "J1 MASS 10 P9", 205},
      {readSource, "J1 MASS 10 *", 0},
      // [MIXING]
      {readMixing, "T1", 0},
      {readMixing, "T1 XYZ", 201},
      {readMixing, "T1 2COMP x", 209},
      {readMixing, "J1 XYZ", 0},
      {readMixing, "T9 FIFO", 0},
      // [REPORT]
      {readReportOption, "PAGE", 201},
      {readReportOption, "PAGE 300", 213},
      {readReportOption, "PAGE -1", 213},
      {readReportOption, "PAGE x", 213},
      {readReportOption, "NODES J1 J9", 208},
      {readReportOption, "LINKS P9", 210},
      {readReportOption, "PRESSURE MAYBE", 201},
      {readReportOption, "PRESSURE XYZ 1", 201},
      {readReportOption, "PRESSURE PREC x", 201},
      {readReportOption, "PRESSURE PREC 1e12", 213},
      {readReportOption, "XYZ 1", 201},
      // [STATUS]
      {readStatus, "P1", 201},
      {readStatus, "CV1 CLOSED", 211},
      {readStatus, "G1 1", 211},
      {readStatus, "P1 -1", 211},
      {readStatus, "P1 x", 211},
      {readStatus, "P9 OPEN", 0},
      // [CONTROLS]
      {readControl, "LINK P1 OPEN AT TIME", 201},
      {readControl, "LINK P9 OPEN AT TIME 1", 204},
      {readControl, "LINK CV1 OPEN AT TIME 1", 207},
      {readControl, "LINK G1 0.5 AT TIME 1", 206},
      {readControl, "LINK V1 x AT TIME 1", 202},
      {readControl, "LINK PU1 -1 AT TIME 1", 202},
      {readControl, "LINK P1 OPEN IF NODE J1", 201},
      {readControl, "LINK P1 OPEN IF NODE J9 ABOVE 3", 203},
      {readControl, "LINK P1 OPEN IF NODE J1 SIDE 3", 201},
      {readControl, "LINK P1 OPEN IF NODE J1 ABOVE x", 202},
      {readControl, "LINK P1 OPEN AT TIME x", 201},
      {readControl, "LINK P1 OPEN AT TIME 1 XYZ", 201},
      {readControl, "LINK P1 OPEN AT TIME -1", 201},
      {readControl, "LINK P1 OPEN AT TIME 1e9", 213},
  };
  // SCOPED_TRACE labels each failure with its line, and EXPECT_EQ keeps the loop going after a
  // mismatch, so one run reports every bad case.
  for (const codeCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.section, c.line), c.code);
  }
}

// Keywords match in any case ("units si"). LPS and SI both give flowUnits 5, while IMGD gives 3
// and CMD gives 9.
TEST_F(OptionSections, WordOptions) {
  EXPECT_EQ(run(readOption, "UNITS LPS"), 0);
  EXPECT_EQ(m.options.flowUnits, 5);
  // Resetting the field first shows that the lowercase line really writes 5, instead of leaving
  // the value from the LPS line.
  m.options.flowUnits = 1;
  EXPECT_EQ(run(readOption, "units si"), 0);
  EXPECT_EQ(m.options.flowUnits, 5);
  EXPECT_EQ(run(readOption, "UNITS IMGD"), 0);
  EXPECT_EQ(m.options.flowUnits, 3);
  EXPECT_EQ(run(readOption, "UNITS CMD"), 0);
  EXPECT_EQ(m.options.flowUnits, 9);
  EXPECT_EQ(run(readOption, "PRESSURE KPA"), 0);
  EXPECT_EQ(m.options.pressureUnits, 1);
  EXPECT_EQ(run(readOption, "HEADLOSS D-W"), 0);
  EXPECT_EQ(m.options.headlossFormula, 1);
  EXPECT_EQ(run(readOption, "PATTERN Daily"), 0);
  EXPECT_EQ(m.options.defaultPatternId, "Daily");
  // UNBALANCED stores an extra-trial count: CONTINUE with a number stores that number, CONTINUE
  // alone stores 0, and STOP stores -1.
  EXPECT_EQ(run(readOption, "UNBALANCED CONTINUE 10"), 0);
  EXPECT_EQ(m.options.extraTrials, 10);
  EXPECT_EQ(run(readOption, "UNBALANCED CONTINUE"), 0);
  EXPECT_EQ(m.options.extraTrials, 0);
  EXPECT_EQ(run(readOption, "UNBALANCED STOP"), 0);
  EXPECT_EQ(m.options.extraTrials, -1);

  // File names are kept whole, never cut.
  const std::string name = "/tmp/" + std::string(300, 'h') + ".hyd";
  // SAVE sets the hydraulics file mode to 1, and the quoted name of more than 300 characters is
  // stored with its quotes removed.
  EXPECT_EQ(run(readOption, "HYDRAULICS SAVE \"" + name + "\""), 0);
  EXPECT_EQ(m.files.hydraulicsFileMode, 1);
  EXPECT_EQ(m.files.hydraulicsFileName, name);
  EXPECT_EQ(run(readOption, "HYDRAULICS USE"), 0);  // no name: ignored
  EXPECT_EQ(m.files.hydraulicsFileMode, 1);
}

// QUALITY sets qualityType from the word after it: a chemical name gives 1, AGE gives 2 and TRACE
// gives 3. The name and units fields are filled differently for each type.
TEST_F(OptionSections, QualityOption) {
  EXPECT_EQ(run(readOption, "QUALITY Chlorine mg/L"), 0);
  EXPECT_EQ(m.options.qualityType, 1);
  EXPECT_EQ(m.options.chemicalName, "Chlorine");
  EXPECT_EQ(m.options.chemicalUnits, "mg/L");
  EXPECT_EQ(run(readOption, "QUALITY AGE"), 0);
  EXPECT_EQ(m.options.qualityType, 2);
  EXPECT_EQ(m.options.chemicalName, "AGE");
  EXPECT_EQ(m.options.chemicalUnits, "hrs");

  // Texts longer than their 31-character field are cut.
  EXPECT_EQ(run(readOption, "QUALITY " + std::string(40, 'c') + " " + std::string(40, 'u')), 0);
  EXPECT_EQ(m.options.chemicalName, std::string(31, 'c'));
  EXPECT_EQ(m.options.chemicalUnits, std::string(31, 'u'));

  // TRACE stores the node's index (J2 is 2), puts the fixed text "% from" in the name field and
  // the node ID in the units field.
  EXPECT_EQ(run(readOption, "QUALITY TRACE J2"), 0);
  EXPECT_EQ(m.options.qualityType, 3);
  EXPECT_EQ(m.options.traceNode, 2);
  EXPECT_EQ(m.options.chemicalName, "% from");
  EXPECT_EQ(m.options.chemicalUnits, "J2");

  // The 212 message names the missing node through the first token.
  EXPECT_EQ(run(readOption, "QUALITY TRACE"), 212);
  // The message is filled from tokens[0], which holds the trace node's ID. With no ID given, the
  // slot in the message shows nothing; with an unknown ID it shows N9.
  EXPECT_EQ(fillForm(inputErrorForm(212), "Options", m.reader.tokens[0]),
            "Input Error 212: trace node   is undefined.");
  EXPECT_EQ(run(readOption, "QUALITY TRACE N9"), 212);
  EXPECT_EQ(fillForm(inputErrorForm(212), "Options", m.reader.tokens[0]),
            "Input Error 212: trace node  N9 is undefined.");
}

// Numeric options are clamped, truncated or stored as given, depending on the keyword.
TEST_F(OptionSections, ValueOptions) {
  // ACCURACY is clamped to the range 0.00001 to 0.1: 0.5 becomes 0.1 and 0.000001 becomes 0.00001.
  EXPECT_EQ(run(readOption, "ACCURACY 0.5"), 0);
  EXPECT_DOUBLE_EQ(m.options.hydraulicAccuracy, 0.1);
  EXPECT_EQ(run(readOption, "ACCURACY 0.000001"), 0);
  EXPECT_DOUBLE_EQ(m.options.hydraulicAccuracy, 0.00001);
  // Counts are truncated, not rounded: 40.9 becomes 40 trials, and CHECKFREQ 4.7 becomes 4.
  EXPECT_EQ(run(readOption, "TRIALS 40.9"), 0);
  EXPECT_EQ(m.options.maxTrials, 40);
  EXPECT_EQ(run(readOption, "DAMPLIMIT -1"), 0);
  EXPECT_DOUBLE_EQ(m.options.dampLimit, -1.0);
  EXPECT_EQ(run(readOption, "SPECIFIC GRAVITY 0.9"), 0);
  EXPECT_DOUBLE_EQ(m.options.specificGravity, 0.9);
  EXPECT_EQ(run(readOption, "DEMAND MULTIPLIER 1.5"), 0);
  EXPECT_DOUBLE_EQ(m.options.demandMultiplier, 1.5);
  EXPECT_EQ(run(readOption, "CHECKFREQ 4.7"), 0);
  EXPECT_EQ(m.options.checkFrequency, 4);
  EXPECT_EQ(run(readOption, "RQTOL 0.5"), 0);
  EXPECT_DOUBLE_EQ(m.options.resistanceTolerance, 0.5);

  // EMITTER EXPONENT reaches the junctions of models 1, 2 and 4 read so far.
  m.nodes[1].outflowModel = 2;
  m.nodes[1].emitterHeadlossExponent = 2.0;
  m.nodes[2].outflowModel = 3;
  m.nodes[2].emitterHeadlossExponent = 1.0 / 0.6;
  // Worked number: the exponent is stored as its inverse, 1/0.25 = 4.0. It is written to the
  // option and to node 1 (outflow model 2), while node 2 (model 3) keeps 1/0.6.
  EXPECT_EQ(run(readOption, "EMITTER EXPONENT 0.25"), 0);
  EXPECT_DOUBLE_EQ(m.options.emitterHeadlossExponent, 4.0);
  EXPECT_DOUBLE_EQ(m.nodes[1].emitterHeadlossExponent, 4.0);
  EXPECT_DOUBLE_EQ(m.nodes[2].emitterHeadlossExponent, 1.0 / 0.6);
}

// The member pointer lets one table row name which timeSettings field its line should set.
struct timeCase {
  const char* line;
  // Points at the timeSettings field that the row's line is expected to set.
  std::int32_t timeSettings::*field;
  std::int32_t seconds;
};

// Times are stored in seconds. A bare number counts as hours, so 1.5 gives 5400. Unit words and
// h:mm:ss forms convert as shown. A clock time wraps at 24 hours, so 30:00 gives 6*3600 = 21600,
// and 6 PM gives 18*3600 = 64800.
TEST_F(OptionSections, Times) {
  const timeCase cases[] = {
      {"DURATION 24", &timeSettings::duration, 86400},
      {"DURATION 24:00", &timeSettings::duration, 86400},
      {"DURATION 24 HOURS", &timeSettings::duration, 86400},
      {"DURATION 1 DAY", &timeSettings::duration, 86400},
      {"DURATION 596523:14:07", &timeSettings::duration, 2147483647},
      {"START CLOCKTIME 6 PM", &timeSettings::startTime, 64800},
      {"START CLOCKTIME 30:00", &timeSettings::startTime, 21600},
      {"START CLOCKTIME 12 AM", &timeSettings::startTime, 0},
      {"HYDRAULIC TIMESTEP 0:00:30", &timeSettings::hydraulicStep, 30},
      // h:mm:ss is rounded to the nearest second, not truncated.
      {"QUALITY TIMESTEP 0:01:01", &timeSettings::qualityStep, 61},
      {"QUALITY TIMESTEP 0:00:00.6", &timeSettings::qualityStep, 1},
      {"RULE TIMESTEP 10 SEC", &timeSettings::ruleStep, 10},
      {"PATTERN TIMESTEP 15 MIN", &timeSettings::patternStep, 900},
      {"PATTERN START 1.5", &timeSettings::patternStart, 5400},
      {"REPORT TIMESTEP 2:00", &timeSettings::reportStep, 7200},
      {"REPORT START 0.5 HOURS", &timeSettings::reportStart, 1800},
  };
  for (const timeCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Seeding -7 makes a reader that leaves the field unwritten fail the check, even when the
    // expected value is 0.
    m.times.*c.field = -7;
    EXPECT_EQ(run(readTime, c.line), 0);
    EXPECT_EQ(m.times.*c.field, c.seconds);
  }
  // STATISTIC maps AVERAGED to 1, RANGE to 4 and NO to 0.
  EXPECT_EQ(run(readTime, "STATISTIC AVERAGED"), 0);
  EXPECT_EQ(m.options.statisticType, 1);
  EXPECT_EQ(run(readTime, "STATISTIC RANGE"), 0);
  EXPECT_EQ(m.options.statisticType, 4);
  EXPECT_EQ(run(readTime, "STATISTIC NO"), 0);
  EXPECT_EQ(m.options.statisticType, 0);
}

TEST_F(OptionSections, EnergyAndReactions) {
  EXPECT_EQ(run(readEnergy, "GLOBAL PRICE 0.1"), 0);
  EXPECT_DOUBLE_EQ(m.options.energyPrice, 0.1);
  EXPECT_EQ(run(readEnergy, "GLOBAL EFFIC 80"), 0);
  EXPECT_DOUBLE_EQ(m.options.pumpEfficiency, 80.0);
  EXPECT_EQ(run(readEnergy, "DEMAND CHARGE 5"), 0);
  EXPECT_DOUBLE_EQ(m.options.demandCharge, 5.0);
  // The keyword PUMP is matched in lowercase too, and the price reaches pumps[1] through that
  // record's link index 2.
  EXPECT_EQ(run(readEnergy, "pump PU1 PRICE 0.2"), 0);
  EXPECT_DOUBLE_EQ(m.pumps[1].pumpEnergyPrice, 0.2);

  EXPECT_EQ(run(readReaction, "BULK P1 -0.5"), 0);
  EXPECT_DOUBLE_EQ(m.links[1].pipeBulkCoefficient, -0.5);
  // Numeric range: the links whose IDs read as integers 10..20.
  EXPECT_EQ(run(readReaction, "BULK 10 20 -0.7"), 0);
  EXPECT_DOUBLE_EQ(m.links[6].pipeBulkCoefficient, -0.7);
  EXPECT_DOUBLE_EQ(m.links[7].pipeBulkCoefficient, -0.7);
  // Link 8 has ID 25, which lies outside 10 to 20, so it keeps its default coefficient.
  EXPECT_DOUBLE_EQ(m.links[8].pipeBulkCoefficient, 0.0);
  // P1 does not read as an integer, so the numeric range leaves its earlier -0.5 in place.
  EXPECT_DOUBLE_EQ(m.links[1].pipeBulkCoefficient, -0.5);
  // Text range in byte order: "P" <= P1, PU1 <= "V"; V1 lies after "V".
  EXPECT_EQ(run(readReaction, "WALL P V -0.1"), 0);
  EXPECT_DOUBLE_EQ(m.links[1].pipeWallCoefficient, -0.1);
  EXPECT_DOUBLE_EQ(m.links[2].pipeWallCoefficient, -0.1);
  // V1 sorts after "V" and CV1 sorts before "P", so both stay at 0.
  EXPECT_DOUBLE_EQ(m.links[3].pipeWallCoefficient, 0.0);
  EXPECT_DOUBLE_EQ(m.links[4].pipeWallCoefficient, 0.0);
  EXPECT_EQ(run(readReaction, "TANK T1 -0.3"), 0);
  EXPECT_DOUBLE_EQ(m.tanks[1].tankBulkCoefficient, -0.3);
  // The range R1 to T9 in byte order covers both T1 and R1, so tank records 2 and 1 are both
  // written.
  EXPECT_EQ(run(readReaction, "Tank R1 T9 -0.4"), 0);
  EXPECT_DOUBLE_EQ(m.tanks[1].tankBulkCoefficient, -0.4);
  EXPECT_DOUBLE_EQ(m.tanks[2].tankBulkCoefficient, -0.4);
  // An order of 0 is accepted for the wall, while LineCodes expects ORDER WALL 2 to fail with 213.
  EXPECT_EQ(run(readReaction, "ORDER WALL 0"), 0);
  EXPECT_DOUBLE_EQ(m.options.wallOrder, 0.0);
  EXPECT_EQ(run(readReaction, "ORDER TANK 2"), 0);
  EXPECT_DOUBLE_EQ(m.options.tankOrder, 2.0);
  EXPECT_EQ(run(readReaction, "GLOBAL WALL -1"), 0);
  EXPECT_DOUBLE_EQ(m.options.wallCoefficient, -1.0);
  EXPECT_EQ(run(readReaction, "LIMITING POTENTIAL 3"), 0);
  EXPECT_DOUBLE_EQ(m.options.limitingPotential, 3.0);

  // Element messages name the element, not the keyword.
  EXPECT_EQ(run(readReaction, "WALL P1 x"), 211);
  EXPECT_EQ(m.reader.tokens[0], "P1");
}

TEST_F(OptionSections, QualitySourcesAndMixing) {
  EXPECT_EQ(run(readQuality, "J1 5"), 0);
  EXPECT_DOUBLE_EQ(m.nodes[1].initialQuality, 5.0);
  // Two IDs form a range in byte order: J1 and J2 fall inside it, while T1 (node 4) does not and
  // keeps 0.
  EXPECT_EQ(run(readQuality, "J1 J2 7"), 0);
  EXPECT_DOUBLE_EQ(m.nodes[1].initialQuality, 7.0);
  EXPECT_DOUBLE_EQ(m.nodes[2].initialQuality, 7.0);
  EXPECT_DOUBLE_EQ(m.nodes[4].initialQuality, 0.0);

  // A star as the pattern token gives pattern 0. MASS gives source type 1, a line without a type
  // word gives 0, and FLOWPACED gives 3.
  EXPECT_EQ(run(readSource, "J1 MASS 100 *"), 0);
  ASSERT_TRUE(m.nodes[1].source.has_value());
  EXPECT_EQ(m.nodes[1].source->sourceType, 1);
  EXPECT_DOUBLE_EQ(m.nodes[1].source->sourceQuality, 100.0);
  EXPECT_EQ(m.nodes[1].source->pattern, 0);
  EXPECT_EQ(run(readSource, "J2 5"), 0);
  EXPECT_EQ(m.nodes[2].source->sourceType, 0);
  EXPECT_DOUBLE_EQ(m.nodes[2].source->sourceQuality, 5.0);
  EXPECT_EQ(run(readSource, "J2 FLOWPACED 2 \"\""), 0);
  EXPECT_EQ(m.nodes[2].source->sourceType, 3);

  EXPECT_EQ(run(readMixing, "T1 2COMP 0.4"), 0);
  EXPECT_EQ(m.tanks[1].mixModel, 1);
  EXPECT_DOUBLE_EQ(m.tanks[1].mixZoneVolume, 0.4);
  // A zero fraction is stored as 1.0, replacing the earlier 0.4. With no fraction given, the
  // volume reads 1.0 afterwards.
  EXPECT_EQ(run(readMixing, "T1 2COMP 0"), 0);
  EXPECT_DOUBLE_EQ(m.tanks[1].mixZoneVolume, 1.0);
  EXPECT_EQ(run(readMixing, "T1 2COMP"), 0);
  EXPECT_DOUBLE_EQ(m.tanks[1].mixZoneVolume, 1.0);
  EXPECT_EQ(run(readMixing, "T1 FIFO"), 0);
  EXPECT_EQ(m.tanks[1].mixModel, 2);
  // The line naming R1 returns 0, yet R1's tank record keeps mix model 0.
  EXPECT_EQ(run(readMixing, "R1 LIFO"), 0);
  EXPECT_EQ(m.tanks[2].mixModel, 0);

  // A default model has no elements, so every ID lookup fails: quality and mixing return 208 and
  // status returns 210.
  model empty;
  empty.reader.tokens = tokenizeLine("J1 5");
  EXPECT_EQ(readQuality(empty), 208);
  EXPECT_EQ(readMixing(empty), 208);
  EXPECT_EQ(readStatus(empty), 210);
}

// Quality values must fit the single-precision figures results are kept in
// (a water age of 1e308 h showed as inf), and a mixing zone is a share of
// its tank; a refused line changes nothing.
TEST_F(OptionSections, QualityValuesAndMixingFractionsOutsideTheirRange) {
  const double largest = 3.4028234663852886e38;  // the largest single-precision number
  const struct {
    parser section;
    const char* line;
    int code;
  } cases[] = {
      {readQuality, "J1 1e308", 209},
      {readQuality, "J1 -1e308", 209},
      {readQuality, "J1 3.41e38", 209},
      {readQuality, "J1 J2 1e39", 209},
      {readSource, "J1 1e308", 202},
      {readSource, "J1 MASS -3.5e38", 202},
      {readSource, "J1 SETPOINT 1e39 *", 202},
      {readMixing, "T1 2COMP -1", 209},
      {readMixing, "T1 2COMP 2", 209},
      {readMixing, "T1 2COMP 1e300", 209},
      {readMixing, "T1 2COMP 1.000001", 209},
      {readMixing, "T1 2COMP -0.000001", 209},
      {readMixing, "R1 2COMP -1", 209},
  };
  // Each case runs on a model no earlier case has changed. The checks after each refused line
  // confirm that none of the quality, source or mixing fields were written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.section, c.line), c.code);
    EXPECT_EQ(m.nodes[1].initialQuality, 0.0);
    EXPECT_EQ(m.nodes[2].initialQuality, 0.0);
    EXPECT_FALSE(m.nodes[1].source.has_value());
    EXPECT_EQ(m.tanks[1].mixModel, 0);
    EXPECT_EQ(m.tanks[1].mixZoneVolume, 1.0);
  }
  // The bounds themselves are values.
  EXPECT_EQ(run(readQuality, "J1 3.4028234663852886e38"), 0);
  EXPECT_EQ(m.nodes[1].initialQuality, largest);
  EXPECT_EQ(run(readQuality, "J1 J2 -3.4028234663852886e38"), 0);
  EXPECT_EQ(m.nodes[2].initialQuality, -largest);
  // 3.4e38 is just below the largest single-precision value, so it is stored exactly as written.
  EXPECT_EQ(run(readSource, "J1 MASS 3.4e38"), 0);
  EXPECT_EQ(m.nodes[1].source->sourceQuality, 3.4e38);
  EXPECT_EQ(run(readMixing, "T1 2COMP 1"), 0);
  EXPECT_EQ(m.tanks[1].mixZoneVolume, 1.0);
  // A fraction of 1 and one of 0.000001 are both accepted as given, while LineCodes-style cases
  // just outside them (1.000001, -0.000001) are refused.
  EXPECT_EQ(run(readMixing, "T1 2COMP 0.000001"), 0);
  EXPECT_EQ(m.tanks[1].mixZoneVolume, 0.000001);
}

TEST_F(OptionSections, ReportOptions) {
  EXPECT_EQ(run(readReportOption, "PAGE 55"), 0);
  EXPECT_EQ(m.report.pageSize, 55);
  EXPECT_EQ(run(readReportOption, "STATUS FULL"), 0);
  EXPECT_EQ(m.report.statusReport, 2);
  EXPECT_EQ(run(readReportOption, "STATUS MAYBE"), 0);  // another word changes nothing
  EXPECT_EQ(m.report.statusReport, 2);
  EXPECT_EQ(run(readReportOption, "SUMMARY NO"), 0);
  EXPECT_EQ(m.report.summaryOn, 0);
  EXPECT_EQ(run(readReportOption, "ENERGY YES"), 0);
  EXPECT_EQ(m.report.energyReport, 1);

  // ALL sets nodeReport to 1, a list of IDs sets it to 2 and marks each listed node, and NONE sets
  // it to 0.
  EXPECT_EQ(run(readReportOption, "NODES ALL"), 0);
  EXPECT_EQ(m.report.nodeReport, 1);
  EXPECT_EQ(run(readReportOption, "NODES J1 J2"), 0);
  EXPECT_EQ(m.report.nodeReport, 2);
  EXPECT_EQ(m.nodes[1].reported, 1);
  EXPECT_EQ(m.nodes[2].reported, 1);
  EXPECT_EQ(m.nodes[3].reported, 0);
  // ALLEY begins with the keyword ALL but names a node: it is that node.
  EXPECT_EQ(run(readReportOption, "NODES ALLEY"), 0);
  EXPECT_EQ(m.report.nodeReport, 2);
  EXPECT_EQ(m.nodes[3].reported, 1);
  EXPECT_EQ(run(readReportOption, "NODES NONE"), 0);
  EXPECT_EQ(m.report.nodeReport, 0);
  EXPECT_EQ(run(readReportOption, "LINKS P1 PU1"), 0);
  EXPECT_EQ(m.report.linkReport, 2);
  EXPECT_EQ(m.links[2].reported, 1);
  // A rejected selection marks nothing.
  EXPECT_EQ(run(readReportOption, "LINKS V1 P9"), 210);
  EXPECT_EQ(m.links[3].reported, 0);

  // Naming a field enables it. The precision is rounded, not truncated as TRIALS is: 2.5 becomes
  // 3.
  EXPECT_EQ(run(readReportOption, "PRESSURE PRECISION 2.5"), 0);
  EXPECT_EQ(m.report.fields[PRESSURE].enabled, 1);
  EXPECT_EQ(m.report.fields[PRESSURE].precision, 3);
  // BELOW sets only the lower limit of the named field. HEAD keeps its default of 1e20.
  EXPECT_EQ(run(readReportOption, "HEADLOSS BELOW 10"), 0);
  EXPECT_DOUBLE_EQ(m.report.fields[HEADLOSS].lowerLimit, 10.0);
  EXPECT_DOUBLE_EQ(m.report.fields[HEAD].lowerLimit, 1e20);
  EXPECT_EQ(run(readReportOption, "ELEVATION YES"), 0);
  EXPECT_EQ(m.report.fields[ELEV].enabled, 1);
  EXPECT_EQ(run(readReportOption, "HEAD NO"), 0);
  EXPECT_EQ(m.report.fields[HEAD].enabled, 0);
  // ABOVE sets the upper limit of the named field. LINKQUAL keeps its default of -1e20.
  EXPECT_EQ(run(readReportOption, "QUALITY ABOVE 0.2"), 0);
  EXPECT_DOUBLE_EQ(m.report.fields[QUALITY].upperLimit, 0.2);
  EXPECT_DOUBLE_EQ(m.report.fields[LINKQUAL].upperLimit, -1e20);
  EXPECT_EQ(run(readReportOption, "F-FACTOR YES"), 0);
  EXPECT_EQ(m.report.fields[FRICTION].enabled, 1);
  EXPECT_EQ(run(readReportOption, "FILE second.rpt"), 0);
  EXPECT_EQ(m.files.secondReportFileName, "second.rpt");
}

// readReportLine takes raw text and tokenizes it itself. A FILE name equal to the input or report
// file name, compared without regard to case (NET.INP matches net.inp), returns errSameFileNames
// and keeps the earlier name.
TEST_F(OptionSections, ReportLineNeverNamesAnOpenFile) {
  m.files.inputFileName = "net.inp";
  m.files.reportFileName = "net.rpt";
  EXPECT_EQ(readReportLine(m, "FILE other.rpt"), 0);
  EXPECT_EQ(m.files.secondReportFileName, "other.rpt");
  EXPECT_EQ(readReportLine(m, "FILE NET.INP"), errSameFileNames);
  EXPECT_EQ(readReportLine(m, "FILE net.rpt"), errSameFileNames);
  EXPECT_EQ(m.files.secondReportFileName, "other.rpt");
  // An empty line has no keyword and is expected to return 201.
  EXPECT_EQ(readReportLine(m, ""), 201);
  EXPECT_EQ(readReportLine(m, "NODES J2"), 0);
  EXPECT_EQ(m.nodes[2].reported, 1);
}

TEST_F(OptionSections, StatusLines) {
  EXPECT_EQ(run(readStatus, "PU1 0"), 0);
  EXPECT_EQ(m.links[2].initialStatus, CLOSED);
  EXPECT_DOUBLE_EQ(m.links[2].roughness, 0.0);
  EXPECT_EQ(run(readStatus, "PU1 1.5"), 0);
  EXPECT_EQ(m.links[2].initialStatus, OPEN);
  EXPECT_DOUBLE_EQ(m.links[2].roughness, 1.5);
  EXPECT_EQ(run(readStatus, "PU1 CLOSED"), 0);
  EXPECT_EQ(m.links[2].initialStatus, CLOSED);
  EXPECT_DOUBLE_EQ(m.links[2].roughness, 1.5);
  EXPECT_EQ(run(readStatus, "PU1 OPEN"), 0);
  EXPECT_DOUBLE_EQ(m.links[2].roughness, 1.0);

  // A valve given OPEN gets missingValue as its setting, while a number makes it ACTIVE with that
  // setting. G1 given CLOSED keeps its 2.0.
  EXPECT_EQ(run(readStatus, "V1 OPEN"), 0);
  EXPECT_EQ(m.links[3].initialStatus, OPEN);
  EXPECT_EQ(m.links[3].roughness, missingValue);
  EXPECT_EQ(run(readStatus, "V1 45"), 0);
  EXPECT_EQ(m.links[3].initialStatus, ACTIVE);
  EXPECT_DOUBLE_EQ(m.links[3].roughness, 45.0);
  EXPECT_EQ(run(readStatus, "G1 CLOSED"), 0);
  EXPECT_EQ(m.links[5].initialStatus, CLOSED);
  EXPECT_DOUBLE_EQ(m.links[5].roughness, 2.0);
  EXPECT_EQ(run(readStatus, "P1 5"), 0);  // a pipe ignores a setting
  EXPECT_EQ(m.links[1].initialStatus, OPEN);

  // The numeric range 1 to 100 covers links 6, 7 and 8 (IDs 10, 15 and 25). P1 is not an integer,
  // so it stays OPEN.
  EXPECT_EQ(run(readStatus, "1 100 CLOSED"), 0);
  for (int k : {6, 7, 8}) EXPECT_EQ(m.links[k].initialStatus, CLOSED) << k;
  EXPECT_EQ(m.links[1].initialStatus, OPEN);
  // A range reaches a CV, which ignores it.
  EXPECT_EQ(run(readStatus, "A Z CLOSED"), 0);
  EXPECT_EQ(m.links[4].initialStatus, OPEN);
  // The text range A to Z covers P1, which becomes CLOSED.
  EXPECT_EQ(m.links[1].initialStatus, CLOSED);
}

// The timer control has type 2, node 0 and time 2*3600 = 7200. The level control has type 0, node
// T1 (index 4) and grade 3. Its numeric setting 0.8 on the pump gives status OPEN.
TEST_F(OptionSections, Controls) {
  EXPECT_EQ(run(readControl, "LINK P1 CLOSED AT TIME 2"), 0);
  const controlRecord& timer = m.controls[1];
  EXPECT_EQ(timer.link, 1);
  EXPECT_EQ(timer.node, 0);
  EXPECT_EQ(timer.controlType, 2);
  EXPECT_EQ(timer.status, CLOSED);
  EXPECT_EQ(timer.setting, missingValue);
  EXPECT_EQ(timer.time, 7200);

  EXPECT_EQ(run(readControl, "LINK PU1 0.8 IF NODE T1 BELOW 3"), 0);
  const controlRecord& level = m.controls[2];
  EXPECT_EQ(level.link, 2);
  EXPECT_EQ(level.node, 4);
  EXPECT_EQ(level.controlType, 0);
  EXPECT_EQ(level.status, OPEN);
  EXPECT_DOUBLE_EQ(level.setting, 0.8);
  EXPECT_DOUBLE_EQ(level.grade, 3.0);

  // The table holds two controls: a third is refused, not written beyond it.
  EXPECT_EQ(run(readControl, "LINK P1 OPEN AT TIME 1"), 200);
  EXPECT_EQ(m.counts.controlCount, 2);

  struct timed {
    const char* line;
    int type;
    std::uint8_t status;
    double setting;
    std::int32_t time;
  };
  // CLOCKTIME gives type 3, and 2 PM is 14*3600 = 50400. CLOCKTIME 26 wraps to 2*3600 = 7200, and
  // 90 MIN is 5400. For G1 the setting comes from its stored 2.0, and PU1 CLOSED gives setting 0.
  const timed cases[] = {
      {"LINK P1 OPEN AT CLOCKTIME 2 PM", 3, OPEN, missingValue, 50400},
      {"LINK P1 OPEN AT CLOCKTIME 26", 3, OPEN, missingValue, 7200},
      {"LINK P1 OPEN AT TIME 0:01:01", 2, OPEN, missingValue, 61},
      {"LINK P1 OPEN AT TIME 1 2 3", 2, OPEN, missingValue, 0},
      {"LINK G1 OPEN AT TIME 1", 2, OPEN, 2.0, 3600},
      {"LINK PU1 CLOSED AT TIME 1", 2, CLOSED, 0.0, 3600},
      {"LINK PU1 0 AT TIME 1", 2, CLOSED, 0.0, 3600},
      {"LINK V1 60 AT TIME 90 MIN", 2, ACTIVE, 60.0, 5400},
  };
  for (const timed& c : cases) {
    SCOPED_TRACE(c.line);
    // Resetting the count makes each case write slot 1, staying within the two-control cap.
    m.counts.controlCount = 0;
    ASSERT_EQ(run(readControl, c.line), 0);
    const controlRecord& r = m.controls[1];
    EXPECT_EQ(r.controlType, c.type);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.setting, c.setting);
    EXPECT_EQ(r.time, c.time);
  }
}

}  // namespace
