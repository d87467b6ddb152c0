// Parsers of the sections that build the network: junctions, tanks and
// reservoirs, pipes, pumps, valves, demands, emitters, patterns, curves,
// coordinates, vertices and the pressure-driven demand sections. Values stay
// in the user's units; the set-up converts them after the pass. Every count
// is checked against the size of the sizing pass before a table is written.

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/model.h"
#include "engine/reader.h"
#include "engine/sections.h"
#include "engine/status.h"
#include "engine/value_limits.h"

namespace hydra {

namespace {

// Used only for a tank's cross-section, area = pi * d * d / 4.
constexpr double pi = 3.141592654;

// The caller keeps i below tokenCount; the token is a view, valid only as long as the text the
// tokens view.
std::string_view token(const model& m, int i) { return m.reader.tokens[static_cast<std::size_t>(i)]; }

// Both lookups give 0 for an unknown ID, and every caller here reads 0 as not found; entry 0 of
// each table is unused.
int findNode(const model& m, std::string_view id) { return m.nodeIdTable.find(id); }
int findLink(const model& m, std::string_view id) { return m.linkIdTable.find(id); }

// Pattern and curve indices of IDs collected by the sizing pass, -1 when
// absent.
int patternIndex(const model& m, std::string_view id) {
  // Element records hold the entry's stored index, not the position where the sizing pass listed
  // the ID.
  const int position = findPatternEntry(m, id);
  return position < 0 ? -1 : m.reader.patternList[static_cast<std::size_t>(position)].index;
}
int curveIndex(const model& m, std::string_view id) {
  const int position = findCurveEntry(m, id);
  return position < 0 ? -1 : m.reader.curveList[static_cast<std::size_t>(position)].index;
}

// No bounds check: callers pass indices from the ID tables or from counts already held within the
// sizing pass's sizes.
nodeRecord& nodeAt(model& m, int j) { return m.nodes[static_cast<std::size_t>(j)]; }
linkRecord& linkAt(model& m, int k) { return m.links[static_cast<std::size_t>(k)]; }

// Registers the ID of a new node or link: 201 for an empty ID, 218 for one
// too long to be stored whole, 215 for one already used.
int registerNode(model& m, int index) {
  // The ID is always the line's first token; checkNewId rejects an unusable ID before the table is
  // touched.
  const std::string_view id = token(m, 0);
  if (const int code = checkNewId(id); code != 0) return code;
  // addNodeId fails only for a duplicate. The caller has already raised the counts, so on an error
  // the slot stays unfilled.
  return addNodeId(m, index, id) ? 0 : errDuplicateId;
}

int registerLink(model& m, int index) {
  const std::string_view id = token(m, 0);
  if (const int code = checkNewId(id); code != 0) return code;
  return addLinkId(m, index, id) ? 0 : errDuplicateId;
}

// The two end nodes of a link line: 203 when one does not exist, 222 when
// both are the same node.
int endNodes(const model& m, int& from, int& to) {
  // Tokens 1 and 2 are the from and to node in every link section.
  from = findNode(m, token(m, 1));
  to = findNode(m, token(m, 2));
  if (from == 0 || to == 0) return errUndefinedNode;
  if (from == to) return errSameNodes;
  return 0;
}

// The leading number of a token ("5hp" reads 5); 0 when none. Only plain
// decimal characters take part, so no "inf", "nan" or hexadecimal form can
// slip through.
double leadingNumber(std::string_view text) {
  // Scans the longest run of number characters, and strtod reads as much of it as forms a number:
  // "1e" gives 1 and "-." gives 0.
  std::size_t end = 0;
  while (end < text.size()) {
    const char c = text[end];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) break;
    ++end;
  }
  const std::string prefix(text.substr(0, end));
  const double v = std::strtod(prefix.c_str(), nullptr);
  // An overflow such as "1e999" gives infinity. It is mapped to 0, which the POWER check then
  // rejects.
  return std::isfinite(v) ? v : 0.0;
}

// Pump curve given as numbers in its [PUMPS] line.
int pumpCurveFromNumbers(model& m, int count) {
  // The pump being read is always the last one counted; readPump has already set its link.
  pumpRecord& pump = m.pumps[static_cast<std::size_t>(m.counts.pumpCount)];
  const std::vector<double>& x = m.reader.numberBuffer;
  double h0 = 0.0, h1 = 0.0, h2 = 0.0, q1 = 0.0, q2 = 0.0;
  // One number makes a constant-power pump. The power goes into the link's minorLoss field, as
  // with the POWER keyword.
  if (count == 1) {
    if (x[0] <= 0.0) return errNumber;
    pump.curveType = 0;
    linkAt(m, pump.link).minorLoss = x[0];
    return 0;
  }
  // Two numbers (design head, design flow) give a three-point curve, with a shutoff head of 4/3
  // the design head and zero head at twice the design flow. For example, head 100 at flow 50 gives
  // 133.334 at 0, 100 at 50 and 0 at 100.
  if (count == 2) {
    h1 = x[0];
    q1 = x[1];
    h0 = 1.33334 * h1;
    q2 = 2.0 * q1;
    h2 = 0.0;
  } else if (count >= 5) {
    h0 = x[0];
    h1 = x[1];
    q1 = x[2];
    h2 = x[3];
    q2 = x[4];
  } else {
    return errNumber;
  }
  pump.curveType = 1;
  double a = 0.0, b = 0.0, c = 0.0;
  // When fitPowerCurve finds no fit for the three points, the curve counts as undefined.
  if (!fitPowerCurve(h0, h1, h2, q1, q2, a, b, c)) return errUndefinedCurve;
  // The fitted coefficients are stored negated, and the flow at zero head comes from them as
  // maxFlow = (-a/b)^(1/c).
  pump.shutoffHead = -a;
  pump.curveCoefficient = -b;
  pump.curveExponent = c;
  // The design flow is the starting flow, and the shutoff head is the largest head.
  pump.initialFlow = q1;
  pump.maxFlow = std::pow(-a / b, 1.0 / c);
  pump.maxHead = h0;
  return 0;
}

// Whether a new valve of `type` between j1 and j2 may sit next to the
// valves read so far.
bool checkValvePair(const model& m, int type, int j1, int j2) {
  // The valve being read is already counted, so its own entry is visited too. An entry whose link
  // is 0 is skipped, and the current valve's entry gets its link only after this check passes.
  for (int v = 1; v <= m.counts.valveCount; ++v) {
    const int k = m.valves[static_cast<std::size_t>(v)].link;
    if (k == 0) continue;
    const linkRecord& link = m.links[static_cast<std::size_t>(k)];
    const int vt = link.type;
    const int vs = link.fromNode;
    const int ve = link.toNode;
    // The new valve runs from j1 to j2 and an old one from vs to ve. Two PRVs may not share a
    // downstream node, and neither may feed the other directly (ve == j1 or vs == j2).
    if (vt == PRV && type == PRV && (ve == j2 || ve == j1 || vs == j2)) return false;
    // Two PSVs may not share an upstream node, and neither may feed the other directly.
    if (vt == PSV && type == PSV && (vs == j1 || vs == j2 || ve == j1)) return false;
    // Across types, three direct pairs are refused: a PRV feeding a PSV, a PRV feeding an FCV and
    // an FCV feeding a PSV. Each pair appears twice, once with each valve as the new one.
    if (vt == PSV && type == PRV && vs == j2) return false;
    if (vt == PRV && type == PSV && ve == j1) return false;
    if (vt == FCV && type == PSV && ve == j1) return false;
    if (vt == FCV && type == PRV && vs == j2) return false;
    if (vt == PSV && type == FCV && vs == j2) return false;
    if (vt == PRV && type == FCV && ve == j1) return false;
  }
  return true;
}

// Resets the fields every node shares, and readJunction and readTank set the rest. The link tally
// restarts at 0 because each link read later adds to it.
void clearNodeValues(nodeRecord& node, double elevation) {
  node.elevation = elevation;
  node.initialQuality = 0.0;
  node.source.reset();
  node.emitterCoefficient = 0.0;
  node.reported = 0;
  node.linkTally = 0;
  node.pddCoefficient = 0.0;
  node.leakage = 0.0;
  node.pddDemand = 0.0;
}

}  // namespace

int readJunction(model& m) {
  elementCounts& c = m.counts;
  const int n = m.reader.tokenCount();
  // errInputFile here means the file holds more junctions or nodes than the sizing pass counted.
  // The junction's slot is its new count, so junctions fill 1..junctionCount, the range isJunction
  // tests.
  if (c.nodeCount >= m.sizes.maxNodes || c.junctionCount >= m.sizes.maxJunctions) return errInputFile;
  c.junctionCount += 1;
  c.nodeCount += 1;
  const int j = c.junctionCount;
  if (const int code = registerNode(m, j); code != 0) return code;
  if (n < 2) return errSyntax;
  double elevation = 0.0, demand = 0.0;
  if (!parseNumber(token(m, 1), elevation) || !finiteElevation(elevation)) return errNumber;
  if (n > 2 && (!parseNumber(token(m, 2), demand) || !usableDemandInAnyUnits(demand))) return errNumber;
  int pattern = 0;
  // A pattern is read only after a demand token, and an unknown pattern ID is an error rather than
  // a default.
  if (n >= 4) {
    pattern = patternIndex(m, token(m, 3));
    if (pattern < 0) return errUndefinedPattern;
  }
  nodeRecord& node = nodeAt(m, j);
  clearNodeValues(node, elevation);
  node.pCritical = 0.0;
  node.emitterHeadlossExponent = 2.0;
  node.outflowModel = 0;
  // missingValue in nodeDemands marks a junction without a [JUNCTIONS] demand. readDemand uses it
  // to decide whether its first line replaces a demand or adds one.
  if (n < 3) {
    m.nodeDemands[static_cast<std::size_t>(j)] = missingValue;
  } else {
    // Inserted at the front, which is where readDemand looks for the [JUNCTIONS] entry to replace.
    node.demands.insert(node.demands.begin(), demandRecord{demand, pattern});
    m.nodeDemands[static_cast<std::size_t>(j)] = demand;
  }
  return 0;
}

int readTank(model& m) {
  elementCounts& c = m.counts;
  const int n = m.reader.tokenCount();
  if (c.tankCount >= m.sizes.maxTanks || c.nodeCount >= m.sizes.maxNodes) return errInputFile;
  c.tankCount += 1;
  c.nodeCount += 1;
  // Tanks and reservoirs go after every junction slot: tank t sits at node maxJunctions + t. This
  // keeps the junction range unbroken whatever order the sections come in.
  const int i = m.sizes.maxJunctions + c.tankCount;
  if (const int code = registerNode(m, i); code != 0) return code;
  if (n < 2) return errSyntax;
  double elevation = 0.0;
  if (!parseNumber(token(m, 1), elevation) || !finiteElevation(elevation)) return errNumber;

  int pattern = 0, curve = 0;
  double initialLevel = 0.0, minLevel = 0.0, maxLevel = 0.0, diameter = 0.0, minVolume = 0.0;
  // Three tokens make a reservoir with a head pattern and two make one without. A tank needs
  // elevation, initial, minimum and maximum level and diameter, so four or five tokens fit neither
  // form.
  if (n == 3) {
    pattern = patternIndex(m, token(m, 2));
    if (pattern < 0) return errUndefinedPattern;
  } else if (n == 4 || n == 5) {
    return errSyntax;
  } else if (n >= 6) {
    if (!parseNumber(token(m, 2), initialLevel) || !parseNumber(token(m, 3), minLevel) ||
        !parseNumber(token(m, 4), maxLevel) || !parseNumber(token(m, 5), diameter) ||
        diameter < 0.0) {
      return errNumber;
    }
    // Token 6 is a minimum volume and token 7 a volume curve ID.
    if (n >= 7 && !parseNumber(token(m, 6), minVolume)) return errNumber;
    if (n >= 8) {
      curve = curveIndex(m, token(m, 7));
      if (curve < 0) return errNumber;
    }
    // A tank needs a size: a diameter or a volume curve.
    if (diameter == 0.0 && curve == 0) return errNumber;
    // Without a curve, the diameter alone sets the area, so it must give a usable one.
    if (curve == 0 && !usableTankArea(diameter)) return errNumber;
    if (!finiteTankHeads(elevation, initialLevel, minLevel, maxLevel)) return errNumber;
  }

  // A reservoir has diameter 0, so all its volumes are 0. Example: diameter 10, levels min 2,
  // initial 5, max 8, no minimum volume gives area 78.54, low volume 157.08, initial 392.70 and
  // max 628.32.
  const double area = pi * diameter * diameter / 4.0;
  // A positive minimum volume replaces the volume below the minimum level, and the other volumes
  // build on top of it.
  const double lowVolume = minVolume > 0.0 ? minVolume : area * minLevel;
  const double initialVolume = lowVolume + area * (initialLevel - minLevel);
  const double maxVolume = lowVolume + area * (maxLevel - minLevel);
  // An area or volume beyond the range of a double would turn into NaN in
  // every later step.
  if (!finiteTankSize(diameter, lowVolume, initialVolume, maxVolume)) return errNumber;

  clearNodeValues(nodeAt(m, i), elevation);
  tankRecord& tank = m.tanks[static_cast<std::size_t>(c.tankCount)];
  tank.node = i;
  tank.initialLevel = initialLevel;
  tank.minLevel = minLevel;
  tank.maxLevel = maxLevel;
  // The area field receives the diameter as read. readMixing treats a zero here with no volume
  // curve as a reservoir.
  tank.area = diameter;
  tank.pattern = pattern;
  // missingValue marks that no tank-specific bulk rate was given; a [REACTIONS] TANK line
  // overwrites it.
  tank.tankBulkCoefficient = missingValue;
  tank.minVolume = lowVolume;
  tank.initialVolume = initialVolume;
  tank.maxVolume = maxVolume;
  tank.volumeCurve = curve;
  // Complete mixing with the zone spanning the whole tank, until a [MIXING] line changes it.
  tank.mixModel = 0;
  tank.mixZoneVolume = 1.0;
  return 0;
}

int readPipe(model& m) {
  elementCounts& c = m.counts;
  const int n = m.reader.tokenCount();
  if (c.linkCount >= m.sizes.maxLinks || c.pipeLinkCount >= m.sizes.maxPipes) return errInputFile;
  c.pipeLinkCount += 1;
  c.linkCount += 1;
  const int k = c.linkCount;
  if (const int code = registerLink(m, k); code != 0) return code;
  // 9 tokens or more than 10 fit no form: their status and leakage values
  // would otherwise be lost without a word.
  if (n < 6 || n == 9 || n > 10) return errSyntax;
  int from = 0, to = 0;
  if (const int code = endNodes(m, from, to); code != 0) return code;
  double length = 0.0, diameter = 0.0, roughness = 0.0;
  if (!parseNumber(token(m, 3), length) || !parseNumber(token(m, 4), diameter) ||
      !parseNumber(token(m, 5), roughness) || length <= 0.0 || diameter <= 0.0 ||
      roughness <= 0.0) {
    return errNumber;
  }

  std::uint8_t type = PIPE;
  std::uint8_t status = OPEN;
  double minorLoss = 0.0, leakExponent = 0.0, leakCoefficient = 0.0;
  // Only one status word is read per line, so a line cannot make a pipe both CV and CLOSED. CV
  // changes the type and leaves the status OPEN.
  auto statusWord = [&](std::string_view word) {
    if (matchKeyword(word, "CV")) {
      type = CV;
    } else if (matchKeyword(word, "CLOSED")) {
      status = CLOSED;
    } else if (matchKeyword(word, "OPEN")) {
      status = OPEN;
    } else {
      return false;
    }
    return true;
  };
  // Six tokens end at the roughness. Seven add a minor loss or a status word, eight add both in
  // that order, and ten add a leak exponent and coefficient after them.
  if (n == 7) {
    if (!statusWord(token(m, 6)) && !parseNumber(token(m, 6), minorLoss)) return errNumber;
  } else if (n == 8 || n == 10) {
    if (!parseNumber(token(m, 6), minorLoss)) return errNumber;
    if (!statusWord(token(m, 7))) return errNumber;
    if (n == 10) {
      if (!parseNumber(token(m, 8), leakExponent) || !parseNumber(token(m, 9), leakCoefficient) ||
          leakExponent < 0.0 || leakCoefficient < 0.0) {
        return errNumber;
      }
    }
  }
  // Covers the minor loss of every form; it is 0 when none was given.
  if (minorLoss < 0.0) return errNumber;

  linkRecord& link = linkAt(m, k);
  link.fromNode = from;
  link.toNode = to;
  link.length = length;
  link.diameter = diameter;
  link.roughness = roughness;
  link.minorLoss = minorLoss;
  // missingValue keeps a rate that was not given apart from a rate of 0 set by a [REACTIONS] line.
  link.pipeBulkCoefficient = missingValue;
  link.pipeWallCoefficient = missingValue;
  link.type = type;
  link.initialStatus = status;
  link.reported = 0;
  link.leakExponent = leakExponent;
  link.leakCoefficient = leakCoefficient;
  // Each end node's tally counts the links that reach it.
  nodeAt(m, from).linkTally += 1;
  nodeAt(m, to).linkTally += 1;
  return 0;
}

int readPump(model& m) {
  elementCounts& c = m.counts;
  const int n = m.reader.tokenCount();
  if (c.linkCount >= m.sizes.maxLinks || c.pumpCount >= m.sizes.maxPumps) return errInputFile;
  c.linkCount += 1;
  c.pumpCount += 1;
  const int k = c.linkCount;
  const int p = c.pumpCount;
  if (const int code = registerLink(m, k); code != 0) return code;
  if (n < 4) return errSyntax;
  int from = 0, to = 0;
  if (const int code = endNodes(m, from, to); code != 0) return code;

  linkRecord& link = linkAt(m, k);
  link.fromNode = from;
  link.toNode = to;
  // The pump's index goes into the link's diameter field, and readEnergy recovers it from there by
  // rounding.
  link.diameter = p;
  link.length = 0.0;
  // The roughness field holds the pump's relative speed, 1 by default, and the SPEED keyword
  // overwrites it.
  link.roughness = 1.0;
  link.minorLoss = 0.0;
  link.pipeBulkCoefficient = 0.0;
  link.pipeWallCoefficient = 0.0;
  link.type = PUMP;
  link.initialStatus = OPEN;
  link.reported = 0;
  nodeAt(m, from).linkTally += 1;
  nodeAt(m, to).linkTally += 1;

  pumpRecord& pump = m.pumps[static_cast<std::size_t>(p)];
  pump.link = k;
  // curveType stays 3 unless a POWER keyword or a numeric curve replaces it.
  pump.curveType = 3;
  pump.headCurve = 0;
  pump.efficiencyCurve = 0;
  pump.speedPattern = 0;
  pump.pricePattern = 0;
  pump.pumpEnergyPrice = 0.0;

  double first = 0.0;
  // A number in token 3 selects the numeric form. Every later token must then be a number too, or
  // the line is an error.
  if (parseNumber(token(m, 3), first)) {
    std::vector<double>& numbers = m.reader.numberBuffer;
    // The buffer is grown to maxTokens entries before any value is stored.
    if (numbers.size() < static_cast<std::size_t>(maxTokens)) numbers.assign(maxTokens, 0.0);
    int count = 0;
    for (int i = 3; i < n; ++i) {
      double v = 0.0;
      if (!parseNumber(token(m, i), v)) return errNumber;
      numbers[static_cast<std::size_t>(count)] = v;
      ++count;
    }
    return pumpCurveFromNumbers(m, count);
  }

  // Keyword-value pairs follow. A final keyword without a value is never read.
  for (int i = 3; i + 1 < n; i += 2) {
    const std::string_view keyword = token(m, i);
    const std::string_view value = token(m, i + 1);
    if (matchKeyword(keyword, "POWE")) {
      // POWER takes the leading number, so a unit may follow it: "50kw" reads 50. The power goes
      // into minorLoss and switches the pump to the constant-power type.
      const double power = leadingNumber(value);
      if (power <= 0.0) return errNumber;
      pump.curveType = 0;
      link.minorLoss = power;
    } else if (matchKeyword(keyword, "HEAD")) {
      const int curve = curveIndex(m, value);
      if (curve < 0) return errUndefinedCurve;
      pump.headCurve = curve;
    } else if (matchKeyword(keyword, "PATT")) {
      const int pattern = patternIndex(m, value);
      if (pattern < 0) return errUndefinedPattern;
      pump.speedPattern = pattern;
    } else if (matchKeyword(keyword, "SPEE")) {
      double speed = 0.0;
      if (!parseNumber(value, speed) || speed < 0.0) return errNumber;
      // A speed of 0 is accepted, while a negative one is not.
      link.roughness = speed;
    } else {
      return errSyntax;
    }
  }
  return 0;
}

int readValve(model& m) {
  elementCounts& c = m.counts;
  const int n = m.reader.tokenCount();
  if (c.linkCount >= m.sizes.maxLinks || c.valveCount >= m.sizes.maxValves) return errInputFile;
  c.linkCount += 1;
  c.valveCount += 1;
  const int k = c.linkCount;
  if (const int code = registerLink(m, k); code != 0) return code;
  if (n < 6) return errSyntax;
  int from = 0, to = 0;
  if (const int code = endNodes(m, from, to); code != 0) return code;

  static constexpr std::string_view typeWords[] = {"PRV", "PSV", "PBV", "FCV", "TCV", "GPV"};
  static constexpr std::uint8_t types[] = {PRV, PSV, PBV, FCV, TCV, GPV};
  // Token 4 is the type, token 3 the diameter and token 5 the setting. The type is read first so
  // that a GPV can take a curve ID as its setting.
  const int t = findKeyword(token(m, 4), typeWords, 6);
  if (t < 0) return errSyntax;
  const std::uint8_t type = types[t];

  double diameter = 0.0;
  if (!parseNumber(token(m, 3), diameter) || diameter <= 0.0) return errNumber;
  double setting = 0.0, minorLoss = 0.0;
  std::uint8_t status = ACTIVE;
  // A GPV's setting is a curve index stored as a number, and its status starts OPEN. Every other
  // valve starts ACTIVE.
  if (type == GPV) {
    const int curve = curveIndex(m, token(m, 5));
    if (curve < 0) return errUndefinedCurve;
    setting = curve;
    status = OPEN;
  } else if (!parseNumber(token(m, 5), setting)) {
    return errNumber;
  }
  if (n >= 7 && !parseNumber(token(m, 6), minorLoss)) return errNumber;
  // PRVs, PSVs and FCVs must lie between junctions. isJunction covers only junction slots, so a
  // tank or reservoir end fails the test.
  if ((type == PRV || type == PSV || type == FCV) && (!m.isJunction(from) || !m.isJunction(to))) {
    return errTankConnection;
  }
  if (!checkValvePair(m, type, from, to)) return errValveConnection;

  linkRecord& link = linkAt(m, k);
  link.fromNode = from;
  link.toNode = to;
  link.diameter = diameter;
  link.length = 0.0;
  // The valve setting is kept in the link's roughness field.
  link.roughness = setting;
  link.minorLoss = minorLoss;
  link.pipeBulkCoefficient = 0.0;
  link.pipeWallCoefficient = 0.0;
  link.type = type;
  link.initialStatus = status;
  link.reported = 0;
  nodeAt(m, from).linkTally += 1;
  nodeAt(m, to).linkTally += 1;
  // Stored last, after checkValvePair, so the check never pairs the valve with itself.
  m.valves[static_cast<std::size_t>(c.valveCount)].link = k;
  return 0;
}

int readDemand(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 2) return errSyntax;
  double demand = 0.0;
  if (!parseNumber(token(m, 1), demand)) return errNumber;
  // A node is named first: a junction called "MULTIPLY" gets its demand.
  const int j = findNode(m, token(m, 0));
  if (j == 0 && matchKeyword(token(m, 0), "MULT")) {
    if (!usableDemandMultiplier(demand)) return errNumber;
    m.options.demandMultiplier = demand;
    return 0;
  }
  // Demands apply only to junctions: an unknown ID or a tank gives errNodeSpecified.
  if (j == 0 || !m.isJunction(j)) return errNodeSpecified;
  if (!usableDemandInAnyUnits(demand)) return errNumber;
  int pattern = 0;
  if (n >= 3) {
    pattern = patternIndex(m, token(m, 2));
    if (pattern < 0) return errUndefinedPattern;
  }
  nodeRecord& node = nodeAt(m, j);
  double& fromJunctions = m.nodeDemands[static_cast<std::size_t>(j)];
  if (!node.demands.empty() && fromJunctions != missingValue) {
    // The first [DEMANDS] line of a junction replaces its [JUNCTIONS] demand.
    node.demands.front() = demandRecord{demand, pattern};
    fromJunctions = missingValue;
  } else {
    node.demands.insert(node.demands.begin(), demandRecord{demand, pattern});
  }
  return 0;
}

int readEmitter(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 2) return errSyntax;
  const int j = findNode(m, token(m, 0));
  if (j == 0) return errUndefinedNode;
  if (!m.isJunction(j)) return errNodeValue;
  double coefficient = 0.0;
  if (!parseNumber(token(m, 1), coefficient) || coefficient < 0.0) return errNumber;
  double exponent = 0.0;
  // An exponent of 0 or less has no reciprocal an emitter law could use.
  if (n == 3 &&
      (!parseNumber(token(m, 2), exponent) || exponent <= 0.0 || !usableEmitterExponent(exponent))) {
    return errNumber;
  }

  nodeRecord& node = nodeAt(m, j);
  node.emitterCoefficient = coefficient;
  // A junction not already under pressure-driven demand (model 1) has its pressure limits cleared.
  if (node.outflowModel != 1) {
    node.pCritical = 0.0;
    node.pMinimum = 0.0;
  }
  // The exponent is stored as its reciprocal, so 0.5 stores 2.0, the value a line without an
  // exponent gets. outflowModel becomes 2 or 3 for an emitter with the default or its own
  // exponent, and 4 or 5 when the junction was already pressure-driven.
  if (n == 3) {
    node.emitterHeadlossExponent = 1.0 / exponent;
    node.outflowModel = node.outflowModel == 1 ? 5 : 3;
  } else {
    node.emitterHeadlossExponent = 2.0;
    node.outflowModel = node.outflowModel == 1 ? 4 : 2;
  }
  return 0;
}

int readPatternLine(model& m) {
  readerState& r = m.reader;
  const int n = r.tokenCount();
  if (n < 2) return errSyntax;
  const std::string_view id = token(m, 0);
  if (const int code = checkNewId(id); code != 0) return code;
  int position = -1;
  // A line continuing the previous line's pattern skips the lookup, and an ID the sizing pass did
  // not list is an error.
  if (r.lastPattern >= 0 && r.patternList[static_cast<std::size_t>(r.lastPattern)].id == id) {
    position = r.lastPattern;
  } else {
    position = findPatternEntry(m, id);
    if (position < 0) return errUndefinedPattern;
  }
  listEntry& entry = r.patternList[static_cast<std::size_t>(position)];
  // The factors join the pattern only when the whole line reads.
  const std::size_t before = entry.values.size();
  for (int i = 1; i < n; ++i) {
    double factor = 0.0;
    if (!parseNumber(token(m, i), factor)) {
      entry.values.resize(before);
      return errNumber;
    }
    entry.values.push_back(factor);
  }
  r.lastPattern = position;
  return 0;
}

int readCurvePoint(model& m) {
  readerState& r = m.reader;
  const int n = r.tokenCount();
  if (n < 3) return errSyntax;
  const std::string_view id = token(m, 0);
  if (const int code = checkNewId(id); code != 0) return code;
  int position = -1;
  // Same cache as for patterns: consecutive points of one curve skip the lookup.
  if (r.lastCurve >= 0 && r.curveList[static_cast<std::size_t>(r.lastCurve)].id == id) {
    position = r.lastCurve;
  } else {
    position = findCurveEntry(m, id);
    if (position < 0) return errUndefinedPattern;
  }
  double x = 0.0, y = 0.0;
  if (!parseNumber(token(m, 1), x) || !parseNumber(token(m, 2), y)) return errNumber;
  listEntry& entry = r.curveList[static_cast<std::size_t>(position)];
  // Each line adds one pair in file order, with x going into values and y into values2.
  entry.values.push_back(x);
  entry.values2.push_back(y);
  r.lastCurve = position;
  return 0;
}

int readCoordinates(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 3) return errSyntax;
  const int j = findNode(m, token(m, 0));
  if (j == 0) return errNodeSpecified;
  double x = 0.0, y = 0.0;
  if (!parseNumber(token(m, 1), x) || !parseNumber(token(m, 2), y)) return errNumber;
  nodeRecord& node = nodeAt(m, j);
  node.x = x;
  node.y = y;
  return 0;
}

int readVertices(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 3) return errSyntax;
  const int k = findLink(m, token(m, 0));
  // A vertex of an unknown link is skipped without error.
  if (k == 0) return 0;
  double x = 0.0, y = 0.0;
  if (!parseNumber(token(m, 1), x) || !parseNumber(token(m, 2), y)) return errNumber;
  linkRecord& link = linkAt(m, k);
  // Points past maxVertices are dropped without an error.
  if (link.vertexCount() < maxVertices) {
    link.vertexX.push_back(x);
    link.vertexY.push_back(y);
  }
  return 0;
}

int readPddOption(model& m) {
  const int n = m.reader.tokenCount();
  if (n < 2) return errSyntax;
  // Only the TYPE key is read here; any other key is accepted and ignored.
  if (!matchKeyword(token(m, 0), "TYPE")) return 0;
  static constexpr std::string_view words[] = {"NONE",     "WAGNER",  "TUCCIARELLI",
                                               "FUJIWARA", "EVRIALE", "BBLAWN"};
  // The codes follow optionSettings, so EVRIALE is 5 and BBLAWN 4, although the words are listed
  // in the other order.
  static constexpr int models[] = {0, 1, 2, 3, 5, 4};
  const int k = findKeyword(token(m, 1), words, 6);
  // An unknown model word must not leave the previous model in force unseen.
  if (k < 0) return errOptionValue;
  m.options.pddModel = models[k];
  return 0;
}

int readPddJunction(model& m) {
  const int n = m.reader.tokenCount();
  // A line holds at most the ID, a critical pressure and a minimum pressure. A value that is not
  // given stays 0.
  if (n > 3) return errSyntax;
  const int j = findNode(m, token(m, 0));
  if (j == 0) return errUndefinedNode;
  if (!m.isJunction(j)) return errNodeValue;
  double critical = 0.0, minimum = 0.0;
  if (n >= 2 && !parseNumber(token(m, 1), critical)) return errNumber;
  if (n == 3 && !parseNumber(token(m, 2), minimum)) return errNumber;
  // The critical pressure is raised to at least resistanceTolerance: with a tolerance of 0.1, a
  // critical pressure of 0 becomes 0.1.
  if (critical < m.options.resistanceTolerance) critical = m.options.resistanceTolerance;
  // The minimum is compared after that floor is applied.
  if (minimum > critical) return errNumber;

  nodeRecord& node = nodeAt(m, j);
  // The hydraulic run recomputes the coefficient every step; a junction
  // without a demand yet starts from 0.
  node.pddCoefficient = node.demands.empty() ? 0.0 : node.demands.front().baseDemand;
  node.pCritical = critical;
  node.pMinimum = minimum;
  // Model 1 replaces any emitter model set earlier, while an [EMITTERS] line read after this one
  // turns it into 4 or 5.
  node.outflowModel = 1;
  return 0;
}

}  // namespace hydra
