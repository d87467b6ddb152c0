// Pressure-driven demand and leakage.
//
// A junction's outflow is its leakage (an emitter-like law) and, for the
// pressure-driven models, a share of its required demand that grows with the
// pressure between PMinimum and Pcritical. The laws are written in metres and
// litres per second; the outflow is linearised into the solver as an
// equivalent emitter referred to the head El + PMinimum, computed in internal
// units so that every unit system converges alike.

#include "engine/outflow.h"

#include <algorithm>
#include <cmath>

#include "engine/model.h"

namespace hydra {

namespace {

constexpr double metresPerFoot = 0.3048;
constexpr double litresPerCubicFoot = 28.317;
constexpr double cubicFeetPerLitre = 0.03531447540346788;
constexpr double cubicFeetPerCubicMetre = 35.31447540346788;
constexpr double feetPerPsi = 2.3078698361412417;
constexpr double metresPerPsi = 0.7034327518289252;
constexpr double smallestLeakingDiameter = 0.1;  // ft
constexpr double smallestLeakingPressure = 1e-6; // m
constexpr double coefficientFloor = 1e-6;
constexpr double zeroPcritical = 0.001;
constexpr double halfPi = 3.141592654 * 0.5;

enum pddLaw { NONE = 0, WAGNER = 1, TUCCIARELLI = 2, FUJIWARA = 3, BBLAWN = 4, EVRIALE = 5 };
enum pressureStatus : std::uint8_t { belowMinimum = 2, fullDemand = 3, partial = 4 };

// Model 0 builds no outflow term: a coefficient left on such a junction
// gives it no pressure status either.
bool isOutflowJunction(const nodeRecord& n) {
  return n.outflowModel != 0 && (n.emitterCoefficient != 0.0 || n.pddCoefficient != 0.0);
}

bool hasPddTerm(int model) { return model == 1 || model == 4 || model == 5; }

// Leakage of a junction (cfs) at head h.
double leakageTerm(const model& m, const nodeRecord& n, double h) {
  if (n.emitterCoefficient <= 0.0) return 0.0;
  const double e = 1.0 / n.emitterHeadlossExponent;
  const double uf = m.unitFactors[FLOW];
  const double up = m.unitFactors[PRESSURE];
  const double a = std::pow(uf, n.emitterHeadlossExponent) / up;
  const double c = std::pow(a / n.emitterCoefficient, e);  // user units
  const double csi = c * std::pow(feetPerPsi * up, e) / uf * litresPerCubicFoot /
                     std::pow(metresPerPsi, e);            // L/s per m^e
  return cubicFeetPerLitre * csi * std::pow(metresPerFoot * std::max(h - n.elevation, 0.0), e);
}

// The pressure-driven share of the required demand (cfs) at head h, for a
// junction between PMinimum and Pcritical.
double pressureDrivenTerm(const model& m, const nodeRecord& n, double h) {
  const double p = (h - n.elevation - n.pMinimum) * metresPerFoot;
  const double span = (n.pCritical - n.pMinimum) * metresPerFoot;
  const double required = n.requiredDemand * litresPerCubicFoot;
  const double e = 1.0 / n.emitterHeadlossExponent;
  double term = 0.0;
  const int law = m.options.pddModel;
  if (law == NONE) {
    term = required;
  } else if (span <= 0.0) {
    // Pcritical equal to PMinimum: nothing below, the whole demand at or above.
    term = p >= 0.0 ? required : 0.0;
  } else if (law == WAGNER || law == BBLAWN || law == EVRIALE) {
    const double r = p / span;
    term = r > 0.0 ? required * std::pow(r, e) : 0.0;
  } else if (law == FUJIWARA) {
    const double v = p * p * (3.0 * n.pCritical - 2.0 * (h - n.elevation) - n.pMinimum) *
                     metresPerFoot / (span * span * span);
    term = v > 0.0 ? required * v : 0.0;
  } else if (law == TUCCIARELLI) {
    // sin^2 of an angle that runs from 0 at PMinimum to pi/2 at Pcritical.
    const double r = std::clamp(p / span, 0.0, 1.0);
    const double s = std::sin(halfPi * r);
    const double fraction = s * s;
    term = fraction > 0.0 ? required * fraction : 0.0;
  }
  return term * cubicFeetPerLitre;
}

// Head-loss coefficient of the emitter, referred to El + PMinimum, that
// delivers the outflow t (cfs) at head h; internal units.
double equivalentCoefficient(const nodeRecord& n, double h, double t) {
  const double pp = h - n.elevation - n.pMinimum;
  double kh = 0.0;
  if (pp > 0.0 && t > 0.0) kh = pp / std::pow(t, n.emitterHeadlossExponent);
  return std::max(kh, coefficientFloor);
}

}  // namespace

void addOutflowCoefficients(model& m) {
  hydraulicState& s = m.hydraulics;
  const double rqtol = m.options.resistanceTolerance;
  for (int i = 1; i <= m.counts.junctionCount; ++i) {
    nodeRecord& n = m.nodes[static_cast<std::size_t>(i)];
    n.leakage = 0.0;
    n.pddDemand = 0.0;
    if (n.outflowModel == 0 || s.pddStatus[static_cast<std::size_t>(i)] == belowMinimum) continue;
    if (!isOutflowJunction(n)) {
      // Nothing to deliver in this step (its demand factor is 0, say).
      s.emitterFlows[static_cast<std::size_t>(i)] = 0.0;
      continue;
    }
    const double h = m.nodeHeads[static_cast<std::size_t>(i)];
    const double leak = leakageTerm(m, n, h);
    const int row = m.sparse.nodeRows[static_cast<std::size_t>(i)];
    if (s.pddStatus[static_cast<std::size_t>(i)] == fullDemand) {
      n.leakage = leak;
      s.flowBalance[static_cast<std::size_t>(i)] -= n.requiredDemand + leak;
      continue;
    }
    if (n.outflowModel >= 2) n.leakage = leak;
    double total = leak;
    if (hasPddTerm(n.outflowModel)) {
      const double term = pressureDrivenTerm(m, n, h);
      n.pddDemand = term;
      total += term;
    }
    const double ke = equivalentCoefficient(n, h, total);
    const double q = s.emitterFlows[static_cast<std::size_t>(i)];
    const double nexp = n.emitterHeadlossExponent;
    double z = 0.0;
    double g = 0.0;
    if (std::fabs(q) > rqtol) {
      z = ke * std::pow(std::fabs(q), nexp);
      g = nexp * z / std::fabs(q);
    }
    const double p = g < rqtol ? rqtol : 1.0 / g;
    const double y = (q >= 0.0 ? 1.0 : -1.0) * z * p;
    s.matrixDiagonal[static_cast<std::size_t>(row)] += p;
    s.rightHandSide[static_cast<std::size_t>(row)] += p * (n.elevation + n.pMinimum) + y;
    s.flowBalance[static_cast<std::size_t>(i)] -= q;
  }
}

double outflowChange(model& m, int junction) {
  hydraulicState& s = m.hydraulics;
  const auto i = static_cast<std::size_t>(junction);
  nodeRecord& n = m.nodes[i];
  if (n.outflowModel == 0) return 0.0;
  n.leakage = 0.0;
  n.pddDemand = 0.0;
  if (s.pddStatus[i] == belowMinimum) {
    s.emitterFlows[i] = 0.0;
    return 0.0;
  }
  const double h = m.nodeHeads[i];
  const double leak = leakageTerm(m, n, h);
  if (s.pddStatus[i] == fullDemand) {
    switch (n.outflowModel) {
      case 1:
        s.emitterFlows[i] = n.requiredDemand;
        n.pddDemand = n.requiredDemand;
        break;
      case 2:
      case 3:
        s.emitterFlows[i] = leak;
        n.leakage = leak;
        break;
      default:
        s.emitterFlows[i] = n.requiredDemand + leak;
        n.leakage = leak;
        n.pddDemand = n.requiredDemand;
        break;
    }
    return 0.0;
  }
  double outflow = 0.0;
  if (n.outflowModel >= 2) {
    n.leakage = leak;
    outflow = leak;
  }
  double total = leak;
  if (hasPddTerm(n.outflowModel)) {
    const double term = pressureDrivenTerm(m, n, h);
    n.pddDemand = term;
    total += term;
    outflow += term;
  }
  const double ke = equivalentCoefficient(n, h, total);
  const double nexp = n.emitterHeadlossExponent;
  const double rqtol = m.options.resistanceTolerance;
  const double g = std::fabs(outflow) > 0.0 ? nexp * ke * std::pow(std::fabs(outflow), nexp - 1.0) : 0.0;
  const double p = g < rqtol ? rqtol : 1.0 / g;
  s.emitterFlows[i] = outflow;
  return outflow / nexp - p * (h - (n.elevation + n.pMinimum));
}

int checkPddStatus(model& m) {
  hydraulicState& s = m.hydraulics;
  int changes = 0;
  for (int j = 1; j <= m.counts.junctionCount; ++j) {
    const auto i = static_cast<std::size_t>(j);
    const nodeRecord& n = m.nodes[i];
    if (!isOutflowJunction(n)) continue;
    const std::uint8_t old = s.pddStatus[i];
    std::uint8_t next = old == 0 ? static_cast<std::uint8_t>(belowMinimum) : old;
    const double h = m.nodeHeads[i];
    if (old == belowMinimum) {
      if (h >= n.elevation + n.pMinimum) next = partial;
    } else if (old == fullDemand) {
      if (h < n.elevation + n.pCritical) next = partial;
    } else if (old == partial) {
      if (s.emitterFlows[i] < 0.0 || h < n.elevation + n.pMinimum) {
        next = belowMinimum;
      } else if (hasPddTerm(n.outflowModel)) {
        if (std::fabs(n.pCritical) < zeroPcritical) {
          if (n.pddDemand >= n.requiredDemand) next = fullDemand;
        } else if (h >= n.elevation + n.pCritical) {
          next = fullDemand;
        }
      }
    }
    if (next != old) {
      s.pddStatus[i] = next;
      ++changes;
    }
  }
  return changes;
}

void computeLinkLeakage(model& m, int link) {
  linkRecord& l = m.links[static_cast<std::size_t>(link)];
  double leak = 0.0;
  if (l.diameter > smallestLeakingDiameter) {
    const auto i = static_cast<std::size_t>(l.fromNode);
    const auto j = static_cast<std::size_t>(l.toNode);
    const double length = l.length * metresPerFoot;
    const double pm = ((m.nodeHeads[i] - m.nodes[i].elevation) + (m.nodeHeads[j] - m.nodes[j].elevation)) *
                      0.5 * metresPerFoot;
    if (pm > smallestLeakingPressure) leak = std::pow(pm, l.leakExponent) * l.leakCoefficient * length;
  }
  l.leakFlow = leak * cubicFeetPerCubicMetre;
}

void collectPipeLeakage(model& m) {
  const auto& lists = m.sparse.adjacencyLists;
  for (int k = 1; k <= m.counts.nodeCount; ++k) {
    double sum = 0.0;
    if (static_cast<std::size_t>(k) < lists.size()) {
      for (const adjacencyEntry& e : lists[static_cast<std::size_t>(k)]) {
        sum += 0.5 * m.links[static_cast<std::size_t>(e.link)].leakFlow;
      }
    }
    m.nodes[static_cast<std::size_t>(k)].pipeLeakage = sum;
  }
}

void coupleOutflowTanks(model& m, int junction) {
  // The outflow of a junction that feeds a tank is that tank's inflow: it is
  // added to the tank's net inflow, which moves the tank when levels advance
  // over the step (never by rewriting the level during the trials).
  if (m.options.pddModel != EVRIALE) return;
  const int t = m.nodes[static_cast<std::size_t>(junction)].outflowTank;
  if (t <= m.counts.junctionCount || t > m.counts.nodeCount) return;
  if (m.tanks[static_cast<std::size_t>(m.tankIndex(t))].area == 0.0) return;
  m.nodeDemands[static_cast<std::size_t>(t)] += m.hydraulics.emitterFlows[static_cast<std::size_t>(junction)];
}

}  // namespace hydra
