// Runs side by side, as a job system starts them: each run's line is its own
// design's, whatever the others write, and no run writes where it may not,
// however the files around it change while it runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/evaluation/driver_process.h"
#include "tests/sanitizers.h"

#ifdef MIROVANDEL_BINARY

namespace {

using namespace driver_process;
namespace fs = std::filesystem;

// The fields after the run's timestamp and names: what a design's line says.
std::vector<std::string> designFields(const std::string& line) {
  std::vector<std::string> f = fieldsOf(line);
  f.erase(f.begin(), f.begin() + std::min<std::size_t>(5, f.size()));
  return f;
}

// The job identifier (field 4) of each line, with the line's design fields.
std::multimap<std::string, std::vector<std::string>> linesByJob(const std::string& text) {
  std::multimap<std::string, std::vector<std::string>> byJob;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start + 1);
    const std::vector<std::string> f = fieldsOf(line);
    byJob.emplace(f.size() > 3 ? f[3] : std::string(), designFields(line));
    start = end + 1;
  }
  return byJob;
}

// The design network, saving its hydraulics (some 1 MB) to `saved`; empty
// when its options are not where they are looked for.
std::string savingDesignNetwork(const std::string& saved) {
  std::string network = readFile(designStem + ".inp");
  const std::string quality = " Quality            \tAge";
  const std::size_t at = network.find(quality);
  if (at == std::string::npos) return {};
  return network.replace(at, quality.size(), quality + "\n Hydraulics SAVE " + saved);
}

// The study network, saving its hydraulics to one file for every run: each
// run's water age is taken from hydraulics that only it wrote, so runs of
// different designs side by side give the lines they give alone (they read
// each other's records from the shared file before). The file itself is put
// in place whole, so it always holds one run's complete hydraulics, and no
// scratch file of a run is left beside it.
TEST(sideBySide, RunsSavingOneHydraulicsFileKeepTheirOwnWaterAge) {
  if (!fs::exists(designStem + ".inp")) GTEST_SKIP() << "examples/design-network.inp not present";
  workDirectory dir;
  fs::create_directory(dir.path() / "output");
  const std::string network = savingDesignNetwork("h.hyd");
  ASSERT_FALSE(network.empty());
  std::ofstream(dir.path() / "save.inp") << network;

  // Designs whose water ages differ: pipes closed, under-sized, enlarged.
  const std::vector<std::string> designs = {
      "",
      "PIPES 1 5 2 3",
      "PIPES 10 0",
      "PIPES 20 13 21 13 22 13",
      "PIPES 5 1 6 1 7 1",
      "PIPES 100 0 101 0",
      "PIPES 50 2 60 2 70 2",
      "PIPES 300 9 301 9",
  };
  std::string alone = "cd " + quoted(dir.path().string());
  std::string together = alone;
  for (std::size_t i = 0; i < designs.size(); ++i) {
    const std::string run = " && " + quoted(binary) + " alone MODENA m save 24 d" + std::to_string(i) +
                            " evaluate " + designs[i] + " >/dev/null";
    alone += run;
  }
  together += " && for round in 1 2 3; do";
  for (std::size_t i = 0; i < designs.size(); ++i) {
    together += " " + quoted(binary) + " together MODENA m save 24 d" + std::to_string(i) +
                " evaluate " + designs[i] + " >/dev/null &";
  }
  together += " wait; done";
  ASSERT_EQ(dir.runShell(alone).exitCode, 0);
  ASSERT_EQ(dir.runShell(together).exitCode, 0);

  const auto single = linesByJob(readFile(dir.path() / "output/alone.out"));
  const auto side = linesByJob(readFile(dir.path() / "output/together.out"));
  ASSERT_EQ(single.size(), designs.size());
  ASSERT_EQ(side.size(), 3 * designs.size());
  std::size_t ages = 0;
  for (const auto& [job, fields] : single) ages += fields.at(2) != single.begin()->second.at(2);
  EXPECT_GT(ages, 0u) << "the designs should differ in Water Age";
  for (const auto& [job, fields] : side) {
    ASSERT_EQ(fields.size(), 2029u) << job;
    EXPECT_TRUE(fields == single.find(job)->second) << job << ": Water Age " << fields.at(2) << ", alone "
                                                     << single.find(job)->second.at(2);
  }

  // One run's hydraulics, whole: the 32-byte prolog, records and step words
  // of 268 + 4 nodes and 317 links, and the end marker.
  const std::string saved = readFile(dir.path() / "h.hyd");
  const std::size_t record = 4 + 8 * 272 + 12 * 317;
  ASSERT_GT(saved.size(), 32u + record);
  EXPECT_EQ(saved.back(), '\x1a');
  EXPECT_EQ((saved.size() - 32 - 1) % (record + 4), 0u);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".h.hyd", 0), 0u) << entry.path();
  }
}

// Another process changes what the run's file names lead to while runs go
// on, as a watcher of output/ would: the results file and the report each
// become, by turns, a symbolic link to the network (by two spellings), a hard
// link to it, a link to each other, and a file again, every few hundred
// microseconds to a few milliseconds. Whatever a run finds when it opens
// each file, the network keeps every byte, and a results file holds only
// whole lines.
TEST(sideBySide, LinksSwappedUnderRunsNeverChangeTheNetwork) {
  workDirectory dir;
  const fs::path output = dir.path() / "output";
  fs::create_directory(output);
  const std::string network =
      "[JUNCTIONS]\nJ1 10 5\n[RESERVOIRS]\nR1 70\n[PIPES]\nP1 R1 J1 100 200 120\n"
      "[OPTIONS]\nQuality AGE\n[END]\n";
  std::ofstream(dir.path() / "net.inp") << network;

  const fs::path results = output / "u.out";
  const fs::path report = output / "u.out.$$$";
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const fs::path fresh = output / ".swap";
    for (int k = 0; !stop; ++k) {
      const fs::path& name = k % 2 == 0 ? results : report;
      std::error_code ignored;
      fs::remove(fresh, ignored);
      switch ((k / 2) % 5) {
        case 0: fs::create_symlink(dir.path() / "net.inp", fresh, ignored); break;
        case 1: fs::create_hard_link(dir.path() / "net.inp", fresh, ignored); break;
        case 2: fs::create_symlink("../net.inp", fresh, ignored); break;
        case 3: fs::create_symlink(k % 2 == 0 ? report : results, fresh, ignored); break;
        default: std::ofstream(fresh).flush(); break;
      }
      // Put in place in one step, as rename(2) replaces a name.
      fs::rename(fresh, name, ignored);
      swaps += 1;
      std::this_thread::sleep_for(std::chrono::microseconds(100 + 250 * (k % 13)));
    }
  });
  // Under the sanitizers a run is some fifty times slower: fewer runs, each
  // still meeting hundreds of swaps.
  const int count = underSanitizers ? 40 : 300;
  const outcome runs = dir.runShell("cd " + quoted(dir.path().string()) + " && for i in $(seq " +
                                    std::to_string(count) + "); do " +
                                    quoted(binary) + " u MODENA s net 24 j$i evaluate >/dev/null; echo $?; done");
  stop = true;
  swapper.join();

  EXPECT_GT(swaps.load(), count);
  // Compared whole, reported by size: a changed network holds results lines.
  const std::string networkAfter = readFile(dir.path() / "net.inp");
  EXPECT_TRUE(networkAfter == network) << networkAfter.size() << " bytes, not " << network.size();
  for (const fs::path& file : {results, report}) {
    if (!fs::is_regular_file(fs::symlink_status(file)) || fs::hard_link_count(file) != 1) continue;
    const std::string text = readFile(file);
    if (file == report) {
      EXPECT_EQ(text.find(" EVALUATE "), std::string::npos) << "a results line in the report";
      continue;
    }
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      EXPECT_EQ(fieldsOf(text.substr(start, end - start + 1)).size(), 2034u);
      start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "a results file ending in part of a line";
  }
  std::map<std::string, int> codes;
  std::size_t start = 0;
  for (std::size_t end = runs.out.find('\n'); end != std::string::npos; end = runs.out.find('\n', start)) {
    codes[runs.out.substr(start, end - start)] += 1;
    start = end + 1;
  }
  // Besides 0 and -4 (File Error 301), -2 where a link leads nowhere when it
  // is opened (to a name being replaced, or around in a loop).
  std::string seen;
  for (const auto& [code, n] : codes) seen += " " + code + " x" + std::to_string(n);
  EXPECT_GT(codes["252"], 0) << "exit codes:" << seen;
  EXPECT_EQ(codes["0"] + codes["252"] + codes["254"], count) << "exit codes:" << seen;
}

// The network saves its hydraulics to d/net.inp, and another process flips
// the directory link d between a directory of its own and the network's
// directory while runs go on. Named when d leads to the network's
// directory, the file is the network itself (301 when the network is
// opened); a run that began with d elsewhere copies about 1 MB and puts it
// in place, in the directory held since the name was judged, or is refused
// with 301 if the entry has become the network's. The network keeps every
// byte (before, the copy was renamed over it in some of these runs), no
// scratch copy is left in either directory, and every refusal names the file.
TEST(sideBySide, DirectorySwappedUnderSavingRunsNeverMovesAFileOverTheNetwork) {
  if (!fs::exists(designStem + ".inp")) GTEST_SKIP() << "examples/design-network.inp not present";
  workDirectory dir;
  fs::create_directory(dir.path() / "output");
  fs::create_directory(dir.path() / "other");
  const std::string network = savingDesignNetwork("d/net.inp");
  ASSERT_FALSE(network.empty());
  std::ofstream(dir.path() / "net.inp") << network;
  fs::create_directory_symlink("other", dir.path() / "d");

  std::atomic<bool> stop{false};
  std::atomic<int> flips{0};
  std::thread flipper([&] {
    const fs::path fresh = dir.path() / ".flip";
    for (int k = 0; !stop; ++k) {
      std::error_code ignored;
      fs::remove(fresh, ignored);
      fs::create_directory_symlink(k % 2 == 0 ? "." : "other", fresh, ignored);
      fs::rename(fresh, dir.path() / "d", ignored);
      flips += 1;
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (k % 7)));
    }
  });
  const int count = underSanitizers ? 8 : 60;
  const outcome runs = dir.runShell("cd " + quoted(dir.path().string()) + " && for i in $(seq " +
                                    std::to_string(count) + "); do out=$(" + quoted(binary) +
                                    " u MODENA s net 24 j$i evaluate); echo \"$? $out\"; done");
  stop = true;
  flipper.join();

  EXPECT_GT(flips.load(), count);
  const std::string networkAfter = readFile(dir.path() / "net.inp");
  EXPECT_TRUE(networkAfter == network) << networkAfter.size() << " bytes, not " << network.size();
  for (const fs::path& where : {dir.path(), dir.path() / "other"}) {
    for (const auto& entry : fs::directory_iterator(where)) {
      EXPECT_NE(entry.path().filename().string().rfind(".net.inp", 0), 0u) << entry.path();
    }
  }
  std::map<std::string, int> outcomes;
  std::size_t start = 0;
  for (std::size_t end = runs.out.find('\n'); end != std::string::npos; end = runs.out.find('\n', start)) {
    const std::string run = runs.out.substr(start, end - start);
    outcomes[run.rfind("0 Time taken: ", 0) == 0 ? "done" : run] += 1;
    start = end + 1;
  }
  std::string seen;
  for (const auto& [what, n] : outcomes) seen += "\n  " + what + " x" + std::to_string(n);
  EXPECT_EQ(outcomes["done"] + outcomes["252 File Error 301: identical file names (d/net.inp)."], count) << seen;
  if (!underSanitizers) {
    EXPECT_GT(outcomes["done"], 0) << seen;
  }
}

}  // namespace

#endif  // MIROVANDEL_BINARY
