#pragma once
// The outflow laws as pure functions of pressure: a junction's pressure-driven
// demand, its leakage, and a pipe's leak. Each is a nondecreasing function of
// the pressure x (ft) above the head where it starts: nothing at or below 0,
// a straight ramp over its first `ramp` feet where the written law cannot be
// drawn there (it would jump, or rise steeper than the square root), the
// written law above, and for a demand the full demand from `full` on. The
// solver needs three things of a law: its outflow and slope at a pressure,
// and the pressure at which it gives an outflow (its inverse). Internal units
// (ft, cfs) throughout; the laws' constants are those of metres and litres.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace hydra {

struct model;
struct nodeRecord;
struct linkRecord;

// Pressure (ft) over which a ramp rises: NONE's demand above PMinimum, the
// demand of any law whose span is no wider than the ramp, and the start of a
// law that cannot be drawn where it starts.
inline constexpr double rampHeight = 0.01;
// The steepest slope (cfs per ft) an outflow is drawn with. A head of some
// hundred feet is rounded to a few 1e-14 ft, so an outflow this steep is
// settled to a few 1e-6 cfs; a steeper one would leave the junction's
// balance, and its law, to the rounding of its head. An emitter's ramp
// steeper than this (a coefficient and exponent that leak some 10^6 cfs at
// its PMinimum) rises over as many feet as it needs to keep to it.
inline constexpr double steepestSlope = 1e8;

enum class lawShape : std::uint8_t {
  ramp,   // NONE, or a span no wider than the ramp: the full demand at its top
  power,  // WAGNER, BBLAWN, EVRIALE: R (x / span)^e
  sine,   // TUCCIARELLI: R sin^2(pi/2 x / span)
  cubic,  // FUJIWARA: R r^2 (3 - 2 r), r = x / span
  leak,   // a junction's emitter: K (offset + x)^e, no top
  pipe,   // a pipe's leak at mean pressure x: K (0.3048 x)^e above 1e-6 m
};

struct outflowLaw {
  lawShape shape = lawShape::ramp;
  double start = 0.0;     // head (ft) from which x is counted
  double ramp = 0.0;      // width (ft) of the straight ramp at the start; 0: none
  double rampTop = 0.0;   // outflow (cfs) at the ramp's top
  double span = 1.0;      // demand laws: pressure (ft) over which the law rises
  double scale = 0.0;     // R (cfs) of a demand, K of a leak
  double exponent = 1.0;  // e
  double offset = 0.0;    // leak: pressure above the elevation at the start (ft)
  double full = std::numeric_limits<double>::infinity();  // x from which the outflow is `most`
  double most = std::numeric_limits<double>::infinity();  // the largest outflow
  // Taken with the law (finishLaw): its mean slope (cfs/ft; a law without a
  // top: its slope a foot above its start) and its secant over the first
  // ramp's height, the bounds of the slope of its model near its start.
  double meanSlope = 0.0;
  double firstSecant = 0.0;
  // A pipe's leak (pipeLeakLaw): the power of 1e-6 m by the exponent plus
  // one, from which its integral is counted, and the exponent it was taken
  // for (NaN: none kept; the integral takes it).
  double floorExponent = std::numeric_limits<double>::quiet_NaN();
  double floorPower = 0.0;
};
// Fills in what is taken with a law once its shape and numbers are set.
void finishLaw(outflowLaw& law);

[[nodiscard]] double lawOutflow(const outflowLaw& law, double x);

// x^y by the exact operation where the usual exponents make one (the square
// root and the square), else by the C library.
[[nodiscard]] inline double lawPower(double x, double y) {
  if (y == 1.0) return x;
  if (y == 2.0) return x * x;
  if (y == 0.5 && x >= 0.0) return std::sqrt(x);
  return std::pow(x, y);
}

// Whether lawPower takes x^y by an exact operation, or none.
[[nodiscard]] inline bool ownPower(double y) { return y == 1.0 || y == 2.0 || y == 0.5; }

// A pipe's leak: nothing up to this mean pressure (m), its law above.
inline constexpr double smallestLeakingPressure = 1e-6;
inline constexpr double pipeMetresPerFoot = 0.3048;

// lawOutflow and lawPressure of a pipe's leak law without a ramp (an
// exponent of 0.5 or more), the same numbers with no shape to dispatch on:
// the leaks are the most numerous outflows, modelled in every trial.
// With `power`, the power of the mean pressure (m) by the law's exponent
// and of the outflow's share of the scale by its inverse.
template <class Power>
[[nodiscard]] inline double pipeLeakAt(const outflowLaw& law, double x, Power power) {
  if (!(x > 0.0)) return 0.0;
  if (x >= law.full) return law.most;
  const double pm = pipeMetresPerFoot * x;
  return std::min(pm > smallestLeakingPressure ? law.scale * power(pm) : 0.0, law.most);
}
template <class Power>
[[nodiscard]] inline double pipeLeakPressure(const outflowLaw& law, double q, Power power) {
  constexpr double none = smallestLeakingPressure / pipeMetresPerFoot;
  if (!(q > 0.0)) return none;
  if (q >= law.most) return law.full;
  const double x = std::max(power(q / law.scale) / pipeMetresPerFoot, none);
  return std::clamp(x, none, law.full);
}
[[nodiscard]] inline double pipeLeakAt(const outflowLaw& law, double x) {
  return pipeLeakAt(law, x, [&law](double pm) { return lawPower(pm, law.exponent); });
}
[[nodiscard]] inline double pipeLeakPressure(const outflowLaw& law, double q) {
  return pipeLeakPressure(law, q, [&law](double share) { return lawPower(share, 1.0 / law.exponent); });
}
// The slope (cfs/ft) at x: from above, or from below where `fromBelow` (the
// side a point at the top of its range is approached from).
[[nodiscard]] double lawSlope(const outflowLaw& law, double x, bool fromBelow = false);
// The same where its outflow q there is known: the power laws' slope is
// then e q / p, with no power to take.
[[nodiscard]] double lawSlopeAt(const outflowLaw& law, double x, double q, bool fromBelow = false);
// The least pressure x >= 0 at which the law gives the outflow q (0 for q <= 0
// and `full` for q >= most). A pipe's leak starts above 1e-6 m: that is its
// pressure of no outflow.
[[nodiscard]] double lawPressure(const outflowLaw& law, double q);

// The integral of the law's outflow over the pressure from 0 to x
// (cfs ft), and of its pressure over the outflow from 0 to q: the energy an
// outflow q holds on its law, counted from the law's start.
[[nodiscard]] double lawIntegral(const outflowLaw& law, double x);
[[nodiscard]] double pressureIntegral(const outflowLaw& law, double q);

// What a junction's laws are made from besides its required demand: its
// elevation, pressures, emitter, model and the units (made: false for laws
// not made by lawsOf).
struct lawInputs {
  bool made = false;
  int pddModel = 0;
  int outflowModel = 0;
  double elevation = 0.0;
  double pMinimum = 0.0;
  double pCritical = 0.0;
  double emitterCoefficient = 0.0;
  double emitterHeadlossExponent = 0.0;
  double flowUnit = 0.0;
  double pressureUnit = 0.0;
};

// A junction's laws in this step (shape leak / the [PDD] TYPE's): whether it
// has each, and the laws themselves.
struct junctionLaws {
  bool demand = false;
  bool leakage = false;
  outflowLaw demandLaw;
  outflowLaw leakageLaw;
  lawInputs inputs;  // what they were made from
};
[[nodiscard]] junctionLaws lawsOf(const model& m, const nodeRecord& n);
// Brings laws made by lawsOf to a new required demand where nothing else
// they are made from moved and the demand law is a power law without a
// ramp (the laws lawsOf would make, to the bit); false, leaving them as
// they were, where it cannot.
[[nodiscard]] bool renewDemand(junctionLaws& laws, const model& m, const nodeRecord& n);
// The law of a link's leak under BBLAWN in the mean pressure of its ends above
// their mean elevation (ft); scale 0 for a link that leaks nothing.
[[nodiscard]] outflowLaw pipeLeakLaw(const model& m, const linkRecord& l);
// Its scale alone (cfs per m^e of mean pressure; 0: no leak).
[[nodiscard]] double pipeLeakScale(const linkRecord& l);

// Leakage K (cfs per ft^e) of a junction's emitter at a foot of pressure.
[[nodiscard]] double leakageAtOneFoot(const model& m, const nodeRecord& n);

}  // namespace hydra
