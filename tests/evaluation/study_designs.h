#pragma once
// The designs the study tests run on the two study networks: the golden
// designs (tests/data/golden/cases.txt) and the harsh designs of the
// study-shaped network (tests/data/study-shaped-harsh-designs.txt), seeded
// under-sized designs of it, and applying one to a study the way the driver does.

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "evaluation/arguments.h"
#include "evaluation/solution_modena.h"

namespace study_designs {

struct design {
  std::string network;  // "design" (examples/design-network.inp) or "study" (tests/data/study-shaped.inp)
  std::string name;
  std::vector<std::pair<std::string, std::string>> pipes;  // pipe ID, choice as typed
  bool cutOff = false;                                      // harsh designs: some junctions cut off
  std::set<std::string> cutOffJunctions;
};

inline std::filesystem::path sourcePath(const std::string& relative) {
  return std::filesystem::path(MIROVANDEL_SOURCE_DIR) / relative;
}

inline std::filesystem::path networkPath(const std::string& network) {
  return sourcePath(network == "design" ? "examples/design-network.inp" : "tests/data/study-shaped.inp");
}

// "<network> <name> [PIPES <pipe> <choice> ...]" a line, '#' for comments.
inline std::vector<design> goldenDesigns() {
  std::ifstream in(sourcePath("tests/data/golden/cases.txt"));
  std::vector<design> designs;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    design d;
    if (!(words >> d.network) || d.network[0] == '#') continue;
    words >> d.name;
    std::string keyword;
    words >> keyword;  // PIPES, when there are pairs
    for (std::string pipe, choice; words >> pipe >> choice;) d.pipes.emplace_back(pipe, choice);
    designs.push_back(std::move(d));
  }
  return designs;
}

// Tab-separated: name, kind, cut-off junctions (comma-separated or "-"),
// CPU figure, then the pipe pairs; '#' for comments.
inline std::vector<design> harshDesigns() {
  std::ifstream in(sourcePath("tests/data/study-shaped-harsh-designs.txt"));
  std::vector<design> designs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, cut, cpu, choice;
    design d;
    d.network = "study";
    std::getline(fields, d.name, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, cut, '\t');
    std::getline(fields, cpu, '\t');
    d.cutOff = kind == "cut-off";
    std::istringstream ids(cut);
    for (std::string id; std::getline(ids, id, ',');)
      if (id != "-") d.cutOffJunctions.insert(id);
    for (std::string pipe; fields >> pipe >> choice;) d.pipes.emplace_back(pipe, choice);
    designs.push_back(std::move(d));
  }
  return designs;
}

// The pipe IDs of a network file, in file order.
inline std::vector<std::string> pipeIds(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> ids;
  bool pipes = false;
  for (std::string row; std::getline(in, row);) {
    std::istringstream words(row.substr(0, row.find(';')));
    std::string first;
    if (!(words >> first)) continue;
    if (first[0] == '[') {
      pipes = first == "[PIPES]";
    } else if (pipes) {
      ids.push_back(first);
    }
  }
  return ids;
}

// Designs an optimiser tries when it saves money: each pipe replaced by a
// row 1-4 with probability 0.6, none closed (as scripts/design-sweep's
// --mix undersized), seeded and drawn with integer arithmetic so they are
// the same designs everywhere.
inline std::vector<design> undersizedDesigns(int count) {
  const std::vector<std::string> ids = pipeIds(networkPath("study"));
  std::mt19937 rng(20261213);
  std::vector<design> designs;
  for (int k = 0; k < count; ++k) {
    design d{"study", "undersized-" + std::to_string(k), {}, false, {}};
    for (const std::string& id : ids) {
      if (rng() < 2576980378U) d.pipes.emplace_back(id, std::to_string(1 + rng() % 4));  // 0.6 * 2^32
    }
    designs.push_back(std::move(d));
  }
  return designs;
}

// Sets the design's choices on the study's variables, as the driver does;
// false when a pipe is not in the network.
[[nodiscard]] inline bool chooseDesign(hydra::ardevan& e, telvo::solutionModena& study,
                                       const std::vector<std::pair<std::string, std::string>>& pipes) {
  for (const auto& [pipe, choice] : pipes) {
    int k = 0;
    if (e.getLinkIndex(pipe.c_str(), &k) != 0) return false;
    study.decisionVariables.at(static_cast<std::size_t>(k - 1))
        ->setIndex(mirovandel::choiceToIndex(mirovandel::readChoice(choice)));
  }
  return true;
}

}  // namespace study_designs
