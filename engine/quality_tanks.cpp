// Tank mixing over one quality step: complete mix, two compartments, first
// in first out and last in first out. Reservoirs keep their initial quality.

#include <algorithm>
#include <cmath>

#include "engine/model.h"
#include "engine/quality.h"

namespace hydra {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

struct tankFlows {
  double vnet = 0.0;  // net volume into the tank over the step
  double vin = 0.0;   // volume arriving from the links
  double cin = 0.0;   // its quality
};

tankFlows flowsOf(const model& m, const tankRecord& tank, double dt) {
  tankFlows f;
  f.vnet = m.nodeDemands[at(tank.node)] * dt;
  f.vin = m.quality.inflows[at(tank.node)].volume;
  f.cin = f.vin > 0.0 ? m.quality.inflows[at(tank.node)].mass / f.vin : 0.0;
  return f;
}

void mixTankCompletely(model& m, tankRecord& tank, double dt) {
  const tankFlows f = flowsOf(m, tank, dt);
  const double reacted = reactTank(m, tank.concentration, tank.volume, tank.tankBulkCoefficient, dt);
  const double oldVolume = tank.volume;
  // A draining tank stops at empty; it never holds a negative volume.
  tank.volume = std::max(0.0, tank.volume + f.vnet);
  double c = reacted;
  if (f.vin > 0.0) c = (reacted * oldVolume + f.cin * f.vin) / (oldVolume + f.vin);
  c = std::max(0.0, std::min(c, std::max(reacted, f.cin)));
  tank.concentration = c;
  m.nodeQualities[at(tank.node)] = c;
}

void mixTankTwoCompartments(model& m, tankRecord& tank, int entry, double dt) {
  qualityState& q = m.quality;
  qualitySegment* stagnant = q.firstSegments[at(entry)];
  qualitySegment* mixing = q.lastSegments[at(entry)];
  if (stagnant == nullptr || mixing == nullptr) return;
  mixing->quality = reactTank(m, mixing->quality, mixing->volume, tank.tankBulkCoefficient, dt);
  stagnant->quality = reactTank(m, stagnant->quality, stagnant->volume, tank.tankBulkCoefficient, dt);

  const tankFlows f = flowsOf(m, tank, dt);
  const double zone = tank.mixZoneVolume;
  double vt = 0.0;
  if (f.vnet > 0.0) {
    vt = std::max(0.0, mixing->volume + f.vnet - zone);
    if (f.vin > 0.0) {
      mixing->quality = (mixing->quality * mixing->volume + f.cin * f.vin) / (mixing->volume + f.vin);
    }
    if (vt > 0.0) {
      stagnant->quality = (stagnant->quality * stagnant->volume + mixing->quality * vt) / (stagnant->volume + vt);
    }
  } else {
    // Emptying, or standing still with water passing through the mixing
    // zone: the inflow mixes in either way.
    if (f.vnet < 0.0 && stagnant->volume > 0.0) vt = std::min(stagnant->volume, -f.vnet);
    if (f.vin + vt > 0.0) {
      mixing->quality = (mixing->quality * mixing->volume + f.cin * f.vin + stagnant->quality * vt) /
                        (mixing->volume + f.vin + vt);
    }
  }
  if (f.vnet == 0.0) {
    // Neither filling nor draining: both zones keep their volumes (the
    // stagnant zone is not forgotten while the tank stands still).
  } else if (vt > 0.0) {
    mixing->volume = zone;
    stagnant->volume = f.vnet > 0.0 ? stagnant->volume + vt : std::max(0.0, stagnant->volume - vt);
  } else {
    mixing->volume = std::max(0.0, std::min(mixing->volume + f.vnet, zone));
    stagnant->volume = 0.0;
  }
  tank.volume = std::max(0.0, tank.volume + f.vnet);
  tank.concentration = mixing->quality;
  m.nodeQualities[at(tank.node)] = mixing->quality;
}

void mixTankFifo(model& m, tankRecord& tank, int entry, double dt) {
  qualityState& q = m.quality;
  if (q.firstSegments[at(entry)] == nullptr) return;
  if (m.options.reactionsOn != 0) {
    for (qualitySegment* s = q.firstSegments[at(entry)]; s != nullptr; s = s->next) {
      s->quality = reactTank(m, s->quality, s->volume, tank.tankBulkCoefficient, dt);
    }
  }
  const tankFlows f = flowsOf(m, tank, dt);
  double vout = f.vin - f.vnet;
  tank.volume = std::max(0.0, tank.volume + f.vnet);

  double drawnVolume = 0.0;
  double drawnMass = 0.0;
  while (vout > 0.0) {
    qualitySegment* s = q.firstSegments[at(entry)];
    if (s == nullptr) break;
    // The last segment gives all that is asked; used up, it stays with its
    // volume unchanged, so a drained tank keeps reporting its last quality.
    const double vs = s->next == nullptr ? vout : std::min(s->volume, vout);
    drawnVolume += vs;
    drawnMass += vs * s->quality;
    vout -= vs;
    if (vs >= s->volume) {
      if (s->next == nullptr) break;
      q.firstSegments[at(entry)] = s->next;
      recycleSegment(m, s);
    } else {
      s->volume -= vs;
    }
  }
  tank.concentration = drawnVolume > 0.0 ? drawnMass / drawnVolume : q.firstSegments[at(entry)]->quality;
  m.nodeQualities[at(tank.node)] = tank.concentration;

  if (f.vin > 0.0) {
    qualitySegment* last = q.lastSegments[at(entry)];
    if (std::fabs(last->quality - f.cin) < m.options.qualityTolerance) {
      last->volume += f.vin;
    } else {
      addSegment(m, entry, f.vin, f.cin);
    }
  }
}

void mixTankLifo(model& m, tankRecord& tank, int entry, double dt) {
  qualityState& q = m.quality;
  if (q.lastSegments[at(entry)] == nullptr) return;
  // Here the chain runs from the top (last) segment down to the bottom one.
  if (m.options.reactionsOn != 0) {
    for (qualitySegment* s = q.lastSegments[at(entry)]; s != nullptr; s = s->next) {
      s->quality = reactTank(m, s->quality, s->volume, tank.tankBulkCoefficient, dt);
    }
  }
  const tankFlows f = flowsOf(m, tank, dt);
  tank.volume = std::max(0.0, tank.volume + f.vnet);
  tank.concentration = q.lastSegments[at(entry)]->quality;

  if (f.vnet > 0.0) {
    qualitySegment* top = q.lastSegments[at(entry)];
    if (std::fabs(top->quality - f.cin) < m.options.qualityTolerance) {
      top->volume += f.vnet;
    } else {
      if (qualitySegment* s = takeSegment(m)) {
        s->volume = f.vnet;
        s->quality = f.cin;
        s->next = top;
        q.lastSegments[at(entry)] = s;
      }
    }
    tank.concentration = q.lastSegments[at(entry)]->quality;
  } else if (f.vnet < 0.0) {
    double vout = -f.vnet;
    double drawnVolume = 0.0;
    double drawnMass = 0.0;
    while (vout > 0.0) {
      qualitySegment* s = q.lastSegments[at(entry)];
      if (s->next == nullptr) {  // the bottom segment gives all that is asked
        drawnVolume += vout;
        drawnMass += vout * s->quality;
        if (vout < s->volume) s->volume -= vout;  // used up, it stays as it was
        break;
      }
      const double vs = std::min(s->volume, vout);
      drawnVolume += vs;
      drawnMass += vs * s->quality;
      vout -= vs;
      if (vs >= s->volume) {
        q.lastSegments[at(entry)] = s->next;
        recycleSegment(m, s);
      } else {
        s->volume -= vs;
      }
    }
    tank.concentration = (drawnMass + q.inflows[at(tank.node)].mass) / (drawnVolume + f.vin);
  }
  m.nodeQualities[at(tank.node)] = tank.concentration;
}

}  // namespace

void updateTanks(model& m, double dt) {
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    tankRecord& tank = m.tanks[at(t)];
    if (tank.area == 0.0) {
      m.nodeQualities[at(tank.node)] = m.nodes[at(tank.node)].initialQuality;
      continue;
    }
    const int entry = m.counts.linkCount + t;
    switch (tank.mixModel) {
      case 1:
        mixTankTwoCompartments(m, tank, entry, dt);
        break;
      case 2:
        mixTankFifo(m, tank, entry, dt);
        break;
      case 3:
        mixTankLifo(m, tank, entry, dt);
        break;
      default:
        mixTankCompletely(m, tank, dt);
        break;
    }
  }
}

}  // namespace hydra
