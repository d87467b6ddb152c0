#pragma once
// A small network built directly in memory for the file and report tests:
// junctions J1, J2, tank T1 and reservoir R1; pipe P1 (R1-J1), pump PU1
// (J1-J2), PRV V1 (J2-T1) and pipe P2 (J2-T1, closed). US units with every
// unit factor 1 except where a test changes it.

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/model.h"

namespace hydra::testnet {

inline void buildSmallNetwork(model& m, const std::filesystem::path& tempDir) {
  m = model{};
  m.files.tempDirectory = tempDir.string();
  m.counts.junctionCount = 2;
  m.counts.tankCount = 2;
  m.counts.nodeCount = 4;
  m.counts.linkCount = 4;
  m.counts.pipeLinkCount = 2;
  m.counts.pumpCount = 1;
  m.counts.valveCount = 1;

  m.nodes.resize(5);
  const char* nodeIds[] = {"", "J1", "J2", "T1", "R1"};
  const double elevations[] = {0, 10, 20, 100, 150};
  for (int i = 1; i <= 4; ++i) {
    m.nodes[static_cast<std::size_t>(i)].id = nodeIds[i];
    m.nodes[static_cast<std::size_t>(i)].elevation = elevations[i];
  }
  m.tanks.resize(3);
  m.tanks[1].node = 3;
  m.tanks[1].area = 314.0;
  m.tanks[2].node = 4;
  m.tanks[2].area = 0.0;

  m.links.resize(5);
  struct linkRow { const char* id; int from, to; linkType type; double diameter, length; };
  const linkRow links[] = {{"", 0, 0, PIPE, 0, 0},
                        {"P1", 4, 1, PIPE, 1.0, 1000.0},
                        {"PU1", 1, 2, PUMP, 1.0, 0.0},
                        {"V1", 2, 3, PRV, 0.5, 0.0},
                        {"P2", 2, 3, PIPE, 0.5, 500.0}};
  for (int k = 1; k <= 4; ++k) {
    linkRecord& l = m.links[static_cast<std::size_t>(k)];
    l.id = links[k].id;
    l.fromNode = links[k].from;
    l.toNode = links[k].to;
    l.type = links[k].type;
    l.diameter = links[k].diameter;
    l.length = links[k].length;
  }
  m.pumps.resize(2);
  m.pumps[1].link = 2;
  m.valves.resize(2);
  m.valves[1].link = 3;

  m.nodeDemands = {0, 1.5, 0.5, -2.0, 0.0};
  m.nodeHeads = {0, 140.0, 180.0, 110.0, 150.0};
  m.nodeQualities = {0, 0.1, 0.2, 0.3, 0.4};
  m.linkFlows = {0, 2.0, 2.0, 1.5, 0.25};
  m.linkStatuses = {0, OPEN, OPEN, ACTIVE, CLOSED};
  m.linkSettings = {0, missingValue, 1.0, 60.0, missingValue};

  m.times.duration = 7200;
  m.times.hydraulicStep = 3600;
  m.times.reportStep = 3600;
  m.times.reportStart = 0;
  m.unitFactors.fill(1.0);
  m.options.titleLines = {"Small network", "", ""};
  m.files.inputFileName = "small.inp";
}

}  // namespace hydra::testnet
