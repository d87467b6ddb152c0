// Replays every kept fuzz input (the seed corpus and the inputs that once
// crashed the engine) through the fuzz entry, so that each runs in the
// ordinary suite, sanitized or not. A case passes when the engine neither
// crashes nor reports a sanitizer fault, and answers with a known code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fuzz/network_input.h"

namespace fs = std::filesystem;

namespace {

const fs::path fuzzDir = fs::path(MIROVANDEL_SOURCE_DIR) / "tests" / "fuzz";

struct keptInput {
  std::string name;  // case name: directory and file stem
  fs::path path;
};

// gtest names a failing case by this, not by a dump of its bytes.
void PrintTo(const keptInput& input, std::ostream* os) { *os << input.path.string(); }

std::vector<keptInput> keptInputs() {
  std::vector<keptInput> inputs;
  for (const char* dir : {"corpus", "regressions"}) {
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

class FuzzInputTest : public ::testing::TestWithParam<keptInput> {};

TEST_P(FuzzInputTest, OpensAndRunsWithoutFault) {
  std::ifstream in(GetParam().path, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().path;
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_LE(bytes.size(), hydra::fuzz::maxInputBytes);
  const int code = hydra::fuzz::runNetworkInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
  // Success, a warning, or one of the engine's error codes.
  EXPECT_TRUE(code >= 0 && code <= 309) << code;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzInputTest, ::testing::ValuesIn(keptInputs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
