// The further interface operations: guard order per family, neutral outputs,
// time parameter rules, options, patterns, curves, controls, tanks, the
// quality type, IDs and direct junction demands.

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "engine/ardevan.h"
#include "engine/status.h"
#include "value_network.h"

namespace {

using hydra::ardevan;
// The bad value for most families: NaN is not finite, and valueError is the code expected for it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// INT_MIN is never a real index or code here, so it flags an argument the family lacks.
constexpr int none = INT_MIN;

// One family of operations called as fn(index, code, value). `none` marks an
// argument the family does not have.
struct family {
  const char* name;
  // Wraps one operation in a common signature; output arguments are locals, and only the return
  // code is checked.
  std::function<int(ardevan&, int, int, double)> fn;
  // badIndex is out of range for the network valuenet::build makes, and indexError is the code it
  // must give.
  int goodIndex, badIndex, indexError;
  // badCode is an unknown code, and every family expects 251 for it.
  int goodCode, badCode;
  double goodValue, badValue;
  int valueError;  // 0: the family takes no value to check
  bool valueFirst = false;  // the value is checked before the code
};

TEST(Operations, GuardOrder) {
  // setGpvCurve's bad value is curve 2 rather than NaN, and setTimeParameter's is -1, which is
  // checked before its code.
  const family families[] = {
      {"getTankValue", [](ardevan& e, int i, int c, double) { double v; return e.getTankValue(i, c, &v); },
       3, 0, 203, 0, 8, 0, nan, 0},
      {"setTankValue", [](ardevan& e, int i, int c, double v) { return e.setTankValue(i, c, v); },
       3, 5, 203, 3, 4, 10.0, nan, 202},
      {"getPatternValue", [](ardevan& e, int i, int c, double) { double v; return e.getPatternValue(i, c, &v); },
       1, 3, 205, 1, 0, 0, nan, 0},
      {"setPatternValue", [](ardevan& e, int i, int c, double v) { return e.setPatternValue(i, c, v); },
       1, 0, 205, 1, 4, 2.0, nan, 202},
      {"getCurvePoint", [](ardevan& e, int i, int c, double) { double x, y; return e.getCurvePoint(i, c, &x, &y); },
       1, 2, 204, 1, 3, 0, nan, 0},
      {"getControl",
       [](ardevan& e, int i, int, double) { int t, l, n; double s, v; return e.getControl(i, &t, &l, &s, &n, &v); },
       1, 3, 241, none, none, 0, nan, 0},
      {"setControl", [](ardevan& e, int i, int c, double v) { return e.setControl(i, c, 1, 1.0, 0, v); },
       1, 0, 241, 2, 4, 60.0, nan, 202},
      {"addJunctionDemand", [](ardevan& e, int i, int, double v) { return e.addJunctionDemand(i, v); },
       1, 3, 203, none, none, 1.0, nan, 202},
      {"setJunctionDemand", [](ardevan& e, int i, int, double v) { return e.setJunctionDemand(i, v); },
       2, 0, 203, none, none, 1.0, nan, 202},
      {"getGpvCurve", [](ardevan& e, int i, int, double) { int c; return e.getGpvCurve(i, &c); },
       6, 8, 204, none, none, 0, nan, 0},
      {"setGpvCurve", [](ardevan& e, int i, int, double v) { return e.setGpvCurve(i, static_cast<int>(v)); },
       6, 0, 204, none, none, 1.0, 2.0, 206},
      {"getNodeModelType", [](ardevan& e, int i, int, double) { int t; return e.getNodeModelType(i, &t); },
       1, 5, 203, none, none, 0, nan, 0},
      {"getCount", [](ardevan& e, int, int c, double) { int n; return e.getCount(c, &n); },
       none, none, 0, 0, 6, 0, nan, 0},
      {"getOption", [](ardevan& e, int, int c, double) { double v; return e.getOption(c, &v); },
       none, none, 0, 1, 5, 0, nan, 0},
      {"setOption", [](ardevan& e, int, int c, double v) { return e.setOption(c, v); },
       none, none, 0, 4, 5, 1.0, nan, 202},
      {"getTimeParameter", [](ardevan& e, int, int c, double) { std::int32_t v; return e.getTimeParameter(c, &v); },
       none, none, 0, 0, 11, 0, nan, 0},
      {"setTimeParameter",
       [](ardevan& e, int, int c, double v) { return e.setTimeParameter(c, static_cast<std::int32_t>(v)); },
       none, none, 0, 4, 9, 60.0, -1.0, 202, true},
      {"getWarningCount", [](ardevan& e, int, int c, double) { int v; return e.getWarningCount(c, &v); },
       none, none, 0, 911, 910, 0, nan, 0},
  };
  for (const family& f : families) {
    const int index = f.goodIndex == none ? 0 : f.goodIndex;
    const int code = f.goodCode == none ? 0 : f.goodCode;
    // A default-constructed engine has no model, so every family must answer 102 even with good
    // arguments.
    ardevan closed;
    EXPECT_EQ(f.fn(closed, index, code, f.goodValue), 102) << f.name;
    ardevan e;
    valuenet::build(e);
    const int badCode = f.badCode == none ? code : f.badCode;
    if (f.badIndex != none) {
      // The bad code and bad value go in with the bad index, so the index error must come first.
      EXPECT_EQ(f.fn(e, f.badIndex, badCode, f.badValue), f.indexError) << f.name;
    }
    if (f.badCode != none) {
      // A bad code with a bad value must still give 251, so the code is checked before the value.
      // For valueFirst families the good value is passed here instead.
      EXPECT_EQ(f.fn(e, index, f.badCode, f.valueFirst ? f.goodValue : f.badValue), 251) << f.name;
      if (f.valueFirst) {
        // For those families, a bad value with the bad code must give the value error.
        EXPECT_EQ(f.fn(e, index, f.badCode, f.badValue), f.valueError) << f.name;
      }
    }
    if (f.valueError != 0) {
      EXPECT_EQ(f.fn(e, index, code, f.badValue), f.valueError) << f.name;
    }
    // Good arguments still return 0 on the same engine after all the rejections.
    EXPECT_EQ(f.fn(e, index, code, f.goodValue), 0) << f.name;
  }
}

TEST(Operations, OutputsAreNeutralWithoutAModel) {
  ardevan e;
  int n = 9, t = 9, l = 9, from = 9, to = 9;
  double v = 9.0;
  std::int32_t time = 9;
  char id[32] = "x";
  // Each getter still writes its output: 0 for counts, options and times, -1 for flow units, types
  // and the warning count, and an empty string for IDs.
  EXPECT_EQ(e.getCount(0, &n), 102);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(e.getOption(0, &v), 102);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(e.getTimeParameter(0, &time), 102);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(e.getFlowUnits(&n), 102);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(e.getQualityType(&t, &n), 102);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(e.getNodeType(1, &t), 102);
  EXPECT_EQ(t, -1);
  EXPECT_EQ(e.getLinkType(1, &t), 102);
  EXPECT_EQ(t, -1);
  EXPECT_EQ(e.getLinkNodes(1, &from, &to), 102);
  EXPECT_EQ(from + to, 0);
  EXPECT_EQ(e.getWarningCount(911, &n), 102);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(e.getPatternIndex("1", &n), 102);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(e.getLinkId(1, id), 102);
  EXPECT_STREQ(id, "");
  // These are reset so that the zero sum below comes from the call.
  t = l = n = 9;
  EXPECT_EQ(e.getControl(1, &t, &l, &v, &n, &v), 102);
  EXPECT_EQ(t + l + n, 0);
  EXPECT_EQ(e.setQualityType(0, "", "", ""), 102);
  EXPECT_EQ(e.addPattern("P"), 102);
  // The status report level needs no model.
  EXPECT_EQ(e.setStatusReport(2), 0);
  // Level 3 is refused, and the level set just before stays.
  EXPECT_EQ(e.setStatusReport(3), 202);
  EXPECT_EQ(e.state().report.statusReport, 2);
}

TEST(Operations, TimeParameterRules) {
  ardevan e;
  valuenet::build(e);
  hydra::timeSettings& t = e.state().times;
  // The steps start at pattern 3600, report 1800 and quality 900.
  t.patternStep = 3600;
  t.reportStep = 1800;
  t.qualityStep = 900;
  EXPECT_EQ(e.setTimeParameter(hydra::timeHydraulicStep, 600), 0);
  EXPECT_EQ(t.hydraulicStep, 600);
  // The quality step follows the hydraulic step down to 600.
  EXPECT_EQ(t.qualityStep, 600);
  EXPECT_EQ(e.setTimeParameter(hydra::timePatternStep, 300), 0);
  EXPECT_EQ(t.patternStep, 300);
  // A pattern step of 300 pulls the hydraulic step down with it.
  EXPECT_EQ(t.hydraulicStep, 300);
  EXPECT_EQ(e.setTimeParameter(hydra::timeHydraulicStep, 7200), 0);  // never above the pattern step
  EXPECT_EQ(t.hydraulicStep, 300);
  EXPECT_EQ(e.setTimeParameter(hydra::timeQualityStep, 1000), 0);
  // The quality step is capped at the hydraulic step, 300.
  EXPECT_EQ(t.qualityStep, 300);
  EXPECT_EQ(e.setTimeParameter(hydra::timeReportStep, 200), 0);
  EXPECT_EQ(t.reportStep, 200);
  EXPECT_EQ(t.hydraulicStep, 200);
  EXPECT_EQ(e.setTimeParameter(hydra::timeRuleStep, 500), 0);
  // The rule step is capped at the hydraulic step, 200.
  EXPECT_EQ(t.ruleStep, 200);
  // A zero is refused for each of these codes.
  for (int code : {1, 2, 3, 5, 7}) EXPECT_EQ(e.setTimeParameter(code, 0), 202) << code;

  // 86401 is refused, and 7200 is kept only until the duration change below.
  EXPECT_EQ(e.setTimeParameter(hydra::timeReportStart, 86401), 202);
  EXPECT_EQ(e.setTimeParameter(hydra::timeReportStart, 7200), 0);
  EXPECT_EQ(e.setTimeParameter(hydra::timeDuration, 3600), 0);
  EXPECT_EQ(t.reportStart, 0);  // beyond the new duration
  // Statistic values stop at 4.
  EXPECT_EQ(e.setTimeParameter(hydra::timeStatistic, 5), 202);
  EXPECT_EQ(e.setTimeParameter(hydra::timeStatistic, 4), 0);
  EXPECT_EQ(e.setTimeParameter(hydra::timeStartTime, 3 * 3600), 0);
  // The periods code cannot be set and answers 251, the same as the unknown code 99 below.
  EXPECT_EQ(e.setTimeParameter(hydra::timePeriods, 3), 251);
  // A negative time is refused before the code is looked at.
  EXPECT_EQ(e.setTimeParameter(hydra::timePeriods, -3), 202);
  EXPECT_EQ(e.setTimeParameter(99, -1), 202);
  EXPECT_EQ(e.setTimeParameter(99, 1), 251);

  std::int32_t v = -1;
  // A pattern or report step only cuts the hydraulic step; the quality step stays.
  const std::int32_t expected[] = {3600, 200, 300, 300, 0, 200, 0, 0, 4, 0, 3 * 3600};
  for (int code = 0; code <= 10; ++code) {
    EXPECT_EQ(e.getTimeParameter(code, &v), 0);
    EXPECT_EQ(v, expected[code]) << code;  // the rule step reads as 0
  }

  e.state().flags.hydraulicsOpen = true;
  // While hydraulics or quality is open, the duration cannot change: the call gives 109 and the
  // duration stays 3600.
  EXPECT_EQ(e.setTimeParameter(hydra::timeDuration, 86400), 109);
  e.state().flags.hydraulicsOpen = false;
  e.state().flags.qualityOpen = true;
  EXPECT_EQ(e.setTimeParameter(hydra::timeDuration, 86400), 109);
  e.state().flags.qualityOpen = false;
  EXPECT_EQ(t.duration, 3600);
}

TEST(Operations, OptionsAndTheEmitterExponent) {
  ardevan e;
  valuenet::build(e);
  hydra::model& m = e.state();
  // An accuracy of 0.2 is refused.
  EXPECT_EQ(e.setOption(hydra::optionAccuracy, 0.2), 202);
  EXPECT_EQ(e.setOption(hydra::optionTrials, 0.5), 202);
  EXPECT_EQ(e.setOption(hydra::optionTrials, 1e20), 202);
  // A fractional trial count is cut to a whole number, so 40.7 gives 40, while 0.5 and 1e20 are
  // refused.
  EXPECT_EQ(e.setOption(hydra::optionTrials, 40.7), 0);
  EXPECT_EQ(m.options.maxTrials, 40);
  // A zero demand multiplier or emitter exponent is refused.
  EXPECT_EQ(e.setOption(hydra::optionDemandMultiplier, 0.0), 202);
  EXPECT_EQ(e.setOption(hydra::optionEmitterExponent, 0.0), 202);

  // J1: 10 gpm at 1 psi, normal model; J2 the same but outflow model 0.
  ASSERT_EQ(e.setNodeValue(1, hydra::nodeModelType, 2.0), 0);
  ASSERT_EQ(e.setNodeValue(1, hydra::nodeEmitterCoefficient, 10.0), 0);
  ASSERT_EQ(e.setNodeValue(2, hydra::nodeEmitterCoefficient, 10.0), 0);
  ASSERT_EQ(m.nodes[1].outflowModel, 2);
  ASSERT_EQ(m.nodes[2].outflowModel, 2);  // an emitter makes a model-0 junction model 2
  ASSERT_EQ(e.setNodeValue(2, hydra::nodeModelType, 0.0), 0);
  // J2's internal coefficient is kept to show that the exponent change leaves a model-0 junction
  // alone.
  const double j2Ke = m.nodes[2].emitterCoefficient;

  ASSERT_EQ(e.setOption(hydra::optionEmitterExponent, 0.8), 0);
  double c = 0.0;
  // The user coefficient reads back as 10, though the internal one is rebuilt for the new
  // exponent.
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeEmitterCoefficient, &c), 0);
  EXPECT_NEAR(c, 10.0, 1e-9);
  // The headloss exponent is the reciprocal of 0.8, which is 1.25.
  EXPECT_EQ(m.nodes[1].emitterHeadlossExponent, 1.25);
  // q = 10 p^0.8 gpm: at 1 psi the head is 1/0.4333 ft and the flow 10/448.831 cfs
  EXPECT_NEAR(m.nodes[1].emitterCoefficient, (1.0 / 0.4333) / std::pow(10.0 / 448.831, 1.25), 1e-6);
  // J2 keeps exponent 2 and its old coefficient.
  EXPECT_EQ(m.nodes[2].emitterHeadlossExponent, 2.0);
  EXPECT_EQ(m.nodes[2].emitterCoefficient, j2Ke);
  double exponent = 0.0;
  EXPECT_EQ(e.getOption(hydra::optionEmitterExponent, &exponent), 0);
  EXPECT_NEAR(exponent, 0.8, 1e-15);

  ASSERT_EQ(e.setOption(hydra::optionEmitterExponent, 0.5), 0);
  EXPECT_EQ(e.getNodeValue(1, hydra::nodeEmitterCoefficient, &c), 0);
  EXPECT_NEAR(c, 10.0, 1e-9);
  // An exponent of 0.5 gives headloss exponent 2.
  EXPECT_EQ(m.nodes[1].emitterHeadlossExponent, 2.0);

  // The quality tolerance is given in user quality units.
  m.unitFactors[hydra::QUALITY] = 1.0 / 28.317;
  ASSERT_EQ(e.setOption(hydra::optionTolerance, 0.5), 0);
  // The internal tolerance is the user value over the factor: 0.5 × 28.317 ≈ 14.16.
  EXPECT_NEAR(m.options.qualityTolerance, 0.5 * 28.317, 1e-12);
  EXPECT_EQ(e.getOption(hydra::optionTolerance, &c), 0);
  EXPECT_NEAR(c, 0.5, 1e-12);
}

TEST(Operations, Patterns) {
  ardevan e;
  valuenet::build(e);
  double v = 0.0;
  int n = 0;
  // Periods start at 1, so period 0 answers 251.
  EXPECT_EQ(e.getPatternValue(1, 0, &v), 251);
  EXPECT_EQ(e.getPatternValue(1, 3, &v), 0);
  EXPECT_EQ(v, 0.5);
  // "1" is already a pattern ID, giving 215; 32-character and empty IDs give 250.
  EXPECT_EQ(e.addPattern("1"), 215);
  EXPECT_EQ(e.addPattern(std::string(32, 'p').c_str()), 250);
  EXPECT_EQ(e.addPattern(""), 250);
  // IDs a saved network could not give back: a heading, a comment, a quote
  // that ends the ID early, a line break.
  for (const char* unreadable : {"[PATTERNS]", "[x", "day;night", "a\"b", "a\nb", "a\rb"}) {
    EXPECT_EQ(e.addPattern(unreadable), 250) << unreadable;
  }
  EXPECT_EQ(e.getCount(hydra::countPatterns, &n), 0);
  // The built network has two patterns before any add.
  EXPECT_EQ(n, 2);
  const std::string longest(31, 'q');
  // 31 characters is the longest ID accepted.
  ASSERT_EQ(e.addPattern(longest.c_str()), 0);
  EXPECT_EQ(e.getCount(hydra::countPatterns, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(e.getPatternIndex(longest.c_str(), &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(e.getPatternLength(3, &n), 0);
  // A new pattern has one period, with factor 1.0.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(e.getPatternValue(3, 1, &v), 0);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(e.getPatternValue(1, 2, &v), 0);  // older patterns kept
  EXPECT_EQ(v, 1.5);
  // A failed lookup also clears the index to 0.
  EXPECT_EQ(e.getPatternIndex("none", &n), 205);
  EXPECT_EQ(n, 0);

  const double factors[] = {0.5, 1.0, 1.5, 2.0};
  const double bad[] = {1.0, nan};
  // A zero length, a null array and a NaN factor give 202, and pattern 4 does not exist; none of
  // these calls changes pattern 3's length.
  EXPECT_EQ(e.setPattern(3, factors, 0), 202);
  EXPECT_EQ(e.setPattern(3, nullptr, 2), 202);
  EXPECT_EQ(e.setPattern(3, bad, 2), 202);
  EXPECT_EQ(e.setPattern(4, factors, 4), 205);
  EXPECT_EQ(e.getPatternLength(3, &n), 0);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(e.setPattern(3, factors, 4), 0);
  // setPatternValue reaches only up to the current length, 4.
  EXPECT_EQ(e.setPatternValue(3, 4, 3.0), 0);
  EXPECT_EQ(e.setPatternValue(3, 5, 3.0), 251);
  EXPECT_EQ(e.getPatternValue(3, 4, &v), 0);
  EXPECT_EQ(v, 3.0);
  // A node may now use the new pattern.
  EXPECT_EQ(e.setNodeValue(1, hydra::nodePattern, 3.0), 0);
}

TEST(Operations, CurvesAndGpvCurve) {
  ardevan e;
  valuenet::build(e);
  double x = -1.0, y = -1.0;
  int n = 0;
  char id[32];
  // Point indices start at 1.
  EXPECT_EQ(e.getCurvePoint(1, 0, &x, &y), 251);
  EXPECT_EQ(e.getCurvePoint(1, 2, &x, &y), 0);
  EXPECT_EQ(x, 10.0);
  EXPECT_EQ(y, 100.0);
  EXPECT_EQ(e.getCurveId(99, id), 204);
  // A failed ID lookup writes an empty string.
  EXPECT_STREQ(id, "");
  EXPECT_EQ(e.getCurveId(1, id), 0);
  EXPECT_STREQ(id, "C1");
  EXPECT_EQ(e.getCurveLength(1, &n), 0);
  EXPECT_EQ(n, 2);
  // Only link 6 is a GPV, and it uses curve 1.
  EXPECT_EQ(e.getGpvCurve(1, &n), 251);
  EXPECT_EQ(e.getGpvCurve(6, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(e.setGpvCurve(1, 1), 251);
  // Curve 0 is refused with 206. The roughness, which holds the GPV's curve index, stays 1.
  EXPECT_EQ(e.setGpvCurve(6, 0), 206);
  EXPECT_EQ(e.state().links[6].roughness, 1.0);
}

TEST(Operations, SimpleControls) {
  ardevan e;
  valuenet::build(e);
  int type = -1, link = -1, node = -1;
  double setting = -1.0, level = -1.0;
  // Control 2 is a timer on link 3 that sets the PRV to 40 psi at 7200 s.
  ASSERT_EQ(e.getControl(2, &type, &link, &setting, &node, &level), 0);
  EXPECT_EQ(type, hydra::controlTimer);
  EXPECT_EQ(link, 3);
  EXPECT_NEAR(setting, 40.0, 1e-12);  // PRV setting in psi
  EXPECT_EQ(node, 0);
  EXPECT_EQ(level, 7200.0);  // a timer's level is its time in seconds
  // Control 1 closes its link on the level of tank node 3, 15 ft.
  ASSERT_EQ(e.getControl(1, &type, &link, &setting, &node, &level), 0);
  EXPECT_EQ(setting, 0.0);  // no setting, closed
  EXPECT_EQ(node, 3);
  EXPECT_NEAR(level, 15.0, 1e-12);  // tank level, ft

  EXPECT_EQ(e.setControl(1, 2, 7, 0.5, 0, 60.0), 202);  // TCV takes 0 or 1
  // Link 5 gives 207, link 8 (past the 7 links) gives 204 and node 9 gives 203. A negative setting
  // and a level of 1e12 give 202.
  EXPECT_EQ(e.setControl(1, 2, 5, 1.0, 0, 60.0), 207);
  EXPECT_EQ(e.setControl(1, 2, 8, 1.0, 0, 60.0), 204);
  EXPECT_EQ(e.setControl(1, 0, 1, 1.0, 9, 60.0), 203);
  EXPECT_EQ(e.setControl(1, 0, 1, -1.0, 1, 60.0), 202);
  EXPECT_EQ(e.setControl(1, 2, 1, 1.0, 0, 1e12), 202);
  EXPECT_EQ(e.state().controls[1].grade, 215.0);  // untouched by rejected calls

  ASSERT_EQ(e.setControl(1, 2, 7, 1.0, 0, 60.0), 0);
  // A TCV setting of 1 opens it.
  EXPECT_EQ(e.state().controls[1].status, hydra::OPEN);
  EXPECT_EQ(e.state().controls[1].setting, 5.0);  // the TCV's own coefficient

  // A low-level control on a junction: level in psi, PRV setting in psi.
  ASSERT_EQ(e.setControl(1, 0, 3, 30.0, 1, 20.0), 0);
  // Junction 1 is at elevation 100, so 20 psi becomes 100 + 20/0.4333 ≈ 146.16 ft.
  EXPECT_NEAR(e.state().controls[1].grade, 100.0 + 20.0 / 0.4333, 1e-9);
  ASSERT_EQ(e.getControl(1, &type, &link, &setting, &node, &level), 0);
  // The control reads back as type 0, with its values converted back to psi.
  EXPECT_EQ(type, 0);
  EXPECT_NEAR(setting, 30.0, 1e-9);
  EXPECT_NEAR(level, 20.0, 1e-9);
  // A PRV given a setting becomes ACTIVE.
  EXPECT_EQ(e.state().controls[1].status, hydra::ACTIVE);

  ASSERT_EQ(e.setControl(2, 3, 1, 1.0, 4, 90000.4), 0);  // time of day wraps
  // 90000.4 s wraps past 86400 to 3600, and the fraction is dropped.
  EXPECT_EQ(e.state().controls[2].time, 3600);
  // The node given is stored as 0 for this control type.
  EXPECT_EQ(e.state().controls[2].node, 0);
  ASSERT_EQ(e.setControl(2, 3, 0, 1.0, 0, 0.0), 0);  // link 0 disables
  EXPECT_EQ(e.state().controls[2].link, 0);
}

TEST(Operations, TankValues) {
  ardevan e;
  valuenet::build(e);
  hydra::model& m = e.state();
  double v = 7.0;
  // Node 1 is a junction, so the call gives 251 and leaves v alone.
  EXPECT_EQ(e.getTankValue(1, 0, &v), 251);
  EXPECT_EQ(v, 7.0);  // written only on success
  // Code 4 cannot be set.
  EXPECT_EQ(e.setTankValue(3, 4, 1.0), 251);
  EXPECT_EQ(e.setTankValue(4, 0, 100.0), 251);  // a reservoir gets no area
  // Zero and negative areas are refused.
  EXPECT_EQ(e.setTankValue(3, 0, 0.0), 202);
  EXPECT_EQ(e.setTankValue(3, 0, -5.0), 202);
  m.tanks[1].volumeCurve = 1;
  // While a volume curve is set the area cannot change (102); the curve is cleared again on the
  // next line.
  EXPECT_EQ(e.setTankValue(3, 0, 100.0), 102);
  m.tanks[1].volumeCurve = 0;

  ASSERT_EQ(e.setTankValue(3, 0, 100.0), 0);
  EXPECT_EQ(m.tanks[1].area, 100.0);
  EXPECT_EQ(e.getTankValue(3, 5, &v), 0);
  EXPECT_NEAR(v, 5.0 * valuenet::pi * 625.0 + 25.0 * 100.0, 1e-6);  // min volume kept, 25 ft above

  // A minimum level of 31 is refused, while 4 is stored as head 204 over elevation 200, with
  // volume 4 × 100 = 400.
  EXPECT_EQ(e.setTankValue(3, 1, 31.0), 202);
  ASSERT_EQ(e.setTankValue(3, 1, 4.0), 0);
  EXPECT_EQ(m.tanks[1].minLevel, 204.0);
  EXPECT_EQ(m.tanks[1].minVolume, 400.0);
  // A value of 3 is refused for codes 2 and 3. Code 3 accepts 12, which sets node 3's head to 200
  // + 12.
  EXPECT_EQ(e.setTankValue(3, 2, 3.0), 202);
  EXPECT_EQ(e.setTankValue(3, 3, 3.0), 202);
  ASSERT_EQ(e.setTankValue(3, 3, 12.0), 0);
  EXPECT_EQ(m.nodeHeads[3], 212.0);
  EXPECT_EQ(e.getTankValue(3, 3, &v), 0);
  EXPECT_EQ(v, 12.0);
  EXPECT_EQ(e.getTankValue(3, 6, &v), 0);
  // 8 ft above the minimum at area 100 gives 400 + 800 = 1200.
  EXPECT_EQ(v, 400.0 + 8.0 * 100.0);
}

TEST(Operations, QualityType) {
  ardevan e;
  valuenet::build(e);
  hydra::model& m = e.state();
  int type = -1, trace = -1;
  // Code 4 is unknown. An unknown trace node gives 203 and leaves the type and chemical name as
  // they were.
  EXPECT_EQ(e.setQualityType(4, "", "", ""), 251);
  EXPECT_EQ(e.setQualityType(3, "", "", "nowhere"), 203);
  EXPECT_EQ(m.options.qualityType, 0);  // nothing changed
  EXPECT_EQ(m.options.chemicalName, "Chemical");

  // For a trace, the trace node is 3 and its ID is kept in chemicalUnits.
  ASSERT_EQ(e.setQualityType(3, "", "", "T1"), 0);
  EXPECT_EQ(e.getQualityType(&type, &trace), 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(trace, 3);
  EXPECT_EQ(m.options.chemicalUnits, "T1");
  EXPECT_EQ(m.report.fields[hydra::QUALITY].units, "% from");

  const std::string units(40, 'u');
  // Units longer than 31 characters are cut to 31 in both the option and the reaction-rate field.
  ASSERT_EQ(e.setQualityType(1, "Chlorine", units.c_str(), ""), 0);
  EXPECT_EQ(e.getQualityType(&type, &trace), 0);
  EXPECT_EQ(trace, 0);
  EXPECT_EQ(m.options.chemicalName, "Chlorine");
  EXPECT_EQ(m.options.chemicalUnits, std::string(31, 'u'));
  EXPECT_EQ(m.report.fields[hydra::REACTRATE].units, std::string(31, 'u'));
  ASSERT_EQ(e.setQualityType(1, "Chlorine", "mg/L", ""), 0);
  // Known units get "/day" added for the reaction rate.
  EXPECT_EQ(m.report.fields[hydra::REACTRATE].units, "mg/L/day");
  // mg/L sets the quality factor to 1/28.317, and link quality uses the same factor.
  EXPECT_NEAR(m.unitFactors[hydra::QUALITY], 1.0 / 28.317, 1e-15);
  EXPECT_EQ(m.unitFactors[hydra::LINKQUAL], m.unitFactors[hydra::QUALITY]);

  // Names the network file would read back as a quality keyword or could
  // not carry are refused; the analysis stays as it was.
  const char* const unreadable[][2] = {{"Agent", "mg/L"},     {"age", "mg/L"},    {" Trace metal", "mg/L"},
                                       {"None left", "mg/L"}, {"Chemicals", "mg/L"}, {"Chemical", "ug/L"},
                                       {"Cl;2", "mg/L"},      {"Chlorine", "mg\"L"}, {"Chlorine", "mg\nL"}};
  for (const auto& [name, chemicalUnits] : unreadable) {
    EXPECT_EQ(e.setQualityType(1, name, chemicalUnits, ""), 250) << name << " " << chemicalUnits;
    EXPECT_EQ(m.options.chemicalName, "Chlorine");
    EXPECT_EQ(m.options.chemicalUnits, "mg/L");
  }
  // The word CHEM reads back as the default chemical, so that one is kept.
  ASSERT_EQ(e.setQualityType(1, "Chemical", "mg/L", ""), 0);
  EXPECT_EQ(m.options.chemicalName, "Chemical");

  // Null strings are accepted for age: the name becomes AGE, the units hrs and the reaction factor
  // 1.
  ASSERT_EQ(e.setQualityType(2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(m.options.chemicalName, "AGE");
  EXPECT_EQ(m.report.fields[hydra::QUALITY].units, "hrs");
  EXPECT_EQ(m.unitFactors[hydra::REACTRATE], 1.0);
}

TEST(Operations, IdsTypesAndEndNodes) {
  ardevan e;
  valuenet::build(e);
  e.state().nodes[4].id = std::string(40, 'R');  // longer than any ID may be
  char buffer[48];
  std::memset(buffer, 'x', sizeof buffer);
  // 31 characters and a NUL are written.
  ASSERT_EQ(e.getNodeId(4, buffer), 0);
  EXPECT_EQ(std::string(buffer), std::string(31, 'R'));
  EXPECT_EQ(buffer[32], 'x');  // nothing written past the NUL
  int i = -1;
  EXPECT_EQ(e.getNodeIndex("J2", &i), 0);
  EXPECT_EQ(i, 2);
  // The lookup is case-sensitive, and a failure writes 0.
  EXPECT_EQ(e.getNodeIndex("j2", &i), 203);
  EXPECT_EQ(i, 0);
  // A null ID gives 203.
  EXPECT_EQ(e.getNodeIndex(nullptr, &i), 203);
  EXPECT_EQ(e.getLinkIndex("G1", &i), 0);
  EXPECT_EQ(i, 6);
  EXPECT_EQ(e.getLinkIndex("G2", &i), 204);

  // By node index, junctions 1 and 2 give 0, tank 3 gives 2 and reservoir 4 gives 1.
  const int nodeTypes[] = {-1, 0, 0, 2, 1};
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(e.getNodeType(n, &i), 0);
    EXPECT_EQ(i, nodeTypes[n]) << n;
  }
  EXPECT_EQ(e.getLinkType(2, &i), 0);
  EXPECT_EQ(i, hydra::linkTypePump);
  int from = 0, to = 0;
  // Pump link 2 runs from reservoir 4 to junction 1.
  EXPECT_EQ(e.getLinkNodes(2, &from, &to), 0);
  EXPECT_EQ(from, 4);
  EXPECT_EQ(to, 1);
  char id[32];
  EXPECT_EQ(e.getLinkId(3, id), 0);
  EXPECT_STREQ(id, "V1");
  EXPECT_EQ(e.getPatternId(2, id), 0);
  EXPECT_STREQ(id, "2");
  int counts[6];
  for (int code = 0; code < 6; ++code) EXPECT_EQ(e.getCount(code, &counts[code]), 0);
  // The network has 4 nodes, 2 tanks and reservoirs, and 7 links; code 5 also counts 2.
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(counts[2], 7);
  EXPECT_EQ(counts[5], 2);
  EXPECT_EQ(e.getFlowUnits(&i), 0);
  EXPECT_EQ(i, hydra::flowGPM);
}

TEST(Operations, JunctionDemandsAndWarningCounts) {
  ardevan e;
  // With the true flag, demands are given in L/s and stored in cfs.
  valuenet::build(e, true);
  hydra::model& m = e.state();
  m.nodeDemands[1] = 1.0;
  ASSERT_EQ(e.addJunctionDemand(1, 28.317), 0);  // 1 cfs in L/s
  // The add gives 1 + 28.317/28.317 = 2 cfs.
  EXPECT_NEAR(m.nodeDemands[1], 2.0, 1e-12);
  ASSERT_EQ(e.setJunctionDemand(1, 14.1585), 0);
  // The set replaces it: 14.1585 L/s is 0.5 cfs.
  EXPECT_NEAR(m.nodeDemands[1], 0.5, 1e-12);
  EXPECT_EQ(e.addJunctionDemand(4, 1.0), 203);  // reservoir

  m.warnings = {1, 2, 3, 4, 5, 6};
  int v = 0;
  for (int code = 911; code <= 916; ++code) {
    EXPECT_EQ(e.getWarningCount(code, &v), 0);
    // Codes 911 to 916 read warnings entries 0 to 5.
    EXPECT_EQ(v, code - 910);
  }
  // 917 is past the list, so the call gives 251 and writes -1.
  EXPECT_EQ(e.getWarningCount(917, &v), 251);
  EXPECT_EQ(v, -1);
}

TEST(Operations, HydraulicsFileNameIsKeptWhole) {
  namespace fs = std::filesystem;
  const fs::path dir = testTempRoot() / "mirovandel_long_hydraulics_name";
  // This clears anything a previous run left behind.
  fs::remove_all(dir);
  fs::path deep = dir;
  // Five 60-character directories make the path longer than 259 characters.
  for (int i = 0; i < 5; ++i) deep /= std::string(60, 'd');
  fs::create_directories(deep);
  const std::string input = (dir / "net.inp").string();
  const std::string report = (dir / "net.rpt").string();
  std::ofstream(input) << "[JUNCTIONS]\nJ1 10 1\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 100 12 130\n[END]\n";
  const std::string name = (deep / "run.hyd").string();
  ASSERT_GT(name.size(), 259u);
  {
    // The first engine solves and saves the file, then is destroyed before the second opens the
    // same input.
    ardevan e;
    ASSERT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0);
    ASSERT_EQ(e.solveHydraulics(), 0);
    ASSERT_EQ(e.saveHydraulicsFile(name.c_str()), 0);
  }
  ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0);
  EXPECT_EQ(e.useHydraulicsFile(name.c_str()), 0);
  // The stored name must equal the whole path.
  EXPECT_EQ(e.state().files.hydraulicsFileName, name);
  EXPECT_EQ(e.closeModel(), 0);
  // Closing the model leaves the saved file in place.
  EXPECT_TRUE(fs::exists(name));
  fs::remove_all(dir);
}

}  // namespace
