#pragma once
// Networks for the quality tests, built in memory, with a hydraulics file
// written directly by its layout so that the tests do not depend on the
// hydraulic solver. Every pipe has a diameter of 1 ft and the length that
// gives it the volume asked for; every unit factor is 1.

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/model.h"
#include "engine/quality.h"

namespace hydra::qualitytest {

// Hydraulic state from `start` (s) on: demands per node and flows per link,
// both indexed from 1 (entry 0 unused).
struct phase {
  std::int32_t start = 0;
  std::vector<double> demands;
  std::vector<double> flows;
};

class network {
 public:
  // Nodes 1..junctions are junctions, the next `tanks` nodes tanks or
  // reservoirs (reservoirs by default: area 0).
  network(int junctions, int tanks, std::uint8_t qualityType) {
    m.counts.junctionCount = junctions;
    m.counts.tankCount = tanks;
    m.counts.nodeCount = junctions + tanks;
    m.nodes.resize(static_cast<std::size_t>(m.counts.nodeCount + 1));
    m.tanks.resize(static_cast<std::size_t>(tanks + 1));
    for (int t = 1; t <= tanks; ++t) m.tanks[static_cast<std::size_t>(t)].node = junctions + t;
    m.links.resize(1);
    m.patterns.resize(1);
    m.patterns[0].factors = {1.0};
    m.options.qualityType = qualityType;
    m.options.qualityTolerance = 0.01;
    m.options.bulkOrder = m.options.wallOrder = m.options.tankOrder = 1.0;
    m.options.viscosity = 1.1e-5;
    m.options.diffusivity = 1.3e-8;
    m.unitFactors.fill(1.0);
    m.times.hydraulicStep = 3600;
    m.times.qualityStep = 300;
    m.times.reportStep = 3600;
    m.times.duration = 24 * 3600;
  }

  int addPipe(int from, int to, double volume) {
    linkRecord l;
    l.fromNode = from;
    l.toNode = to;
    l.diameter = 1.0;
    l.length = volume / 0.785398;
    m.links.push_back(l);
    return ++m.counts.linkCount;
  }

  tankRecord& tank(int node) { return m.tanks[static_cast<std::size_t>(m.tankIndex(node))]; }
  // A tank of constant cross-section holding `volume` at the start.
  void makeTank(int node, double volume, std::uint8_t mixModel, double mixZone = 0.0) {
    tankRecord& t = tank(node);
    t.area = 100.0;
    t.initialVolume = t.volume = volume;
    t.mixModel = mixModel;
    t.mixZoneVolume = mixZone;
  }

  std::vector<double> nodeValues() const { return std::vector<double>(static_cast<std::size_t>(m.counts.nodeCount + 1), 0.0); }
  std::vector<double> linkValues() const { return std::vector<double>(static_cast<std::size_t>(m.counts.linkCount + 1), 0.0); }

  // Writes one record per hydraulic step up to the duration (the last with
  // time step 0), each holding the phase in force, and opens the file for
  // replay. A `cut` above 0 takes that many bytes off the end.
  void writeHydraulics(const std::vector<phase>& phases, long cut = 0) {
    const std::size_t n = static_cast<std::size_t>(m.counts.nodeCount);
    const std::size_t l = static_cast<std::size_t>(m.counts.linkCount);
    m.nodeDemands.assign(n + 1, 0.0);
    m.nodeHeads.assign(n + 1, 0.0);
    m.nodeQualities.assign(n + 1, 0.0);
    m.linkFlows.assign(l + 1, 0.0);
    m.linkSettings.assign(l + 1, 0.0);
    m.linkStatuses.assign(l + 1, 3);
    std::vector<unsigned char> bytes;
    auto putInt = [&](std::int32_t v) {
      const auto u = static_cast<std::uint32_t>(v);
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(u >> (8 * b)));
    };
    auto putFloat = [&](double v) {
      const float f = static_cast<float>(v);
      std::uint32_t u = 0;
      static_assert(sizeof u == sizeof f);
      std::memcpy(&u, &f, sizeof u);
      putInt(static_cast<std::int32_t>(u));
    };
    for (std::int32_t v : {516114521, 200, m.counts.nodeCount, m.counts.linkCount, m.counts.tankCount, 0, 0,
                           m.times.duration}) {
      putInt(v);
    }
    const std::int32_t h = m.times.hydraulicStep;
    for (std::int32_t t = 0, step = 0;; t += step) {
      const phase* p = &phases.front();
      for (const phase& q : phases) {
        if (q.start <= t) p = &q;
      }
      putInt(t);
      for (std::size_t i = 1; i <= n; ++i) putFloat(p->demands[i]);
      for (std::size_t i = 1; i <= n; ++i) putFloat(0.0);
      for (std::size_t k = 1; k <= l; ++k) putFloat(p->flows[k]);
      for (std::size_t k = 1; k <= l; ++k) putFloat(p->flows[k] == 0.0 ? 2.0 : 3.0);
      for (std::size_t k = 1; k <= l; ++k) putFloat(-1e10);
      step = std::min(h, m.times.duration - t);
      putInt(step);
      if (step == 0) break;
    }
    bytes.push_back(26);
    if (cut > 0) bytes.resize(bytes.size() - static_cast<std::size_t>(cut));
    m.files.hydraulicsFile.reset(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), m.files.hydraulicsFile.get());
    std::fflush(m.files.hydraulicsFile.get());
    m.files.hydraulicsOffset = 32;
    m.flags.hydraulicsSaved = true;
  }

  // Opens and initialises the solver; true on success.
  bool start() { return openQualitySolver(m) == 0 && initQualitySolver(m) == 0; }

  // Drives the run with qualityRun and qualityNext to its end, calling
  // `seen`(time) at every time the run reports. Returns the last code.
  template <class F>
  int run(F&& seen) {
    std::int32_t step = 0;
    int code = 0;
    do {
      std::int32_t t = 0;
      code = qualityRun(m, &t);
      if (code != 0) return code;
      seen(t);
      code = qualityNext(m, &step);
      if (code != 0) return code;
    } while (step > 0);
    return code;
  }

  double quality(int node) const { return m.nodeQualities[static_cast<std::size_t>(node)]; }

  model m;
};

}  // namespace hydra::qualitytest
