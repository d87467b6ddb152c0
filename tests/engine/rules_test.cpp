/*
 * Tests the rule parser and rule evaluation on a small hand-built model, then one full hydraulic
 * run through the engine. RuleModel fills in nodes, links, a tank, ID tables and unit factors,
 * sends messages to a temporary file and allocates room for five rules. parse feeds each line
 * through tokenizeLine and parseRuleLine. Evaluation tests call checkRules with a 60 s step and
 * read the statuses and settings it changed.
 */
#include "engine/model.h"
#include "engine/reader.h"
#include "engine/rules.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/ardevan.h"
#include <string>
#include <vector>

namespace {

// Junction J1, tank T1 (node 2), pipe P1, pump PU1, check valve CV1, GPV G1,
// PRV V1; unit factors of SI with metres.
struct RuleModel {
  hydra::model m;
  // The temporary file receives the parser's error messages, is read back by reportText and is
  // closed in the destructor.
  std::FILE* report = std::tmpfile();
  RuleModel() {
    m.counts.junctionCount = 1;
    m.counts.nodeCount = 2;
    m.counts.linkCount = 5;
    // Arrays are sized one past the counts because index 0 is unused; entries 1 to 5 are the links
    // listed above.
    m.nodes.resize(3);
    m.links.resize(6);
    m.tanks.resize(2);
    m.nodes[1].id = "J1";
    m.nodes[2].id = "T1";
    m.tanks[1].node = 2;
    m.tanks[1].area = 100.0;
    m.nodeIdTable.insert("J1", 1);
    m.nodeIdTable.insert("T1", 2);
    const char* ids[] = {"", "P1", "PU1", "CV1", "G1", "V1"};
    const std::uint8_t types[] = {0, hydra::PIPE, hydra::PUMP, hydra::CV, hydra::GPV, hydra::PRV};
    for (int k = 1; k <= 5; ++k) {
      m.links[static_cast<std::size_t>(k)].id = ids[k];
      m.links[static_cast<std::size_t>(k)].type = types[k];
      m.linkIdTable.insert(ids[k], k);
    }
    m.nodeHeads.assign(3, 0.0);
    m.nodeDemands.assign(3, 0.0);
    m.linkFlows.assign(6, 0.0);
    m.linkSettings.assign(6, hydra::missingValue);
    m.linkStatuses.assign(6, hydra::OPEN);
    // With head and pressure factors of 0.3048, a rule's value is in metres, so 50 m of pressure
    // is a head of 50 / 0.3048.
    m.unitFactors[hydra::PRESSURE] = 0.3048;
    m.unitFactors[hydra::HEAD] = 0.3048;
    m.unitFactors[hydra::FLOW] = 28.317;
    m.unitFactors[hydra::DEMAND] = 28.317;
    m.files.reportFile = report;
    m.report.messagesOn = 1;
    // maxRules is set before allocateRules, and initRules runs before both.
    m.sizes.maxRules = 5;
    hydra::initRules(m);
    EXPECT_EQ(hydra::allocateRules(m), 0);
  }
  ~RuleModel() { std::fclose(report); }
  int parse(const std::vector<std::string>& lines) {
    int result = 0;
    for (const std::string& line : lines) {
      m.reader.tokens = hydra::tokenizeLine(line);
      const int code = hydra::parseRuleLine(m);
      // Only the first nonzero code is kept, but later lines are still parsed after an error.
      if (code != 0 && result == 0) result = code;
    }
    return result;
  }
  std::string reportText() {
    std::fflush(report);
    // The file position sits at the end after writing, so the file is rewound before reading.
    std::rewind(report);
    std::string text;
    for (int c; (c = std::fgetc(report)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }
};

TEST(RuleParser, ValidAndInvalidRuleTexts) {
  struct Case { std::vector<std::string> lines; const char* firstError; };
  const Case cases[] = {
      {{"RULE 1", "IF TANK T1 LEVEL BELOW 2", "THEN PIPE P1 STATUS IS OPEN", "ELSE PIPE P1 STATUS IS CLOSED",
        "PRIORITY 3"}, ""},
      {{"RULE 2", "IF SYSTEM CLOCKTIME = 6 AM", "AND NODE J1 PRESSURE > 20", "OR LINK P1 FLOW <= 5",
        "THEN PUMP PU1 SETTING = 0.8", "AND VALVE V1 SETTING = 30"}, ""},
      {{"RULE 3", "IF NODE J1 FILLTIME > 2", "THEN PIPE P1 STATUS = 0"},
       "Input Error 201: syntax error in following line of Rule 3:"},
      {{"RULE 4", "IF NODE X9 PRESSURE > 20"}, "Input Error 203: undefined node in following line of Rule 4:"},
      {{"RULE 5", "IF LINK P9 FLOW > 20"}, "Input Error 204: undefined link in following line of Rule 5:"},
      {{"RULE 6", "IF TANK T1 LEVEL > 2", "THEN LINK CV1 STATUS = OPEN"},
       "Input Error 207: attempt to control a CV in following line of Rule 6:"},
      {{"RULE 7", "IF TANK T1 LEVEL > 2", "THEN VALVE G1 SETTING = 5"},
       "Input Error 202: illegal numeric value in following line of Rule 7:"},
      {{"RULE 8", "ELSE PIPE P1 STATUS = OPEN"}, "Input Error 221: mis-placed clause in following line of Rule 8:"},
      {{"IF TANK T1 LEVEL > 2"}, "Input Error 221: mis-placed clause in following line of [RULES] section:"},
      {{"RULE"}, "Input Error 201: syntax error in following line of [RULES] section:"},
      {{"RULE 9", "IF TANK T1 LEVEL > 2", "THEN PIPE P1 STATUS = OPEN", "PRIORITY"},
       "Input Error 201: syntax error in following line of Rule 9:"},
      {{"BOGUS line"}, "Input Error 201: syntax error in following line of [RULES] section:"},
      // A time beyond the seconds counter is no time at all.
      {{"RULE 10", "IF SYSTEM TIME = 1000000"}, "Input Error 202: illegal numeric value in following line of Rule 10:"},
  };
  for (const Case& c : cases) {
    // A fresh model for each case keeps earlier rules out of this one.
    RuleModel r;
    const int code = r.parse(c.lines);
    // An empty firstError marks a valid rule, which must return 0 and write nothing. Every error
    // returns 200, and its message names the rule, or the [RULES] section when no RULE line has
    // opened one.
    if (std::string(c.firstError).empty()) {
      EXPECT_EQ(code, 0) << c.lines[0];
      EXPECT_EQ(r.reportText(), "") << c.lines[0];
    } else {
      EXPECT_EQ(code, 200) << c.lines[0];
      EXPECT_NE(r.reportText().find(c.firstError), std::string::npos) << r.reportText();
    }
  }
}

TEST(RuleParser, OnlyTheFirstErrorOfTheSectionIsReported) {
  RuleModel r;
  // Rule B's undefined node would also fail, but only Rule A's misplaced ELSE is written, and the
  // rule count stays at 1.
  EXPECT_EQ(r.parse({"RULE A", "ELSE PIPE P1 STATUS = OPEN", "RULE B", "IF NODE X9 PRESSURE > 1"}), 200);
  EXPECT_EQ(r.reportText(),
            "\n  Input Error 221: mis-placed clause in following line of Rule A:\n  ELSE PIPE P1 STATUS = OPEN");
  EXPECT_EQ(r.m.counts.ruleCount, 1);
}

TEST(RuleEvaluation, PriorityDecidesBetweenRulesOnOneLink) {
  // Parsing in both orders shows that priority, not order, decides: the setting of 0.5 from the
  // priority 5 rule wins.
  for (const bool highFirst : {true, false}) {
    RuleModel r;
    const std::vector<std::string> high = {"RULE H", "IF SYSTEM DEMAND >= 0", "THEN PUMP PU1 SETTING = 0.5",
                                           "PRIORITY 5"};
    const std::vector<std::string> low = {"RULE L", "IF SYSTEM DEMAND >= 0", "THEN PUMP PU1 SETTING = 0.9",
                                          "PRIORITY 2"};
    r.m.options.systemDemand = 1.0;
    ASSERT_EQ(r.parse(highFirst ? high : low), 0);
    ASSERT_EQ(r.parse(highFirst ? low : high), 0);
    // A starting setting of 1.0 differs from both rule values, so either rule would change it.
    r.m.linkSettings[2] = 1.0;
    EXPECT_EQ(hydra::checkRules(r.m, 60), 1);
    EXPECT_DOUBLE_EQ(r.m.linkSettings[2], 0.5) << highFirst;
  }
}

TEST(RuleEvaluation, ValueBandsAndClockTimeAcrossMidnight) {
  RuleModel r;
  // A pressure of exactly 50 m: "<" and "=" hold, "<=" does not.
  r.m.nodes[1].elevation = 0.0;
  r.m.nodeHeads[1] = 50.0 / 0.3048;
  ASSERT_EQ(r.parse({"RULE a", "IF NODE J1 PRESSURE < 50", "THEN PIPE P1 STATUS = CLOSED",
                     "RULE b", "IF NODE J1 PRESSURE = 50", "THEN LINK PU1 STATUS = CLOSED",
                     "RULE c", "IF NODE J1 PRESSURE <= 50", "THEN VALVE V1 STATUS = CLOSED"}), 0);
  // Rules a and b fire, closing P1 and PU1, and the count returned is 2; rule c leaves V1 open.
  EXPECT_EQ(hydra::checkRules(r.m, 60), 2);
  EXPECT_EQ(r.m.linkStatuses[1], hydra::CLOSED);
  EXPECT_EQ(r.m.linkStatuses[2], hydra::CLOSED);
  EXPECT_EQ(r.m.linkStatuses[5], hydra::OPEN);

  RuleModel night;
  ASSERT_EQ(night.parse({"RULE n", "IF SYSTEM CLOCKTIME = 0:00:30", "THEN PIPE P1 STATUS = CLOSED"}), 0);
  night.m.times.startTime = 23 * 3600 + 59 * 60 + 30;  // window 23:59:31 .. 0:00:30 crosses midnight
  night.m.times.hydraulicTime = 60;
  // A start of 23:59:30 plus 60 s makes the clock 0:00:30, the end of the window, so the rule
  // fires.
  EXPECT_EQ(hydra::checkRules(night.m, 60), 1);
  EXPECT_EQ(night.m.linkStatuses[1], hydra::CLOSED);
  night.m.linkStatuses[1] = hydra::OPEN;
  night.m.times.hydraulicTime = 120;  // 0:00:31 .. 0:01:00: not inside
  EXPECT_EQ(hydra::checkRules(night.m, 60), 0);
}

}  // namespace

namespace {

// A tank of 3600 ft2 feeds a 1 cfs demand, so its level falls by exactly
// 1 ft an hour from 10 ft; a rule opens the supply pipe once the level is
// below 5 ft, which happens at 5:00:00.
TEST(RuleRun, TankLevelRuleOpensAPipeAtTheStepWhereItMustFire) {
  namespace fs = std::filesystem;
  const fs::path dir = testTempRoot() / "mirovandel_rule_run";
  fs::create_directories(dir);
  const fs::path input = dir / "net.inp";
  // T1 sits at elevation 100 with level 10 and a diameter of 67.7027500213 ft, an area of about
  // 3600 ft2, and J1 draws 1 cfs. P2 from the reservoir starts CLOSED.
  std::ofstream(input) << "[JUNCTIONS]\nJ1 50 1\n[RESERVOIRS]\nR1 130\n[TANKS]\nT1 100 10 0 20 67.7027500213\n"
                          "[PIPES]\nP1 T1 J1 100 24 130\nP2 R1 J1 100 24 130 0 CLOSED\n"
                          "[RULES]\nRULE refill\nIF TANK T1 LEVEL BELOW 5\nTHEN PIPE P2 STATUS IS OPEN\n"
                          "[OPTIONS]\nUNITS CFS\n[TIMES]\nDURATION 8\nHYDRAULIC TIMESTEP 1:00\n[END]\n";
  hydra::ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), (dir / "net.rpt").c_str(), ""), 0);
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(0), 0);
  std::int32_t t = 0, step = 0;
  // The loop runs until nextHydraulics gives a step of 0, which ends the run.
  do {
    ASSERT_EQ(e.runHydraulics(&t), 0);
    double status = -1.0, level = 0.0;
    ASSERT_EQ(e.getLinkValue(2, hydra::linkStatus, &status), 0);
    ASSERT_EQ(e.getNodeValue(3, hydra::nodeHead, &level), 0);  // T1, after J1 and R1
    // Subtracting the tank's elevation of 100 from its head gives the level.
    level -= 100.0;
    // Before 18000 s, that is 5:00:00, P2 stays closed with status 0 and the level falls 1 ft an
    // hour; from then on P2 is open.
    if (t < 18000) {
      EXPECT_EQ(status, 0.0) << t;
      EXPECT_NEAR(level, 10.0 - t / 3600.0, 1e-4) << t;
    } else {
      EXPECT_EQ(status, 1.0) << t;
    }
    ASSERT_EQ(e.nextHydraulics(&step), 0);
    if (t < 18000) {
      EXPECT_LE(t + step, 18000) << "the rule's time must end a step";
    }
  } while (step > 0);
  // The model is closed before its directory is removed.
  e.closeModel();
  fs::remove_all(dir);
}

}  // namespace
