#pragma once
// Rule-based controls: the [RULES] line parser, the evaluator called at each
// rule time step, and the actions that open, close or reset links.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hydra {

struct model;

struct premiseRecord {
  int logicalOperator = 2;  // 2 AND (also IF), 3 OR
  int objectKind = 0;       // 6 node, 7 link, 8 system
  int index = 0;
  int variable = 0;
  int relation = 0;
  int status = 0;
  double value = -1e10;
};

struct actionRecord {
  int link = 0;
  int status = -1;
  double setting = -1e10;
};

struct ruleRecord {
  std::string label;
  double priority = 0.0;
  std::vector<premiseRecord> premises;
  std::vector<actionRecord> thenActions;  // list order: newest first
  std::vector<actionRecord> elseActions;
};

struct ruleState {
  std::vector<ruleRecord> rules;  // 1..ruleCount
  int ruleParseState = 6;
  std::int32_t ruleWindowStart = 0;
  bool errorReported = false;
};

void initRules(model& m);
void countRule(model& m, std::string_view firstToken);
[[nodiscard]] int allocateRules(model& m);
[[nodiscard]] int parseRuleLine(model& m);
[[nodiscard]] int checkRules(model& m, std::int32_t dt);
void freeRules(model& m);

}  // namespace hydra
