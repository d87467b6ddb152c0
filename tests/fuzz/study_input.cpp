/*
 * Runs one study fuzz input the way one program run would. The first line is split into design
 * words, appended to a fixed command line and checked by the program's own argument reader. The
 * rest of the input is written as the network file in an emptied scratch directory with a fresh
 * output/. The driver then runs on a bounded engine with standard output discarded. The outcome
 * records the exit code, whether the budget was spent and the results file. A wrong exit code, a
 * model left open, or results that disagree with the code are recorded as a fault.
 */
#include "tests/fuzz/study_input.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <vector>

#include "evaluation/arguments.h"
#include "evaluation/driver.h"
#include "evaluation/solution_modena.h"
#include "tests/fuzz/bounded_engine.h"
#include "tests/fuzz/scratch_directory.h"

namespace hydra::fuzz {

namespace {

constexpr const char* userName = "fuzz";
constexpr const char* networkStem = "network";
constexpr const char* networkFileName = "network.inp";  // the stem's file
constexpr const char* resultsFileName = "output/fuzz.out";

using study = telvo::solutionModena;
// Eleven fields of names, objectives and violations, four per reported node,
// three per pipe.
constexpr std::size_t lineFields = 11 + 4 * study::reportedNodeCount + 3 * study::pipeCount;

// Standard output is the program's console; the fuzzer has no use for it.
class silencedOutput {
 public:
  // Swaps cout's buffer for the sink and keeps the old one; the destructor puts it back.
  silencedOutput() : kept_(std::cout.rdbuf(&sink_)) {}
  ~silencedOutput() { std::cout.rdbuf(kept_); }
  silencedOutput(const silencedOutput&) = delete;
  silencedOutput& operator=(const silencedOutput&) = delete;

 private:
  struct discard : std::streambuf {
    // Answers non-eof for every character, even eof itself, so cout never enters a failed state
    // while everything is dropped.
    int overflow(int c) override { return traits_type::not_eof(c); }
  };
  discard sink_;
  std::streambuf* kept_;
};

// The words of the design line, split as a shell splits them.
std::vector<std::string> designWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    // Runs of blanks and tabs make no empty words: "P2 0 \tP3 13" gives P2, 0, P3, 13.
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string readWhole(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What is wrong with the results file after a run that ended with `code`;
// empty when nothing is.
std::string resultsFault(int code, const std::string& text) {
  // A partial last line is a fault whatever the exit code.
  if (!text.empty() && text.back() != '\n') return "the results file ends inside a line";
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (code == 0) {
    if (lines != 1) return "a completed evaluation left " + std::to_string(lines) + " lines";
    // Every field ends with one blank, so blanks count fields: 11 + 4·268 + 3·317 = 2034 for the
    // study network.
    const auto fields = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
    if (fields != lineFields)
      return "the results line has " + std::to_string(fields) + " fields";
  } else if (code != mirovandel::exitResultsFile && lines != 0) {
    return "exit code " + std::to_string(code) + " with a results line";
  }
  return {};
}

}  // namespace

studyOutcome runStudyInput(const std::uint8_t* data, std::size_t size) {
  studyOutcome outcome;
  if (size > maxStudyInputBytes) return outcome;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // With no line feed, find gives npos, so the whole input becomes the design.
  const std::size_t lineEnd = std::min(text.find('\n'), text.size());

  std::vector<std::string> words{"mirovandel", userName, "MODENA", "fuzz", networkStem,
                                 "24",         "job",    "evaluate", "PIPES"};
  for (std::string& w : designWords(text.substr(0, lineEnd))) words.push_back(std::move(w));
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  const mirovandel::argumentCheck check =
      mirovandel::readArguments(static_cast<int>(argv.size()), argv.data());
  // A refused design returns before anything is written, with ran still false.
  if (check.status != mirovandel::argumentStatus::ok) return outcome;

  const scratchVisit visit;
  std::error_code error;
  // create_directory also answers false when output/ already exists, so a scratch directory that
  // was not emptied refuses the input.
  if (!visit.entered() || !std::filesystem::create_directory("output", error)) return outcome;
  // Skips the design's line feed; with none, lineEnd equals size and the network is empty (size 5:
  // min(6, 5) = 5).
  const std::size_t networkStart = std::min(lineEnd + 1, size);
  if (!writeFile(networkFileName, confinedText(data + networkStart, size - networkStart)))
    return outcome;

  boundedEngine engine;
  {
    // Scoped so cout is restored before the results are read and judged.
    const silencedOutput quiet;
    outcome.exitCode = mirovandel::runDriver(engine, check.arguments);
  }
  outcome.ran = true;
  outcome.budgetSpent = engine.budgetSpent();
  outcome.resultsText = readWhole(resultsFileName);
  const int code = outcome.exitCode;
  // Any exit code outside these four is a fault at once, before the results file is looked at.
  if (code != 0 && code != mirovandel::exitResultsFile && code != mirovandel::exitUnknownPipe &&
      code != mirovandel::exitOpenFailed) {
    outcome.fault = "exit code " + std::to_string(code);
  } else if (engine.state().flags.modelOpen) {
    outcome.fault = "the model was left open";
  } else {
    outcome.fault = resultsFault(code, outcome.resultsText);
  }
  return outcome;
}

}  // namespace hydra::fuzz
