/*
 * Checks the report writer against the small test network by writing through the engine and
 * comparing what is read back from disk. The fixture builds the network in a temporary directory
 * of the test's own, gives every report field a name, units and precision, enables seven table
 * columns and opens net.rpt. writeResults produces the two-period binary results file that
 * writeFullReport reads, so it must run before any full report. Both readers flush the report
 * stream first, because buffered output would otherwise be missing from what they read back.
 */
#include "engine/report.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/binaryfiles.h"
#include "engine/model.h"
#include "engine/status.h"
#include "tests/allocation_hook.h"
#include "tests/engine/small_network.h"

namespace fs = std::filesystem;
using namespace hydra;

namespace {

// The lines of a page header: the form feed, the page line with the title
// right-aligned in 60 columns, and the empty rest of that line.
std::vector<std::string> pageHeader(int page) {
  // The gap is 60 - 13 because the title "Small network" has 13 characters. The page number's own
  // width is not subtracted, so page 10 would push the title one column to the right.
  return {"\f", "Page " + std::to_string(page) + "    " + std::string(60 - 13, ' ') + "Small network", ""};
}

class ReportTest : public ::testing::Test {
 protected:
  // The directory carries the test's name so tests never share report or results files. It is
  // wiped first so that leftovers from an earlier run cannot change what is read back.
  void SetUp() override {
    dir_ = testTempRoot() /
           ("mirovandel_report_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    testnet::buildSmallNetwork(m_, dir_);
    const char* names[] = {"Elevation", "Demand",   "Head",    "Pressure", "Quality",
                           "Length",    "Diameter", "Flow",    "Velocity", "Headloss",
                           "Quality",   "State",    "Setting", "Reaction", "F-Factor"};
    const char* units[] = {"ft", "gpm", "ft", "psi", "", "ft", "in", "gpm",
                           "fps", "/1000ft", "", "", "", "", ""};
    // Fields past index 14 get an empty name and empty units. The extreme limits, lower at 1e20
    // and upper at -1e20, are overridden only for pressure and flow in the summary test, and no
    // other field shows a criterion line there.
    for (int j = 0; j < reportFieldCount; ++j) {
      reportFieldRecord& f = m_.report.fields[static_cast<std::size_t>(j)];
      f.name = j < 15 ? names[j] : "";
      f.units = j < 15 ? units[j] : "";
      // Only the FRICTION field prints three decimals; every other field prints two, as in
      // "140.00".
      f.precision = j == FRICTION ? 3 : 2;
      f.lowerLimit = 1e20;
      f.upperLimit = -1e20;
    }
    // These seven fields give the node tables their Demand, Head and Pressure columns and the link
    // tables their Flow, Velocity, Headloss and State columns.
    for (int j : {DEMAND, HEAD, PRESSURE, FLOW, VELOCITY, HEADLOSS, STATUS}) {
      m_.report.fields[static_cast<std::size_t>(j)].enabled = 1;
    }
    m_.report.reportEnabled = 1;
    m_.report.summaryOn = 1;
    m_.report.messagesOn = 1;
    m_.report.nodeReport = 1;
    m_.report.linkReport = 1;
    // Mode "w" truncates, so each test starts from an empty net.rpt. A report opened this way
    // cannot be read back, which the keeping tests rely on.
    openReport("net.rpt");
  }
  // The model is reset before the directory is removed, so the report and results files it owns
  // are released first.
  void TearDown() override {
    m_ = model{};
    fs::remove_all(dir_);
  }
  void openReport(const std::string& name, const char* mode = "w") {
    m_.files.reportFileName = (dir_ / name).string();
    // reportOwned holds the stream and reportFile is the plain pointer the writer uses. Both must
    // name the same stream, as the secondary report test checks.
    m_.files.reportOwned.reset(std::fopen(m_.files.reportFileName.c_str(), mode));
    m_.files.reportFile = m_.files.reportOwned.get();
  }
  std::string reportText(const std::string& name) {
    if (m_.files.reportFile != nullptr) std::fflush(m_.files.reportFile);
    std::ifstream in(dir_ / name, std::ios::binary);
    // Binary mode returns the bytes exactly, so the kept-lines comparison sees every line break as
    // it was written.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The lines written so far, without the two-blank indent.
  std::vector<std::string> reportLines(const std::string& name = "net.rpt") {
    if (m_.files.reportFile != nullptr) std::fflush(m_.files.reportFile);
    std::ifstream in(dir_ / name);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line.rfind("  ", 0) == 0 ? line.substr(2) : line);
    return out;
  }
  // A complete results file of two periods; the second has other heads.
  void writeResults() {
    m_.files.outputFileMode = 1;
    m_.files.outputFileName = (dir_ / "net.out").string();
    // A demand of 2e6 at node 2 forces the exponent form "2.00e+06" in the node tables, while
    // 999999.0 at node 3 still prints as "999999.00". The expected Demand Charge of 50.00 equals
    // demandCharge 2.0 times the peak of 25.0.
    m_.nodeDemands[2] = 2e6;
    m_.nodeDemands[3] = 999999.0;
    m_.pumps[1].energyStats = {1.5, 1.2, 0.3, 30.0, 25.0, 6.0};
    m_.options.peakEnergy = 25.0;
    m_.options.demandCharge = 2.0;
    // An ASSERT failing here returns only from writeResults, not from the calling test, which then
    // goes on with a partial results file.
    ASSERT_EQ(openOutputFile(m_), 0);
    ASSERT_EQ(writePeriodResults(m_), 0);
    // Raising J1's head by 5 ft between the two writes makes the second period's tables differ
    // from the first.
    m_.nodeHeads[1] = 145.0;
    ASSERT_EQ(writePeriodResults(m_), 0);
    // The full report reads back this many periods. A later count of 3 makes the file too short.
    m_.counts.periodCount = 2;
    ASSERT_EQ(writeFinalResults(m_), 0);
  }
  fs::path dir_;
  model m_;
};

TEST_F(ReportTest, SummaryWithItsOnePageHeader) {
  // The summary prints these options. Formula 0 shows as Hazen-Williams, and a time factor of
  // 1/3600 turns the hydraulic step into "1.00 hrs". A quality step of 300 s shows as "5.00 min",
  // and quality type 3 with trace node 4 reads "Trace From Node R1".
  m_.options.headlossFormula = 0;
  m_.unitFactors[TIME] = 1.0 / 3600.0;
  m_.report.fields[TIME].units = "hrs";
  m_.options.hydraulicAccuracy = 0.001;
  m_.options.checkFrequency = 2;
  m_.options.maxCheck = 10;
  m_.options.maxTrials = 40;
  m_.options.specificGravity = 1.0;
  // Viscosity and diffusivity are printed as relative values, and both come out as "1.00" for
  // these inputs.
  m_.options.viscosity = 1.1e-5;
  m_.options.diffusivity = 1.3e-8;
  m_.options.demandMultiplier = 1.0;
  m_.options.qualityType = 3;
  m_.options.traceNode = 4;
  m_.times.qualityStep = 300;
  m_.options.qualityTolerance = 0.01;
  m_.report.fields[QUALITY].units = "% from";
  // Only these two fields get limits, so the criteria list just "below 80.00 psi" for pressure and
  // "above 5.00 gpm" for flow. linkReport 2 reads "Selected Links", while nodeReport 1 reads "All
  // Nodes".
  m_.report.fields[PRESSURE].lowerLimit = 80.0;
  m_.report.fields[FLOW].upperLimit = 5.0;
  m_.report.linkReport = 2;
  writeSummary(m_);
  // Lines are written as a line break followed by the indent, so the file opens with an empty line
  // before the page header.
  std::vector<std::string> expected = {""};
  for (const std::string& l : pageHeader(1)) expected.push_back(l);
  expected.insert(expected.end(), {
      "Small network",
      " ",
      "    Input Data File ................... small.inp",
      "    Number of Junctions................ 2",
      "    Number of Reservoirs............... 1",
      "    Number of Tanks ................... 1",
      "    Number of Pipes ................... 2",
      "    Number of Pumps ................... 1",
      "    Number of Valves .................. 1",
      "    Headloss Formula .................. Hazen-Williams",
      "    Hydraulic Timestep ................ 1.00 hrs",
      "    Hydraulic Accuracy ................ 0.001000",
      "    Status Check Frequency ............ 2",
      "    Maximum Trials Checked ............ 10",
      "    Damping Limit Threshold ........... 0.000000",
      "    Maximum Trials .................... 40",
      "    Quality Analysis .................. Trace From Node R1",
      "    Water Quality Time Step ........... 5.00 min",
      "    Water Quality Tolerance ........... 0.01 % from",
      "    Specific Gravity .................. 1.00",
      "    Relative Kinematic Viscosity ...... 1.00",
      "    Relative Chemical Diffusivity ..... 1.00",
      "    Demand Multiplier ................. 1.00",
      "    Total Duration .................... 2.00 hrs",
      "    Reporting Criteria:",
      "       All Nodes",
      "       with Pressure below 80.00 psi",
      "       Selected Links",
      "       with Flow above 5.00 gpm",
      " "});
  EXPECT_EQ(reportLines(), expected);
  // The whole summary fits on the first page, so no second header is written.
  EXPECT_EQ(m_.reportWriter.pageNumber, 1);
}

TEST_F(ReportTest, StatusLinesOfAStep) {
  m_.hydraulics.oldStatuses.assign(4 + 2 + 1, 0);
  m_.report.fields[HEAD].units = "ft";
  m_.nodeDemands[3] = 0.0005;  // tank T1: closed
  m_.nodeDemands[4] = -3.0;    // reservoir R1: emptying
  m_.times.hydraulicTime = 0;
  // The call at time 0 lists the tank, the reservoir and every link. The call at 1:00:00 lists
  // only the tank, now filling, and P2, whose status has changed to OPEN.
  writeHydraulicStatus(m_, 3, 0.0001);
  m_.options.hydraulicAccuracy = 0.001;
  m_.times.hydraulicTime = 3600;
  m_.nodeDemands[3] = 2.0;
  m_.linkStatuses[4] = OPEN;
  writeHydraulicStatus(m_, 7, 0.5);
  // Trial 0 writes only the "Balancing the network:" line. Later trial lines and status changes
  // are indented under it without a time.
  writeTrialLine(m_, 0, 0.0);
  writeTrialLine(m_, 3, 0.25);
  // An ACTIVE to ACTIVE change of the PRV reports its new setting. A change from CLOSED to XFLOW
  // reads as switched from closed to open.
  writeStatusChange(m_, 3, ACTIVE, ACTIVE);  // PRV setting 60
  writeStatusChange(m_, 4, XHEAD, TEMPCLOSED);  // both closed: nothing
  writeStatusChange(m_, 4, CLOSED, XFLOW);
  // Link and node IDs of 31 characters must come out whole in the control lines.
  const std::string longId(31, 'L');
  m_.links[2].id = longId;
  m_.nodes[3].id = std::string(31, 'N');
  m_.controls.resize(3);
  m_.controls[1] = controlRecord{2, 3, 0, 120.0, missingValue, CLOSED, 1};
  m_.controls[2] = controlRecord{2, 0, 7200, 0.0, missingValue, OPEN, 3};
  writeControlAction(m_, 2, 1);
  writeControlAction(m_, 2, 2);
  writeRuleAction(m_, 2, "%s%n-rule");  // labels and IDs are never formats

  const std::vector<std::string> lines = reportLines();
  const std::vector<std::string> expected = {
      "   0:00:00: Unbalanced after 3 trials (flow change = 0.000100)",
      "   0:00:00: Tank T1 is closed at 10.00 ft",
      "   0:00:00: Reservoir R1 is emptying",
      "   0:00:00: Pipe P1 open",
      "   0:00:00: Pump PU1 open",
      "   0:00:00: PRV V1 active",
      "   0:00:00: Pipe P2 closed",
      " ",
      "   1:00:00: Unbalanced after 7 trials (flow change = 0.500000)",
      "   1:00:00: Tank T1 is filling at 10.00 ft",
      "   1:00:00: Pipe P2 changed from closed to open",
      " ",
      "   1:00:00: Balancing the network:",
      "            Trial  3: relative flow change = 0.250000",
      "            PRV V1 setting changed to 60.00",
      "            Pipe P2 switched from closed to open",
      "   1:00:00: Pump " + longId + " changed by Tank " + std::string(31, 'N') + " control",
      "   1:00:00: Pump " + longId + " changed by timer control",
      "   1:00:00: Pump " + longId + " changed by rule %s%n-rule"};
  ASSERT_EQ(lines.size(), expected.size() + 4);  // "" and the page header first
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), expected);
}

TEST_F(ReportTest, FullReportTablesFromTheResultsFile) {
  writeResults();
  // With energyReport on, the energy table is written before the node and link tables of each
  // period.
  m_.report.energyReport = 1;
  // 1234 s matches no reported period, so any clock change made by writeFullReport would show in
  // the check below.
  m_.times.hydraulicTime = 1234;
  m_.reportWriter.lineNumber = 5;  // past the first page header
  ASSERT_EQ(writeFullReport(m_), 0);
  EXPECT_EQ(m_.times.hydraulicTime, 1234);  // the report keeps its own clock

  const std::string dash46(46, '-'), dash56(56, '-'), dash64(64, '-');
  const std::vector<std::string> nodeHeader = {
      dash46,
      "                   Demand      Head  Pressure",
      "Node                  gpm        ft       psi",
      dash46};
  const std::vector<std::string> linkHeader = {
      dash56,
      "                     Flow  Velocity  Headloss     State",
      "Link                  gpm       fps   /1000ft          ",
      dash56};
  std::vector<std::string> expected = {
      "", " ", " ", "Energy Usage:", dash64,
      "           Usage   Avg.     Kw-hr      Avg.      Peak      Cost",
      "Pump      Factor Effic.     /Mgal        Kw        Kw      /day", dash64,
      "PU1        75.00  80.00      7.43     20.00     25.00     72.00", dash64,
      "                                       Demand Charge:     50.00",
      "                                       Total Cost:       122.00", " "};
  // The two periods differ only in J1's head. Going from 140 to 145 raises J1's pressure by 5,
  // moves P1's headloss from 10.00 to 5.00, and moves PU1's from -40.00 to -35.00.
  for (int p = 0; p < 2; ++p) {
    const std::string head = p == 0 ? "    140.00    130.00" : "    145.00    135.00";
    const std::string clock = p == 0 ? "0:00:00" : "1:00:00";
    expected.push_back(" ");
    expected.push_back("Node Results at " + clock + " hrs:");
    expected.insert(expected.end(), nodeHeader.begin(), nodeHeader.end());
    expected.push_back("J1                   1.50" + head);
    expected.push_back("J2               2.00e+06    180.00    160.00");
    // Tank and reservoir rows are tagged after their values, and pump and valve rows carry their
    // link type.
    expected.push_back("T1              999999.00    110.00     10.00  Tank");
    expected.push_back("R1                   0.00    150.00      0.00  Reservoir");
    expected.push_back(" ");
    expected.push_back(" ");
    expected.push_back("Link Results at " + clock + " hrs:");
    expected.insert(expected.end(), linkHeader.begin(), linkHeader.end());
    expected.push_back(p == 0 ? "P1                   2.00      2.55     10.00      open"
                              : "P1                   2.00      2.55      5.00      open");
    expected.push_back(p == 0 ? "PU1                  2.00      0.00    -40.00      open  Pump"
                              : "PU1                  2.00      0.00    -35.00      open  Pump");
    expected.push_back("V1                   1.50      7.64     70.00    active  PRV");
    expected.push_back("P2                   0.25      1.27      0.00    closed");
    expected.push_back(" ");
  }
  EXPECT_EQ(reportLines(), expected);
}

TEST_F(ReportTest, LimitsSelectionAndStatisticTitle) {
  // Statistic type 1 titles the single table of each kind "AVERAGE" in place of a clock time.
  m_.options.statisticType = 1;
  writeResults();
  m_.reportWriter.lineNumber = 5;
  m_.report.fields[PRESSURE].lowerLimit = 100.0;  // pressure at most 100
  m_.report.linkReport = 2;
  // With linkReport 2, only links marked as reported appear. The link table therefore holds V1
  // alone, shown as open rather than the active of the per-period tables.
  m_.links[3].reported = 1;
  ASSERT_EQ(writeFullReport(m_), 0);
  const std::vector<std::string> lines = reportLines();
  // There are 18 lines because J1 and J2 fail the pressure limit, which leaves T1 and R1 as the
  // only node rows.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[2], "AVERAGE Node Results:");
  EXPECT_EQ(lines[7], "T1              999999.00    110.00     10.00  Tank");
  EXPECT_EQ(lines[8], "R1                   0.00    150.00      0.00  Reservoir");
  EXPECT_EQ(lines[11], "AVERAGE Link Results:");
  EXPECT_EQ(lines[16], "V1                   1.50      7.64     70.00      open  PRV");
}

TEST_F(ReportTest, PagingMovesTablesAndRepeatsHeaders) {
  writeResults();
  m_.report.pageSize = 12;
  // Turning the link report off and cutting to one period leaves a single node table, so the
  // breaks come only from the page size.
  m_.report.linkReport = 0;
  m_.counts.periodCount = 1;
  m_.reportWriter.lineNumber = 5;
  m_.reportWriter.pageNumber = 1;
  ASSERT_EQ(writeFullReport(m_), 0);
  const std::vector<std::string> lines = reportLines();
  // 7 blank lines fill page 1, then page 2 holds the header and 3 rows, and
  // the fourth row starts page 3 under a continued header.
  std::vector<std::string> expected = {""};
  expected.insert(expected.end(), 7, " ");
  const std::vector<std::string> page2 = pageHeader(2), page3 = pageHeader(3);
  expected.insert(expected.end(), page2.begin(), page2.end());
  expected.insert(expected.end(), {" ", "Node Results at 0:00:00 hrs:", std::string(46, '-'),
                                   "                   Demand      Head  Pressure",
                                   "Node                  gpm        ft       psi", std::string(46, '-'),
                                   "J1                   1.50    140.00    130.00",
                                   "J2               2.00e+06    180.00    160.00",
                                   "T1              999999.00    110.00     10.00  Tank"});
  expected.insert(expected.end(), page3.begin(), page3.end());
  // A table split across pages repeats its title with "(continued)" and its column header before
  // the next row.
  expected.insert(expected.end(), {" ", "Node Results at 0:00:00 hrs: (continued)", std::string(46, '-'),
                                   "                   Demand      Head  Pressure",
                                   "Node                  gpm        ft       psi", std::string(46, '-'),
                                   "R1                   0.00    150.00      0.00  Reservoir", " "});
  EXPECT_EQ(lines, expected);
}

// Lines kept and written again come out as a second writer writing them
// there would write them: each page header where that writer's page fills
// (none of the first writer's), a status header written afresh (filling its
// page by where it then falls), a line whose text holds line breaks whole.
TEST_F(ReportTest, KeptLinesAreWrittenAgainAsASecondWriterWouldPageThem) {
  // A paged case turns reportEnabled on, while the unpaged case leaves it at 0 with a page size of
  // 0. firstLine is the line count before "before" is written, and lines is the number of text
  // lines each run writes.
  struct keptCase {
    const char* name;
    bool paged;
    int pageSize, firstLine, lines;
    bool statusHeader;
  };
  const keptCase cases[] = {
      {"unpaged", false, 0, 0, 40, true},
      {"pages_of_12", true, 12, 5, 40, false},
      {"status_header_near_the_page_end", true, 20, 14, 25, true},
      {"a_page_header_before_every_line", true, 4, 4, 9, false},
      {"page_full_where_keeping_starts", true, 30, 30, 33, true},
  };
  for (const keptCase& c : cases) {
    auto text = [](int k) {
      if (k == 7) return std::string("two\n  lines, the second like a line of its own");
      if (k == 8) return std::string();
      return "line " + std::to_string(k);
    };
    auto write = [&](const std::string& name, bool keep) {
      // Mode "w+" lets the writer read kept lines back from the report file.
      openReport(name, "w+");
      m_.report.reportEnabled = c.paged ? 1 : 0;
      m_.report.pageSize = c.pageSize;
      m_.reportWriter.lineNumber = c.firstLine;
      m_.reportWriter.pageNumber = 1;
      writeLine(m_, "before");
      auto run = [&] {
        if (c.statusHeader) writeStatusHeader(m_);
        for (int k = 1; k <= c.lines; ++k) writeLine(m_, text(k));
      };
      // The kept file must equal, byte for byte, a file in which the same run was simply written
      // twice, page headers and status header included.
      if (keep) {
        EXPECT_TRUE(keepLines(m_));
        run();
        writeKeptLinesAgain(m_);
      } else {
        run();
        run();
      }
      writeLine(m_, "after");
      return reportText(name);
    };
    const std::string twice = write(std::string(c.name) + "_twice.rpt", false);
    EXPECT_EQ(write(std::string(c.name) + "_kept.rpt", true), twice) << c.name;
    // This check shows that the last numbered line was written at all, so two empty outputs cannot
    // satisfy the equality above.
    EXPECT_NE(twice.find("line " + std::to_string(c.lines) + "\n"), std::string::npos) << c.name;
  }
}

// Keeping holds no line in memory, however many there are; a report that
// cannot be read back (opened for writing only) keeps nothing.
TEST_F(ReportTest, KeptLinesTakeNoMemory) {
  // The fixture's report was opened with "w", so keeping is refused.
  EXPECT_FALSE(keepLines(m_));
  openReport("kept.rpt", "w+");
  m_.report.reportEnabled = 0;
  ASSERT_TRUE(keepLines(m_));
  const std::string line(60, 'x');
  // Between arm and disarm, the hook must see no allocation while 20000 lines are kept.
  allocation_hook::arm(0);
  for (int k = 0; k < 20000; ++k) writeLine(m_, line);
  EXPECT_EQ(allocation_hook::disarm(), 0);
  writeKeptLinesAgain(m_);
  const std::string once = std::string("\n  ") + line;
  std::string expected;
  // The 20000 lines written plus the same 20000 written again make 40000. Each is a line break,
  // the two-space indent and 60 x's, and the text ends without a final line break.
  for (int k = 0; k < 40000; ++k) expected += once;
  EXPECT_EQ(reportText("kept.rpt"), expected);
}

TEST_F(ReportTest, SecondaryReportFile) {
  writeResults();
  m_.report.nodeReport = 0;
  m_.counts.periodCount = 1;
  // Names the engine reads from go to the primary report instead.
  const std::string upperInput = (dir_ / "SMALL.INP").string();
  m_.files.inputFileName = (dir_ / "small.inp").string();
  for (const std::string& name : {upperInput, m_.files.outputFileName}) {
    m_.files.secondReportFileName = name;
    const auto before = fs::file_size(m_.files.outputFileName);
    ASSERT_EQ(writeFullReport(m_), 0) << name;
    // The results file must not grow, so nothing was written into it.
    EXPECT_EQ(fs::file_size(m_.files.outputFileName), before);
  }
  EXPECT_FALSE(fs::exists(upperInput));
  EXPECT_GT(reportLines().size(), 20u);

  // A name of its own gets summary and tables; the primary is left alone.
  m_.report.reportEnabled = 0;
  const auto primaryLines = reportLines().size();
  m_.files.secondReportFileName = (dir_ / "second.rpt").string();
  ASSERT_EQ(writeFullReport(m_), 0);
  EXPECT_EQ(reportLines().size(), primaryLines);
  EXPECT_EQ(m_.report.reportEnabled, 0);
  EXPECT_EQ(m_.files.reportFile, m_.files.reportOwned.get());
  const std::vector<std::string> second = reportLines("second.rpt");
  // The line count runs on from the primary report: no page break here.
  ASSERT_EQ(second.size(), 38u);
  EXPECT_EQ(second[1], "Small network");
  // The summary names the input file by its full path.
  EXPECT_EQ(second[3], "    Input Data File ................... " + m_.files.inputFileName);
  EXPECT_EQ(second[28], "Link Results at 0:00:00 hrs:");
  EXPECT_EQ(second.back(), " ");

  m_.files.secondReportFileName = (dir_ / "no" / "such.rpt").string();
  // A second report in a directory that does not exist fails with 303.
  EXPECT_EQ(writeFullReport(m_), 303);
}

TEST_F(ReportTest, ShortResultsFileAndFailedWrites) {
  writeResults();
  m_.counts.periodCount = 3;  // one more than the file holds
  EXPECT_EQ(writeFullReport(m_), 308);
  m_.counts.periodCount = 2;
  // Without the results file open, the full report returns 106.
  m_.files.outputFile.reset();
  EXPECT_EQ(writeFullReport(m_), 106);

  // Writing to /dev/full fails, which gives 309. Systems without that device skip this part.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The results file is written again because it was dropped above.
  writeResults();
  m_.files.reportOwned.reset(std::fopen("/dev/full", "w"));
  m_.files.reportFile = m_.files.reportOwned.get();
  EXPECT_EQ(writeFullReport(m_), 309);
}

}  // namespace
