// The study's identity, copying and set-up of its sets from the open network.

#include "evaluation/solution_modena.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "engine/engine.h"
#include "framework/constraint.h"
#include "framework/decision_variable_integer.h"
#include "framework/objective.h"
#include "framework/result.h"

namespace telvo {

namespace {

const std::string& studyClassName() {
  static const std::string text = "Vadovu/Ridura Solution";
  return text;
}

}  // namespace

// With no engine, className, the seeds and the three constraints still work, but
// setupDecisionVariables throws std::logic_error until an engine pointer is set.
solutionModena::solutionModena() : solutionModena(nullptr) {}

solutionModena::solutionModena(hydra::ardevan* engineObject) : engine(engineObject) {
  // A study holds its three constraints from the start.
  setupConstraints();
}

solutionModena::~solutionModena() = default;

std::unique_ptr<base> solutionModena::create() const {
  return std::make_unique<solutionModena>();
}

void solutionModena::copyTo(base* target) const {
  guardedCopy([&] {
    solution::copyTo(target);
    // A target that is not a study gets only the solution part; an exception in either step leaves
    // as std::bad_cast.
    if (auto* to = dynamic_cast<solutionModena*>(target)) to->engine = engine;
  });
}

const std::string& solutionModena::className() const { return studyClassName(); }

std::int32_t solutionModena::typeCode() const { return classCode; }

std::int32_t solutionModena::seedCount() const { return seeds; }

// n picks the value for positions 0..314: 1 keeps, 13 is replacement row 11 and 9 is row 7 (row r
// serves value r + 2); any other n changes no variable.
void solutionModena::makeSeed(std::int32_t n) {
  std::int32_t index = 0;
  switch (n) {
    case 1: index = 1; break;
    case 2: index = 13; break;
    case 3: index = 9; break;
    default: break;
  }
  // Positions are taken with at, so a study whose variables are not set up yet throws
  // std::out_of_range here.
  if (index != 0) {
    for (std::size_t p = 0; p < 315; ++p) decisionVariables.at(p)->setIndex(index);
    decisionVariables.at(315)->setIndex(1);
  }
  evaluated = 0;
}

hydra::ardevan& solutionModena::requireEngine() const {
  if (engine == nullptr) throw std::logic_error("the design study has no engine");
  return *engine;
}

// Each set-up clears its set first, so calling it again does not add a second copy of its entries.
void solutionModena::setupObjectives() {
  objectives.clear();
  objectives.emplace("Total Cost", true, 2);
  objectives.emplace("Leakage", true, 4);
  objectives.emplace("Water Age", true, 4);
}

void solutionModena::setupConstraints() {
  solution::setupConstraints();
  const std::array<const char*, 3> names{"Pressure Deficit", "Negative Pressures",
                                         "Disconnected Nodes"};
  for (std::int32_t i = 0; i < 3; ++i) {
    // All three are lessOrEqual 0.0, so any positive pressure deficit, negative-pressure count or
    // disconnected-node count violates its constraint.
    constraints.emplace(names[i], constraint::lessOrEqual, 0.0, i, 0, 0, 1.0, 1.0);
  }
}

void solutionModena::setupResults() {
  results.clear();
  for (const char* name : {"Pipe Replacement Cost", "Pipe Closure Cost", "Daily Leakage",
                           "System Unstable", "System Unbalanced", "Negative Pressures",
                           "Disconnected Nodes"}) {
    results.emplace(std::string(name));
  }
}

void solutionModena::setupDecisionVariables() {
  // Everything is cleared before the engine is required, so a study without one ends with no
  // variables and empty per-node and per-pipe vectors.
  maxWaterAges.clear();
  minPressures.clear();
  maxPressures.clear();
  pipeLeakVolumes.clear();
  decisionVariables.clear();
  hydra::engine& e = requireEngine();
  decisionVariables.reserve(pipeCount);
  for (std::int32_t i = 1; i <= pipeCount; ++i) {
    // Zero-filled so the name is an empty, terminated string when the engine writes none.
    std::array<char, 256> id{};
    (void)e.getLinkId(i, id.data());
    // Pipe 330 may only be closed (0) or kept (1); every other pipe ranges 0..14, the upper 13
    // values naming replacement rows 0..12.
    const std::int32_t upper = std::strcmp(id.data(), closeOrKeepPipe) == 0 ? 1 : 14;
    auto* variable = decisionVariables.emplace<decisionVariableInteger>(
        std::string(id.data()) + nameSuffix, i, i - 1, 0, upper, 1, false);
    // A value the engine refuses to report reads 0.
    auto linkValue = [&](int code) {
      double value = 0.0;
      (void)e.getLinkValue(i, code, &value);
      return value;
    };
    // Slots are 0 diameter, 1 leak coefficient, 2 length and 3 roughness; the assignments are not
    // in slot order.
    variable->auxValues[0] = linkValue(hydra::linkDiameter);
    variable->auxValues[3] = linkValue(hydra::linkRoughness);
    variable->auxValues[1] = linkValue(hydra::linkLeakCoefficient);
    variable->auxValues[2] = linkValue(hydra::linkLength);
  }
}

}  // namespace telvo
