/*
 * Drives the water-quality solver over the saved hydraulics records. openQualitySolver sizes the
 * per-node, per-link and per-tank arrays and checks that the segment pool can allocate.
 * initQualitySolver resets qualities, tanks, segments and clocks and rewinds the hydraulics file.
 * qualityRun/qualityNext or qualityStepOnce then alternate reading records and transporting
 * quality. hydraulicTime is when the next record is due and qualityTime trails it: a record is
 * read only when the two are equal.
 */
#include "engine/quality.h"

#include <algorithm>
#include <new>

#include "engine/binaryfiles.h"
#include "engine/model.h"
#include "engine/status.h"

namespace hydra {

namespace {

constexpr std::uint8_t qualityNone = 0;
constexpr std::uint8_t qualityAge = 2;
constexpr std::uint8_t qualityTrace = 3;

// Reads the next hydraulic step record and brings the segment lists in line
// with its flows. Sets the hydraulic time to the record's time; the caller
// adds the time step.
int readHydraulicsForQuality(model& m, std::int32_t& step) {
  std::int32_t time = 0;
  // If either read fails, errReadHydraulics is returned before any clock or segment changes.
  if (!readHydraulicsStep(m, time) || !readHydraulicsTimeStep(m, step)) return errReadHydraulics;
  timeSettings& t = m.times;
  t.hydraulicTime = time;

  int code = 0;
  // Once a record reaches the report time, the period's results are written (when saving) and
  // reportTime moves one reportStep on.
  if (time >= t.reportTime) {
    if (m.flags.savingResults) {
      code = writePeriodResults(m);
      ++m.counts.periodCount;
    }
    t.reportTime = clockAfter(t.reportTime, t.reportStep);
  }

  // Segment work is skipped when no quality is modelled or once quality time has reached the
  // duration.
  if (m.options.qualityType != qualityNone && t.qualityTime < t.duration) {
    if (m.options.reactionsOn != 0 && m.options.qualityType != qualityAge) computeWallCoefficients(m);
    // At quality time 0 the segments are built fresh; later records only reorient the existing
    // ones to the new flows.
    if (t.qualityTime == 0) {
      initSegments(m);
    } else {
      reorientSegments(m);
    }
  }
  return code;
}

}  // namespace

int openQualitySolver(model& m) {
  closeQualitySolver(m);  // a second opening starts afresh and keeps nothing
  qualityState& q = m.quality;
  const int nodes = m.counts.nodeCount;
  const int links = m.counts.linkCount;
  // One segment list per link and per tank, plus slot 0 because indices start at 1.
  const int lists = links + m.counts.tankCount + 1;
  try {
    q.flowBalance.assign(static_cast<std::size_t>(std::max(nodes, links) + 1), 0.0);
    q.linkReactionRates.assign(static_cast<std::size_t>(links + 1), 0.0);
    q.firstSegments.assign(static_cast<std::size_t>(lists), nullptr);
    q.lastSegments.assign(static_cast<std::size_t>(lists), nullptr);
    q.flowDirections.assign(static_cast<std::size_t>(lists), '+');
    q.paths = std::vector<qualityPath>(static_cast<std::size_t>(links + 1));
    q.inflows.assign(static_cast<std::size_t>(nodes + 1), nodeInflow{});
  } catch (const std::bad_alloc&) {
    closeQualitySolver(m);
    return errMemory;
  }
  // The pool's first block, so that a pool that cannot be made fails here.
  if (q.pool.allocate() == nullptr) {
    closeQualitySolver(m);
    return errMemory;
  }
  // The test block goes back at once, so the pool starts out empty.
  q.pool.reset();
  return 0;
}

int initQualitySolver(model& m) {
  qualityState& q = m.quality;
  optionSettings& o = m.options;
  for (int i = 1; i <= m.counts.nodeCount; ++i) {
    nodeRecord& node = m.nodes[static_cast<std::size_t>(i)];
    m.nodeQualities[static_cast<std::size_t>(i)] = node.initialQuality;
    if (node.source) node.source->sourceMass = 0.0;
  }
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    tankRecord& tank = m.tanks[static_cast<std::size_t>(t)];
    tank.concentration = m.nodes[static_cast<std::size_t>(tank.node)].initialQuality;
    tank.volume = tank.initialVolume;
  }

  q.bulkUnitFactor = 1.0;
  q.tankUnitFactor = 1.0;
  // Reactions stay off unless a quality type is modelled and reactionsNeeded finds some.
  o.reactionsOn = 0;
  if (o.qualityType != qualityNone) {
    // The trace node starts at 100, and only when its index is a valid node.
    if (o.qualityType == qualityTrace && o.traceNode >= 1 && o.traceNode <= m.counts.nodeCount) {
      m.nodeQualities[static_cast<std::size_t>(o.traceNode)] = 100.0;
    }
    // A diffusivity of zero or less gives a Schmidt number of 0 instead of a division.
    q.schmidtNumber = o.diffusivity > 0.0 ? o.viscosity / o.diffusivity : 0.0;
    q.bulkUnitFactor = reactionUnitFactor(o.bulkOrder);
    q.tankUnitFactor = reactionUnitFactor(o.tankOrder);
    o.reactionsOn = reactionsNeeded(m) ? 1 : 0;
  }
  // Every segment of an earlier run goes back at once. The lists are
  // forgotten, never handed to the free list: their storage already
  // belongs to the rewound pool.
  q.freeSegments = nullptr;
  q.pool.reset();
  std::fill(q.firstSegments.begin(), q.firstSegments.end(), nullptr);
  std::fill(q.lastSegments.begin(), q.lastSegments.end(), nullptr);
  for (qualityPath& path : q.paths) path.segments.clear();
  std::fill(q.linkReactionRates.begin(), q.linkReactionRates.end(), 0.0);
  q.ratesZero = true;
  q.outOfMemory = false;

  q.bulkReactionMass = q.wallReactionMass = q.tankReactionMass = q.sourceMassAdded = 0.0;
  // The file is rewound only when one is open, so the next read starts at its first record.
  if (m.files.hydraulicsFile) rewindHydraulicsFile(m);
  m.times.hydraulicTime = 0;
  m.times.qualityTime = 0;
  m.times.reportTime = m.times.reportStart;
  m.counts.periodCount = 0;
  return 0;
}

int qualityRun(model& m, std::int32_t* time) {
  std::int32_t local = 0;
  if (time == nullptr) time = &local;
  *time = m.times.qualityTime;
  // While quality time lags hydraulic time, nothing is read and 0 is returned.
  if (m.times.qualityTime != m.times.hydraulicTime) return 0;
  std::int32_t step = 0;
  const int code = readHydraulicsForQuality(m, step);
  // Codes above 100 stop the clock from advancing. A lower code from writing results still
  // advances it and is returned.
  if (code > 100) return code;
  // The record's time plus its step gives the next record's time: for example, 3600 with step 1800
  // gives 5400.
  m.times.hydraulicTime = clockAfter(m.times.hydraulicTime, step);
  return code;
}

int qualityNext(model& m, std::int32_t* step) {
  std::int32_t local = 0;
  if (step == nullptr) step = &local;
  *step = 0;
  timeSettings& t = m.times;
  // dt is how far quality lags the hydraulic clock; a dt of zero or less moves nothing.
  const std::int32_t dt = t.hydraulicTime - t.qualityTime;
  if (m.options.qualityType != qualityNone && dt > 0) transportQuality(m, dt);
  int code = 0;
  if (m.quality.outOfMemory) {
    code = errMemory;
  } else {
    *step = std::max<std::int32_t>(dt, 0);
  }
  t.qualityTime += std::max<std::int32_t>(dt, 0);
  // A step of 0 means quality has caught up with the last record, so the final results are
  // written. No write happens when memory ran out.
  if (code == 0 && m.flags.savingResults && *step == 0) code = writeFinalResults(m);
  return code;
}

int qualityStepOnce(model& m, std::int32_t* timeLeft) {
  std::int32_t local = 0;
  if (timeLeft == nullptr) timeLeft = &local;
  *timeLeft = 0;
  timeSettings& t = m.times;
  const bool moving = m.options.qualityType != qualityNone;
  int code = 0;
  // Covers up to one qualityStep, stopping at each record time within it to read that record.
  std::int32_t left = t.qualityStep;
  while (code == 0 && left > 0) {
    // The run is over once the clock stands at the end and the final record
    // (time step 0) is in: nothing is left to read or to move.
    if (t.qualityTime >= t.duration && t.hydraulicTime <= t.qualityTime) break;
    std::int32_t h = t.hydraulicTime - t.qualityTime;
    if (h <= left) {
      h = std::max<std::int32_t>(h, 0);
      if (moving && h > 0) transportQuality(m, h);
      t.qualityTime += h;
      std::int32_t reported = 0;
      code = qualityRun(m, &reported);
      t.qualityTime = reported;
      // When the read left hydraulic time unmoved (a step-0 final record), left becomes h so the
      // subtraction below ends the loop. For example, left 300 and h 120 give 120 − 120 = 0.
      if (code == 0 && t.hydraulicTime <= t.qualityTime) left = h;  // final record read
    } else {
      // The next record lies beyond the span, so the whole remainder is transported; left then
      // drops to 0.
      if (moving) transportQuality(m, left);
      t.qualityTime += left;
      h = left;
    }
    if (m.quality.outOfMemory) code = errMemory;
    left -= h;
  }
  *timeLeft = std::max<std::int32_t>(t.duration - t.qualityTime, 0);
  if (code == 0 && m.flags.savingResults && *timeLeft == 0) code = writeFinalResults(m);
  return code;
}

void closeQualitySolver(model& m) {
  qualityState& q = m.quality;
  q.pool.release();
  q.freeSegments = nullptr;
  q.firstSegments = {};
  q.lastSegments = {};
  q.flowDirections = {};
  q.paths = std::vector<qualityPath>();
  q.inflows = {};
  q.linkReactionRates = {};
  q.flowBalance = {};
  // The flags and counters are cleared so that a later open and init start from nothing.
  q.flowBalanceSet = false;
  q.inflowsZero = false;
  q.ratesZero = false;
  q.ageShift = 0.0;
  q.everyLinkAges = false;
  q.stepCount = 0;
  q.outOfMemory = false;
}

double linkAverageQuality(const model& m, int link) {
  // Gives 0 when no quality is modelled.
  if (m.options.qualityType == qualityNone) return 0.0;
  const qualityState& q = m.quality;
  double volume = 0.0;
  double mass = 0.0;
  // A link index outside the paths contributes no segments.
  if (link >= 0 && static_cast<std::size_t>(link) < q.paths.size()) {
    const qualityPath& path = q.paths[static_cast<std::size_t>(link)];
    // Segment qualities are stored relative to a shift, which is added back here.
    const double shift = segmentShift(q, path);
    const segmentRing& ring = path.segments;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      volume += ring[i].volume;
      mass += (ring[i].quality + shift) * ring[i].volume;
    }
  }
  // This is the volume-weighted mean: segments of volume 2 at 1.0 and volume 1 at 4.0 give 6 / 3 =
  // 2.
  if (volume > 0.0) return mass / volume;
  // An empty link falls back to the mean of its end nodes' qualities.
  const linkRecord& l = m.links[static_cast<std::size_t>(link)];
  return (m.nodeQualities[static_cast<std::size_t>(l.fromNode)] +
          m.nodeQualities[static_cast<std::size_t>(l.toNode)]) / 2.0;
}

}  // namespace hydra
