// The further interface operations: counts, options, time parameters, units,
// patterns, curves, simple controls, tank values, the quality type, IDs,
// types and end nodes, step warning counts, direct junction demands, outflow
// models and the curve of a general-purpose valve.
//
// Every operation sets its outputs to a neutral value, then answers 102 when
// no model is open, then checks its index, then its code or value. Checks all
// run before anything is stored, so a rejected call changes nothing.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "engine/ardevan.h"
#include "engine/hydraulics.h"
#include "engine/reader.h"
#include "engine/rounder.h"
#include "engine/setup.h"
#include "engine/status.h"
#include "engine/value_limits.h"

namespace hydra {

namespace {

// Chemical quality in setQualityType takes 1/28.317 as its unit factor for quality, link quality
// and reaction rate; every other quality type takes 1.
constexpr double litresPerCubicFoot = 28.317;

// A null pointer reads as an empty text, so the lookups and checks below never dereference it.
std::string_view view(const char* s) { return s == nullptr ? std::string_view() : std::string_view(s); }

// A text cut to the 31 characters of an ID-sized field.
std::string field(std::string_view s) { return std::string(s.substr(0, maxIdLength)); }

// getControl scales these valves' settings by the pressure factor; setControl divides by the same
// factor when it stores them.
bool isPressureValve(std::uint8_t type) { return type == PRV || type == PSV || type == PBV; }

// Truncates toward zero; false when the result does not fit an int.
bool truncated(double v, int& out) {
  // The bounds are one past each end of a 32-bit int, so 2147483647.9 truncates to 2147483647 and
  // -2147483648.5 to -2147483648. A NaN fails both comparisons and is refused.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  out = static_cast<int>(v);
  return true;
}

// A name the network file can carry: the reader cuts a line at ";", ends a
// quoted token at a quote and a line at its end.
bool writableName(std::string_view name) { return name.find_first_of("\";\r\n") == std::string_view::npos; }

// A chemical that a saved network names again: the reader takes a name that
// begins like one of its quality words as that word, and the word CHEM
// leaves the default name and units.
bool chemicalReadsBack(std::string_view name, std::string_view units) {
  // The chemical name and units must also survive being written to a saved network and read back
  // unchanged.
  if (!writableName(name) || !writableName(units)) return false;
  // Such a name would be saved as a chemical but read back as another quality type, so it is
  // refused.
  if (matchKeyword(name, "NONE") || matchKeyword(name, "AGE") || matchKeyword(name, "TRACE")) return false;
  // A name that reads as CHEM comes back with the default name and units, so only exactly those
  // defaults are accepted.
  if (matchKeyword(name, "CHEM")) return name == "Chemical" && units == "mg/L";
  return true;
}

// A linear search over slots 1..patternCount; 0 means not found because slot 0 is never searched.
// addPattern refuses duplicates, so the first match is the only one.
int findPattern(const model& m, std::string_view id) {
  for (int p = 1; p <= m.counts.patternCount; ++p) {
    if (m.patterns[static_cast<std::size_t>(p)].id == id) return p;
  }
  return 0;
}

}  // namespace

// ---- counts, options, times, units, quality type ----

int ardevan::getCount(int code, int* count) {
  // A local stands in for a null output, so the code below can write through the pointer
  // unconditionally.
  int local = 0;
  if (count == nullptr) count = &local;
  *count = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  const elementCounts& c = m_.counts;
  switch (code) {
    case countNodes: *count = c.nodeCount; return 0;
    case countTanks: *count = c.tankCount; return 0;
    case countLinks: *count = c.linkCount; return 0;
    case countPatterns: *count = c.patternCount; return 0;
    case countCurves: *count = c.curveCount; return 0;
    case countControls: *count = c.controlCount; return 0;
    default: return errParameter;
  }
}

int ardevan::getOption(int code, double* value) {
  double local = 0.0;
  if (value == nullptr) value = &local;
  *value = 0.0;
  if (!m_.flags.modelOpen) return errNoModel;
  const optionSettings& o = m_.options;
  switch (code) {
    case optionTrials: *value = o.maxTrials; return 0;
    case optionAccuracy: *value = o.hydraulicAccuracy; return 0;
    // The tolerance is stored in internal units; multiplying by the quality factor undoes the
    // division in setOption.
    case optionTolerance: *value = o.qualityTolerance * m_.unitFactors[QUALITY]; return 0;
    case optionEmitterExponent:
      // The stored exponent is the reciprocal of the user's value: a stored 2.0 reports 0.5. A
      // stored value that is not positive leaves the output at 0.
      if (o.emitterHeadlossExponent > 0.0) *value = 1.0 / o.emitterHeadlossExponent;
      return 0;
    case optionDemandMultiplier: *value = o.demandMultiplier; return 0;
    default: return errParameter;
  }
}

int ardevan::getTimeParameter(int code, std::int32_t* value) {
  std::int32_t local = 0;
  if (value == nullptr) value = &local;
  *value = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  const timeSettings& t = m_.times;
  switch (code) {
    case timeDuration: *value = t.duration; return 0;
    case timeHydraulicStep: *value = t.hydraulicStep; return 0;
    case timeQualityStep: *value = t.qualityStep; return 0;
    case timePatternStep: *value = t.patternStep; return 0;
    case timePatternStart: *value = t.patternStart; return 0;
    case timeReportStep: *value = t.reportStep; return 0;
    case timeReportStart: *value = t.reportStart; return 0;
    case timeRuleStep: return 0;  // answered as 0 by design
    // The statistic and the period count live outside timeSettings. The period count can be read
    // but never set (setTimeParameter refuses it).
    case timeStatistic: *value = m_.options.statisticType; return 0;
    case timePeriods: *value = m_.counts.periodCount; return 0;
    case timeStartTime: *value = t.startTime; return 0;
    default: return errParameter;
  }
}

int ardevan::getFlowUnits(int* code) {
  int local = 0;
  if (code == nullptr) code = &local;
  *code = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  *code = m_.options.flowUnits;
  return 0;
}

int ardevan::getQualityType(int* type, int* traceNode) {
  int localType = 0, localNode = 0;
  if (type == nullptr) type = &localType;
  if (traceNode == nullptr) traceNode = &localNode;
  *traceNode = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  *type = m_.options.qualityType;
  // The trace node is reported only for a trace analysis; for any other type it stays 0.
  if (*type == qualityTrace) *traceNode = m_.options.traceNode;
  return 0;
}

int ardevan::setOption(int code, double v) {
  if (!m_.flags.modelOpen) return errNoModel;
  // The code's range is checked before its value, so an unknown code gives 251 even when the value
  // is not finite.
  if (code < optionTrials || code > optionDemandMultiplier) return errParameter;
  if (!std::isfinite(v)) return errNumber;
  model& m = m_;
  optionSettings& o = m.options;
  switch (code) {
    case optionTrials: {
      int trials = 0;
      // At least one trial, truncated toward zero: 3.7 gives 3 trials.
      if (v < 1.0 || !truncated(v, trials)) return errNumber;
      o.maxTrials = trials;
      return 0;
    }
    case optionAccuracy:
      if (v < 0.00001 || v > 0.1) return errNumber;
      o.hydraulicAccuracy = v;
      return 0;
    case optionTolerance:
      if (v < 0.0) return errNumber;
      // Stored in internal units, the inverse of getOption's scaling.
      o.qualityTolerance = v / m.unitFactors[QUALITY];
      return 0;
    case optionEmitterExponent: {
      // The user gives the reciprocal of the head-loss exponent: v = 0.5 gives n = 2. A zero v is
      // refused before the division.
      if (v <= 0.0 || !computableExponent(m, 1.0 / v)) return errNumber;
      const double n = 1.0 / v;
      // Emitter coefficients stay the same in user units: each is read with
      // the junction's old exponent and stored again with the new one. Every
      // junction's laws must hold with the new exponent before one changes.
      const auto newCoefficient = [&](int j) {
        // getNodeValue reads the coefficient in user units using the junction's exponent still in
        // place. It is converted to the new n; if it was refused or is not positive, the stored
        // coefficient is kept.
        double c = 0.0;
        const bool given = getNodeValue(j, nodeEmitterCoefficient, &c) == 0 && c > 0.0;
        return given ? emitterHeadlossCoefficient(m, c, n)
                     : m.nodes[static_cast<std::size_t>(j)].emitterCoefficient;
      };
      // Only junctions whose outflow models are 1, 2 or 4 carry the emitter exponent. Models 1 and
      // 4 also have pressure-driven pressures that must stay computable.
      const auto reached = [&](const nodeRecord& node) {
        return node.outflowModel == 1 || node.outflowModel == 2 || node.outflowModel == 4;
      };
      // First pass checks only. If any junction fails, nothing has changed yet, so a rejected
      // exponent leaves every junction and the option as they were.
      for (int j = 1; j <= m.counts.junctionCount; ++j) {
        const nodeRecord& node = m.nodes[static_cast<std::size_t>(j)];
        if (!reached(node)) continue;
        const double ke = newCoefficient(j);
        const bool pressureDriven = node.outflowModel != 2;
        if ((ke > 0.0 && !computableEmitter(m, ke, n)) ||
            (pressureDriven && !computablePddPressures(m, node.pCritical, node.pMinimum, n))) {
          return errNumber;
        }
      }
      for (int j = 1; j <= m.counts.junctionCount; ++j) {
        nodeRecord& node = m.nodes[static_cast<std::size_t>(j)];
        if (!reached(node)) continue;
        // The coefficient is taken before this junction's exponent is replaced, because
        // newCoefficient reads it through the old exponent.
        const double ke = newCoefficient(j);
        node.emitterHeadlossExponent = n;
        node.emitterCoefficient = ke;
      }
      // The global option changes last, after every junction has taken the new exponent.
      o.emitterHeadlossExponent = n;
      return 0;
    }
    case optionDemandMultiplier:
      if (!usableDemandMultiplier(v)) return errNumber;
      o.demandMultiplier = v;
      return 0;
    default:
      return errParameter;
  }
}

int ardevan::setTimeParameter(int code, std::int32_t v) {
  if (!m_.flags.modelOpen) return errNoModel;
  // Time parameters cannot change while either solver is open.
  if (m_.flags.hydraulicsOpen || m_.flags.qualityOpen) return errSolverActiveForTime;
  if (v < 0) return errNumber;
  // Checked after the sign, so a negative value for an unknown code gives 202 rather than 251.
  if (code < timeDuration || code > timeStartTime || code == timePeriods) return errParameter;
  timeSettings& t = m_.times;
  switch (code) {
    case timeDuration:
      t.duration = v;
      // A report start past the new duration falls back to 0, keeping reportStart within the
      // duration.
      if (t.reportStart > t.duration) t.reportStart = 0;
      return 0;
    case timeHydraulicStep:
      if (v == 0) return errNumber;
      // The hydraulic step never exceeds the pattern or report step. For example, v = 3600 with a
      // pattern step of 1800 gives 1800, and the quality step is then capped by the result.
      t.hydraulicStep = std::min({v, t.patternStep, t.reportStep});
      t.qualityStep = std::min(t.qualityStep, t.hydraulicStep);
      return 0;
    case timeQualityStep:
      if (v == 0) return errNumber;
      t.qualityStep = std::min(v, t.hydraulicStep);
      return 0;
    case timePatternStep:
      if (v == 0) return errNumber;
      t.patternStep = v;
      // A shorter pattern step pulls the hydraulic step down with it; a longer one leaves it
      // alone.
      t.hydraulicStep = std::min(t.hydraulicStep, v);
      return 0;
    case timePatternStart:
      t.patternStart = v;
      return 0;
    case timeReportStep:
      if (v == 0) return errNumber;
      t.reportStep = v;
      t.hydraulicStep = std::min(t.hydraulicStep, v);
      return 0;
    case timeReportStart:
      // Keeps the same rule that the duration setter restores.
      if (v > t.duration) return errNumber;
      t.reportStart = v;
      return 0;
    case timeRuleStep:
      if (v == 0) return errNumber;
      // The rule step is capped by the current hydraulic step.
      t.ruleStep = std::min(v, t.hydraulicStep);
      return 0;
    case timeStatistic:
      // Statistic types run from 0 to 4.
      if (v > 4) return errNumber;
      m_.options.statisticType = static_cast<std::uint8_t>(v);
      return 0;
    case timeStartTime:
      t.startTime = v;
      return 0;
    default:
      return errParameter;
  }
}

int ardevan::setStatusReport(int level) {
  // No model is needed. Any level above 0 makes initHydraulics write the status header.
  if (level < 0 || level > 2) return errNumber;
  m_.report.statusReport = static_cast<std::uint8_t>(level);
  return 0;
}

int ardevan::setQualityType(int type, const char* chemicalName, const char* chemicalUnits,
                            const char* traceNodeId) {
  if (!m_.flags.modelOpen) return errNoModel;
  // The type's range is checked first. Every check below runs before options or report fields
  // change.
  if (type < qualityNone || type > qualityTrace) return errParameter;
  model& m = m_;
  // The trace node is found before anything changes, so an unknown one
  // leaves the analysis as it was.
  int trace = 0;
  if (type == qualityTrace) {
    trace = m.nodeIdTable.find(view(traceNodeId));
    if (trace == 0) return errUndefinedNode;
  }
  // The check runs on the 31-character cut, which is exactly what will be stored and saved.
  if (type == qualityChemical && !chemicalReadsBack(field(view(chemicalName)), field(view(chemicalUnits)))) {
    return errFormat;
  }
  optionSettings& o = m.options;
  auto& fields = m.report.fields;
  o.qualityType = static_cast<std::uint8_t>(type);
  double factor = 1.0;
  if (type == qualityChemical) {
    o.chemicalName = field(view(chemicalName));
    o.chemicalUnits = field(view(chemicalUnits));
    fields[QUALITY].units = o.chemicalUnits;
    // The reaction-rate units are the chemical units with "/day", cut again to 31 characters.
    fields[REACTRATE].units = field(o.chemicalUnits + "/day");
    factor = 1.0 / litresPerCubicFoot;
  } else if (type == qualityTrace) {
    o.traceNode = trace;
    o.chemicalName = "% from";
    o.chemicalUnits = field(view(traceNodeId));
    fields[QUALITY].units = "% from";
  } else if (type == qualityAge) {
    o.chemicalName = "AGE";
    o.chemicalUnits = "hrs";
    fields[QUALITY].units = "hrs";
  }
  // All three factors are set for every type, so switching away from chemical restores 1.
  m.unitFactors[QUALITY] = factor;
  m.unitFactors[LINKQUAL] = factor;
  m.unitFactors[REACTRATE] = factor;
  return 0;
}

// ---- IDs, types and end nodes ----

int ardevan::getNodeIndex(const char* id, int* index) {
  int local = 0;
  if (index == nullptr) index = &local;
  *index = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  *index = m_.nodeIdTable.find(view(id));
  return *index == 0 ? errUndefinedNode : 0;
}

int ardevan::getNodeId(int index, char* id) {
  if (id != nullptr) *id = '\0';
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;
  copyId(m_.nodes[static_cast<std::size_t>(index)].id, id);
  return 0;
}

int ardevan::getNodeType(int index, int* type) {
  int local = 0;
  if (type == nullptr) type = &local;
  *type = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;
  // Every node index past the junctions maps to a tank record through tankIndex.
  if (m_.isJunction(index)) {
    *type = nodeTypeJunction;
  } else {
    const tankRecord& t = m_.tanks[static_cast<std::size_t>(m_.tankIndex(index))];
    *type = t.area != 0.0 ? nodeTypeTank : nodeTypeReservoir;
  }
  return 0;
}

int ardevan::getNodeModelType(int index, int* type) {
  int local = 0;
  if (type == nullptr) type = &local;
  *type = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;
  *type = m_.nodes[static_cast<std::size_t>(index)].outflowModel;
  return 0;
}

int ardevan::getLinkIndex(const char* id, int* index) {
  int local = 0;
  if (index == nullptr) index = &local;
  *index = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  *index = m_.linkIdTable.find(view(id));
  return *index == 0 ? errUndefinedLink : 0;
}

int ardevan::getLinkId(int index, char* id) {
  if (id != nullptr) *id = '\0';
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.linkCount) return errUndefinedLink;
  copyId(m_.links[static_cast<std::size_t>(index)].id, id);
  return 0;
}

int ardevan::getLinkType(int index, int* type) {
  int local = 0;
  if (type == nullptr) type = &local;
  *type = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.linkCount) return errUndefinedLink;
  *type = m_.links[static_cast<std::size_t>(index)].type;
  return 0;
}

int ardevan::getLinkNodes(int index, int* fromNode, int* toNode) {
  int localFrom = 0, localTo = 0;
  if (fromNode == nullptr) fromNode = &localFrom;
  if (toNode == nullptr) toNode = &localTo;
  *fromNode = 0;
  *toNode = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.linkCount) return errUndefinedLink;
  // The end nodes are the stored node indices, numbered from 1.
  const linkRecord& l = m_.links[static_cast<std::size_t>(index)];
  *fromNode = l.fromNode;
  *toNode = l.toNode;
  return 0;
}

// ---- patterns ----

int ardevan::getPatternIndex(const char* id, int* index) {
  int local = 0;
  if (index == nullptr) index = &local;
  *index = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  *index = findPattern(m_, view(id));
  return *index == 0 ? errUndefinedPattern : 0;
}

int ardevan::getPatternId(int index, char* id) {
  if (id != nullptr) *id = '\0';
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.patternCount) return errUndefinedPattern;
  copyId(m_.patterns[static_cast<std::size_t>(index)].id, id);
  return 0;
}

int ardevan::getPatternLength(int index, int* length) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.patternCount) return errUndefinedPattern;
  // The length is written only on success. The output is not preset, so a refused call leaves it
  // as the caller had it.
  if (length != nullptr) *length = m_.patterns[static_cast<std::size_t>(index)].factorCount();
  return 0;
}

int ardevan::getPatternValue(int index, int period, double* value) {
  double local = 0.0;
  if (value == nullptr) value = &local;
  *value = 0.0;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.patternCount) return errUndefinedPattern;
  const patternRecord& p = m_.patterns[static_cast<std::size_t>(index)];
  // Periods are 1-based, so period 1 reads factors[0].
  if (period < 1 || period > p.factorCount()) return errParameter;
  *value = p.factors[static_cast<std::size_t>(period - 1)];
  return 0;
}

int ardevan::addPattern(const char* id) {
  if (!m_.flags.modelOpen) return errNoModel;
  const std::string_view name = view(id);
  // A duplicate is reported as 215 before the format checks.
  if (findPattern(m_, name) != 0) return errDuplicateId;
  // An empty ID could neither be found again nor be written to a network
  // file; one that begins with "[" would be read back as a section heading.
  if (name.empty() || name.size() > static_cast<std::size_t>(maxIdLength) || name.front() == '[' ||
      !writableName(name)) {
    return errFormat;
  }
  model& m = m_;
  // The new table copies slots 0..patternCount, appends the new pattern and is then swapped in. If
  // allocation fails, the old table and the count stay as they were.
  try {
    std::vector<patternRecord> table(m.patterns.begin(),
                                     m.patterns.begin() + (m.counts.patternCount + 1));
    patternRecord added;
    added.id = std::string(name);
    // A new pattern starts with one factor of 1.0, so every lookup of its periods has a value.
    added.factors = {1.0};
    table.push_back(std::move(added));
    m.patterns.swap(table);
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  // The count grows only after the swap has succeeded.
  m.counts.patternCount += 1;
  m.sizes.maxPatterns = m.counts.patternCount;
  return 0;
}

int ardevan::setPattern(int index, const double* factors, int count) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.patternCount) return errUndefinedPattern;
  if (count < 1 || factors == nullptr) return errNumber;
  const auto n = static_cast<std::size_t>(count);
  // Every factor is checked before anything is copied, so one NaN leaves the pattern untouched.
  if (!std::all_of(factors, factors + n, [](double f) { return std::isfinite(f); })) return errNumber;
  try {
    // Copy first, then swap, so a failed allocation leaves the old factors in place.
    std::vector<double> copy(factors, factors + n);
    m_.patterns[static_cast<std::size_t>(index)].factors.swap(copy);
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  return 0;
}

int ardevan::setPatternValue(int index, int period, double value) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.patternCount) return errUndefinedPattern;
  patternRecord& p = m_.patterns[static_cast<std::size_t>(index)];
  // A period must already exist; this setter never lengthens the pattern.
  if (period < 1 || period > p.factorCount()) return errParameter;
  if (!std::isfinite(value)) return errNumber;
  p.factors[static_cast<std::size_t>(period - 1)] = value;
  return 0;
}

// ---- curves ----

int ardevan::getCurveId(int index, char* id) {
  if (id != nullptr) *id = '\0';
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.curveCount) return errUndefinedLink;
  copyId(m_.curves[static_cast<std::size_t>(index)].id, id);
  return 0;
}

int ardevan::getCurveLength(int index, int* points) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.curveCount) return errUndefinedLink;
  if (points != nullptr) *points = m_.curves[static_cast<std::size_t>(index)].pointCount();
  return 0;
}

int ardevan::getCurvePoint(int index, int point, double* x, double* y) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.curveCount) return errUndefinedLink;
  const curveRecord& c = m_.curves[static_cast<std::size_t>(index)];
  // Points are 1-based, and x and y are each optional.
  if (point < 1 || point > c.pointCount()) return errParameter;
  const auto k = static_cast<std::size_t>(point - 1);
  if (x != nullptr) *x = c.xValues[k];
  if (y != nullptr) *y = c.yValues[k];
  return 0;
}

int ardevan::getGpvCurve(int link, int* curve) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (link < 1 || link > m_.counts.linkCount) return errUndefinedLink;
  const linkRecord& l = m_.links[static_cast<std::size_t>(link)];
  // A general-purpose valve keeps its head-loss curve index in the roughness field.
  if (l.type != GPV) return errParameter;
  int index = 0;
  // A stored value that does not fit an int reports curve 0.
  if (!truncated(l.roughness, index)) index = 0;
  if (curve != nullptr) *curve = index;
  return 0;
}

int ardevan::setGpvCurve(int link, int curve) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (link < 1 || link > m_.counts.linkCount) return errUndefinedLink;
  linkRecord& l = m_.links[static_cast<std::size_t>(link)];
  if (l.type != GPV) return errParameter;
  // A valve's head-loss curve must exist: the solver reads it every trial.
  if (curve < 1 || curve > m_.counts.curveCount) return errUndefinedCurve;
  // Stored as a double in roughness, where getGpvCurve truncates it back.
  l.roughness = curve;
  return 0;
}

// ---- tanks ----

int ardevan::getTankValue(int index, int code, double* value) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;
  if (m_.isJunction(index)) return errParameter;
  const tankRecord& t = m_.tanks[static_cast<std::size_t>(m_.tankIndex(index))];
  const double el = m_.nodes[static_cast<std::size_t>(index)].elevation;
  const auto& U = m_.unitFactors;
  double v = 0.0;
  switch (code) {
    // Levels are stored as heads, so each depth is head minus elevation. With elevation 100, a
    // minimum head of 105 and an elevation factor of 1, code 1 gives 5. The area scales by the
    // length factor squared.
    case 0: v = t.area * U[LENGTH] * U[LENGTH]; break;
    case 1: v = (t.minLevel - el) * U[ELEV]; break;
    case 2: v = (t.maxLevel - el) * U[ELEV]; break;
    case 3: v = (t.initialLevel - el) * U[ELEV]; break;
    case 4: v = t.minVolume * U[VOLUME]; break;
    case 5: v = t.maxVolume * U[VOLUME]; break;
    case 6: v = t.initialVolume * U[VOLUME]; break;
    case 7: v = t.volume * U[VOLUME]; break;
    default: return errParameter;
  }
  // Only a known code writes the output.
  if (value != nullptr) *value = v;
  return 0;
}

int ardevan::setTankValue(int index, int code, double v) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;
  if (m_.isJunction(index)) return errParameter;
  // Only area and the three levels (codes 0 to 3) can be set; the volumes follow from them.
  if (code < 0 || code > 3) return errParameter;
  model& m = m_;
  const int k = m.tankIndex(index);
  tankRecord& t = m.tanks[static_cast<std::size_t>(k)];
  // A reservoir has no area: giving it one would make it a tank.
  if (code == 0 && t.area == 0.0) return errParameter;
  if (!std::isfinite(v)) return errNumber;
  const double el = m.nodes[static_cast<std::size_t>(index)].elevation;
  const auto& U = m.unitFactors;
  // The user's depth becomes a head: depth / factor plus elevation. Code 0 does not use it.
  const double h = v / U[ELEV] + el;
  switch (code) {
    case 0:
      // A tank with a volume curve keeps its area, and the call is refused.
      if (t.volumeCurve > 0) return errNoModel;
      if (v <= 0.0) return errNumber;
      // The area changes, so all three stored volumes are recomputed from their levels with
      // tankVolume.
      t.area = v / (U[LENGTH] * U[LENGTH]);
      t.minVolume = tankVolume(m, k, t.minLevel);
      t.maxVolume = tankVolume(m, k, t.maxLevel);
      t.initialVolume = tankVolume(m, k, t.initialLevel);
      return 0;
    case 1:
      // The minimum level may equal the maximum but not exceed it.
      if (h > t.maxLevel) return errNumber;
      t.minLevel = h;
      t.minVolume = (h - el) * t.area;
      return 0;
    case 2:
      if (h < t.minLevel) return errNumber;
      t.maxLevel = h;
      t.maxVolume = tankVolume(m, k, h);
      return 0;
    case 3:
      // The initial level must lie within the tank's range.
      if (h > t.maxLevel || h < t.minLevel) return errNumber;
      t.initialLevel = h;
      t.initialVolume = tankVolume(m, k, h);
      // The node's head moves with the initial level, so the next run starts from it.
      m.nodeHeads[static_cast<std::size_t>(index)] = h;
      return 0;
    default:
      return errParameter;
  }
}

// ---- simple controls ----

int ardevan::getControl(int index, int* type, int* link, double* setting, int* node,
                        double* level) {
  int localType = 0, localLink = 0, localNode = 0;
  double localSetting = 0.0, localLevel = 0.0;
  if (type == nullptr) type = &localType;
  if (link == nullptr) link = &localLink;
  if (node == nullptr) node = &localNode;
  if (setting == nullptr) setting = &localSetting;
  if (level == nullptr) level = &localLevel;
  *type = 0;
  *link = 0;
  *node = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.controlCount) return errUndefinedControl;
  const model& m = m_;
  const controlRecord& c = m.controls[static_cast<std::size_t>(index)];
  const auto& U = m.unitFactors;
  *type = c.controlType;
  *link = c.link;
  // A status control has no setting and reports 1 when it opens the link, 0 otherwise.
  if (c.setting == missingValue) {
    *setting = c.status == OPEN ? 1.0 : 0.0;
  } else {
    std::uint8_t linkType = PIPE;
    // An out-of-range link is treated as a pipe, so its setting is reported unscaled.
    if (c.link >= 1 && c.link <= m.counts.linkCount) linkType = m.links[static_cast<std::size_t>(c.link)].type;
    *setting = c.setting;
    // This is the inverse of setControl's storage: pressure valves are scaled by the pressure
    // factor and flow-control valves by the flow factor.
    if (isPressureValve(linkType)) *setting *= U[PRESSURE];
    else if (linkType == FCV) *setting *= U[FLOW];
  }
  *node = c.node;
  // A timer or time-of-day control carries its time, in seconds, in place of a level.
  if (c.node == 0) {
    *level = c.time;
  } else if (c.node >= 1 && c.node <= m.counts.nodeCount) {
    const double el = m.nodes[static_cast<std::size_t>(c.node)].elevation;
    *level = (c.grade - el) * (m.isJunction(c.node) ? U[PRESSURE] : U[ELEV]);
  }
  return 0;
}

int ardevan::setControl(int index, int type, int link, double setting, int node, double level) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.controlCount) return errUndefinedControl;
  model& m = m_;
  controlRecord& c = m.controls[static_cast<std::size_t>(index)];
  // Link 0 disables the control and leaves its other fields as they were.
  if (link == 0) {
    c.link = 0;
    return 0;
  }
  if (link < 0 || link > m.counts.linkCount) return errUndefinedLink;
  const linkRecord& l = m.links[static_cast<std::size_t>(link)];
  // A check valve cannot be controlled.
  if (l.type == CV) return errControlsCV;
  if (type < controlLowLevel || type > controlTimeOfDay) return errParameter;
  const bool levelControl = type == controlLowLevel || type == controlHighLevel;
  if (levelControl) {
    // Only level controls need a node; for time controls the node is forced to 0.
    if (node < 1 || node > m.counts.nodeCount) return errUndefinedNode;
  } else {
    node = 0;
  }
  if (!std::isfinite(setting) || !std::isfinite(level)) return errNumber;
  if (setting < 0.0 || level < 0.0) return errNumber;
  // A clock time must fit the seconds counter.
  if (!levelControl && level >= 2147483647.0) return errNumber;

  const auto& U = m.unitFactors;
  std::uint8_t status = 0;
  double stored = setting;
  switch (l.type) {
    // Pipes and pumps take no setting: any nonzero value opens them.
    case PIPE: case PUMP:
      status = setting != 0.0 ? OPEN : CLOSED;
      break;
    case PRV: case PSV: case PBV:
      stored = setting / U[PRESSURE];
      status = ACTIVE;
      break;
    case FCV:
      stored = setting / U[FLOW];
      status = ACTIVE;
      break;
    case TCV: case GPV:
      if (setting != 0.0 && setting != 1.0) return errNumber;
      status = setting == 1.0 ? OPEN : CLOSED;
      // Throttle-control and general-purpose valves only open or close, so the stored setting
      // keeps the link's own roughness value.
      stored = l.roughness;
      break;
    default:
      break;
  }
  double grade = level;
  if (levelControl) {
    const double el = m.nodes[static_cast<std::size_t>(node)].elevation;
    // This is the inverse of getControl: elevation plus the level converted by the pressure factor
    // at a junction, or by the elevation factor at a tank.
    grade = el + level / (m.isJunction(node) ? U[PRESSURE] : U[ELEV]);
  }
  std::int32_t time = 0;
  // Times round half up. A time of day wraps to a day, so 90000 becomes 3600.
  if (type == controlTimer) time = roundHalfUp(level);
  else if (type == controlTimeOfDay) time = roundHalfUp(level) % 86400;

  // Every field is written only after all checks have passed, so a refused call leaves the control
  // whole.
  c.controlType = static_cast<std::uint8_t>(type);
  c.link = link;
  c.node = node;
  c.status = status;
  c.setting = stored;
  c.grade = grade;
  c.time = time;
  return 0;
}

// ---- step warnings and direct junction demands ----

int ardevan::getWarningCount(int code, int* value) {
  int local = 0;
  if (value == nullptr) value = &local;
  *value = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  const stepWarnings& w = m_.warnings;
  switch (code) {
    // Each count belongs to the latest hydraulic step, not the whole run.
    case statTrialsExceeded: *value = w.stepTrialsExceeded; return 0;
    case statNegativePressures: *value = w.stepNegativePressures; return 0;
    case statValveProblems: *value = w.stepValveProblems; return 0;
    case statPumpProblems: *value = w.stepPumpProblems; return 0;
    case statUnbalanced: *value = w.stepUnbalanced; return 0;
    case statDisconnectedNodes: *value = w.stepDisconnectedNodes; return 0;
    default: return errParameter;
  }
}

int ardevan::addJunctionDemand(int index, double value) {
  if (!m_.flags.modelOpen) return errNoModel;
  // Only junctions (indices 1..junctionCount) take a direct demand.
  if (index < 1 || index > m_.counts.junctionCount) return errUndefinedNode;
  if (!std::isfinite(value)) return errNumber;
  // The demand is added, converted to internal flow units, on top of the node's current demand.
  m_.nodeDemands[static_cast<std::size_t>(index)] += value / m_.unitFactors[FLOW];
  return 0;
}

int ardevan::setJunctionDemand(int index, double value) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.junctionCount) return errUndefinedNode;
  if (!std::isfinite(value)) return errNumber;
  // Unlike addJunctionDemand, this replaces the current demand.
  m_.nodeDemands[static_cast<std::size_t>(index)] = value / m_.unitFactors[FLOW];
  return 0;
}

}  // namespace hydra
