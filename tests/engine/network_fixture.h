/*
 * Builds a small hydraulic network straight into a model, so solver code can run without the input
 * reader. Each element method appends a record to a model table and bumps the matching count.
 * Every table keeps an unused slot 0, so the indices returned start at 1. open() must be called
 * once, after all elements are added, to turn the records into a solvable starting state. After a
 * solver call, head, flow and status read results back by index, with no range check.
 */
#pragma once
// A small network built directly in a test, in internal units (ft, cfs) with
// all unit factors 1: junctions first, then reservoirs and tanks, then links.
// open() sizes the solver arrays, computes resistances, builds the sparse
// structure and sets the starting state the hydraulic cycle would set.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/headloss.h"
#include "engine/model.h"
#include "engine/sparse.h"

namespace testnet {

class network {
 public:
  // The model being built; tests pass it to engine functions directly, and open() fills its
  // hydraulic arrays.
  hydra::model m;

  // Formula 0 gets friction exponent 1.852 and any other value gets 2.0; the solver runs to
  // accuracy 1e-9 with up to 200 trials.
  explicit network(int formula = 0) {
    auto& o = m.options;
    o.headlossFormula = static_cast<std::uint8_t>(formula);
    o.frictionExponent = formula == 0 ? 1.852 : 2.0;
    o.maxTrials = 200;
    o.extraTrials = -1;
    o.hydraulicAccuracy = 1e-9;
    o.checkFrequency = 2;
    o.maxCheck = 10;
    o.dampLimit = 0.0;
    o.headTolerance = 0.0005;
    o.flowTolerance = 0.0001;
    o.resistanceTolerance = 1e-7;
    o.viscosity = 1.1e-5;  // ft2/s, water near 20 C
    // With every unit factor at 1, builder values are used as internal ft and cfs unchanged.
    m.unitFactors.fill(1.0);
    // One default record per table fills slot 0, so the first element added gets index 1.
    m.nodes.resize(1);
    m.links.resize(1);
    m.tanks.resize(1);
    m.pumps.resize(1);
    m.valves.resize(1);
    m.controls.resize(1);
    m.curves.resize(1);
    demands_.resize(1);
  }

  int junction(double elevation, double demand = 0.0) {
    // A node's index is nodeCount + 1 when it is added, so a junction added after a tank would get
    // an index above the tank's.
    if (m.counts.tankCount > 0) throw std::logic_error("junctions come before tanks");
    hydra::nodeRecord n;
    // nodes.size() before the push equals the new index, so the first junction is named J1 and has
    // index 1.
    n.id = "J" + std::to_string(m.nodes.size());
    n.elevation = elevation;
    m.nodes.push_back(n);
    demands_.push_back(demand);
    ++m.counts.junctionCount;
    return ++m.counts.nodeCount;
  }

  int reservoir(double head) { return tank(head, 0.0, head, head); }

  int tank(double level, double area, double minLevel, double maxLevel) {
    hydra::nodeRecord n;
    n.id = "T" + std::to_string(m.nodes.size());
    // A reservoir uses its head as elevation; a tank uses its minimum level. open() starts every
    // tank node's head at initialLevel, so level is an absolute head.
    n.elevation = area == 0.0 ? level : minLevel;
    m.nodes.push_back(n);
    demands_.push_back(0.0);
    hydra::tankRecord t;
    t.node = ++m.counts.nodeCount;
    t.area = area;
    t.initialLevel = level;
    t.minLevel = minLevel;
    t.maxLevel = maxLevel;
    m.tanks.push_back(t);
    ++m.counts.tankCount;
    return t.node;
  }

  int pipe(int from, int to, double length, double diameter, double roughness, double minorLoss = 0.0,
           std::uint8_t type = hydra::PIPE) {
    hydra::linkRecord l;
    l.fromNode = from;
    l.toNode = to;
    l.length = length;
    l.diameter = diameter;
    l.roughness = roughness;
    l.minorLoss = minorLoss;
    l.type = type;
    return addLink(l);
  }

  int valve(std::uint8_t type, int from, int to, double diameter, double setting, double minorLoss = 0.0) {
    hydra::linkRecord l;
    l.fromNode = from;
    l.toNode = to;
    l.diameter = diameter;
    // open() copies roughness into the link setting, so the valve setting is stored here.
    l.roughness = setting;
    l.minorLoss = minorLoss;
    l.type = type;
    const int k = addLink(l);
    m.valves.push_back({k});
    ++m.counts.valveCount;
    return k;
  }

  // A pump with a head curve h = shutoff - coefficient q^exponent (power function).
  int pump(int from, int to, double shutoff, double coefficient, double exponent, double designFlow) {
    hydra::pumpRecord p;
    p.curveType = 1;
    // The record holds the shutoff head negated, while maxHead holds it positive.
    p.shutoffHead = -shutoff;
    p.curveCoefficient = coefficient;
    p.curveExponent = exponent;
    p.initialFlow = designFlow;
    p.maxHead = shutoff;
    m.pumps.push_back(p);
    ++m.counts.pumpCount;
    hydra::linkRecord l;
    l.fromNode = from;
    l.toNode = to;
    // The diameter field carries the pump's index in m.pumps; open() reads it back with lround to
    // find the initial flow.
    l.diameter = static_cast<double>(m.counts.pumpCount);
    // open() takes roughness as the starting speed, so 1.0 starts the pump at designFlow.
    l.roughness = 1.0;
    l.type = hydra::PUMP;
    const int k = addLink(l);
    m.pumps.back().link = k;
    return k;
  }

  void open() {
    const auto nodes = static_cast<std::size_t>(m.counts.nodeCount + 1);
    const auto links = static_cast<std::size_t>(m.counts.linkCount + 1);
    for (int k = 1; k <= m.counts.linkCount; ++k) hydra::computeResistance(m, k);
    if (hydra::createSparseMatrix(m) != 0) throw std::runtime_error("sparse set-up failed");
    auto& h = m.hydraulics;
    h.matrixDiagonal.assign(nodes, 0.0);
    h.rightHandSide.assign(nodes, 0.0);
    // coefficientCount is set by createSparseMatrix, so this sizing must follow the sparse set-up.
    h.matrixOffDiagonal.assign(static_cast<std::size_t>(m.sparse.coefficientCount + 1), 0.0);
    h.inverseGradients.assign(links, 0.0);
    h.flowCorrections.assign(links, 0.0);
    // flowBalance is indexed by both nodes and links, so it takes the larger size.
    h.flowBalance.assign(std::max(nodes, links), 0.0);
    h.emitterFlows.assign(nodes, 0.0);
    h.linkSteps.assign(links, 0.0);
    h.leakSteps.assign(links, 0.0);
    h.demandSteps.assign(nodes, 0.0);
    h.leakageSteps.assign(nodes, 0.0);
    h.laws.assign(nodes, {});
    h.demandPoints.assign(nodes, {});
    h.leakagePoints.assign(nodes, {});
    h.leakPoints.assign(links, {});
    h.pipeLaws.assign(links, {});
    h.trialStart = {std::vector<double>(links), std::vector<double>(links), std::vector<double>(nodes),
                    std::vector<double>(nodes), std::vector<double>(nodes)};
    h.pddStatus.assign(nodes, 2);
    m.nodeHeads.assign(nodes, 0.0);
    // demands_ is copied whole, slot 0 included, so nodeDemands is indexed by node.
    m.nodeDemands.assign(demands_.begin(), demands_.end());
    m.linkFlows.assign(links, 0.0);
    m.linkSettings.assign(links, 0.0);
    m.linkStatuses.assign(links, 0);
    for (int i = 1; i <= m.counts.nodeCount; ++i) {
      m.nodeHeads[static_cast<std::size_t>(i)] =
          m.isJunction(i) ? m.nodes[static_cast<std::size_t>(i)].elevation
                          : m.tanks[static_cast<std::size_t>(m.tankIndex(i))].initialLevel;
    }
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const auto& l = m.links[static_cast<std::size_t>(k)];
      auto& status = m.linkStatuses[static_cast<std::size_t>(k)];
      auto& setting = m.linkSettings[static_cast<std::size_t>(k)];
      status = l.initialStatus;
      setting = l.roughness;
      // A PRV, PSV or FCV with a setting starts ACTIVE, whatever its initial status.
      if ((l.type == hydra::PRV || l.type == hydra::PSV || l.type == hydra::FCV) && setting != hydra::missingValue)
        status = hydra::ACTIVE;
      double& flow = m.linkFlows[static_cast<std::size_t>(k)];
      if (status <= hydra::CLOSED)
        flow = 1e-5;
      else if (l.type == hydra::PUMP)
        flow = setting * m.pumps[static_cast<std::size_t>(std::lround(l.diameter))].initialFlow;
      else
        flow = 3.141592654 * l.diameter * l.diameter / 4.0;
    }
  }

  double head(int node) const { return m.nodeHeads[static_cast<std::size_t>(node)]; }
  double flow(int link) const { return m.linkFlows[static_cast<std::size_t>(link)]; }
  std::uint8_t status(int link) const { return m.linkStatuses[static_cast<std::size_t>(link)]; }

 private:
  int addLink(hydra::linkRecord l) {
    l.id = "L" + std::to_string(m.links.size());
    m.links.push_back(l);
    return ++m.counts.linkCount;
  }
  // Demand per node in cfs, padded like the tables; open() copies it into m.nodeDemands.
  std::vector<double> demands_;
};

}  // namespace testnet
