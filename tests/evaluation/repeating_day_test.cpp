// Days that repeat, solved once: the 7-day run takes the second day's
// solutions again on days 3 to 7 where nothing can make a day differ from
// the one before. Each evaluation is made twice, once so and once with every
// step solved. The study network's designs move only within the solver's
// accuracy (the first day, which gives pressures, leaks, Leakage and
// Pressure Deficit, is solved as before); every network outside the
// conditions solves every step (a network beside it that meets them takes
// steps again, so the one feature is what keeps it out); and a report keeps
// each day's warnings at their own times.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "evaluation/results_line.h"
#include "evaluation/solution_modena.h"
#include "tests/evaluation/line_fields.h"
#include "tests/evaluation/study_designs.h"
#include "tests/sanitizers.h"
#include "tests/temp_root.h"

namespace study_designs {
void PrintTo(const design& d, std::ostream* os) { *os << d.name; }
}  // namespace study_designs

namespace {

namespace fs = std::filesystem;

using pipeChoices = std::vector<std::pair<std::string, std::string>>;

struct evaluation {
  std::string line;
  std::string report;  // without the clock lines of the analysis
  int takenAgain = 0;  // steps the 7-day run took again
};

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A report without the clock lines of the analysis, which differ between runs.
std::string withoutClockLines(const fs::path& report) {
  std::string text;
  std::istringstream lines(readText(report));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Analysis begun") == std::string::npos && line.find("Analysis ended") == std::string::npos)
      text += line + "\n";
  }
  return text;
}

evaluation evaluate(const std::string& networkText, const pipeChoices& pipes, bool repeat, const std::string& name) {
  const fs::path dir = testTempRoot() / ("repeating_" + name);
  fs::create_directories(dir);
  const fs::path input = dir / "net.inp";
  const fs::path report = dir / (repeat ? "repeat.rpt" : "whole.rpt");
  std::ofstream(input) << networkText;
  evaluation o;
  {
    hydra::ardevan e;
    EXPECT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0);
    e.replayRepeatingDays(repeat);
    telvo::solutionModena study(&e);
    study.initialise();
    EXPECT_TRUE(study_designs::chooseDesign(e, study, pipes));
    study.evaluate();
    o.line = mirovandel::resultsLine({"01/01/2017-00:00:00 ", "MODENA", "m2", "job", "EVALUATE"}, study, e);
    o.takenAgain = e.stepsTakenAgain();
    (void)e.closeModel();
  }
  o.report = withoutClockLines(report);
  fs::remove_all(dir);
  return o;
}

double relativeDistance(const std::string& a, const std::string& b) {
  const double x = std::strtod(a.c_str(), nullptr);
  const double y = std::strtod(b.c_str(), nullptr);
  const double scale = std::max(std::fabs(x), std::fabs(y));
  return scale == 0.0 ? 0.0 : std::fabs(x - y) / scale;
}

// ---- the study network's designs ----

// Under the sanitizers an evaluation is some fifty times slower: there every
// fifth design runs.
constexpr int designStride = underSanitizers ? 5 : 1;

std::vector<study_designs::design> studyDesigns() {
  std::vector<study_designs::design> all{{"study", "plain", {}, false, {}}};
  for (study_designs::design& d : study_designs::harshDesigns()) all.push_back(std::move(d));
  for (study_designs::design& d : study_designs::undersizedDesigns(5)) all.push_back(std::move(d));
  std::vector<study_designs::design> taken;
  for (std::size_t k = 0; k < all.size(); k += designStride) taken.push_back(std::move(all[k]));
  return taken;
}

class studyDesign : public ::testing::TestWithParam<study_designs::design> {};

// Fields of the line, counted from 1: 6 Total Cost, 7 Leakage, 8 Water Age,
// 9 Pressure Deficit, 10 and 11 the counts; from 12 on four per node (its
// identifier, lowest and highest pressure, highest age), then three per pipe.
constexpr std::size_t leakageField = 7, waterAgeField = 8, deficitField = 9, firstNodeField = 12;
constexpr std::size_t reportedNodes = 268;

TEST_P(studyDesign, MovesOnlyWithinTheAccuracy) {
  const study_designs::design& d = GetParam();
  const std::string text = readText(study_designs::networkPath(d.network));
  const evaluation whole = evaluate(text, d.pipes, false, d.name);
  const evaluation repeated = evaluate(text, d.pipes, true, d.name);

  // Days 3 to 7 of hourly steps and the step at the end of the run.
  EXPECT_EQ(whole.takenAgain, 0);
  EXPECT_EQ(repeated.takenAgain, 5 * 24 + 1);
  EXPECT_TRUE(repeated.report == whole.report) << "--- repeated:\n" << repeated.report << "--- whole:\n" << whole.report;

  const std::vector<std::string> a = fieldsOf(repeated.line);
  const std::vector<std::string> b = fieldsOf(whole.line);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t f = 2; f <= a.size(); ++f) {
    const std::size_t i = f - 1;
    const bool nodeAge = f >= firstNodeField && f < firstNodeField + 4 * reportedNodes && (f - firstNodeField) % 4 == 3;
    if (f == leakageField || f == deficitField) {
      EXPECT_LE(relativeDistance(a[i], b[i]), 1e-5) << "field " << f << ": " << a[i] << " against " << b[i];
    } else if (f == waterAgeField) {
      EXPECT_LE(relativeDistance(a[i], b[i]), 1e-3) << "Water Age: " << a[i] << " against " << b[i];
    } else if (!nodeAge) {
      // The first day is solved as before: its pressures and leaks, the
      // cost and the counts are the same to the last digit.
      EXPECT_EQ(a[i], b[i]) << "field " << f;
    }
    // A node's age is left free: where a pipe carries next to nothing, which
    // way it flows on a given day is below the accuracy, and the age of the
    // water standing behind it can differ by hours either way.
  }
}

INSTANTIATE_TEST_SUITE_P(RepeatingDays, studyDesign, ::testing::ValuesIn(studyDesigns()),
                         [](const ::testing::TestParamInfo<study_designs::design>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// ---- small networks inside and outside the conditions ----

// A reservoir feeding three junctions in a row through pipe P2 and pump PU1,
// demands of an hourly pattern H1 over a day; `more` adds lines to the
// sections named in it (a section header followed by its lines).
std::string chain(const std::string& pattern = "H1 1 0.8 0.7 0.7 0.8 1 1.2 1.3 1.2 1.1 1 1 1 1 1 1.1 1.2 1.3 1.3 1.2 1.1 1 1 1",
                  const std::string& more = "", const std::string& times = "") {
  return "[JUNCTIONS]\nJ1 10 0\nJ2 20 50 H1\nJ3 30 50 H1\nJ4 25 20 H1\n[RESERVOIRS]\nR1 80\n[PIPES]\n"
         "P1 R1 J1 500 12 120 0 Open\nP2 J1 J2 800 6 110 0 Open\nP3 J2 J3 800 4 110 0 Open\n"
         "P4 J2 J4 600 4 110 0 Open\n[PUMPS]\nPU1 J1 J2 HEAD C1\n[CURVES]\nC1 200 40\n[PATTERNS]\n" +
         pattern + "\n" + more + "[OPTIONS]\nUnits GPM\nQuality Age\n[TIMES]\nDuration 24:00\n" +
         (times.empty() ? "Hydraulic Timestep 1:00\nPattern Timestep 1:00\n" : times) + "[END]\n";
}

struct smallCase {
  std::string name;
  std::string outside;  // a network that must solve every step
  std::string inside;   // one beside it that takes steps again
};

std::vector<smallCase> smallCases() {
  const std::string day = "H1 1 0.8 0.7 0.7 0.8 1 1.2 1.3 1.2 1.1 1 1 1 1 1 1.1 1.2 1.3 1.3 1.2 1.1 1 1 1";
  // A tank needs a pipe to it; the network beside it has a reservoir there.
  std::string tank = chain();
  tank.insert(tank.find("[PIPES]"), "[TANKS]\nT1 60 10 2 25 40 0\n");
  tank.insert(tank.find("[PUMPS]"), "P5 J4 T1 300 6 110 0 Open\n");
  std::string secondReservoir = chain();
  secondReservoir.insert(secondReservoir.find("[PIPES]"), "R2 78\n");
  secondReservoir.insert(secondReservoir.find("[PUMPS]"), "P5 J4 R2 300 6 110 0 Open\n");
  // Two reservoirs whose heads take turns: pipe P5 reverses twice a day.
  auto turning = [&](const std::string& p5) {
    std::string text = chain(day + "\nHR 1 1 1 1 1 1 1 1 1 1 1 1 0.9 0.9 0.9 0.9 0.9 0.9 0.9 0.9 0.9 0.9 0.9 0.9");
    text.replace(text.find("R1 80\n"), 6, "R1 80\nR2 90 HR\n");
    text.insert(text.find("[PUMPS]"), p5);
    return text;
  };
  // Pump PU1 run at the speeds of a pattern.
  auto speed = [&](const std::string& pattern) {
    std::string text = chain(day + "\n" + pattern);
    text.replace(text.find("HEAD C1"), 7, "HEAD C1 PATTERN S1");
    return text;
  };
  return {
      {"tank_with_a_volume", tank, secondReservoir},
      {"simple_control", chain(day, "[CONTROLS]\nLINK P4 OPEN AT TIME 5\n"), chain()},
      {"rule", chain(day, "[RULES]\nRULE keep\nIF SYSTEM CLOCKTIME >= 11 PM\nTHEN PIPE P4 STATUS IS OPEN\n"), chain()},
      {"pattern_of_25_hours", chain(day + " 1"), chain()},
      // Steps of 1:40 under a steady pattern and reports every 8 hours (a
      // report time cuts a step short).
      {"hydraulic_step_that_does_not_divide_the_day",
       chain("H1 1", "", "Hydraulic Timestep 1:40\nPattern Timestep 24:00\nReport Timestep 8:00\n"),
       chain("H1 1", "", "Hydraulic Timestep 2:00\nPattern Timestep 24:00\nReport Timestep 8:00\n")},
      {"status_report", chain(day, "[REPORT]\nStatus Yes\n"), chain()},
      // Off at midnight, on for the rest of the day: the day ends with the
      // pump in another status than it starts with.
      {"pump_that_switches", speed("S1 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"),
       speed("S1 1 1 1 1 1 1 1 1 1 1 1 0.9 0.9 1 1 1 1 1 1 1 1 1 1 1")},
      {"check_valve_that_closes", turning("P5 J4 R2 300 6 110 0 CV\n"), turning("P5 J4 R2 300 6 110 0 Open\n")},
      // One trial cannot balance most steps, and the run goes on unbalanced:
      // no day is whole.
      {"steps_that_fail", chain(day, "[OPTIONS]\nTrials 1\nUnbalanced Continue\n"), chain()},
      {"report_step_that_does_not_divide_the_day",
       chain("H1 1", "", "Hydraulic Timestep 2:00\nPattern Timestep 24:00\nReport Timestep 7:00\n"),
       chain("H1 1", "", "Hydraulic Timestep 2:00\nPattern Timestep 24:00\nReport Timestep 8:00\n")},
  };
}

class smallNetwork : public ::testing::TestWithParam<smallCase> {};

void PrintTo(const smallCase& c, std::ostream* os) { *os << c.name; }

TEST_P(smallNetwork, OutsideTheConditionsSolvesEveryStep) {
  const smallCase& c = GetParam();
  const evaluation inside = evaluate(c.inside, {}, true, c.name + "_inside");
  EXPECT_GT(inside.takenAgain, 0) << "the network beside it takes no step again";

  const evaluation repeated = evaluate(c.outside, {}, true, c.name);
  const evaluation whole = evaluate(c.outside, {}, false, c.name);
  EXPECT_EQ(repeated.takenAgain, 0);
  EXPECT_TRUE(repeated.line == whole.line);
  EXPECT_TRUE(repeated.report == whole.report) << "--- repeated:\n" << repeated.report << "--- whole:\n" << whole.report;
}

INSTANTIATE_TEST_SUITE_P(RepeatingDays, smallNetwork, ::testing::ValuesIn(smallCases()),
                         [](const ::testing::TestParamInfo<smallCase>& info) { return info.param.name; });

// Demands forty times over at hour 5 of every day: negative pressures, a
// warning each day at its own hour, from the steps taken again too.
TEST(RepeatingDays, ReportKeepsEachDaysWarningsAtTheirTimes) {
  const std::string text = chain("H1 1 1 1 1 1 40 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1");
  const evaluation repeated = evaluate(text, {}, true, "warnings");
  const evaluation whole = evaluate(text, {}, false, "warnings");
  EXPECT_EQ(repeated.takenAgain, 5 * 24 + 1);
  EXPECT_TRUE(repeated.report == whole.report) << "--- repeated:\n" << repeated.report << "--- whole:\n" << whole.report;
  for (const char* time : {"5:00:00", "29:00:00", "77:00:00", "125:00:00", "149:00:00"}) {
    EXPECT_NE(repeated.report.find(std::string("WARNING: Negative pressures at ") + time + " hrs."), std::string::npos)
        << time;
  }
  EXPECT_EQ(repeated.report.find("at 150:00:00 hrs."), std::string::npos);
}

// What a step asks of its pressure-driven junctions comes with the step taken
// again. J2 asks for water from hour 6 to the end of each day and nothing
// before, but closed pipe P2 cuts it off every source: each hour it asks,
// the report names it as disconnected, and its coefficient is 0 in the
// hours it asks for nothing.
TEST(RepeatingDays, StepTakenAgainAsksWhatItsHourAsks) {
  const std::string text =
      "[JUNCTIONS]\n J1 10 5\n J2 12 3 Z\n J3 11 0\n[RESERVOIRS]\n R 60\n[PIPES]\n"
      " P1 R J1 500 200 120 0 Open\n P2 J1 J2 400 150 120 0 Closed\n P3 J2 J3 300 150 120 0 Open\n"
      "[PATTERNS]\n Z 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
      "[PDD]\n TYPE WAGNER\n[PDD_JUNCTIONS]\n J1 20 5\n J2 20 5\n J3 20 5\n"
      "[OPTIONS]\n UNITS LPS\n HEADLOSS H-W\n QUALITY AGE\n"
      "[TIMES]\n DURATION 96:00\n HYDRAULIC TIMESTEP 1:00\n PATTERN TIMESTEP 1:00\n[END]\n";
  const fs::path dir = testTempRoot() / "repeating_asks";
  fs::create_directories(dir);
  std::ofstream(dir / "net.inp") << text;
  struct run {
    std::vector<double> coefficients;  // J2's, at each step
    std::string report;
    int takenAgain = 0;
  };
  auto solve = [&](bool repeat) {
    run r;
    const fs::path report = dir / (repeat ? "repeat.rpt" : "whole.rpt");
    {
      hydra::ardevan e;
      EXPECT_EQ(e.openModel((dir / "net.inp").c_str(), report.c_str(), ""), 0);
      e.replayRepeatingDays(repeat);
      hydra::ardevan::hydraulicWatch watch;
      watch.solved = [&](int, std::int32_t) {
        double c = -1.0;
        EXPECT_EQ(e.getNodeValue(2, hydra::nodePddCoefficient, &c), 0);
        r.coefficients.push_back(c);
      };
      EXPECT_EQ(e.solveHydraulicsWithAge([] {}, [](std::int32_t) {}, watch), 0);
      r.takenAgain = e.stepsTakenAgain();
      (void)e.closeQuality();
      (void)e.closeModel();
    }
    r.report = withoutClockLines(report);
    return r;
  };
  const run repeated = solve(true);
  const run whole = solve(false);
  fs::remove_all(dir);
  EXPECT_EQ(repeated.takenAgain, 2 * 24 + 1);
  EXPECT_EQ(whole.takenAgain, 0);
  EXPECT_EQ(repeated.coefficients, whole.coefficients);
  ASSERT_EQ(repeated.coefficients.size(), 97u);
  for (std::size_t h = 0; h < repeated.coefficients.size(); ++h) {
    EXPECT_EQ(repeated.coefficients[h] > 0.0, h % 24 >= 6) << "hour " << h;
  }
  EXPECT_TRUE(repeated.report == whole.report) << "--- repeated:\n" << repeated.report << "--- whole:\n" << whole.report;
  for (const char* time : {"6:00:00", "30:00:00", "54:00:00", "95:00:00"}) {
    EXPECT_NE(repeated.report.find(std::string("Node J2 disconnected at ") + time + " hrs"), std::string::npos) << time;
  }
  for (const char* time : {"5:00:00", "48:00:00", "72:00:00", "77:00:00"}) {
    EXPECT_EQ(repeated.report.find(std::string("disconnected at ") + time + " hrs"), std::string::npos) << time;
  }
}

// The water-age run takes a step taken again as it took the kept step: its
// demands, heads, flows, settings and statuses are those of the same hour of
// the second day, bit for bit. Pump PU1 runs slower at hours 11 and 13 and
// stops at hour 12, so each hour's arrays differ from the hour's before.
TEST(RepeatingDays, AgeRunTakesAStepTakenAgainAsTheKeptOne) {
  std::string text = chain("H1 1 0.8 0.7 0.7 0.8 1 1.2 1.3 1.2 1.1 1 1 1 1 1 1.1 1.2 1.3 1.3 1.2 1.1 1 1 1\n"
                           "S1 1 1 1 1 1 1 1 1 1 1 1 0.9 0 0.9 1 1 1 1 1 1 1 1 1 1");
  text.replace(text.find("HEAD C1"), 7, "HEAD C1 PATTERN S1");
  text.replace(text.find("Duration 24:00"), 14, "Duration 96:00");
  const fs::path dir = testTempRoot() / "repeating_age_arrays";
  fs::create_directories(dir);
  std::ofstream(dir / "net.inp") << text;
  std::map<std::int32_t, std::vector<double>> seen;  // by the age run's clock
  int takenAgain = 0;
  {
    hydra::ardevan e;
    ASSERT_EQ(e.openModel((dir / "net.inp").c_str(), (dir / "net.rpt").c_str(), ""), 0);
    int nodes = 0;
    int links = 0;
    (void)e.getCount(hydra::countNodes, &nodes);
    (void)e.getCount(hydra::countLinks, &links);
    std::int32_t clock = 0;
    auto sample = [&] {
      std::vector<double>& row = seen[clock];
      for (int i = 1; i <= nodes; ++i) {
        for (const int code : {hydra::nodeDemand, hydra::nodeHead}) {
          double v = 0.0;
          (void)e.getNodeValue(i, code, &v);
          row.push_back(v);
        }
      }
      for (int k = 1; k <= links; ++k) {
        for (const int code : {hydra::linkFlow, hydra::linkSetting, hydra::linkStatus}) {
          double v = 0.0;
          (void)e.getLinkValue(k, code, &v);
          row.push_back(v);
        }
      }
    };
    EXPECT_EQ(e.solveHydraulicsWithAge(sample, [&](std::int32_t step) { clock += step; }), 0);
    takenAgain = e.stepsTakenAgain();
    (void)e.closeQuality();
    (void)e.closeModel();
  }
  fs::remove_all(dir);
  EXPECT_EQ(takenAgain, 2 * 24 + 1);
  constexpr std::int32_t day = 86400;
  int compared = 0;
  for (const auto& [t, row] : seen) {
    if (t < 2 * day || t % 3600 != 0) continue;
    const auto kept = seen.find(day + t % day);
    ASSERT_NE(kept, seen.end()) << t;
    ASSERT_EQ(row.size(), kept->second.size());
    for (std::size_t v = 0; v < row.size(); ++v) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(row[v]), std::bit_cast<std::uint64_t>(kept->second[v]))
          << "value " << v << " at " << t / 3600 << " h: " << row[v] << " against " << kept->second[v];
    }
    ++compared;
  }
  EXPECT_EQ(compared, 2 * 24 + 1);
  // The pump's status differs from hour to hour on the kept day.
  EXPECT_NE(seen.at(day + 11 * 3600), seen.at(day + 12 * 3600));
}

}  // namespace
