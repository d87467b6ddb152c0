#pragma once
// Input set-up and unit conversion: defaults, report defaults, the
// data-reading driver that runs the second pass, adjustment of values not
// given, unit factors and texts, tank set-up and conversion to internal units.
//
// The driver needs the tables allocated from the sizing pass. Values read
// from the file are in the user's units until convertUnits has run; after a
// code of 0 every quantity is internal (ft, cfs, ft3, s) and every link has
// its resistance.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/records.h"

namespace hydra {

struct model;
struct fileState;

// Names of the reported quantities in the order of reportField; the six last
// are empty and so can never be selected by a [REPORT] keyword.
inline constexpr std::array<std::string_view, reportFieldCount> reportFieldNames = {
    "Elevation", "Demand", "Head", "Pressure", "Quality", "Length", "Diameter",
    "Flow", "Velocity", "Headloss", "Quality", "State", "Setting", "Reaction",
    "F-Factor", "", "", "", "", "", ""};

// Flow factors (user flow units per cfs) and their report texts, by flowUnits.
inline constexpr std::array<double, 10> flowUnitFactors = {
    1.0, 448.831, 0.64632, 0.5382, 1.9837, 28.317, 1699.0, 2.4466, 101.94, 2446.6};
inline constexpr std::array<std::string_view, 10> flowUnitTexts = {
    "cfs", "gpm", "mgd", "Imgd", "a-f/d", "L/s", "Lpm", "ML/d", "m3/h", "m3/d"};

void setDefaults(model& m);
void setReportDefaults(model& m);
// Runs after allocation: defaults, report defaults, rewind, second pass,
// adjustment, unit factors, tanks, the check that every value can be
// computed with in internal units (200 after its messages), conversion, then
// the check that no file named in the input (hydraulics file, second report
// file) is one of the open files (301). Returns the code.
[[nodiscard]] int readNetwork(model& m);

// The steps of readNetwork, callable on their own for a model built in code.
void adjustData(model& m);
void setUnitFactors(model& m);
// 0, or 200 after one "Input Error 225" line per bad tank.
[[nodiscard]] int initTanks(model& m);
void convertUnits(model& m);
// The file that openModel would open twice: of the pairs (network, report),
// (network, binary results file), (report, binary results file), the later
// name of the first pair that is one file; then a caller's protected file
// that is the network or the binary results file (the protected name) or
// the report (the report's name). None when no file is named twice (two
// empty names are one: the named file is then empty).
[[nodiscard]] std::optional<std::string> clashingOpenedFileName(const fileState& f);
// Parts of the conversion, also used to judge values before it: an emitter
// coefficient given in user units in its head-loss form (h = Ke q^n), and a
// pipe's or valve's length, diameter, roughness and minor loss (pipes and
// CVs: all four; valves: the diameter and the minor loss).
[[nodiscard]] double emitterHeadlossCoefficient(const model& m, double coefficient, double n);
void convertLinkSizes(const model& m, linkRecord& link);
// The hydraulics file (used or saved) or second report file named in the
// input that is the network, report or binary results file, one of the
// caller's protected files or the other named file; empty when none is.
[[nodiscard]] std::string clashingFileName(const model& m);
// 301 when clashingFileName names a file, which is then kept for the
// message (`clashingFileName` of the files); else 0.
[[nodiscard]] int checkFileNames(model& m);

// Piecewise-linear lookup of y at x over n points (x rising).
[[nodiscard]] double interpolate(int n, const double* x, const double* y, double value);

}  // namespace hydra
