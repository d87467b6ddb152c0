/*
 * Turns a freshly read network into the state the solver runs on. readNetwork runs the steps in
 * order. It resets the options and report settings, rereads the input, and fills unset values from
 * other options. It then picks unit factors and unit texts, sizes the tanks, converts every
 * quantity to internal units along with each link's resistance, seeds the junction demands, and
 * rejects any file named in the input that clashes with an open one. Each step after reading runs
 * only while the code stays 0 (initTanks also runs for codes up to 100), so each step can rely on
 * what the earlier ones set.
 */
#include "engine/setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/headloss.h"
#include "engine/model.h"
#include "engine/reader.h"
#include "engine/report.h"
#include "engine/rounder.h"
#include "engine/status.h"
#include "engine/value_limits.h"

namespace hydra {

namespace {

constexpr double pi = 3.141592654;
constexpr double secondsPerDay = 86400.0;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

std::string cutToField(std::string text) {
  // Keeps at most maxIdLength characters; a longer text loses its tail rather than being rejected.
  if (text.size() > static_cast<std::size_t>(maxIdLength)) text.resize(maxIdLength);
  return text;
}

// A tank level set that cannot be used: levels out of order, or a volume
// curve that does not cover the levels or does not describe a tank (fewer
// than two points, levels or volumes not rising), which would otherwise give
// the tank no area and silently make it a reservoir.
bool badTank(const model& m, const tankRecord& t) {
  // Levels must satisfy min <= initial <= max; e.g. min 2, initial 1, max 10 fails before the
  // curve is looked at.
  if (t.initialLevel > t.maxLevel || t.minLevel > t.maxLevel || t.initialLevel < t.minLevel) return true;
  // An index of zero or below means no volume curve, so the level check alone decides.
  if (t.volumeCurve <= 0) return false;
  // An index past the curve table counts as bad instead of being read.
  if (t.volumeCurve >= static_cast<int>(m.curves.size())) return true;
  const curveRecord& c = m.curves[at(t.volumeCurve)];
  const int n = c.pointCount();
  // Unequal x and y counts would let the loop below read past the shorter vector.
  if (n < 2 || static_cast<int>(c.yValues.size()) != n) return true;
  for (int k = 1; k < n; ++k) {
    // Written as !(a > b) so that a NaN point fails, as well as equal or falling values; e.g. x
    // {0, 5, 5} is rejected at k = 2.
    if (!(c.xValues[at(k)] > c.xValues[at(k - 1)]) || !(c.yValues[at(k)] > c.yValues[at(k - 1)])) return true;
  }
  // initTanks interpolates at the minimum and maximum levels, so the curve must span them; e.g. x
  // from 1 to 20 with minLevel 0 is bad.
  return t.minLevel < c.xValues.front() || t.maxLevel > c.xValues.back();
}

}  // namespace

// qualityTolerance, diffusivity and viscosity start as missingValue so that adjustData can tell an
// unread value from a read one.
void setDefaults(model& m) {
  optionSettings& o = m.options;
  for (auto& line : o.titleLines) line.clear();
  m.files.tempDirectory.clear();
  m.files.tempFileName.clear();
  m.files.hydraulicsFileName.clear();
  m.files.mapFileName.clear();
  o.chemicalName = "Chemical";
  o.chemicalUnits = "mg/L";
  o.defaultPatternId = "1";
  // Mode 2 means no hydraulics file is used or saved, which clashingFileName relies on.
  m.files.hydraulicsFileMode = 2;
  o.qualityType = 0;
  o.qualityOffForZeroDuration = 0;
  o.headlossFormula = 0;
  o.unitSystem = 0;
  o.flowUnits = 1;
  o.pressureUnits = 0;
  o.statisticType = 0;
  m.flags.warningCode = 0;
  o.headTolerance = 0.0005;
  o.flowTolerance = 0.0001;
  o.qualityTolerance = missingValue;
  o.maxTrials = 200;
  o.extraTrials = -1;
  timeSettings& t = m.times;
  t.duration = t.startTime = t.patternStart = t.qualityStep = t.reportStart = t.ruleStep = 0;
  t.hydraulicStep = t.patternStep = t.reportStep = 3600;
  o.traceNode = 0;
  o.bulkOrder = o.wallOrder = o.tankOrder = 1.0;
  o.bulkCoefficient = o.wallCoefficient = o.limitingPotential = o.roughnessFactor = 0.0;
  o.diffusivity = missingValue;
  o.viscosity = missingValue;
  o.specificGravity = 1.0;
  o.defaultPattern = 0;
  o.energyPricePattern = 0;
  o.energyPrice = o.demandCharge = o.peakEnergy = 0.0;
  o.pumpEfficiency = 75.0;
  o.emitterHeadlossExponent = 2.0;
  o.demandMultiplier = 1.0;
  o.hydraulicAccuracy = 0.001;
  o.resistanceTolerance = 1e-7;
  o.checkFrequency = 2;
  o.maxCheck = 10;
  o.dampLimit = 0.0;
  o.pddModel = 0;
}

void setReportDefaults(model& m) {
  reportSettings& r = m.report;
  m.files.secondReportFileName.clear();
  r.pageSize = 0;
  r.summaryOn = 1;
  r.messagesOn = 1;
  r.statusReport = r.energyReport = r.nodeReport = r.linkReport = 0;
  for (int i = 0; i < reportFieldCount; ++i) {
    reportFieldRecord& f = r.fields[at(i)];
    f.name = std::string(reportFieldNames[at(i)]);
    f.enabled = 0;
    f.precision = 2;
    f.lowerLimit = 1e20;
    f.upperLimit = -1e20;
  }
  r.fields[FRICTION].precision = 3;
  for (int i : {DEMAND, HEAD, PRESSURE, QUALITY, FLOW, VELOCITY, HEADLOSS}) r.fields[at(i)].enabled = 1;
}

// Must run before setUnitFactors, which reads the unitSystem, pressureUnits and hydraulicStep
// settled here.
void adjustData(model& m) {
  timeSettings& t = m.times;
  optionSettings& o = m.options;

  if (t.patternStep <= 0) t.patternStep = 3600;
  if (t.reportStep == 0) t.reportStep = t.patternStep;
  if (t.hydraulicStep <= 0) t.hydraulicStep = 3600;
  // The hydraulic step never exceeds the pattern or report step; e.g. hydraulic 7200, pattern 3600
  // and report 0 (taken as 3600) give 3600.
  t.hydraulicStep = std::min({t.hydraulicStep, t.patternStep, t.reportStep});

  if (t.reportStart > t.duration) t.reportStart = 0;
  // With a zero duration the chosen quality type is kept aside and quality analysis is turned off;
  // otherwise the kept value is 0.
  o.qualityOffForZeroDuration = t.duration == 0 ? o.qualityType : 0;
  if (t.duration == 0) o.qualityType = 0;

  // A step of 0 would make the quality and rule loops stand still, so a
  // hydraulic step below 10 s still gives steps of 1 s.
  if (t.qualityStep == 0) t.qualityStep = std::max<std::int32_t>(1, t.hydraulicStep / 10);
  // With a hydraulic step of 3600 both steps default to 360 s; the two min calls below then cap
  // any given step at the hydraulic step.
  if (t.ruleStep == 0) t.ruleStep = std::max<std::int32_t>(1, t.hydraulicStep / 10);
  t.qualityStep = std::min(t.qualityStep, t.hydraulicStep);
  t.ruleStep = std::min(t.ruleStep, t.hydraulicStep);

  if (o.qualityTolerance == missingValue) o.qualityTolerance = 0.01;

  // Flow units 5 to 9 are the metric entries of flowUnitTexts, so they select unit system 1, where
  // a pressure unit of 0 becomes 2; every other flow unit forces pressure unit 0.
  if (o.flowUnits >= 5 && o.flowUnits <= 9) {
    o.unitSystem = 1;
    if (o.pressureUnits == 0) o.pressureUnits = 2;
  } else {
    o.unitSystem = 0;
    o.pressureUnits = 0;
  }

  const double areaFactor = o.unitSystem == 1 ? 0.09290304 : 1.0;
  // A value above the threshold is read as a multiple of the default (2 gives 2.2e-5); a smaller
  // one is absolute and divided by areaFactor. Diffusivity follows the same rule.
  if (o.viscosity == missingValue) o.viscosity = 1.1e-5;
  else if (o.viscosity > 0.001) o.viscosity *= 1.1e-5;
  else o.viscosity /= areaFactor;
  if (o.diffusivity == missingValue) o.diffusivity = 1.3e-8;
  else if (o.diffusivity > 0.0001) o.diffusivity *= 1.3e-8;
  else o.diffusivity /= areaFactor;

  o.frictionExponent = o.headlossFormula == 0 ? 1.851851852 : 2.0;

  // Pipes and check valves (types up to PIPE) without their own reaction coefficients take the
  // global ones.
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    linkRecord& l = m.links[at(k)];
    if (l.type > PIPE) continue;
    if (l.pipeBulkCoefficient == missingValue) l.pipeBulkCoefficient = o.bulkCoefficient;
    if (l.pipeWallCoefficient == missingValue) {
      if (o.roughnessFactor == 0.0) {
        l.pipeWallCoefficient = o.wallCoefficient;
      } else if (l.roughness > 0.0 && l.diameter > 0.0) {
        // With a roughness factor, the wall coefficient follows roughness by formula: divided by
        // roughness for 0, by |ln(roughness/diameter)| for 1, multiplied otherwise. The positivity
        // guard above keeps the division and the log defined.
        if (o.headlossFormula == 0) l.pipeWallCoefficient = o.roughnessFactor / l.roughness;
        else if (o.headlossFormula == 1) l.pipeWallCoefficient = o.roughnessFactor / std::fabs(std::log(l.roughness / l.diameter));
        else l.pipeWallCoefficient = o.roughnessFactor * l.roughness;
      } else {
        l.pipeWallCoefficient = 0.0;
      }
    }
  }

  for (int j = 1; j <= m.counts.tankCount; ++j) {
    tankRecord& tank = m.tanks[at(j)];
    if (tank.tankBulkCoefficient == missingValue) tank.tankBulkCoefficient = o.bulkCoefficient;
  }

  for (int i = 1; i <= m.counts.nodeCount; ++i) {
    for (demandRecord& d : m.nodes[at(i)].demands) {
      if (d.pattern == 0) d.pattern = o.defaultPattern;
    }
  }

  // No quality is reported when no quality analysis runs, including a zero duration.
  if (o.qualityType == 0) m.report.fields[QUALITY].enabled = 0;
}

void setUnitFactors(model& m) {
  const optionSettings& o = m.options;
  auto& u = m.unitFactors;
  auto& f = m.report.fields;
  const bool si = o.unitSystem == 1;
  // The clamp keeps a flowUnits code above 9 on the last of the ten table entries.
  const double flow = flowUnitFactors[at(std::min<int>(o.flowUnits, 9))];

  for (int i : {ELEV, HEAD, LENGTH, VELOCITY, HEADLOSS}) u[at(i)] = si ? 0.3048 : 1.0;
  u[DEMAND] = u[FLOW] = flow;
  if (!si) u[PRESSURE] = 0.4333 * o.specificGravity;
  else if (o.pressureUnits == 1) u[PRESSURE] = 2.9876035 * o.specificGravity;
  else u[PRESSURE] = 0.3048 * o.specificGravity;
  u[DIAM] = si ? 304.8 : 12.0;
  u[POWER] = si ? 0.7457 : 1.0;
  u[VOLUME] = si ? 0.3048 * 0.3048 * 0.3048 : 1.0;
  const double quality = o.qualityType == 1 ? 1.0 / 28.317 : 1.0;
  u[QUALITY] = u[LINKQUAL] = u[REACTRATE] = quality;
  u[FRICTION] = 1.0;
  // Steps of 1800 s or more show time in hours, shorter ones in minutes; e.g. 900 s gives "min".
  const bool hours = m.times.hydraulicStep >= 1800;
  u[TIME] = hours ? 1.0 / 3600.0 : 1.0 / 60.0;

  f[ELEV].units = f[HEAD].units = f[LENGTH].units = si ? "m" : "ft";
  f[PRESSURE].units = !si ? "psi" : (o.pressureUnits == 1 ? "kPa" : "m");
  f[DIAM].units = si ? "mm" : "in";
  f[VELOCITY].units = si ? "m/s" : "fps";
  f[HEADLOSS].units = si ? "/1000m" : "/1000ft";
  f[FRICTION].units.clear();
  f[POWER].units = si ? "kw" : "hp";
  f[DEMAND].units = f[FLOW].units = std::string(flowUnitTexts[at(std::min<int>(o.flowUnits, 9))]);
  f[QUALITY].units.clear();
  f[REACTRATE].units.clear();
  // Any quality type other than 1, 2 or 3 leaves both quality texts empty.
  if (o.qualityType == 1) {
    f[QUALITY].units = o.chemicalUnits;
    // The field holds 31 characters: long chemical units are cut, never overrun.
    f[REACTRATE].units = cutToField(o.chemicalUnits + "/day");
  } else if (o.qualityType == 2) {
    f[QUALITY].units = "hrs";
  } else if (o.qualityType == 3) {
    f[QUALITY].units = "% from";
  }
  f[TIME].units = hours ? "hrs" : "min";
}

// Until convertUnits runs, a tank's area field holds a diameter in user units, which convertUnits
// turns into an area.
int initTanks(model& m) {
  int code = 0;
  for (int j = 1; j <= m.counts.tankCount; ++j) {
    tankRecord& t = m.tanks[at(j)];
    // A tank with a volume curve is a tank whatever diameter it was given.
    if (t.area == 0.0 && t.volumeCurve <= 0) continue;
    // A bad tank gets its own message and the error code, and the loop goes on, so every bad tank
    // is reported in one pass.
    if (badTank(m, t)) {
      // A node index outside the table gives an empty id rather than an out-of-range read.
      const std::string& id = t.node >= 0 && t.node < static_cast<int>(m.nodes.size()) ? m.nodes[at(t.node)].id : std::string();
      writeLine(m, fillForm(inputErrorForm(errTankLevels), id));
      code = errInputFile;
      continue;
    }
    if (t.volumeCurve > 0) {
      const curveRecord& c = m.curves[at(t.volumeCurve)];
      const int n = c.pointCount();
      const double* x = c.xValues.data();
      const double* y = c.yValues.data();
      t.minVolume = interpolate(n, x, y, t.minLevel);
      t.maxVolume = interpolate(n, x, y, t.maxLevel);
      t.initialVolume = interpolate(n, x, y, t.initialLevel);
      // The end-to-end slope of volume over level; e.g. volumes 0 to 1000 over levels 0 to 10 give
      // 100, which the next line turns into the value convertUnits treats as a diameter.
      const double slope = (c.yValues.back() - c.yValues.front()) / (c.xValues.back() - c.xValues.front());
      t.area = std::sqrt(4.0 * 0.31830988614222805 * slope);
    }
  }
  return code;
}

// With n = 2 and a coefficient of 1 this is the flow factor squared over the pressure factor.
double emitterHeadlossCoefficient(const model& m, double coefficient, double n) {
  return (std::pow(m.unitFactors[FLOW], n) / m.unitFactors[PRESSURE]) / std::pow(coefficient, n);
}

// The diameter is converted before the minor loss, which divides by its fourth power in internal
// units.
void convertLinkSizes(const model& m, linkRecord& l) {
  const auto& u = m.unitFactors;
  if (l.type <= PIPE) {
    if (m.options.headlossFormula == 1) l.roughness /= 1000.0 * u[ELEV];
    l.length /= u[LENGTH];
  }
  l.diameter /= u[DIAM];
  l.minorLoss = 0.02517 * l.minorLoss / (l.diameter * l.diameter) / (l.diameter * l.diameter);
}

// Runs once, after setUnitFactors and initTanks; each division here would be applied again on a
// second call.
void convertUnits(model& m) {
  const auto& u = m.unitFactors;
  optionSettings& o = m.options;
  const elementCounts& c = m.counts;

  // Elevations are converted first because the tank levels and control grades below add them.
  for (int i = 1; i <= c.nodeCount; ++i) {
    nodeRecord& node = m.nodes[at(i)];
    node.elevation /= u[ELEV];
    node.initialQuality /= u[QUALITY];
  }

  for (int i = 1; i <= c.junctionCount; ++i) {
    nodeRecord& node = m.nodes[at(i)];
    for (demandRecord& d : node.demands) d.baseDemand /= u[DEMAND];
    if (node.emitterCoefficient > 0.0) {
      node.emitterCoefficient =
          emitterHeadlossCoefficient(m, node.emitterCoefficient, node.emitterHeadlossExponent);
    }
    node.pCritical /= u[PRESSURE];
    node.pMinimum /= u[PRESSURE];
  }

  for (int j = 1; j <= c.tankCount; ++j) {
    tankRecord& t = m.tanks[at(j)];
    const nodeRecord& node = m.nodes[at(t.node)];
    const double elevation = node.elevation;
    // A level becomes a head; e.g. elevation 100 ft and level 10 ft give 110.
    t.initialLevel = elevation + t.initialLevel / u[ELEV];
    t.minLevel = elevation + t.minLevel / u[ELEV];
    t.maxLevel = elevation + t.maxLevel / u[ELEV];
    const double diameter = t.area / u[ELEV];
    t.area = pi * diameter * diameter / 4.0;
    t.initialVolume /= u[VOLUME];
    t.minVolume /= u[VOLUME];
    t.maxVolume /= u[VOLUME];
    t.tankBulkCoefficient /= secondsPerDay;
    t.volume = t.initialVolume;
    t.concentration = node.initialQuality;
    // Scaled by the converted maximum volume, so this must follow that conversion.
    t.mixZoneVolume *= t.maxVolume;
  }

  // Rates read per day become per second, like the per-link and per-tank rates.
  o.limitingPotential /= u[QUALITY];
  o.qualityTolerance /= u[QUALITY];
  o.bulkCoefficient /= secondsPerDay;
  o.wallCoefficient /= secondsPerDay;

  for (int k = 1; k <= c.linkCount; ++k) {
    linkRecord& l = m.links[at(k)];
    if (l.type <= PIPE) {
      convertLinkSizes(m, l);
      l.pipeBulkCoefficient /= secondsPerDay;
      l.pipeWallCoefficient /= secondsPerDay;
    } else if (l.type == PUMP) {
      // The pump's diameter field is rounded to an index into the pump table; an index outside it
      // leaves the pump's values as read.
      const int p = roundHalfUp(l.diameter);
      if (p >= 1 && p < static_cast<int>(m.pumps.size())) {
        pumpRecord& pump = m.pumps[at(p)];
        if (pump.curveType == 0) {
          if (o.unitSystem == 1) pump.curveCoefficient /= u[POWER];
        } else {
          if (pump.curveType == 1) {
            pump.shutoffHead /= u[HEAD];
            pump.curveCoefficient = pump.curveCoefficient * std::pow(u[FLOW], pump.curveExponent) / u[HEAD];
          }
          pump.initialFlow /= u[FLOW];
          pump.maxFlow /= u[FLOW];
          pump.maxHead /= u[HEAD];
        }
      }
    } else {
      convertLinkSizes(m, l);
      if (l.roughness != missingValue) {
        if (l.type == PRV || l.type == PSV || l.type == PBV) l.roughness /= u[PRESSURE];
        else if (l.type == FCV) l.roughness /= u[FLOW];
      }
    }
    // The resistance uses the converted sizes, so it comes last for each link.
    computeResistance(m, k);
  }

  for (int k = 1; k <= c.controlCount; ++k) {
    controlRecord& control = m.controls[at(k)];
    if (control.link == 0) continue;
    if (control.node > 0) {
      const double elevation = m.nodes[at(control.node)].elevation;
      // For a junction the grade is a pressure, for any other node a level; adding the converted
      // elevation makes either one a head.
      control.grade = elevation + control.grade / (m.isJunction(control.node) ? u[PRESSURE] : u[ELEV]);
    }
    if (control.setting != missingValue) {
      const std::uint8_t type = m.links[at(control.link)].type;
      if (type == PRV || type == PSV || type == PBV) control.setting /= u[PRESSURE];
      else if (type == FCV) control.setting /= u[FLOW];
    }
  }
}

// The pairs are tried in order, and the first match returns its second name; protected names come
// after, with empty ones skipped.
std::optional<std::string> clashingOpenedFileName(const fileState& f) {
  const std::string* const pairs[][2] = {{&f.inputFileName, &f.reportFileName},
                                         {&f.inputFileName, &f.outputFileName},
                                         {&f.reportFileName, &f.outputFileName}};
  for (const auto& [a, b] : pairs) {
    if (sameFileName(*a, *b)) return *b;
  }
  // The engine's files against the caller's: the report or binary results
  // file would be emptied over one of them, and the network read from it.
  for (const std::string& name : f.protectedFileNames) {
    if (name.empty()) continue;
    if (sameFileName(f.inputFileName, name)) return name;
    if (sameFileName(f.reportFileName, name)) return f.reportFileName;
    // An empty binary results name is not compared with protected files.
    if (!f.outputFileName.empty() && sameFileName(f.outputFileName, name)) return f.outputFileName;
  }
  return std::nullopt;
}

// For example, a second report file with the same name as the report file returns that name.
std::string clashingFileName(const model& m) {
  const fileState& f = m.files;
  std::vector<const std::string*> written;
  if (f.hydraulicsFileMode != 2 && !f.hydraulicsFileName.empty()) written.push_back(&f.hydraulicsFileName);
  if (!f.secondReportFileName.empty()) written.push_back(&f.secondReportFileName);
  std::vector<const std::string*> open{&f.inputFileName, &f.reportFileName, &f.outputFileName};
  for (const std::string& name : f.protectedFileNames) open.push_back(&name);
  for (const std::string* name : written) {
    for (const std::string* other : open) {
      if (!other->empty() && sameFileName(*name, *other)) return *name;
    }
  }
  // Two named files that are one file return the second name.
  if (written.size() == 2 && sameFileName(*written[0], *written[1])) return *written[1];
  return {};
}

int checkFileNames(model& m) {
  std::string name = clashingFileName(m);
  if (name.empty()) return 0;
  // The message names the file as it was judged: worked out again later,
  // after a link changed back, it could name none.
  m.files.clashingFileName = std::move(name);
  return errSameFileNames;
}

namespace {

// The reader marks in `nodeDemands` where a junction's demand came from.
// Once read, a junction's demand is its base demands until a hydraulic step
// computes one.
void startDemands(model& m) {
  // Summed after convertUnits, so the starting demands are in internal flow units.
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    double demand = 0.0;
    for (const demandRecord& d : m.nodes[at(i)].demands) demand += d.baseDemand;
    m.nodeDemands[at(i)] = demand;
  }
}

}  // namespace

int readNetwork(model& m) {
  setDefaults(m);
  setReportDefaults(m);
  // The second pass must start again at the top of a file already read once.
  if (m.files.inputFile) std::rewind(m.files.inputFile.get());
  int code = readData(m);
  if (code == 0) {
    adjustData(m);
    setUnitFactors(m);
  }
  // Tanks are still checked after a read code up to 100, and the larger code wins; e.g. a read
  // code of 0 and one bad tank give errInputFile.
  if (code <= 100) code = std::max(code, initTanks(m));
  // Values are judged before conversion, so a value that fails never reaches convertUnits.
  if (code == 0) code = checkComputableValues(m);
  if (code == 0) {
    convertUnits(m);
    startDemands(m);
  }
  // File names are checked only once everything else has succeeded.
  if (code == 0) code = checkFileNames(m);
  return code;
}

}  // namespace hydra
