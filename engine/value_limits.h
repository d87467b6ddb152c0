#pragma once
// Limits on the values of a network beyond which the coefficients the solver
// derives from them are no longer numbers: a resistance, a minor loss, a leak
// or outflow law that is infinite, or that underflows and so loses the
// element it stands for. Such a value cannot be computed with, and a design
// run on it would end in a failed step or a penalty that says nothing about
// the design, so it is refused where the network is read (and where the
// engine's interface would set it). Only what cannot be computed is refused:
// no network of real pipes comes anywhere near these limits.
//
// The pressure-dependent laws are judged over every pressure a network can
// have, up to `largestHead` feet, and a tank's level over every flow, up to
// `largestFlow` cubic feet per second: the engine's own figures for a head
// and a flow without limit (those of a pump given by its power alone). Powers
// of an outflow are judged at the junction's own demands and leaks.

#include "engine/records.h"

namespace hydra {

struct model;

inline constexpr double largestHead = 1e10;  // ft
inline constexpr double largestFlow = 1e10;  // cfs

// An emitter exponent x whatever the units: the outflow laws take every
// pressure up to the largest head, in metres, to the power x, and their
// head-loss form takes the flow unit factor to the power 1/x; all of these stay
// numbers (above 0) for 0.011 <= x <= 32.5 or so.
[[nodiscard]] bool usableEmitterExponent(double exponent);
// The same in the model's units, for the head-loss exponent n = 1/x: the
// pressure powers, and the laws' head-loss factor U[flow]^n / U[pressure].
[[nodiscard]] bool computableExponent(const model& m, double n);

// A base demand in user units that stays a number in cfs and in L/s (the
// unit of the pressure-driven laws) with the given flow factor.
[[nodiscard]] bool usableDemand(double demand, double flowFactor);
// The same whatever the flow units: for a demand read before they are known.
[[nodiscard]] bool usableDemandInAnyUnits(double demand);

// The demand multiplier: above 0 and at most ten billion. Each demand is
// also judged with it, and with its pattern's largest factor, against the
// largest flow once the network is read (checkComputableValues).
inline constexpr double largestDemandMultiplier = 1e10;
[[nodiscard]] bool usableDemandMultiplier(double multiplier);

// A specific gravity whose pressure factor, and its reciprocal, are numbers
// in every pressure unit.
[[nodiscard]] bool usableSpecificGravity(double gravity);

// Internal units from here on.

// A pipe, check valve or valve whose length, diameter and roughness are
// numbers and not lost to underflow, and whose resistance (by the head-loss
// formula in force), minor loss coefficient, volume and the ratio of width to
// length a wall reaction takes are numbers; a pipe's or check valve's
// cross-section carries at most the largest flow at 1 ft/s (a diameter of at
// most 112,838 ft). Valves have a diameter and a minor loss only, pumps none
// of these values.
[[nodiscard]] bool computableLinkSizes(const model& m, const linkRecord& link);
// A pipe's or check valve's leak law (any of them may be given a leak and a
// size that leaks): value and slope stay numbers from the smallest leaking
// mean pressure to the largest head.
[[nodiscard]] bool computableLeakLaw(const linkRecord& link);

// A scratch link holding only the values the two judge (type, sizes, minor
// loss, resistance, leak law): a change can be tried on it first, and then
// copied back.
[[nodiscard]] linkRecord linkSizes(const linkRecord& link);
void copySizes(const linkRecord& from, linkRecord& to);

// PMinimum and Pcritical (ft) of a junction with exponent n, taken three
// times by the FUJIWARA law, and Pcritical^(1/n) in user units, taken at every
// hydraulic step: numbers, the last one above 0; and the exponent computable.
[[nodiscard]] bool computablePddPressures(const model& m, double pCritical, double pMinimum, double n);


// An emitter of head-loss coefficient ke (h = ke q^n) with exponent n: ke and
// the coefficient in user units it stands for are numbers above 0, and the
// law leaks a number at a foot of pressure (above 0) and at the largest head,
// with slopes that are numbers, and at most the largest flow at 1 m; the law
// drawn backwards (the head k q^n that lets out q, k from the leak at a foot)
// keeps k and q^n numbers up to the leak at the largest head.
[[nodiscard]] bool computableEmitter(const model& m, double ke, double n);

// Once the unit factors are set, before the values read are converted: each
// junction, pipe and valve whose values, converted, could not be computed
// with gets "Input Error 202" naming its section and ID (at most ten
// messages). 0, or 200 when any was found. A junction's demand counts at
// its largest, with the demand multiplier and the largest factor of its
// pattern, against the largest flow, and a reservoir's head (at its pattern's
// largest factor) against the largest head; a pipe's leak at 1 m of mean pressure
// too; a valve's pressure setting against the largest head and a flow
// setting against the largest flow.
[[nodiscard]] int checkComputableValues(model& m);

}  // namespace hydra
