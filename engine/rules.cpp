// Rule-based controls: the [RULES] parser (a state machine over the clauses
// RULE, IF, AND, OR, THEN, ELSE, PRIORITY), the evaluator run at each rule
// time step, and the actions that open, close or reset links.

#include "engine/rules.h"

#include <cmath>

#include "engine/hydraulics.h"
#include "engine/model.h"
#include "engine/reader.h"
#include "engine/report.h"
#include "engine/rounder.h"
#include "engine/status.h"

namespace hydra {

namespace {

// Each word table is indexed like its enum, so the position lookup finds is the enum value; PRIO
// is the table's word for the PRIORITY clause.
enum clause { cRULE = 0, cIF, cAND, cOR, cTHEN, cELSE, cPRIORITY };
constexpr std::string_view clauseWords[] = {"RULE", "IF", "AND", "OR", "THEN", "ELSE", "PRIO"};

enum variable { vDEMAND = 0, vHEAD, vGRADE, vLEVEL, vPRESSURE, vFLOW, vSTATUS, vSETTING, vPOWER,
                vTIME, vCLOCKTIME, vFILLTIME, vDRAINTIME };
constexpr std::string_view variableWords[] = {"DEMA", "HEAD", "GRADE", "LEVEL", "PRES", "FLOW", "STATUS",
                                              "SETT", "POWE", "TIME", "CLOCKTIME", "FILL", "DRAI"};

enum objectWord { oJUNC = 0, oRESER, oTANK, oPIPE, oPUMP, oVALVE, oNODE, oLINK, oSYSTEM };
constexpr std::string_view objectWords[] = {"Junc", "Reser", "Tank", "Pipe", "Pump", "Valve", "NODE", "LINK", "SYST"};
// These values are kept in premiseRecord::objectKind and equal the positions of NODE, LINK and
// SYST in objectWords; every node or link word is folded into kindNode or kindLink.
constexpr int kindNode = 6, kindLink = 7, kindSystem = 8;

enum relation { rEQ = 0, rNE, rLE, rGE, rLT, rGT };
// The ten relation words reduce to six relations through relationMap: IS acts as =, NOT as <>,
// BELOW as < and ABOVE as >.
constexpr std::string_view relationWords[] = {"=", "<>", "<=", ">=", "<", ">", "IS", "NOT", "BELOW", "ABOVE"};
constexpr int relationMap[] = {rEQ, rNE, rLE, rGE, rLT, rGT, rEQ, rNE, rLT, rGT};

// Entry 0 is no status, so statusWord's index equals the ruleStatus value: OPEN 1, CLOSED 2,
// ACTIVE 3.
constexpr std::string_view valueWords[] = {"XXXX", "OPEN", "CLOSED", "ACTIVE"};
enum ruleStatus { sOPEN = 1, sCLOSED = 2, sACTIVE = 3 };

// ruleParseState is 0 after RULE, 1 in premises, 4 after THEN, 5 after ELSE, and 6 after PRIORITY
// or before any RULE; this value marks an error.
constexpr int stateError = 7;
constexpr double tolerance = 0.001;

template <std::size_t N>
int lookup(std::string_view token, const std::string_view (&table)[N]) {
  return findKeyword(token, table, static_cast<int>(N));
}

// Status word (1 OPEN, 2 CLOSED, 3 ACTIVE) of a token, 0 when it is none.
int statusWord(std::string_view token) {
  const int k = lookup(token, valueWords);
  return k >= sOPEN ? k : 0;
}

// Reads an IF, AND or OR line as SYSTEM, variable, relation, value (plus an optional token), or as
// object word, id, variable, relation, value; logicalOperator is 2 for IF and AND, 3 for OR.
int newPremise(model& m, int logicalOperator) {
  const auto& t = m.reader.tokens;
  const int n = m.reader.tokenCount();
  if (n != 5 && n != 6) return errSyntax;
  premiseRecord p;
  p.logicalOperator = logicalOperator;
  const int object = lookup(t[1], objectWords);
  int relationToken = 0;
  if (object == oSYSTEM) {
    p.objectKind = kindSystem;
    p.index = 0;
    p.variable = lookup(t[2], variableWords);
    if (p.variable != vDEMAND && p.variable != vTIME && p.variable != vCLOCKTIME) return errSyntax;
    relationToken = 3;
  } else {
    p.variable = lookup(t[3], variableWords);
    if (p.variable < 0) return errSyntax;
    relationToken = 4;
    if (object == oJUNC || object == oRESER || object == oTANK || object == oNODE) {
      p.objectKind = kindNode;
      p.index = m.nodeIdTable.find(t[2]);
      if (p.index == 0) return errUndefinedNode;
      switch (p.variable) {
        case vDEMAND: case vHEAD: case vGRADE: case vLEVEL: case vPRESSURE:
          break;
        case vFILLTIME: case vDRAINTIME:
          // Fill and drain times are accepted only for nodes that are not junctions.
          if (m.isJunction(p.index)) return errSyntax;
          break;
        default:
          return errSyntax;
      }
    } else if (object == oPIPE || object == oPUMP || object == oVALVE || object == oLINK) {
      p.objectKind = kindLink;
      p.index = m.linkIdTable.find(t[2]);
      if (p.index == 0) return errUndefinedLink;
      if (p.variable != vFLOW && p.variable != vSTATUS && p.variable != vSETTING) return errSyntax;
    } else {
      return errSyntax;
    }
  }
  const int r = lookup(t[static_cast<std::size_t>(relationToken)], relationWords);
  if (r < 0) return errSyntax;
  p.relation = relationMap[r];

  if (p.variable == vTIME || p.variable == vCLOCKTIME) {
    // h:mm:ss texts are rounded to the nearest second.
    const double hours = parseHours(t[4], n == 6 ? std::string_view(t[5]) : std::string_view());
    // Also beyond the seconds counter: such a time could never be reached.
    if (!(hours >= 0.0 && 3600.0 * hours < 2147483647.5)) return errNumber;
    // For example, 1.5 hours gives roundHalfUp(5400.0) = 5400; NaN fails the test above, since
    // every comparison with it is false.
    p.value = roundHalfUp(3600.0 * hours);
  } else if (const int s = statusWord(t.back()); s != 0) {
    p.status = s;
  } else {
    double v = 0.0;
    if (!parseNumber(t.back(), v)) return errNumber;
    // Fill and drain times are given in hours and kept in seconds, so 2 becomes 7200.
    if (p.variable == vFILLTIME || p.variable == vDRAINTIME) v *= 3600.0;
    p.value = v;
  }
  // IF needs state 0, which only RULE sets after raising ruleCount, so this index names the rule
  // now being read.
  m.rules.rules[static_cast<std::size_t>(m.counts.ruleCount)].premises.push_back(p);
  return 0;
}

// Reads a six-token THEN, ELSE or AND action, taking the link id from the third token and the
// status or setting from the sixth.
int newAction(model& m) {
  const auto& t = m.reader.tokens;
  if (m.reader.tokenCount() != 6) return errSyntax;
  actionRecord a;
  a.link = m.linkIdTable.find(t[2]);
  if (a.link == 0) return errUndefinedLink;
  const std::uint8_t type = m.links[static_cast<std::size_t>(a.link)].type;
  if (type == CV) return errControlsCV;
  if (const int s = statusWord(t[5]); s != 0) {
    a.status = s;
  } else {
    double v = 0.0;
    if (!parseNumber(t[5], v) || v < 0.0) return errNumber;
    a.setting = v;
  }
  // A number given for a GPV is rejected; for a pipe it becomes a status, with 0 closing the pipe
  // and any other value opening it.
  if (a.setting != missingValue) {
    if (type == GPV) return errNumber;
    if (type == PIPE) {
      a.status = a.setting == 0.0 ? sCLOSED : sOPEN;
      a.setting = missingValue;
    }
  }
  ruleRecord& rule = m.rules.rules[static_cast<std::size_t>(m.counts.ruleCount)];
  // State 4 covers THEN and its AND lines, while 5 covers ELSE and its AND lines; inserting at the
  // front keeps each list newest first.
  auto& list = m.rules.ruleParseState == 4 ? rule.thenActions : rule.elseActions;
  list.insert(list.begin(), a);
  return 0;
}

// Writes the message naming the current rule or the section, then echoes the line's tokens joined
// by single spaces; codes without a message write nothing.
void writeRuleError(model& m, int code) {
  std::string_view text;
  switch (code) {
    case errSyntax: text = "Input Error 201: syntax error in following line of "; break;
    case errNumber: text = "Input Error 202: illegal numeric value in following line of "; break;
    case errUndefinedNode: text = "Input Error 203: undefined node in following line of "; break;
    case errUndefinedLink: text = "Input Error 204: undefined link in following line of "; break;
    case errControlsCV: text = "Input Error 207: attempt to control a CV in following line of "; break;
    case errMisplacedClause: text = "Input Error 221: mis-placed clause in following line of "; break;
    default: return;
  }
  std::string line(text);
  if (m.counts.ruleCount > 0) {
    line += "Rule " + m.rules.rules[static_cast<std::size_t>(m.counts.ruleCount)].label;
  } else {
    line += "[RULES] section";
  }
  line += ":";
  writeLine(m, line);
  std::string echo;
  for (const std::string_view token : m.reader.tokens) {
    if (!echo.empty()) echo += ' ';
    echo += token;
  }
  writeLine(m, echo);
}

// Dispatches on the first token and moves ruleParseState, so each rule must run RULE, IF, any
// AND/OR, THEN, any AND, optional ELSE with AND lines, then optional PRIORITY.
int parseClause(model& m) {
  ruleState& r = m.rules;
  const auto& t = m.reader.tokens;
  const int n = m.reader.tokenCount();
  const int c = lookup(t[0], clauseWords);
  switch (c) {
    case cRULE:
      if (n < 2) return errSyntax;
      // maxRules comes from the countRule pre-pass, and the storage holds only that many rules.
      if (m.counts.ruleCount >= m.sizes.maxRules) return errInputFile;
      m.counts.ruleCount += 1;
      {
        ruleRecord& rule = r.rules[static_cast<std::size_t>(m.counts.ruleCount)];
        rule = ruleRecord{};
        rule.label = t[1].substr(0, maxIdLength);
      }
      r.ruleParseState = 0;
      return 0;
    case cIF:
      if (r.ruleParseState != 0) return errMisplacedClause;
      r.ruleParseState = 1;
      return newPremise(m, 2);
    case cAND:
      if (r.ruleParseState == 1) return newPremise(m, 2);
      if (r.ruleParseState == 4 || r.ruleParseState == 5) return newAction(m);
      return errMisplacedClause;
    case cOR:
      if (r.ruleParseState != 1) return errMisplacedClause;
      return newPremise(m, 3);
    case cTHEN:
      if (r.ruleParseState != 1) return errMisplacedClause;
      r.ruleParseState = 4;
      return newAction(m);
    case cELSE:
      if (r.ruleParseState != 4) return errMisplacedClause;
      r.ruleParseState = 5;
      return newAction(m);
    case cPRIORITY: {
      if (r.ruleParseState != 4 && r.ruleParseState != 5) return errMisplacedClause;
      // State 6 is set before the token checks, so after any PRIORITY line every clause except
      // RULE is misplaced.
      r.ruleParseState = 6;
      if (n < 2) return errSyntax;
      double v = 0.0;
      if (!parseNumber(t[1], v)) return errNumber;
      r.rules[static_cast<std::size_t>(m.counts.ruleCount)].priority = v;
      return 0;
    }
    default:
      return errSyntax;
  }
}

// ---- evaluation ----

bool compareValue(double x, int relation, double v) {
  // Comparisons use the tolerance band: with v = 10, = holds for x from 9.999 to 10.001, and <
  // holds for any x up to 10.001.
  switch (relation) {
    case rEQ: return std::fabs(x - v) <= tolerance;
    case rNE: return std::fabs(x - v) >= tolerance;
    case rLT: return x <= v + tolerance;
    case rLE: return x <= v - tolerance;
    case rGT: return x >= v - tolerance;
    case rGE: return x >= v + tolerance;
    default: return false;
  }
}

// CLOCKTIME works in seconds into the day. = holds when x lies in the window from t1 to t2, also
// when the window wraps past midnight: t1 = 86000, t2 = 400 and x = 100 count as inside.
bool checkTimePremise(const model& m, const premiseRecord& p) {
  std::int64_t t1 = m.rules.ruleWindowStart;
  std::int64_t t2 = m.times.hydraulicTime;
  if (p.variable == vCLOCKTIME) {
    t1 = (t1 + m.times.startTime) % 86400;
    t2 = (t2 + m.times.startTime) % 86400;
  }
  const auto x = static_cast<std::int64_t>(p.value);
  switch (p.relation) {
    case rLT: return t2 < x;
    case rLE: return t2 <= x;
    case rGT: return t2 > x;
    case rGE: return t2 >= x;
    case rEQ:
    case rNE: {
      const bool inside = (t1 <= x && x <= t2) || (t2 < t1 && (x >= t1 || x <= t2));
      return p.relation == rEQ ? inside : !inside;
    }
    default: return false;
  }
}

// Only link statuses can be tested. Internal statuses up to CLOSED read as CLOSED, ACTIVE as
// ACTIVE and all others as OPEN, and only = and <> can hold.
bool checkStatusPremise(const model& m, const premiseRecord& p) {
  if (p.objectKind != kindLink) return false;
  const std::uint8_t s = m.linkStatuses[static_cast<std::size_t>(p.index)];
  const int current = s <= CLOSED ? sCLOSED : (s == ACTIVE ? sACTIVE : sOPEN);
  if (p.relation == rEQ) return current == p.status;
  if (p.relation == rNE) return current != p.status;
  return false;
}

// Builds the current value in the premise's input units by scaling with unitFactors. FLOW uses the
// magnitude, and LEVEL and PRESSURE both use head minus elevation.
bool checkValuePremise(const model& m, const premiseRecord& p) {
  const auto i = static_cast<std::size_t>(p.index);
  const auto& u = m.unitFactors;
  double x = 0.0;
  switch (p.variable) {
    case vDEMAND:
      x = (p.objectKind == kindSystem ? m.options.systemDemand : m.nodeDemands[i]) * u[DEMAND];
      break;
    case vHEAD:
    case vGRADE:
      x = m.nodeHeads[i] * u[HEAD];
      break;
    case vLEVEL:
      x = (m.nodeHeads[i] - m.nodes[i].elevation) * u[HEAD];
      break;
    case vPRESSURE:
      x = (m.nodeHeads[i] - m.nodes[i].elevation) * u[PRESSURE];
      break;
    case vFLOW:
      x = std::fabs(m.linkFlows[i]) * u[FLOW];
      break;
    case vSETTING: {
      const double s = m.linkSettings[i];
      if (s == missingValue) return false;
      const std::uint8_t type = m.links[i].type;
      x = s;
      if (type == PRV || type == PSV || type == PBV) x *= u[PRESSURE];
      if (type == FCV) x *= u[FLOW];
      break;
    }
    // The time is the volume left divided by the tank's net inflow from nodeDemands: max 1000,
    // volume 400 and inflow 0.5 give 1200. Filling needs inflow and draining needs outflow.
    case vFILLTIME:
    case vDRAINTIME: {
      if (m.isJunction(p.index)) return false;
      const tankRecord& t = m.tanks[static_cast<std::size_t>(m.tankIndex(p.index))];
      const double q = m.nodeDemands[i];
      if (t.area <= 0.0) return false;
      if (p.variable == vFILLTIME) {
        if (q <= 1e-6) return false;
        x = (t.maxVolume - t.volume) / q;
      } else {
        if (q >= -1e-6) return false;
        x = (t.minVolume - t.volume) / q;
      }
      break;
    }
    default:
      return false;
  }
  return compareValue(x, p.relation, p.value);
}

// Time variables are tested first, then premises given a status word, then numeric values.
bool checkPremise(const model& m, const premiseRecord& p) {
  if (p.variable == vTIME || p.variable == vCLOCKTIME) return checkTimePremise(m, p);
  if (p.status > 0) return checkStatusPremise(m, p);
  return checkValuePremise(m, p);
}

// Premises run left to right without precedence: OR is checked only while the result is false, and
// AND stops at a false result. So A AND B OR C is false whenever A is false.
bool evaluatePremises(const model& m, const ruleRecord& rule) {
  bool result = true;
  for (const premiseRecord& p : rule.premises) {
    if (p.logicalOperator == 3) {
      if (!result) result = checkPremise(m, p);
    } else {
      if (!result) return false;
      result = checkPremise(m, p);
    }
  }
  return result;
}

// Points into a rule's action vector, so the list stays valid only while the rules are unchanged.
struct actionItem {
  int rule;
  const actionRecord* action;
};

// Keeps one action per link. A later rule replaces the held action only with strictly higher
// priority, so on a tie the lower-numbered rule, which checkRules visits first, wins.
void updateActionList(const model& m, std::vector<actionItem>& list, int rule,
                      const std::vector<actionRecord>& actions) {
  for (const actionRecord& a : actions) {
    bool held = false;
    for (actionItem& item : list) {
      if (item.action->link != a.link) continue;
      held = true;
      const double mine = m.rules.rules[static_cast<std::size_t>(rule)].priority;
      const double theirs = m.rules.rules[static_cast<std::size_t>(item.rule)].priority;
      if (mine > theirs) {
        item.rule = rule;
        item.action = &a;
      }
      break;
    }
    if (!held) list.insert(list.begin(), actionItem{rule, &a});
  }
}

// Applies an action only when it changes the link and returns how many did. A setting is converted
// back to internal units and applied only if it differs by more than tolerance.
int takeActions(model& m, const std::vector<actionItem>& list) {
  int count = 0;
  for (const actionItem& item : list) {
    const actionRecord& a = *item.action;
    const auto k = static_cast<std::size_t>(a.link);
    std::uint8_t& s = m.linkStatuses[k];
    double& v = m.linkSettings[k];
    bool acted = false;
    if (a.status == sOPEN && s <= CLOSED) {
      setLinkStatus(m, a.link, 1, s, v);
      acted = true;
    } else if (a.status == sCLOSED && s > CLOSED) {
      setLinkStatus(m, a.link, 0, s, v);
      acted = true;
    } else if (a.setting != missingValue) {
      double x = a.setting;
      const std::uint8_t type = m.links[k].type;
      if (type == PRV || type == PSV || type == PBV) x /= m.unitFactors[PRESSURE];
      if (type == FCV) x /= m.unitFactors[FLOW];
      if (std::fabs(x - v) > tolerance) {
        setLinkSetting(m, a.link, x, s, v);
        acted = true;
      }
    }
    if (acted) {
      ++count;
      if (m.report.statusReport > 0) {
        writeRuleAction(m, a.link, m.rules.rules[static_cast<std::size_t>(item.rule)].label);
      }
    }
  }
  return count;
}

}  // namespace

void initRules(model& m) {
  m.rules = ruleState{};
  // Starts in state 6, so clauses before the first RULE are misplaced.
  m.rules.ruleParseState = 6;
}

void countRule(model& m, std::string_view firstToken) {
  if (matchKeyword(firstToken, "RULE")) m.sizes.maxRules += 1;
}

int allocateRules(model& m) {
  // The extra slot lets rules be indexed from 1 to maxRules; slot 0 is never filled.
  m.rules.rules.assign(static_cast<std::size_t>(m.sizes.maxRules) + 1, ruleRecord{});
  return 0;
}

int parseRuleLine(model& m) {
  // After an error, the rest of the section is skipped, so only the first error is reported.
  if (m.rules.ruleParseState == stateError || m.reader.tokens.empty()) return 0;
  const int code = parseClause(m);
  if (code == 0) return 0;
  m.rules.ruleParseState = stateError;
  writeRuleError(m, code);
  return errInputFile;
}

int checkRules(model& m, std::int32_t dt) {
  // The window covers the last dt seconds: hydraulicTime 3600 and dt 300 give 3301..3600, so
  // checks dt apart don't overlap.
  m.rules.ruleWindowStart = m.times.hydraulicTime - dt + 1;
  std::vector<actionItem> list;
  for (int r = 1; r <= m.counts.ruleCount; ++r) {
    const ruleRecord& rule = m.rules.rules[static_cast<std::size_t>(r)];
    if (evaluatePremises(m, rule)) {
      updateActionList(m, list, r, rule.thenActions);
    } else if (!rule.elseActions.empty()) {
      updateActionList(m, list, r, rule.elseActions);
    }
  }
  // Returns the number of links changed, or 0 when no rule chose an action.
  return list.empty() ? 0 : takeActions(m, list);
}

// Swapping with an empty vector frees the storage, which clear alone would keep.
void freeRules(model& m) { std::vector<ruleRecord>().swap(m.rules.rules); }

}  // namespace hydra
