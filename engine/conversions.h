#pragma once

// The factors between the user's units of the pressure-driven sections
// (metres, litres, psi) and the solver's internal feet and cubic feet.
// Written out, not derived, so every build takes the same bits.
namespace hydra::conversions {

inline constexpr double metresPerFoot = 0.3048;
inline constexpr double litresPerCubicFoot = 28.317;
inline constexpr double cubicFeetPerLitre = 0.03531447540346788;
inline constexpr double cubicFeetPerCubicMetre = 35.31447540346788;
inline constexpr double feetPerPsi = 2.3078698361412417;
inline constexpr double metresPerPsi = 0.7034327518289252;

}  // namespace hydra::conversions
