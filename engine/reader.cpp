#include "engine/reader.h"

#include "engine/model.h"

#include <cmath>
#include <cstdlib>

namespace hydra {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::vector<std::string> tokenizeLine(std::string_view text) {
  std::vector<std::string> tokens;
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
      tokens.emplace_back(text.substr(start, end - start));
      i = end + 1;
    } else {
      const std::size_t start = i;
      std::size_t end = start;
      while (end < text.size() && !isSeparator(text[end])) ++end;
      tokens.emplace_back(text.substr(start, end - start));
      i = end + 1;
    }
  }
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
  const std::string text(token);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

double parseHours(std::string_view text, std::string_view units) {
  std::vector<double> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    const std::string_view part =
        text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    double v = 0.0;
    if (!parseNumber(part, v)) return -1.0;
    parts.push_back(v);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // Only hours, hours:minutes and hours:minutes:seconds are times.
  if (parts.size() > 3) return -1.0;
  double y0 = parts[0];
  if (parts.size() == 1) {
    if (units.empty()) return y0;
    if (matchKeyword(units, "SEC")) return y0 / 3600.0;
    if (matchKeyword(units, "MIN")) return y0 / 60.0;
    if (matchKeyword(units, "HOU")) return y0;
    if (matchKeyword(units, "DAY")) return y0 * 24.0;
  } else {
    const double y1 = parts[1];
    const double y2 = parts.size() > 2 ? parts[2] : 0.0;
    y0 = y0 + y1 / 60.0 + y2 / 3600.0;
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

// ---- completed by the reader component ----
int readSizes(model&) { return 0; }
int readData(model&) { return 0; }
int findPatternEntry(const model&, std::string_view) { return -1; }
int findCurveEntry(const model&, std::string_view) { return -1; }
bool addNodeId(model&, int, std::string_view) { return false; }
bool addLinkId(model&, int, std::string_view) { return false; }

}  // namespace hydra
