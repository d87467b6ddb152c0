#include "engine/ardevan.h"
#include "engine/model.h"
#include "engine/reader.h"
#include "engine/report.h"
#include "engine/setup.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hydra;

const std::string sourceDir = MIROVANDEL_SOURCE_DIR;

struct opened {
  std::unique_ptr<model> m;
  int code = 0;
  std::string report;
};

// Reads a network file with the reader's passes the way opening a model
// does (sizing pass, allocation, defaults, rewind, data pass, error report),
// without the unit conversion, and collects the report lines.
opened readNetworkFile(const std::string& path) {
  opened o;
  o.m = std::make_unique<model>();
  model& m = *o.m;
  m.files.inputFile.reset(std::fopen(path.c_str(), "r"));
  EXPECT_TRUE(m.files.inputFile) << path;
  m.files.reportOwned.reset(std::tmpfile());
  m.files.reportFile = m.files.reportOwned.get();
  m.report.messagesOn = 1;
  int code = readSizes(m);
  if (code <= 100) code = std::max(code, allocateTables(m));
  if (code <= 100) {
    setDefaults(m);
    setReportDefaults(m);
    std::rewind(m.files.inputFile.get());
    code = std::max(code, readData(m));
  }
  if (code != 0) errorReport(m, code);
  o.code = code;
  std::FILE* f = m.files.reportFile;
  std::fflush(f);
  std::rewind(f);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) o.report.append(buffer, n);
  return o;
}

// A scratch path of the running test: tests run as parallel processes, so
// no two may share a file name.
std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "reader_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens a network file through the engine; the report without its page
// header.
int openWithEngine(const std::string& path, std::string& report) {
  const std::string reportPath = tempPath("report.txt");
  hydra::ardevan engine;
  const int code = engine.openModel(path.c_str(), reportPath.c_str(), "");
  engine.closeModel();
  report = readWhole(reportPath);
  const std::string header = "\n\f\n  Page 1";
  EXPECT_EQ(report.compare(0, header.size(), header), 0) << report;
  const std::size_t end = report.find('\n', header.size());
  report = end == std::string::npos ? std::string() : report.substr(end + 1);
  return code;
}

std::string writeTemp(const std::string& name, const std::string& text) {
  const std::string path = tempPath(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += "\n  " + t;
  return out;
}

const std::string inputError200 = "Input Error 200: one or more errors in input file.";

TEST(Reader, BadFilesGiveTheirMessages) {
  struct Case {
    const char* file;
    int code;
    std::vector<std::string> report;
  };
  const std::string longLine = "PT " + [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "1.0 ";
    return s;
  }();
  const Case cases[] = {
      {"unknown-section.inp", 200,
       {"Input Error 201: syntax error in following line of [Pipe] section:", "[JUN]\n", inputError200}},
      {"data-before-heading.inp", 200,
       {"Input Error 201: syntax error in following line of [] section:", "J0 100\n", inputError200}},
      {"missing-token.inp", 200,
       {"Input Error 201: syntax error in following line of [Pipe] section:", "P1 R1 J1 1000 12\n",
        inputError200}},
      {"illegal-number.inp", 200, {"Input Error 202: Pipe P2 contains illegal numeric value.", "", inputError200}},
      {"undefined-node.inp", 200, {"Input Error 203: Pipe P2 refers to undefined node.", "", inputError200}},
      {"undefined-pattern.inp", 200,
       {"Input Error 205: Junction J1 refers to undefined time pattern.", "", inputError200}},
      {"undefined-curve.inp", 200, {"Input Error 206: Pump PU1 refers to undefined curve.", "", inputError200}},
      {"demand-undefined-node.inp", 200,
       {"Input Error 208: Demand for Node specified for undefined Node R1.", "", inputError200}},
      {"emitter-not-junction.inp", 200,
       {"Input Error 209: illegal Emitter value for Node R1.", "", inputError200}},
      {"duplicate-id.inp", 200, {"Input Error 215: Junction J1 is a duplicate ID.", "", inputError200}},
      {"valve-at-tank.inp", 200,
       {"Input Error 219: Valve V1 illegally connected to a tank.", "", inputError200}},
      {"valve-pair.inp", 200,
       {"Input Error 220: Valve V2 illegally connected to another valve.", "", inputError200}},
      {"same-nodes.inp", 200, {"Input Error 222: Pipe P2 has same start and end nodes.", "", inputError200}},
      {"too-long-line.inp", 200,
       {"Input Error 214: following line of [Pattern] section contains too many characters:",
        longLine.substr(0, 999) + "\n", inputError200}},
      {"long-id.inp", 200,
       {"Input Error 218: following line of [Junction] section has an ID over 31 characters:",
        "Junction_with_a_name_of_32_chars 90 5\n", inputError200}},
      {"nul-in-id.inp", 200,
       {"Input Error 228: following line of [Junction] section contains a NUL character:", "J<NUL>2 90 5\n",
        inputError200}},
      {"carriage-return-lines.inp", 229,
       {"Input Error 229: input file lines end in a carriage return, not a line feed."}},
      {"mixing-fraction.inp", 200, {"Input Error 209: illegal Mixing value for Node T1.", "", inputError200}},
      {"quality-out-of-range.inp", 200,
       {"Input Error 209: illegal Quality value for Node J2.", "", inputError200}},
      {"pipe-nine-tokens.inp", 200,
       {"Input Error 201: syntax error in following line of [Pipe] section:",
        "P2 J1 J2 1000 10 100 0 Open 1.18\n", inputError200}},
      {"pdd-model.inp", 200,
       {"Input Error 213: illegal option value in [PDD] section:", "TYPE XYZ\n", inputError200}},
      {"emitter-exponent.inp", 200,
       {"Input Error 213: illegal option value in [Options] section:", "EMITTER EXPONENT 1e-300\n",
        inputError200}},
      {"leak-coefficient.inp", 200, {"Input Error 202: Pipe P2 contains illegal numeric value.", "", inputError200}},
      {"no-junctions.inp", 223, {"Input Error 223: not enough nodes in network"}},
      {"no-tanks.inp", 224, {"Input Error 224: no tanks or reservoirs in network."}},
      {"no-head-curve.inp", 200, {"Input Error 226: no head curve supplied for Pump PU1.", inputError200}},
      {"curve-x-values.inp", 200, {"Input Error 230: Curve C1 has nonincreasing x-values.", inputError200}},
      {"unconnected-junction.inp", 200, {"Input Error 233: Node J3 is unconnected.", inputError200}},
  };
  for (const Case& c : cases) {
    std::string report;
    EXPECT_EQ(openWithEngine(sourceDir + "/examples/bad/" + c.file, report), c.code) << c.file;
    EXPECT_EQ(report, lines(c.report)) << c.file;
  }
}

TEST(Reader, ExampleNetworksOpen) {
  for (const char* file : {"single-pipe.inp", "looped.inp", "tank-pump-valves.inp", "design-network.inp"}) {
    hydra::ardevan engine;
    const std::string reportPath = tempPath("report.txt");
    EXPECT_EQ(engine.openModel((sourceDir + "/examples/" + file).c_str(), reportPath.c_str(), ""), 0)
        << file << readWhole(reportPath);
    int nodes = 0, links = 0;
    EXPECT_EQ(engine.getCount(hydra::countNodes, &nodes), 0);
    EXPECT_EQ(engine.getCount(hydra::countLinks, &links), 0);
    if (std::string(file) == "design-network.inp") {
      EXPECT_EQ(nodes, 272);
      EXPECT_EQ(links, 317);
      int index = 0;
      EXPECT_EQ(engine.getNodeIndex("J268", &index), 0);
      EXPECT_EQ(index, 268);
      EXPECT_EQ(engine.getNodeIndex("R4", &index), 0);
      EXPECT_EQ(index, 272);
      EXPECT_EQ(engine.getLinkIndex("317", &index), 0);
      EXPECT_EQ(index, 317);
      int units = -1;
      EXPECT_EQ(engine.getFlowUnits(&units), 0);
      EXPECT_EQ(units, 5);  // LPS
    }
    engine.closeModel();
  }
}

// Every network we ship, the examples and the test networks, opens: no
// value a real network uses is beyond the limits of what can be computed.
TEST(Reader, EveryShippedNetworkOpens) {
  int opened = 0;
  for (const char* folder : {"/examples", "/tests/data"}) {
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir + folder)) {
      if (entry.path().extension() != ".inp") continue;
      std::string report;
      EXPECT_EQ(openWithEngine(entry.path().string(), report), 0) << entry.path() << report;
      ++opened;
    }
  }
  EXPECT_GE(opened, 13);
}

TEST(Reader, TenErrorsEndThePass) {
  opened o;
  o.code = openWithEngine(sourceDir + "/examples/bad/eleven-errors.inp", o.report);
  std::vector<std::string> expected;
  for (int i = 1; i <= 10; ++i) {
    expected.push_back("Input Error 208: Coordinate specified for undefined Node X" + std::to_string(i) + ".");
    expected.push_back("");
  }
  expected.push_back(inputError200);
  EXPECT_EQ(o.code, 200);
  EXPECT_EQ(o.report, lines(expected));
}

const char* const smallNetwork =
    "[TITLE]\n"
    "  First title line\n"
    "A title line far longer than seventy-nine characters, which is cut where the limit is\n"
    "Third\r\n"
    "Fourth is ignored\n"
    "[junc]\n"
    "\"Node A\" 100 5 ; a comment\n"
    "J2 90\n"
    "[RESERVOIRSXYZ]\n"
    "R1 200\n"
    "[PIPES]\n"
    "P1 R1 \"Node A\" 1000 12 100\n"
    "P2 \"Node A\" J2 1000 10 100\n"
    "[PATTERNS]\n"
    "1 1.1 1.2\n"
    "PX 3\n"
    "1 1.3\n"
    "[CURVES]\n"
    "C1 0 10\n"
    "C1 5 8\n"
    "[END]\n"
    "[JUNCTIONS]\n"
    "J9 100\n";

TEST(Reader, SizesTitlesHeadingsAndPatternTables) {
  const opened o = readNetworkFile(writeTemp("reader_small.inp", smallNetwork));
  ASSERT_EQ(o.code, 0) << o.report;
  const model& m = *o.m;
  EXPECT_EQ(m.sizes.maxJunctions, 2);  // nothing after [END] counts
  EXPECT_EQ(m.sizes.maxTanks, 1);
  EXPECT_EQ(m.sizes.maxNodes, 3);
  EXPECT_EQ(m.sizes.maxLinks, 2);
  EXPECT_EQ(m.sizes.maxPatterns, 2);
  EXPECT_EQ(m.sizes.maxCurves, 1);
  EXPECT_EQ(m.counts.nodeCount, 3);
  EXPECT_EQ(m.nodeIdTable.find("Node A"), 1);
  EXPECT_EQ(m.nodeIdTable.find("R1"), 3);
  EXPECT_EQ(m.nodes[1].demands.at(0).baseDemand, 5.0);

  EXPECT_EQ(m.options.titleLines[0], "  First title line ");
  EXPECT_EQ(m.options.titleLines[1],
            "A title line far longer than seventy-nine characters, which is cut where the li");
  EXPECT_EQ(m.options.titleLines[2], "Third ");

  ASSERT_EQ(m.patterns.size(), 3u);
  EXPECT_EQ(m.patterns[0].factors, (std::vector<double>{1.0}));
  EXPECT_EQ(m.patterns[1].id, "1");
  EXPECT_EQ(m.patterns[1].factors, (std::vector<double>{1.1, 1.2, 1.3}));
  EXPECT_EQ(m.patterns[2].factors, (std::vector<double>{3.0}));
  EXPECT_EQ(m.options.defaultPattern, 1);
  EXPECT_EQ(m.curves[1].id, "C1");
  EXPECT_EQ(m.curves[1].xValues, (std::vector<double>{0, 5}));
  EXPECT_EQ(m.curves[1].yValues, (std::vector<double>{10, 8}));
  EXPECT_TRUE(o.report.empty()) << o.report;
}

TEST(Reader, PatternCountIsRaisedToOne) {
  const opened o = readNetworkFile(
      writeTemp("reader_nopattern.inp", "[JUNCTIONS]\nJ1 1\n[RESERVOIRS]\nR1 9\n[PIPES]\nP1 R1 J1 1 1 1\n"));
  ASSERT_EQ(o.code, 0) << o.report;
  EXPECT_EQ(o.m->sizes.maxPatterns, 1);
  EXPECT_EQ(o.m->counts.patternCount, 1);
  EXPECT_EQ(o.m->options.defaultPattern, 0);
}

TEST(Reader, LineLengthLimit) {
  // 999 characters (with a carriage return before the line feed) are a
  // line; 1000 are too many, and the rest of such a line never becomes a
  // line of its own.
  std::string exact = "J2 90 ; " + std::string(999 - 8, 'x');
  std::string over = "J3 90 ; " + std::string(1000 - 8 + 40, 'x') + " J4 1";
  const std::string text = "[JUNCTIONS]\nJ1 1\n" + exact + "\r\n" + over + "\n[RESERVOIRS]\nR1 9\n" +
                           "[PIPES]\nP1 R1 J1 1 1 1\nP2 J1 J2 1 1 1\n";
  const opened o = readNetworkFile(writeTemp("reader_long.inp", text));
  EXPECT_EQ(o.code, 200);
  EXPECT_EQ(o.report, lines({"Input Error 214: following line of [Junction] section contains too many characters:",
                             over.substr(0, 999) + "\n", inputError200}));
  EXPECT_EQ(o.m->sizes.maxJunctions, 2);
  EXPECT_EQ(o.m->nodeIdTable.find("J2"), 2);
}

TEST(Reader, MessagesNeverRepeatMoreThanAnIdOfAToken) {
  const std::string id(200, 'N');
  const opened o = readNetworkFile(writeTemp(
      "reader_longobject.inp",
      "[JUNCTIONS]\nJ1 1\n[RESERVOIRS]\nR1 9\n[PIPES]\nP1 R1 J1 1 1 1\n[DEMANDS]\n" + id + " 5\n"));
  EXPECT_EQ(o.report, lines({"Input Error 208: Demand for Node specified for undefined Node " + id.substr(0, 31) + ".",
                             "", inputError200}));
}

TEST(Reader, PumpCurveParameters) {
  const std::string text =
      "[JUNCTIONS]\nJ1 0\nJ2 0\nJ3 0\nJ4 0\n[RESERVOIRS]\nR1 10\n[PIPES]\nP1 R1 J1 1 1 1\n"
      "[PUMPS]\nPU1 J1 J2 HEAD C3\nPU2 J2 J3 HEAD C2\nPU3 J3 J4 POWER 50\n"
      "[CURVES]\nC3 0 250\nC3 600 200\nC3 1200 100\nC2 100 80\nC2 300 50\n";
  const opened o = readNetworkFile(writeTemp("reader_pumps.inp", text));
  ASSERT_EQ(o.code, 0) << o.report;
  // Three points from zero flow: h = 250 - b q^c through (600, 200) and
  // (1200, 100): c = ln(150 / 50) / ln 2, b = 50 / 600^c.
  const pumpRecord& p1 = o.m->pumps[1];
  const double c = std::log(3.0) / std::log(2.0);
  const double b = 50.0 / std::pow(600.0, c);
  EXPECT_EQ(p1.curveType, 1);
  EXPECT_NEAR(p1.curveExponent, c, 1e-12);
  EXPECT_NEAR(p1.curveCoefficient, b, 1e-15);
  EXPECT_EQ(p1.shutoffHead, -250.0);
  EXPECT_NEAR(p1.maxFlow, std::pow(250.0 / b, 1.0 / c), 1e-6);
  EXPECT_EQ(p1.maxHead, 250.0);
  EXPECT_EQ(p1.initialFlow, 600.0);
  const pumpRecord& p2 = o.m->pumps[2];
  EXPECT_EQ(p2.curveType, 2);
  EXPECT_EQ(p2.maxFlow, 300.0);
  EXPECT_EQ(p2.initialFlow, 200.0);
  EXPECT_EQ(p2.maxHead, 80.0);
  const pumpRecord& p3 = o.m->pumps[3];
  EXPECT_EQ(p3.curveType, 0);
  EXPECT_DOUBLE_EQ(p3.curveCoefficient, -8.814 * 50.0);
  EXPECT_EQ(p3.curveExponent, -1.0);
  EXPECT_EQ(p3.maxFlow, 1e10);

  // One design point (1500, 100): shutoff head 1.33334 x 100, and the curve
  // falls to no head at twice the flow, so its greatest flow is 3000.
  const opened single = readNetworkFile(writeTemp(
      "reader_onepoint.inp",
      "[JUNCTIONS]\nJ1 0\nJ2 0\n[RESERVOIRS]\nR1 10\n[PIPES]\nP1 R1 J1 1 1 1\n"
      "[PUMPS]\nPU1 J1 J2 HEAD C1\n[CURVES]\nC1 1500 100\n"));
  ASSERT_EQ(single.code, 0) << single.report;
  const pumpRecord& p4 = single.m->pumps[1];
  EXPECT_EQ(p4.curveType, 1);
  EXPECT_DOUBLE_EQ(p4.shutoffHead, -133.334);
  EXPECT_DOUBLE_EQ(p4.maxHead, 133.334);
  EXPECT_EQ(p4.initialFlow, 1500.0);
  EXPECT_NEAR(p4.maxFlow, 3000.0, 1e-9);
  // Through the design point: 133.334 - r 1500^c = 100; exponent near 2
  // since 133.334 / 33.334 is nearly 4.
  EXPECT_NEAR(133.334 - p4.curveCoefficient * std::pow(1500.0, p4.curveExponent), 100.0, 1e-9);
  EXPECT_NEAR(p4.curveExponent, 2.0, 1e-4);
  // A design point of no head fits no curve.
  const opened flatPoint = readNetworkFile(writeTemp(
      "reader_onepointflat.inp",
      "[JUNCTIONS]\nJ1 0\nJ2 0\n[RESERVOIRS]\nR1 10\n[PIPES]\nP1 R1 J1 1 1 1\n"
      "[PUMPS]\nPU1 J1 J2 HEAD C1\n[CURVES]\nC1 1500 0\n"));
  EXPECT_EQ(flatPoint.report, lines({"Input Error 227: invalid head curve for Pump PU1.", inputError200}));

  // Custom heads that do not fall give 227.
  const opened flat = readNetworkFile(writeTemp(
      "reader_flat.inp",
      "[JUNCTIONS]\nJ1 0\nJ2 0\n[RESERVOIRS]\nR1 10\n[PIPES]\nP1 R1 J1 1 1 1\n"
      "[PUMPS]\nPU9 J1 J2 HEAD C1\n[CURVES]\nC1 1 100\nC1 2 100\nC1 3 80\n"));
  EXPECT_EQ(flat.report, lines({"Input Error 227: invalid head curve for Pump PU9.", inputError200}));
}

TEST(Reader, FitPowerCurveRejectsCurvesThatDoNotFall) {
  double a = 0, b = 0, c = 0;
  EXPECT_TRUE(fitPowerCurve(100, 80, 40, 10, 20, a, b, c));
  EXPECT_FALSE(fitPowerCurve(100, 100, 40, 10, 20, a, b, c));
  EXPECT_FALSE(fitPowerCurve(100, 80, 40, 20, 20, a, b, c));
  EXPECT_FALSE(fitPowerCurve(0, -1, -2, 10, 20, a, b, c));
  // Exponent above 20: (100 - 0) / (100 - 99.99999) over a flow ratio of 2.
  EXPECT_FALSE(fitPowerCurve(100, 99.9999, 0, 10, 11, a, b, c));
}

TEST(Reader, DesignNetwork) {
  const opened o = readNetworkFile(sourceDir + "/examples/design-network.inp");
  ASSERT_EQ(o.code, 0) << o.report;
  const model& m = *o.m;
  EXPECT_EQ(m.counts.nodeCount, 272);
  EXPECT_EQ(m.counts.junctionCount, 268);
  EXPECT_EQ(m.counts.tankCount, 4);
  EXPECT_EQ(m.counts.linkCount, 317);
  EXPECT_EQ(m.counts.pipeLinkCount, 317);
  for (int j = 1; j <= 268; ++j) {
    ASSERT_EQ(m.nodes[static_cast<std::size_t>(j)].id, "J" + std::to_string(j));
    EXPECT_EQ(m.nodes[static_cast<std::size_t>(j)].outflowModel, 1);
    EXPECT_EQ(m.nodes[static_cast<std::size_t>(j)].pCritical, 20.0);
    EXPECT_EQ(m.nodes[static_cast<std::size_t>(j)].pMinimum, 0.0);
  }
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(m.nodes[static_cast<std::size_t>(268 + r)].id, "R" + std::to_string(r));
  const int special = m.linkIdTable.find("330");
  EXPECT_GT(special, 0);
  EXPECT_NE(special, 317);
  EXPECT_EQ(m.linkIdTable.find("317"), 317);
  for (int k = 1; k <= 317; ++k) {
    const linkRecord& l = m.links[static_cast<std::size_t>(k)];
    EXPECT_EQ(l.type, PIPE);
    EXPECT_EQ(l.initialStatus, OPEN);
    EXPECT_EQ(l.leakExponent, 1.18);
    EXPECT_GT(l.leakCoefficient, 0.0);
    EXPECT_LT(l.leakCoefficient, 1e-7);
    if (k != special) {
      EXPECT_EQ(l.id, std::to_string(k));
    }
  }
  EXPECT_EQ(m.options.pddModel, 4);
  EXPECT_EQ(m.patterns.at(1).factorCount(), 24);
  EXPECT_EQ(m.options.defaultPattern, 1);
}

}  // namespace

namespace {

// Damaged copies of the example networks (bytes replaced, lines cut or
// repeated) must each give a code, never a crash or an overrun.
TEST(Reader, DamagedFilesGiveCodesNotCrashes) {
  const std::string damage[] = {"[", "]", "\"", ";", " ", "\n", "-1", "1e999", "[END]", "[PUMPS]",
                                "[CURVES]", "[RULES]", "RULE", "0", "x"};
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (const char* file : {"looped.inp", "tank-pump-valves.inp"}) {
    const std::string original = readWhole(sourceDir + "/examples/" + file);
    for (int round = 0; round < 60; ++round) {
      std::string text = original;
      for (int k = 0; k < 4; ++k) {
        const std::size_t at = next() % text.size();
        const std::string& piece = damage[next() % std::size(damage)];
        if (next() % 2 == 0) {
          text.replace(at, std::min<std::size_t>(piece.size(), text.size() - at), piece);
        } else {
          text.insert(at, piece);
        }
      }
      std::string report;
      const int code = openWithEngine(writeTemp("reader_damaged.inp", text), report);
      EXPECT_TRUE(code == 0 || code == 200 || code == 223 || code == 224) << code << "\n" << text;
    }
  }
}

}  // namespace

namespace {

// Tanks take the node indices after every junction of the file, so
// settings read before (some of) the junctions must still find their tank.
TEST(Reader, TankSettingsBeforeJunctionsLandOnTheirTank) {
  const std::string text =
      "[TANKS]\nT1 0 5 0 10 20\nT2 0 5 0 10 20\nT3 0 5 0 10 20\n"
      "[MIXING]\nT1 FIFO\nT2 2COMP 0.25\n"
      "[REACTIONS]\nTANK T1 -0.5\nTANK T2 -0.7\n"
      "[QUALITY]\nT1 T2 0.8\n"
      "[JUNCTIONS]\nJ1 0 1\n"
      "[PIPES]\nP1 T1 J1 100 12 100\nP2 T2 J1 100 12 100\nP3 T3 J1 100 12 100\n";
  const opened o = readNetworkFile(writeTemp("tanks_first.inp", text));
  ASSERT_EQ(o.code, 0) << o.report;
  const model& m = *o.m;
  ASSERT_EQ(m.tanks.size(), 4u);
  EXPECT_EQ(m.nodes[static_cast<std::size_t>(m.tanks[1].node)].id, "T1");
  EXPECT_EQ(m.tanks[1].mixModel, 2);  // FIFO
  EXPECT_EQ(m.tanks[1].mixZoneVolume, 1.0);
  EXPECT_EQ(m.tanks[1].tankBulkCoefficient, -0.5);
  EXPECT_EQ(m.tanks[2].mixModel, 1);  // 2COMP
  EXPECT_EQ(m.tanks[2].mixZoneVolume, 0.25);
  EXPECT_EQ(m.tanks[2].tankBulkCoefficient, -0.7);
  EXPECT_EQ(m.tanks[3].mixModel, 0);
  EXPECT_EQ(m.tanks[3].tankBulkCoefficient, missingValue);
  // A range over the nodes read so far reaches the tanks too.
  EXPECT_EQ(m.nodes[2].initialQuality, 0.8);
  EXPECT_EQ(m.nodes[3].initialQuality, 0.8);
  EXPECT_EQ(m.nodes[4].initialQuality, 0.0);
  EXPECT_EQ(m.nodes[1].initialQuality, 0.0);
}

// A second [JUNCTIONS] section after the tank and its mixing line: the tank
// is node 3 of 3 while only one junction has been read.
TEST(Reader, SplitJunctionSectionsKeepTheTankRecord) {
  const opened o = readNetworkFile(sourceDir + "/tests/data/tank-mixing-split-junctions.inp");
  ASSERT_EQ(o.code, 0) << o.report;
  const model& m = *o.m;
  EXPECT_EQ(m.nodeIdTable.find("T1"), 3);
  ASSERT_EQ(m.tanks.size(), 2u);
  EXPECT_EQ(m.tanks[1].node, 3);
  EXPECT_EQ(m.tanks[1].mixModel, 2);  // FIFO
}

// Sizes beyond the range of a double once turned into areas and volumes in
// internal units (feet; metres are the larger numbers) are refused.
TEST(Reader, TankSizesMustStayFinite) {
  struct Case {
    const char* name;
    std::string tankLine;
    std::string extra;
    std::vector<std::string> report;
  };
  const std::string tank202 = "Input Error 202: Tank T1 contains illegal numeric value.";
  const Case cases[] = {
      {"diameter", "T1 0 5 0 10 1.4e154", "", {tank202, "", inputError200}},
      // Finite in feet, but not once metres become feet.
      {"metric_diameter", "T1 0 5 0 10 5e153", "", {tank202, "", inputError200}},
      {"level", "T1 0 5 0 1e300 1e10", "", {tank202, "", inputError200}},
      {"min_volume", "T1 0 5 0 10 20 1.7e307", "", {tank202, "", inputError200}},
      // A mixing zone is at most the whole tank: a larger fraction is
      // refused as it is read, whatever the tank's size.
      {"mixing", "T1 0 5 0 10 20", "[MIXING]\nT1 2COMP 1e306\n",
       {"Input Error 209: illegal Mixing value for Node T1.", "", inputError200}},
      {"volume_curve", "T1 0 5 0 10 0 0 V1", "[CURVES]\nV1 0 -1e308\nV1 10 1e308\n",
       {tank202, "", inputError200}},
      {"curve_mixing", "T1 0 5 0 10 0 0 V1", "[CURVES]\nV1 0 0\nV1 10 1e300\n[MIXING]\nT1 2COMP 1e10\n",
       {"Input Error 209: illegal Mixing value for Node T1.", "", inputError200}},
  };
  for (const Case& c : cases) {
    const std::string text = "[JUNCTIONS]\nJ1 0 1\n[TANKS]\n" + c.tankLine +
                             "\n[PIPES]\nP1 T1 J1 100 12 100\n" + c.extra;
    const opened o = readNetworkFile(writeTemp(std::string(c.name) + ".inp", text));
    EXPECT_EQ(o.code, 200) << c.name;
    EXPECT_EQ(o.report, lines(c.report)) << c.name;
  }
  // Large but finite sizes are still a tank.
  const opened big = readNetworkFile(writeTemp(
      "big.inp", "[JUNCTIONS]\nJ1 0 1\n[TANKS]\nT1 0 5 0 10 1e100\n[MIXING]\nT1 2COMP 0.5\n"
                 "[PIPES]\nP1 T1 J1 100 12 100\n"));
  EXPECT_EQ(big.code, 0) << big.report;
}

// An elevation beyond the range of a double in feet would give infinite
// pressures in every result: refused where it is read, for every kind of node.
TEST(Reader, NodeElevationsMustStayFinite) {
  struct Case {
    const char* name;
    std::string junction, reservoir, tank;
    std::string form;
  };
  const Case cases[] = {
      {"junction", "J1 1e308 1", "R1 100", "T1 0 5 0 10 20", "Junction J1"},
      {"reservoir", "J1 0 1", "R1 -1e308", "T1 0 5 0 10 20", "Reservoir R1"},
      {"tank", "J1 0 1", "R1 100", "T1 1e308 5 0 10 20", "Tank T1"},
  };
  for (const Case& c : cases) {
    const std::string text = "[JUNCTIONS]\n" + c.junction + "\n[RESERVOIRS]\n" + c.reservoir + "\n[TANKS]\n" +
                             c.tank + "\n[PIPES]\nP1 R1 J1 100 12 100\nP2 T1 J1 100 12 100\n";
    const opened o = readNetworkFile(writeTemp(std::string(c.name) + "-elevation.inp", text));
    EXPECT_EQ(o.code, 200) << c.name;
    EXPECT_EQ(o.report, lines({"Input Error 202: " + c.form + " contains illegal numeric value.", "", inputError200}))
        << c.name;
  }
  // Large but finite in feet is still a node.
  const opened big = readNetworkFile(writeTemp(
      "big-elevation.inp", "[JUNCTIONS]\nJ1 1e300 1\n[RESERVOIRS]\nR1 100\n[PIPES]\nP1 R1 J1 100 12 100\n"));
  EXPECT_EQ(big.code, 0) << big.report;
}

// Something that is no regular file has no end: it is refused as a file
// that cannot be opened, at once.
TEST(Reader, OnlyRegularFilesAreRead) {
  const std::string fifo = tempPath("fifo.inp");
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = tempPath("zero.inp");
  std::remove(zero.c_str());
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {fifo, zero, tempPath("missing.inp")}) {
    hydra::ardevan engine;
    EXPECT_EQ(engine.openModel(path.c_str(), tempPath("report.txt").c_str(), ""), errOpenInput) << path;
    engine.closeModel();
  }
  std::remove(fifo.c_str());
  std::remove(zero.c_str());
}

// Pattern and curve IDs are registered once; a later line of a known ID
// continues its entry, and the two name spaces are apart.
TEST(Reader, PatternAndCurveIdsAreRegisteredOnce) {
  model m;
  m.sizes.maxPatterns = -1;
  ASSERT_EQ(addPatternId(m, ""), 0);
  for (const char* id : {"P1", "P2", "P1", "p1", "P2", "P3", "P1"}) ASSERT_EQ(addPatternId(m, id), 0);
  for (const char* id : {"P1", "C1", "P1"}) ASSERT_EQ(addCurveId(m, id), 0);
  EXPECT_EQ(m.sizes.maxPatterns, 4);
  EXPECT_EQ(m.sizes.maxCurves, 2);
  const std::pair<const char*, int> patterns[] = {{"", 0}, {"P1", 1}, {"P2", 2}, {"p1", 3}, {"P3", 4}};
  for (const auto& [id, index] : patterns) {
    const int e = findPatternEntry(m, id);
    ASSERT_GE(e, 0) << id;
    EXPECT_EQ(m.reader.patternList[static_cast<std::size_t>(e)].index, index) << id;
  }
  EXPECT_EQ(findPatternEntry(m, "C1"), -1);
  EXPECT_EQ(m.reader.curveList[static_cast<std::size_t>(findCurveEntry(m, "C1"))].index, 2);
  m.reader.clearLists();
  EXPECT_EQ(findPatternEntry(m, "P1"), -1);
  EXPECT_EQ(findCurveEntry(m, "P1"), -1);
}

}  // namespace

namespace {

// The data pass takes the lines the sizing pass split; without them (the
// split text freed) it reads the rewound file itself, with the same result.
TEST(Reader, DataPassReadsTheFileItselfWhenNoSizingPassSplitIt) {
  const std::string path = writeTemp("again.inp", smallNetwork);
  for (const bool split : {true, false}) {
    model m;
    m.files.inputFile.reset(std::fopen(path.c_str(), "r"));
    ASSERT_EQ(readSizes(m), 0);
    ASSERT_EQ(allocateTables(m), 0);
    setDefaults(m);
    setReportDefaults(m);
    if (!split) {
      m.reader.text.clear();
      m.reader.lines.clear();
      m.reader.textRead = false;
    }
    std::rewind(m.files.inputFile.get());
    ASSERT_EQ(readData(m), 0) << split;
    EXPECT_EQ(m.counts.nodeCount, 3) << split;
    EXPECT_EQ(m.nodeIdTable.find("Node A"), 1) << split;
    EXPECT_EQ(m.options.titleLines[2], "Third ") << split;
    EXPECT_EQ(m.patterns[1].factors, (std::vector<double>{1.1, 1.2, 1.3})) << split;
    EXPECT_TRUE(m.reader.text.empty() && m.reader.lines.empty()) << split;  // freed after the pass
  }
}

}  // namespace

namespace {

// Lines of the ignored sections never count or fail, but an over-long one
// is still reported, and a heading among them still opens its section.
TEST(Reader, IgnoredSectionsKeepTheirHeadingsAndLongLines) {
  const std::string longLine(1200, 'y');
  const opened o = readNetworkFile(writeTemp(
      "ignored.inp", "[JUNCTIONS]\nJ1 0 1\n[RESERVOIRS]\nR1 10\n[LABELS]\n1 2 \"x\"\n[PIPES]\nP1 R1 J1 1 1 1\n"
                     "[TAGS]\nNODE J1 t\n" + longLine + "\n[ROUGHNESS]\nP1 5\n"));
  EXPECT_EQ(o.code, 200);
  EXPECT_EQ(o.m->counts.linkCount, 1);
  EXPECT_EQ(o.report, lines({"Input Error 214: following line of [Tag] section contains too many characters:",
                             longLine.substr(0, 999) + "\n", inputError200}));
}

}  // namespace

namespace {

using namespace std::string_literals;

const std::string twoJunctions =
    "[JUNCTIONS]\nJ1 0 1\nJ2 0 1\n[RESERVOIRS]\nR1 10\n[PIPES]\nP1 R1 J1 1 1 1\nP2 J1 J2 1 1 1\n";

// A network saved with a UTF-8 byte order mark reads as if the mark were not
// there; a mark anywhere else is no part of the format.
TEST(Reader, AByteOrderMarkAtTheStartIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  const opened o = readNetworkFile(writeTemp("mark.inp", mark + smallNetwork));
  ASSERT_EQ(o.code, 0) << o.report;
  EXPECT_EQ(o.m->options.titleLines[0], "  First title line ");
  EXPECT_EQ(o.m->counts.nodeCount, 3);
  EXPECT_EQ(o.m->nodeIdTable.find("Node A"), 1);

  const opened later = readNetworkFile(writeTemp("late-mark.inp", twoJunctions + mark + "[TIMES]\n"));
  EXPECT_EQ(later.report, lines({"Input Error 201: syntax error in following line of [Pipe] section:",
                                 mark + "[TIMES]\n", inputError200}));
}

// Lines that end in a carriage return alone would be read as one line: the
// file is refused with a message that says so, before anything is counted.
// A carriage return before the line feed, blanks or not, is a line end.
TEST(Reader, LinesEndedByACarriageReturnAloneAreRefused) {
  std::string crOnly = twoJunctions;
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  std::string crlf;
  for (const char c : twoJunctions) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
  const std::string longCrOnly = "[TITLE]\r" + std::string(1200, 'x') + "\r" + crOnly;
  const std::string cr229 = "Input Error 229: input file lines end in a carriage return, not a line feed.";
  struct Case {
    const char* name;
    std::string text;
    int code;
    std::string report;
  };
  const Case cases[] = {
      {"cr-only", crOnly, 229, lines({cr229})},
      {"cr-only-long", longCrOnly, 229, lines({cr229})},
      {"one-line", twoJunctions + "[TIMES]\rDURATION 24\n", 229, lines({cr229})},
      {"in-a-comment", twoJunctions + "; note\r[TIMES]\n", 229, lines({cr229})},
      {"crlf", crlf, 0, ""},
      {"cr-blanks-lf", twoJunctions + "[TIMES]\r \t\r\nDURATION 24\r", 0, ""},
  };
  for (const Case& c : cases) {
    std::string report;
    EXPECT_EQ(openWithEngine(writeTemp(std::string(c.name) + ".inp", c.text), report), c.code) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(report, c.report) << c.name;
    }
  }
}

// No text file holds a NUL byte: a line with one is refused wherever the
// byte stands (an ID cut at it would name something else, a file name cut
// at it another file), the byte shown in the echoed line. The sizing pass
// refuses them, so a file that is no text at all is told as such.
TEST(Reader, NulBytesAreRefusedWhereverTheyStand) {
  const std::string nul228 = "Input Error 228: following line of [";
  const std::string tail = "] section contains a NUL character:";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> report;
  };
  std::string many = "[JUNCTIONS]\n";
  std::vector<std::string> tenMessages;
  for (int i = 1; i <= 11; ++i) {
    many += "J\0"s + std::to_string(i) + " 0\n";
    if (i <= 10) {
      tenMessages.push_back(nul228 + "Junction" + tail);
      tenMessages.push_back("J<NUL>" + std::to_string(i) + " 0\n");
    }
  }
  tenMessages.push_back(inputError200);
  std::string wide;  // "[JUNCTIONS]" saved as UTF-16
  for (const char c : "\xFF\xFE[JUNCTIONS]\r\nJ1 0\r\n"s) wide += std::string(1, c) + '\0';
  const Case cases[] = {
      {"pipe-id", twoJunctions + "P3 J1 R1\0 1 1 1\n"s,
       {nul228 + "Pipe" + tail, "P3 J1 R1<NUL> 1 1 1\n", inputError200}},
      {"comment", twoJunctions + "; a\0b\n"s, {nul228 + "Pipe" + tail, "; a<NUL>b\n", inputError200}},
      {"title", "[TITLE]\nNet\0work\n"s + twoJunctions, {nul228 + "Title" + tail, "Net<NUL>work\n", inputError200}},
      {"file-name", twoJunctions + "[OPTIONS]\nHYDRAULICS SAVE h.hyd\0.inp\n"s,
       {nul228 + "Options" + tail, "HYDRAULICS SAVE h.hyd<NUL>.inp\n", inputError200}},
      {"ignored-section", twoJunctions + "[TAGS]\nNODE J1 \0\n"s,
       {nul228 + "Tag" + tail, "NODE J1 <NUL>\n", inputError200}},
      {"heading", twoJunctions + "[TIMES]\0\nDURATION 24\n"s,
       {nul228 + "Pipe" + tail, "[TIMES]<NUL>\n", inputError200}},
      {"eleven-lines", many + "[RESERVOIRS]\nR1 10\n", tenMessages},
  };
  for (const Case& c : cases) {
    std::string report;
    EXPECT_EQ(openWithEngine(writeTemp(std::string(c.name) + ".inp", c.text), report), 200) << c.name;
    EXPECT_EQ(report, lines(c.report)) << c.name;
  }
  std::string report;
  EXPECT_EQ(openWithEngine(writeTemp("wide.inp", wide), report), 200);
  EXPECT_EQ(report.find(lines({nul228 + tail, "\xFF<NUL>\xFE<NUL>[<NUL>J<NUL>U<NUL>N<NUL>"})), 0u) << report;
}

// An ID of 32 or more characters is refused as such, wherever an element,
// pattern or curve is defined; 31 characters are an ID.
TEST(Reader, IdsLongerThan31CharactersAreNamedAsSuch) {
  const std::string id31(31, 'i');
  const std::string id32 = id31 + "j";
  const std::string form = "Input Error 218: following line of [";
  const std::string tail = "] section has an ID over 31 characters:";
  struct Case {
    const char* name;
    std::string extra, echoed, kind;
  };
  const Case cases[] = {
      {"junction", "[JUNCTIONS]\n" + id32 + " 0\n", id32 + " 0\n", "Junction"},
      {"reservoir", "[RESERVOIRS]\n" + id32 + " 10\n", id32 + " 10\n", "Reservoir"},
      {"pipe", "[PIPES]\n" + id32 + " J1 J2 1 1 1\n", id32 + " J1 J2 1 1 1\n", "Pipe"},
      {"pattern", "[PATTERNS]\n" + id32 + " 1 2\n", id32 + " 1 2\n", "Pattern"},
      {"curve", "[CURVES]\n" + id32 + " 1 2\n", id32 + " 1 2\n", "Curve"},
  };
  for (const Case& c : cases) {
    const opened o = readNetworkFile(writeTemp(std::string(c.name) + ".inp", twoJunctions + c.extra));
    EXPECT_EQ(o.code, 200) << c.name;
    EXPECT_EQ(o.report, lines({form + c.kind + tail, c.echoed, inputError200})) << c.name;
  }
  const opened fits = readNetworkFile(writeTemp(
      "fits.inp", twoJunctions + "[PATTERNS]\n" + id31 + " 1 2\n[CURVES]\n" + id31 + " 1 2\n"));
  EXPECT_EQ(fits.code, 0) << fits.report;
}

}  // namespace
