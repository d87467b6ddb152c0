#pragma once
// A test engine derived from the engine class: a network of 268 junctions
// "J1".."J268" and 4 reservoirs, 317 links named "14".."330" (so link 317 is
// the close-or-keep pipe "330"), whose hydraulic and water-age runs follow a
// script instead of a solver. It records the link values the study writes.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/ardevan.h"

namespace testing_support {

class scriptedEngine : public hydra::ardevan {
 public:
  static constexpr int nodes = 272;
  static constexpr int links = 317;

  // Script of the hydraulic run: steps of hydraulicStep seconds up to the
  // duration; values as functions of (node or link, clock).
  std::int32_t hydraulicStep = 3600;
  std::function<double(int, std::int32_t)> pressure = [](int, std::int32_t) { return 30.0; };
  std::function<double(int)> baseDemand = [](int) { return 1.0; };
  double nodeLeak = 0.0;   // nodePipeLeakage of every node
  double linkLeak = 0.0;   // linkLeakFlow of every link
  // Warning counts of the step that starts at the given clock.
  std::map<std::int32_t, std::map<int, int>> warnings;
  std::int32_t throwAt = -1;  // runHydraulics throws at this clock
  std::int32_t failAt = -1;   // runHydraulics answers 110 (no solution) at this clock

  // Script of the water-age run: steps of qualityStep up to qualityEnd.
  std::int32_t qualityStep = 3600;
  std::int32_t qualityEnd = 604800;
  std::function<double(int, std::int32_t)> age = [](int, std::int32_t t) { return t / 3600.0; };
  std::int32_t qualityThrowAt = -1;  // runQuality throws at this clock

  // Link values written by the study, by (link, code).
  std::map<std::pair<int, int>, double> written;
  std::map<std::pair<int, int>, double> networkValues;  // what getLinkValue reports
  int hydraulicSteps = 0;
  bool qualityOpenedWhileHydraulicsOpen = false;

  int getNodeId(int index, char* id) override {
    if (id) *id = '\0';
    if (index < 1 || index > nodes) return 203;
    const std::string name = index <= 268 ? "J" + std::to_string(index)
                                          : "R" + std::to_string(index - 268);
    std::strcpy(id, name.c_str());
    return 0;
  }
  int getLinkId(int index, char* id) override {
    if (id) *id = '\0';
    if (index < 1 || index > links) return 204;
    std::strcpy(id, std::to_string(index + 13).c_str());
    return 0;
  }
  int getLinkIndex(const char* id, int* index) override {
    *index = 0;
    for (int i = 1; i <= links; ++i) {
      if (std::to_string(i + 13) == id) *index = i;
    }
    return *index == 0 ? 204 : 0;
  }
  int getLinkValue(int index, int code, double* value) override {
    *value = 0.0;
    if (code == hydra::linkLeakFlow) {
      *value = linkLeak;
      return 0;
    }
    const auto it = networkValues.find({index, code});
    if (it != networkValues.end()) *value = it->second;
    return 0;
  }
  int setLinkValue(int index, int code, double value) override {
    written[{index, code}] = value;
    return 0;
  }
  int getNodeValue(int index, int code, double* value) override {
    *value = 0.0;
    if (index < 1 || index > nodes) return 203;
    switch (code) {
      case hydra::nodePressure: *value = pressure(index, clock_); break;
      case hydra::nodeBaseDemand: *value = baseDemand(index); break;
      case hydra::nodePipeLeakage: *value = nodeLeak; break;
      case hydra::nodeQuality: *value = age(index, qualityClock_); break;
      default: break;
    }
    return 0;
  }
  int getNodeValues(int code, std::span<double> values) override {
    int first = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
      const int c = getNodeValue(static_cast<int>(k + 1), code, &values[k]);
      if (first == 0) first = c;
    }
    return first;
  }
  int getTimeParameter(int code, std::int32_t* value) override {
    *value = code == hydra::timeDuration ? duration_ : 0;
    return 0;
  }
  int setTimeParameter(int code, std::int32_t value) override {
    if (code == hydra::timeDuration) duration_ = value;
    return 0;
  }
  int openHydraulics() override {
    hydraulicsOpen_ = true;
    return 0;
  }
  int initHydraulics(int) override {
    clock_ = 0;
    return 0;
  }
  int runHydraulics(std::int32_t* time) override {
    if (clock_ == throwAt) throw std::out_of_range("invalid vector<T> subscript");
    ++hydraulicSteps;
    *time = clock_;
    return clock_ == failAt ? 110 : 0;
  }
  int nextHydraulics(std::int32_t* step) override {
    *step = clock_ < duration_ ? hydraulicStep : 0;
    clock_ += *step;
    return 0;
  }
  int closeHydraulics() override {
    hydraulicsOpen_ = false;
    return 0;
  }
  int solveHydraulics() override { return 0; }
  int getWarningCount(int code, int* value) override {
    *value = 0;
    const auto step = warnings.find(clock_);
    if (step == warnings.end()) return 0;
    const auto count = step->second.find(code);
    if (count != step->second.end()) *value = count->second;
    return 0;
  }
  int openQuality() override {
    if (hydraulicsOpen_) qualityOpenedWhileHydraulicsOpen = true;
    return 0;
  }
  int initQuality(int) override {
    qualityClock_ = 0;
    return 0;
  }
  int runQuality(std::int32_t* time) override {
    if (qualityClock_ == qualityThrowAt) throw std::domain_error("roundHalfUp: not a number");
    *time = qualityClock_;
    return 0;
  }
  int nextQuality(std::int32_t* step) override {
    *step = qualityClock_ < qualityEnd ? qualityStep : 0;
    qualityClock_ += *step;
    return 0;
  }
  int closeQuality() override { return 0; }

 private:
  std::int32_t duration_ = 0;
  std::int32_t clock_ = 0;
  std::int32_t qualityClock_ = 0;
  bool hydraulicsOpen_ = false;
};

}  // namespace testing_support
