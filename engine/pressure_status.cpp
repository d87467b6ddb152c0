/*
 * Reads each outflow junction's pressure status from the heads and outflows a solution ended with,
 * and counts how many statuses changed since the last reading. statusOf picks one of the three
 * values from the junction's leakage, its delivered pressure-driven demand and its head.
 * fullPressure sets the head at which full demand counts as reached. Junctions that are cut off
 * keep the status they had.
 */
#include "engine/pressure_status.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/laws.h"
#include "engine/model.h"
#include "engine/outflow.h"

namespace hydra {

namespace {

enum pressureStatus : std::uint8_t { belowMinimum = 2, fullDemand = 3, partial = 4 };

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The head (ft above the elevation) from which a junction's law asks for its
// full demand: Pcritical, or the ramp's top where that lies higher.
double fullPressure(const model& m, const nodeRecord& n) {
  // A ramp applies under pddModel 0 or when Pcritical sits no more than rampHeight above PMinimum.
  // Then full pressure is PMinimum + rampHeight whenever that exceeds Pcritical.
  const bool ramp = m.options.pddModel == 0 || n.pCritical - n.pMinimum <= rampHeight;
  return ramp ? std::max(n.pCritical, n.pMinimum + rampHeight) : n.pCritical;
}

std::uint8_t statusOf(const model& m, const nodeRecord& n, double head) {
  const bool demands = hasPddTerm(n.outflowModel) && n.requiredDemand > 0.0;
  // Full demand needs the delivered demand to equal the required demand exactly and the head to
  // have reached full pressure. Otherwise the junction falls through to the tests below.
  if (demands && n.pddDemand == n.requiredDemand && head >= n.elevation + fullPressure(m, n)) return fullDemand;
  const bool nothing = n.leakage == 0.0 && (!demands || n.pddDemand == 0.0);
  // Below minimum holds only when nothing flows out: no leakage, and either no demand is asked or
  // none is delivered. Any outflow at all makes the status partial.
  if (nothing && head < n.elevation + n.pMinimum) return belowMinimum;
  return partial;
}

}  // namespace

int checkPddStatus(model& m) {
  hydraulicState& s = m.hydraulics;
  int changes = 0;
  for (int j = 1; j <= m.counts.junctionCount; ++j) {
    const nodeRecord& n = m.nodes[at(j)];
    // Junctions without a solved outflow, and cut-off ones, are skipped, so their stored status
    // stays as it was.
    if (!isOutflowJunction(n) || (s.cutOffCount > 0 && s.cutOff[at(j)] != 0)) continue;
    const std::uint8_t next = statusOf(m, n, m.nodeHeads[at(j)]);
    if (next != s.pddStatus[at(j)]) {
      s.pddStatus[at(j)] = next;
      ++changes;
    }
  }
  return changes;
}

}  // namespace hydra
