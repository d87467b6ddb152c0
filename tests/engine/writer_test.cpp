/*
 * Tests saving networks with the ardevan engine. Each test opens an input, saves it with saveModel
 * and reopens the saved file in a second engine. A saved file saved again must come out
 * byte-equal, and tables() dumps values read through the public getters so two engines compare as
 * strings. Fixed cases cover refusal codes, quoted identifiers, controls, copied sections and a
 * byte order mark. A parameterised suite runs roundTrips, each with an optional change before
 * saving and its own comparison. Every test works in its own directory under testTempRoot, kept
 * when the test fails.
 */
#include "engine/ardevan.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include "engine/model.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Reads a whole file into a string; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a directory named after it, so tests never share files. remove_all first
    // clears what a failed earlier run left behind.
    dir_ = testTempRoot() /
           ("mirovandel_writer_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // On failure the directory is kept, with its saved files and reports.
  void TearDown() override { if (!HasFailure()) fs::remove_all(dir_); }

  // Opens `input`, saves it as `output`; returns the save code.
  int openAndSave(hydra::ardevan& e, const fs::path& input, const fs::path& output) {
    // The report is named after the output's stem, so name.1.rpt and name.2.rpt from two opens in
    // one test do not overwrite each other.
    const fs::path report = dir_ / (output.stem().string() + ".rpt");
    // A failed open prints the report text next to the input path.
    EXPECT_EQ(e.openModel(input.c_str(), report.c_str(), ""), 0) << input << "\n" << slurp(report);
    return e.saveModel(output.c_str());
  }

  fs::path dir_;
};

// Every value the interface reads of every node and link, in user units.
std::string tables(hydra::ardevan& e) {
  std::ostringstream out;
  // Six significant digits, so both engines format their values the same way.
  out.precision(6);
  // Getter return codes are ignored: a failing getter leaves its zero default in the text, so two
  // engines match only if they fail alike.
  int nodes = 0, links = 0, patterns = 0, curves = 0, controls = 0;
  (void)e.getCount(hydra::countNodes, &nodes);
  (void)e.getCount(hydra::countLinks, &links);
  (void)e.getCount(hydra::countPatterns, &patterns);
  (void)e.getCount(hydra::countCurves, &curves);
  (void)e.getCount(hydra::countControls, &controls);
  out << nodes << ' ' << links << ' ' << patterns << ' ' << curves << ' ' << controls << '\n';
  // Fixed value codes passed to getNodeValue for every node; each value is written in this order.
  const int nodeCodes[] = {0, 1, 2, 3, 4, 8, 15, 17, 18, 19, 20, 21, 22, 100, 101, 120, 121, 122, 131};
  for (int i = 1; i <= nodes; ++i) {
    // Identifiers are read into 32-character buffers.
    char id[32];
    (void)e.getNodeId(i, id);
    out << id;
    for (int code : nodeCodes) {
      double v = 0.0;
      (void)e.getNodeValue(i, code, &v);
      out << ' ' << v;
    }
    out << '\n';
  }
  const int linkCodes[] = {0, 1, 2, 3, 4, 5, 100, 104, 103};
  for (int k = 1; k <= links; ++k) {
    char id[32];
    int type = -1, from = 0, to = 0;
    (void)e.getLinkId(k, id);
    (void)e.getLinkType(k, &type);
    (void)e.getLinkNodes(k, &from, &to);
    out << id << ' ' << type << ' ' << from << ' ' << to;
    for (int code : linkCodes) {
      double v = 0.0;
      (void)e.getLinkValue(k, code, &v);
      out << ' ' << v;
    }
    out << '\n';
  }
  for (int p = 1; p <= patterns; ++p) {
    int n = 0;
    (void)e.getPatternLength(p, &n);
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      (void)e.getPatternValue(p, j, &v);
      out << v << ' ';
    }
    out << '\n';
  }
  for (int c = 1; c <= controls; ++c) {
    int type = 0, link = 0, node = 0;
    double setting = 0.0, level = 0.0;
    (void)e.getControl(c, &type, &link, &setting, &node, &level);
    out << type << ' ' << link << ' ' << setting << ' ' << node << ' ' << level << '\n';
  }
  return out.str();
}

// Compares every .inp file under examples. The original input is never compared, only the first
// save with the save of that save. Both the file text and the values read through tables() must
// match.
TEST_F(WriterTest, SavedNetworksReadBackToTheSameModel) {
  const fs::path examples = fs::path(MIROVANDEL_SOURCE_DIR) / "examples";
  for (const auto& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() != ".inp") continue;
    const std::string name = entry.path().stem().string();
    hydra::ardevan first;
    ASSERT_EQ(openAndSave(first, entry.path(), dir_ / (name + ".1.inp")), 0) << name;
    hydra::ardevan second;
    ASSERT_EQ(openAndSave(second, dir_ / (name + ".1.inp"), dir_ / (name + ".2.inp")), 0) << name;
    // EXPECT_TRUE on == prints only the example name on a mismatch, not two whole files.
    EXPECT_TRUE(slurp(dir_ / (name + ".1.inp")) == slurp(dir_ / (name + ".2.inp"))) << name;
    EXPECT_EQ(tables(first), tables(second)) << name;
  }
}

// The saved design network must keep its [PDD] section with type BBLAWN and its [PDD_JUNCTIONS]
// section. Read back, link 1 keeps a leak exponent above 1 and its exact leak coefficient, and
// node 1 has model type 1.
TEST_F(WriterTest, DesignNetworkKeepsItsPressureDrivenSectionsAndLeakage) {
  const fs::path input = fs::path(MIROVANDEL_SOURCE_DIR) / "examples" / "design-network.inp";
  hydra::ardevan e;
  ASSERT_EQ(openAndSave(e, input, dir_ / "saved.inp"), 0);
  const std::string saved = slurp(dir_ / "saved.inp");
  EXPECT_NE(saved.find("[PDD]\n; Option\tValue\nType\tBBLAWN\n"), std::string::npos);
  EXPECT_NE(saved.find("[PDD_JUNCTIONS]"), std::string::npos);
  hydra::ardevan back;
  ASSERT_EQ(back.openModel((dir_ / "saved.inp").c_str(), (dir_ / "back.rpt").c_str(), ""), 0);
  double exponent = 0.0, coefficient = 0.0, original = 0.0;
  ASSERT_EQ(back.getLinkValue(1, hydra::linkLeakExponent, &exponent), 0);
  ASSERT_EQ(back.getLinkValue(1, hydra::linkLeakCoefficient, &coefficient), 0);
  ASSERT_EQ(e.getLinkValue(1, hydra::linkLeakCoefficient, &original), 0);
  EXPECT_GT(exponent, 1.0);
  EXPECT_DOUBLE_EQ(coefficient, original);
  int model = 0;
  ASSERT_EQ(back.getNodeModelType(1, &model), 0);
  EXPECT_EQ(model, 1);
}

// Saving over the open input, or over its report even with the name in other case, returns 301. A
// missing directory returns 308, and the input is left byte for byte as it was.
TEST_F(WriterTest, ASaveOverAnOpenFileIsRefused) {
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << "[JUNCTIONS]\nJ1 10 1\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 100 12 130\n[END]\n";
  const std::string before = slurp(input);
  hydra::ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), ""), 0);
  EXPECT_EQ(e.saveModel(input.c_str()), 301);
  EXPECT_EQ(e.saveModel((dir_ / "NET.RPT").c_str()), 301);
  EXPECT_EQ(e.saveModel((dir_ / "no" / "such" / "dir.inp").c_str()), 308);
  EXPECT_EQ(slurp(input), before);
}

// The quoted identifier "J 1", the control time 1:30:05, the rule text and the vertices survive a
// save; the comment inside [RULES] does not. A second save is byte-equal to the first.
TEST_F(WriterTest, DemandsQuotedIdsControlsAndCopiedSectionsSurvive) {
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << "[JUNCTIONS]\n\"J 1\" 10 5\nJ2 12\n"
                          "[RESERVOIRS]\nR1 50\n[TANKS]\nT1 20 3 1 8 10\n"
                          "[PIPES]\nP1 R1 \"J 1\" 100 12 130\nP2 \"J 1\" J2 100 12 130\nP3 J2 T1 50 8 120\n"
                          "[DEMANDS]\n\"J 1\" 3\n\"J 1\" 4 PAT\n"
                          "[PATTERNS]\nPAT 1 2\n"
                          "[CONTROLS]\nLINK P3 CLOSED AT TIME 1:30:05\nLINK P3 OPEN IF NODE T1 BELOW 2\n"
                          "[RULES]\n; a comment is not copied\nRULE 1\nIF TANK T1 LEVEL > 7\nTHEN PIPE P3 STATUS = CLOSED\n"
                          "[VERTICES]\nP1 1 2\nP1 3 4\n[END]\n";
  hydra::ardevan first;
  ASSERT_EQ(openAndSave(first, input, dir_ / "a.inp"), 0);
  const std::string saved = slurp(dir_ / "a.inp");
  EXPECT_NE(saved.find("\"J 1\""), std::string::npos);
  EXPECT_NE(saved.find("AT TIME 1:30:05"), std::string::npos);
  EXPECT_EQ(saved.find("a comment"), std::string::npos);
  EXPECT_NE(saved.find("RULE 1\nIF TANK T1 LEVEL > 7\n"), std::string::npos);
  EXPECT_NE(saved.find("P1 3 4\n"), std::string::npos);
  hydra::ardevan second;
  ASSERT_EQ(openAndSave(second, dir_ / "a.inp", dir_ / "b.inp"), 0);
  EXPECT_TRUE(saved == slurp(dir_ / "b.inp"));
  EXPECT_EQ(tables(first), tables(second));
  // The primary demand (the first one read) stays primary.
  double base = 0.0, pattern = 0.0;
  ASSERT_EQ(second.getNodeValue(1, hydra::nodeBaseDemand, &base), 0);
  ASSERT_EQ(second.getNodeValue(1, hydra::nodePattern, &pattern), 0);
  EXPECT_NEAR(base, 3.0, 1e-9);
  EXPECT_EQ(pattern, 0.0);
  int type = 0, link = 0, node = 0;
  double setting = 0.0, level = 0.0;
  ASSERT_EQ(second.getControl(1, &type, &link, &setting, &node, &level), 0);
  // The control time is read in seconds: 1 x 3600 + 30 x 60 + 5 = 5405.
  EXPECT_EQ(level, 5405.0);  // 1:30:05, not a second lost
}

// A byte order mark before a copied section's heading: the copy reads the
// file as the reader did, without the mark, so the section is kept.
TEST_F(WriterTest, AByteOrderMarkKeepsTheFirstCopiedSection) {
  const fs::path input = dir_ / "net.inp";
  // Written in binary mode, so the three mark bytes reach the file unchanged.
  std::ofstream(input, std::ios::binary) << "\xEF\xBB\xBF[VERTICES]\nP1 1 2\n[JUNCTIONS]\nJ1 10 1\n"
                                            "[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 100 12 130\n[END]\n";
  hydra::ardevan e;
  ASSERT_EQ(openAndSave(e, input, dir_ / "saved.inp"), 0);
  const std::string saved = slurp(dir_ / "saved.inp");
  EXPECT_NE(saved.find("[VERTICES]\nP1 1 2\n"), std::string::npos) << saved;
  // The saved file carries no byte order mark.
  EXPECT_EQ(saved.find("\xEF\xBB\xBF"), std::string::npos);
}

// ---- saved networks read back to an equal model ----

// Four junctions fed from one reservoir over a day (a quality analysis
// needs a duration); the rest comes from each case.
constexpr const char* fourJunctions =
    "[JUNCTIONS]\nJ1 10 5\nJ2 10 5\nJ3 10 5\nJ4 10 5\n[RESERVOIRS]\nR1 40\n"
    "[PIPES]\nP1 R1 J1 300 150 130\nP2 R1 J2 300 150 130\nP3 R1 J3 300 150 130\nP4 R1 J4 300 150 130\n"
    "[TIMES]\nDURATION 24\n";

// One parameter of RoundTripTest: a test name, the network text, an optional change to the opened
// engine, and the checks between the engine before saving and the one that read the save.
struct roundTrip {
  const char* name;
  std::string network;
  std::function<void(hydra::ardevan&)> change;  // applied before saving; may be empty
  std::function<void(hydra::ardevan& before, hydra::ardevan& after)> compare;
};

double nodeValue(hydra::ardevan& e, int index, int code) {
  double v = 0.0;
  EXPECT_EQ(e.getNodeValue(index, code, &v), 0) << "node " << index << " code " << code;
  return v;
}

// The exponent of a junction's outflow law, as written in a network file.
double exponentOf(const hydra::ardevan& e, int index) {
  // The engine stores the reciprocal of the file's exponent, so 0.8 is held as 1.25 and inverted
  // back here. state().nodes is indexed by the engine's node index.
  return 1.0 / e.state().nodes[static_cast<std::size_t>(index)].emitterHeadlossExponent;
}

// Opens, initialises and runs one hydraulic step. A failing ASSERT returns only from this helper,
// so the calling lambda keeps running.
void solveFirstStep(hydra::ardevan& e) {
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(0), 0);
  std::int32_t t = 0;
  ASSERT_EQ(e.runHydraulics(&t), 0);
}

const roundTrip roundTrips[] = {
    {"LimitingPotentialUnderAChemical",
     std::string(fourJunctions) +
         "[REACTIONS]\nORDER BULK 1\nGLOBAL BULK -0.5\nLIMITING POTENTIAL 5\n"
         "[OPTIONS]\nUNITS GPM\nQUALITY Chlorine mg/L\n[END]\n",
     {},
     [](hydra::ardevan& before, hydra::ardevan& after) {
       // 5 mg/L held per cubic foot: 28.317 litres a cubic foot.
       EXPECT_NEAR(before.state().options.limitingPotential, 5.0 * 28.317, 1e-9);
       EXPECT_NEAR(after.state().options.limitingPotential, before.state().options.limitingPotential, 1e-9);
     }},
    // J3 and J4 are read before EMITTER EXPONENT and take it; J1 and J2 are
    // read after it and keep the exponent 0.5 of every junction read.
    {"JunctionsReadAfterTheEmitterExponentKeepTheirOwn",
     std::string(fourJunctions) +
         "[PDD]\nType WAGNER\n[PDD_JUNCTIONS]\nJ3 20 0\n[EMITTERS]\nJ4 0.5\n"
         "[OPTIONS]\nUNITS LPS\nEMITTER EXPONENT 0.8\n[PDD_JUNCTIONS]\nJ1 20 0\n[EMITTERS]\nJ2 0.5\n[END]\n",
     {},
     [](hydra::ardevan& before, hydra::ardevan& after) {
       // Index 0 is padding, so j indexes directly. Read back, junctions listed under
       // [PDD_JUNCTIONS] have model type 1 and those under [EMITTERS] have 2.
       const double exponents[] = {0.0, 0.5, 0.5, 0.8, 0.8};
       const double models[] = {0.0, 1.0, 2.0, 1.0, 2.0};
       for (int j = 1; j <= 4; ++j) {
         EXPECT_NEAR(exponentOf(before, j), exponents[j], 1e-12) << "J" << j;
         EXPECT_NEAR(exponentOf(after, j), exponents[j], 1e-12) << "J" << j;
         EXPECT_EQ(nodeValue(after, j, hydra::nodeModelType), models[j]) << "J" << j;
       }
       // Solving both engines checks that the read-back network delivers each demand within a
       // relative 1e-6.
       solveFirstStep(before);
       solveFirstStep(after);
       for (int j = 1; j <= 4; ++j) {
         const double delivered = nodeValue(before, j, hydra::nodeDemand);
         EXPECT_GT(delivered, 0.0) << "J" << j;
         EXPECT_NEAR(nodeValue(after, j, hydra::nodeDemand), delivered, 1e-6 * delivered) << "J" << j;
       }
     }},
    {"PcriticalRaisedToAnRqtolReadBeforeIt",
     std::string("[OPTIONS]\nUNITS LPS\nRQTOL 0.001\n") + fourJunctions + "[PDD_JUNCTIONS]\nJ1 0 0\nJ2 12.345678 1.5\n[END]\n",
     {},
     [](hydra::ardevan& before, hydra::ardevan& after) {
       // J1's pressure limit of 0 is raised to the RQTOL of 0.001 read before it, and stays so
       // after the save. J2's 12.345678 and 1.5 come back to 1e-12.
       EXPECT_NEAR(nodeValue(before, 1, hydra::nodePcritical), 0.001, 1e-15);
       EXPECT_NEAR(nodeValue(after, 1, hydra::nodePcritical), 0.001, 1e-15);
       EXPECT_NEAR(nodeValue(after, 2, hydra::nodePcritical), 12.345678, 1e-12);
       EXPECT_NEAR(nodeValue(after, 2, hydra::nodePMinimum), 1.5, 1e-12);
     }},
    {"NamesGivenThroughTheInterface",
     std::string(fourJunctions) + "[END]\n",
     [](hydra::ardevan& e) {
       // Names containing blanks, set through the interface rather than read from a file, must
       // come back unchanged from the saved file.
       ASSERT_EQ(e.setQualityType(hydra::qualityChemical, "Copper salts", "ug/L", ""), 0);
       ASSERT_EQ(e.addPattern("night shift"), 0);
     },
     [](hydra::ardevan&, hydra::ardevan& after) {
       EXPECT_EQ(after.state().options.qualityType, hydra::qualityChemical);
       EXPECT_EQ(after.state().options.chemicalName, "Copper salts");
       EXPECT_EQ(after.state().options.chemicalUnits, "ug/L");
       int pattern = 0;
       EXPECT_EQ(after.getPatternIndex("night shift", &pattern), 0);
       EXPECT_EQ(pattern, 1);
     }},
};

// Lets the test framework print a case by its name instead of its bytes.
void PrintTo(const roundTrip& c, std::ostream* out) { *out << c.name; }

class RoundTripTest : public ::testing::TestWithParam<roundTrip> {
 protected:
  void SetUp() override {
    // One directory per case, named after the case.
    dir_ = testTempRoot() / ("mirovandel_round_trip_" + std::string(GetParam().name));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { if (!HasFailure()) fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(RoundTripTest, SavedNetworkReadsBackToAnEqualModel) {
  const roundTrip& c = GetParam();
  // The case's network is written to net.inp and opened. The optional change is applied, the model
  // is saved, the save is reopened, the case's own checks are run, and the save is repeated.
  std::ofstream(dir_ / "net.inp") << c.network;
  hydra::ardevan before;
  ASSERT_EQ(before.openModel((dir_ / "net.inp").c_str(), (dir_ / "net.rpt").c_str(), ""), 0)
      << slurp(dir_ / "net.rpt");
  if (c.change) c.change(before);
  ASSERT_EQ(before.saveModel((dir_ / "saved.inp").c_str()), 0);
  hydra::ardevan after;
  ASSERT_EQ(after.openModel((dir_ / "saved.inp").c_str(), (dir_ / "saved.rpt").c_str(), ""), 0)
      << slurp(dir_ / "saved.rpt") << slurp(dir_ / "saved.inp");
  c.compare(before, after);
  // Saved again, the network is written the same.
  ASSERT_EQ(after.saveModel((dir_ / "again.inp").c_str()), 0);
  // Saving the read-back model gives the same bytes as the first save.
  EXPECT_TRUE(slurp(dir_ / "saved.inp") == slurp(dir_ / "again.inp")) << slurp(dir_ / "saved.inp");
}

// Each instance takes the case's name, so every name in roundTrips must be a valid test name:
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Writer, RoundTripTest, ::testing::ValuesIn(roundTrips),
                         [](const ::testing::TestParamInfo<roundTrip>& info) { return std::string(info.param.name); });

}  // namespace
