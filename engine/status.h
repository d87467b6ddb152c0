#pragma once
// Status codes of the engine and their fixed message texts. The codes are the
// boundary contract of every slot; the texts are what getErrorText returns and
// what the error report writes.

#include <string>
#include <string_view>

namespace hydra {

// Warnings (the run goes on).
inline constexpr int warnUnbalanced = 1;
inline constexpr int warnUnstable = 2;
inline constexpr int warnDisconnected = 3;
inline constexpr int warnPumps = 4;
inline constexpr int warnValves = 5;
inline constexpr int warnPressures = 6;

// System errors.
inline constexpr int errMemory = 101;
inline constexpr int errNoModel = 102;
inline constexpr int errHydraulicsNotOpen = 103;
inline constexpr int errNoHydraulics = 104;
inline constexpr int errQualityNotOpen = 105;
inline constexpr int errNoResults = 106;
inline constexpr int errHydraulicsExternal = 107;
inline constexpr int errSolverActiveForFile = 108;
inline constexpr int errSolverActiveForTime = 109;
inline constexpr int errIllConditioned = 110;
inline constexpr int errQualityTransport = 120;

// Input errors.
inline constexpr int errInputFile = 200;
inline constexpr int errSyntax = 201;
inline constexpr int errNumber = 202;
inline constexpr int errUndefinedNode = 203;
inline constexpr int errUndefinedLink = 204;
inline constexpr int errUndefinedPattern = 205;
inline constexpr int errUndefinedCurve = 206;
inline constexpr int errControlsCV = 207;
inline constexpr int errNodeSpecified = 208;
inline constexpr int errNodeValue = 209;
inline constexpr int errLinkSpecified = 210;
inline constexpr int errLinkValue = 211;
inline constexpr int errTraceNode = 212;
inline constexpr int errOptionValue = 213;
inline constexpr int errLineTooLong = 214;
inline constexpr int errDuplicateId = 215;
inline constexpr int errPumpSpecified = 216;
inline constexpr int errPumpData = 217;
inline constexpr int errIdTooLong = 218;
inline constexpr int errTankConnection = 219;
inline constexpr int errValveConnection = 220;
inline constexpr int errMisplacedClause = 221;
inline constexpr int errSameNodes = 222;
inline constexpr int errNotEnoughNodes = 223;
inline constexpr int errNoTanks = 224;
inline constexpr int errTankLevels = 225;
inline constexpr int errNoPumpCurve = 226;
inline constexpr int errPumpCurve = 227;
inline constexpr int errNulCharacter = 228;
inline constexpr int errBareCarriageReturn = 229;
inline constexpr int errCurveX = 230;
inline constexpr int errUnconnected = 233;
inline constexpr int errUndefinedSource = 240;
inline constexpr int errUndefinedControl = 241;
inline constexpr int errFormat = 250;
inline constexpr int errParameter = 251;

// File errors.
inline constexpr int errSameFileNames = 301;
inline constexpr int errOpenInput = 302;
inline constexpr int errOpenReport = 303;
inline constexpr int errOpenOutput = 304;
inline constexpr int errOpenHydraulics = 305;
inline constexpr int errHydraulicsMismatch = 306;
inline constexpr int errReadHydraulics = 307;
inline constexpr int errSaveResults = 308;
inline constexpr int errSaveReport = 309;

// The text getErrorText gives for a code: the warning texts for 1-6, the
// table's text otherwise (with "function call" and "" in the placeholders of
// the element forms), empty for an unknown code.
[[nodiscard]] std::string statusText(int code);

// The same with what the reader needs to act on it: " (detail)." in place of
// the text's final full stop ("File Error 305: cannot open hydraulics file
// (h.hyd)."); the plain text when detail is empty.
[[nodiscard]] std::string statusText(int code, std::string_view detail);

// The input-file form of an input error as the reader writes it, with its
// "%s" placeholders still in (212 has "%.0s %s"); empty for other codes.
[[nodiscard]] std::string_view inputErrorForm(int code);

// Fills "%s" placeholders (and "%.0s", which swallows its argument) of a
// message form with the given texts. The texts are never read as a format,
// so IDs from a network file cannot change what is written.
[[nodiscard]] std::string fillForm(std::string_view form, std::string_view first,
                                   std::string_view second = {});

}  // namespace hydra
