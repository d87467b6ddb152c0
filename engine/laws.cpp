#include "engine/laws.h"

#include <algorithm>
#include <cmath>

#include "engine/conversions.h"
#include "engine/model.h"

namespace hydra {

namespace {

using namespace conversions;

constexpr double halfPi = 3.141592654 * 0.5;
constexpr double smallestLeakingDiameter = 0.1;  // ft
static_assert(pipeMetresPerFoot == metresPerFoot);

enum pddLaw { NONE = 0, WAGNER = 1, TUCCIARELLI = 2, FUJIWARA = 3, BBLAWN = 4, EVRIALE = 5 };

// The written law above the ramp, at x (0 < x, below `full`).
double writtenOutflow(const outflowLaw& law, double x) {
  switch (law.shape) {
    case lawShape::ramp: return law.scale;
    case lawShape::power: return law.scale * lawPower(x / law.span, law.exponent);
    case lawShape::sine: {
      const double s = std::sin(halfPi * (x / law.span));
      return law.scale * (s * s);
    }
    case lawShape::cubic: {
      const double r = x / law.span;
      return law.scale * (r * r * (3.0 - 2.0 * r));
    }
    case lawShape::leak: return law.scale * lawPower(law.offset + x, law.exponent);
    case lawShape::pipe: {
      const double pm = metresPerFoot * x;
      return pm > smallestLeakingPressure ? law.scale * lawPower(pm, law.exponent) : 0.0;
    }
  }
  return 0.0;
}

double writtenSlope(const outflowLaw& law, double x) {
  switch (law.shape) {
    case lawShape::ramp: return 0.0;
    case lawShape::power: {
      const double r = x / law.span;
      return law.scale * law.exponent * lawPower(r, law.exponent - 1.0) / law.span;
    }
    case lawShape::sine: return law.scale * halfPi * std::sin(2.0 * halfPi * (x / law.span)) / law.span;
    case lawShape::cubic: {
      const double r = x / law.span;
      return law.scale * 6.0 * r * (1.0 - r) / law.span;
    }
    case lawShape::leak: return law.scale * law.exponent * lawPower(law.offset + x, law.exponent - 1.0);
    case lawShape::pipe: {
      const double pm = metresPerFoot * x;
      return law.scale * law.exponent * lawPower(pm, law.exponent - 1.0) * metresPerFoot;
    }
  }
  return 0.0;
}

// The power a pipe's leak's integral is counted from.
double leakFloorPower(double exponent) { return lawPower(smallestLeakingPressure, exponent + 1.0); }

// The integral of the written law from its start to x (0 < x, below
// `full`), as though it held from 0.
double writtenIntegral(const outflowLaw& law, double x) {
  switch (law.shape) {
    case lawShape::ramp: return law.scale * x;
    case lawShape::power:
      return law.scale * law.span * lawPower(x / law.span, law.exponent + 1.0) / (law.exponent + 1.0);
    case lawShape::sine: return law.scale * (0.5 * x - law.span / (4.0 * halfPi) * std::sin(2.0 * halfPi * (x / law.span)));
    case lawShape::cubic: {
      const double r = x / law.span;
      return law.scale * law.span * (r * r * r * (1.0 - 0.5 * r));
    }
    case lawShape::leak:
      // A law moved up beyond its ramp (an offset below 0) is only taken
      // above the ramp, as a difference: the constant is then any.
      return law.scale *
             (lawPower(law.offset + x, law.exponent + 1.0) - lawPower(std::max(law.offset, 0.0), law.exponent + 1.0)) /
             (law.exponent + 1.0);
    case lawShape::pipe: {
      // Nothing up to 1e-6 m, where the law jumps to its value there.
      const double pm = std::max(metresPerFoot * x, smallestLeakingPressure);
      const double floor = sameBits(law.floorExponent, law.exponent) ? law.floorPower : leakFloorPower(law.exponent);
      return law.scale * (lawPower(pm, law.exponent + 1.0) - floor) / ((law.exponent + 1.0) * metresPerFoot);
    }
  }
  return 0.0;
}

// The outflow (cfs) a slope of steepestSlope settles: a head known to a
// few 1e-14 ft leaves an outflow that steep uncertain by about this much.
constexpr double settledOutflow = 1e-6;

// Whether a leak law k x^e bending downwards (0.5 <= e < 1) is steeper than
// steepestSlope where it leaks more than that outflow: at its start a
// junction fed less than it leaks there would stand within a few roundings
// of its elevation, where no head settles it (an exponent of 0.5 from 1e7
// L/s at a metre: a junction fed 3 L/s stands 1e-13 ft above its
// elevation, its leak uncertain by percent).
bool steepWhereItLeaks(double k, double e) {
  if (!(e < 1.0)) return false;
  // The slope e k x^(e-1) is the steepest slope at x = (e k / steepest)^(1/(1-e)).
  const double x = std::pow(e * k / steepestSlope, 1.0 / (1.0 - e));
  return k * lawPower(x, e) > settledOutflow;
}

}  // namespace

double lawIntegral(const outflowLaw& law, double x) {
  if (!(x > 0.0)) return 0.0;
  const double top = std::min(x, law.full);
  double sum = 0.0;
  if (law.ramp > 0.0) {
    const double r = std::min(top, law.ramp);
    sum = 0.5 * law.rampTop * r * (r / law.ramp);
    if (top > law.ramp) sum += writtenIntegral(law, top) - writtenIntegral(law, law.ramp);
  } else {
    sum = writtenIntegral(law, top);
  }
  if (x > law.full) sum += law.most * (x - law.full);
  return sum;
}

double pressureIntegral(const outflowLaw& law, double q) {
  if (!(q > 0.0)) return 0.0;
  // The area left of the law up to q: the rectangle q x less the area
  // under the law up to x, the pressure at which it gives q.
  const double x = lawPressure(law, q);
  return q * x - lawIntegral(law, x);
}

double lawOutflow(const outflowLaw& law, double x) {
  if (!(x > 0.0)) return 0.0;
  if (x >= law.full) return law.most;
  if (x < law.ramp) return law.rampTop * (x / law.ramp);
  return std::min(writtenOutflow(law, x), law.most);
}

double lawSlope(const outflowLaw& law, double x, bool fromBelow) {
  if (fromBelow ? !(x > 0.0) : x < 0.0) return 0.0;
  if (fromBelow ? x > law.full : x >= law.full) return 0.0;
  if (fromBelow ? x <= law.ramp : x < law.ramp) return law.rampTop / law.ramp;
  return writtenSlope(law, x);
}

double lawSlopeAt(const outflowLaw& law, double x, double q, bool fromBelow) {
  const bool written = (fromBelow ? x > law.ramp : x >= law.ramp) && (fromBelow ? x <= law.full : x < law.full);
  if (written && x > 0.0 && q > 0.0) {
    switch (law.shape) {
      case lawShape::power: return law.exponent * q / x;
      case lawShape::leak: return law.exponent * q / (law.offset + x);
      case lawShape::pipe: return law.exponent * q / x;
      default: break;
    }
  }
  return lawSlope(law, x, fromBelow);
}

double lawPressure(const outflowLaw& law, double q) {
  const double none = law.shape == lawShape::pipe && law.ramp == 0.0 ? smallestLeakingPressure / metresPerFoot : 0.0;
  if (!(q > 0.0)) return none;
  if (q >= law.most) return law.full;
  if (law.ramp > 0.0 && q < law.rampTop) return law.ramp * (q / law.rampTop);
  const double share = q / law.scale;
  double x = 0.0;
  switch (law.shape) {
    case lawShape::ramp: x = law.ramp; break;
    case lawShape::power: x = law.span * lawPower(share, 1.0 / law.exponent); break;
    case lawShape::sine: x = law.span * (std::asin(std::sqrt(std::min(share, 1.0))) / halfPi); break;
    case lawShape::cubic: {
      // The root of r^2 (3 - 2 r) = share in [0, 1] (near either end by the
      // leading term, for the closed form loses its digits there), then two
      // Newton steps.
      double r = share < 1e-4         ? std::sqrt(share / 3.0)
                 : share > 1.0 - 1e-4 ? 1.0 - std::sqrt((1.0 - share) / 3.0)
                                      : 0.5 - std::sin(std::asin(std::clamp(1.0 - 2.0 * share, -1.0, 1.0)) / 3.0);
      for (int k = 0; k < 2; ++k) {
        const double slope = 6.0 * r * (1.0 - r);
        if (slope > 0.0) r = std::clamp(r - (r * r * (3.0 - 2.0 * r) - share) / slope, 0.0, 1.0);
      }
      x = law.span * r;
      break;
    }
    case lawShape::leak: x = lawPower(share, 1.0 / law.exponent) - law.offset; break;
    case lawShape::pipe: x = std::max(lawPower(share, 1.0 / law.exponent) / metresPerFoot, none); break;
  }
  return std::clamp(x, std::max(law.ramp, none), law.full);
}

void finishLaw(outflowLaw& law) {
  law.meanSlope = std::isfinite(law.most) ? law.most / law.full : lawSlope(law, 1.0);
  law.firstSecant = lawOutflow(law, rampHeight) / rampHeight;
}

double leakageAtOneFoot(const model& m, const nodeRecord& n) {
  if (!(n.emitterCoefficient > 0.0)) return 0.0;
  const double e = 1.0 / n.emitterHeadlossExponent;
  const double uf = m.unitFactors[FLOW];
  const double up = m.unitFactors[PRESSURE];
  const double a = std::pow(uf, n.emitterHeadlossExponent) / up;
  const double c = std::pow(a / n.emitterCoefficient, e);  // user units
  const double csi = c * std::pow(feetPerPsi * up, e) / uf * litresPerCubicFoot /
                     std::pow(metresPerPsi, e);            // L/s per m^e
  return cubicFeetPerLitre * csi * std::pow(metresPerFoot, e);
}

namespace {

lawInputs inputsOf(const model& m, const nodeRecord& n) {
  lawInputs in;
  in.made = true;
  in.pddModel = m.options.pddModel;
  in.outflowModel = n.outflowModel;
  in.elevation = n.elevation;
  in.pMinimum = n.pMinimum;
  in.pCritical = n.pCritical;
  in.emitterCoefficient = n.emitterCoefficient;
  in.emitterHeadlossExponent = n.emitterHeadlossExponent;
  in.flowUnit = m.unitFactors[FLOW];
  in.pressureUnit = m.unitFactors[PRESSURE];
  return in;
}

bool sameInputs(const lawInputs& a, const lawInputs& b) {
  return a.made && b.made && a.pddModel == b.pddModel && a.outflowModel == b.outflowModel &&
         sameBits(a.elevation, b.elevation) && sameBits(a.pMinimum, b.pMinimum) && sameBits(a.pCritical, b.pCritical) &&
         sameBits(a.emitterCoefficient, b.emitterCoefficient) &&
         sameBits(a.emitterHeadlossExponent, b.emitterHeadlossExponent) && sameBits(a.flowUnit, b.flowUnit) &&
         sameBits(a.pressureUnit, b.pressureUnit);
}

}  // namespace

bool renewDemand(junctionLaws& laws, const model& m, const nodeRecord& n) {
  if (!sameInputs(laws.inputs, inputsOf(m, n))) return false;
  const bool demand = hasPddTerm(n.outflowModel) && n.requiredDemand > 0.0;
  if (demand != laws.demand) return false;
  if (!demand) return true;
  // The demand law's shape, start and span come from the inputs alone; its
  // size and what finishLaw takes with it from the demand.
  outflowLaw& d = laws.demandLaw;
  if (d.shape != lawShape::power || d.ramp != 0.0) return false;
  d.scale = n.requiredDemand;
  d.most = n.requiredDemand;
  finishLaw(d);
  return true;
}

junctionLaws lawsOf(const model& m, const nodeRecord& n) {
  junctionLaws laws;
  laws.inputs = inputsOf(m, n);
  const int pdd = m.options.pddModel;
  const double e = 1.0 / n.emitterHeadlossExponent;
  // A law steeper than the square root where it starts puts much of its
  // outflow within micrometres of that head, finer than a head can be
  // settled: it rises over a ramp there instead, to its law at the top.
  const bool steep = n.emitterHeadlossExponent > 2.0;
  if (hasPddTerm(n.outflowModel) && n.requiredDemand > 0.0) {
    outflowLaw& d = laws.demandLaw;
    laws.demand = true;
    d.start = n.elevation + n.pMinimum;
    d.scale = n.requiredDemand;
    d.most = n.requiredDemand;
    const double span = n.pCritical - n.pMinimum;
    if (pdd == NONE || span <= rampHeight) {
      // No curve to draw: the full demand at the ramp's top.
      d.shape = lawShape::ramp;
      d.ramp = rampHeight;
      d.rampTop = n.requiredDemand;
      d.full = rampHeight;
    } else {
      d.span = span;
      d.full = span;
      d.exponent = e;
      d.shape = pdd == TUCCIARELLI ? lawShape::sine : pdd == FUJIWARA ? lawShape::cubic : lawShape::power;
      if (d.shape == lawShape::power && steep) {
        d.ramp = rampHeight;
        d.rampTop = n.requiredDemand * lawPower(rampHeight / span, e);
      }
    }
    finishLaw(d);
  }
  if (n.outflowModel >= 2 && n.emitterCoefficient > 0.0) {
    const double k = leakageAtOneFoot(m, n);
    if (k > 0.0 && std::isfinite(k)) {
      outflowLaw& l = laws.leakageLaw;
      laws.leakage = true;
      l.shape = lawShape::leak;
      // Nothing below PMinimum, nor below the elevation.
      l.offset = std::max(n.pMinimum, 0.0);
      l.start = n.elevation + l.offset;
      l.scale = k;
      l.exponent = e;
      // Above a PMinimum above 0 the law would jump from nothing to its value
      // there: it rises over the ramp instead, as a steep law does.
      const double top = k * lawPower(l.offset + rampHeight, e);
      // From the elevation, a ramp at the steepest slope meets a law below
      // the linear where k w^e = steepestSlope w.
      const double meets = n.pMinimum > 0.0 ? 0.0 : std::pow(k / steepestSlope, 1.0 / (1.0 - e));
      if (n.pMinimum > 0.0 || steep || (steepWhereItLeaks(k, e) && std::isfinite(meets))) {
        if (!(top > steepestSlope * rampHeight)) {
          l.ramp = rampHeight;
          l.rampTop = top;
        } else if (l.offset > 0.0) {
          // A jump at PMinimum too high for the ramp's height rises at the
          // steepest slope to the law's value at PMinimum, and the law goes on
          // from there as many feet higher: a ramp carried on to the law above
          // would be steeper still, for a law bending upwards without end.
          const double jump = k * lawPower(l.offset, e);
          l.ramp = std::max(rampHeight, jump / steepestSlope);
          l.rampTop = jump;
          l.offset -= l.ramp;
        } else {
          l.ramp = meets;
          l.rampTop = k * lawPower(l.ramp, e);
        }
      }
      finishLaw(l);
    }
  }
  return laws;
}

outflowLaw pipeLeakLaw(const model& m, const linkRecord& l) {
  outflowLaw law;
  law.shape = lawShape::pipe;
  law.start = 0.5 * (m.nodes[static_cast<std::size_t>(l.fromNode)].elevation +
                     m.nodes[static_cast<std::size_t>(l.toNode)].elevation);
  law.exponent = l.leakExponent;
  law.scale = pipeLeakScale(l);
  if (!(law.scale > 0.0)) return law;
  law.floorExponent = law.exponent;
  law.floorPower = leakFloorPower(law.exponent);
  // Under an exponent below one half the law jumps at 1e-6 m to a share of
  // its leak at a metre that no head can settle (a quarter of it under 0.1):
  // it rises over the ramp instead, from no pressure to its law at the top.
  if (law.exponent < 0.5) {
    law.ramp = rampHeight;
    law.rampTop = writtenOutflow(law, rampHeight);
  }
  finishLaw(law);
  return law;
}

double pipeLeakScale(const linkRecord& l) {
  if (!(l.diameter > smallestLeakingDiameter)) return 0.0;
  const double scale = l.leakCoefficient * (l.length * metresPerFoot) * cubicFeetPerCubicMetre;
  return scale > 0.0 && std::isfinite(scale) ? scale : 0.0;
}

}  // namespace hydra
