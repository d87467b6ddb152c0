#pragma once
// One candidate solution: the five owning sets that describe the problem and
// carry its values, the evaluation counter and flags, the set-up hooks and
// the evaluation cycle. A study derives from it, fills the sets in the
// set-up hooks and computes the values in simulate.
//   initialise: setupObjectives, setupDecisionVariables,
//               setupStochasticVariables, setupResults, setupConstraints.
//   evaluate:   countEvaluation, beforeEvaluate, simulate, afterEvaluate,
//               markEvaluated (an exception from a hook passes out, with the
//               count already raised).
// Copying deep-copies the sets and leaves the target's frog alone; the
// stream form has no header and holds the frog only when one is set.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/constraint_set.h"
#include "framework/decision_variable_set.h"
#include "framework/frog.h"
#include "framework/objective_set.h"
#include "framework/result_set.h"
#include "framework/stochastic_variable_set.h"
#include "framework/streamable.h"

namespace telvo {

class solution : public streamable {
 public:
  solution();
  solution(const solution&) = delete;

  // Slots: create (the root's), copyTo, destructor, className, write, read,
  // typeCode, then the hooks below in this order.
  void copyTo(base* target) const override;
  ~solution() override;
  void write(buffer& b) const override;
  // Reading a frog into a solution that holds none is a stream error.
  void read(buffer& b) override;
  virtual void beforeEvaluate();
  virtual void afterEvaluate();
  virtual void simulate() = 0;
  virtual void setupObjectives();
  virtual void setupDecisionVariables();
  virtual void setupStochasticVariables();
  virtual void setupResults();
  virtual void setupConstraints();
  [[nodiscard]] virtual const std::string& label() const;
  // tagK := 0, then resets every objective, then every variable's bounds.
  virtual void reset();
  [[nodiscard]] virtual std::int32_t seedCount() const;
  virtual void makeSeed(std::int32_t seedNumber);

  void initialise();
  void evaluate();
  void countEvaluation();
  void markEvaluated();
  void resetObjectives();
  void resetDecisionVariableBounds();

  std::int32_t tagA = defaultTag;
  std::int32_t tagB = 0;
  std::uint8_t valid = 0;
  std::uint8_t evaluated = 0;
  std::uint8_t flagC = 0;
  void* context = nullptr;  // not owned; copied as the pointer itself
  decisionVariableSet decisionVariables;
  stochasticVariableSet stochasticVariables;
  constraintSet constraints;
  objectiveSet objectives;
  resultSet results;
  std::string labelText;
  std::int32_t tagD = 0;
  std::int32_t tagE = -1;
  double valueF = 0.0;
  double valueG = 0.0;
  double valueH = 0.0;
  double valueI = 0.0;
  std::uint8_t flagJ = 0;
  std::unique_ptr<telvo::frog> frog;  // optional; never copied
  std::int32_t tagK = 0;
  std::int32_t evaluationCount = 0;
};

}  // namespace telvo
