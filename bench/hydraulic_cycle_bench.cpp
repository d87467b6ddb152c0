// A day of hourly hydraulic steps on a generated grid of the design study's
// size (270 junctions, one reservoir, one tank), from opening the solver to
// closing it: the first opening of a model, and a later one.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/headloss.h"
#include "engine/hydraulics.h"
#include "engine/model.h"
#include "engine/sparse.h"

namespace {

using namespace hydra;

// Builds in memory the grid the benchmarks time: junctions 1..rows*columns in row order, then the
// tank at junctions+1 and the reservoir at junctions+2. Every table keeps an unused entry at index
// 0, so node k lives at nodes[k].
void buildGrid(model& m, int rows, int columns) {
  const int junctions = rows * columns;
  m.counts.junctionCount = junctions;
  m.counts.tankCount = 2;
  m.counts.nodeCount = junctions + 2;
  m.nodes.assign(static_cast<std::size_t>(m.counts.nodeCount) + 1, nodeRecord{});
  m.tanks.assign(3, tankRecord{});
  m.patterns.assign(2, patternRecord{});
  m.patterns[0].factors = {1.0};
  // Twenty-four factors, one for each 3600-second pattern step of the 86400-second day;
  // patternCount counts only this pattern, with index 0 holding a flat 1.0.
  m.patterns[1].factors = {0.6, 0.5, 0.5, 0.6, 0.8, 1.0, 1.3, 1.5, 1.4, 1.2, 1.1, 1.0,
                           1.0, 0.9, 0.9, 1.0, 1.1, 1.3, 1.5, 1.4, 1.2, 1.0, 0.8, 0.7};
  m.counts.patternCount = 1;
  for (int i = 1; i <= junctions; ++i) {
    nodeRecord& n = m.nodes[static_cast<std::size_t>(i)];
    n.id = "J" + std::to_string(i);
    // Elevations cycle through 10..16: junction 9 sits at 10 + 9 % 7 = 12.
    n.elevation = 10.0 + (i % 7);
    n.demands.push_back({0.01, 1});
  }
  const int reservoir = junctions + 2;
  const int tank = junctions + 1;
  m.nodes[static_cast<std::size_t>(tank)].id = "T1";
  m.nodes[static_cast<std::size_t>(tank)].elevation = 120.0;
  m.nodes[static_cast<std::size_t>(reservoir)].id = "R1";
  m.nodes[static_cast<std::size_t>(reservoir)].elevation = 160.0;
  tankRecord& t = m.tanks[1];
  t.node = tank;
  t.area = 2000.0;
  t.minLevel = 120.0;
  t.maxLevel = 150.0;
  t.initialLevel = 135.0;
  // Volumes follow the level above the minimum. The span of 30 gives 30 x 2000 = 60000 full, and
  // the initial level of 135, 15 above 120, gives 30000.
  t.maxVolume = 30.0 * t.area;
  t.initialVolume = 15.0 * t.area;
  m.tanks[2].node = reservoir;
  // The reservoir's record sets only its levels, all at its elevation of 160, which is above the
  // tank's whole range.
  m.tanks[2].minLevel = m.tanks[2].maxLevel = m.tanks[2].initialLevel = 160.0;

  m.links.assign(1, linkRecord{});
  auto addPipe = [&](int from, int to) {
    linkRecord l;
    // The name takes the table's size before the push: the first pipe, with only the placeholder
    // present, is P1.
    l.id = "P" + std::to_string(m.links.size());
    l.fromNode = from;
    l.toNode = to;
    l.diameter = 0.5;
    l.length = 500.0;
    l.roughness = 120.0;
    m.links.push_back(l);
  };
  // Each junction links to its right and lower neighbours, giving 15 x 17 + 14 x 18 = 507 grid
  // pipes for the 15 x 18 grid.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int i = r * columns + c + 1;
      if (c + 1 < columns) addPipe(i, i + 1);
      if (r + 1 < rows) addPipe(i, i + columns);
    }
  }
  // Supply enters at the top-left corner and the tank hangs off the opposite corner, so flow
  // crosses the whole grid; that makes 509 links in all.
  addPipe(reservoir, 1);
  addPipe(junctions, tank);
  m.counts.linkCount = static_cast<int>(m.links.size()) - 1;
  m.counts.pipeLinkCount = m.counts.linkCount;

  const auto nodes = static_cast<std::size_t>(m.counts.nodeCount) + 1;
  const auto links = static_cast<std::size_t>(m.counts.linkCount) + 1;
  m.nodeHeads.assign(nodes, 0.0);
  m.nodeDemands.assign(nodes, 0.0);
  m.nodeQualities.assign(nodes, 0.0);
  m.linkFlows.assign(links, 0.0);
  m.linkSettings.assign(links, 0.0);
  m.linkStatuses.assign(links, OPEN);
  // Pumps, valves, controls and curves get only their index-0 entry: the network has none.
  m.pumps.assign(1, pumpRecord{});
  m.valves.assign(1, valveRecord{});
  m.controls.assign(1, controlRecord{});
  m.curves.assign(1, curveRecord{});
  m.unitFactors.fill(1.0);
  m.options.maxTrials = 200;
  m.options.extraTrials = -1;
  m.options.hydraulicAccuracy = 0.001;
  m.options.demandMultiplier = 1.0;
  m.options.specificGravity = 1.0;
  m.options.pumpEfficiency = 75.0;
  m.options.frictionExponent = 1.852;
  m.options.resistanceTolerance = 1e-7;
  m.options.headTolerance = 0.0005;
  m.options.flowTolerance = 0.0001;
  m.options.checkFrequency = 2;
  m.options.maxCheck = 10;
  m.times.hydraulicStep = m.times.patternStep = m.times.reportStep = 3600;
  m.times.duration = 86400;
  // Resistances are computed once here, after every pipe and option is in place, so the timed loop
  // does not pay for them.
  for (int k = 1; k <= m.counts.linkCount; ++k) computeResistance(m, k);
}

// The model is built once, outside the timing; each iteration takes the solver through the whole
// day, from opening to closing.
void runDays(benchmark::State& state, bool firstOpening) {
  model m;
  buildGrid(m, 15, 18);
  for (auto _ : state) {
    if (firstOpening) freeSparse(m);  // as a newly opened model: ordered again
    if (openHydraulicSolver(m) != 0) state.SkipWithError("open failed");
    initHydraulicState(m, 1);
    std::int32_t step = 0;
    do {
      std::int32_t t = 0;
      if (runHydraulicStep(m, &t) > 100) state.SkipWithError("step failed");
      (void)nextHydraulicStep(m, &step);
    } while (step > 0);
    closeHydraulicSolver(m);
  }
}

// The first run of a model orders the network; later runs (the study's week
// after its day) take the structure up again.
void dayOfHourlySteps(benchmark::State& state) { runDays(state, true); }
void laterDayOfHourlySteps(benchmark::State& state) { runDays(state, false); }
BENCHMARK(dayOfHourlySteps)->Unit(benchmark::kMillisecond);
BENCHMARK(laterDayOfHourlySteps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
