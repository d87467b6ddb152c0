// Node and link values in the user's units: one property of one element,
// addressed by index and value code. Reading multiplies an internal value by
// its unit factor, writing divides. Every check runs before anything is
// stored, so a rejected call leaves the element as it was.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/ardevan.h"
#include "engine/headloss.h"
#include "engine/hydraulics.h"
#include "engine/outflow.h"
#include "engine/reader.h"
#include "engine/rounder.h"
#include "engine/status.h"
#include "engine/value_limits.h"

namespace hydra {

namespace {

// Used to turn a tank diameter into an area (pi d²/4) and a pipe's flow into a velocity;
// fourOverPi turns an area back into a diameter when reading.
constexpr double pi = 3.141592654;
constexpr double fourOverPi = 1.2732395445689122;
constexpr double secondsPerDay = 86400.0;
constexpr double minorLossFactor = 0.02517;

// Rounds half up into lo..hi; false for a value outside that range (checked
// before rounding, so a huge value never reaches the int conversion).
bool roundedInRange(double v, int lo, int hi, int& out) {
  // The negated test also rejects NaN. With lo 0 and hi 3, 3.4 passes and rounds to 3, while 3.5
  // is refused before rounding. The final bounds check catches any rounding that still lands
  // outside lo..hi.
  if (!(v >= lo - 0.5 && v < hi + 0.5)) return false;
  out = roundHalfUp(v);
  return out >= lo && out <= hi;
}

// Truncates toward zero; false when the result does not fit an int.
bool truncated(double v, int& out) {
  // Both bounds are exclusive, so -2147483648.7 truncates to INT_MIN and 2147483647.9 to INT_MAX.
  // NaN fails the negated comparison.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  out = static_cast<int>(v);
  return true;
}

// Emitter (or pressure-driven) coefficient between the head-loss form Ke of
// h = Ke q^n and the user's flow at unit pressure.
double userCoefficient(const model& m, double ke, double n) {
  // Inverts h = Ke q^n at unit pressure: with both unit factors 1, Ke 0.25 and n 2, the flow is 1
  // / (0.25)^(1/2) = 2.
  return m.unitFactors[FLOW] / std::pow(m.unitFactors[PRESSURE] * ke, 1.0 / n);
}
// The inverse of userCoefficient: with unit factors 1, a user value of 2 and n 2 give (1/2)^2 =
// 0.25, so a write followed by a read returns the same number.
double headlossCoefficient(const model& m, double user, double n) {
  return std::pow(m.unitFactors[FLOW] / user, n) / m.unitFactors[PRESSURE];
}

// Check valves count as pipes for size, roughness and reaction codes.
bool isPipe(std::uint8_t type) { return type == CV || type == PIPE; }
bool pressureDriven(const nodeRecord& node) { return hasPddTerm(node.outflowModel); }

// Stores the sizes and leak law tried on a scratch link when they can be
// computed with (its resistance taken anew when `resized`, its leak law judged
// when `leaking` is changed); 202 otherwise, and the link stays as it was.
int storeSizes(const model& m, linkRecord& l, linkRecord& sizes, bool resized, bool leaking) {
  // The resistance is recomputed before the checks, so computableLinkSizes judges the new sizes
  // together with their new resistance.
  if (resized) sizes.resistance = linkResistance(m, sizes);
  if (!computableLinkSizes(m, sizes) || (leaking && !computableLeakLaw(sizes))) return errNumber;
  // Only reached when every check passed; on errNumber the scratch record is dropped and l keeps
  // its old sizes.
  copySizes(sizes, l);
  return 0;
}
bool isPressureValve(std::uint8_t type) { return type == PRV || type == PSV || type == PBV; }

// Non-pipes read 0. Under headloss formula 1 the stored roughness is scaled, and setLinkValue code
// 2 divides by the same 1000 * ELEV factor, so the value round-trips.
double readRoughness(const model& m, const linkRecord& l) {
  if (!isPipe(l.type)) return 0.0;
  if (m.options.headlossFormula == 1) return l.roughness * 1000.0 * m.unitFactors[ELEV];
  return l.roughness;
}

const pumpRecord& pumpOf(const model& m, const linkRecord& l) {
  // For a pump link the diameter field holds the index into the pump table, rounded half up here.
  return m.pumps[static_cast<std::size_t>(roundHalfUp(l.diameter))];
}

// The codes each setter knows; anything else is a bad parameter code.
bool knownNodeSetCode(int code) {
  // setNodeValue calls this before any per-code check, so a read-only code such as 9 or 12 fails
  // with errParameter.
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
    case 15: case 17: case 18: case 20: case 21: case 22: case 23:
    case 100: case 101: case 109: case 120: case 121: case 122: case 124: case 130:
      return true;
    default:
      return false;
  }
}

// These codes are refused on tanks and reservoirs with errUndefinedNode rather than errParameter.
bool junctionOnlyNodeCode(int code) {
  switch (code) {
    case 3: case 100: case 101: case 109: case 120: case 121: case 122: case 124: case 130:
      return true;
    default:
      return false;
  }
}

// Read-only link codes such as flow or velocity are refused here with errParameter.
bool knownLinkSetCode(int code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 11: case 12:
    case 103: case 104: case 109: case 901: case 902: case 903: case 904:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A null output goes to a local. The output is zeroed first, so every error return leaves 0 in the
// caller's value.
int ardevan::getNodeValue(int index, int code, double* value) {
  double local = 0.0;
  if (value == nullptr) value = &local;
  *value = 0.0;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;

  // This is the only code that updates the model before reading; it runs on m_ before the const
  // view is taken.
  if (code == nodePipeLeakage) settlePipeLeakage(m_);
  const model& m = m_;
  const auto i = static_cast<std::size_t>(index);
  const nodeRecord& node = m.nodes[i];
  const bool junction = m.isJunction(index);
  // The tank pointer is null for junctions, and the tank cases test it, so junctions read 0 for
  // those codes.
  const tankRecord* tank = junction ? nullptr : &m.tanks[static_cast<std::size_t>(m.tankIndex(index))];
  const auto& U = m.unitFactors;
  double v = 0.0;

  switch (code) {
    case 0: v = node.elevation * U[ELEV]; break;
    case 1:
      // Only the last demand category is read, and only for junctions; a tank reads 0.
      if (junction && !node.demands.empty()) v = node.demands.back().baseDemand * U[FLOW];
      break;
    case 2:
      if (!junction) v = tank->pattern;
      else if (!node.demands.empty()) v = node.demands.back().pattern;
      break;
    case 3:
      // A zero coefficient reads as 0. Otherwise the stored head-loss form goes back through
      // userCoefficient.
      if (node.emitterCoefficient > 0.0)
        v = userCoefficient(m, node.emitterCoefficient, node.emitterHeadlossExponent);
      break;
    case 4: v = node.initialQuality * U[QUALITY]; break;
    case 5: case 6: case 7: case 13:
      // Codes 5, 6, 7 and 13 all fail when the node has no source, rather than reading 0.
      if (!node.source) return errUndefinedSource;
      if (code == 5) v = node.source->sourceQuality;
      else if (code == 6) v = node.source->pattern;
      else if (code == 7) v = node.source->sourceType;
      else v = node.source->sourceMass * 60.0;
      break;
    case 8:
      // Junctions have no initial level, so this code is refused for them.
      if (junction) return errParameter;
      // The level is stored as a head: an elevation of 100 with an initial level of 110 reads as a
      // depth of 10 in elevation units.
      v = (tank->initialLevel - node.elevation) * U[ELEV];
      break;
    // These read the current result arrays, which are indexed by node index like nodes.
    case 9: v = m.nodeDemands[i] * U[FLOW]; break;
    case 10: v = m.nodeHeads[i] * U[HEAD]; break;
    case 11: v = (m.nodeHeads[i] - node.elevation) * U[PRESSURE]; break;
    case 12: v = m.nodeQualities[i] * U[QUALITY]; break;
    case 14: if (tank) v = tank->initialVolume * U[VOLUME]; break;
    case 15: if (tank) v = tank->mixModel; break;
    case 16: if (tank) v = tank->mixZoneVolume * U[VOLUME]; break;
    // Recovers the diameter from the area as sqrt(4A/pi): an area of pi gives 2.
    case 17: if (tank) v = std::sqrt(tank->area * fourOverPi) * U[ELEV]; break;
    case 18: if (tank) v = tank->minVolume * U[VOLUME]; break;
    case 19: if (tank) v = tank->volumeCurve; break;
    case 20: if (tank) v = (tank->minLevel - node.elevation) * U[ELEV]; break;
    case 21: if (tank) v = (tank->maxLevel - node.elevation) * U[ELEV]; break;
    case 22:
      // The fraction of the maximum volume taken by the mixing zone. A junction, or a tank whose
      // maximum volume is 0, reads 1.0.
      v = (tank && tank->maxVolume > 0.0) ? tank->mixZoneVolume / tank->maxVolume : 1.0;
      break;
    // Stored per second and given per day.
    case 23: if (tank) v = tank->tankBulkCoefficient * secondsPerDay; break;
    case 100: v = node.x; break;
    case 101: v = node.y; break;
    case 109: v = node.outflowTank; break;
    case 110: v = currentDemand(m, index); break;
    case 111: v = node.pddDemand * U[FLOW]; break;
    case 112: v = node.leakage * U[FLOW]; break;
    case 120: v = node.pMinimum * U[PRESSURE]; break;
    case 121: v = node.pCritical * U[PRESSURE]; break;
    case 122: v = node.outflowModel; break;
    case 123:
      // While pddStatus is shorter than the node index, the status reads 0.
      if (i < m.hydraulics.pddStatus.size()) v = m.hydraulics.pddStatus[i];
      break;
    case 124:
      // The reciprocal exponent is given only where the status entry is positive; elsewhere 0.
      if (i < m.hydraulics.pddStatus.size() && m.hydraulics.pddStatus[i] > 0)
        v = 1.0 / node.emitterHeadlossExponent;
      break;
    // Pipe leakage exists only under pddModel 4; other models read 0.
    case 125: if (m.options.pddModel == 4) v = node.pipeLeakage * U[FLOW]; break;
    case 130:
      // Kept in user units (see keptPddCoefficient); given back through the
      // head-loss form, as it always was, so a reader sees the same digits.
      if (node.pddCoefficient > 0.0) {
        const double n = node.emitterHeadlossExponent;
        v = userCoefficient(m, headlossCoefficient(m, node.pddCoefficient, n), n);
      }
      break;
    case 131: v = node.linkTally; break;
    default: return errParameter;
  }
  *value = v;
  return 0;
}

// The whole span is zeroed first. With the model closed, an empty span succeeds and a non-empty
// one fails.
int ardevan::getNodeValues(int code, std::span<double> values) {
  std::fill(values.begin(), values.end(), 0.0);
  if (!m_.flags.modelOpen) return values.empty() ? 0 : errNoModel;
  const std::size_t nodes = std::min(values.size(), static_cast<std::size_t>(m_.counts.nodeCount));
  // A span longer than the node count still gets its first nodeCount values; the extra slots stay
  // 0 and the call returns errUndefinedNode.
  const int beyond = values.size() > nodes ? errUndefinedNode : 0;
  if (code == nodePipeLeakage && nodes > 0) settlePipeLeakage(m_);
  const model& m = m_;
  const auto& U = m.unitFactors;
  // The values a sampling pass reads every step, without a call and a
  // dispatch per node: the same products as getNodeValue's.
  switch (code) {
    // Each fast path forms the same products as getNodeValue for the same code. The result arrays
    // are read at k + 1 because nodes are numbered from 1.
    case nodeBaseDemand:
      for (std::size_t k = 0; k < nodes; ++k) {
        const nodeRecord& node = m.nodes[k + 1];
        if (m.isJunction(static_cast<int>(k + 1)) && !node.demands.empty())
          values[k] = node.demands.back().baseDemand * U[FLOW];
      }
      return beyond;
    case nodePressure:
      for (std::size_t k = 0; k < nodes; ++k) values[k] = (m.nodeHeads[k + 1] - m.nodes[k + 1].elevation) * U[PRESSURE];
      return beyond;
    case nodeQuality:
      for (std::size_t k = 0; k < nodes; ++k) values[k] = m.nodeQualities[k + 1] * U[QUALITY];
      return beyond;
    case nodePipeLeakage:
      if (m.options.pddModel == 4) {
        for (std::size_t k = 0; k < nodes; ++k) values[k] = m.nodes[k + 1].pipeLeakage * U[FLOW];
      }
      return beyond;
    default:
      break;
  }
  // Every other code goes node by node. Slots past nodeCount fail with errUndefinedNode, and only
  // the first nonzero code is returned.
  int first = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const int c = getNodeValue(static_cast<int>(k + 1), code, &values[k]);
    if (first == 0) first = c;
  }
  return first;
}

// The order of checks makes a rejected call store nothing: model, index, known code, node kind,
// then a finite value.
int ardevan::setNodeValue(int index, int code, double v) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;
  const bool junction = m_.isJunction(index);
  if (!knownNodeSetCode(code)) return errParameter;
  if (!junction && junctionOnlyNodeCode(code)) return errUndefinedNode;
  if (code == 8 && junction) return errParameter;
  if (!std::isfinite(v)) return errNumber;

  model& m = m_;
  const auto i = static_cast<std::size_t>(index);
  nodeRecord& node = m.nodes[i];
  const int t = junction ? 0 : m.tankIndex(index);
  tankRecord* tank = junction ? nullptr : &m.tanks[static_cast<std::size_t>(t)];
  // Tank codes change only tanks proper (a reservoir's area is 0).
  tankRecord* cylinder = (tank && tank->area > 0.0) ? tank : nullptr;
  const auto& U = m.unitFactors;

  switch (code) {
    case 0:
      if (junction) {
        node.elevation = v / U[ELEV];
      } else {
        // Moving a tank shifts its levels, elevation and current head by the same amount, so its
        // depths stay put. Raising the elevation from 100 to 105 adds 5 to each of them.
        const double d = v / U[ELEV] - node.elevation;
        tank->initialLevel += d;
        tank->minLevel += d;
        tank->maxLevel += d;
        node.elevation += d;
        m.nodeHeads[i] += d;
      }
      return 0;
    case 1:
      // Only a junction's demand is checked; for a tank the call is a no-op returning 0.
      if (junction && !usableDemand(v, U[FLOW])) return errNumber;
      if (junction && !node.demands.empty()) node.demands.back().baseDemand = v / U[FLOW];
      return 0;
    case 2: {
      int p = 0;
      // The pattern may be 0 up to patternCount. Anything else, NaN included, gives
      // errUndefinedPattern.
      if (!roundedInRange(v, 0, m.counts.patternCount, p)) return errUndefinedPattern;
      if (!junction) tank->pattern = p;
      else if (!node.demands.empty()) node.demands.back().pattern = p;
      return 0;
    }
    case 3: {
      if (v < 0.0) return errNumber;
      const double n = node.emitterHeadlossExponent;
      // The user's value is stored in head-loss form. Zero clears the emitter and skips the
      // emitter check.
      const double ke = v > 0.0 ? headlossCoefficient(m, v, n) : 0.0;
      if (v > 0.0 && !computableEmitter(m, ke, n)) return errNumber;
      node.emitterCoefficient = ke;
      // A junction given an emitter joins the normal outflow model, as one
      // read with an emitter does; otherwise the emitter would do nothing.
      if (v > 0.0 && node.outflowModel == 0) node.outflowModel = 2;
      return 0;
    }
    case 4:
      // As when read: beyond single precision the results would show inf.
      if (v < 0.0 || !storableQuality(v)) return errNumber;
      node.initialQuality = v / U[QUALITY];
      // A tank's current concentration follows its new initial quality.
      if (tank) tank->concentration = node.initialQuality;
      return 0;
    case 5: case 6: case 7: {
      if (v < 0.0 || (code == 5 && !storableQuality(v))) return errNumber;
      int p = 0;
      if (code == 6 && !roundedInRange(v, 0, m.counts.patternCount, p)) return errUndefinedPattern;
      // The source type must round to 0..3.
      if (code == 7 && !roundedInRange(v, 0, 3, p)) return errParameter;
      // A source record is created only after every check has passed, so a rejected call never
      // adds one.
      if (!node.source) node.source.emplace();
      if (code == 5) node.source->sourceQuality = v;
      else if (code == 6) node.source->pattern = p;
      else node.source->sourceType = static_cast<std::uint8_t>(p);
      return 0;
    }
    case 8:
      // With a nonzero area the new level must lie within min..max, and the volume follows it. A
      // reservoir instead takes the value as its fixed level, elevation and bounds.
      if (tank->area != 0.0) {
        const double h = v / U[ELEV] + node.elevation;
        if (h > tank->maxLevel || h < tank->minLevel) return errNumber;
        tank->initialLevel = h;
        tank->initialVolume = tankVolume(m, t, h);
      } else {
        tank->initialLevel = v / U[ELEV];
        tank->minLevel = tank->initialLevel;
        tank->maxLevel = tank->initialLevel;
        node.elevation = tank->initialLevel;
      }
      // The current head is reset to the new initial level for both tanks and reservoirs.
      m.nodeHeads[i] = tank->initialLevel;
      return 0;
    case 15: {
      int mix = 0;
      // Out-of-range modes are refused even on a reservoir, which then ignores an accepted one.
      if (!roundedInRange(v, 0, 3, mix)) return errNumber;
      if (cylinder) cylinder->mixModel = static_cast<std::uint8_t>(mix);
      return 0;
    }
    case 17:
      if (v <= 0.0) return errNumber;
      if (cylinder) {
        const double d = v / U[ELEV];
        // The area comes from the new diameter, and all three volumes are recomputed at the stored
        // levels: a diameter of 2 gives an area of pi.
        cylinder->area = pi * d * d / 4.0;
        cylinder->minVolume = tankVolume(m, t, cylinder->minLevel);
        cylinder->initialVolume = tankVolume(m, t, cylinder->initialLevel);
        cylinder->maxVolume = tankVolume(m, t, cylinder->maxLevel);
      }
      return 0;
    case 18:
      if (v < 0.0) return errNumber;
      if (cylinder) {
        // The new minimum volume is stored before the initial and maximum volumes are recomputed.
        cylinder->minVolume = v / U[VOLUME];
        cylinder->initialVolume = tankVolume(m, t, cylinder->initialLevel);
        cylinder->maxVolume = tankVolume(m, t, cylinder->maxLevel);
      }
      return 0;
    case 20: case 21:
      if (v < 0.0) return errNumber;
      // A tank shaped by a volume curve refuses direct level limits.
      if (tank && tank->volumeCurve > 0) return errNumber;
      if (cylinder) {
        const double h = v / U[ELEV] + node.elevation;
        if (code == 20) {
          cylinder->minLevel = h;
          cylinder->minVolume = tankVolume(m, t, h);
        } else {
          cylinder->maxLevel = h;
          cylinder->maxVolume = tankVolume(m, t, h);
        }
      }
      return 0;
    case 22:
      if (v < 0.0 || v > 1.0) return errNumber;
      // The fraction is turned into a volume with the current maximum volume.
      if (cylinder) cylinder->mixZoneVolume = v * cylinder->maxVolume;
      return 0;
    case 23:
      if (cylinder) {
        cylinder->tankBulkCoefficient = v / secondsPerDay;
        // Any bulk coefficient on a tank turns reactions on. A reservoir changes nothing.
        m.options.reactionsOn = 1;
      }
      return 0;
    case 100: node.x = v; return 0;
    case 101: node.y = v; return 0;
    case 109: {
      // The outflow must go to a tank (or reservoir) node; 0 means none.
      int target = 0;
      if (!truncated(v, target)) return errNumber;
      // Nodes after the junctions are tanks and reservoirs, so only indices above junctionCount,
      // or 0, are accepted.
      if (target != 0 && (target <= m.counts.junctionCount || target > m.counts.nodeCount))
        return errNumber;
      node.outflowTank = target;
      return 0;
    }
    case 120: {
      const double pMinimum = v / U[PRESSURE];
      // The new minimum is judged against the node's current critical pressure and exponent.
      if (v < 0.0 || !computablePddPressures(m, node.pCritical, pMinimum, node.emitterHeadlossExponent))
        return errNumber;
      node.pMinimum = pMinimum;
      return 0;
    }
    case 121: {
      const double pCritical = v / U[PRESSURE];
      if (v < 0.0 || !computablePddPressures(m, pCritical, node.pMinimum, node.emitterHeadlossExponent))
        return errNumber;
      node.pCritical = pCritical;
      // Adding a critical pressure moves model 0 to 1, 2 to 4 and 3 to 5; other models are kept.
      if (node.outflowModel == 0) node.outflowModel = 1;
      else if (node.outflowModel == 2) node.outflowModel = 4;
      else if (node.outflowModel == 3) node.outflowModel = 5;
      return 0;
    }
    case 122:
      // Fractions truncate in the cast, so 2.7 stores 2.
      if (v < 0.0 || v > 4.0) return errNumber;
      node.outflowModel = static_cast<int>(v);
      return 0;
    case 124:
      if (v < 0.0) return errNumber;
      if (v > 0.0) {
        // The exponent shapes the emitter's law and the pressure-driven one.
        const double n = 1.0 / v;
        // Each law that uses the exponent is rechecked with the new one before it is stored.
        if (!computableExponent(m, n) ||
            (node.emitterCoefficient > 0.0 && !computableEmitter(m, node.emitterCoefficient, n)) ||
            (pressureDriven(node) && !computablePddPressures(m, node.pCritical, node.pMinimum, n))) {
          return errNumber;
        }
        node.emitterHeadlossExponent = n;
        // A set exponent moves model 0 or 2 to 3, and 1 or 4 to 5.
        if (node.outflowModel == 0 || node.outflowModel == 2) node.outflowModel = 3;
        else if (node.outflowModel == 1 || node.outflowModel == 4) node.outflowModel = 5;
      }
      return 0;
    case 130:
      if (v < 0.0) return errNumber;
      // Zero clears the coefficient; otherwise keptPddCoefficient decides the stored form, which
      // case 130 of getNodeValue reads back.
      node.pddCoefficient = v > 0.0 ? keptPddCoefficient(m, v, node.emitterHeadlossExponent) : 0.0;
      return 0;
    default:
      return errParameter;
  }
}

int ardevan::getLinkValue(int index, int code, double* value) {
  double local = 0.0;
  if (value == nullptr) value = &local;
  // Vertex codes take the vertex number from the caller's value.
  const double vertexArgument = *value;
  if (code != 101 && code != 102) *value = 0.0;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.linkCount) return errUndefinedLink;

  const model& m = m_;
  const auto k = static_cast<std::size_t>(index);
  const linkRecord& l = m.links[k];
  const auto& U = m.unitFactors;
  // A link is open when its current status is above CLOSED; closed links read 0 flow, velocity and
  // headloss.
  const bool open = m.linkStatuses[k] > CLOSED;
  double v = 0.0;

  switch (code) {
    // A pump reads 0, since its diameter field holds a pump index.
    case 0: if (l.type != PUMP) v = l.diameter * U[DIAM]; break;
    case 1: v = l.length * U[ELEV]; break;
    case 2: v = readRoughness(m, l); break;
    case 3:
      // The inverse of setter code 3: the stored loss times d^4, divided by the same factor.
      if (l.type != PUMP) v = l.minorLoss * std::pow(l.diameter, 4.0) / minorLossFactor;
      break;
    case 4: v = l.initialStatus > CLOSED ? 1.0 : 0.0; break;
    case 5:
      // Pipes give their roughness. A valve whose setting is missingValue gives 0, and pressure
      // and flow valves scale by their units.
      if (isPipe(l.type)) v = readRoughness(m, l);
      else if (l.roughness == missingValue) v = 0.0;  // a valve fixed open or closed has no setting
      else if (isPressureValve(l.type)) v = l.roughness * U[PRESSURE];
      else if (l.type == FCV) v = l.roughness * U[FLOW];
      else v = l.roughness;
      break;
    case 6: v = l.pipeBulkCoefficient * secondsPerDay; break;
    case 7: v = l.pipeWallCoefficient * secondsPerDay; break;
    case 8: if (open) v = m.linkFlows[k] * U[FLOW]; break;
    case 9:
      if (l.type != PUMP && open)
        v = std::abs(m.linkFlows[k]) / (pi * l.diameter * l.diameter / 4.0) * U[VELOCITY];
      break;
    case 10:
      if (open) {
        // The head from the from-node minus the to-node. Pumps keep its sign; other links give its
        // magnitude.
        double h = m.nodeHeads[static_cast<std::size_t>(l.fromNode)] -
                   m.nodeHeads[static_cast<std::size_t>(l.toNode)];
        if (l.type != PUMP) h = std::abs(h);
        v = h * U[HEADLOSS];
      }
      break;
    case 11: v = open ? 1.0 : 0.0; break;
    case 12:
      if (isPipe(l.type)) {
        v = readRoughness(m, l);
      } else {
        v = m.linkSettings[k] == missingValue ? 0.0 : m.linkSettings[k];
        if (isPressureValve(l.type)) v *= U[PRESSURE];
        else if (l.type == FCV) v *= U[FLOW];
      }
      break;
    case 13: case 14: {
      double kw = 0.0, efficiency = 0.0;
      // pumpEnergy fills both outputs, and the code picks one of them.
      pumpEnergy(m, index, kw, efficiency);
      v = code == 13 ? kw : efficiency;
      break;
    }
    case 100: v = l.vertexCount(); break;
    case 101: case 102: {
      int vertex = 0;
      // Vertices are numbered from 0, and the number is truncated from the incoming value.
      if (!truncated(vertexArgument, vertex) || vertex < 0 || vertex >= l.vertexCount())
        return errParameter;
      v = code == 101 ? l.vertexX[static_cast<std::size_t>(vertex)]
                      : l.vertexY[static_cast<std::size_t>(vertex)];
      break;
    }
    case 103: case 104:
      // Under other models these codes fail, unlike 105, which reads 0.
      if (m.options.pddModel != 4) return errParameter;
      v = code == 103 ? l.leakExponent : l.leakCoefficient;
      break;
    case 105: if (m.options.pddModel == 4) v = l.leakFlow * U[FLOW]; break;
    case 109: v = l.tag; break;
    case 901: case 902: case 903: case 904:
      if (l.type == PUMP) {
        const pumpRecord& p = pumpOf(m, l);
        // Links other than pumps read 0 for pump patterns and curves.
        v = code == 901 ? p.pricePattern
            : code == 902 ? p.speedPattern
            : code == 903 ? p.headCurve
                          : p.efficiencyCurve;
      }
      break;
    case 905: if (l.type == PUMP) v = m.options.energyPrice; break;
    default: return errParameter;
  }
  *value = v;
  return 0;
}

// Every check runs before the switch or inside its case ahead of any store, so a rejected call
// leaves the link unchanged.
int ardevan::setLinkValue(int index, int code, double v) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.linkCount) return errUndefinedLink;
  if (!knownLinkSetCode(code)) return errParameter;

  model& m = m_;
  const auto k = static_cast<std::size_t>(index);
  linkRecord& l = m.links[k];
  // A check valve's status cannot be set directly.
  if ((code == 4 || code == 11) && l.type == CV) return errControlsCV;
  if (!std::isfinite(v)) return errNumber;
  const auto& U = m.unitFactors;
  // Size and leak law make the link's leak: the one the solver kept goes.
  // A change of size or leak law is tried here first.
  linkRecord sizes = linkSizes(l);

  switch (code) {
    case 0: {
      // Pumps ignore a diameter and report success.
      if (l.type == PUMP) return 0;
      if (v <= 0.0) return errNumber;
      const double d = v / U[DIAM];
      // The stored minor loss scales as 1/d^4, so the user's coefficient stays the same: doubling
      // d divides the stored loss by 16.
      sizes.minorLoss *= std::pow(l.diameter / d, 4.0);
      sizes.diameter = d;
      return storeSizes(m, l, sizes, true, false);
    }
    case 1:
      if (!isPipe(l.type)) return 0;
      if (v <= 0.0) return errNumber;
      sizes.length = v / U[ELEV];
      // Length changes the resistance, and because it feeds the leak, the leak law is judged as
      // well.
      return storeSizes(m, l, sizes, true, true);
    case 2:
      if (!isPipe(l.type)) return 0;
      if (v <= 0.0) return errNumber;
      sizes.roughness = m.options.headlossFormula == 1 ? v / (1000.0 * U[ELEV]) : v;
      return storeSizes(m, l, sizes, true, false);
    case 3:
      if (l.type == PUMP) return 0;
      if (v < 0.0) return errNumber;
      // This inverts getter code 3, dividing by d^4 in two steps.
      sizes.minorLoss = minorLossFactor * v / (l.diameter * l.diameter) / (l.diameter * l.diameter);
      return storeSizes(m, l, sizes, false, false);
    case 4: case 11: {
      int s = 0;
      if (!roundedInRange(v, 0, 1, s)) return errParameter;
      if (code == 4) {
        // Code 4 writes the initial status and setting, and code 11 the current ones.
        setLinkStatus(m, index, s, l.initialStatus, l.roughness);
      } else {
        setLinkStatus(m, index, s, m.linkStatuses[k], m.linkSettings[k]);
      }
      return 0;
    }
    case 5: case 12: {
      if (v < 0.0) return errNumber;
      // For pipes the setting is the roughness, so the call takes code 2's path.
      if (isPipe(l.type)) return setLinkValue(index, 2, v);
      double s = v;
      if (isPressureValve(l.type)) s = v / U[PRESSURE];
      else if (l.type == FCV) s = v / U[FLOW];
      else if (l.type == GPV) return errNumber;
      if (code == 5) {
        setLinkSetting(m, index, s, l.initialStatus, l.roughness);
      } else {
        setLinkSetting(m, index, s, m.linkStatuses[k], m.linkSettings[k]);
      }
      return 0;
    }
    case 6: case 7:
      if (!isPipe(l.type)) return 0;
      if (code == 6) l.pipeBulkCoefficient = v / secondsPerDay;
      else l.pipeWallCoefficient = v / secondsPerDay;
      // Any reaction coefficient on a pipe turns reactions on.
      m.options.reactionsOn = 1;
      return 0;
    case 103:
      // Check valves are skipped, so only plain pipes take leak parameters.
      if (l.type != PIPE) return 0;
      sizes.leakExponent = v;
      return storeSizes(m, l, sizes, false, true);
    case 104: {
      if (l.type != PIPE) return 0;
      // A smaller coefficient leaks less: its law holds where the larger one's
      // did (the study only ever scales the file's coefficient down).
      const bool larger = std::fabs(v) > std::fabs(l.leakCoefficient);
      sizes.leakCoefficient = v;
      return storeSizes(m, l, sizes, false, larger);
    }
    case 109: {
      int tag = 0;
      // The tag is truncated toward zero, and values that do not fit an int are refused.
      if (!truncated(v, tag)) return errNumber;
      l.tag = tag;
      return 0;
    }
    case 901: case 902: case 903: case 904: {
      if (l.type != PUMP) return 0;
      // Patterns and curves are checked against their tables before they are
      // stored: a dangling index would be read later by the simulation.
      int item = 0;
      const bool pattern = code <= 902;
      const int count = pattern ? m.counts.patternCount : m.counts.curveCount;
      // The index may be 0 up to the table's count. A pattern code fails as an undefined pattern,
      // and a curve code as an undefined curve.
      if (!truncated(v, item) || item < 0 || item > count)
        return pattern ? errUndefinedPattern : errUndefinedCurve;
      // The pump is found the same way pumpOf finds it, but as a record that can be written.
      pumpRecord& p = m.pumps[static_cast<std::size_t>(roundHalfUp(l.diameter))];
      if (code == 901) p.pricePattern = item;
      else if (code == 902) p.speedPattern = item;
      else if (code == 903) p.headCurve = item;
      else p.efficiencyCurve = item;
      return 0;
    }
    default:
      return errParameter;
  }
}

int ardevan::countIsolatedJunctions() {
  // Gives 0 while the model is closed or the adjacency lists are not built.
  if (!m_.flags.modelOpen || !m_.sparse.built()) return 0;
  int count = 0;
  char id[maxIdLength + 1];
  for (int i = 1; i <= m_.counts.nodeCount; ++i) {
    // Only nodes whose ID starts with 'J' are counted; an ID that cannot be read skips the node.
    if (getNodeId(i, id) != 0 || id[0] != 'J') continue;
    const auto n = static_cast<std::size_t>(i);
    bool reached = false;
    // A node with no adjacency list counts as isolated.
    if (n < m_.sparse.adjacencyLists.size()) {
      for (const adjacencyEntry& entry : m_.sparse.adjacencyLists[n]) {
        double status = 0.0;
        // A junction is reached once one adjacent link has an initial status above 0.
        if (getLinkValue(entry.link, linkInitialStatus, &status) == 0 && status > 0.0) {
          reached = true;
          break;
        }
      }
    }
    if (!reached) count += 1;
  }
  return count;
}

}  // namespace hydra
