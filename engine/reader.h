#pragma once
// The input file reader's frame: the network file is read once into memory
// and split into lines and tokens; a sizing pass over those lines counts the
// elements, a data pass hands them to the section parsers. Also the section
// table, keyword matching, number and time parsing, ID registration, input
// error messages and the checks after the pass. The section parsers live in network_sections.cpp and
// option_sections.cpp; the [RULES] section goes to the rule component.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/idtable.h"

namespace hydra {

struct model;

inline constexpr int maxTokens = 40;
inline constexpr int maxLineLength = 999;

// A line of the network file that holds tokens (or is too long), as the
// sizing pass found it: the data pass takes it from here.
struct inputLine {
  std::string_view text;  // as read, with its line feed
  // Where its first token lies in `text`: the sizing pass reads only that
  // word, the data pass splits the line again, so no token table is kept.
  std::uint16_t firstOffset;
  std::uint16_t firstLength;
  bool tooLong;
  std::int8_t heading;  // not a heading -2, an unknown heading -1, else the section
  // A NUL byte in the line (comments included): no text file holds one, and
  // a token holding it would be cut wherever it is used as a C string.
  bool holdsNul;

  [[nodiscard]] std::string_view firstWord() const { return text.substr(firstOffset, firstLength); }
};

// A pattern or curve collected during the passes.
struct listEntry {
  int index = 0;
  std::string id;
  std::vector<double> values;   // file order
  std::vector<double> values2;  // curves: the y values, file order
};

struct readerState {
  // Tokens of the current line (at most 40), views into `line` or into the
  // text a caller tokenized; valid while that line is handled.
  std::vector<std::string_view> tokens;
  std::string_view line;  // the current line as read (with its line feed), a view into `text`
  // The network file, read once by the sizing pass; the second pass reads
  // its lines from here.
  std::string text;
  bool textRead = false;
  // Some line of `text` holds a carriage return with more text after it: its
  // lines end in a carriage return alone, and would be read as one.
  bool bareCarriageReturn = false;
  // The lines of `text` up to [END] that hold tokens or a NUL byte.
  std::vector<inputLine> lines;
  // patternList holds the pattern of index i at position i (pattern 0 is the
  // empty-ID pattern); curveList holds the curve of index i at position i - 1.
  std::vector<listEntry> patternList;  // index order
  std::vector<listEntry> curveList;
  // Position + 1 of each pattern (curve) ID in its list, so that a file of
  // many patterns or curves is not read in quadratic time.
  idHashTable patternIds;
  idHashTable curveIds;
  int lastPattern = -1;  // position in patternList of the previous [PATTERNS] line
  int lastCurve = -1;
  std::vector<double> numberBuffer;
  int section = -1;
  int titleCount = 0;  // title lines taken so far

  [[nodiscard]] int tokenCount() const { return static_cast<int>(tokens.size()); }
  // Frees the pattern and curve lists once their tables are built.
  void clearLists();
};

// Section indices of the section table.
enum sectionIndex : int {
  sTITLE = 0, sJUNCTIONS, sRESERVOIRS, sTANKS, sPIPES, sPUMPS, sVALVES, sCONTROLS, sRULES,
  sDEMANDS, sSOURCES, sEMITTERS, sPATTERNS, sCURVES, sQUALITY, sSTATUS, sROUGHNESS, sENERGY,
  sREACTIONS, sMIXING, sREPORT, sTIMES, sOPTIONS, sCOORDINATES, sVERTICES, sLABELS,
  sBACKDROP, sTAGS, sPDD, sPDDJUNCTIONS, sEND
};


// Sizing pass over the freshly opened input file: reads and splits it, then
// counts the elements of each kind and registers pattern and curve IDs.
// 0, 101, 223, 224 or 229 (lines ended by a carriage return alone); 200
// after a message for each line holding a NUL byte.
[[nodiscard]] int readSizes(model& m);
// Data pass over the lines the sizing pass split (after the defaults; the
// file is read and its text checked here when no sizing pass did), then the
// checks after the pass. 0, 101, 200, 229 or the code of a failed check.
[[nodiscard]] int readData(model& m);
// Hands one tokenized data line of a section to its parser (-1: no section).
[[nodiscard]] int parseLine(model& m, int section);
// Writes the message of one input error (nothing for codes without a form).
void reportInputError(model& m, int code, int section, std::string_view line);
// Index of the section a heading token opens, -1 when it names none.
[[nodiscard]] int findSectionKeyword(std::string_view token);
// The object kind the messages print for a section (-1: none yet).
[[nodiscard]] std::string_view sectionKind(int section);

// The length of a UTF-8 byte order mark at the start of a text (0 or 3):
// the file is read as if the mark were not there.
[[nodiscard]] std::size_t byteOrderMarkLength(std::string_view text);

// Takes the next line of `text` from `position` on: at most maxLineLength
// characters (not counting the line end), with its line feed. A longer line
// is consumed whole; `tooLong` is set and `line` keeps its first
// maxLineLength characters. False at the end of the text.
[[nodiscard]] bool nextInputLine(std::string_view text, std::size_t& position, std::string_view& line,
                                 bool& tooLong);

// Splits a line into tokens (comments after ';', quoted tokens, at most 40).
// The tokens are views into `text`.
[[nodiscard]] std::vector<std::string_view> tokenizeLine(std::string_view text);
// The same into a vector the caller keeps, so that its room is reused.
void tokenizeLine(std::string_view text, std::vector<std::string_view>& tokens);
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

// Position in patternList (curveList) of the entry of an ID collected by the
// sizing pass, -1 when absent; the entry's `index` is the pattern (curve)
// index. Exact comparison.
[[nodiscard]] int findPatternEntry(const model& m, std::string_view id);
[[nodiscard]] int findCurveEntry(const model& m, std::string_view id);
// Registers a pattern or curve ID seen by the sizing pass (nothing when it is
// known); the next index goes to it. 0 or 101.
[[nodiscard]] int addPatternId(model& m, std::string_view id);
[[nodiscard]] int addCurveId(model& m, std::string_view id);

// Registers an element ID (stored whole: the parsers refuse IDs longer than
// maxIdLength); false when a node (link) already has this ID.
[[nodiscard]] bool addNodeId(model& m, int index, std::string_view id);
[[nodiscard]] bool addLinkId(model& m, int index, std::string_view id);
// Whether a token can define an element, pattern or curve: 0, 201 when it
// is empty, 218 when it is longer than maxIdLength characters.
[[nodiscard]] int checkNewId(std::string_view id);

// Checks after the pass; each gives 0, 101 or 200 (after its messages).
[[nodiscard]] int checkConnectivity(model& m);
// Tanks whose volume curve gives an area or volume beyond the range of a
// double in internal units, or an area too small to hold: 202 for each, then
// 200.
[[nodiscard]] int checkTankSizes(model& m);
[[nodiscard]] int buildPatterns(model& m);
[[nodiscard]] int buildCurves(model& m);
[[nodiscard]] int setPumpParameters(model& m);
// Whether the area and volumes a tank line gives stay finite in internal
// units whatever the unit system.
[[nodiscard]] bool finiteTankSize(double diameter, double minVolume, double initialVolume,
                                  double maxVolume);
// Whether a node elevation stays finite in internal units whatever the unit
// system: an infinite one gives infinite pressures in every result.
[[nodiscard]] bool finiteElevation(double elevation);
// Whether a tank's heads (its elevation plus each level) stay finite in
// internal units whatever the unit system.
[[nodiscard]] bool finiteTankHeads(double elevation, double initialLevel, double minLevel, double maxLevel);
// Whether a tank of this diameter keeps an area in internal units whatever
// the unit system: one lost to underflow would make the tank a reservoir,
// one too small for the largest flow to move its level by a number would
// give infinite heads.
[[nodiscard]] bool usableTankArea(double diameter);
// Whether a quality value (an initial quality, a source strength) fits the
// single-precision figures that results are saved, reported and studied in;
// a larger one would show as inf there.
[[nodiscard]] bool storableQuality(double value);
// The tank record of a node while the file is read (tanks follow all the
// junctions the sizing pass counted, read yet or not); 0 for no tank.
[[nodiscard]] int readingTankIndex(const model& m, int node);
// Fits h = a + b q^c through (0, h0), (q1, h1), (q2, h2); false when the
// points admit no falling power curve.
[[nodiscard]] bool fitPowerCurve(double h0, double h1, double h2, double q1, double q2,
                                 double& a, double& b, double& c);

}  // namespace hydra
