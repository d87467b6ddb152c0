#pragma once
// A small network built directly in the model, in internal units (ft, cfs,
// ft3, s), for tests of the interface operations:
//   nodes  1 J1 (junction, elevation 100, demand 1 cfs on pattern 1)
//          2 J2 (junction, elevation 50, two demand categories, primary 2 cfs)
//          3 T1 (tank, bottom 200, diameter 50 ft, levels 5 / 10 / 30 ft)
//          4 R1 (reservoir, head 300)
//   links  1 P1 pipe J1-J2, 2 PU1 pump R1-J1, 3 V1 PRV J2-T1, 4 V2 FCV J1-T1,
//          5 C1 CV J2-T1, 6 G1 GPV J1-J2 (curve 1), 7 V3 TCV J2-T1
//   patterns "1" (1.0 1.5 0.5) and "2" (1.2); curve "C1"; two controls.
// Unit factors are those of GPM/psi (US) or LPS/metres (SI).

#include <cmath>

#include "engine/ardevan.h"
#include "engine/model.h"

namespace valuenet {

inline constexpr double pi = 3.141592654;

inline void setUnitFactors(hydra::model& m, bool si) {
  using namespace hydra;
  auto& U = m.unitFactors;
  U.fill(0.0);
  const double lengthFactor = si ? 0.3048 : 1.0;
  for (int f : {ELEV, HEAD, LENGTH, VELOCITY, HEADLOSS}) U[f] = lengthFactor;
  U[DEMAND] = U[FLOW] = si ? 28.317 : 448.831;
  U[PRESSURE] = si ? 0.3048 : 0.4333;
  U[DIAM] = si ? 304.8 : 12.0;
  U[POWER] = si ? 0.7457 : 1.0;
  U[VOLUME] = si ? 0.3048 * 0.3048 * 0.3048 : 1.0;
  U[QUALITY] = U[LINKQUAL] = U[REACTRATE] = 1.0;
  U[FRICTION] = 1.0;
  U[TIME] = 1.0 / 3600.0;
  m.options.flowUnits = si ? 5 : 1;
  m.options.unitSystem = si ? 1 : 0;
  m.options.pressureUnits = si ? 2 : 0;
}

inline void build(hydra::ardevan& e, bool si = false) {
  using namespace hydra;
  model& m = e.state();
  m.sizes.maxNodes = 4;
  m.sizes.maxJunctions = 2;
  m.sizes.maxTanks = 2;
  m.sizes.maxLinks = 7;
  m.sizes.maxPumps = 1;
  m.sizes.maxValves = 4;
  m.sizes.maxPatterns = 2;
  m.sizes.maxCurves = 1;
  m.sizes.maxControls = 2;
  if (allocateTables(m) != 0) return;
  m.counts.nodeCount = 4;
  m.counts.junctionCount = 2;
  m.counts.tankCount = 2;
  m.counts.linkCount = 7;
  m.counts.pipeLinkCount = 2;
  m.counts.pumpCount = 1;
  m.counts.valveCount = 4;
  m.counts.patternCount = 2;
  m.counts.curveCount = 1;
  m.counts.controlCount = 2;

  setUnitFactors(m, si);
  m.options.headlossFormula = 0;
  m.options.frictionExponent = 1.851851852;
  m.options.emitterHeadlossExponent = 2.0;
  m.options.demandMultiplier = 1.0;
  m.options.maxTrials = 200;
  m.options.hydraulicAccuracy = 0.001;
  m.options.qualityTolerance = 0.01;
  m.options.chemicalName = "Chemical";
  m.options.chemicalUnits = "mg/L";
  m.times.duration = 86400;
  m.times.hydraulicStep = 3600;
  m.times.patternStep = 3600;
  m.times.reportStep = 3600;
  m.times.qualityStep = 360;
  m.times.ruleStep = 360;

  const char* nodeIds[] = {"", "J1", "J2", "T1", "R1"};
  const double elevations[] = {0, 100, 50, 200, 300};
  for (int i = 1; i <= 4; ++i) {
    nodeRecord& n = m.nodes[static_cast<std::size_t>(i)];
    n.id = nodeIds[i];
    n.elevation = elevations[i];
    n.emitterHeadlossExponent = 2.0;
    m.nodeIdTable.insert(n.id, i);
    m.nodeHeads[static_cast<std::size_t>(i)] = elevations[i];
  }
  m.nodes[1].demands = {{1.0, 1}};
  m.nodes[2].demands = {{0.5, 2}, {2.0, 1}};  // newest first: primary is 2.0

  tankRecord& t = m.tanks[1];
  t.node = 3;
  t.area = pi * 50.0 * 50.0 / 4.0;
  t.minLevel = 205.0;
  t.initialLevel = 210.0;
  t.maxLevel = 230.0;
  t.minVolume = 5.0 * t.area;
  t.initialVolume = 10.0 * t.area;
  t.maxVolume = 30.0 * t.area;
  t.volume = t.initialVolume;
  t.mixZoneVolume = 0.25 * t.maxVolume;
  tankRecord& r = m.tanks[2];
  r.node = 4;
  r.minLevel = r.initialLevel = r.maxLevel = 300.0;
  m.nodeHeads[3] = 210.0;

  struct linkSpec { const char* id; int from, to; std::uint8_t type; };
  const linkSpec links[] = {{"", 0, 0, PIPE},    {"P1", 1, 2, PIPE}, {"PU1", 4, 1, PUMP},
                            {"V1", 2, 3, PRV},   {"V2", 1, 3, FCV},  {"C1", 2, 3, CV},
                            {"G1", 1, 2, GPV},   {"V3", 2, 3, TCV}};
  for (int k = 1; k <= 7; ++k) {
    linkRecord& l = m.links[static_cast<std::size_t>(k)];
    l.id = links[k].id;
    l.fromNode = links[k].from;
    l.toNode = links[k].to;
    l.type = links[k].type;
    l.diameter = 1.0;
    l.length = 1000.0;
    l.roughness = 100.0;
    l.initialStatus = OPEN;
    m.linkStatuses[static_cast<std::size_t>(k)] = OPEN;
    m.linkIdTable.insert(l.id, k);
  }
  m.links[2].diameter = 1.0;  // pumpRecord 1
  m.links[2].roughness = 1.0;  // speed
  m.pumps[1].link = 2;
  m.links[3].roughness = 40.0 / 0.4333;  // PRV setting, ft
  m.links[4].roughness = 1.0;            // FCV setting, cfs
  m.links[6].roughness = 1.0;            // GPV curve 1
  m.links[7].roughness = 5.0;            // TCV loss coefficient

  m.patterns[0].factors = {1.0};
  m.patterns[1].id = "1";
  m.patterns[1].factors = {1.0, 1.5, 0.5};
  m.patterns[2].id = "2";
  m.patterns[2].factors = {1.2};
  m.curves[1].id = "C1";
  m.curves[1].xValues = {0.0, 10.0};
  m.curves[1].yValues = {0.0, 100.0};

  controlRecord& level = m.controls[1];  // close P1 when T1 is below 15 ft
  level.link = 1;
  level.node = 3;
  level.grade = 215.0;
  level.status = CLOSED;
  level.controlType = 0;
  controlRecord& timer = m.controls[2];  // V1 to 40 psi at 2 hours
  timer.link = 3;
  timer.time = 7200;
  timer.setting = 40.0 / 0.4333;
  timer.status = ACTIVE;
  timer.controlType = 2;

  m.flags.modelOpen = true;
}

}  // namespace valuenet
