// The study's hydraulics as one run against two runs: the 7-day run whose
// first day stands for the 24-hour run must give exactly what the 24-hour run
// and the 7-day run apart give. For every golden design, every harsh design
// of the study-shaped network and a table of small networks (tanks,
// controls, rules, a failure at hour 5, a step that does not divide the day,
// a step the engine cannot solve, an exception, junctions cut off by closed
// pipes, a named hydraulics file) the results line, the report and every
// value the study sampled are compared bit for bit, and so are the engine's
// pressures and leaks at every step of the first day.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "evaluation/results_line.h"
#include "evaluation/solution_modena.h"
#include "tests/engine/aging_networks.h"
#include "tests/evaluation/study_designs.h"
#include "tests/sanitizers.h"
#include "tests/temp_root.h"

namespace {

namespace fs = std::filesystem;

// The aging network with more sections before its options, its hydraulic
// and pattern steps of 1:00 and 2:00 replaced by `steps`, and a [REPORT]
// section; @DIR@ stands for the case's folder.
std::string aging(const std::string& sections, const std::string& report = "", const std::string& steps = "") {
  std::string text = hydra::agingNetwork;
  text.insert(text.find("[OPTIONS]"), sections);
  const std::string kept = "Hydraulic Timestep 1:00\nQuality Timestep 0:05\nPattern Timestep 2:00\n";
  if (!steps.empty()) text.replace(text.find(kept), kept.size(), steps);
  if (!report.empty()) text.insert(text.find("[END]"), "[REPORT]\n" + report);
  return text;
}

std::string insertAfter(std::string text, const std::string& after, const std::string& line) {
  return text.insert(text.find(after) + after.size(), line);
}

// A reservoir feeding two junctions in a row, with demands of pattern H1,
// for one day of hourly steps; `more` adds sections.
std::string chain(const std::string& more, const std::string& units = "GPM") {
  return "[JUNCTIONS]\nJ1 10 0\nJ2 20 50 H1\nJ3 30 50 H1\n[RESERVOIRS]\nR1 80\n[PIPES]\n"
         "P1 R1 J1 500 12 120 0 Open\nP2 J1 J2 800 6 110 0 Open\nP3 J2 J3 800 4 110 0 Open\n" +
         more + "[OPTIONS]\nUnits " + units +
         "\nQuality Age\n[TIMES]\nDuration 24:00\nHydraulic Timestep 1:00\nPattern Timestep 1:00\n[END]\n";
}

struct smallCase {
  std::string name;
  std::string text;
  std::int32_t throwAt = -1;      // the progress callback throws at this clock
  std::int32_t dayEndsAt = 0;     // the 24-hour run's clock after its last step of positive length
  std::int32_t failureEvents = 0;
  bool twoRuns = false;           // the network itself asks for two runs
  std::vector<std::pair<std::string, std::string>> pipes = {};  // the design, pipe ID and choice
};

std::vector<smallCase> smallCases() {
  const std::string steady = "[PATTERNS]\nH1 1\n";
  const std::string closesAt5 = "[CONTROLS]\nLINK P2 CLOSED AT TIME 5\n";
  return {
      {"tank_filling_and_draining", aging("", "Status Full\nPage 45\n"), -1, 86400},
      {"controls_timer_clock_and_level",
       aging("[CONTROLS]\nLINK P4 CLOSED AT TIME 5.5\nLINK P4 OPEN AT CLOCKTIME 9:15 AM\n"
             "LINK PU1 CLOSED IF NODE T1 ABOVE 20\nLINK PU1 OPEN IF NODE T1 BELOW 6\n",
             "Status Yes\n"),
       -1, 86400},
      {"rules_between_steps",
       aging("[RULES]\nRULE fill\nIF TANK T1 LEVEL BELOW 8\nTHEN PUMP PU1 STATUS IS OPEN\n"
             "RULE rest\nIF TANK T1 LEVEL ABOVE 20\nAND SYSTEM CLOCKTIME >= 6 AM\nTHEN PUMP PU1 STATUS IS CLOSED\n"
             "RULE night\nIF SYSTEM CLOCKTIME >= 11 PM\nTHEN PIPE P5 STATUS IS CLOSED\nELSE PIPE P5 STATUS IS OPEN\n",
             "Status Yes\nPage 30\n"),
       -1, 86400},
      // Demands forty times over at hour 5 of every day: negative pressures.
      {"negative_pressures_at_hour_5",
       chain("[PATTERNS]\nH1 1 1 1 1 1 40 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"), -1, 21600, 1},
      // Pipe P2 closes at hour 5: J2 and J3 are cut off from the reservoir.
      {"junctions_cut_off_at_hour_5_under_a_pressure_law",
       chain(steady + closesAt5 + "[PDD]\nTYPE WAGNER\n[PDD_JUNCTIONS]\nJ2 20 0\nJ3 20 0\n[REPORT]\nStatus Yes\n", "LPS"),
       -1, 21600, 1},
      // The same without a pressure law: the junctions keep their demands.
      {"demand_junctions_cut_off_at_hour_5", chain(steady + closesAt5), -1, 21600, 2},
      // And no age run after it: the penalty.
      {"step_the_engine_cannot_solve", hydra::cutOffNetwork, -1, 0, 9999999},
      // Steps of 1:40: the 24-hour run's last step is at 25:00.
      {"step_that_does_not_divide_the_day",
       aging("", "Status Yes\n",
             "Hydraulic Timestep 1:40\nPattern Timestep 1:40\nReport Timestep 1:40\nQuality Timestep 0:10\n"),
       -1, 90000},
      {"exception_in_the_progress_callback", aging(""), 18000, 18000},
      // The design closes J5's only pipe: no step is run at all.
      {"junction_cut_off_by_closed_pipes",
       insertAfter(insertAfter(chain(steady), "J3 30 50 H1\n", "J5 12 20\n"), "P3 J2 J3 800 4 110 0 Open\n",
                   "P6 J3 J5 300 4 110 0 Open\n"),
       -1, 0, 1, false, {{"P6", "0"}}},
      {"hydraulics_file_named", aging("[OPTIONS]\nHydraulics SAVE @DIR@/saved.hyd\n"), -1, 86400, 0, true},
  };
}

struct runCase {
  std::string name;
  std::string networkText;  // a small network, or empty for a study design
  study_designs::design design;
  smallCase expected;       // for the small networks
};

void PrintTo(const runCase& c, std::ostream* os) { *os << c.name; }

// Under the sanitizers an evaluation is some fifty times slower: there the
// small networks run with every fifth study design, which still takes each
// road through the code; the released suites run them all.
constexpr int designStride = underSanitizers ? 5 : 1;

std::vector<runCase> allCases() {
  std::vector<runCase> cases;
  for (smallCase& s : smallCases()) {
    study_designs::design d;
    d.pipes = s.pipes;
    cases.push_back({"small_" + s.name, s.text, d, s});
  }
  int k = 0;
  for (study_designs::design& d : study_designs::goldenDesigns()) {
    if (k++ % designStride == 0) cases.push_back({"golden_" + d.network + "_" + d.name, "", d, {}});
  }
  for (study_designs::design& d : study_designs::harshDesigns()) {
    if (k++ % designStride == 0) cases.push_back({"harsh_" + d.name, "", d, {}});
  }
  return cases;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// What an evaluation leaves, every number as its bits.
struct outcome {
  std::string line, report;
  std::vector<std::uint64_t> studyValues;
  std::vector<std::vector<std::uint64_t>> steps;  // per first-day step: clock, step, pressures, leaks
  std::int32_t dayEndsAt = 0;
  std::int32_t durationSeen = 0;  // the engine's duration during the first day
};

void addBits(std::vector<std::uint64_t>& to, double v) { to.push_back(std::bit_cast<std::uint64_t>(v)); }

class oneHydraulicRun : public ::testing::TestWithParam<runCase> {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() / ("one_run_" + GetParam().name);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  outcome evaluate(bool apart) {
    const runCase& c = GetParam();
    std::string text = c.networkText.empty() ? readText(study_designs::networkPath(c.design.network)) : c.networkText;
    replaceAll(text, "@DIR@", dir_.string());
    const fs::path input = dir_ / "net.inp";
    const fs::path report = dir_ / (apart ? "apart.rpt" : "once.rpt");
    std::ofstream(input) << text;
    outcome o;
    {
      hydra::ardevan e;
      EXPECT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0);
      telvo::solutionModena study(&e);
      study.initialise();
      EXPECT_TRUE(study_designs::chooseDesign(e, study, c.design.pipes));
      study.firstDayApart = apart;
      int nodes = 0, links = 0;
      (void)e.getCount(hydra::countNodes, &nodes);
      (void)e.getCount(hydra::countLinks, &links);
      study.progressCallback = [&](std::int32_t t, std::int32_t dt) {
        if (t == c.expected.throwAt) throw std::runtime_error("stopped at hour 5");
        if (o.steps.empty()) (void)e.getTimeParameter(hydra::timeDuration, &o.durationSeen);
        std::vector<std::uint64_t> step{static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(dt)};
        for (int i = 1; i <= nodes; ++i) {
          for (const int code : {hydra::nodePressure, hydra::nodeDemand, hydra::nodePipeLeakage}) {
            double v = 0.0;
            (void)e.getNodeValue(i, code, &v);
            addBits(step, v);
          }
        }
        for (int k = 1; k <= links; ++k) {
          for (const int code : {hydra::linkFlow, hydra::linkLeakFlow}) {
            double v = 0.0;
            (void)e.getLinkValue(k, code, &v);
            addBits(step, v);
          }
        }
        o.steps.push_back(std::move(step));
        o.dayEndsAt = t + dt;
      };
      study.evaluate();
      const mirovandel::runNames names{"01/01/2017-00:00:00 ", "MODENA", "m2", "job", "EVALUATE"};
      o.line = mirovandel::resultsLine(names, study, e);
      for (const auto* values : {&study.minPressures, &study.maxPressures, &study.maxWaterAges, &study.pipeLeakVolumes})
        for (const float v : *values) addBits(o.studyValues, v);
      for (const double v : {double{study.replacementCost}, double{study.closureCost}, double{study.totalCost},
                             double{study.leakageVolume}, double{study.maxWaterAge}, study.deficitSum,
                             study.pressureDeficit})
        addBits(o.studyValues, v);
      for (const std::int32_t v : {study.failureEvents, study.unstableSteps, study.unbalancedSteps,
                                   study.negativePressureCount, study.disconnectedNodeCount,
                                   study.isolatedJunctions, study.valveWarnings, std::int32_t{study.valid},
                                   std::int32_t{study.evaluated}})
        o.studyValues.push_back(static_cast<std::uint64_t>(v));
      (void)e.closeModel();
    }
    // Only the clock lines differ from one evaluation to another.
    std::istringstream lines(readText(report));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Analysis begun") == std::string::npos && line.find("Analysis ended") == std::string::npos)
        o.report += line + "\n";
    }
    return o;
  }

  fs::path dir_;
};

TEST_P(oneHydraulicRun, GivesWhatTwoRunsGive) {
  const outcome apart = evaluate(true);
  const outcome once = evaluate(false);
  EXPECT_TRUE(once.line == apart.line) << "results line\n  once:  " << once.line.substr(0, 300)
                                       << "\n  apart: " << apart.line.substr(0, 300);
  EXPECT_TRUE(once.report == apart.report) << "report\n--- once:\n" << once.report << "--- apart:\n" << apart.report;
  EXPECT_TRUE(once.studyValues == apart.studyValues) << "values the study kept";
  ASSERT_EQ(once.steps.size(), apart.steps.size());
  for (std::size_t k = 0; k < once.steps.size(); ++k) EXPECT_TRUE(once.steps[k] == apart.steps[k]) << "step " << k;

  // The roads taken: two runs see the 24-hour duration during the first
  // day, one run the 7-day duration.
  const smallCase& expected = GetParam().expected;
  if (!once.steps.empty()) {
    EXPECT_EQ(apart.durationSeen, 86400);
    EXPECT_EQ(once.durationSeen, expected.twoRuns ? 86400 : 604800);
  }
  if (!GetParam().networkText.empty()) {
    // The small networks do what they are there for.
    EXPECT_EQ(once.dayEndsAt, expected.dayEndsAt);
    EXPECT_EQ(static_cast<std::int32_t>(once.studyValues[once.studyValues.size() - 9]), expected.failureEvents);
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, oneHydraulicRun, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<runCase>& info) { return info.param.name; });

}  // namespace
