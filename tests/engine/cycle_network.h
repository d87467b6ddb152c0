/*
 * Builds a hydra::model by hand. The constructor puts a placeholder at index 0 of every table, so
 * each add method appends its record and the matching head, demand, flow, setting or status entry,
 * and returns the new 1-based index. Add junctions first, then tanks and reservoirs, then links,
 * and call buildAdjacency after the last link. captureReport sends report output to a temporary
 * file that lines() reads back and the destructor closes. The accessors at the end return
 * references into the state vectors, so a test can set heads, demands, flows or statuses directly
 * between calls.
 */
#pragma once
// A small network built directly in the model, for tests of the hydraulic
// cycle and the warning pass: units are internal (all unit factors 1), nodes
// are added junctions first, and the adjacency lists are built the way the
// solver's set-up lists them (every link at both ends, newest first).

#include <cstdio>
#include <string>
#include <vector>

#include "engine/model.h"

namespace testnet {

struct smallNetwork {
  hydra::model m;
  std::FILE* report = nullptr;

  // Each table gets one placeholder entry, so real records start at index 1 and each count equals
  // the last index; pattern 0 is given a single factor of 1.0.
  smallNetwork() {
    using namespace hydra;
    m.nodes.resize(1);
    m.links.resize(1);
    m.tanks.resize(1);
    m.pumps.resize(1);
    m.valves.resize(1);
    m.controls.resize(1);
    m.patterns.resize(1);
    m.patterns[0].factors = {1.0};
    m.curves.resize(1);
    m.nodeHeads.resize(1);
    m.nodeDemands.resize(1);
    m.nodeQualities.resize(1);
    m.linkFlows.resize(1);
    m.linkSettings.resize(1);
    m.linkStatuses.resize(1);
    m.unitFactors.fill(1.0);
    m.options.maxTrials = 200;
    m.options.extraTrials = -1;
    m.options.hydraulicAccuracy = 0.001;
    m.options.demandMultiplier = 1.0;
    m.options.specificGravity = 1.0;
    m.options.pumpEfficiency = 75.0;
    m.times.hydraulicStep = 3600;
    m.times.patternStep = 3600;
    m.times.reportStep = 3600;
    m.times.duration = 86400;
    m.report.messagesOn = 1;
    m.flags.modelOpen = true;
  }
  ~smallNetwork() {
    if (report != nullptr) std::fclose(report);
  }
  smallNetwork(const smallNetwork&) = delete;
  smallNetwork& operator=(const smallNetwork&) = delete;

  // The node's head starts at its elevation. Since index 0 is taken, the returned index is the new
  // node count: the first node added gets 1.
  int addNode(const std::string& id, double elevation) {
    hydra::nodeRecord n;
    n.id = id;
    n.elevation = elevation;
    n.emitterHeadlossExponent = 2.0;
    m.nodes.push_back(n);
    m.nodeHeads.push_back(elevation);
    m.nodeDemands.push_back(0.0);
    m.nodeQualities.push_back(0.0);
    m.counts.nodeCount += 1;
    return m.counts.nodeCount;
  }
  // Junctions must all come before the first tank or reservoir.
  int junction(const std::string& id, double elevation, double baseDemand = 0.0) {
    const int i = addNode(id, elevation);
    m.counts.junctionCount += 1;
    // Both the demand record and the current demand start at the base demand, so a test sees it
    // before any solve.
    m.nodes.back().demands.push_back({baseDemand, 0});
    m.nodeDemands.back() = baseDemand;
    return i;
  }
  // Levels are heads (ft); a cylindrical tank with its minimum volume 0.
  int tank(const std::string& id, double elevation, double area, double minLevel,
           double maxLevel, double initialLevel) {
    const int i = addNode(id, elevation);
    hydra::tankRecord t;
    t.node = i;
    t.area = area;
    t.minLevel = minLevel;
    t.maxLevel = maxLevel;
    t.initialLevel = initialLevel;
    t.minVolume = 0.0;
    // Volumes are measured from the minimum level: levels 2 to 12 with area 50 give a maximum
    // volume of 500, and an initial level of 7 gives 250.
    t.maxVolume = (maxLevel - minLevel) * area;
    t.initialVolume = (initialLevel - minLevel) * area;
    t.volume = t.initialVolume;
    m.tanks.push_back(t);
    m.counts.tankCount += 1;
    m.nodeHeads[static_cast<std::size_t>(i)] = initialLevel;
    return i;
  }
  int reservoir(const std::string& id, double head) {
    // A reservoir is a tank record whose minimum, maximum and initial levels all equal its head,
    // which is also its elevation.
    const int i = addNode(id, head);
    hydra::tankRecord t;
    t.node = i;
    t.minLevel = t.maxLevel = t.initialLevel = head;
    m.tanks.push_back(t);
    m.counts.tankCount += 1;
    return i;
  }
  // The setting is stored both as the link's roughness and as its current setting. Links at or
  // below CLOSED start with a flow of 1e-5, all others with 0.5.
  int link(const std::string& id, std::uint8_t type, int from, int to,
           std::uint8_t status = hydra::OPEN, double setting = 100.0) {
    hydra::linkRecord l;
    l.id = id;
    l.type = type;
    l.fromNode = from;
    l.toNode = to;
    l.diameter = 1.0;
    l.length = 100.0;
    l.roughness = setting;
    l.initialStatus = status;
    m.links.push_back(l);
    m.linkFlows.push_back(status <= hydra::CLOSED ? 1e-5 : 0.5);
    m.linkSettings.push_back(setting);
    m.linkStatuses.push_back(status);
    m.counts.linkCount += 1;
    const int k = m.counts.linkCount;
    if (type == hydra::PUMP) {
      hydra::pumpRecord p;
      p.link = k;
      p.initialFlow = 1.0;
      p.maxFlow = 2.0;
      m.pumps.push_back(p);
      m.counts.pumpCount += 1;
      // For a pump the diameter field holds its pump number, and its roughness and setting are
      // reset to 1.0.
      m.links.back().diameter = m.counts.pumpCount;
      m.links.back().roughness = 1.0;
      m.linkSettings.back() = 1.0;
    } else if (type >= hydra::PRV) {
      m.valves.push_back({k});
      m.counts.valveCount += 1;
    }
    return k;
  }
  // The id uses the table size before the push: the first added pattern is "P1", and its returned
  // index is also 1.
  int pattern(std::vector<double> factors) {
    hydra::patternRecord p;
    p.id = "P" + std::to_string(m.patterns.size());
    p.factors = std::move(factors);
    m.patterns.push_back(p);
    m.counts.patternCount += 1;
    return m.counts.patternCount;
  }
  int control(std::uint8_t type, int link, std::uint8_t status, double setting, int node,
              double grade, std::int32_t time) {
    hydra::controlRecord c;
    c.controlType = type;
    c.link = link;
    c.status = status;
    c.setting = setting;
    c.node = node;
    c.grade = grade;
    c.time = time;
    m.controls.push_back(c);
    m.counts.controlCount += 1;
    return m.counts.controlCount;
  }

  // Every list is rebuilt from scratch with one (neighbour, link) entry at each end of each link,
  // inserted at the front. Links 1 and 2 both leaving node 1 give node 1 the list [link 2, link
  // 1].
  void buildAdjacency() {
    auto& lists = m.sparse.adjacencyLists;
    lists.assign(static_cast<std::size_t>(m.counts.nodeCount) + 1, {});
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const hydra::linkRecord& l = m.links[static_cast<std::size_t>(k)];
      auto& from = lists[static_cast<std::size_t>(l.fromNode)];
      auto& to = lists[static_cast<std::size_t>(l.toNode)];
      from.insert(from.begin(), {l.toNode, k});
      to.insert(to.begin(), {l.fromNode, k});
    }
  }

  void captureReport() {
    report = std::tmpfile();
    m.files.reportFile = report;
  }
  // The report lines written so far (each line is written as "\n  " + text).
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    if (report == nullptr) return out;
    std::fflush(report);
    std::rewind(report);
    std::string all;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, report)) > 0) all.append(buffer, n);
    std::fseek(report, 0, SEEK_END);
    std::size_t pos = 0;
    while ((pos = all.find("\n  ", pos)) != std::string::npos) {
      pos += 3;
      const std::size_t end = all.find("\n  ", pos);
      out.push_back(all.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    }
    return out;
  }
  double& demand(int node) { return m.nodeDemands[static_cast<std::size_t>(node)]; }
  double& head(int node) { return m.nodeHeads[static_cast<std::size_t>(node)]; }
  std::uint8_t& status(int link) { return m.linkStatuses[static_cast<std::size_t>(link)]; }
  double& flow(int link) { return m.linkFlows[static_cast<std::size_t>(link)]; }
  hydra::tankRecord& tankOf(int node) { return m.tanks[static_cast<std::size_t>(m.tankIndex(node))]; }
};

}  // namespace testnet
