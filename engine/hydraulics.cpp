#include "engine/hydraulics.h"

#include <cmath>

#include "engine/model.h"
#include "engine/setup.h"

namespace hydra {

namespace {
constexpr double pi = 3.141592654;
}

// ---- completed by the hydraulic cycle component ----
int openHydraulicSolver(model&) { return 0; }
void initHydraulicState(model&, int) {}
int runHydraulicStep(model&, std::int32_t* time) {
  if (time != nullptr) *time = 0;
  return 0;
}
int nextHydraulicStep(model&, std::int32_t* step) {
  if (step != nullptr) *step = 0;
  return 0;
}
void closeHydraulicSolver(model&) {}
double currentDemand(const model&, int) { return 0.0; }
void updateDemands(model&) {}
int applyControls(model&) { return 0; }
void pumpEnergy(const model&, int, double& kw, double& efficiency) {
  kw = 0.0;
  efficiency = 0.0;
}

// ---- tanks and link states, used by the interface and the reader ----

double tankVolume(const model& m, int tank, double head) {
  const tankRecord& t = m.tanks[static_cast<std::size_t>(tank)];
  if (t.volumeCurve == 0) return t.minVolume + (head - t.minLevel) * t.area;
  // Volume curves are kept in user units: x level above the bottom, y volume.
  const curveRecord& c = m.curves[static_cast<std::size_t>(t.volumeCurve)];
  const double elevation = m.nodes[static_cast<std::size_t>(t.node)].elevation;
  return interpolate(c.pointCount(), c.xValues.data(), c.yValues.data(),
                     (head - elevation) * m.unitFactors[HEAD]) /
         m.unitFactors[VOLUME];
}

double tankHead(const model& m, int tank, double volume) {
  const tankRecord& t = m.tanks[static_cast<std::size_t>(tank)];
  if (t.volumeCurve == 0) return t.minLevel + (volume - t.minVolume) / t.area;
  const curveRecord& c = m.curves[static_cast<std::size_t>(t.volumeCurve)];
  const double elevation = m.nodes[static_cast<std::size_t>(t.node)].elevation;
  return elevation + interpolate(c.pointCount(), c.yValues.data(), c.xValues.data(),
                                 volume * m.unitFactors[VOLUME]) /
                         m.unitFactors[HEAD];
}

void initLinkFlow(model& m, int link, std::uint8_t status, double setting) {
  const linkRecord& l = m.links[static_cast<std::size_t>(link)];
  double& flow = m.linkFlows[static_cast<std::size_t>(link)];
  if (status == CLOSED) {
    flow = 1e-5;
  } else if (l.type == PUMP) {
    const auto pump = static_cast<std::size_t>(std::floor(l.diameter + 0.5));
    flow = setting * m.pumps[pump].initialFlow;
  } else {
    flow = pi * l.diameter * l.diameter / 4.0;
  }
}

void setLinkStatus(model& m, int link, int value, std::uint8_t& status, double& setting) {
  const std::uint8_t type = m.links[static_cast<std::size_t>(link)].type;
  const bool controlValve = type == PRV || type == PSV || type == PBV || type == FCV || type == TCV;
  if (value == 1) {
    if (type == PUMP) setting = 1.0;
    if (controlValve) setting = missingValue;
    status = OPEN;
  } else if (value == 0) {
    if (type == PUMP) setting = 0.0;
    if (controlValve) setting = missingValue;
    status = CLOSED;
  }
}

void setLinkSetting(model& m, int link, double value, std::uint8_t& status, double& setting) {
  const std::uint8_t type = m.links[static_cast<std::size_t>(link)].type;
  if (type == PUMP) {
    setting = value;
    if (value > 0.0 && status <= CLOSED) status = OPEN;
    if (value == 0.0 && status > CLOSED) status = CLOSED;
  } else if (type == FCV) {
    setting = value;
    status = ACTIVE;
  } else {
    if (setting == missingValue && status <= CLOSED) status = OPEN;
    setting = value;
  }
}

}  // namespace hydra
