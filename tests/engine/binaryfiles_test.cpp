#include "engine/binaryfiles.h"

#include <gtest/gtest.h>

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
    b.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::uint32_t word(std::size_t at) const {
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 |
           std::uint32_t(b.at(at + 2)) << 16 | std::uint32_t(b.at(at + 3)) << 24;
  }
  std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(word(at)); }
  float f32(std::size_t at) const {
    const std::uint32_t w = word(at);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  std::string text(std::size_t at, std::size_t width) const {
    return std::string(reinterpret_cast<const char*>(&b.at(at)), width);
  }
};

class BinaryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mirovandel_binary_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    testnet::buildSmallNetwork(m_, dir_);
  }
  void TearDown() override {
    m_ = model{};
    fs::remove_all(dir_);
  }
  // A saving hydraulic run of `steps` records at times 0, 3600, ...
  void writeRun(int steps) {
    for (int s = 0; s < steps; ++s) {
      m_.nodeHeads[1] = 140.0 + s;
      ASSERT_EQ(writeHydraulicsStep(m_, 3600 * s), 0);
      ASSERT_EQ(writeHydraulicsTimeStep(m_, s + 1 < steps ? 3600 : 0), 0);
    }
  }
  fs::path dir_;
  model m_;
};

constexpr std::size_t kRecord = 4 + 8 * 4 + 12 * 4;  // 4 nodes, 4 links

TEST_F(BinaryFilesTest, HydraulicsFileLayoutByteForByte) {
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = (dir_ / "run.hyd").string();
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  EXPECT_EQ(m_.files.hydraulicsOffset, 32);
  writeRun(2);
  m_.files.hydraulicsFile.reset();

  const fileBytes f(dir_ / "run.hyd");
  ASSERT_EQ(f.b.size(), 32 + 2 * (kRecord + 4) + 1);
  const std::int32_t prolog[] = {516114521, 200, 4, 4, 2, 1, 1, 7200};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.i32(4 * i), prolog[i]) << i;
  EXPECT_EQ(f.word(0), 0x1EC34859u);

  std::size_t at = 32;
  EXPECT_EQ(f.i32(at), 0);
  EXPECT_FLOAT_EQ(f.f32(at + 4), 1.5f);          // demand J1
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 16), 140.0f);   // head J1
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 32), 2.0f);     // flow P1
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 32 + 12), 0.0f);  // flow of closed P2 is 0
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 48 + 8), 4.0f);   // status of V1 (active)
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 64), -1e10f);     // no setting
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 64 + 8), 60.0f);
  EXPECT_EQ(f.i32(at + kRecord), 3600);
  at += kRecord + 4;
  EXPECT_EQ(f.i32(at), 3600);
  EXPECT_FLOAT_EQ(f.f32(at + 4 + 16), 141.0f);
  EXPECT_EQ(f.i32(at + kRecord), 0);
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
  m_.nodeHeads.assign(5, 0.0);
  m_.linkStatuses.assign(5, 0);
  m_.files.hydraulicsFileMode = 0;
  m_.files.hydraulicsFileName = name;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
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
  const double flows[] = {0, 2.0, 2.0, 1.5, 0.0};  // closed P2 replays as 0
  for (int k = 1; k <= 4; ++k) {
    EXPECT_DOUBLE_EQ(m_.linkFlows[k], flows[k]);
    EXPECT_EQ(m_.linkStatuses[k], statuses[k]);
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
    c.change(m_);
    m_.files.hydraulicsFileMode = 0;
    m_.files.hydraulicsFileName = name;
    EXPECT_EQ(openHydraulicsFile(m_), 306) << c.what;
    EXPECT_FALSE(m_.flags.hydraulicsSaved) << c.what;
  }

  // A wrong magic number and a prolog cut short.
  const std::string bad = (dir_ / "bad.hyd").string();
  std::ofstream(bad, std::ios::binary) << std::string(32, '\1');
  const std::string shortFile = (dir_ / "short.hyd").string();
  std::ofstream(shortFile, std::ios::binary).write("\x59\x48\xC3\x1E\xC8\0\0\0", 8);
  for (const std::string& n : {bad, shortFile}) {
    testnet::buildSmallNetwork(m_, dir_);
    m_.files.hydraulicsFileMode = 0;
    m_.files.hydraulicsFileName = n;
    EXPECT_EQ(openHydraulicsFile(m_), 306) << n;
  }
  m_.files.hydraulicsFileName = (dir_ / "missing.hyd").string();
  EXPECT_EQ(openHydraulicsFile(m_), 305);
}

TEST_F(BinaryFilesTest, TruncatedRecordFailsToRead) {
  const std::string name = (dir_ / "run.hyd").string();
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = name;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  writeRun(2);
  m_.files.hydraulicsFile.reset();
  fs::resize_file(name, 32 + kRecord + 4 + 28);  // second record cut inside its heads

  testnet::buildSmallNetwork(m_, dir_);
  m_.files.hydraulicsFileMode = 0;
  m_.files.hydraulicsFileName = name;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  std::int32_t t = 0, step = 0;
  ASSERT_TRUE(readHydraulicsStep(m_, t));
  ASSERT_TRUE(readHydraulicsTimeStep(m_, step));
  m_.nodeHeads[1] = -7.0;
  EXPECT_FALSE(readHydraulicsStep(m_, t));
  EXPECT_DOUBLE_EQ(m_.nodeHeads[1], -7.0);  // the short block leaves the array as it was
}

TEST_F(BinaryFilesTest, ReusedScratchFileGetsNewPrologAndCopyStopsAtEndMarker) {
  m_.files.hydraulicsFileMode = 2;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  const std::string scratch = m_.files.hydraulicsFileName;
  EXPECT_EQ(fs::path(scratch).parent_path(), dir_);
  writeRun(3);

  // A shorter second run with another duration writes over the first.
  m_.times.duration = 3600;
  ASSERT_EQ(openHydraulicsFile(m_), 0);
  EXPECT_EQ(m_.files.hydraulicsFileName, scratch);
  rewindHydraulicsFile(m_);
  writeRun(2);

  const std::string copy = (dir_ / "copy.hyd").string();
  ASSERT_EQ(copyHydraulicsFile(m_, copy), 0);
  const fileBytes f(copy);
  ASSERT_EQ(f.b.size(), 32 + 2 * (kRecord + 4) + 1);
  EXPECT_EQ(f.i32(28), 3600);
  EXPECT_EQ(f.b.back(), 26);
  EXPECT_GT(fs::file_size(scratch), f.b.size());  // stale bytes stay in the scratch file only

  // The copy is never made over a file the engine holds.
  EXPECT_EQ(copyHydraulicsFile(m_, scratch), 305);
  EXPECT_EQ(copyHydraulicsFile(m_, (dir_ / "no" / "such" / "dir.hyd").string()), 305);
}

TEST_F(BinaryFilesTest, FailedWritesAreNeverSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  m_.files.hydraulicsFileMode = 1;
  m_.files.hydraulicsFileName = "/dev/full";
  EXPECT_EQ(openHydraulicsFile(m_), 305);

  // Buffered records that never reach the disk show at the final flush.
  m_.files.hydraulicsFile.reset(std::fopen("/dev/full", "wb"));
  ASSERT_TRUE(m_.files.hydraulicsFile);
  EXPECT_EQ(writeHydraulicsStep(m_, 0), 0);
  EXPECT_EQ(writeHydraulicsTimeStep(m_, 0), 308);
}

}  // namespace
