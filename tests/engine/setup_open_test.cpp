// End-to-end: a small SI network file read, set up and converted, checked
// against values worked out by hand (0.3048 m = 1 ft, 28.317 L/s = 1 cfs).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/ardevan.h"
#include "engine/model.h"
#include "engine/reader.h"
#include "engine/setup.h"
#include "engine/status.h"

namespace {

using namespace hydra;

namespace fs = std::filesystem;

// The network is written in SI with round metric values so each converts to a whole US figure:
// 30.48 m is 100 ft, 304.8 mm is 1 ft, and J1's demand of 28.317 L/s is 1 cfs. The two controls
// give one level rule on T1 and one clock-time rule on P3.
constexpr const char* network = R"([TITLE]
Set-up test: an SI network in L/s
[JUNCTIONS]
J1 30.48 28.317
J2 30.48
[RESERVOIRS]
R1 60.96
[TANKS]
T1 30.48 3.048 0 6.096 3.048
[PIPES]
P1 R1 J1 304.8 304.8 100
P2 J1 J2 304.8 304.8 100 2
P3 J2 T1 304.8 152.4 100
[PATTERNS]
1 1.0 1.2
[OPTIONS]
UNITS LPS
QUALITY Chlorine mg/L
[TIMES]
DURATION 24:00
HYDRAULIC TIMESTEP 0:30
PATTERN TIMESTEP 2
START CLOCKTIME 6 PM
[SOURCES]
R1 CONCEN 1.0 1
[ENERGY]
GLOBAL PATTERN 1
[CONTROLS]
LINK P3 CLOSED IF NODE T1 ABOVE 6
LINK P3 OPEN AT CLOCKTIME 6 AM
[REPORT]
NODES J1 J2
[END]
)";

class SetupOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named by process id so test processes running at the same time never share
    // files; TearDown removes it with everything written inside.
    dir = fs::temp_directory_path() / ("mirovandel_setup_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << text;
    return path;
  }
  static std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir;
};

TEST_F(SetupOpen, SmallNetworkInInternalUnits) {
  model m;
  // fopen may return null, which the assertion below catches. Sizes are read first, tables are
  // allocated from those counts, and only then is the network read into them.
  m.files.inputFile.reset(std::fopen(write("net.inp", network).c_str(), "r"));
  ASSERT_TRUE(m.files.inputFile);
  ASSERT_EQ(readSizes(m), 0);
  ASSERT_EQ(allocateTables(m), 0);
  ASSERT_EQ(readNetwork(m), 0);

  // UNITS LPS gives flow units 5, the SI unit system 1 and pressure units 2, metres under SI. The
  // Chlorine line gives quality type 1 and a reaction-rate unit of the chemical units plus /day.
  EXPECT_EQ(m.options.flowUnits, 5);
  EXPECT_EQ(m.options.unitSystem, 1);
  EXPECT_EQ(m.options.pressureUnits, 2);
  EXPECT_EQ(m.options.qualityType, 1);
  EXPECT_EQ(m.report.fields[REACTRATE].units, "mg/L/day");
  // 24:00 is 86400 s and 0:30 is 1800 s. The bare 2 in PATTERN TIMESTEP is read as hours, 7200 s.
  // 6 PM is 64800 s after midnight.
  EXPECT_EQ(m.times.duration, 86400);
  EXPECT_EQ(m.times.hydraulicStep, 1800);
  EXPECT_EQ(m.times.patternStep, 7200);
  EXPECT_EQ(m.times.reportStep, 3600);  // given by default, so not the pattern step
  // No quality step is given, so it becomes a tenth of the hydraulic step: 1800 / 10 = 180 s. With
  // a hydraulic step of 1800 s, time is reported in hours.
  EXPECT_EQ(m.times.qualityStep, 180);
  EXPECT_EQ(m.times.startTime, 64800);
  EXPECT_DOUBLE_EQ(m.unitFactors[TIME], 1.0 / 3600.0);

  const int j1 = m.nodeIdTable.find("J1");
  const int t1 = m.nodeIdTable.find("T1");
  const int r1 = m.nodeIdTable.find("R1");
  ASSERT_GT(j1, 0);
  ASSERT_GT(t1, 0);
  // J1 and R1 sit at 30.48 m and 60.96 m, which are 100 ft and 200 ft. J1's demand names no
  // pattern, so it takes the default pattern. That pattern has id 1, which the energy price and
  // the R1 source also name.
  EXPECT_NEAR(m.nodes[j1].elevation, 100.0, 1e-9);
  EXPECT_NEAR(m.nodes[r1].elevation, 200.0, 1e-9);
  ASSERT_EQ(m.nodes[j1].demands.size(), 1u);
  EXPECT_NEAR(m.nodes[j1].demands[0].baseDemand, 1.0, 1e-12);
  EXPECT_EQ(m.nodes[j1].demands[0].pattern, m.options.defaultPattern);
  EXPECT_GT(m.options.defaultPattern, 0);
  EXPECT_EQ(m.options.energyPricePattern, m.options.defaultPattern);
  ASSERT_TRUE(m.nodes[r1].source.has_value());
  EXPECT_EQ(m.nodes[r1].source->pattern, m.options.defaultPattern);
  // Listing J1 and J2 under NODES marks each node reported and sets the node report mode to 2.
  EXPECT_EQ(m.nodes[j1].reported, 1);
  EXPECT_EQ(m.report.nodeReport, 2);

  // T1 is read as elevation 30.48, initial level 3.048, minimum 0, maximum 6.096 and diameter
  // 3.048 m. Its levels become heads of 100, 110 and 120 ft, and its area is that of a 10 ft
  // circle, 25 pi ft2.
  const tankRecord& tank = m.tanks[m.tankIndex(t1)];
  EXPECT_NEAR(tank.minLevel, 100.0, 1e-9);
  EXPECT_NEAR(tank.initialLevel, 110.0, 1e-9);
  EXPECT_NEAR(tank.maxLevel, 120.0, 1e-9);
  EXPECT_NEAR(tank.area, 3.141592654 * 25.0, 1e-9);
  EXPECT_NEAR(tank.initialVolume, tank.area * 10.0, 1e-6);
  EXPECT_NEAR(tank.maxVolume, tank.area * 20.0, 1e-6);

  // P2 is 304.8 m long and 304.8 mm across, which is 1000 ft and 1 ft. P3's 152.4 mm becomes 0.5
  // ft.
  const linkRecord& p2 = m.links[m.linkIdTable.find("P2")];
  EXPECT_NEAR(p2.length, 1000.0, 1e-9);
  EXPECT_NEAR(p2.diameter, 1.0, 1e-12);
  EXPECT_NEAR(p2.minorLoss, 0.02517 * 2.0, 1e-12);
  EXPECT_GT(p2.resistance, 0.0);
  EXPECT_NEAR(m.links[m.linkIdTable.find("P3")].diameter, 0.5, 1e-12);

  // The level rule on T1 is control 1, of type 1. Its 6 m becomes a head of 100 + 6 / 0.3048 ≈
  // 119.69 ft over the tank's elevation. The 6 AM rule is type 3, at 21600 s.
  ASSERT_EQ(m.counts.controlCount, 2);
  EXPECT_EQ(m.controls[1].controlType, 1);
  EXPECT_EQ(m.controls[1].node, t1);
  EXPECT_NEAR(m.controls[1].grade, 100.0 + 6.0 / 0.3048, 1e-9);
  EXPECT_EQ(m.controls[2].controlType, 3);
  EXPECT_EQ(m.controls[2].time, 21600);
}

TEST_F(SetupOpen, OpenModelRefusesBadTanksAndClashingNames) {
  std::string text = network;
  // The 22 replaced characters swap the initial level 3.048 m for 9.144 m, which is above the
  // 6.096 m maximum.
  text.replace(text.find("T1 30.48 3.048 0 6.096"), 22, "T1 30.48 9.144 0 6.096");
  const std::string badTank = write("badtank.inp", text);
  const std::string report = (dir / "badtank.rpt").string();
  {
    // closeModel and the end of this block both come before the report is read back.
    ardevan engine;
    EXPECT_EQ(engine.openModel(badTank.c_str(), report.c_str(), ""), errInputFile);
    engine.closeModel();
  }
  // Both the per-tank error 225 and the summary error 200 must appear, while openModel returns
  // errInputFile.
  const std::string written = readAll(report);
  EXPECT_NE(written.find("Input Error 225: invalid lower/upper levels for Tank T1."), std::string::npos);
  EXPECT_NE(written.find("Input Error 200: one or more errors in input file."), std::string::npos);

  // A hydraulics file named like the network file would overwrite it. The
  // run is refused before the report is made, and the text names the file.
  const std::string input = (dir / "clash.inp").string();
  std::string clash = network;
  // The inserted option line asks for hydraulics to be saved to clash.inp itself.
  clash.replace(clash.find("UNITS LPS"), 9, "UNITS LPS\nHYDRAULICS SAVE \"" + input + "\"");
  write("clash.inp", clash);
  {
    ardevan engine;
    EXPECT_EQ(engine.openModel(input.c_str(), (dir / "clash.rpt").string().c_str(), ""), errSameFileNames);
    EXPECT_EQ(engine.errorText(errSameFileNames), "File Error 301: identical file names (" + input + ").");
    engine.closeModel();
  }
  // Reading back the original text shows the input file was not overwritten.
  EXPECT_EQ(readAll(input), clash);
  EXPECT_FALSE(fs::exists(dir / "clash.rpt"));

  // A second report named like the report file is refused the same way.
  std::string second = network;
  const std::string reportName = (dir / "second.rpt").string();
  // FILE under [REPORT] names the very path passed as the report file.
  second.replace(second.find("NODES J1 J2"), 11, "NODES J1 J2\nFILE \"" + reportName + "\"");
  const std::string secondInput = write("second.inp", second);
  ardevan engine;
  EXPECT_EQ(engine.openModel(secondInput.c_str(), reportName.c_str(), ""), errSameFileNames);
  engine.closeModel();
}

}  // namespace
