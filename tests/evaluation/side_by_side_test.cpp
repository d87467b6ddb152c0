// Runs side by side, as a job system starts them: each run's line is its own
// design's, whatever the others write, and no run writes where it may not,
// however the files around it change while it runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/evaluation/driver_process.h"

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
  std::string network = readFile(designStem + ".inp");
  const std::string quality = " Quality            \tAge";
  ASSERT_NE(network.find(quality), std::string::npos);
  network.replace(network.find(quality), quality.size(), quality + "\n Hydraulics SAVE h.hyd");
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

}  // namespace

#endif  // MIROVANDEL_BINARY
