#include "engine/reader.h"

#include "engine/model.h"
#include "engine/report.h"
#include "engine/rules.h"
#include "engine/sections.h"
#include "engine/status.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>

namespace hydra {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void tokenizeLine(std::string_view text, std::vector<std::string_view>& tokens) {
  tokens.clear();
  const std::size_t comment = text.find(';');
  if (comment != std::string_view::npos) text = text.substr(0, comment);
  std::size_t i = 0;
  while (i < text.size() && tokens.size() < static_cast<std::size_t>(maxTokens)) {
    if (isSeparator(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      // A quoted token may hold blanks and tabs; it ends at the next quote
      // or line end, and the quotes are not part of it.
      const std::size_t start = i + 1;
      std::size_t end = start;
      while (end < text.size() && text[end] != '"' && text[end] != '\n' && text[end] != '\r') ++end;
      tokens.push_back(text.substr(start, end - start));
      i = end + 1;
    } else {
      const std::size_t start = i;
      std::size_t end = start;
      while (end < text.size() && !isSeparator(text[end])) ++end;
      tokens.push_back(text.substr(start, end - start));
      i = end + 1;
    }
  }
}

std::vector<std::string_view> tokenizeLine(std::string_view text) {
  std::vector<std::string_view> tokens;
  tokenizeLine(text, tokens);
  return tokens;
}

bool matchKeyword(std::string_view token, std::string_view keyword) {
  if (keyword.empty()) return false;
  std::size_t i = 0;
  while (i < token.size() && token[i] == ' ') ++i;
  token.remove_prefix(i);
  if (token.size() < keyword.size()) return false;
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    if (upperAscii(token[k]) != upperAscii(keyword[k])) return false;
  }
  return true;
}

int findKeyword(std::string_view token, const std::string_view* table, int size) {
  for (int i = 0; i < size; ++i) {
    if (matchKeyword(token, table[i])) return i;
  }
  return -1;
}

bool equalKeyword(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

bool parseNumber(std::string_view token, double& value) {
  if (token.empty()) {
    value = 0.0;
    return true;
  }
  // Only plain decimal numbers: no "inf", "nan" or hexadecimal forms, which
  // the standard conversion would otherwise accept.
  for (char c : token) {
    const bool allowed = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    if (!allowed) return false;
  }
  // The quick conversion rounds as strtod does; whatever it does not take
  // whole (a leading '+', an exponent out of range, no number at all) is
  // left to strtod, which decides as it always has.
  double quick = 0.0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), quick);
  if (error == std::errc() && end == token.data() + token.size() && std::isfinite(quick)) {
    value = quick;
    return true;
  }
  const std::string text(token);
  char* stop = nullptr;
  const double v = std::strtod(text.c_str(), &stop);
  if (stop != text.c_str() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

double parseHours(std::string_view text, std::string_view units) {
  // Only hours, hours:minutes and hours:minutes:seconds are times; every
  // part must be a number all the same.
  double parts[3] = {0.0, 0.0, 0.0};
  int count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    const std::string_view part =
        text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    double v = 0.0;
    if (!parseNumber(part, v)) return -1.0;
    if (count < 3) parts[count] = v;
    ++count;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count > 3) return -1.0;
  double y0 = parts[0];
  if (count == 1) {
    if (units.empty()) return y0;
    if (matchKeyword(units, "SEC")) return y0 / 3600.0;
    if (matchKeyword(units, "MIN")) return y0 / 60.0;
    if (matchKeyword(units, "HOU")) return y0;
    if (matchKeyword(units, "DAY")) return y0 * 24.0;
  } else {
    y0 = y0 + parts[1] / 60.0 + parts[2] / 3600.0;
  }
  if (units.empty()) return y0;
  if (matchKeyword(units, "AM")) {
    if (y0 >= 13.0) return -1.0;
    if (y0 >= 12.0) return y0 - 12.0;
    return y0;
  }
  if (matchKeyword(units, "PM")) {
    if (y0 >= 13.0) return -1.0;
    if (y0 >= 12.0) return y0;
    return y0 + 12.0;
  }
  return -1.0;
}

// ---- Sections, lines and the two passes ----

namespace {

constexpr std::string_view sectionKeywords[] = {
    "[TITL", "[JUNC", "[RESE", "[TANK", "[PIPE", "[PUMP", "[VALV", "[CONT", "[RULE", "[DEMA",
    "[SOUR", "[EMIT", "[PATT", "[CURV", "[QUAL", "[STAT", "[ROUG", "[ENER", "[REAC", "[MIXI",
    "[REPO", "[TIME", "[OPTI", "[COOR", "[VERT", "[LABE", "[BACK", "[TAGS", "[PDD]", "[PDD_",
    "[END"};
constexpr int sectionKeywordCount = static_cast<int>(std::size(sectionKeywords));
static_assert(sectionKeywordCount == sEND + 1);

// The kinds printed by the messages. The sections from [COORDINATES] on
// have kinds of their own so that their messages name what went wrong.
constexpr std::string_view sectionKinds[] = {
    "Title", "Junction", "Reservoir", "Tank", "Pipe", "Pump", "Valve", "Control", "Rule",
    "Demand for Node", "Source", "Emitter", "Pattern", "Curve", "Quality", "Status",
    "Roughness", "Energy", "Reaction", "Mixing", "Report", "Times", "Options", "Coordinate",
    "Vertex", "Label", "Backdrop", "Tag", "PDD", "PDD Junction", "End"};
static_assert(static_cast<int>(std::size(sectionKinds)) == sEND + 1);

constexpr int maxInputErrors = 10;
constexpr int maxTitleLines = 3;
constexpr std::size_t maxTitleLength = 79;


bool isHeading(const std::vector<std::string_view>& tokens) {
  return !tokens.empty() && !tokens[0].empty() && tokens[0][0] == '[';
}

int findEntry(const std::vector<listEntry>& list, const idHashTable& ids, std::string_view id) {
  const int position = ids.find(id) - 1;
  if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return -1;
  return list[static_cast<std::size_t>(position)].id == id ? position : -1;
}

int addListId(std::vector<listEntry>& list, idHashTable& ids, int& maxIndex, std::string_view id) {
  if (!list.empty() && list.back().id == id) return 0;
  if (findEntry(list, ids, id) >= 0) return 0;
  try {
    listEntry entry;
    entry.index = maxIndex + 1;
    entry.id = std::string(id);
    list.push_back(std::move(entry));
    ids.insert(id, static_cast<int>(list.size()));
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  maxIndex += 1;
  return 0;
}

void readTitleLine(model& m) {
  readerState& r = m.reader;
  if (r.titleCount >= maxTitleLines) return;
  std::string text(r.line);
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    text.push_back(' ');
  }
  if (text.size() > maxTitleLength) text.resize(maxTitleLength);
  m.options.titleLines[static_cast<std::size_t>(r.titleCount)] = std::move(text);
  r.titleCount += 1;
}

}  // namespace

int findSectionKeyword(std::string_view token) {
  return findKeyword(token, sectionKeywords, sectionKeywordCount);
}

std::string_view sectionKind(int section) {
  if (section < 0 || section > sEND) return {};
  return sectionKinds[section];
}

std::size_t byteOrderMarkLength(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

bool nextInputLine(std::string_view text, std::size_t& position, std::string_view& line, bool& tooLong) {
  line = {};
  tooLong = false;
  if (position >= text.size()) return false;
  const std::size_t start = position;
  const std::size_t feed = text.find('\n', start);
  const bool ended = feed != std::string_view::npos;
  const std::size_t stop = ended ? feed : text.size();
  position = ended ? feed + 1 : text.size();
  // A carriage return before the line feed is part of the line end.
  const std::size_t total = stop - start;
  const std::size_t length = total - (total > 0 && text[stop - 1] == '\r' ? 1 : 0);
  if (length > static_cast<std::size_t>(maxLineLength)) {
    tooLong = true;
    line = text.substr(start, static_cast<std::size_t>(maxLineLength));
    return true;
  }
  line = text.substr(start, total + (ended ? 1 : 0));
  return true;
}

namespace {

// Sections whose lines are accepted and ignored.
bool ignoredSection(int section) {
  return section == sROUGHNESS || section == sLABELS || section == sBACKDROP || section == sTAGS;
}

// A carriage return ends a line only right before its line feed (blanks may
// stand between them); one with more text after it means that the file's
// lines end in a carriage return alone, and these lines would be read as one.
bool bareCarriageReturn(std::string_view line) {
  const std::size_t cr = line.find('\r');
  return cr != std::string_view::npos && line.find_first_not_of(" \t\r\n", cr) != std::string_view::npos;
}

// Splits the text into lines once, up to the heading [END]: lines without a
// token and the lines of ignored sections are left out, too long ones are
// kept (both passes skip them, the data pass reports them), and so is every
// line holding a NUL byte, to be refused. Only each line's first token is
// noted; keeping every token would cost several times the text on a large
// network. A byte order mark at the start is passed over.
int splitInputText(readerState& r) {
  r.lines.clear();
  r.bareCarriageReturn = false;
  try {
    const std::string_view text = r.text;
    // Room for what a network file usually holds, bounded by the size of
    // the text so that a file of blank lines reserves little; more grows.
    const std::size_t feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    r.lines.reserve(std::min(feeds + 1, text.size() / 16 + 16));
    std::vector<std::string_view> tokens;
    tokens.reserve(static_cast<std::size_t>(maxTokens));
    std::size_t position = byteOrderMarkLength(text);
    std::string_view line;
    bool tooLong = false;
    int section = -1;
    while (nextInputLine(text, position, line, tooLong)) {
      const bool nul = line.find('\0') != std::string_view::npos;
      if (bareCarriageReturn(line)) r.bareCarriageReturn = true;
      inputLine record{line, 0, 0, tooLong, -2, nul};
      if (!tooLong) {
        tokenizeLine(line, tokens);
        if (tokens.empty()) {
          if (!nul) continue;
        } else if (isHeading(tokens)) {
          record.heading = static_cast<std::int8_t>(findSectionKeyword(tokens[0]));
          if (record.heading == sEND) break;
          if (record.heading >= 0) section = record.heading;
        } else if (ignoredSection(section) && !nul) {
          // Neither pass does anything with these lines.
          continue;
        }
        if (!tokens.empty()) {
          record.firstOffset = static_cast<std::uint16_t>(tokens[0].data() - line.data());
          record.firstLength = static_cast<std::uint16_t>(tokens[0].size());
        }
      }
      r.lines.push_back(record);
    }
  } catch (const std::bad_alloc&) {
    r.lines.clear();
    return errMemory;
  }
  return 0;
}

// What the text must be before its lines can be counted or read: lines
// holding a NUL byte are reported (at most ten) and give 200, so that a file
// which is no text at all (a binary or a UTF-16 one) is told as such rather
// than by what it then seems to lack; lines run together by carriage returns
// without line feeds give 229.
int checkInputText(model& m) {
  readerState& r = m.reader;
  int section = -1;
  int found = 0;
  for (const inputLine& line : r.lines) {
    if (line.holdsNul) {
      if (found < maxInputErrors) {
        r.tokens.clear();
        reportInputError(m, errNulCharacter, section, line.text);
      }
      found += 1;
    }
    if (line.heading >= 0) section = line.heading;
  }
  if (found > 0) return errInputFile;
  return r.bareCarriageReturn ? errBareCarriageReturn : 0;
}

// Reads the rest of the input file into the reader's text, once, splits it
// and checks it.
int readInputText(model& m) {
  readerState& r = m.reader;
  r.text.clear();
  r.textRead = true;
  std::FILE* file = m.files.inputFile.get();
  if (file == nullptr) return 0;
  try {
    // Read straight into the text at the size the file has, then whatever
    // it may have grown by: no staging buffer, no copy, fewer fresh pages.
    struct stat status {};
    std::size_t size = 0;
    if (::fstat(::fileno(file), &status) == 0 && status.st_size > 0) size = static_cast<std::size_t>(status.st_size);
    r.text.resize(size);
    const std::size_t got = size > 0 ? std::fread(r.text.data(), 1, size, file) : 0;
    r.text.resize(got);
    if (got == size) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) r.text.append(buffer, n);
    }
  } catch (const std::bad_alloc&) {
    r.text.clear();
    return errMemory;
  }
  const int code = splitInputText(r);
  return code != 0 ? code : checkInputText(m);
}

}  // namespace

int readSizes(model& m) {
  tableSizes& s = m.sizes;
  s = tableSizes{};
  s.maxPatterns = -1;
  readerState& r = m.reader;
  r.clearLists();
  int code = addPatternId(m, "");

  if (code == 0) code = readInputText(m);
  int section = -1;
  for (std::size_t i = 0; code == 0 && i < r.lines.size(); ++i) {
    const inputLine& line = r.lines[i];
    // An over-long line is skipped by both passes alike.
    if (line.tooLong) continue;
    if (line.heading != -2) {
      if (line.heading >= 0) section = line.heading;
      continue;
    }
    const std::string_view word = line.firstWord();
    switch (section) {
      case sJUNCTIONS: s.maxJunctions += 1; break;
      case sRESERVOIRS:
      case sTANKS: s.maxTanks += 1; break;
      case sPIPES: s.maxPipes += 1; break;
      case sPUMPS: s.maxPumps += 1; break;
      case sVALVES: s.maxValves += 1; break;
      case sCONTROLS: s.maxControls += 1; break;
      case sRULES: countRule(m, word); break;
      case sPATTERNS: code = addPatternId(m, word); break;
      case sCURVES: code = addCurveId(m, word); break;
      default: break;
    }
  }
  s.maxNodes = s.maxJunctions + s.maxTanks;
  s.maxLinks = s.maxPipes + s.maxPumps + s.maxValves;
  if (s.maxPatterns < 1) s.maxPatterns = 1;
  if (code != 0) return code;
  if (s.maxJunctions == 0) return errNotEnoughNodes;
  if (s.maxTanks == 0) return errNoTanks;
  return 0;
}

int parseLine(model& m, int section) {
  try {
    switch (section) {
      case sTITLE: readTitleLine(m); return 0;
      case sJUNCTIONS: return readJunction(m);
      case sRESERVOIRS:
      case sTANKS: return readTank(m);
      case sPIPES: return readPipe(m);
      case sPUMPS: return readPump(m);
      case sVALVES: return readValve(m);
      case sCONTROLS: return readControl(m);
      case sRULES: return parseRuleLine(m);
      case sDEMANDS: return readDemand(m);
      case sSOURCES: return readSource(m);
      case sEMITTERS: return readEmitter(m);
      case sPATTERNS: return readPatternLine(m);
      case sCURVES: return readCurvePoint(m);
      case sQUALITY: return readQuality(m);
      case sSTATUS: return readStatus(m);
      case sENERGY: return readEnergy(m);
      case sREACTIONS: return readReaction(m);
      case sMIXING: return readMixing(m);
      case sREPORT: return readReportOption(m);
      case sTIMES: return readTime(m);
      case sOPTIONS: return readOption(m);
      case sCOORDINATES: return readCoordinates(m);
      case sVERTICES: return readVertices(m);
      case sPDD: return readPddOption(m);
      case sPDDJUNCTIONS: return readPddJunction(m);
      case sROUGHNESS:
      case sLABELS:
      case sBACKDROP:
      case sTAGS: return 0;
      default: return errSyntax;  // a data line before the first heading
    }
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
}

namespace {

// A line as the report repeats it: a NUL byte shows as "<NUL>", so that the
// report stays text and the byte is seen where it stands.
std::string echoedLine(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  for (const char c : line) {
    if (c == '\0') text += "<NUL>";
    else text.push_back(c);
  }
  return text;
}

}  // namespace

void reportInputError(model& m, int code, int section, std::string_view line) {
  const std::string_view form = inputErrorForm(code);
  // Only the line errors have a message here; 200 (from the rule parser or a
  // full table) and 101 count without one.
  if (form.empty() || (code > errSameNodes && code != errNulCharacter)) return;
  const readerState& r = m.reader;
  std::string_view object;
  if (code != errOptionValue && code != errLineTooLong && section != sCONTROLS &&
      section != sREPORT) {
    const std::size_t k = section == sENERGY ? 1 : 0;
    if (r.tokens.size() > k) object = r.tokens[k];
  }
  // An object text never makes a message run on: IDs are at most 31
  // characters, and so is what a message repeats of a token.
  if (object.size() > static_cast<std::size_t>(maxIdLength)) object = object.substr(0, maxIdLength);
  writeLine(m, fillForm(form, sectionKind(section), object));
  if (section == sCONTROLS || code == errSyntax || code == errOptionValue || code == errIdTooLong ||
      code == errNulCharacter) {
    writeLine(m, echoedLine(line));
  } else if (code == errLineTooLong) {
    writeLine(m, echoedLine(line) + "\n");
  } else {
    writeLine(m, "");
  }
}

int readData(model& m) {
  readerState& r = m.reader;
  try {
    r.numberBuffer.assign(static_cast<std::size_t>(maxTokens), 0.0);
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  elementCounts& c = m.counts;
  c.nodeCount = c.tankCount = c.junctionCount = 0;
  c.linkCount = c.pipeLinkCount = c.pumpCount = c.valveCount = 0;
  c.controlCount = c.ruleCount = 0;
  c.curveCount = m.sizes.maxCurves;
  c.patternCount = m.sizes.maxPatterns;
  r.lastPattern = -1;
  r.lastCurve = -1;
  r.section = -1;
  r.titleCount = 0;
  r.tokens.clear();

  // The sizing pass has read the file; without it the file is read here.
  if (!r.textRead) {
    if (const int code = readInputText(m); code != 0) {
      std::vector<double>().swap(r.numberBuffer);
      return code;
    }
  }
  r.tokens.reserve(static_cast<std::size_t>(maxTokens));
  int errorCount = 0;
  for (std::size_t i = 0; errorCount < maxInputErrors && i < r.lines.size(); ++i) {
    const inputLine& line = r.lines[i];
    r.line = line.text;
    if (line.tooLong) {
      // Reported and skipped whole: its remainder is never read as a line.
      r.tokens.clear();
      reportInputError(m, errLineTooLong, r.section, r.line);
      errorCount += 1;
      continue;
    }
    tokenizeLine(line.text, r.tokens);
    if (line.heading != -2) {
      if (line.heading < 0) {
        reportInputError(m, errSyntax, r.section, r.line);
        errorCount += 1;
        break;
      }
      r.section = line.heading;
      continue;
    }
    const int result = parseLine(m, r.section);
    if (result > 0) {
      reportInputError(m, result, r.section, r.line);
      errorCount += 1;
      // A line that found no memory is no fault of the file.
      if (result == errMemory) m.reportWriter.memoryExhausted = true;
    }
  }

  int code = errorCount > 0 ? errInputFile : 0;
  if (code == 0) code = checkConnectivity(m);
  if (code == 0) code = buildPatterns(m);
  if (code == 0) code = buildCurves(m);
  if (code == 0) code = checkTankSizes(m);
  if (code == 0) code = setPumpParameters(m);
  std::vector<double>().swap(r.numberBuffer);
  r.tokens.clear();
  r.line = {};
  std::vector<inputLine>().swap(r.lines);
  std::string().swap(r.text);
  r.textRead = false;
  return code;
}

// ---- ID registration ----

int findPatternEntry(const model& m, std::string_view id) {
  return findEntry(m.reader.patternList, m.reader.patternIds, id);
}
int findCurveEntry(const model& m, std::string_view id) {
  return findEntry(m.reader.curveList, m.reader.curveIds, id);
}

int addPatternId(model& m, std::string_view id) {
  return addListId(m.reader.patternList, m.reader.patternIds, m.sizes.maxPatterns, id);
}

int addCurveId(model& m, std::string_view id) {
  return addListId(m.reader.curveList, m.reader.curveIds, m.sizes.maxCurves, id);
}

void readerState::clearLists() {
  patternList.clear();
  curveList.clear();
  patternIds.clear();
  curveIds.clear();
  tokens.clear();
  line = {};
  std::vector<inputLine>().swap(lines);
  std::string().swap(text);
  textRead = false;
  bareCarriageReturn = false;
}

int readingTankIndex(const model& m, int node) {
  const int t = node - m.sizes.maxJunctions;
  return t >= 1 && t <= m.counts.tankCount ? t : 0;
}

int checkNewId(std::string_view id) {
  if (id.empty()) return errSyntax;
  return id.size() > static_cast<std::size_t>(maxIdLength) ? errIdTooLong : 0;
}

bool addNodeId(model& m, int index, std::string_view id) {
  if (m.nodeIdTable.find(id) > 0) return false;
  m.nodes[static_cast<std::size_t>(index)].id = std::string(id);
  m.nodeIdTable.insert(id, index);
  return true;
}

bool addLinkId(model& m, int index, std::string_view id) {
  if (m.linkIdTable.find(id) > 0) return false;
  m.links[static_cast<std::size_t>(index)].id = std::string(id);
  m.linkIdTable.insert(id, index);
  return true;
}

}  // namespace hydra
