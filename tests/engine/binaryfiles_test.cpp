/*
 * Checks the engine's binary hydraulics and results files against byte offsets worked out here,
 * reading them back with a little-endian reader of its own. Each test gets its own directory under
 * the test temp root and a model built for the small network; TearDown resets the model before
 * removing the directory. The hydraulics tests write records with writeRun and then reopen the
 * file for use to check replay, the 305 and 306 codes, truncation and scratch reuse.
 * ResultsFileTest sets names, units, energy and quality totals, writes periods and walks the
 * prolog, energy section, periods and epilog. Write failures are driven through /dev/full where it
 * exists.
 */
#include "engine/binaryfiles.h"

#include "engine/ardevan.h"

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/status.h"
#include "tests/engine/small_network.h"

namespace fs = std::filesystem;
using namespace hydra;

namespace {

// An independent little-endian reader over a file's bytes.
struct fileBytes {
  std::vector<unsigned char> b;
  explicit fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Every byte is kept, zeros and whitespace included; a file that cannot be opened gives an
    // empty vector.
    b.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::uint32_t word(std::size_t at) const {
    // Bytes at, at+1, at+2 and at+3 go from least to most significant; b.at throws when the file
    // is too short, so a short file fails the test instead of yielding garbage.
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 |
           std::uint32_t(b.at(at + 2)) << 16 | std::uint32_t(b.at(at + 3)) << 24;
  }
  std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(word(at)); }
  float f32(std::size_t at) const {
    const std::uint32_t w = word(at);
    float f;
    // memcpy moves the bit pattern into the float without breaking aliasing rules.
    std::memcpy(&f, &w, 4);
    return f;
  }
  std::string text(std::size_t at, std::size_t width) const {
    // Exactly width bytes are returned, embedded zeros included, so zero-padded texts are compared
    // together with their padding.
    return std::string(reinterpret_cast<const char*>(&b.at(at)), width);
  }
};

class BinaryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory per test keeps tests from sharing files, and remove_all first clears anything
    // left by an earlier run.
    dir_ = testTempRoot() /
           ("mirovandel_binary_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    testnet::buildSmallNetwork(m_, dir_);
  }
  void TearDown() override {
    // The model is reset first so it drops whatever files it still holds before their directory is
    // removed.
    m_ = model{};
    fs::remove_all(dir_);
  }
  // A saving hydraulic run of `steps` records at times 0, 3600, ...
  void writeRun(int steps) {
    for (int s = 0; s < steps; ++s) {
      // Node 1's head is 140, 141, and so on, so each record can be told apart.
      m_.nodeHeads[1] = 140.0 + s;
      ASSERT_EQ(writeHydraulicsStep(m_, 3600 * s), 0);
      // Records are 3600 s apart, and the 0 after the last one ends the run.
      ASSERT_EQ(writeHydraulicsTimeStep(m_, s + 1 < steps ? 3600 : 0), 0);
    }
  }
  fs::path dir_;
  model m_;
};

// Each 4 bytes: one time word, then demand and head for 4 nodes (8 floats), then flow, status and
// setting for 4 links (12 floats): 4 + 32 + 48 = 84 bytes.
constexpr std::size_t kRecord = 4 + 8 * 4 + 12 * 4;  // 4 nodes, 4 links

TEST_F(BinaryFilesTest, HydraulicsFileLayoutByteForByte) {
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = (dir_ / "run.hyd").string();
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  // The prolog is eight int32 words, 32 bytes.
  EXPECT_EQ(m_.files.hydraulicsOffset, 32);
  writeRun(2);
  m_.files.hydraulicsFile.reset();

  const fileBytes f(dir_ / "run.hyd");
  // 32 + 2 x (84 + 4) + 1 = 209: the prolog, two records each followed by its time step word, and
  // one end byte.
  ASSERT_EQ(f.b.size(), 32 + 2 * (kRecord + 4) + 1);
  const std::int32_t prolog[] = {516114521, 200, 4, 4, 2, 1, 1, 7200};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.i32(4 * i), prolog[i]) << i;
  // The first word is the magic number, checked here in its unsigned form as well.
  EXPECT_EQ(f.word(0), 0x1EC34859u);

  std::size_t at = 32;
  EXPECT_EQ(f.i32(at), 0);
  EXPECT_FLOAT_EQ(f.f32(at + 4), 1.5f);          // demand J1
  // Within a record, demands start at +4, heads at +20, flows at +36, statuses at +52 and settings
  // at +68, four floats each.
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 16), 140.0f);   // head J1
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 32), 2.0f);     // flow P1
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 32 + 12), 0.0f);  // flow of closed P2 is 0
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 48 + 8), 4.0f);   // status of V1 (active)
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 64), -1e10f);     // no setting
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 64 + 8), 60.0f);
  // The time step word follows the 84-byte record.
  EXPECT_EQ(f.i32(at + kRecord), 3600);
  at += kRecord + 4;
  EXPECT_EQ(f.i32(at), 3600);
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 16), 141.0f);
  EXPECT_EQ(f.i32(at + kRecord), 0);
  // The file ends with byte 26 after the last time step.
  EXPECT_EQ(f.b.back(), 26);
}

TEST_F(BinaryFilesTest, SavedFileReplaysTheSameValues) {
  const std::string name = (dir_ / "run.hyd").string();
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = name;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  writeRun(2);
  const std::vector<double> demands = m_.nodeDemands, heads = m_.nodeHeads, settings = m_.linkSettings;
  const std::vector<std::uint8_t> statuses = m_.linkStatuses;
  m_.files.hydraulicsFile.reset();

  // Use the file in a fresh model of the same network.
  testnet::buildSmallNetwork(m_, dir_);
  // Heads and statuses are cleared (index 0 is unused, nodes and links are 1 to 4), so the values
  // checked later can only have come from the file.
  m_.nodeHeads.assign(5, 0.0);
  m_.linkStatuses.assign(5, 0);
  m_.files.hydraulicsFileMode = 0;
  m_.files.hydraulicsFileName = name;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  // Opening a valid file for use marks the hydraulics as saved.
  EXPECT_TRUE(m_.flags.hydraulicsSaved);
  rewindHydraulicsFile(m_);
  std::int32_t t = -1, step = -1;
  ASSERT_TRUE(readHydraulicsStep(m_, t));
  ASSERT_TRUE(readHydraulicsTimeStep(m_, step));
  EXPECT_EQ(t, 0);
  EXPECT_EQ(step, 3600);
  EXPECT_DOUBLE_EQ(m_.nodeHeads[1], 140.0);
  ASSERT_TRUE(readHydraulicsStep(m_, t));
  ASSERT_TRUE(readHydraulicsTimeStep(m_, step));
  EXPECT_EQ(t, 3600);
  EXPECT_EQ(step, 0);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_DOUBLE_EQ(m_.nodeDemands[i], demands[i]);
    EXPECT_DOUBLE_EQ(m_.nodeHeads[i], heads[i]);
  }
  // Index 0 is unused; links are P1, PU1, V1, P2.
  const double flows[] = {0, 2.0, 2.0, 1.5, 0.0};  // closed P2 replays as 0
  for (int k = 1; k <= 4; ++k) {
    EXPECT_DOUBLE_EQ(m_.linkFlows[k], flows[k]);
    EXPECT_EQ(m_.linkStatuses[k], statuses[k]);
    // Settings pass through a float in the file, so the expected value is rounded through float
    // too.
    EXPECT_DOUBLE_EQ(m_.linkSettings[k], static_cast<float>(settings[k]));
  }
  // The end: nothing more to read.
  EXPECT_FALSE(readHydraulicsStep(m_, t));
}

TEST_F(BinaryFilesTest, UsedFileOfAnotherNetworkGives306) {
  const std::string name = (dir_ / "run.hyd").string();
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = name;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  writeRun(1);
  m_.files.hydraulicsFile.reset();

  struct mismatch { const char* what; void (*change)(model&); };
  const mismatch cases[] = {
      {"one more valve", [](model& m) { m.counts.valveCount += 1; }},
      {"other duration", [](model& m) { m.times.duration = 3600; }},
      {"fewer nodes", [](model& m) { m.counts.nodeCount -= 1; }},
  };
  for (const mismatch& c : cases) {
    testnet::buildSmallNetwork(m_, dir_);
    // Each case rebuilds the network and changes one count or the duration, so the prolog no
    // longer matches.
    c.change(m_);
    m_.files.hydraulicsFileMode = 0;
    m_.files.hydraulicsFileName = name;
    EXPECT_EQ(openHydraulicsFile(m_), 306) << c.what;
    EXPECT_FALSE(m_.flags.hydraulicsSaved) << c.what;
  }

  // A wrong magic number and a prolog cut short.
  const std::string bad = (dir_ / "bad.hyd").string();
  // Thirty-two bytes of 0x01 give a wrong magic number.
  std::ofstream(bad, std::ios::binary) << std::string(32, '\1');
  const std::string shortFile = (dir_ / "short.hyd").string();
  // Only eight bytes, where the prolog needs 32.
  std::ofstream(shortFile, std::ios::binary).write("\x59\x48\xC3\x1E\xC8\0\0\0", 8);
  for (const std::string& n : {bad, shortFile}) {
    testnet::buildSmallNetwork(m_, dir_);
    m_.files.hydraulicsFileMode = 0;
    m_.files.hydraulicsFileName = n;
    EXPECT_EQ(openHydraulicsFile(m_), 306) << n;
  }
  m_.files.hydraulicsFileName = (dir_ / "missing.hyd").string();
  // A file that is missing gives 305, not 306.
  EXPECT_EQ(openHydraulicsFile(m_), 305);
}

TEST_F(BinaryFilesTest, TruncatedRecordFailsToRead) {
  const std::string name = (dir_ / "run.hyd").string();
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = name;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  writeRun(2);
  m_.files.hydraulicsFile.reset();
  // Keeps the second record's time, its four demands and two of its four heads: 4 + 16 + 8 = 28
  // bytes.
  fs::resize_file(name, 32 + kRecord + 4 + 28);  // second record cut inside its heads

  testnet::buildSmallNetwork(m_, dir_);
  m_.files.hydraulicsFileMode = 0;
  m_.files.hydraulicsFileName = name;
  // The prolog is intact, so opening succeeds; the cut only shows when the second record is read.
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  std::int32_t t = 0, step = 0;
  ASSERT_TRUE(readHydraulicsStep(m_, t));
  ASSERT_TRUE(readHydraulicsTimeStep(m_, step));
  // A marker value that a partial read would overwrite.
  m_.nodeHeads[1] = -7.0;
  EXPECT_FALSE(readHydraulicsStep(m_, t));
  EXPECT_DOUBLE_EQ(m_.nodeHeads[1], -7.0);  // the short block leaves the array as it was
}

TEST_F(BinaryFilesTest, ReusedScratchFileGetsNewPrologAndCopyStopsAtEndMarker) {
  m_.files.hydraulicsFileMode = 2;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  // The scratch file has no name: nothing of it is in its directory.
  EXPECT_TRUE(m_.files.hydraulicsFileName.empty());
  EXPECT_TRUE(fs::is_empty(dir_));
  // The FILE pointer is kept to check that reopening reuses the same scratch file.
  std::FILE* scratch = m_.files.hydraulicsFile.get();
  writeRun(3);

  // A shorter second run with another duration writes over the first.
  m_.times.duration = 3600;
  // A changed duration is no mismatch here: a scratch file reopened for saving takes a new prolog.
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  EXPECT_EQ(m_.files.hydraulicsFile.get(), scratch);
  rewindHydraulicsFile(m_);
  // Two records are written over the first run's three.
  writeRun(2);

  const std::string copy = (dir_ / "copy.hyd").string();
  ASSERT_EQ(copyHydraulicsFile(m_, copy), 0);
  const fileBytes f(copy);
  // The copy has the size of a two-record file, 209 bytes, so copying stopped at the end marker
  // and not at the end of the scratch file.
  ASSERT_EQ(f.b.size(), 32 + 2 * (kRecord + 4) + 1);
  // Word 28 is the duration, now 3600 from the new prolog.
  EXPECT_EQ(f.i32(28), 3600);
  EXPECT_EQ(f.b.back(), 26);
  ASSERT_EQ(std::fseek(scratch, 0, SEEK_END), 0);
  // The first run left 32 + 3 x 88 + 1 = 297 bytes, more than the 209 copied.
  EXPECT_GT(static_cast<std::size_t>(std::ftell(scratch)), f.b.size());  // stale bytes stay in the scratch file only

  // The copy is never made over a file the engine holds.
  m_.files.inputFileName = (dir_ / "run.inp").string();
  // A name that differs from the input file only in case is also refused with 305, as is a path
  // through a directory that does not exist.
  EXPECT_EQ(copyHydraulicsFile(m_, (dir_ / "RUN.INP").string()), 305);
  EXPECT_EQ(copyHydraulicsFile(m_, (dir_ / "no" / "such" / "dir.hyd").string()), 305);
}

TEST_F(BinaryFilesTest, FailedWritesAreNeverSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = "/dev/full";
  // A file that takes no writes is refused on opening for saving with 305.
  EXPECT_EQ(openHydraulicsFile(m_), 305);

  // Buffered records that never reach the disk show at the final flush.
  m_.files.hydraulicsFile.reset(std::fopen("/dev/full", "wb"));
  ASSERT_TRUE(m_.files.hydraulicsFile);
  EXPECT_EQ(writeHydraulicsStep(m_, 0), 0);
  // The zero time step ends the run; its flush fails and gives 308.
  EXPECT_EQ(writeHydraulicsTimeStep(m_, 0), 308);
}

// ---- results file ----

class ResultsFileTest : public BinaryFilesTest {
 protected:
  void SetUp() override {
    BinaryFilesTest::SetUp();
    m_.files.outputFileMode = 1;
    m_.files.outputFileName = (dir_ / "run.out").string();
    m_.files.secondReportFileName = "second.rpt";
    m_.options.chemicalName = "Chlorine";
    m_.report.fields[QUALITY].units = "mg/L";
    m_.options.flowUnits = 1;
    m_.unitFactors[PRESSURE] = 0.5;
    m_.unitFactors[HEADLOSS] = 2.0;
    // Six energy figures for pump 1, read back in the energy section.
    m_.pumps[1].energyStats = {1.5, 1.2, 0.3, 30.0, 25.0, 6.0};
    m_.options.peakEnergy = 25.0;
    m_.options.demandCharge = 2.0;
    m_.quality.bulkReactionMass = 10.0;
    m_.quality.sourceMassAdded = 4.0;
    m_.flags.warningCode = 6;
  }
  // Opens the file, writes the given link statuses as periods, finishes it.
  void writeResults(const std::vector<std::uint8_t>& p2Statuses) {
    ASSERT_EQ(openOutputFile(m_), 0);
    for (std::uint8_t s : p2Statuses) {
      m_.linkStatuses[4] = s;
      m_.linkFlows[1] = m_.counts.periodCount == 0 ? 2.0 : -4.0;
      ASSERT_EQ(writePeriodResults(m_), 0);
      m_.counts.periodCount += 1;
    }
    ASSERT_EQ(writeFinalResults(m_), 0);
  }
  // 1252 bytes, the offset the walk in IndependentWalkOfASeriesFile reaches: 884 of words and
  // texts, 256 for eight 32-byte IDs and 112 for the link, tank and geometry values.
  static constexpr std::size_t kProlog = 884 + 36 * 4 + 52 * 4 + 8 * 2;
  // 192 bytes: 4 nodes x 4 variables and 4 links x 8 variables, four bytes each.
  static constexpr std::size_t kPeriod = 16 * 4 + 32 * 4;
};

TEST_F(ResultsFileTest, IndependentWalkOfASeriesFile) {
  writeResults({CLOSED, OPEN});
  // With one pump the energy section is its link index, six floats and the demand charge, 4 + 24 +
  // 4 = 32 bytes, so results start at 1284.
  EXPECT_EQ(m_.files.energyOffset, static_cast<std::int64_t>(kProlog));
  EXPECT_EQ(m_.files.resultsOffset, static_cast<std::int64_t>(kProlog + 28 + 4));
  const fileBytes f(dir_ / "run.out");
  // 1252 + 32 + 2 x 192 + 16 + 12 = 1696: prolog, energy, two periods, four totals, then three
  // closing words.
  ASSERT_EQ(f.b.size(), kProlog + 32 + 2 * kPeriod + 16 + 12);

  const std::int32_t words[] = {516114521, 20012, 4, 2, 4, 1, 1, 0, 0, 1, 0, 0, 0, 3600, 7200};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(f.i32(4 * i), words[i]) << i;
  // Texts are zero-padded to fixed widths: 80-byte lines from 60, 260-byte file names at 300 and
  // 560, and 32 bytes each for the chemical name and units at 820 and 852.
  EXPECT_EQ(f.text(60, 80), "Small network" + std::string(67, '\0'));
  EXPECT_EQ(f.text(140, 80), std::string(80, '\0'));
  EXPECT_EQ(f.text(300, 260), "small.inp" + std::string(251, '\0'));
  EXPECT_EQ(f.text(560, 260), "second.rpt" + std::string(250, '\0'));
  EXPECT_EQ(f.text(820, 32), "Chlorine" + std::string(24, '\0'));
  EXPECT_EQ(f.text(852, 32), "mg/L" + std::string(28, '\0'));
  std::size_t at = 884;
  for (const char* id : {"J1", "J2", "T1", "R1", "P1", "PU1", "V1", "P2"}) {
    EXPECT_EQ(f.text(at, 32), id + std::string(32 - std::strlen(id), '\0'));
    at += 32;
  }
  const std::int32_t linkInts[] = {4, 1, 2, 2, 1, 2, 3, 3, 1, 2, 3, 1};  // from, to, type
  for (int32_t v : linkInts) { EXPECT_EQ(f.i32(at), v) << at; at += 4; }
  EXPECT_EQ(f.i32(at), 3); EXPECT_EQ(f.i32(at + 4), 4); at += 8;
  EXPECT_FLOAT_EQ(f.f32(at), 314.0f); EXPECT_FLOAT_EQ(f.f32(at + 4), 0.0f); at += 8;
  const float elev[] = {10, 20, 100, 150}, length[] = {1000, 0, 0, 500}, diam[] = {1, 0, 0.5, 0.5};
  for (float v : elev) { EXPECT_FLOAT_EQ(f.f32(at), v); at += 4; }
  for (float v : length) { EXPECT_FLOAT_EQ(f.f32(at), v); at += 4; }
  for (float v : diam) { EXPECT_FLOAT_EQ(f.f32(at), v); at += 4; }  // pump diameter 0
  ASSERT_EQ(at, kProlog);

  // Energy, by hand: H = 2 h, 1.5 h on line.
  EXPECT_EQ(f.i32(at), 2);
  // 75 is 1.5 of 2 hours as a percentage, 72 is the cost 6 x 24 divided by 2 hours, and 50 is the
  // charge 2 x peak 25.
  const float energy[] = {75.0f, 80.0f, 0.2f * 37.133503f, 20.0f, 25.0f, 72.0f, 50.0f};
  for (int j = 0; j < 7; ++j) EXPECT_NEAR(f.f32(at + 4 + 4 * j), energy[j], 1e-4) << j;
  at += 32;

  // First period.
  EXPECT_FLOAT_EQ(f.f32(at + 4 * 4 + 0), 140.0f);                   // head J1
  EXPECT_FLOAT_EQ(f.f32(at + 8 * 4 + 0), (140.0f - 10.0f) * 0.5f);  // pressure J1
  const std::size_t links = at + 64;
  EXPECT_FLOAT_EQ(f.f32(links + 0), 2.0f);                               // flow P1
  // P1 has diameter 1, so its velocity is 2 / (pi / 4), about 2.546.
  EXPECT_NEAR(f.f32(links + 16), 2.0 / (3.14159265358979 / 4.0), 1e-5);  // velocity P1
  EXPECT_FLOAT_EQ(f.f32(links + 20), 0.0f);                              // pump velocity
  EXPECT_FLOAT_EQ(f.f32(links + 32), 10.0f);                             // P1: 1000 x 10 / 1000
  EXPECT_FLOAT_EQ(f.f32(links + 36), -80.0f);                            // pump keeps its sign
  EXPECT_FLOAT_EQ(f.f32(links + 40), 140.0f);                            // PRV: 70 x 2
  EXPECT_FLOAT_EQ(f.f32(links + 44), 0.0f);                              // closed P2
  EXPECT_FLOAT_EQ(f.f32(links + 64 + 12), 2.0f);                         // status P2
  EXPECT_FLOAT_EQ(f.f32(links + 80), 0.0f);                              // no setting
  EXPECT_FLOAT_EQ(f.f32(links + 88), 30.0f);                             // PRV 60 psi x 0.5
  EXPECT_NEAR(f.f32(links + 112), 39.725 * 10.0 / 1000.0 / 4.0, 1e-6);  // friction P1
  EXPECT_NEAR(f.f32(links + 124), 39.725 * 70.0 * 0.03125 / 500.0 / 0.0625, 1e-5);  // P2
  at += kPeriod;
  // The second period's P1 flow keeps its negative sign.
  EXPECT_FLOAT_EQ(f.f32(at + 64), -4.0f);  // second period: signed flow
  EXPECT_FLOAT_EQ(f.f32(at + 64 + 64 + 12), 3.0f);
  at += kPeriod;

  // 5 is the bulk reaction mass 10 over 2 hours, and 2 is the source mass 4 over 2 hours.
  const float totals[] = {5.0f, 0.0f, 0.0f, 2.0f};  // per hour of a 2 h run
  for (float v : totals) { EXPECT_FLOAT_EQ(f.f32(at), v); at += 4; }
  // The period count 2, the warning code 6, then the magic number again.
  EXPECT_EQ(f.i32(at), 2);
  EXPECT_EQ(f.i32(at + 4), 6);
  EXPECT_EQ(f.i32(at + 8), 516114521);
}

TEST_F(ResultsFileTest, WritingTwiceGivesTheSameBytesAndLeavesEnergyAlone) {
  writeResults({OPEN});
  const fileBytes first(dir_ / "run.out");
  // The period count and P1 flow are reset so that the second run repeats the first one's inputs.
  m_.counts.periodCount = 0;
  m_.linkFlows[1] = 2.0;
  writeResults({OPEN});
  const fileBytes second(dir_ / "run.out");
  EXPECT_EQ(first.b, second.b);
  // Writing the final results leaves the pump figures and the peak unchanged, so a rewrite does
  // not compound them.
  EXPECT_DOUBLE_EQ(m_.pumps[1].energyStats[0], 1.5);
  EXPECT_DOUBLE_EQ(m_.options.peakEnergy, 25.0);
}

TEST_F(ResultsFileTest, ZeroDurationAndNoPumps) {
  m_.times.duration = 0;
  writeResults({});
  fileBytes f(dir_ / "run.out");
  std::size_t at = kProlog + 4;
  EXPECT_FLOAT_EQ(f.f32(at), 150.0f);       // raw hours x 100
  EXPECT_FLOAT_EQ(f.f32(at + 20), 144.0f);  // cost x 24
  at = kProlog + 32;
  EXPECT_FLOAT_EQ(f.f32(at), 10.0f);  // totals undivided
  EXPECT_FLOAT_EQ(f.f32(at + 12), 4.0f);
  // No period was written.
  EXPECT_EQ(f.i32(at + 16), 0);

  m_.counts.pumpCount = 0;
  m_.times.duration = 7200;
  writeResults({});
  f = fileBytes(dir_ / "run.out");
  // Without pumps: 1252 + 4 for the charge + 16 + 12 = 1284 bytes.
  EXPECT_EQ(f.b.size(), kProlog + 4 + 16 + 12);  // energy section of a single float
}

TEST_F(ResultsFileTest, TimeStatistics) {
  struct statCase { int stat; std::vector<std::uint8_t> p2; float p2Status; float p1Flow; };
  // P1 flows 2, -4, -4 (absolute 2, 4, 4).
  const statCase cases[] = {{1, {OPEN, CLOSED, CLOSED}, 2.0f, 10.0f / 3.0f},
                            {4, {OPEN, CLOSED, CLOSED}, 3.0f, 2.0f},
                            {2, {OPEN, OPEN, OPEN}, 3.0f, 2.0f},
                            {3, {CLOSED, CLOSED, CLOSED}, 2.0f, 4.0f}};
  for (const statCase& c : cases) {
    m_.options.statisticType = static_cast<std::uint8_t>(c.stat);
    m_.counts.periodCount = 0;
    writeResults(c.p2);
    // After the final results the period file is closed and its temporary name cleared.
    EXPECT_FALSE(m_.files.periodFile) << c.stat;
    EXPECT_TRUE(m_.files.tempFileName.empty());
    // A statistic run stores its result as a single period.
    EXPECT_EQ(m_.counts.periodCount, 1);
    const fileBytes f(dir_ / "run.out");
    ASSERT_EQ(f.b.size(), kProlog + 32 + kPeriod + 16 + 12) << c.stat;
    const std::size_t links = kProlog + 32 + 64;
    EXPECT_NEAR(f.f32(links), c.p1Flow, 1e-6) << c.stat;
    EXPECT_FLOAT_EQ(f.f32(links + 64 + 12), c.p2Status) << c.stat;
    EXPECT_NEAR(m_.linkFlows[1], c.p1Flow, 1e-6) << c.stat;  // kept in the engine
    // The epilog's period count is 1.
    EXPECT_EQ(f.i32(kProlog + 32 + kPeriod + 16), 1);
  }
  // No period at all: the average is 0, not a division by zero.
  m_.options.statisticType = 1;
  m_.counts.periodCount = 0;
  writeResults({});
  const fileBytes f(dir_ / "run.out");
  EXPECT_FLOAT_EQ(f.f32(kProlog + 32 + 16), 0.0f);
}

TEST_F(ResultsFileTest, ReadBacksCheckWhatTheyRead) {
  writeResults({OPEN});
  std::vector<energyRow> rows;
  float charge = 0;
  ASSERT_EQ(readEnergySection(m_, rows, charge), 0);
  ASSERT_EQ(rows.size(), 1u);
  // The one pump row is for link 2, PU1, and its sixth value is the cost 72.
  EXPECT_EQ(rows[0].link, 2);
  EXPECT_FLOAT_EQ(rows[0].values[5], 72.0f);
  EXPECT_FLOAT_EQ(charge, 50.0f);
  periodValues v;
  ASSERT_EQ(readPeriodResults(m_, 0, v), 0);
  EXPECT_FLOAT_EQ(v.node[1][1], 140.0f);
  EXPECT_FLOAT_EQ(v.link[4][4], 3.0f);
  EXPECT_EQ(readPeriodResults(m_, 1, v), 308);  // beyond the end
}

TEST_F(ResultsFileTest, FailedWritesGive308) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  m_.files.outputFileName = "/dev/full";
  // The prolog is still only buffered, so opening succeeds; the failure shows at the final flush
  // as 308.
  ASSERT_EQ(openOutputFile(m_), 0);  // buffered so far
  ASSERT_EQ(writePeriodResults(m_), 0);
  m_.counts.periodCount = 1;
  EXPECT_EQ(writeFinalResults(m_), 308);
  m_.files.outputFileName = (dir_ / "no" / "dir.out").string();
  // A directory that does not exist gives 304 for the results file.
  EXPECT_EQ(openOutputFile(m_), 304);
}

TEST_F(ResultsFileTest, TinyFlowHasNoFrictionFactor) {
  ASSERT_EQ(openOutputFile(m_), 0);
  // P1's flow is tiny but not zero: the friction factor is written as 0 while its headloss
  // remains.
  m_.linkFlows[1] = 1e-7;
  ASSERT_EQ(writePeriodResults(m_), 0);
  m_.counts.periodCount = 1;
  ASSERT_EQ(writeFinalResults(m_), 0);
  const fileBytes f(dir_ / "run.out");
  EXPECT_FLOAT_EQ(f.f32(kProlog + 32 + 64 + 112), 0.0f);
  EXPECT_FLOAT_EQ(f.f32(kProlog + 32 + 64 + 32), 10.0f);  // the headloss is still there
}

TEST_F(BinaryFilesTest, SlotsAroundTheHydraulicsFile) {
  // A file written for the small network, offered to another model.
  const std::string name = (dir_ / "run.hyd").string();
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = name;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  writeRun(1);
  m_.files.hydraulicsFile.reset();

  const std::string input = (dir_ / "net.inp").string();
  // A one-junction network whose counts differ from those of the small network.
  std::ofstream(input) << "[JUNCTIONS]\nJ1 10\n[RESERVOIRS]\nR1 50\n[PIPES]\nP1 R1 J1 100 12 130\n[END]\n";
  ardevan e;
  // The test is skipped when no network reader can open the input.
  if (e.openModel(input.c_str(), (dir_ / "net.rpt").string().c_str(), "") != 0) {
    GTEST_SKIP() << "network reader not available";
  }
  // With no saved hydraulics there is nothing to save, so 104.
  EXPECT_EQ(e.saveHydraulicsFile((dir_ / "copy.hyd").string().c_str()), 104);
  EXPECT_EQ(e.useHydraulicsFile(name.c_str()), 306);
  // After the refused file the engine is back in scratch mode, and saving still gives 104.
  EXPECT_EQ(e.saveHydraulicsFile((dir_ / "copy.hyd").string().c_str()), 104);  // scratch mode again
  EXPECT_EQ(e.useHydraulicsFile((dir_ / "missing.hyd").string().c_str()), 305);
  EXPECT_EQ(e.closeModel(), 0);
  // Closing the model leaves a used file in place.
  EXPECT_TRUE(fs::exists(name));  // a used file is never deleted
}

}  // namespace
