// Parsers of the [OPTIONS], [TIMES], [ENERGY], [REACTIONS], [QUALITY],
// [SOURCES], [MIXING], [REPORT], [STATUS] and [CONTROLS] sections. Each reads
// the tokens of the current line and returns 0 or an input error code; a
// token the line does not have is never read, and every number written into
// an integer field is range-checked first.

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model.h"
#include "engine/reader.h"
#include "engine/rounder.h"
#include "engine/sections.h"
#include "engine/setup.h"
#include "engine/status.h"
#include "engine/value_limits.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The i-th token of the current line (i < tokenCount is the caller's duty).
std::string_view token(const model& m, int i) { return m.reader.tokens[at(i)]; }

// Cuts a text to maxIdLength bytes, for names kept as report texts.
std::string cutToField(std::string_view text) {
  return std::string(text.substr(0, std::min<std::size_t>(text.size(), maxIdLength)));
}

int findNode(const model& m, std::string_view id) { return m.nodeIdTable.find(id); }
int findLink(const model& m, std::string_view id) { return m.linkIdTable.find(id); }

// Index of a pattern (or curve) collected by the reader, -1 when unknown.
int patternIndex(const model& m, std::string_view id) {
  // The bounds test also refuses a position the list does not hold.
  const int e = findPatternEntry(m, id);
  if (e < 0 || e >= static_cast<int>(m.reader.patternList.size())) return -1;
  return m.reader.patternList[at(e)].index;
}
int curveIndex(const model& m, std::string_view id) {
  const int e = findCurveEntry(m, id);
  if (e < 0 || e >= static_cast<int>(m.reader.curveList.size())) return -1;
  return m.reader.curveList[at(e)].index;
}

// Whole seconds of a time in hours, rounded to the nearest second; false
// when the time lies outside 0..2147483647 s.
bool hoursToSeconds(double hours, std::int32_t& seconds) {
  // Example: 1.5 h gives 5400 s. The bound 2147483647.5 keeps the rounded result inside a 32-bit
  // int, and the negated test refuses NaN as well as negative times.
  const double s = 3600.0 * hours;
  if (!(s >= 0.0 && s < 2147483647.5)) return false;
  seconds = roundHalfUp(s);
  return true;
}

// The integer part of a positive value, when it fits an int.
bool truncatedInt(double value, int& result) {
  // Callers pass only positive values, so the cast truncates towards zero: 40.9 gives 40. A value
  // of 2^31 or more fails, and so does NaN.
  if (!(value < 2147483648.0)) return false;
  result = static_cast<int>(value);
  return true;
}

// Leading integer of a text (blanks, sign, digits), 0 when there is none;
// saturates instead of overflowing.
long long leadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits stop adding once v reaches 10^17, which keeps v below 10^18. For example, "12abc"
    // gives 12 and "abc" gives 0.
    if (v < 100000000000000000LL) v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

// Selection of elements by an ID range: numerically when both bounds read as
// positive integers, else in byte-wise text order.
struct idRange {
  std::string_view low, high;
  long long lowNumber, highNumber;
  bool numeric;
  idRange(std::string_view a, std::string_view b)
      : low(a), high(b), lowNumber(leadingInteger(a)), highNumber(leadingInteger(b)),
        numeric(lowNumber > 0 && highNumber > 0) {}
  [[nodiscard]] bool contains(std::string_view id) const {
    if (numeric) {
      const long long v = leadingInteger(id);
      return v >= lowNumber && v <= highNumber;
    }
    // In text mode both bounds are included. In numeric mode an ID without a leading number reads
    // 0 and falls outside the range.
    return low.compare(id) <= 0 && id.compare(high) <= 0;
  }
};

// ---------------------------------------------------------------- [OPTIONS]

int readChoiceOption(model& m, int values) {
  // values counts the tokens after the keyword. The result -1 means the keyword is no word option,
  // and readOption then tries the numeric ones.
  const std::string_view keyword = token(m, 0);
  optionSettings& o = m.options;
  const auto isChoice = [&](std::string_view word) { return matchKeyword(keyword, word); };
  static constexpr std::string_view choices[] = {"UNIT", "PRES", "HEADL", "HYDR", "QUAL",
                                                  "MAP",  "VERI", "UNBA",  "PATT"};
  if (findKeyword(keyword, choices, 9) < 0) return -1;
  // A word option without its value is ignored.
  if (values < 1) return 0;
  const std::string_view value = token(m, 1);

  if (isChoice("UNIT")) {
    // SI selects the same code as LPS.
    static constexpr std::pair<std::string_view, int> units[] = {
        {"CFS", 0}, {"GPM", 1}, {"AFD", 4}, {"MGD", 2}, {"IMGD", 3}, {"LPS", 5},
        {"LPM", 6}, {"CMH", 8}, {"CMD", 9}, {"MLD", 7}, {"SI", 5}};
    for (const auto& [word, code] : units) {
      if (matchKeyword(value, word)) {
        o.flowUnits = static_cast<std::uint8_t>(code);
        return 0;
      }
    }
    return errSyntax;
  }
  if (isChoice("PRES")) {
    static constexpr std::string_view words[] = {"PSI", "KPA", "METERS"};
    const int k = findKeyword(value, words, 3);
    if (k < 0) return errSyntax;
    o.pressureUnits = static_cast<std::uint8_t>(k);
    return 0;
  }
  if (isChoice("HEADL")) {
    static constexpr std::string_view words[] = {"H-W", "D-W", "C-M"};
    const int k = findKeyword(value, words, 3);
    if (k < 0) return errSyntax;
    o.headlossFormula = static_cast<std::uint8_t>(k);
    return 0;
  }
  if (isChoice("HYDR")) {
    // HYDRAULICS needs both a mode and a file name; a mode alone is ignored.
    if (values < 2) return 0;
    if (matchKeyword(value, "USE")) m.files.hydraulicsFileMode = 0;
    else if (matchKeyword(value, "SAVE")) m.files.hydraulicsFileMode = 1;
    else return errSyntax;
    // Kept whole: a cut name could point at some other file.
    m.files.hydraulicsFileName = token(m, 2);
    return 0;
  }
  if (isChoice("QUAL")) {
    if (matchKeyword(value, "NONE")) o.qualityType = 0;
    else if (matchKeyword(value, "CHEM")) o.qualityType = 1;
    else if (matchKeyword(value, "AGE")) o.qualityType = 2;
    else if (matchKeyword(value, "TRACE")) o.qualityType = 3;
    else {
      // An unrecognised word names the chemical, and the token after it, when present, gives its
      // units.
      o.qualityType = 1;
      o.chemicalName = cutToField(value);
      if (values >= 2) o.chemicalUnits = cutToField(token(m, 2));
    }
    // For TRACE the node ID is token 2, and the name and units are set to read as a percentage
    // from that node.
    if (o.qualityType == 3) {
      // The message of 212 names the trace node through the first token.
      m.reader.tokens[0] = std::string_view();
      if (values < 2) return errTraceNode;
      const std::string_view traceId = token(m, 2);
      const int node = findNode(m, traceId);
      if (node == 0) {
        // An unknown ID takes the first token's place so that the message shows it.
        m.reader.tokens[0] = traceId;
        return errTraceNode;
      }
      o.traceNode = node;
      o.chemicalName = "% from";
      o.chemicalUnits = cutToField(traceId);
    } else if (o.qualityType == 2) {
      o.chemicalName = "AGE";
      o.chemicalUnits = "hrs";
    }
    return 0;
  }
  if (isChoice("MAP")) {
    m.files.mapFileName = value;
    return 0;
  }
  if (isChoice("VERI")) return 0;
  if (isChoice("UNBA")) {
    if (matchKeyword(value, "STOP")) {
      // STOP is stored as -1. CONTINUE with a number sets that many extra trials, and without one
      // sets 0.
      o.extraTrials = -1;
    } else if (matchKeyword(value, "CONT")) {
      if (values >= 2) {
        const long long extra = leadingInteger(token(m, 2));
        // leadingInteger saturates rather than wrapping, so a huge count is refused here instead
        // of becoming a wrong int.
        if (extra > INT_MAX || extra < INT_MIN) return errOptionValue;
        o.extraTrials = static_cast<int>(extra);
      } else {
        o.extraTrials = 0;
      }
    } else {
      return errSyntax;
    }
    return 0;
  }
  // "PATT"
  o.defaultPatternId = cutToField(value);
  return 0;
}

int readValueOption(model& m, int values) {
  const std::string_view keyword = token(m, 0);
  optionSettings& o = m.options;
  const auto is = [&](std::string_view word) { return matchKeyword(keyword, word); };
  // SEGMENTS is accepted and ignored.
  if (is("SEGM")) return 0;

  // SPECIFIC GRAVITY is matched by its first four letters, as every option.
  const std::string_view gravity = std::string_view("SPECIFIC GRAVITY").substr(0, 4);
  // Options named by two words, such as SPECIFIC GRAVITY 1.0 or DEMAND MULTIPLIER 1.2, carry their
  // value in token 2 and the rest in token 1. A missing value leaves the option unchanged.
  const int position = (is(gravity) || is("EMIT") || is("DEMA")) ? 2 : 1;
  if (values < position) return 0;
  double y = 0.0;
  // The value is read before the keyword is matched, so a non-number gives errOptionValue even for
  // a keyword not handled below.
  if (!parseNumber(token(m, position), y)) return errOptionValue;

  // TOLERANCE and DIFFUSIVITY accept 0, and DAMPLIMIT accepts any value.
  if (is("TOLER")) {
    if (y < 0.0) return errOptionValue;
    o.qualityTolerance = y;
    return 0;
  }
  if (is("DIFF")) {
    if (y < 0.0) return errOptionValue;
    o.diffusivity = y;
    return 0;
  }
  if (is("DAMPLIMIT")) {
    o.dampLimit = y;
    return 0;
  }
  // Every option below must be positive. ACCURACY is then held within 0.00001..0.1, so 0.5 stores
  // 0.1 and 1e-7 stores 0.00001.
  if (y <= 0.0) return errOptionValue;
  if (is("VISC")) o.viscosity = y;
  else if (is(gravity)) {
    if (!usableSpecificGravity(y)) return errOptionValue;
    o.specificGravity = y;
  }
  else if (is("TRIAL")) {
    if (!truncatedInt(y, o.maxTrials)) return errOptionValue;
  } else if (is("ACCU")) o.hydraulicAccuracy = std::min(0.1, std::max(0.00001, y));
  else if (is("HTOL")) o.headTolerance = y;
  else if (is("QTOL")) o.flowTolerance = y;
  else if (is("RQTOL")) {
    // RQTOL must also stay below 1.
    if (y >= 1.0) return errOptionValue;
    o.resistanceTolerance = y;
  } else if (is("CHECKFREQ")) {
    if (!truncatedInt(y, o.checkFrequency)) return errOptionValue;
  } else if (is("MAXCHECK")) {
    if (!truncatedInt(y, o.maxCheck)) return errOptionValue;
  } else if (is("EMIT")) {
    if (!usableEmitterExponent(y)) return errOptionValue;
    // The exponent is stored as its reciprocal, so 0.5 stores 2. It is copied into junctions
    // already read whose model is 1, 2 or 4, those without an exponent of their own; models 3 and
    // 5 keep theirs.
    o.emitterHeadlossExponent = 1.0 / y;
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      nodeRecord& node = m.nodes[at(i)];
      if (node.outflowModel == 1 || node.outflowModel == 2 || node.outflowModel == 4) {
        node.emitterHeadlossExponent = o.emitterHeadlossExponent;
      }
    }
  } else if (is("DEMA")) {
    if (!usableDemandMultiplier(y)) return errOptionValue;
    o.demandMultiplier = y;
  }
  else return errSyntax;
  return 0;
}

}  // namespace

int readOption(model& m) {
  const int n = m.reader.tokenCount();
  // An empty line is accepted.
  if (n < 1) return 0;
  const int choice = readChoiceOption(m, n - 1);
  if (choice != -1) return choice;
  return readValueOption(m, n - 1);
}

int readTime(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 2) return errSyntax;
  const std::string_view first = token(m, 0);
  const std::string_view last = token(m, n - 1);
  timeSettings& t = m.times;

  // STATISTIC reads the word in the last token.
  if (matchKeyword(first, "STAT")) {
    static constexpr std::pair<std::string_view, int> words[] = {
        {"NONE", 0}, {"NO", 0}, {"AVERAGE", 1}, {"MINIMUM", 2}, {"MAXIMUM", 3}, {"RANGE", 4}};
    for (const auto& [word, code] : words) {
      if (matchKeyword(last, word)) {
        m.options.statisticType = static_cast<std::uint8_t>(code);
        return 0;
      }
    }
    return errSyntax;
  }

  double hours = 0.0;
  // A plain number is hours. Otherwise the last token is tried alone as a time text, then the
  // token before it with the last as its unit. A negative result means neither form read.
  if (!parseNumber(last, hours)) {
    hours = parseHours(last, "");
    if (hours < 0.0) hours = parseHours(token(m, n - 2), last);
    if (hours < 0.0) return errOptionValue;
  }
  std::int32_t seconds = 0;
  if (!hoursToSeconds(hours, seconds)) return errOptionValue;

  // Every key reads its value first, so a bad MINIMUM value is an error although the value is not
  // kept. START CLOCKTIME wraps into one day: 25 h gives 90000 s, stored as 3600.
  if (matchKeyword(first, "DURA")) t.duration = seconds;
  else if (matchKeyword(first, "HYDR")) t.hydraulicStep = seconds;
  else if (matchKeyword(first, "QUAL")) t.qualityStep = seconds;
  else if (matchKeyword(first, "RULE")) t.ruleStep = seconds;
  else if (matchKeyword(first, "MINI")) return 0;
  else if (matchKeyword(first, "PATT") || matchKeyword(first, "REPO")) {
    // PATTERN and REPORT take TIME or START as their second word.
    const bool pattern = matchKeyword(first, "PATT");
    const std::string_view second = token(m, 1);
    if (matchKeyword(second, "TIME")) (pattern ? t.patternStep : t.reportStep) = seconds;
    else if (matchKeyword(second, "STAR")) (pattern ? t.patternStart : t.reportStart) = seconds;
    else return errSyntax;
  } else if (matchKeyword(first, "STAR")) t.startTime = seconds % 86400;
  else return errSyntax;
  return 0;
}

int readEnergy(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 3) return errSyntax;
  const std::string_view first = token(m, 0);
  optionSettings& o = m.options;

  // DEMAND CHARGE takes its value from token 2.
  if (matchKeyword(first, "DEMAN")) {
    double y = 0.0;
    if (!parseNumber(token(m, 2), y)) return errOptionValue;
    o.demandCharge = y;
    return 0;
  }

  pumpRecord* pump = nullptr;
  // GLOBAL lines change the option fields, and PUMP lines change the pump named in token 1. Both
  // read the keyword and value from the last two tokens.
  if (matchKeyword(first, "GLOB")) {
    pump = nullptr;
  } else if (matchKeyword(first, "PUMP")) {
    if (n < 4) return errSyntax;
    const int link = findLink(m, token(m, 1));
    if (link <= 0 || m.links[at(link)].type != PUMP) return errPumpSpecified;
    // readPump stored the pump index in the link's diameter field; rounding recovers it, and the
    // bounds test keeps it inside the pump table.
    const int p = roundHalfUp(m.links[at(link)].diameter);
    if (p < 1 || p >= static_cast<int>(m.pumps.size())) return errPumpSpecified;
    pump = &m.pumps[at(p)];
  } else {
    return errSyntax;
  }

  const std::string_view keyword = token(m, n - 2);
  const std::string_view value = token(m, n - 1);
  // Errors name the pump data when a pump was given, and the option value otherwise.
  const int badValue = pump ? errPumpData : errOptionValue;
  if (matchKeyword(keyword, "PRICE")) {
    double y = 0.0;
    if (!parseNumber(value, y)) return badValue;
    (pump ? pump->pumpEnergyPrice : o.energyPrice) = y;
    return 0;
  }
  if (matchKeyword(keyword, "PATT")) {
    const int pattern = patternIndex(m, value);
    if (pattern < 0) return badValue;
    (pump ? pump->pricePattern : o.energyPricePattern) = pattern;
    return 0;
  }
  if (matchKeyword(keyword, "EFFI")) {
    // A pump's efficiency is a curve ID, and the global efficiency is a positive number.
    if (pump) {
      const int curve = curveIndex(m, value);
      if (curve < 0) return errPumpData;
      pump->efficiencyCurve = curve;
    } else {
      double y = 0.0;
      if (!parseNumber(value, y) || y <= 0.0) return errOptionValue;
      o.pumpEfficiency = y;
    }
    return 0;
  }
  return errSyntax;
}

int readReaction(model& m) {
  const int n = m.reader.tokenCount();
  // Every form has at least three tokens, so shorter lines are ignored.
  if (n < 3) return 0;
  const std::string_view first = token(m, 0);
  const std::string_view second = token(m, 1);
  const std::string_view last = token(m, n - 1);
  optionSettings& o = m.options;
  double y = 0.0;
  // The value is always the last token.
  const bool number = parseNumber(last, y);

  if (matchKeyword(first, "ORDER")) {
    if (!number) return errOptionValue;
    if (matchKeyword(second, "BULK")) o.bulkOrder = y;
    else if (matchKeyword(second, "TANK")) o.tankOrder = y;
    else if (matchKeyword(second, "WALL")) {
      // The wall order may be only 0 or 1.
      if (y != 0.0 && y != 1.0) return errOptionValue;
      o.wallOrder = y;
    } else {
      return errOptionValue;
    }
    return 0;
  }
  if (matchKeyword(first, "ROUG")) {
    if (!number) return errOptionValue;
    o.roughnessFactor = y;
    return 0;
  }
  if (matchKeyword(first, "LIMIT")) {
    if (!number) return errOptionValue;
    o.limitingPotential = y;
    return 0;
  }
  if (matchKeyword(first, "GLOB")) {
    if (!number) return errOptionValue;
    if (matchKeyword(second, "BULK")) o.bulkCoefficient = y;
    else if (matchKeyword(second, "WALL")) o.wallCoefficient = y;
    else return errSyntax;
    return 0;
  }

  const bool bulk = matchKeyword(first, "BULK");
  const bool wall = matchKeyword(first, "WALL");
  const bool tank = matchKeyword(first, "TANK");
  if (!bulk && !wall && !tank) return errSyntax;
  // The messages of element rates name the element.
  m.reader.tokens[0] = second;

  if (tank) {
    if (!number) return errNodeValue;
    // Three tokens name one tank. Four or more give an ID range in tokens 1 and 2, with the value
    // last.
    if (n == 3) {
      // When readingTankIndex yields 0, the line is ignored.
      const int tank = readingTankIndex(m, findNode(m, second));
      if (tank == 0) return 0;
      m.tanks[at(tank)].tankBulkCoefficient = y;
    } else {
      const idRange range(token(m, 1), token(m, 2));
      for (int j = 1; j <= m.counts.tankCount; ++j) {
        tankRecord& t = m.tanks[at(j)];
        if (range.contains(m.nodes[at(t.node)].id)) t.tankBulkCoefficient = y;
      }
    }
    return 0;
  }

  if (!number) return errLinkValue;
  if (m.counts.linkCount == 0) return 0;
  // BULK sets a link's bulk coefficient and WALL its wall coefficient, whatever the link's type.
  const auto set = [&](linkRecord& l) { (bulk ? l.pipeBulkCoefficient : l.pipeWallCoefficient) = y; };
  // Three tokens name one link, which is ignored when unknown; more tokens give an ID range in
  // tokens 1 and 2.
  if (n == 3) {
    const int link = findLink(m, second);
    if (link > 0) set(m.links[at(link)]);
  } else {
    const idRange range(token(m, 1), token(m, 2));
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      if (range.contains(m.links[at(k)].id)) set(m.links[at(k)]);
    }
  }
  return 0;
}

int readQuality(model& m) {
  // Nodes must have been read before this section.
  if (m.counts.nodeCount == 0) return errNodeSpecified;
  const int n = m.reader.tokenCount();
  if (n < 2) return 0;
  double y = 0.0;
  if (n == 2) {
    const int node = findNode(m, token(m, 0));
    // An unknown node is ignored, while a value that cannot be stored is an error.
    if (node == 0) return 0;
    if (!parseNumber(token(m, 1), y) || !storableQuality(y)) return errNodeValue;
    m.nodes[at(node)].initialQuality = y;
    return 0;
  }
  if (!parseNumber(token(m, 2), y) || !storableQuality(y)) return errNodeValue;
  const idRange range(token(m, 0), token(m, 1));
  // The nodes read so far: the junctions from 1 and the tanks after all the
  // junctions the file holds.
  const auto set = [&](int i) {
    if (range.contains(m.nodes[at(i)].id)) m.nodes[at(i)].initialQuality = y;
  };
  for (int i = 1; i <= m.counts.junctionCount; ++i) set(i);
  // Tanks sit after all junction slots, as readTank placed them.
  for (int t = 1; t <= m.counts.tankCount; ++t) set(m.sizes.maxJunctions + t);
  return 0;
}

int readSource(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 2) return errSyntax;
  const int node = findNode(m, token(m, 0));
  if (node == 0) return errUndefinedNode;

  static constexpr std::string_view types[] = {"CONCEN", "MASS", "SETPOINT", "FLOWPACED"};
  // The type word is optional: "N1 MASS 10 P1" and "N1 10 P1" differ only in type, the latter
  // being CONCEN.
  int type = findKeyword(token(m, 1), types, 4);
  int strengthAt = 2;
  if (type < 0) {
    type = 0;
    strengthAt = 1;
  }
  // A type word must be followed by its strength.
  if (strengthAt >= n) return errSyntax;
  double strength = 0.0;
  if (!parseNumber(token(m, strengthAt), strength) || !storableQuality(strength)) return errNumber;

  int pattern = 0;
  if (strengthAt + 1 < n) {
    const std::string_view id = token(m, strengthAt + 1);
    // A * or an empty token means no pattern.
    if (!id.empty() && id != "*") {
      pattern = patternIndex(m, id);
      if (pattern < 0) return errUndefinedPattern;
    }
  }
  sourceRecord source;
  source.sourceQuality = strength;
  source.pattern = pattern;
  source.sourceType = static_cast<std::uint8_t>(type);
  // A later line for the same node replaces its source.
  m.nodes[at(node)].source = source;
  return 0;
}

int readMixing(model& m) {
  if (m.counts.nodeCount == 0) return errNodeSpecified;
  const int n = m.reader.tokenCount();
  if (n < 2) return 0;
  const int tank = readingTankIndex(m, findNode(m, token(m, 0)));
  if (tank == 0) return 0;

  static constexpr std::string_view models[] = {"MIXED", "2COMP", "FIFO", "LIFO"};
  // Model codes follow the word list: MIXED 0, 2COMP 1, FIFO 2, LIFO 3.
  const int model = findKeyword(token(m, 1), models, 4);
  if (model < 0) return errSyntax;
  double fraction = 1.0;
  // Only 2COMP reads a fraction, and only from a third token; other models keep 1.
  if (model == 1 && n == 3) {
    // The mixing zone is a share of the tank: a fraction outside 0..1 would
    // give it a negative volume or one larger than the tank.
    if (!parseNumber(token(m, 2), fraction) || fraction < 0.0 || fraction > 1.0) return errNodeValue;
    // A zero fraction means the whole tank.
    if (fraction == 0.0) fraction = 1.0;
  }
  tankRecord& t = m.tanks[at(tank)];
  // A zero area with no volume curve marks a reservoir, which keeps its defaults.
  if (t.area == 0.0 && t.volumeCurve <= 0) return 0;
  t.mixModel = static_cast<std::uint8_t>(model);
  t.mixZoneVolume = fraction;
  return 0;
}

int readReportOption(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 2) return errSyntax;
  const std::string_view first = token(m, 0);
  const std::string_view last = token(m, n - 1);
  reportSettings& r = m.report;

  if (matchKeyword(first, "PAGE")) {
    double y = 0.0;
    // PAGESIZE must lie within 0..255 and is truncated.
    if (!parseNumber(last, y) || y < 0.0 || y > 255.0) return errOptionValue;
    r.pageSize = static_cast<int>(y);
    return 0;
  }
  if (matchKeyword(first, "STATUS")) {
    // An unknown STATUS word is ignored.
    if (matchKeyword(last, "NO")) r.statusReport = 0;
    else if (matchKeyword(last, "YES")) r.statusReport = 1;
    else if (matchKeyword(last, "FULL")) r.statusReport = 2;
    return 0;
  }
  std::uint8_t* flag = matchKeyword(first, "SUMM")   ? &r.summaryOn
                       : matchKeyword(first, "MESS") ? &r.messagesOn
                       : matchKeyword(first, "ENER") ? &r.energyReport
                                                     : nullptr;
  // SUMMARY, MESSAGES and ENERGY take YES or NO, and any other word is ignored.
  if (flag) {
    if (matchKeyword(last, "NO")) *flag = 0;
    else if (matchKeyword(last, "YES")) *flag = 1;
    return 0;
  }

  const bool nodes = matchKeyword(first, "NODE");
  if (nodes || matchKeyword(first, "LINK")) {
    const auto lookup = [&](std::string_view id) { return nodes ? findNode(m, id) : findLink(m, id); };
    std::uint8_t& mode = nodes ? r.nodeReport : r.linkReport;
    // NONE and ALL are keywords only when they name no element.
    if (lookup(last) == 0) {
      if (matchKeyword(last, "NONE")) {
        mode = 0;
        return 0;
      }
      if (matchKeyword(last, "ALL")) {
        mode = 1;
        return 0;
      }
    }
    // The whole line is checked before any element is marked, so one unknown ID leaves every
    // element unmarked. Mode 2 then selects the marked elements.
    const int missing = nodes ? errNodeSpecified : errLinkSpecified;
    if ((nodes ? m.counts.nodeCount : m.counts.linkCount) == 0) return missing;
    std::vector<int> selected;
    for (int i = 1; i < n; ++i) {
      const int index = lookup(token(m, i));
      if (index == 0) return missing;
      selected.push_back(index);
    }
    for (int index : selected) (nodes ? m.nodes[at(index)].reported : m.links[at(index)].reported) = 1;
    mode = 2;
    return 0;
  }

  int field = -1;
  // HEADLOSS is matched on its own, before the field list is searched.
  if (matchKeyword(first, "HEADL")) {
    field = HEADLOSS;
  } else {
    for (int i = 0; i < reportFieldCount; ++i) {
      if (matchKeyword(first, reportFieldNames[at(i)])) {
        field = i;
        break;
      }
    }
  }
  if (field >= 0) {
    reportFieldRecord& f = r.fields[at(field)];
    const std::string_view word = token(m, 1);
    if (matchKeyword(word, "YES")) {
      f.enabled = 1;
      return 0;
    }
    if (matchKeyword(word, "NO")) {
      f.enabled = 0;
      return 0;
    }
    // BELOW, ABOVE and PRECISION need a number in token 2.
    if (n < 3) return errSyntax;
    const bool below = matchKeyword(word, "BELOW");
    const bool above = matchKeyword(word, "ABOVE");
    const bool precision = matchKeyword(word, "PREC");
    if (!below && !above && !precision) return errSyntax;
    double y = 0.0;
    if (!parseNumber(token(m, 2), y)) return errSyntax;
    if (precision) {
      // The precision is rounded, and setting it also turns the field on; limits leave that switch
      // as it is.
      if (!(std::fabs(y) < 2147483647.0)) return errOptionValue;
      f.enabled = 1;
      f.precision = roundHalfUp(y);
    } else if (below) {
      f.lowerLimit = y;
    } else {
      f.upperLimit = y;
    }
    return 0;
  }

  // The name is taken whole; readReportLine checks it against the model's other files.
  if (matchKeyword(first, "FILE")) {
    m.files.secondReportFileName = token(m, 1);
    return 0;
  }
  return errSyntax;
}

namespace {

void changeStatus(model& m, int link, std::uint8_t status, double value) {
  linkRecord& l = m.links[at(link)];
  switch (l.type) {
    // Pipes and GPVs take only OPEN or CLOSED, and a number leaves them unchanged.
    case PIPE:
    case GPV:
      if (status != ACTIVE) l.initialStatus = status;
      break;
    case PUMP:
      // For a pump, a number is its speed: 0 closes it and any other value opens it at that speed.
      // OPEN resets the speed to 1, and CLOSED keeps it.
      if (status == ACTIVE) {
        l.roughness = value;
        status = value == 0.0 ? CLOSED : OPEN;
      } else if (status == OPEN) {
        l.roughness = 1.0;
      }
      l.initialStatus = status;
      break;
    // A CV is never changed here.
    case CV:
      break;
    // For other valves, a number becomes the setting with status ACTIVE. OPEN or CLOSED fix the
    // status and set the setting to missingValue.
    default:
      l.roughness = value;
      l.initialStatus = status;
      if (status != ACTIVE) l.roughness = missingValue;
      break;
  }
}

}  // namespace

int readStatus(model& m) {
  if (m.counts.linkCount == 0) return errLinkSpecified;
  const int n = m.reader.tokenCount();
  if (n < 2) return errSyntax;
  const std::string_view last = token(m, n - 1);
  std::uint8_t status = ACTIVE;
  double y = 0.0;
  // The last token is OPEN, CLOSED or a non-negative number, and a number means status ACTIVE with
  // that value.
  if (matchKeyword(last, "OPEN")) status = OPEN;
  else if (matchKeyword(last, "CLOSED")) status = CLOSED;
  else if (!parseNumber(last, y) || y < 0.0) return errLinkValue;

  // A single unknown link is ignored, while a CV, or a GPV given a number, is an error.
  if (n == 2) {
    const int link = findLink(m, token(m, 0));
    if (link == 0) return 0;
    const std::uint8_t type = m.links[at(link)].type;
    if (type == CV) return errLinkValue;
    if (type == GPV && status == ACTIVE) return errLinkValue;
    changeStatus(m, link, status, y);
    return 0;
  }
  // In a range those cases are no errors: changeStatus skips CVs and GPV numbers.
  const idRange range(token(m, 0), token(m, 1));
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    if (range.contains(m.links[at(k)].id)) changeStatus(m, k, status, y);
  }
  return 0;
}

int readControl(model& m) {
  const int n = m.reader.tokenCount();
  // Token 1 names the link, token 2 gives its setting and token 4 chooses the kind: TIME or
  // CLOCKTIME with the time in token 5 (and a unit word in token 6), or a node in token 5, BELOW
  // or ABOVE in token 6 and a level in token 7.
  if (n < 6) return errSyntax;
  const int link = findLink(m, token(m, 1));
  if (link == 0) return errUndefinedLink;
  const linkRecord& l = m.links[at(link)];
  if (l.type == CV) return errControlsCV;

  std::uint8_t status = ACTIVE;
  double setting = missingValue;
  const std::string_view word = token(m, 2);
  // OPEN and CLOSED give a pump a setting of 1 or 0 and keep a GPV's curve index as its setting.
  // Other links keep missingValue as their setting.
  if (matchKeyword(word, "OPEN")) {
    status = OPEN;
    if (l.type == PUMP) setting = 1.0;
    if (l.type == GPV) setting = l.roughness;
  } else if (matchKeyword(word, "CLOSED")) {
    status = CLOSED;
    if (l.type == PUMP) setting = 0.0;
    if (l.type == GPV) setting = l.roughness;
  } else {
    // A GPV's setting is a curve index, so a number is refused.
    if (l.type == GPV) return errUndefinedCurve;
    if (!parseNumber(word, setting)) return errNumber;
  }
  // For pumps and pipes the setting decides the status: 0 closes the link and a positive value
  // opens it.
  if ((l.type == PUMP || l.type == PIPE) && setting != missingValue) {
    if (setting < 0.0) return errNumber;
    status = setting == 0.0 ? CLOSED : OPEN;
  }

  int type = 0;
  int node = 0;
  double level = 0.0;
  const std::string_view kind = token(m, 4);
  if (matchKeyword(kind, "TIME")) {
    // Control types: 0 BELOW, 1 ABOVE, 2 TIME, 3 CLOCKTIME.
    type = 2;
  } else if (matchKeyword(kind, "CLOCKTIME")) {
    type = 3;
  } else {
    if (n < 8) return errSyntax;
    node = findNode(m, token(m, 5));
    if (node == 0) return errUndefinedNode;
    const std::string_view side = token(m, 6);
    if (matchKeyword(side, "BELOW")) type = 0;
    else if (matchKeyword(side, "ABOVE")) type = 1;
    else return errSyntax;
  }

  std::int32_t time = 0;
  if (type >= 2) {
    double hours = 0.0;
    if (n == 6) hours = parseHours(token(m, 5), "");
    else if (n == 7) hours = parseHours(token(m, 5), token(m, 6));
    if (hours < 0.0) return errSyntax;
    if (!hoursToSeconds(hours, time)) return errOptionValue;
    // A clock time wraps into one day, so 26 h becomes 7200 s.
    if (type == 3) time %= 86400;
  } else if (!parseNumber(token(m, 7), level)) {
    return errNumber;
  }

  // The second test keeps the new entry inside the table, whose entry 0 is unused.
  if (m.counts.controlCount >= m.sizes.maxControls ||
      m.counts.controlCount + 1 >= static_cast<int>(m.controls.size())) {
    return errInputFile;
  }
  ++m.counts.controlCount;
  controlRecord& c = m.controls[at(m.counts.controlCount)];
  c.link = link;
  c.node = node;
  c.controlType = static_cast<std::uint8_t>(type);
  c.status = status;
  c.setting = setting;
  c.time = time;
  // The node level is stored in grade as read, still in user units.
  c.grade = level;
  return 0;
}

int readReportLine(model& m, std::string_view text) {
  // The current line's tokens are moved aside and put back afterwards, so a caller partway through
  // its own line finds its tokens unchanged. The new tokens view text only during this call.
  std::vector<std::string_view> saved = std::move(m.reader.tokens);
  const std::string previousFile = m.files.secondReportFileName;
  m.reader.tokens = tokenizeLine(text);
  int code = readReportOption(m);
  // A second report must never overwrite a file the model has open.
  if (code == 0 && checkFileNames(m) != 0) {
    // Only the file name is rolled back; anything else the line set stays.
    m.files.secondReportFileName = previousFile;
    code = errSameFileNames;
  }
  m.reader.tokens = std::move(saved);
  return code;
}

}  // namespace hydra
