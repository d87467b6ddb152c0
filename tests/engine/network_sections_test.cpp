/*
 * Checks the section-line parsers one input line at a time. Each check runs on a model prepared as
 * if the sizing pass had run. parse tokenizes a line into the reader's tokens and returns the
 * parser's error code. smallNetwork puts three junctions and a reservoir on top of sectionModel.
 * Every case that expects an error runs on a fresh model, so earlier lines cannot change its
 * outcome; accepted lines are checked by reading the stored records back.
 */
#include "engine/model.h"
#include "engine/reader.h"
#include "engine/sections.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace hydra;

// A model with room for a few elements of every kind, the patterns P1 and
// P2 and the curves C1 and C2 registered as the sizing pass would.
std::unique_ptr<model> sectionModel(int junctions = 4, int tanks = 3, int links = 6) {
  auto m = std::make_unique<model>();
  tableSizes& s = m->sizes;
  s.maxJunctions = junctions;
  s.maxTanks = tanks;
  s.maxNodes = junctions + tanks;
  s.maxPipes = links;
  s.maxPumps = links;
  s.maxValves = links;
  // Pipes, pumps and valves may each number up to links, so the link table holds three times that.
  s.maxLinks = 3 * links;
  s.maxPatterns = -1;
  // The empty ID is registered first, which places P1 and P2 at patterns 1 and 2, as the tests
  // below read them.
  EXPECT_EQ(addPatternId(*m, ""), 0);
  EXPECT_EQ(addPatternId(*m, "P1"), 0);
  EXPECT_EQ(addPatternId(*m, "P2"), 0);
  EXPECT_EQ(addCurveId(*m, "C1"), 0);
  EXPECT_EQ(addCurveId(*m, "C2"), 0);
  EXPECT_EQ(allocateTables(*m), 0);
  // All patterns and curves are already registered, so their counts equal the sizes.
  m->counts.patternCount = s.maxPatterns;
  m->counts.curveCount = s.maxCurves;
  m->reader.numberBuffer.assign(maxTokens, 0.0);
  m->options.resistanceTolerance = 1e-7;
  m->options.demandMultiplier = 1.0;
  return m;
}

int parse(model& m, int (*parser)(model&), std::string_view line) {
  // The reader's tokens are replaced, so each call parses only the given line.
  m.reader.tokens = tokenizeLine(line);
  return parser(m);
}

// Junctions J1, J2, J3 and reservoir R1.
std::unique_ptr<model> smallNetwork() {
  auto m = sectionModel();
  // J1 has elevation 100 and demand 5, J2 has no demand, and J3 has demand 2 on pattern P1; R1 is
  // a reservoir with head 200.
  EXPECT_EQ(parse(*m, readJunction, "J1 100 5"), 0);
  EXPECT_EQ(parse(*m, readJunction, "J2 90"), 0);
  EXPECT_EQ(parse(*m, readJunction, "J3 80 2 P1"), 0);
  EXPECT_EQ(parse(*m, readTank, "R1 200"), 0);
  return m;
}

TEST(NetworkSections, JunctionForms) {
  auto m = smallNetwork();
  // A given demand makes exactly one demand record, with pattern 0.
  EXPECT_TRUE(m->nodes[1].demands.size() == 1 && m->nodes[1].demands[0].baseDemand == 5.0);
  EXPECT_EQ(m->nodes[1].demands[0].pattern, 0);
  EXPECT_EQ(m->nodeDemands[1], 5.0);
  EXPECT_TRUE(m->nodes[2].demands.empty());
  // With no demand field, nodeDemands stays missingValue and no record is added.
  EXPECT_EQ(m->nodeDemands[2], missingValue);
  EXPECT_EQ(m->nodes[3].demands[0].pattern, 1);
  // With no emitter line, the emitter headloss exponent defaults to 2.0.
  EXPECT_EQ(m->nodes[2].emitterHeadlossExponent, 2.0);
  EXPECT_EQ(m->nodeIdTable.find("J3"), 3);

  struct Case { const char* line; int code; };
  // The cases are: an unknown pattern, a repeated ID, a missing elevation, a non-number, an
  // infinite demand, a 33-character ID and an empty quoted ID.
  const Case cases[] = {{"J9 100 5 P9", errUndefinedPattern}, {"J1 100", errDuplicateId},
                        {"J9", errSyntax}, {"J9 abc", errNumber}, {"J9 1 inf", errNumber},
                        {"J23456789012345678901234567890123 1", errIdTooLong}, {"\"\" 1", errSyntax}};
  for (const Case& c : cases) {
    auto fresh = smallNetwork();
    EXPECT_EQ(parse(*fresh, readJunction, c.line), c.code) << c.line;
  }
  // A 31-character ID is whole and fine; a 32-character one is never stored cut.
  auto fresh = smallNetwork();
  EXPECT_EQ(parse(*fresh, readJunction, "J234567890123456789012345678901 1"), 0);
  // Junctions take 1 to maxJunctions (4) and tanks come after, so R1 sits at 5 and this fourth
  // junction takes 4.
  EXPECT_EQ(fresh->nodeIdTable.find("J234567890123456789012345678901"), 4);
  // The table is full once the sizing pass's count is reached.
  auto full = sectionModel(1, 1, 1);
  // The table has one junction slot, so the second junction line overflows it.
  EXPECT_EQ(parse(*full, readJunction, "J1 1"), 0);
  EXPECT_EQ(parse(*full, readJunction, "J2 1"), errInputFile);
}

TEST(NetworkSections, TanksAndReservoirsTakeIndicesAfterAllJunctions) {
  auto m = sectionModel();
  EXPECT_EQ(parse(*m, readTank, "T1 180 10 2 25 40"), 0);  // read before any junction
  EXPECT_EQ(parse(*m, readJunction, "J1 100"), 0);
  // With maxJunctions 4, the first tank takes index 5 even before any junction is read.
  EXPECT_EQ(m->nodeIdTable.find("T1"), 5);
  EXPECT_EQ(m->nodeIdTable.find("J1"), 1);
  const tankRecord& t = m->tanks[1];
  // The fifth field, 40, is a diameter, giving an area of π·40²/4 ≈ 1256.6. The minimum volume is
  // then about 2513 and the initial volume about 12566.
  const double area = M_PI * 40.0 * 40.0 / 4.0;
  EXPECT_NEAR(t.minVolume, 2.0 * area, 1e-4);
  EXPECT_NEAR(t.initialVolume, 10.0 * area, 1e-4);
  EXPECT_NEAR(t.maxVolume, 25.0 * area, 1e-4);
  // The area field keeps the diameter as given.
  EXPECT_EQ(t.area, 40.0);
  EXPECT_EQ(t.tankBulkCoefficient, missingValue);
  EXPECT_EQ(t.mixZoneVolume, 1.0);

  EXPECT_EQ(parse(*m, readTank, "T2 180 10 2 25 40 500 C2"), 0);
  EXPECT_EQ(m->tanks[2].minVolume, 500.0);
  // The given minimum volume, 500, replaces min level × area. The initial volume adds the 8 levels
  // above the minimum: 500 + 8 × 1256.6 ≈ 10553.
  EXPECT_NEAR(m->tanks[2].initialVolume, 500.0 + 8.0 * area, 1e-4);
  EXPECT_EQ(m->tanks[2].volumeCurve, 2);

  EXPECT_EQ(parse(*m, readTank, "R1 200 P2"), 0);  // a reservoir with a head pattern
  EXPECT_EQ(m->tanks[3].pattern, 2);
  // Zero area marks the reservoir.
  EXPECT_EQ(m->tanks[3].area, 0.0);

  struct Case { const char* line; int code; };
  // Three or four numbers fit neither a reservoir nor a tank. An unknown curve gives errNumber
  // here, not errUndefinedCurve. A negative or zero diameter without a curve is refused.
  const Case cases[] = {{"X 1 2 3", errSyntax}, {"X 1 2 3 4", errSyntax}, {"X 1 P9", errUndefinedPattern},
                        {"X 1 2 0 5 10 0 C9", errNumber}, {"X 1 2 0 5 -1", errNumber},
                        {"X 1 2 0 5 0", errNumber}, {"X 1 2 0 5 0 0", errNumber}, {"X", errSyntax}};
  for (const Case& c : cases) {
    auto fresh = sectionModel();
    EXPECT_EQ(parse(*fresh, readTank, c.line), c.code) << c.line;
  }
  // A tank sized by its volume curve alone is a tank, not an error.
  auto curveTank = sectionModel();
  // With a volume curve, zero diameter and zero minimum volume are accepted.
  EXPECT_EQ(parse(*curveTank, readTank, "T1 100 5 1 9 0 0 C1"), 0);
  EXPECT_EQ(curveTank->tanks[1].volumeCurve, 1);
}

TEST(NetworkSections, PipeForms) {
  struct Case { const char* line; int code; std::uint8_t type, status; double minor, exponent, coefficient; };
  // After length, diameter and roughness, a number is a minor loss and a word is a status. The
  // leak exponent and coefficient come as a pair after both, and any further token is a syntax
  // error. Negative values, a zero length and an unknown status word are refused.
  const Case cases[] = {
      {"P1 J1 J2 100 12 130", 0, PIPE, OPEN, 0, 0, 0},
      {"P1 J1 J2 100 12 130 CV", 0, CV, OPEN, 0, 0, 0},
      {"P1 J1 J2 100 12 130 closed", 0, PIPE, CLOSED, 0, 0, 0},
      {"P1 J1 J2 100 12 130 2.5", 0, PIPE, OPEN, 2.5, 0, 0},
      {"P1 J1 J2 100 12 130 1 CLOSED", 0, PIPE, CLOSED, 1, 0, 0},
      {"P1 J1 J2 100 12 130 0 Open 1.18 2e-8", 0, PIPE, OPEN, 0, 1.18, 2e-8},
      {"P1 J1 J2 100 12 130 0 Open 1.18", errSyntax, 0, 0, 0, 0, 0},
      {"P1 J1 J2 100 12 130 0 Open 1.18 2e-8 x", errSyntax, 0, 0, 0, 0, 0},
      {"P1 J1 J2 100 12 130 0 XX 1.18 2e-8", errNumber, 0, 0, 0, 0, 0},
      {"P1 J1 J2 100 12 130 0 Open -1 2e-8", errNumber, 0, 0, 0, 0, 0},
      {"P1 J1 J2 100 12 130 0 Open 1.18 -2e-8", errNumber, 0, 0, 0, 0, 0},
      {"P1 J1 J2 100 12 130 -1", errNumber, 0, 0, 0, 0, 0},
      {"P1 J1 J2 100 12 130 -1 OPEN", errNumber, 0, 0, 0, 0, 0},
      {"P1 J1 J2 100 12 130 -1 OPEN 1 1", errNumber, 0, 0, 0, 0, 0},
      {"P1 J1 J2 0 12 130", errNumber, 0, 0, 0, 0, 0},
      {"P1 J1 J9 100 12 130", errUndefinedNode, 0, 0, 0, 0, 0},
      {"P1 J1 J1 100 12 130", errSameNodes, 0, 0, 0, 0, 0},
      {"P1 J1 J2 100 12", errSyntax, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto m = smallNetwork();
    ASSERT_EQ(parse(*m, readPipe, c.line), c.code) << c.line;
    if (c.code != 0) continue;
    const linkRecord& l = m->links[1];
    EXPECT_EQ(l.type, c.type) << c.line;
    EXPECT_EQ(l.initialStatus, c.status) << c.line;
    EXPECT_EQ(l.minorLoss, c.minor) << c.line;
    EXPECT_EQ(l.leakExponent, c.exponent) << c.line;
    EXPECT_EQ(l.leakCoefficient, c.coefficient) << c.line;
    EXPECT_EQ(l.pipeBulkCoefficient, missingValue);
    // Each accepted pipe adds one to the link tally of both end nodes.
    EXPECT_EQ(m->nodes[1].linkTally, 1);
    EXPECT_EQ(m->nodes[2].linkTally, 1);
  }
  auto m = smallNetwork();
  EXPECT_EQ(parse(*m, readPipe, "P1 J1 J2 100 12 130"), 0);
  EXPECT_EQ(parse(*m, readPipe, "P1 J2 J3 100 12 130"), errDuplicateId);
  EXPECT_EQ(m->counts.linkCount, 2);  // a rejected link keeps its index
}

TEST(NetworkSections, PumpForms) {
  auto m = smallNetwork();
  ASSERT_EQ(parse(*m, readPump, "PU1 J1 J2 HEAD C1 SPEED 1.2 PATTERN P1"), 0);
  EXPECT_EQ(m->pumps[1].headCurve, 1);
  EXPECT_EQ(m->pumps[1].speedPattern, 1);
  // SPEED is stored in the link's roughness, and the pump's index (1) in its diameter.
  EXPECT_EQ(m->links[1].roughness, 1.2);
  EXPECT_EQ(m->links[1].diameter, 1.0);
  EXPECT_EQ(m->links[1].type, PUMP);
  EXPECT_EQ(m->pumps[1].curveType, 3);

  // HEAD with no value is accepted and leaves the head curve at 0.
  ASSERT_EQ(parse(*m, readPump, "PU2 J2 J3 HEAD"), 0);  // no value: no curve yet
  EXPECT_EQ(m->pumps[2].headCurve, 0);
  ASSERT_EQ(parse(*m, readPump, "PU3 J1 J3 50"), 0);
  EXPECT_EQ(m->pumps[3].curveType, 0);
  // A bare number after the end nodes is stored in minorLoss, like the POWER value below.
  EXPECT_EQ(m->links[3].minorLoss, 50.0);
  ASSERT_EQ(parse(*m, readPump, "PU4 J3 J2 POWER 5hp"), 0);
  // Letters after the number are accepted here, while 0x10 is refused in the cases below.
  EXPECT_EQ(m->links[4].minorLoss, 5.0);

  // Head 100 at 1500: h0 = 133.334, q2 = 3000, h2 = 0, so
  // c = ln(133.334 / 33.334) / ln 2 and b = -33.334 / 1500^c.
  ASSERT_EQ(parse(*m, readPump, "PU5 J2 J1 100 1500"), 0);
  const pumpRecord& p = m->pumps[5];
  const double c = std::log(133.334 / 33.334) / std::log(2.0);
  EXPECT_EQ(p.curveType, 1);
  EXPECT_NEAR(p.curveExponent, c, 1e-12);
  EXPECT_NEAR(p.curveCoefficient, 33.334 / std::pow(1500.0, c), 1e-15);
  EXPECT_NEAR(p.shutoffHead, -133.334, 1e-12);
  // maxFlow is where the curve reaches zero head, (h0 / b)^(1/c); with c about 2 that is about
  // 3000.
  EXPECT_NEAR(p.maxFlow, std::pow(133.334 * std::pow(1500.0, c) / 33.334, 1.0 / c), 1e-6);
  // The given flow becomes the pump's starting flow.
  EXPECT_EQ(p.initialFlow, 1500.0);

  struct Case { const char* line; int code; };
  // Three or four bare numbers, a zero, a negative speed, a non-finite or hex power and an unknown
  // keyword are refused; five numbers give errUndefinedCurve.
  const Case cases[] = {{"PX J1 J2 1 2 3", errNumber}, {"PX J1 J2 1 2 3 4", errNumber},
                        {"PX J1 J2 0", errNumber}, {"PX J1 J2 HEAD C9", errUndefinedCurve},
                        {"PX J1 J2 PATTERN P9", errUndefinedPattern}, {"PX J1 J2 SPEED -1", errNumber},
                        {"PX J1 J2 POWER inf", errNumber}, {"PX J1 J2 POWER 0x10", errNumber},
                        {"PX J1 J2 COLOUR red", errSyntax}, {"PX J1 J2", errSyntax},
                        {"PX J1 J2 100 50 10 20 5", errUndefinedCurve}};
  for (const Case& k : cases) {
    auto fresh = smallNetwork();
    EXPECT_EQ(parse(*fresh, readPump, k.line), k.code) << k.line;
  }
}

TEST(NetworkSections, ValvePlacementRules) {
  auto m = smallNetwork();
  ASSERT_EQ(parse(*m, readValve, "V1 J1 J2 8 PSV 40"), 0);
  // A PSV with a setting starts ACTIVE, and valve record 1 points at link 1.
  EXPECT_EQ(m->links[1].initialStatus, ACTIVE);
  EXPECT_EQ(m->valves[1].link, 1);
  // A new PRV whose end node is the start node of the PSV.
  EXPECT_EQ(parse(*m, readValve, "V2 J3 J1 8 PRV 40"), errValveConnection);
  // A TCV may start at the PSV's start node where the PRV above may not. A seventh field is the
  // PBV's minor loss.
  EXPECT_EQ(parse(*m, readValve, "V3 J3 J1 8 TCV 5"), 0);
  EXPECT_EQ(parse(*m, readValve, "V4 J2 J3 8 PBV 5 0.5"), 0);
  EXPECT_EQ(m->links[4].minorLoss, 0.5);

  auto n = smallNetwork();
  ASSERT_EQ(parse(*n, readValve, "V1 J1 J2 8 PRV 40"), 0);
  EXPECT_EQ(parse(*n, readValve, "V2 J3 J2 8 PRV 40"), errValveConnection);  // same end node
  // An FCV may not touch a reservoir, but a TCV may.
  EXPECT_EQ(parse(*n, readValve, "V3 J1 R1 8 FCV 40"), errTankConnection);
  EXPECT_EQ(parse(*n, readValve, "V4 J1 R1 8 TCV 40"), 0);
  EXPECT_EQ(parse(*n, readValve, "V5 J3 J1 8 GPV C2"), 0);
  // A GPV's last field is a curve ID: roughness holds its index (2), and the valve starts OPEN
  // rather than ACTIVE.
  EXPECT_EQ(n->links[5].roughness, 2.0);
  EXPECT_EQ(n->links[5].initialStatus, OPEN);
  EXPECT_EQ(parse(*n, readValve, "V6 J3 J1 8 GPV C9"), errUndefinedCurve);
  // An unknown type and a missing setting are both syntax errors.
  for (const char* line : {"V7 J3 J1 8 XYZ 1", "V9 J3 J1 8 TCV"}) {
    auto fresh = smallNetwork();
    EXPECT_EQ(parse(*fresh, readValve, line), errSyntax) << line;
  }
  auto fresh = smallNetwork();
  // A zero diameter is refused.
  EXPECT_EQ(parse(*fresh, readValve, "V8 J3 J1 0 TCV 1"), errNumber);
}

TEST(NetworkSections, DemandsReplaceThenAdd) {
  auto m = smallNetwork();
  ASSERT_EQ(parse(*m, readDemand, "J1 7 P2"), 0);   // replaces the [JUNCTIONS] demand
  ASSERT_EQ(parse(*m, readDemand, "J1 3"), 0);      // adds one
  ASSERT_EQ(m->nodes[1].demands.size(), 2u);
  EXPECT_EQ(m->nodes[1].demands.back().baseDemand, 7.0);  // the primary demand
  EXPECT_EQ(m->nodes[1].demands.back().pattern, 2);
  // The added demand goes to the front, so the primary demand stays last.
  EXPECT_EQ(m->nodes[1].demands.front().baseDemand, 3.0);
  ASSERT_EQ(parse(*m, readDemand, "J2 4"), 0);  // no [JUNCTIONS] demand: added
  EXPECT_EQ(m->nodes[2].demands.size(), 1u);

  // The keyword is matched in any case and sets the multiplier; zero is refused.
  ASSERT_EQ(parse(*m, readDemand, "multiply 1.5"), 0);
  EXPECT_EQ(m->options.demandMultiplier, 1.5);
  EXPECT_EQ(parse(*m, readDemand, "MULTIPLY 0"), errNumber);
  // A reservoir and an unknown ID give the same error.
  EXPECT_EQ(parse(*m, readDemand, "R1 5"), errNodeSpecified);
  EXPECT_EQ(parse(*m, readDemand, "J9 5"), errNodeSpecified);
  EXPECT_EQ(parse(*m, readDemand, "J1 5 P9"), errUndefinedPattern);
  EXPECT_EQ(parse(*m, readDemand, "J1"), errSyntax);

  // A junction whose ID reads like the keyword is that junction.
  auto k = sectionModel();
  ASSERT_EQ(parse(*k, readJunction, "MULTIPLY 10"), 0);
  ASSERT_EQ(parse(*k, readDemand, "MULTIPLY 2.5"), 0);
  EXPECT_EQ(k->nodes[1].demands.size(), 1u);
  EXPECT_EQ(k->options.demandMultiplier, 1.0);
}

TEST(NetworkSections, EmitterAndPddJunctionOrder) {
  auto m = smallNetwork();
  // Here the PDD line comes before the emitter line; for J2 below the order is reversed.
  ASSERT_EQ(parse(*m, readPddJunction, "J1 20 5"), 0);
  ASSERT_EQ(parse(*m, readEmitter, "J1 0.5"), 0);
  EXPECT_EQ(m->nodes[1].outflowModel, 4);
  EXPECT_EQ(m->nodes[1].pCritical, 20.0);
  EXPECT_EQ(m->nodes[1].pMinimum, 5.0);
  EXPECT_EQ(m->nodes[1].pddCoefficient, 5.0);  // the junction's demand

  ASSERT_EQ(parse(*m, readEmitter, "J2 0.5"), 0);
  ASSERT_EQ(parse(*m, readPddJunction, "J2"), 0);
  EXPECT_EQ(m->nodes[2].outflowModel, 1);
  EXPECT_EQ(m->nodes[2].emitterCoefficient, 0.5);
  EXPECT_EQ(m->nodes[2].pCritical, 1e-7);  // RQTOL
  EXPECT_EQ(m->nodes[2].pMinimum, 0.0);
  EXPECT_EQ(m->nodes[2].pddCoefficient, 0.0);  // no demand yet

  ASSERT_EQ(parse(*m, readEmitter, "J3 0.5 0.6"), 0);
  EXPECT_EQ(m->nodes[3].outflowModel, 3);
  // The third field is the flow exponent, and the stored headloss exponent is its reciprocal,
  // 1/0.6 ≈ 1.667.
  EXPECT_DOUBLE_EQ(m->nodes[3].emitterHeadlossExponent, 1.0 / 0.6);

  struct Case { int (*parser)(model&); const char* line; int code; };
  // Refused: a zero or negative emitter exponent, a negative coefficient, a fourth PDD field, a
  // critical pressure below the minimum (5 < 10), a non-number and a reservoir.
  const Case cases[] = {{readEmitter, "J1 0.5 0", errNumber}, {readEmitter, "J1 0.5 -1", errNumber},
                        {readEmitter, "J1 -0.5", errNumber}, {readEmitter, "R1 0.5", errNodeValue},
                        {readEmitter, "J9 0.5", errUndefinedNode}, {readEmitter, "J1", errSyntax},
                        {readPddJunction, "J1 20 5 1", errSyntax}, {readPddJunction, "J1 5 10", errNumber},
                        {readPddJunction, "J1 x", errNumber}, {readPddJunction, "R1 20", errNodeValue},
                        {readPddJunction, "J9", errUndefinedNode}};
  for (const Case& c : cases) {
    auto fresh = smallNetwork();
    EXPECT_EQ(parse(*fresh, c.parser, c.line), c.code) << c.line;
  }
  auto zero = smallNetwork();
  // A zero critical pressure is raised to 1e-7, the same value used when none is given.
  ASSERT_EQ(parse(*zero, readPddJunction, "J1 0 0"), 0);
  EXPECT_EQ(zero->nodes[1].pCritical, 1e-7);
}

TEST(NetworkSections, PddModelWords) {
  struct Case { const char* line; int code; int model; };
  // Words match in any case, and WAGNER2 gives the same model as WAGNER. An unknown word leaves
  // the model at 3, and a line not led by TYPE is accepted without changing it.
  const Case cases[] = {{"TYPE BBLAWN", 0, 4}, {"TYPE EVRIALE", 0, 5}, {"type Wagner", 0, 1},
                        {"TYPE WAGNER2", 0, 1}, {"TYPE FUJIWARA", 0, 3}, {"TYPE TUCCIARELLI", 0, 2},
                        {"TYPE XYZ", errOptionValue, 3}, {"MODEL WAGNER", 0, 3}, {"TYPE", errSyntax, 3}};
  for (const Case& c : cases) {
    auto m = sectionModel();
    // Starting every case at 3 shows which lines leave the model alone.
    m->options.pddModel = 3;
    EXPECT_EQ(parse(*m, readPddOption, c.line), c.code) << c.line;
    EXPECT_EQ(m->options.pddModel, c.model) << c.line;
  }
}

TEST(NetworkSections, PatternsCurvesCoordinatesVertices) {
  auto m = smallNetwork();
  ASSERT_EQ(parse(*m, readPatternLine, "P1 1 2"), 0);
  ASSERT_EQ(parse(*m, readPatternLine, "P2 9"), 0);
  ASSERT_EQ(parse(*m, readPatternLine, "P1 3"), 0);  // continues, not adjacent
  // P1's values gather from both of its lines, in order.
  EXPECT_EQ(m->reader.patternList[1].values, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(parse(*m, readPatternLine, "P9 1"), errUndefinedPattern);
  EXPECT_EQ(parse(*m, readPatternLine, "P1 x"), errNumber);
  EXPECT_EQ(parse(*m, readPatternLine, "P1"), errSyntax);
  EXPECT_EQ(parse(*m, readPatternLine, "\"\" 2"), errSyntax);  // never the empty pattern 0

  ASSERT_EQ(parse(*m, readCurvePoint, "C2 0 10"), 0);
  // Tokens after x and y are ignored.
  ASSERT_EQ(parse(*m, readCurvePoint, "C2 5 8 ignored"), 0);
  EXPECT_EQ(m->reader.curveList[1].values, (std::vector<double>{0, 5}));
  EXPECT_EQ(m->reader.curveList[1].values2, (std::vector<double>{10, 8}));
  // An unknown curve ID answers errUndefinedPattern.
  EXPECT_EQ(parse(*m, readCurvePoint, "C9 0 1"), errUndefinedPattern);
  EXPECT_EQ(parse(*m, readCurvePoint, "C1 0"), errSyntax);

  ASSERT_EQ(parse(*m, readCoordinates, "J1 10.5 -3"), 0);
  EXPECT_EQ(m->nodes[1].x, 10.5);
  EXPECT_EQ(m->nodes[1].y, -3.0);
  // An unknown node gives errNodeSpecified, and a missing y gives a syntax error.
  EXPECT_EQ(parse(*m, readCoordinates, "J9 1 1"), errNodeSpecified);
  EXPECT_EQ(parse(*m, readCoordinates, "J1 1"), errSyntax);

  ASSERT_EQ(parse(*m, readPipe, "P1 J1 J2 100 12 130"), 0);
  // Sends 51 vertices, with x from 0 to 50.
  for (int i = 0; i < 51; ++i) {
    ASSERT_EQ(parse(*m, readVertices, "P1 " + std::to_string(i) + " 1"), 0);
  }
  // Vertices past the limit are dropped rather than replacing earlier ones, so the last x kept is
  // 49.
  EXPECT_EQ(m->links[1].vertexCount(), maxVertices);
  EXPECT_EQ(m->links[1].vertexX.back(), 49.0);
  EXPECT_EQ(parse(*m, readVertices, "P9 1 1"), 0);  // no such link: dropped
  EXPECT_EQ(parse(*m, readVertices, "P1 a 1"), errNumber);
}

}  // namespace
