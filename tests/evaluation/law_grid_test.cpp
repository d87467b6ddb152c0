// The grid of laws and thresholds the outflow solver must converge on: the
// six laws under every span Pcritical - PMinimum a user may write (a line
// holding only the ID, 0, a nanometre, 3 mm, the 3.048 mm ramp height, 4 mm,
// 1 cm, 10 cm, half a metre, 20 m) above PMinimum -10, 0 and 15; the lines
// `0.5 0`, `30 25` and `100 0`; seeded random thresholds per junction and a
// per-junction mix; and the exponents 0.1 to 5 on the power demand laws, on
// emitters and on pipe leakage. Each row (a law and a threshold family) runs
// the two-loop network, the example design network and the study-shaped
// network (plain, the harsh designs and a few seeded under-sized designs,
// applied as the study applies them): every step of the 24-hour run must
// converge within 30 trials and keep the physics of outflow_invariants.h.
//
// A row prints its worst trials per step (from the status report). A failing
// network gets one failure naming how it failed (the trial limit, an
// unbalanced step, a solver error, or how many law and balance checks
// missed, with the first of them): a row whose laws miss at every junction
// and step would otherwise print hundreds of thousands of lines.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/sanitizers.h"
#include "tests/temp_root.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "evaluation/solution_modena.h"
#include "tests/engine/outflow_invariants.h"
#include "tests/evaluation/study_designs.h"

namespace {

namespace fs = std::filesystem;

constexpr int trialLimit = 30;

// A length in nanometres as the decimal a file holds: the thresholds sum
// PMinimum and the span exactly, with no binary rounding in between.
std::string metres(std::int64_t nm) {
  const std::int64_t whole = std::llabs(nm) / 1000000000;
  std::int64_t fraction = std::llabs(nm) % 1000000000;
  std::string text = (nm < 0 ? "-" : "") + std::to_string(whole);
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 9 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

// A number written with enough digits to be read back as the same law.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

struct span {
  const char* name;
  std::int64_t nm;
};
// 3.048 mm is a hundredth of a foot: the height of the ramps.
constexpr span spans[] = {{"0", 0},
                          {"1nm", 1},
                          {"3mm", 3000000},
                          {"3p048mm", 3048000},
                          {"4mm", 4000000},
                          {"1cm", 10000000},
                          {"10cm", 100000000},
                          {"0p5m", 500000000},
                          {"20m", 20000000000}};
struct level {
  const char* name;
  std::int64_t nm;
};
constexpr level pminimums[] = {{"Minus10", -10000000000}, {"0", 0}, {"15", 15000000000}};
constexpr double exponents[] = {0.1, 0.2, 0.33, 0.5, 1, 1.5, 3, 5};
constexpr const char* exponentNames[] = {"0p1", "0p2", "0p33", "0p5", "1", "1p5", "3", "5"};
constexpr double emitterCoefficients[] = {0.01, 1, 10, 50};
constexpr const char* emitterCoefficientNames[] = {"0p01", "1", "10", "50"};
constexpr double emitterExponents[] = {0.05, 0.1, 0.3, 0.5, 1, 3, 6};
constexpr const char* emitterExponentNames[] = {"0p05", "0p1", "0p3", "0p5", "1", "3", "6"};
// Emitters towards the ends the reader takes: exponents up to 32.5 (their
// laws bend so sharply that a step's model is held to its tangent where it
// is as steep as a model may be), coefficients from 1e-6 to 2.8e11 L/s at a
// metre (just within the largest flow, 1e10 cfs; their starts are drawn as
// ramps no steeper than 1e8 cfs per foot), and the exponent 0.02.
struct emitterLaw {
  double coefficient;
  double exponent;
  const char* name;
};
constexpr emitterLaw extremeEmitters[] = {
    {0.01, 12, "0p01Exponent12"},     {1, 12, "1Exponent12"},         {10, 12, "10Exponent12"},
    {50, 12, "50Exponent12"},         {0.01, 20, "0p01Exponent20"},   {1, 20, "1Exponent20"},
    {10, 20, "10Exponent20"},         {50, 20, "50Exponent20"},       {0.01, 32.5, "0p01Exponent32p5"},
    {1, 32.5, "1Exponent32p5"},       {10, 32.5, "10Exponent32p5"},   {1e-6, 0.05, "1em6Exponent0p05"},
    {1e-6, 1, "1em6Exponent1"},       {1e-6, 6, "1em6Exponent6"},     {1e-6, 32.5, "1em6Exponent32p5"},
    {1e8, 0.05, "1e8Exponent0p05"},   {1e8, 0.5, "1e8Exponent0p5"},   {1e8, 0.7, "1e8Exponent0p7"},
    {1e8, 1, "1e8Exponent1"},         {1e8, 6, "1e8Exponent6"},       {1e8, 20, "1e8Exponent20"},
    {2.8e11, 0.5, "2p8e11Exponent0p5"}, {2.8e11, 1, "2p8e11Exponent1"}, {2.8e11, 3, "2p8e11Exponent3"},
    {0.01, 0.02, "0p01Exponent0p02"}, {50, 0.02, "50Exponent0p02"},
};

// "Pcritical PMinimum" for a span above a PMinimum.
std::string line(std::int64_t spanNm, std::int64_t pminNm) { return metres(pminNm + spanNm) + " " + metres(pminNm); }

// An emitter's coefficient, and a pipe's (in gridNetwork, from the pipe's
// own), scaled with the exponent so that each leaks as much at 30 m as at
// its usual law: the rows then differ in
// the law's shape, not in how much of the supply leaks away (an exponent of
// 5 on an unscaled coefficient asks for 10^6 L/s a junction at 30 m).
constexpr double emitterLeakAtThirtyMetres = 0.1;  // L/s
double emitterCoefficient(double exponent) { return emitterLeakAtThirtyMetres / std::pow(30.0, exponent); }

// A threshold family: the rest of each [PDD_JUNCTIONS] line, cycled over
// the junctions in file order ("" leaves the ID alone), and what else it
// sets. The power demand laws take the junction's emitter exponent; with
// no emitter it is set by an EMITTER EXPONENT in [OPTIONS] read after
// [PDD_JUNCTIONS] (it reaches only the junctions read before it).
struct family {
  std::string name;
  std::vector<std::string> thresholds;
  std::vector<int> laws;
  double emitterExponent = 0.0;  // 0: no [EMITTERS]
  double demandExponent = 0.0;   // 0: the file's
  double pipeExponent = 0.0;     // 0: the file's LeakExp column
  // The emitters' coefficient as written in the network's units; 0: the
  // coefficient that leaks 0.1 L/s at 30 m under the exponent.
  double emitterCoefficient = 0.0;
  // Run on the small networks alone (the two-loop network and the ring).
  bool small = false;
  // Towards the ends the reader takes: under the sanitizers only a sample.
  bool extreme = false;
};

const std::vector<int> allLaws{0, 1, 2, 3, 4, 5};
const std::vector<int> powerLaws{1, 4, 5};  // WAGNER, BBLAWN, EVRIALE

// Thresholds drawn per junction, seeded: one of the ten spans (the ID alone
// among them) and one of the three PMinimums. mt19937's output is the same
// on every platform, and the draws take it modulo small counts, so they are
// too.
std::vector<std::string> randomThresholds() {
  std::mt19937 rng(20261213);
  std::vector<std::string> lines;
  for (int k = 0; k < 997; ++k) {  // more than any network's junctions
    const std::uint32_t s = rng() % (std::size(spans) + 1);
    const std::uint32_t p = rng() % std::size(pminimums);
    lines.push_back(s == 0 ? "" : line(spans[s - 1].nm, pminimums[p].nm));
  }
  return lines;
}

std::vector<family> allFamilies() {
  std::vector<family> families;
  families.push_back({"IdOnly", {""}, allLaws});
  for (const span& s : spans) {
    for (const level& p : pminimums)
      families.push_back({std::string("Span") + s.name + "PMin" + p.name, {line(s.nm, p.nm)}, allLaws});
  }
  families.push_back({"Half0", {"0.5 0"}, allLaws});
  families.push_back({"Thirty25", {"30 25"}, allLaws});
  families.push_back({"Hundred0", {"100 0"}, allLaws});
  families.push_back({"RandomPerJunction", randomThresholds(), allLaws});
  families.push_back({"Mix", {"", "0.003 0", "0.004 0", "20 -10", "100 0", "0.5 0"}, allLaws});
  for (std::size_t x = 0; x < std::size(exponents); ++x) {
    for (const level& p : pminimums) {
      const std::string at = line(20000000000, p.nm);
      families.push_back({std::string("DemandExponent") + exponentNames[x] + "PMin" + p.name, {at}, powerLaws, 0.0,
                          exponents[x]});
      families.push_back(
          {std::string("EmitterExponent") + exponentNames[x] + "PMin" + p.name, {at}, allLaws, exponents[x]});
    }
    // Only BBLAWN leaks from pipes.
    families.push_back({std::string("PipeExponent") + exponentNames[x], {"20 0"}, {4}, 0.0, 0.0, exponents[x]});
  }
  // Emitters as a user may write them: coefficients from a hundredth to 50
  // in the network's units (litres a second at a metre) under exponents from
  // 0.05 to 6, which leak anything from a trickle to far more than the
  // supply: a junction then stands where its emitter takes what reaches it.
  for (std::size_t c = 0; c < std::size(emitterCoefficients); ++c) {
    for (std::size_t x = 0; x < std::size(emitterExponents); ++x) {
      for (const level& p : pminimums) {
        family f{std::string("Emitter") + emitterCoefficientNames[c] + "Exponent" + emitterExponentNames[x] + "PMin" +
                     p.name,
                 {line(20000000000, p.nm)}, allLaws, emitterExponents[x]};
        f.emitterCoefficient = emitterCoefficients[c];
        f.small = true;
        families.push_back(std::move(f));
      }
    }
  }
  for (const emitterLaw& law : extremeEmitters) {
    for (const level& p : pminimums) {
      family f{std::string("Emitter") + law.name + "PMin" + p.name, {line(20000000000, p.nm)}, allLaws, law.exponent};
      f.emitterCoefficient = law.coefficient;
      f.small = true;
      f.extreme = true;
      families.push_back(std::move(f));
    }
  }
  return families;
}

// The network of a file with a family's thresholds, emitters, exponents,
// and a status report (whose lines give the trials of each step). The added
// sections go before [END]: [EMITTERS] after [PDD_JUNCTIONS] (read before
// it, emitters would be dropped), [OPTIONS] after every junction's line,
// and after the file's own [OPTIONS] and [REPORT] so theirs do not stand.
// Read line by line: the library's matcher recurses once a line, which
// overflows the stack on a study-sized section.
std::string gridNetwork(const std::string& text, const family& f) {
  std::istringstream in(text);
  std::string out;
  std::string emitters;
  std::string section;
  std::size_t junction = 0;
  const double coefficient = f.emitterCoefficient > 0.0 ? f.emitterCoefficient
                             : f.emitterExponent > 0.0    ? emitterCoefficient(f.emitterExponent)
                                                          : 0.0;
  for (std::string row; std::getline(in, row);) {
    std::istringstream words(row.substr(0, row.find(';')));
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    if (!tokens.empty() && tokens[0][0] == '[') {
      section = tokens[0];
      for (char& ch : section) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (section == "[END]") break;
    } else if (section == "[PDD_JUNCTIONS]" && !tokens.empty()) {
      const std::string& t = f.thresholds[junction++ % f.thresholds.size()];
      out += " " + tokens[0] + (t.empty() ? "" : " " + t) + "\n";
      if (coefficient > 0.0) emitters += " " + tokens[0] + " " + number(coefficient) + " " + number(f.emitterExponent) + "\n";
      continue;
    } else if (section == "[PIPES]" && f.pipeExponent > 0.0 && tokens.size() >= 10) {
      const double scaled = std::stod(tokens[9]) * std::pow(30.0, std::stod(tokens[8]) - f.pipeExponent);
      tokens[8] = number(f.pipeExponent);
      tokens[9] = number(scaled);
      for (const std::string& w : tokens) out += " " + w;
      out += "\n";
      continue;
    }
    out += row + "\n";
  }
  if (!emitters.empty()) out += "\n[EMITTERS]\n" + emitters;
  if (f.demandExponent > 0.0) out += "\n[OPTIONS]\n EMITTER EXPONENT " + number(f.demandExponent) + "\n";
  out += "\n[REPORT]\n STATUS YES\n\n[END]\n";
  return out;
}

// The design under which the ring's emitter network once failed: five of
// its pipes made 50 mm, two 125 mm, one 250 mm.
std::vector<std::pair<std::string, std::string>> ringDesign() {
  return {{"4", "8"}, {"5", "1"}, {"16", "1"}, {"20", "1"}, {"23", "3"}, {"24", "1"}, {"29", "3"}};
}

// A network of the table and the design applied to it (loops: none).
struct tableNetwork {
  const char* source;
  study_designs::design design;
};

std::vector<tableNetwork> allNetworks() {
  std::vector<tableNetwork> networks{{"tests/data/threshold-loops.inp", {"loops", "plain", {}, false, {}}},
                                     {"examples/design-network.inp", {"design", "plain", {}, false, {}}},
                                     {"tests/data/study-shaped.inp", {"study", "plain", {}, false, {}}}};
  for (study_designs::design& d : study_designs::harshDesigns())
    networks.push_back({"tests/data/study-shaped.inp", std::move(d)});
  for (study_designs::design& d : study_designs::undersizedDesigns(4)) networks.push_back({"tests/data/study-shaped.inp", std::move(d)});
  return networks;
}

// The small networks: the two-loop network, and a ring of 32 junctions whose
// design leaves most of them short of water (its own reproducer's design).
std::vector<tableNetwork> smallNetworks() {
  return {{"tests/data/threshold-loops.inp", {"loops", "plain", {}, false, {}}},
          {"tests/data/ring32-tucciarelli-emitter.inp", {"ring", "short", ringDesign(), false, {}}}};
}

// Under the sanitizers an evaluation is some fifty times slower, and each
// test, run as a process of its own, takes a second or more to start: there
// the grid takes every fifth row, and a row runs the two-loop network and
// two other networks of the table, the rows taking them in turn, so the
// sample as a whole still reaches each.
// The rows towards the reader's ends, which show how the solver fares
// rather than what the sanitizers look for, take every twenty-fifth there.
constexpr std::size_t rowStride = underSanitizers ? 5 : 1;
constexpr std::size_t extremeRowStride = underSanitizers ? 25 : 1;

std::vector<std::size_t> networksOfRow(std::size_t row, std::size_t count) {
  std::vector<std::size_t> picked;
  if (!underSanitizers || count <= 3) {
    for (std::size_t k = 0; k < count; ++k) picked.push_back(k);
  } else {
    picked = {0, 1 + (2 * row) % (count - 1), 1 + (2 * row + 1) % (count - 1)};
  }
  return picked;
}

struct gridRow {
  int law = 0;
  std::size_t family = 0;
  std::size_t index = 0;
};

const std::vector<family>& families() {
  static const std::vector<family> all = allFamilies();
  return all;
}

std::vector<gridRow> allRows() {
  std::vector<gridRow> rows;
  std::size_t n = 0;
  std::size_t extremes = 0;
  for (std::size_t f = 0; f < families().size(); ++f) {
    for (int law : families()[f].laws) {
      const bool taken =
          families()[f].extreme ? extremes++ % extremeRowStride == 0 : n++ % rowStride == 0;
      if (taken) rows.push_back({law, f, rows.size()});
    }
  }
  return rows;
}

std::string rowName(const gridRow& r) {
  return std::string(invariants::lawNames[r.law]) + "_" + families()[r.family].name;
}

void PrintTo(const gridRow& r, std::ostream* os) { *os << rowName(r); }

// The most trials any step of the status report took, and the steps.
std::pair<int, int> worstTrials(const fs::path& report) {
  std::ifstream in(report);
  int worst = 0, steps = 0;
  for (std::string row; std::getline(in, row);) {
    const std::size_t at = row.find("alanced after ");
    if (at == std::string::npos) continue;
    worst = std::max(worst, std::atoi(row.c_str() + at + 14));
    ++steps;
  }
  return {worst, steps};
}

// How a network failed, from the failures its day recorded: the fatal one
// ends the day (trial limit, unbalanced step, solver error, ...), the
// others are law and balance checks.
std::string failureSummary(const ::testing::TestPartResultArray& results) {
  int checks = 0;
  std::string fatal, firstCheck;
  for (int k = 0; k < results.size(); ++k) {
    const ::testing::TestPartResult& r = results.GetTestPartResult(k);
    const std::string message = r.message();
    if (r.fatally_failed()) {
      // A step that took more than the trial limit counts as exceeded when it
      // converged all the same (in its last or extra trials), as unbalanced
      // when it did not.
      std::string how = message.find("\n  exceeded\n") != std::string::npos ? "over the trial limit, then converged"
                        : message.find("\n  unbalanced\n") != std::string::npos ? "unbalanced at the trial limit"
                        : message.find("runHydraulics") != std::string::npos    ? "solver error"
                                                                                : "fatal";
      const std::size_t at = message.rfind("at ");
      fatal = how + (at != std::string::npos ? " " + message.substr(at) : "");
    } else if (checks++ == 0) {
      firstCheck = message.substr(0, 400);
    }
  }
  std::string summary = fatal;
  if (checks > 0) {
    summary += (summary.empty() ? "" : "; ") + std::to_string(checks) + " law/balance check(s) missed, first: " + firstCheck;
  }
  return summary;
}

// The network as opened holds what the row sets: every pressure-driven
// junction its exponent (an emitter's, or the demand law's) and every
// leaking pipe its leak exponent. The row would otherwise pass on the
// file's own laws.
void expectRowTakesEffect(const hydra::model& m, const family& f) {
  const double exponent = f.emitterExponent > 0.0 ? f.emitterExponent : f.demandExponent;
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    const hydra::nodeRecord& node = m.nodes[static_cast<std::size_t>(i)];
    if (node.outflowModel == 0) continue;
    if (exponent > 0.0) {
      EXPECT_NEAR(1.0 / node.emitterHeadlossExponent, exponent, 1e-12 * exponent) << "junction " << i;
    }
    if (f.emitterExponent > 0.0) {
      EXPECT_GT(node.emitterCoefficient, 0.0) << "junction " << i;
    }
  }
  if (f.pipeExponent > 0.0) {
    for (int k = 1; k <= m.counts.linkCount; ++k)
      EXPECT_EQ(m.links[static_cast<std::size_t>(k)].leakExponent, f.pipeExponent) << "link " << k;
  }
}

class LawGrid : public ::testing::TestWithParam<gridRow> {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() / ("mirovandel_law_grid_" + rowName(GetParam()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(LawGrid, EveryStepConvergesWithinThirtyTrialsAndKeepsThePhysics) {
  const gridRow& row = GetParam();
  const family& f = families()[row.family];
  static const std::vector<tableNetwork> all = allNetworks();
  static const std::vector<tableNetwork> small = smallNetworks();
  const std::vector<tableNetwork>& networks = f.small ? small : all;
  int worst = 0;
  std::string worstWhere;
  int failed = 0;
  for (std::size_t k : networksOfRow(row.index, networks.size())) {
    const tableNetwork& network = networks[k];
    const study_designs::design& design = network.design;
    const std::string where = design.network + " " + design.name;
    std::ifstream in(study_designs::sourcePath(network.source));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path input = dir_ / "net.inp";
    const fs::path report = dir_ / "net.rpt";
    std::ofstream(input) << invariants::withLaw(gridNetwork(text, f), row.law);
    ::testing::TestPartResultArray results;
    {
      const ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      hydra::ardevan e;
      if (e.openModel(input.c_str(), report.c_str(), "") != 0) {
        (void)e.closeModel();
        ADD_FAILURE() << "the network does not open: " << std::ifstream(report).rdbuf();
      } else {
        expectRowTakesEffect(e.state(), f);
        std::unique_ptr<telvo::solutionModena> study;
        bool chosen = true;
        if (design.network != "loops") {
          study = std::make_unique<telvo::solutionModena>(&e);
          study->initialise();
          chosen = study_designs::chooseDesign(e, *study, design.pipes);
          EXPECT_TRUE(chosen) << "a pipe of the design is not in the network";
          if (chosen) (void)study->applyPipeChoices(0);
        }
        // Within 30 trials, not the default 200: a step that needs more is slow.
        const int limited = e.setOption(hydra::optionTrials, trialLimit);
        EXPECT_EQ(limited, 0);
        if (chosen && limited == 0) invariants::expectDayKeepsThePhysics(e, row.law, 10);
        (void)e.closeModel();
      }
    }
    const auto [trials, steps] = worstTrials(report);
    if (trials > worst) {
      worst = trials;
      worstWhere = where;
    }
    if (results.size() > 0) {
      ++failed;
      ADD_FAILURE() << where << " (worst step " << trials << " trials over " << steps
                    << " steps): " << failureSummary(results);
    }
  }
  std::cout << "[ law grid ] " << rowName(row) << ": worst step " << worst << " trials (" << worstWhere << ")"
            << (failed ? ", " + std::to_string(failed) + " network(s) failed" : "") << "\n";
}

INSTANTIATE_TEST_SUITE_P(Grid, LawGrid, ::testing::ValuesIn(allRows()),
                         [](const ::testing::TestParamInfo<gridRow>& info) { return rowName(info.param); });

// The ring's own reproducer: 24 of its 31 junctions at 7.9 / 7.9 (NONE's
// ramp at 7.9 m under every law), one emitter of 10 L/s at a metre under
// the exponent 0.3, and the design that leaves most of the ring short of
// water. The trial's settling once crept there by a thousandth of the step
// a round, and the unsettled trials took turns for 200 trials (the penalty
// line). Under its own law and three others, and with a span of 0.1 mm:
// every step within 30 trials, with the physics kept.
TEST(RingReproducer, ConvergesUnderItsDesign) {
  const fs::path dir = testTempRoot() / "mirovandel_ring_reproducer";
  fs::create_directories(dir);
  std::ifstream in(study_designs::sourcePath("tests/data/ring32-tucciarelli-emitter.inp"));
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const int law : {2, 1, 5, 3}) {
    for (const char* thresholds : {"7.9\t7.9", "7.9001\t7.9"}) {
      std::string text = std::regex_replace(original, std::regex("7\\.9\t7\\.9"), thresholds);
      const fs::path input = dir / "ring.inp";
      const fs::path report = dir / "ring.rpt";
      std::ofstream(input) << invariants::withLaw(text, law);
      hydra::ardevan e;
      ASSERT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0);
      telvo::solutionModena study(&e);
      study.initialise();
      ASSERT_TRUE(study_designs::chooseDesign(e, study, ringDesign()));
      (void)study.applyPipeChoices(0);
      ASSERT_EQ(e.setOption(hydra::optionTrials, trialLimit), 0);
      invariants::expectDayKeepsThePhysics(e, law, 10);
      (void)e.closeModel();
      const auto [trials, steps] = worstTrials(report);
      EXPECT_EQ(steps, 25) << invariants::lawNames[law] << " " << thresholds;
      EXPECT_LE(trials, trialLimit) << invariants::lawNames[law] << " " << thresholds;
    }
  }
  fs::remove_all(dir);
}

// The relative flow changes of the trials of each step, from a full status
// report.
std::vector<std::vector<double>> trialChanges(const fs::path& report) {
  std::vector<std::vector<double>> steps;
  std::ifstream in(report);
  bool open = false;
  for (std::string row; std::getline(in, row);) {
    const std::size_t at = row.find("relative flow change = ");
    if (at != std::string::npos && row.find("Trial") != std::string::npos) {
      if (!open) steps.emplace_back();
      open = true;
      steps.back().push_back(std::atof(row.c_str() + at + 23));
    } else if (row.find("alanced after ") != std::string::npos) {
      open = false;
    }
  }
  return steps;
}

// An under-sized design leaves junctions of the study network centimetres
// above PMinimum on the square root (the network's own BBLAWN) and its pipes
// leaking at a few centimetres of pressure, where a step that moves the
// heads by a millimetre moves an outflow by percent. The trial whose flows
// come within the accuracy also puts every outflow on its law, so no step
// spends a trial on the laws alone, and the day keeps its physics.
TEST(UnderSizedStudy, NoStepSpendsATrialOnTheLawsAlone) {
  const fs::path dir = testTempRoot() / "mirovandel_laws_alone";
  fs::create_directories(dir);
  std::ifstream in(study_designs::networkPath("study"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text = text.substr(0, text.find("[END]")) + "[REPORT]\n STATUS FULL\n[END]\n";
  const fs::path input = dir / "net.inp";
  const fs::path report = dir / "net.rpt";
  std::ofstream(input) << text;
  constexpr double accuracy = 1e-3;
  {
    hydra::ardevan e;
    ASSERT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0);
    double fileAccuracy = 0.0;
    ASSERT_EQ(e.getOption(hydra::optionAccuracy, &fileAccuracy), 0);
    ASSERT_EQ(fileAccuracy, accuracy);
    telvo::solutionModena study(&e);
    study.initialise();
    ASSERT_TRUE(study_designs::chooseDesign(e, study, study_designs::undersizedDesigns(1).front().pipes));
    (void)study.applyPipeChoices(0);
    invariants::expectDayKeepsThePhysics(e, 4, 10);
    (void)e.closeModel();
  }
  const std::vector<std::vector<double>> steps = trialChanges(report);
  EXPECT_EQ(steps.size(), 25u);
  int lawsAlone = 0;
  for (const std::vector<double>& changes : steps) {
    for (std::size_t k = 0; k + 1 < changes.size(); ++k) {
      if (changes[k] <= accuracy) ++lawsAlone;
    }
  }
  EXPECT_EQ(lawsAlone, 0);
  fs::remove_all(dir);
}

}  // namespace
