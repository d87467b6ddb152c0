// Lagrangian transport: segment lists along the links, mixing of the
// arriving water at each node, source inputs and release of the mixed water
// into the outgoing links.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/model.h"
#include "engine/quality.h"

namespace hydra {

namespace {

constexpr std::uint8_t qualityChemical = 1;
constexpr std::uint8_t qualityAge = 2;
constexpr std::uint8_t qualityTrace = 3;

enum sourceKind : std::uint8_t { CONCEN = 0, MASS = 1, SETPOINT = 2, FLOWPACED = 3 };

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Quality of a node for a fresh segment: a tank's own quality for a tank or
// reservoir node.
double nodeQualityForSegment(const model& m, int node) {
  if (node > m.counts.junctionCount) return m.tanks[at(node - m.counts.junctionCount)].concentration;
  return m.nodeQualities[at(node)];
}

void emptyList(model& m, int entry) {
  // Only called right after the pool was rewound: the old segments are
  // forgotten, never handed back to the free list.
  m.quality.firstSegments[at(entry)] = nullptr;
  m.quality.lastSegments[at(entry)] = nullptr;
}

// Source strength at the current quality time, per second for mass sources.
double sourceStrength(const model& m, const sourceRecord& source) {
  double s = source.sourceQuality;
  if (source.sourceType == MASS) {
    s /= 60.0;
  } else if (m.unitFactors[QUALITY] != 0.0) {
    s /= m.unitFactors[QUALITY];
  }
  if (source.pattern > 0 && source.pattern < static_cast<int>(m.patterns.size()) &&
      m.times.patternStep > 0) {
    const patternRecord& p = m.patterns[at(source.pattern)];
    if (p.factorCount() > 0) {
      const std::int64_t period =
          (static_cast<std::int64_t>(m.times.qualityTime) + m.times.patternStart) / m.times.patternStep;
      s *= p.factors[static_cast<std::size_t>(period % p.factorCount())];
    }
  }
  return s;
}

// Water leaving the downstream end of one link over a step (a volume v
// > 0): the node's sums stay in registers while this link adds to them, in
// the same order as ever. A node that receives no flow takes the mean
// quality of the segments that touched it before this outflow: the link
// notes what the outflow changes.
inline void drawLink(segmentRing::cursor& ring, qualityPath& path, double v, double linkShift,
                     std::uint32_t step, nodeInflow* inflows) {
  path.drawnStep = step;
  path.headQuality = ring.front().quality;
  const int i = path.downstream;
  double volumeIn = inflows[i].volume;
  double massIn = inflows[i].mass;
  ring.draw(v, linkShift, volumeIn, massIn);
  inflows[i] = nodeInflow{volumeIn, massIn};
}

// Water of quality c entering the upstream end of one link with flow over a
// step (a volume v): it joins the last segment when their qualities are
// within the tolerance. False when no memory is left for the segment.
inline bool fillLink(segmentRing& ring, segmentRing::cursor& c, const qualityPath& path, double v,
                     double quality, double linkShift, double tolerance) {
  if (c.empty()) return ring.pushBack(c, path.volume, quality - linkShift);
  segmentRing::segment& last = c.back();
  const double lastQuality = last.quality + linkShift;
  if (std::fabs(lastQuality - quality) < tolerance) {
    last.quality = (lastQuality * last.volume + quality * v) / (last.volume + v) - linkShift;
    last.volume += v;
    return true;
  }
  return ring.pushBack(c, v, quality - linkShift);
}

// Water leaving the downstream end of each link. With `everyLinkAges`,
// every link has non-zero length and shares the age shift.
template <bool everyLinkAges>
void drawOutflows(model& m, double dt) {
  qualityState& q = m.quality;
  const std::uint32_t step = q.stepCount;
  const double shift = q.ageShift;
  const double* flows = m.linkFlows.data();
  qualityPath* paths = q.paths.data();
  nodeInflow* inflows = q.inflows.data();
  const int links = m.counts.linkCount;
  for (int k = 1; k <= links; ++k) {
    const double v = std::fabs(flows[k]) * dt;
    qualityPath& path = paths[k];
    if (!(v > 0.0) || path.segments.empty()) continue;
    const double linkShift = everyLinkAges || path.reacts ? shift : 0.0;
    segmentRing::cursor ring = path.segments.open();
    drawLink(ring, path, v, linkShift, step, inflows);
    path.segments.close(ring);
  }
}

// Starts a step: clears the inflows when the last step could not, ages the
// water by dt when `ageing` (as reactSegments does for age) and stamps the
// step.
void beginStep(model& m, double dt, bool ageing) {
  qualityState& q = m.quality;
  const int nodes = m.counts.nodeCount;
  if (!q.inflowsZero) {
    std::fill_n(q.inflows.begin(), nodes + 1, nodeInflow{});
  }
  q.inflowsZero = false;
  if (ageing) {
    q.ageShift += dt / 3600.0;
    if (!q.ratesZero) std::fill_n(q.linkReactionRates.begin() + 1, m.counts.linkCount, 0.0);
    q.ratesZero = true;
  }
  ++q.stepCount;
}

void accumulateInflows(model& m, double dt, bool ageing) {
  beginStep(m, dt, ageing);
  if (m.quality.everyLinkAges) {
    drawOutflows<true>(m, dt);
  } else {
    drawOutflows<false>(m, dt);
  }
}

// Mean quality of the segments that touched a node before the step's
// outflow, summed in link order (each link's first segment, then its last).
// 0 when none touched it.
double touchingMean(const qualityState& q, int node) {
  double mass = 0.0;
  double count = 0.0;
  int previous = 0;
  for (int j = q.nodeLinkStart[at(node)]; j < q.nodeLinkStart[at(node + 1)]; ++j) {
    const int k = q.nodeLinks[at(j)];
    if (k == previous) continue;  // a link from a node to itself is listed twice
    previous = k;
    const qualityPath& path = q.paths[at(k)];
    const segmentRing& ring = path.segments;
    const double linkShift = segmentShift(q, path);
    // The outflow changed only the first segment of a link drawn from, and
    // the last only when it emptied the link.
    if (path.downstream == node) {
      if (path.drawnStep == q.stepCount) {
        mass += path.headQuality + linkShift;
        count += 1.0;
      } else if (!ring.empty()) {
        mass += ring[0].quality + linkShift;
        count += 1.0;
      }
    }
    if (path.upstream == node) {
      if (!ring.empty()) {
        mass += ring[ring.size() - 1].quality + linkShift;
        count += 1.0;
      } else if (path.drawnStep == q.stepCount) {
        mass += ring.justLeft().quality + linkShift;
        count += 1.0;
      }
    }
  }
  return count > 0.0 ? mass / count : 0.0;
}

// Lists the links at each node in ascending order.
void indexNodeLinks(model& m) {
  qualityState& q = m.quality;
  const int nodes = m.counts.nodeCount;
  const int links = m.counts.linkCount;
  q.nodeLinkStart.assign(at(nodes + 2), 0);
  q.nodeLinks.assign(at(2 * links), 0);
  auto valid = [&](int n) { return n >= 1 && n <= nodes; };
  for (int k = 1; k <= links; ++k) {
    const linkRecord& l = m.links[at(k)];
    if (valid(l.fromNode)) ++q.nodeLinkStart[at(l.fromNode + 1)];
    if (valid(l.toNode)) ++q.nodeLinkStart[at(l.toNode + 1)];
  }
  for (int i = 1; i <= nodes + 1; ++i) q.nodeLinkStart[at(i)] += q.nodeLinkStart[at(i - 1)];
  std::vector<int> fill(q.nodeLinkStart.begin(), q.nodeLinkStart.end() - 1);
  for (int k = 1; k <= links; ++k) {
    const linkRecord& l = m.links[at(k)];
    if (valid(l.fromNode)) q.nodeLinks[at(fill[at(l.fromNode)]++)] = k;
    if (valid(l.toNode)) q.nodeLinks[at(fill[at(l.toNode)]++)] = k;
  }
}

void updateNodeQuality(model& m, double dt) {
  qualityState& q = m.quality;
  // Only sources read the inflows after the node and tank qualities: without
  // them each entry is cleared for the next step once it has been used.
  const bool clearing = m.options.qualityType != qualityChemical;
  const double* demands = m.nodeDemands.data();
  double* qualities = m.nodeQualities.data();
  nodeInflow* inflows = q.inflows.data();
  auto mix = [&](int i) {
    const double demand = demands[i];
    double volumeIn = inflows[i].volume;
    if (demand < 0.0) volumeIn -= demand * dt;
    qualities[i] = volumeIn > 0.0 ? inflows[i].mass / volumeIn : touchingMean(q, i);
    return volumeIn;
  };
  if (clearing) {
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      mix(i);
      inflows[i] = nodeInflow{};
    }
  } else {
    for (int i = 1; i <= m.counts.junctionCount; ++i) inflows[i].volume = mix(i);
  }
  updateTanks(m, dt);
  if (clearing) {
    const int first = m.counts.junctionCount + 1;
    const int count = m.counts.nodeCount - m.counts.junctionCount;
    inflows[0] = nodeInflow{};
    if (count > 0) std::fill_n(q.inflows.begin() + first, count, nodeInflow{});
    q.inflowsZero = true;
  }
  const int trace = m.options.traceNode;
  if (m.options.qualityType == qualityTrace && trace >= 1 && trace <= m.counts.nodeCount) {
    m.nodeQualities[at(trace)] = 100.0;
  }
}

void addSourceInputs(model& m, double dt) {
  qualityState& q = m.quality;
  const int nodes = m.counts.nodeCount;
  // Only a chemical run adds sources; otherwise the entries stay 0 and need
  // clearing only after a chemical run on the same solver.
  if (m.options.qualityType != qualityChemical) {
    if (q.flowBalanceSet) std::fill_n(q.flowBalance.begin(), nodes + 1, 0.0);
    q.flowBalanceSet = false;
    return;
  }
  std::fill_n(q.flowBalance.begin(), nodes + 1, 0.0);
  q.flowBalanceSet = true;
  const bool reporting = m.times.hydraulicTime >= m.times.reportStart;

  for (int i = 1; i <= nodes; ++i) {
    nodeRecord& node = m.nodes[at(i)];
    if (!node.source || node.source->sourceQuality == 0.0) continue;
    sourceRecord& source = *node.source;
    const double demand = m.nodeDemands[at(i)];
    double volumeOut = q.inflows[at(i)].volume;
    if (i > m.counts.junctionCount) volumeOut -= demand * dt;
    if (volumeOut / dt <= 1e-5) continue;

    const double s = sourceStrength(m, source);
    double mass = 0.0;
    switch (source.sourceType) {
      case CONCEN:
        if (demand < 0.0) {
          mass = -s * demand * dt;
          if (i > m.counts.junctionCount) m.nodeQualities[at(i)] = 0.0;
        }
        break;
      case MASS:
        mass = s * dt;
        break;
      case SETPOINT:
        if (s > m.nodeQualities[at(i)]) mass = (s - m.nodeQualities[at(i)]) * volumeOut;
        break;
      case FLOWPACED:
        mass = s * volumeOut;
        break;
      default:
        break;
    }
    q.flowBalance[at(i)] = mass / volumeOut;
    source.sourceMass += mass;
    if (reporting) q.sourceMassAdded += mass;
  }

  if (!reporting) return;
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    const tankRecord& tank = m.tanks[at(t)];
    if (tank.area != 0.0) continue;
    const int i = tank.node;
    const double v = q.inflows[at(i)].volume - m.nodeDemands[at(i)] * dt;
    if (v > 0.0) q.sourceMassAdded += v * m.nodeQualities[at(i)];
  }
}

// Mixed water entering the upstream end of each link with flow.
template <bool everyLinkAges>
void fillInflows(model& m, double dt) {
  qualityState& q = m.quality;
  const double* flows = m.linkFlows.data();
  const double* qualities = m.nodeQualities.data();
  const double* added = q.flowBalance.data();
  qualityPath* paths = q.paths.data();
  const double tolerance = m.options.qualityTolerance;
  const double shift = q.ageShift;
  const int links = m.counts.linkCount;
  for (int k = 1; k <= links; ++k) {
    const double flow = flows[k];
    if (flow == 0.0) continue;
    qualityPath& path = paths[k];
    const double linkShift = everyLinkAges || path.reacts ? shift : 0.0;
    const int n = path.upstream;
    const double c = qualities[n] + added[n];
    segmentRing::cursor ring = path.segments.open();
    if (!fillLink(path.segments, ring, path, std::fabs(flow) * dt, c, linkShift, tolerance)) q.outOfMemory = true;
    path.segments.close(ring);
  }
}

void releaseNodeOutflows(model& m, double dt) {
  if (m.quality.everyLinkAges) {
    fillInflows<true>(m, dt);
  } else {
    fillInflows<false>(m, dt);
  }
}

// The release of one step (length dt, age shift `fillShift`) and the
// outflow of the next one (length nextDt, begun) in one pass over the
// links. Nothing between the two passes reads or changes a link's segments,
// and the release writes no inflow sum, so each link may be done whole
// before the next: every node's sums still add up in link order.
template <bool everyLinkAges>
void releaseAndDraw(model& m, double dt, double fillShift, double nextDt) {
  qualityState& q = m.quality;
  const double* flows = m.linkFlows.data();
  const double* qualities = m.nodeQualities.data();
  const double* added = q.flowBalance.data();
  qualityPath* paths = q.paths.data();
  nodeInflow* inflows = q.inflows.data();
  const double tolerance = m.options.qualityTolerance;
  const double drawShift = q.ageShift;
  const std::uint32_t step = q.stepCount;
  const int links = m.counts.linkCount;
  for (int k = 1; k <= links; ++k) {
    const double flow = flows[k];
    if (flow == 0.0) continue;  // neither fills nor draws
    qualityPath& path = paths[k];
    segmentRing& ring = path.segments;
    const bool ages = everyLinkAges || path.reacts;
    const int n = path.upstream;
    const double quality = qualities[n] + added[n];
    const double v = std::fabs(flow) * nextDt;
    // An empty link whose whole volume leaves within the next step (a
    // finite outflow of at least its volume): the water that fills it
    // passes straight through, with the sums and notes fillLink and
    // drawLink would make, without walking the ring.
    if (ring.empty() && v > 0.0 && v <= std::numeric_limits<double>::max() && v >= path.volume &&
        ring.capacity() != 0) {
      const double stored = quality - (ages ? fillShift : 0.0);
      ring.passThrough(path.volume, stored);
      path.drawnStep = step;
      path.headQuality = stored;
      nodeInflow& in = inflows[path.downstream];
      in.volume += v;
      in.mass += v * (stored + (ages ? drawShift : 0.0));
      continue;
    }
    segmentRing::cursor c = ring.open();
    // A link just filled holds water unless no memory was left.
    if (!fillLink(ring, c, path, std::fabs(flow) * dt, quality, ages ? fillShift : 0.0, tolerance)) {
      q.outOfMemory = true;
      if (c.empty()) continue;
    }
    if (v > 0.0) drawLink(c, path, v, ages ? drawShift : 0.0, step, inflows);
    ring.close(c);
  }
}

void updateSourceNodes(model& m, double interval) {
  if (m.options.qualityType != qualityChemical) return;
  for (int i = 1; i <= m.counts.nodeCount; ++i) {
    nodeRecord& node = m.nodes[at(i)];
    if (!node.source) continue;
    m.nodeQualities[at(i)] += m.quality.flowBalance[at(i)];
    if (i > m.counts.junctionCount) {
      const tankRecord& tank = m.tanks[at(i - m.counts.junctionCount)];
      if (tank.area > 0.0) m.nodeQualities[at(i)] = tank.concentration;
    }
    node.source->sourceMass /= interval;
  }
}

}  // namespace

double linkVolume(const model& m, int link) {
  const linkRecord& l = m.links[at(link)];
  return 0.785398 * l.length * l.diameter * l.diameter;
}

int downstreamNode(const model& m, int link) {
  const linkRecord& l = m.links[at(link)];
  return m.quality.flowDirections[at(link)] == '-' ? l.fromNode : l.toNode;
}

int upstreamNode(const model& m, int link) {
  const linkRecord& l = m.links[at(link)];
  return m.quality.flowDirections[at(link)] == '-' ? l.toNode : l.fromNode;
}

void recycleSegment(model& m, qualitySegment* segment) {
  segment->next = m.quality.freeSegments;
  m.quality.freeSegments = segment;
}

qualitySegment* takeSegment(model& m) {
  qualityState& q = m.quality;
  qualitySegment* s = q.freeSegments;
  if (s != nullptr) {
    q.freeSegments = s->next;
    return s;
  }
  s = q.pool.allocate();
  if (s == nullptr) q.outOfMemory = true;
  return s;
}

void addSegment(model& m, int entry, double volume, double quality) {
  qualityState& q = m.quality;
  if (entry >= 1 && entry <= m.counts.linkCount) {
    if (!q.paths[at(entry)].segments.pushBack(volume, quality)) q.outOfMemory = true;
    return;
  }
  qualitySegment* s = takeSegment(m);
  if (s == nullptr) return;
  s->volume = volume;
  s->quality = quality;
  s->next = nullptr;
  if (q.lastSegments[at(entry)] == nullptr) {
    q.firstSegments[at(entry)] = s;
  } else {
    q.lastSegments[at(entry)]->next = s;
  }
  q.lastSegments[at(entry)] = s;
}

void initSegments(model& m) {
  qualityState& q = m.quality;
  indexNodeLinks(m);
  q.ageShift = 0.0;
  q.stepCount = 0;
  q.everyLinkAges = true;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    q.flowDirections[at(k)] = m.linkFlows[at(k)] < 0.0 ? '-' : '+';
    qualityPath& path = q.paths[at(k)];
    path.upstream = upstreamNode(m, k);
    path.downstream = downstreamNode(m, k);
    path.drawnStep = 0;
    path.reacts = m.links[at(k)].length != 0.0;
    path.volume = linkVolume(m, k);
    path.headQuality = 0.0;
    if (!path.reacts) q.everyLinkAges = false;
    path.segments.clear();  // the storage stays for this run
    addSegment(m, k, linkVolume(m, k), nodeQualityForSegment(m, downstreamNode(m, k)));
  }
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    const tankRecord& tank = m.tanks[at(t)];
    if (tank.area <= 0.0 || tank.mixModel == 0) continue;
    const int entry = m.counts.linkCount + t;
    emptyList(m, entry);
    if (tank.mixModel == 1) {
      const double stagnant = std::max(0.0, tank.volume - tank.mixZoneVolume);
      addSegment(m, entry, stagnant, tank.concentration);
      addSegment(m, entry, tank.volume - stagnant, tank.concentration);
    } else {
      addSegment(m, entry, tank.volume, tank.concentration);
    }
  }
}

void reorientSegments(model& m) {
  qualityState& q = m.quality;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const double flow = m.linkFlows[at(k)];
    char direction = q.flowDirections[at(k)];
    if (flow < 0.0) direction = '-';
    if (flow > 0.0) direction = '+';
    if (direction == q.flowDirections[at(k)]) continue;
    // The old upstream (last) segment leaves first.
    q.paths[at(k)].segments.reverse();
    std::swap(q.paths[at(k)].upstream, q.paths[at(k)].downstream);
    q.flowDirections[at(k)] = direction;
  }
}

void transportQuality(model& m, std::int32_t interval) {
  qualityState& q = m.quality;
  // The mass each source adds is a rate over this interval only.
  for (int i = 1; i <= m.counts.nodeCount; ++i) {
    if (m.nodes[at(i)].source) m.nodes[at(i)].source->sourceMass = 0.0;
  }
  const bool ageing = m.options.reactionsOn != 0 && m.options.qualityType == qualityAge;
  // Reactions change the segments between one step's release and the next
  // step's outflow; without them both are done in one pass over the links.
  const bool reacting = m.options.reactionsOn != 0 && !ageing;
  auto stepAfter = [&](std::int32_t elapsed) {
    return m.times.qualityStep > 0 ? std::min(m.times.qualityStep, interval - elapsed) : interval - elapsed;
  };
  std::int32_t elapsed = 0;
  bool drawn = false;  // the step's outflow was drawn with the last release
  while (!q.outOfMemory && elapsed < interval) {
    const std::int32_t step = stepAfter(elapsed);
    const double dt = step;
    if (!drawn) {
      if (reacting) reactSegments(m, dt);
      accumulateInflows(m, dt, ageing);
    }
    updateNodeQuality(m, dt);
    addSourceInputs(m, dt);
    elapsed += step;
    drawn = !reacting && elapsed < interval;
    if (drawn) {
      const double fillShift = q.ageShift;
      const double nextDt = stepAfter(elapsed);
      beginStep(m, nextDt, ageing);
      if (q.everyLinkAges) {
        releaseAndDraw<true>(m, dt, fillShift, nextDt);
      } else {
        releaseAndDraw<false>(m, dt, fillShift, nextDt);
      }
    } else {
      releaseNodeOutflows(m, dt);
    }
  }
  updateSourceNodes(m, interval);
}

}  // namespace hydra
