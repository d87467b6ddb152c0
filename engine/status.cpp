/*
 * Maps engine status codes to message texts and fills their placeholders. statusText reads the
 * general table and fills the element forms for codes reached through a function call, and the
 * detail overload builds on its result. inputErrorForm reads the reader's table, whose forms are
 * filled later through fillForm. Both tables are searched linearly by lookup, so a code absent
 * from a table yields an empty text rather than an error.
 */
#include "engine/status.h"

namespace hydra {

namespace {

// One table row: a status code and a view of its text literal, which lets both tables be
// constexpr.
struct codeText {
  int code;
  std::string_view text;
};

// Texts that statusText returns. Codes 202-205, 207, 240 and 241 keep "%s" placeholders that
// statusText fills; all other texts are final.
constexpr codeText messages[] = {
    {1, "WARNING: System hydraulically unbalanced."},
    {2, "WARNING: System may be hydraulically unstable."},
    {3, "WARNING: System disconnected."},
    {4, "WARNING: Pumps cannot deliver enough flow or head."},
    {5, "WARNING: Valves cannot deliver enough flow."},
    {6, "WARNING: System has negative pressures."},
    {101, "System Error 101: insufficient memory available."},
    {102, "System Error 102: no network data available."},
    {103, "System Error 103: hydraulics not initialized."},
    {104, "System Error 104: no hydraulics for water quality analysis."},
    {105, "System Error 105: water quality not initialized."},
    {106, "System Error 106: no results saved to report on."},
    {107, "System Error 107: hydraulics supplied from external file."},
    {108, "System Error 108: cannot use external file while hydraulics solver is active."},
    {109, "System Error 109: cannot change time parameter when solver is active."},
    {110, "System Error 110: cannot solve network hydraulic equations."},
    {120, "System Error 120: cannot solve water quality transport equations."},
    {200, "Input Error 200: one or more errors in input file."},
    {202, "Input Error 202: %s %s contains illegal numeric value."},
    {203, "Input Error 203: %s %s refers to undefined node."},
    {204, "Input Error 204: %s %s refers to undefined link."},
    {205, "Input Error 205: %s %s refers to undefined time pattern."},
    {207, "Input Error 207: %s %s attempts to control a CV."},
    {223, "Input Error 223: not enough nodes in network"},
    {224, "Input Error 224: no tanks or reservoirs in network."},
    {229, "Input Error 229: input file lines end in a carriage return, not a line feed."},
    {240, "Input Error 240: %s %s refers to undefined source."},
    {241, "Input Error 241: %s %s refers to undefined control."},
    {250, "Input Error 250: function call contains invalid format."},
    {251, "Input Error 251: function call contains invalid parameter code."},
    {301, "File Error 301: identical file names."},
    {302, "File Error 302: cannot open input file."},
    {303, "File Error 303: cannot open report file."},
    {304, "File Error 304: cannot open binary output file."},
    {305, "File Error 305: cannot open hydraulics file."},
    {306, "File Error 306: hydraulics file does not match network data."},
    {307, "File Error 307: cannot read hydraulics file."},
    {308, "File Error 308: cannot save results to file."},
    {309, "File Error 309: cannot save results to report file."},
};

// Forms the input reader fills with a section or element kind and an ID. Codes 202-205 and 207
// also appear in messages with identical text, so the two tables agree on them only while both are
// edited together.
constexpr codeText inputForms[] = {
    {201, "Input Error 201: syntax error in following line of [%s] section:"},
    {202, "Input Error 202: %s %s contains illegal numeric value."},
    {203, "Input Error 203: %s %s refers to undefined node."},
    {204, "Input Error 204: %s %s refers to undefined link."},
    {205, "Input Error 205: %s %s refers to undefined time pattern."},
    {206, "Input Error 206: %s %s refers to undefined curve."},
    {207, "Input Error 207: %s %s attempts to control a CV."},
    {208, "Input Error 208: %s specified for undefined Node %s."},
    {209, "Input Error 209: illegal %s value for Node %s."},
    {210, "Input Error 210: %s specified for undefined Link %s."},
    {211, "Input Error 211: illegal %s value for Link %s."},
    {212, "Input Error 212: trace node %.0s %s is undefined."},
    {213, "Input Error 213: illegal option value in [%s] section:"},
    {214, "Input Error 214: following line of [%s] section contains too many characters:"},
    {215, "Input Error 215: %s %s is a duplicate ID."},
    {216, "Input Error 216: %s data specified for undefined Pump %s."},
    {217, "Input Error 217: invalid %s data for Pump %s."},
    {218, "Input Error 218: following line of [%s] section has an ID over 31 characters:"},
    {219, "Input Error 219: %s %s illegally connected to a tank."},
    {220, "Input Error 220: %s %s illegally connected to another valve."},
    {222, "Input Error 222: %s %s has same start and end nodes."},
    {225, "Input Error 225: invalid lower/upper levels for Tank %s."},
    {226, "Input Error 226: no head curve supplied for Pump %s."},
    {227, "Input Error 227: invalid head curve for Pump %s."},
    {228, "Input Error 228: following line of [%s] section contains a NUL character:"},
    {230, "Input Error 230: Curve %s has nonincreasing x-values."},
    {233, "Input Error 233: Node %s is unconnected."},
};

// Returns the text of the first row holding code, or an empty view when no row has it. Neither
// table repeats a code, so the first match is the only one.
std::string_view lookup(const codeText* begin, const codeText* end, int code) {
  for (const codeText* p = begin; p != end; ++p) {
    if (p->code == code) return p->text;
  }
  return {};
}

}  // namespace

std::string statusText(int code) {
  const std::string_view form =
      lookup(std::begin(messages), std::end(messages), code);
  switch (code) {
    // These forms are filled as for a function call. For example, 203 becomes "Input Error 203:
    // function call  refers to undefined node.", where the empty second text leaves two spaces.
    case 202: case 203: case 204: case 205: case 207: case 240: case 241:
      return fillForm(form, "function call", "");
    // An unknown code arrives here as an empty view and gives an empty string.
    default:
      return std::string(form);
  }
}

std::string statusText(int code, std::string_view detail) {
  std::string text = statusText(code);
  if (detail.empty()) return text;
  // Only one final full stop is dropped. A text without one, such as 223's, simply gains "
  // (detail).", and an unknown code with a detail gives just " (detail).".
  if (!text.empty() && text.back() == '.') text.pop_back();
  text.append(" (").append(detail).append(").");
  return text;
}

std::string_view inputErrorForm(int code) {
  return lookup(std::begin(inputForms), std::end(inputForms), code);
}

std::string fillForm(std::string_view form, std::string_view first,
                     std::string_view second) {
  std::string out;
  out.reserve(form.size() + first.size() + second.size());
  // Counts the placeholders met so far. The first "%s" takes first and every later one takes
  // second, while "%.0s" counts without writing anything. So in form 212 the trace node's ID comes
  // from second.
  int used = 0;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '%') {
      if (form.substr(i, 2) == "%s") {
        out.append(used == 0 ? first : second);
        ++used;
        ++i;
        continue;
      }
      if (form.substr(i, 4) == "%.0s") {
        ++used;
        i += 3;
        continue;
      }
    }
    // Any other character, including a '%' that starts neither placeholder, is copied as it
    // stands.
    out.push_back(form[i]);
  }
  return out;
}

}  // namespace hydra
