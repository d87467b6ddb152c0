// Scratch files: they have no name in their directory from the moment they
// are open, so no run, however it ends, leaves one behind. Other files: only
// regular ones are opened, never waited on; two names are one file by
// identity or by the path they resolve to.

#include "engine/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "tests/temp_root.h"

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

namespace {

namespace fs = std::filesystem;

class fileKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() / ("file-kinds-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// Every file the engine and the study open: only a regular file is taken,
// and nothing is waited on (a FIFO without a peer would block open forever)
// or written into a FIFO, a device or a directory.
TEST_F(fileKindsTest, OnlyRegularFilesOpenAndNoneIsWaitedOn) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = path("null");
  ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
  const std::string directory = path("dir");
  fs::create_directory(directory);
  for (const char* mode : {"r", "rb", "w", "w+b", "a"}) {
    for (const std::string& refused : {fifo, device, directory}) {
      EXPECT_FALSE(hydra::openRegularFile(refused, mode)) << refused << " " << mode;
    }
    EXPECT_EQ(hydra::openRegularDescriptor(fifo, O_WRONLY | O_APPEND | O_CREAT), -1);
    EXPECT_EQ(hydra::openRegularDescriptor(fifo, O_RDONLY), -1);
  }
  // With a reader on the FIFO, opening it for writing would not block: it
  // is still refused, and nothing reaches the reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(hydra::openRegularFile(fifo, "w"));
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // no writer left: end of file, no data
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Regular files behave as with fopen: "w" empties, "a" appends, "r" needs
  // the file.
  const std::string regular = path("regular.txt");
  EXPECT_FALSE(hydra::openRegularFile(regular, "r"));
  for (const auto& [mode, expected] : {std::pair{"w", "new"}, std::pair{"a", "newmore"}}) {
    hydra::filePtr f = hydra::openRegularFile(regular, mode);
    ASSERT_TRUE(f) << mode;
    std::fputs(expected == std::string("new") ? "new" : "more", f.get());
    f.reset();
    EXPECT_EQ(contents(regular), expected);
  }
  hydra::filePtr read = hydra::openRegularFile(regular, "r");
  ASSERT_TRUE(read);
  EXPECT_EQ(std::fgetc(read.get()), 'n');
  // A scratch file is never made in a FIFO either.
  EXPECT_FALSE(hydra::createTemporaryFile(fifo));
}

// Two names are one file by identity where the file exists, else by the
// path they resolve to; so a file that is about to be created is known
// under any spelling.
TEST_F(fileKindsTest, SameFileByIdentityOrResolvedPath) {
  fs::create_directory(dir_ / "sub");
  std::ofstream(dir_ / "a.out") << "x";
  std::ofstream(dir_ / "b.out") << "x";
  fs::create_hard_link(dir_ / "a.out", dir_ / "hard.out");
  fs::create_symlink(dir_ / "a.out", dir_ / "soft.out");
  fs::create_symlink(dir_ / "new.out", dir_ / "dangling.out");  // target not made yet
  const std::string d = dir_.string();
  struct pair {
    std::string a, b;
    bool same;
  };
  const pair cases[] = {
      {d + "/a.out", d + "/A.OUT", true},  // letter case alone (as always)
      {d + "/a.out", d + "/./sub/../a.out", true},
      {d + "/a.out", d + "/hard.out", true},
      {d + "/a.out", d + "/soft.out", true},
      {d + "/a.out", d + "/b.out", false},
      {d + "/new.out", d + "/sub/../new.out", true},  // neither exists yet
      {d + "/new.out", d + "//./new.out", true},
      {d + "/new.out", d + "/dangling.out", true},
      {d + "/new.out", d + "/other.out", false},
      {d + "/a.out", d + "/new.out", false},
      {d + "/new.out", "", false},
  };
  for (const pair& c : cases) {
    EXPECT_EQ(hydra::sameFileName(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(hydra::sameFileName(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
  // Relative to the working directory as well.
  const fs::path kept = fs::current_path();
  fs::current_path(dir_);
  EXPECT_TRUE(hydra::sameFileName("sub/../new.out", d + "/new.out"));
  fs::current_path(kept);
}


// A saved hydraulics file is put in its name's place whole, once the saving
// run is complete: until then the name keeps what it held, a link in its
// place is replaced itself (the file it led to keeps its bytes), and a name
// that has become the network's own entry since the network was opened is
// refused (301) with nothing replaced.
TEST_F(fileKindsTest, SavedHydraulicsFileIsPutInPlaceWholeNeverThroughALink) {
  auto network = [](const std::string& saved) {
    return "[JUNCTIONS]\nJ1 10 5\n[RESERVOIRS]\nR1 70\n[PIPES]\nP1 R1 J1 100 200 120\n"
           "[TIMES]\nDURATION 3:00\n[OPTIONS]\nHydraulics SAVE \"" + saved + "\"\n[END]\n";
  };
  auto write = [](const std::string& name, const std::string& text) { std::ofstream(name) << text; };

  // The name a link to a file of someone else's, which held a file before.
  write(path("victim.txt"), "someone else's\n");
  fs::create_symlink(path("victim.txt"), path("h.hyd"));
  write(path("net.inp"), network(path("h.hyd")));
  {
    hydra::ardevan engine;
    ASSERT_EQ(engine.openModel(path("net.inp").c_str(), path("net.rpt").c_str(), ""), 0);
    ASSERT_EQ(engine.openHydraulics(), 0);
    ASSERT_EQ(engine.initHydraulics(1), 0);
    std::int32_t t = 0;
    std::int32_t step = 0;
    ASSERT_EQ(engine.runHydraulics(&t), 0);
    ASSERT_EQ(engine.nextHydraulics(&step), 0);
    ASSERT_GT(step, 0);
    EXPECT_TRUE(fs::is_symlink(path("h.hyd"))) << "replaced before the run is complete";
    do {
      ASSERT_EQ(engine.runHydraulics(&t), 0);
      ASSERT_EQ(engine.nextHydraulics(&step), 0);
    } while (step > 0);
    (void)engine.closeHydraulics();
    (void)engine.closeModel();
  }
  EXPECT_EQ(contents(path("victim.txt")), "someone else's\n");
  ASSERT_FALSE(fs::is_symlink(path("h.hyd")));
  const std::string saved = contents(path("h.hyd"));
  ASSERT_GT(saved.size(), 33u);
  EXPECT_EQ(saved.back(), '\x1a');
  // Prolog (32 bytes), 4 hourly records of 2 nodes and 1 link, the end marker.
  EXPECT_EQ(saved.size(), 32u + 4 * (4 + 8 * 2 + 12 * 1 + 4) + 1);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string().rfind(".h.hyd", 0), 0u) << entry.path();
  }

  // The name through a directory link that leads elsewhere when the network
  // is opened, and to the network's own directory when the file is put in
  // place.
  fs::create_directories(dir_ / "net");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "link");
  const std::string own = network(path("link/x.inp"));
  write(path("net/x.inp"), own);
  hydra::ardevan engine;
  ASSERT_EQ(engine.openModel(path("net/x.inp").c_str(), path("x.rpt").c_str(), ""), 0);
  fs::remove(dir_ / "link");
  fs::create_directory_symlink(dir_ / "net", dir_ / "link");
  EXPECT_EQ(engine.solveHydraulics(), 301);
  EXPECT_EQ(engine.errorText(301), "File Error 301: identical file names (" + path("link/x.inp") + ").");
  (void)engine.closeModel();
  EXPECT_EQ(contents(path("net/x.inp")), own);
}

// A file written whole goes to the directory its target's name led to when
// the writer began, held to the rename: a directory link swapped in between
// moves nothing into the other directory, and an entry that has become a
// kept file by then is refused with nothing replaced. No scratch name is
// left in either directory.
TEST_F(fileKindsTest, WholeFileWriterActsInTheDirectoryItBeganIn) {
  using outcome = hydra::wholeFileWriter::outcome;
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  std::ofstream(path("b/x.inp")) << "network\n";
  auto linkTo = [this](const std::string& target) {
    fs::remove(dir_ / "link");
    fs::create_directory_symlink(target, dir_ / "link");
  };
  auto kept = [this] { return std::vector<hydra::fileIdentity>{*hydra::identityOf(path("b/x.inp"), false)}; };

  linkTo("a");
  {
    hydra::wholeFileWriter w;
    ASSERT_TRUE(w.begin(path("link/x.inp")));
    EXPECT_FALSE(w.wouldReplace(kept()));
    std::fputs("saved\n", w.stream());
    linkTo("b");
    EXPECT_EQ(w.commit(kept()), outcome::done);
  }
  EXPECT_EQ(contents(path("a/x.inp")), "saved\n");
  EXPECT_EQ(contents(path("b/x.inp")), "network\n");

  // The entry in the held directory made the kept file after the writer
  // began (a hard link in its place).
  linkTo("a");
  {
    hydra::wholeFileWriter w;
    ASSERT_TRUE(w.begin(path("link/x.inp")));
    std::fputs("again\n", w.stream());
    fs::remove(dir_ / "a/x.inp");
    fs::create_hard_link(dir_ / "b/x.inp", dir_ / "a/x.inp");
    EXPECT_TRUE(w.wouldReplace(kept()));
    EXPECT_EQ(w.commit(kept()), outcome::refused);
  }
  EXPECT_EQ(fs::hard_link_count(dir_ / "b/x.inp"), 2u);
  EXPECT_EQ(contents(path("b/x.inp")), "network\n");
  for (const char* sub : {"a", "b"}) {
    for (const auto& entry : fs::directory_iterator(dir_ / sub)) {
      EXPECT_NE(entry.path().filename().string().rfind(".x.inp", 0), 0u) << entry.path();
    }
  }
}

}  // namespace
