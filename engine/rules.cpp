#include "engine/rules.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the rule component ----
void initRules(model& m) {
  m.rules = ruleState{};
  m.rules.ruleParseState = 6;
}
void countRule(model&, std::string_view) {}
int allocateRules(model& m) {
  m.rules.rules.assign(static_cast<std::size_t>(m.sizes.maxRules) + 1, ruleRecord{});
  return 0;
}
int parseRuleLine(model&) { return 0; }
int checkRules(model&, std::int32_t) { return 0; }
void freeRules(model& m) { m.rules.rules.clear(); }

}  // namespace hydra
