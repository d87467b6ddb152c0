// Scratch files: they have no name in their directory from the moment they
// are open, so no run, however it ends, leaves one behind.

#include "engine/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/ardevan.h"
#include "engine/engine.h"

namespace {

namespace fs = std::filesystem;

class scratchFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mirovandel-scratch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    if (const char* old = std::getenv("TMPDIR")) oldTmpdir_ = old;
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (oldTmpdir_) ::setenv("TMPDIR", oldTmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Writes a block, reads it back through the same handle.
  static void expectUsable(std::FILE* f) {
    std::vector<unsigned char> out(100000);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(std::fwrite(out.data(), 1, out.size(), f), out.size());
    std::rewind(f);
    std::vector<unsigned char> in(out.size());
    ASSERT_EQ(std::fread(in.data(), 1, in.size(), f), in.size());
    EXPECT_EQ(in, out);
  }
  fs::path dir_;
  std::optional<std::string> oldTmpdir_;
};

TEST_F(scratchFileTest, OpenScratchFileHasNoNameInItsDirectory) {
  // In a given directory and, without one, in the system's (TMPDIR).
  for (const std::string& directory : {dir_.string(), std::string()}) {
    hydra::filePtr f = hydra::createTemporaryFile(directory);
    ASSERT_TRUE(f) << directory;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << directory;
    expectUsable(f.get());
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // tmp
  EXPECT_FALSE(hydra::createTemporaryFile((dir_ / "no" / "such").string()));
}

// A whole engine run that keeps its hydraulics and its results in scratch
// files: nothing of them is in the temporary directory while they are in use.
TEST_F(scratchFileTest, EngineRunLeavesNoScratchFileInTheTemporaryDirectory) {
  const std::string network = std::string(MIROVANDEL_SOURCE_DIR) + "/examples/design-network.inp";
  const std::string report = (dir_ / "run.rpt").string();
  hydra::ardevan engine;
  ASSERT_EQ(engine.openModel(network.c_str(), report.c_str(), ""), 0);
  ASSERT_EQ(engine.solveHydraulics(), 0);
  ASSERT_EQ(engine.openQuality(), 0);
  ASSERT_EQ(engine.initQuality(1), 0);  // results saved to a scratch output file
  std::int32_t t = 0;
  std::int32_t dt = 0;
  for (int step = 0; step < 5; ++step) {
    ASSERT_EQ(engine.runQuality(&t), 0);
    ASSERT_EQ(engine.nextQuality(&dt), 0);
  }
  EXPECT_GT(t, 0);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  (void)engine.closeModel();
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

}  // namespace
