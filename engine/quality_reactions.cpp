// Reactions of the quality solver: bulk reactions of any order (Michaelis-
// Menten for negative orders), wall reactions limited by mass transfer, and
// tank bulk reactions; age grows by the elapsed hours instead.

#include <algorithm>
#include <cmath>

#include "engine/model.h"
#include "engine/quality.h"

namespace hydra {

namespace {

// Codes of m.options.qualityType; the transport uses 3 for trace, and any other value has no
// reactions.
constexpr std::uint8_t qualityChemical = 1;
constexpr std::uint8_t qualityAge = 2;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Zero counts as positive, so a zero coefficient or concentration takes the +1 branch.
double signOf(double x) { return x < 0.0 ? -1.0 : 1.0; }

// A coefficient that was never given reacts nothing.
double given(double coefficient) { return coefficient == missingValue ? 0.0 : coefficient; }

bool reportingPeriod(const model& m) { return m.times.hydraulicTime >= m.times.reportStart; }

}  // namespace

// Negative orders are scaled as order 0. Order 0 gives 28.317, order 2 gives 1/28.317 and order 1
// gives 1.
double reactionUnitFactor(double order) {
  if (order < 0.0) order = 0.0;
  if (order == 1.0) return 1.0;
  return 1.0 / std::pow(28.317, order - 1.0);
}

// Age always reacts, because the water grows older. A chemical run reacts only if some pipe, or
// link type up to PIPE, or some tank has a non-zero given coefficient. Every other quality type
// never reacts.
bool reactionsNeeded(const model& m) {
  switch (m.options.qualityType) {
    case qualityAge:
      return true;
    case qualityChemical:
      break;
    default:
      return false;
  }
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& l = m.links[at(k)];
    if (l.type > PIPE) continue;
    if (given(l.pipeBulkCoefficient) != 0.0 || given(l.pipeWallCoefficient) != 0.0) return true;
  }
  for (int t = 1; t <= m.counts.tankCount; ++t) {
    if (given(m.tanks[at(t)].tankBulkCoefficient) != 0.0) return true;
  }
  return false;
}

void reactSegments(model& m, double dt) {
  qualityState& q = m.quality;
  // Age shifts every pipe at once through ageShift instead of touching each segment. The rates are
  // zeroed only on the first such step.
  if (m.options.qualityType == qualityAge) {
    // Every segment of a pipe grows older by the same hours.
    q.ageShift += dt / 3600.0;
    if (!q.ratesZero) std::fill_n(q.linkReactionRates.begin() + 1, m.counts.linkCount, 0.0);
    q.ratesZero = true;
    return;
  }
  q.ratesZero = false;
  const bool chemical = m.options.qualityType == qualityChemical;
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    if (!q.paths[at(k)].reacts) continue;
    double changed = 0.0;
    double volume = 0.0;
    segmentRing& ring = q.paths[at(k)].segments;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      segmentRing::segment& s = ring[i];
      const double before = s.quality;
      s.quality = reactPipeSegment(m, k, before, s.volume, dt);
      if (chemical) {
        changed += std::fabs(s.quality - before) * s.volume;
        volume += s.volume;
      }
    }
    // This is the mean absolute change per unit volume, scaled from per second to per day. For
    // example, a change of 2 over 10 ft3 in 300 s gives 57.6. A link with no counted volume gets
    // 0.
    q.linkReactionRates[at(k)] = volume > 0.0 ? changed / volume / dt * 86400.0 : 0.0;
  }
}

double reactPipeSegment(model& m, int link, double c, double v, double dt) {
  if (m.options.qualityType == qualityAge) return c + dt / 3600.0;
  const linkRecord& l = m.links[at(link)];
  const double rb = bulkReactionRate(m, c, given(l.pipeBulkCoefficient), m.options.bulkOrder) *
                    m.quality.bulkUnitFactor;
  const double rw = wallReactionRate(m, c, l.diameter, given(l.pipeWallCoefficient), l.wallRate);
  const double db = rb * dt;
  const double dw = rw * dt;
  // Reaction mass counts toward the balance only from the report start.
  if (reportingPeriod(m)) {
    m.quality.bulkReactionMass += std::fabs(db) * v;
    m.quality.wallReactionMass += std::fabs(dw) * v;
  }
  // A decaying segment stops at zero concentration rather than going negative.
  return std::max(0.0, c + db + dw);
}

double reactTank(model& m, double c, double v, double kb, double dt) {
  if (m.options.reactionsOn == 0) return c;
  if (m.options.qualityType == qualityAge) return c + dt / 3600.0;
  const double d = bulkReactionRate(m, c, given(kb), m.options.tankOrder) * m.quality.tankUnitFactor * dt;
  if (reportingPeriod(m)) m.quality.tankReactionMass += std::fabs(d) * v;
  return std::max(0.0, c + d);
}

// Negative orders use the Michaelis-Menten form c/(limit ± c). Its denominator is pushed away from
// zero to at least 1e-6 in size. Positive orders measure c against the limiting potential on the
// side given by kb's sign, or use c itself when the limit is 0. Order 0 leaves the potential at 1,
// so the rate is kb. For example, order 1 with kb -0.5 and c 2 gives -1.
double bulkReactionRate(const model& m, double c, double kb, double order) {
  const double limit = m.options.limitingPotential;
  double potential = 1.0;
  if (order < 0.0) {
    double c1 = limit + signOf(kb) * c;
    if (std::fabs(c1) < 1e-6) c1 = signOf(c1) * 1e-6;
    potential = c / c1;
  } else if (order > 0.0) {
    const double c1 = limit == 0.0 ? c : std::max(0.0, signOf(kb) * (limit - c));
    if (order == 1.0) {
      potential = c1;
    } else if (order == 2.0) {
      potential = c1 * c;
    } else if (order < 1.0 && c <= 0.0) {
      potential = 0.0;  // c^(order - 1) has no value at 0: nothing reacts
    } else {
      potential = c1 * std::pow(std::max(0.0, c), order - 1.0);
    }
  }
  if (potential < 0.0) potential = 0.0;
  return kb * potential;
}

// For zero order, the wall rate kw (scaled by the elevation factor squared) is capped by the
// mass-transfer rate c·kf, then multiplied by 4/d. For first order, kf is the combined coefficient
// from wallRateCoefficient, so the rate is simply c·kf.
double wallReactionRate(const model& m, double c, double d, double kw, double kf) {
  if (kw == 0.0 || d == 0.0) return 0.0;
  if (m.options.wallOrder == 0.0) {
    const double elevation = m.unitFactors[ELEV];
    kf = signOf(kw) * c * kf;
    kw = kw * elevation * elevation;
    if (std::fabs(kw) > std::fabs(kf)) kw = kf;
    return kw * 4.0 / d;
  }
  return c * kf;
}

// This must run before any wall reaction, since wallReactionRate reads l.wallRate as kf.
void computeWallCoefficients(model& m) {
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    linkRecord& l = m.links[at(k)];
    l.wallRate = given(l.pipeWallCoefficient) == 0.0 ? 0.0 : wallRateCoefficient(m, k);
    m.quality.linkReactionRates[at(k)] = 0.0;
  }
}

double wallRateCoefficient(const model& m, int link) {
  const linkRecord& l = m.links[at(link)];
  const double d = l.diameter;
  const double kw = given(l.pipeWallCoefficient);
  const double elevation = m.unitFactors[ELEV] != 0.0 ? m.unitFactors[ELEV] : 1.0;
  const double wallOrder = m.options.wallOrder;
  if (d <= 0.0) return 0.0;
  const double schmidt = m.quality.schmidtNumber;
  // With no Schmidt number, mass transfer sets no limit. Zero order gets 1e10, so the cap in
  // wallReactionRate never binds.
  if (schmidt == 0.0) return wallOrder == 0.0 ? 1e10 : kw * (4.0 / d) / elevation;

  const double pi = 3.141592654;
  // Reynolds number from the velocity |Q|/(πd²/4). Below 1 the Sherwood number stays 2.
  const double re = (std::fabs(m.linkFlows[at(link)]) / (pi * d * d / 4.0)) * d / m.options.viscosity;
  double sherwood = 2.0;
  if (re >= 2300.0) {
    sherwood = 0.0149 * std::pow(re, 0.88) * std::pow(schmidt, 0.333);
  } else if (re >= 1.0) {
    const double y = l.length > 0.0 ? (d / l.length) * re * schmidt : 0.0;
    sherwood = 3.65 + 0.0668 * y / (1.0 + 0.04 * std::pow(y, 0.667));
  }
  const double kf = sherwood * m.options.diffusivity / d;
  if (wallOrder == 0.0) return kf;
  const double kwUser = kw / elevation;
  // The wall and transfer coefficients combine in series. When kwUser equals kf, the result is
  // half of (4/d)·kwUser.
  return (4.0 / d) * kwUser * kf / (kf + std::fabs(kwUser));
}

}  // namespace hydra
