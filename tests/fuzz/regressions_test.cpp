// Replays every kept fuzz input of both targets (the seeds and the inputs
// that once crashed a run) through the fuzz entries, so that each runs in the
// ordinary suite, sanitized or not. A network case passes when the engine
// neither crashes nor reports a sanitizer fault, and answers with a known
// code; a study case when its run is whole (tests/fuzz/study_input.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fuzz/network_input.h"
#include "tests/fuzz/study_input.h"

namespace fs = std::filesystem;

namespace {

const fs::path fuzzDir = fs::path(MIROVANDEL_SOURCE_DIR) / "tests" / "fuzz";

struct keptInput {
  std::string name;  // case name: directory and file stem
  fs::path path;
};

// gtest names a failing case by this, not by a dump of its bytes.
void PrintTo(const keptInput& input, std::ostream* os) { *os << input.path.string(); }

std::vector<keptInput> keptInputs(std::initializer_list<const char*> dirs) {
  std::vector<keptInput> inputs;
  for (const char* dir : dirs) {
    const fs::path root = fuzzDir / dir;
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::string name = std::string(dir) + "_" + entry.path().stem().string();
      std::replace_if(name.begin(), name.end(),
                      [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
      inputs.push_back({name, entry.path()});
    }
  }
  std::sort(inputs.begin(), inputs.end(),
            [](const keptInput& a, const keptInput& b) { return a.name < b.name; });
  return inputs;
}

std::vector<char> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const auto caseName = [](const auto& info) { return info.param.name; };

class FuzzInputTest : public ::testing::TestWithParam<keptInput> {};

TEST_P(FuzzInputTest, OpensAndRunsWithoutFault) {
  const std::vector<char> bytes = bytesOf(GetParam().path);
  ASSERT_FALSE(bytes.empty()) << GetParam().path;
  ASSERT_LE(bytes.size(), hydra::fuzz::maxInputBytes);
  const int code = hydra::fuzz::runNetworkInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
  // Success, a warning, or one of the engine's error codes.
  EXPECT_TRUE(code >= 0 && code <= 309) << code;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzInputTest,
                         ::testing::ValuesIn(keptInputs({"corpus", "regressions"})), caseName);

class StudyFuzzInputTest : public ::testing::TestWithParam<keptInput> {};

TEST_P(StudyFuzzInputTest, RunsTheStudyWithoutFault) {
  const std::vector<char> bytes = bytesOf(GetParam().path);
  ASSERT_FALSE(bytes.empty()) << GetParam().path;
  ASSERT_LE(bytes.size(), hydra::fuzz::maxStudyInputBytes);
  const hydra::fuzz::studyOutcome outcome = hydra::fuzz::runStudyInput(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(outcome.fault, "");
}

INSTANTIATE_TEST_SUITE_P(Kept, StudyFuzzInputTest,
                         ::testing::ValuesIn(keptInputs({"study-corpus", "study-regressions"})),
                         caseName);

}  // namespace
