#include "engine/value_limits.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "engine/headloss.h"
#include "engine/conversions.h"
#include "engine/model.h"
#include "engine/report.h"
#include "engine/setup.h"
#include "engine/status.h"

namespace hydra {

namespace {

using namespace conversions;
// The smallest mean pressure (m) at which a pipe leaks, and the shortest
// stretch of pressure (ft) over which an outflow law's slope is taken.
constexpr double smallestLeakingPressure = 1e-6;
constexpr double shortestSlopeHeight = 0.001;
// The pressure factors of the three pressure units at a specific gravity of 1.
constexpr double smallestPressureFactor = 0.3048;
constexpr double largestPressureFactor = 2.9876035;
constexpr double largestLaminarReynolds = 2300.0;
constexpr double quarterPi = 0.785398;
constexpr int maxMessages = 10;

bool positiveNumber(double x) { return x > 0.0 && std::isfinite(x); }

// The flow (cfs) an open pipe of diameter d (ft) starts a hydraulic run
// with: a velocity of 1 ft/s, with the solver's own pi.
double startingFlow(double d) { return 3.141592654 * d * d / 4.0; }

// A pipe's leak exponent with its powers of the two ends of the range of
// mean pressures (m): the smallest that leaks and the largest head.
struct leakPowers {
  double exponent = 0.0;
  double atSmallest = 0.0;
  double atLargest = 0.0;
};

leakPowers powersOf(double exponent) {
  return {exponent, std::pow(smallestLeakingPressure, exponent),
          std::pow(largestHead * metresPerFoot, exponent)};
}

// The leak law of a pipe, base * pm^exponent (cfs, pm in m), with its slope
// against either end head (cfs per ft): numbers at pm.
bool pipeLeakHolds(double base, double exponent, double power, double pm) {
  const double leak = base * power;
  const double slope = exponent * leak / pm * 0.5 * metresPerFoot;
  return std::isfinite(leak) && std::isfinite(slope);
}

bool leakLawHolds(const linkRecord& l, const leakPowers& p) {
  if (l.type != PIPE && l.type != CV) return true;
  if (l.leakCoefficient == 0.0) return true;
  // The leak at a mean pressure of 1 m; the law's value and slope are
  // monotone in the pressure, so both ends of the range hold for all of it.
  // A leak beyond the largest flow at 1 m is no pipe's: refused, as the
  // solver loses the network's own flows beside it long before it overflows.
  const double base = std::fabs(l.leakCoefficient) * l.length * metresPerFoot * cubicFeetPerCubicMetre;
  return base <= largestFlow && pipeLeakHolds(base, p.exponent, p.atSmallest, smallestLeakingPressure) &&
         pipeLeakHolds(base, p.exponent, p.atLargest, largestHead * metresPerFoot);
}

// The leak (cfs) of an emitter at a pressure p (ft) above its elevation, by
// its law in litres per second and metres.
double emitterLeak(const model& m, double ke, double n, double p) {
  const double flow = m.unitFactors[FLOW];
  const double pressure = m.unitFactors[PRESSURE];
  const double e = 1.0 / n;
  const double user = std::pow(std::pow(flow, n) / pressure / ke, e);
  const double perMetre =
      user * std::pow(feetPerPsi * pressure, e) / flow * litresPerCubicFoot / std::pow(metresPerPsi, e);
  return cubicFeetPerLitre * perMetre * std::pow(metresPerFoot * p, e);
}

// The largest argument of the laminar mass-transfer term a wall reaction
// takes: the width over the length, times the Reynolds number at the top of
// the laminar range and the Schmidt number. A length that is nothing against
// the width makes it infinite.
double laminarWallTerm(const model& m, const linkRecord& l) {
  // Without diffusion the term is never taken.
  if (!(m.options.diffusivity > 0.0)) return 0.0;
  const double schmidt = m.options.viscosity / m.options.diffusivity;
  return l.diameter / l.length * largestLaminarReynolds * schmidt;
}

void writeValueMessage(model& m, int section, std::string_view id) {
  writeLine(m, fillForm(inputErrorForm(errNumber), sectionKind(section), id));
  writeLine(m, "");
}

// An exponent above 0 with which every pressure up to the largest head, in
// metres, keeps a number for its power.
bool pressurePowerHolds(double exponent) {
  return exponent > 0.0 && std::isfinite(std::pow(largestHead * metresPerFoot, exponent));
}


// The largest factor (in size) a demand of this pattern meets over the run.
double largestFactor(const model& m, int pattern) {
  if (pattern < 0 || static_cast<std::size_t>(pattern) >= m.patterns.size()) return 1.0;
  const std::vector<double>& factors = m.patterns[static_cast<std::size_t>(pattern)].factors;
  if (factors.empty()) return 1.0;
  double largest = 0.0;
  for (const double f : factors) largest = std::max(largest, std::fabs(f));
  return largest;
}

// A junction's demands at their largest, with the multiplier and their
// patterns, stay within the largest flow (cfs): beyond it the outflow laws
// square numbers that no longer exist, and the junction would read as one
// without demand, or its pattern's step as a failure of the design.
bool demandsWithinFlow(const model& m, const nodeRecord& node) {
  const double scale = std::fabs(m.options.demandMultiplier) / m.unitFactors[FLOW];
  for (const demandRecord& d : node.demands) {
    const double largest = std::fabs(d.baseDemand) * scale * largestFactor(m, d.pattern);
    if (!(largest <= largestFlow)) return false;
  }
  return true;
}

// A valve's setting in internal units: a pressure (PRV, PSV, PBV) within the
// largest head, a flow (FCV) within the largest flow. A TCV's loss
// coefficient and a GPV's curve are judged elsewhere.
bool valveSettingWithinRange(const model& m, const linkRecord& l) {
  if (l.roughness == missingValue) return true;
  if (l.type == PRV || l.type == PSV || l.type == PBV)
    return std::fabs(l.roughness / m.unitFactors[PRESSURE]) <= largestHead;
  if (l.type == FCV) return std::fabs(l.roughness / m.unitFactors[FLOW]) <= largestFlow;
  return true;
}

}  // namespace

bool usableEmitterExponent(double exponent) {
  if (!pressurePowerHolds(exponent)) return false;
  const auto [smallest, largest] = std::minmax_element(flowUnitFactors.begin(), flowUnitFactors.end());
  const double n = 1.0 / exponent;
  return positiveNumber(std::pow(*smallest, n)) && positiveNumber(std::pow(*largest, n));
}

bool computableExponent(const model& m, double n) {
  return pressurePowerHolds(1.0 / n) &&
         positiveNumber(std::pow(m.unitFactors[FLOW], n) / m.unitFactors[PRESSURE]);
}

bool usableDemand(double demand, double flowFactor) {
  return std::isfinite(demand / flowFactor * litresPerCubicFoot);
}

bool usableDemandInAnyUnits(double demand) {
  return usableDemand(demand, *std::min_element(flowUnitFactors.begin(), flowUnitFactors.end()));
}

bool usableDemandMultiplier(double multiplier) {
  return multiplier > 0.0 && multiplier <= largestDemandMultiplier;
}

bool usableSpecificGravity(double gravity) {
  return positiveNumber(largestPressureFactor * gravity) &&
         std::isfinite(1.0 / (smallestPressureFactor * gravity));
}

bool computableLinkSizes(const model& m, const linkRecord& l) {
  if (l.type == PUMP) return true;
  if (!positiveNumber(l.diameter) || !std::isfinite(l.minorLoss)) return false;
  // The cross-section a velocity is taken over.
  if (!std::isfinite(quarterPi * l.diameter * l.diameter)) return false;
  if (l.type != PIPE && l.type != CV) return true;
  // A pipe starts every hydraulic run carrying 1 ft/s over its whole
  // cross-section; beyond the largest flow that start swamps the network's
  // own flows, and steps of sound designs failed (from about 10^9 mm).
  if (!(startingFlow(l.diameter) <= largestFlow)) return false;
  if (!positiveNumber(l.length) || !positiveNumber(l.roughness) || !std::isfinite(l.resistance)) return false;
  // The water the pipe holds, which the quality run moves in segments.
  if (!std::isfinite(quarterPi * l.length * l.diameter * l.diameter)) return false;
  if (!std::isfinite(laminarWallTerm(m, l))) return false;
  // Darcy-Weisbach takes the relative roughness in every trial.
  return m.options.headlossFormula != 1 || std::isfinite(l.roughness / (3.7 * l.diameter));
}

bool computableLeakLaw(const linkRecord& l) {
  if (l.type != PIPE && l.type != CV) return true;
  if (l.leakCoefficient == 0.0) return true;
  return leakLawHolds(l, powersOf(l.leakExponent));
}

void copySizes(const linkRecord& from, linkRecord& to) {
  to.length = from.length;
  to.diameter = from.diameter;
  to.roughness = from.roughness;
  to.minorLoss = from.minorLoss;
  to.resistance = from.resistance;
  to.leakExponent = from.leakExponent;
  to.leakCoefficient = from.leakCoefficient;
}

linkRecord linkSizes(const linkRecord& l) {
  linkRecord sizes;
  sizes.type = l.type;
  copySizes(l, sizes);
  return sizes;
}

bool computablePddPressures(const model& m, double pCritical, double pMinimum, double n) {
  if (!std::isfinite(3.0 * pCritical) || !std::isfinite(3.0 * pMinimum) ||
      !std::isfinite(3.0 * (pCritical - pMinimum)) || !computableExponent(m, n)) {
    return false;
  }
  return !(pCritical > 0.0) || positiveNumber(std::pow(pCritical * m.unitFactors[PRESSURE], 1.0 / n));
}

bool computableEmitter(const model& m, double ke, double n) {
  if (!positiveNumber(ke) || !computableExponent(m, n)) return false;
  const double e = 1.0 / n;
  const double atFoot = emitterLeak(m, ke, n, 1.0);
  const double atTop = emitterLeak(m, ke, n, largestHead);
  const double steepest = e * std::max(atFoot * std::pow(shortestSlopeHeight, e - 1.0), atTop / largestHead);
  // A leak beyond the largest flow at 1 m is no junction's, as no pipe's is;
  // under an exponent near 1 its law is then steep everywhere (10^11 cfs
  // per ft from 10^13 L/s at 1 m): one rounding of a head of 100 ft moves
  // the leak of a junction fed 3 L/s by 15 times the law's tolerance, and
  // no head settles it.
  const double atMetre = emitterLeak(m, ke, n, 1.0 / metresPerFoot);
  return positiveNumber(atFoot) && std::isfinite(atTop) && std::isfinite(steepest) &&
         std::isfinite(std::pow(atFoot, -n)) && std::isfinite(std::pow(atTop, n)) && atMetre <= largestFlow;
}

int checkComputableValues(model& m) {
  const double pressure = m.unitFactors[PRESSURE];
  int found = 0;
  const auto refuse = [&](int section, std::string_view id) {
    if (found < maxMessages) writeValueMessage(m, section, id);
    found += 1;
  };
  // Most pressure-driven junctions share their pressures and exponent: each
  // set is judged once.
  struct pddValues {
    double pCritical, pMinimum, n;
    bool operator==(const pddValues&) const = default;
  };
  std::optional<pddValues> lastPdd;
  bool lastPddHolds = false;
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    const nodeRecord& node = m.nodes[static_cast<std::size_t>(i)];
    const double n = node.emitterHeadlossExponent;
    if (hasPddTerm(node.outflowModel)) {
      const pddValues values{node.pCritical / pressure, node.pMinimum / pressure, n};
      if (!lastPdd || !(values == *lastPdd)) {
        lastPdd = values;
        lastPddHolds = computablePddPressures(m, values.pCritical, values.pMinimum, n);
      }
    }
    if (!demandsWithinFlow(m, node)) {
      refuse(sJUNCTIONS, node.id);
    } else if (hasPddTerm(node.outflowModel) && !lastPddHolds) {
      refuse(sPDDJUNCTIONS, node.id);
    } else if (node.emitterCoefficient > 0.0 &&
               !computableEmitter(m, emitterHeadlossCoefficient(m, node.emitterCoefficient, n), n)) {
      refuse(sEMITTERS, node.id);
    }
  }
  // A reservoir's head, at its pattern's largest factor where it has one,
  // within the largest head, of either sign: beyond it every step failed (a
  // penalty that says nothing of the design), or the heads around it gave
  // leaks and deficits of no network.
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    const tankRecord& tank = m.tanks[static_cast<std::size_t>(t)];
    if (tank.area != 0.0) continue;
    if (tank.node < 1 || static_cast<std::size_t>(tank.node) >= m.nodes.size()) continue;
    const nodeRecord& node = m.nodes[static_cast<std::size_t>(tank.node)];
    const double factor = tank.pattern > 0 ? largestFactor(m, tank.pattern) : 1.0;
    if (!(std::fabs(node.elevation / m.unitFactors[ELEV]) * factor <= largestHead))
      refuse(sRESERVOIRS, node.id);
  }
  std::optional<leakPowers> powers;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& link = m.links[static_cast<std::size_t>(k)];
    if (link.type == PUMP) continue;
    // The values as the conversion will leave them.
    linkRecord converted = linkSizes(link);
    convertLinkSizes(m, converted);
    converted.resistance = linkResistance(m, converted);
    // Pipes mostly share their leak exponent: its powers are taken once.
    if (!powers || powers->exponent != link.leakExponent) powers = powersOf(link.leakExponent);
    if (!computableLinkSizes(m, converted) || !leakLawHolds(converted, *powers) ||
        !valveSettingWithinRange(m, link)) {
      refuse(link.type <= PIPE ? sPIPES : sVALVES, link.id);
    }
  }
  return found > 0 ? errInputFile : 0;
}

}  // namespace hydra
