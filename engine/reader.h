#pragma once
// The input file reader's frame: two passes over the network file (sizing,
// then data), the section table, tokens, keyword matching, number and time
// parsing, ID registration, input error messages and the checks after the
// pass. The section parsers live in network_sections.cpp and
// option_sections.cpp; the [RULES] section goes to the rule component.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hydra {

struct model;

inline constexpr int maxTokens = 40;
inline constexpr int maxLineLength = 999;

// A pattern or curve collected during the passes.
struct listEntry {
  int index = 0;
  std::string id;
  std::vector<double> values;   // file order
  std::vector<double> values2;  // curves: the y values, file order
};

struct readerState {
  std::vector<std::string> tokens;  // tokens of the current line (at most 40)
  std::string line;                 // the current line as read
  std::vector<listEntry> patternList;  // index order
  std::vector<listEntry> curveList;
  int lastPattern = -1;  // position in patternList of the previous [PATTERNS] line
  int lastCurve = -1;
  std::vector<double> numberBuffer;
  int section = -1;

  [[nodiscard]] int tokenCount() const { return static_cast<int>(tokens.size()); }
};

// Section indices of the section table.
enum sectionIndex : int {
  sTITLE = 0, sJUNCTIONS, sRESERVOIRS, sTANKS, sPIPES, sPUMPS, sVALVES, sCONTROLS, sRULES,
  sDEMANDS, sSOURCES, sEMITTERS, sPATTERNS, sCURVES, sQUALITY, sSTATUS, sROUGHNESS, sENERGY,
  sREACTIONS, sMIXING, sREPORT, sTIMES, sOPTIONS, sCOORDINATES, sVERTICES, sLABELS,
  sBACKDROP, sTAGS, sPDD, sPDDJUNCTIONS, sEND
};

[[nodiscard]] int readSizes(model& m);
[[nodiscard]] int readData(model& m);

// Splits a line into tokens (comments after ';', quoted tokens, at most 40).
[[nodiscard]] std::vector<std::string> tokenizeLine(std::string_view text);
// Keyword matching: the keyword is a case-insensitive (a-z only) prefix of
// the token, after the token's leading blanks.
[[nodiscard]] bool matchKeyword(std::string_view token, std::string_view keyword);
// Index of the first keyword of a table that matches, -1 when none does.
[[nodiscard]] int findKeyword(std::string_view token, const std::string_view* table, int size);
// Whole-text equality without case (letters a-z folded).
[[nodiscard]] bool equalKeyword(std::string_view a, std::string_view b);
// A finite decimal number in the C locale consuming the whole token; an
// empty token is 0.
[[nodiscard]] bool parseNumber(std::string_view token, double& value);
// Hours from a time text with optional units; -1.0 when invalid.
[[nodiscard]] double parseHours(std::string_view text, std::string_view units);

// Index of a pattern or curve entry collected by the passes, -1 when absent.
[[nodiscard]] int findPatternEntry(const model& m, std::string_view id);
[[nodiscard]] int findCurveEntry(const model& m, std::string_view id);

// Registers an element ID; false when the ID is already used.
[[nodiscard]] bool addNodeId(model& m, int index, std::string_view id);
[[nodiscard]] bool addLinkId(model& m, int index, std::string_view id);

}  // namespace hydra
