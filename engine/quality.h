#pragma once
// Water quality simulation over saved hydraulics: age, a reacting chemical
// or a source trace, with Lagrangian pipe segments, node mixing, four tank
// mixing models, reactions and sources.
//
// The solver never solves hydraulics: it replays the hydraulics file one
// hydraulic step at a time. Its work arrays are its own (nothing is shared
// with the hydraulic solver), so both solvers may be open at once. Segments
// come from a block pool that is rewound at every initialisation and are
// recycled one by one through a free list, so a run allocates only while
// the number of live segments grows. Wall rate coefficients are kept in
// linkRecord::wallRate; the hydraulic resistances are never touched.

#include <cstdint>
#include <vector>

#include "engine/segments.h"

namespace hydra {

struct model;

// A link as the transport sees it: its segments, its ends along them and
// its volume, in one small record so that a step touches one place per link.
struct qualityPath {
  segmentRing segments;
  int upstream = 0, downstream = 0;
  // The step whose outflow last took water from the link. Such a link that
  // is empty now was emptied by that outflow, and its ring still shows the
  // last segment to leave (segmentRing::justLeft). Any link not drawn from
  // in the current step holds its segments as they stood.
  std::uint32_t drawnStep = 0;
  bool reacts = false;  // non-zero length
  double volume = 0.0;  // ft3
  // Stored quality (the age shift still to be added) of the first segment as
  // it stood before the outflow of `drawnStep`.
  double headQuality = 0.0;
};

// Water arriving at a node over a quality step.
struct nodeInflow {
  double volume = 0.0;  // ft3
  double mass = 0.0;    // volume times quality
};

// One hydraulic step handed to a quality run that keeps in step with the
// hydraulic run instead of replaying a file. Its values are put straight into
// the arrays the quality run reads, rounded as the hydraulics file would hold
// them (captureHydraulicsStep); the record holds the step's time and time
// step, and whether they are there to be read.
struct hydraulicsRecord {
  std::int32_t time = 0, step = 0;
  bool pending = false;  // taken by the next read
};

// The arrays a quality run reads a hydraulic step into (entries 1..).
struct hydraulicsArrays {
  std::vector<double>& demands;
  std::vector<double>& heads;
  std::vector<double>& flows;
  std::vector<double>& settings;
  std::vector<std::uint8_t>& statuses;
};

struct qualityState {
  // Bulk, wall and tank reaction mass and source mass added over the
  // reporting part of the run (mass balance figures).
  std::vector<double> linkReactionRates;  // per link, per day
  double bulkReactionMass = 0, wallReactionMass = 0, tankReactionMass = 0, sourceMassAdded = 0;

  // Segment lists of the tanks: tank t at linkCount + t (entries of links
  // stay empty).
  std::vector<qualitySegment*> firstSegments, lastSegments;
  std::vector<char> flowDirections;  // per link: '+' start to end, '-' reverse
  std::vector<qualityPath> paths;    // per link (1..linkCount), in line with flowDirections
  // Links at each node in ascending order: those of node i are
  // nodeLinks[nodeLinkStart[i] .. nodeLinkStart[i + 1]).
  std::vector<int> nodeLinkStart, nodeLinks;
  // Per node, the water that arrived over a step and its mass, side by side
  // as the per-link loops add to both. Zero between quality steps whenever
  // `inflowsZero` is set, so a step clears them only when the last one could
  // not.
  std::vector<nodeInflow> inflows;
  bool inflowsZero = false;
  // Hours every segment of a link of non-zero length has aged since the
  // lists were made: a segment's quality is its stored value plus this
  // shift, so ageing all pipes costs one addition. Always 0 for chemical and
  // trace, and for links of zero length.
  double ageShift = 0.0;
  bool everyLinkAges = false;  // no link of zero length
  // Quality steps since the lists were made (stamps of qualityPath). A step
  // lasts at least a second and a run fewer than 2^31 seconds.
  std::uint32_t stepCount = 0;
  bool ratesZero = false;  // every linkReactionRates entry is 0
  // Per node: each source node's added concentration (chemical only; all 0
  // otherwise).
  std::vector<double> flowBalance;
  bool flowBalanceSet = false;  // some entry may be non-zero
  segmentPool pool;
  qualitySegment* freeSegments = nullptr;
  bool outOfMemory = false;
  // When set, the quality run reads its hydraulic steps from this record
  // instead of the hydraulics file.
  hydraulicsRecord* replay = nullptr;
  double schmidtNumber = 0, bulkUnitFactor = 1, tankUnitFactor = 1;
};

[[nodiscard]] int openQualitySolver(model& m);
[[nodiscard]] int initQualitySolver(model& m);
[[nodiscard]] int qualityRun(model& m, std::int32_t* time);
[[nodiscard]] int qualityNext(model& m, std::int32_t* step);
[[nodiscard]] int qualityStepOnce(model& m, std::int32_t* timeLeft);
void closeQualitySolver(model& m);
[[nodiscard]] double linkAverageQuality(const model& m, int link);

// ---- the solver's own parts (quality_transport.cpp, quality_tanks.cpp,
// quality_reactions.cpp) ----

// Age shift of a link's segments.
[[nodiscard]] inline double segmentShift(const qualityState& q, const qualityPath& path) {
  return path.reacts ? q.ageShift : 0.0;
}

// Volume of a link, ft3.
[[nodiscard]] double linkVolume(const model& m, int link);
// Downstream and upstream node of a link along its segment list.
[[nodiscard]] int downstreamNode(const model& m, int link);
[[nodiscard]] int upstreamNode(const model& m, int link);

// Appends a segment at the last end of a link's ring or a tank's list
// (linkCount + tank); sets outOfMemory when none can be had.
void addSegment(model& m, int entry, double volume, double quality);
// A segment from the free list or else the pool; null (and outOfMemory set)
// when none can be had.
[[nodiscard]] qualitySegment* takeSegment(model& m);
// Pushes a segment on the free list.
void recycleSegment(model& m, qualitySegment* segment);
// Fresh segment lists at the start of a run.
void initSegments(model& m);
// Turns the lists of links whose flow changed direction.
void reorientSegments(model& m);
// Moves water over a hydraulic interval T in quality steps.
void transportQuality(model& m, std::int32_t interval);

// Tank mixing over one quality step.
void updateTanks(model& m, double dt);

// Reactions.
[[nodiscard]] double reactionUnitFactor(double order);
[[nodiscard]] bool reactionsNeeded(const model& m);
void reactSegments(model& m, double dt);
[[nodiscard]] double reactPipeSegment(model& m, int link, double c, double v, double dt);
[[nodiscard]] double reactTank(model& m, double c, double v, double kb, double dt);
[[nodiscard]] double bulkReactionRate(const model& m, double c, double kb, double order);
[[nodiscard]] double wallReactionRate(const model& m, double c, double d, double kw, double kf);
void computeWallCoefficients(model& m);
[[nodiscard]] double wallRateCoefficient(const model& m, int link);

}  // namespace hydra
