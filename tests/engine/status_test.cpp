/*
 * Checks the engine's message texts, its form filling and its error-text and version queries.
 * statusText maps each code to one fixed text and gives an empty text for codes it does not know.
 * fillForm splices two texts into a form from inputErrorForm. getErrorText copies a text, cut to a
 * given length, into a caller's buffer.
 */
#include "engine/ardevan.h"
#include "engine/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatusText, EveryCodeHasItsExactText) {
  struct Case { int code; const char* text; };
  // The comparison is exact, so every character counts, including the doubled space in the 202 to
  // 241 texts. The last row lists codes with no entry: zero, a negative code, gaps such as 7, 201,
  // 218 and 228, and 999. Each must give an empty text.
  const Case cases[] = {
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
      {202, "Input Error 202: function call  contains illegal numeric value."},
      {203, "Input Error 203: function call  refers to undefined node."},
      {204, "Input Error 204: function call  refers to undefined link."},
      {205, "Input Error 205: function call  refers to undefined time pattern."},
      {207, "Input Error 207: function call  attempts to control a CV."},
      {223, "Input Error 223: not enough nodes in network"},
      {224, "Input Error 224: no tanks or reservoirs in network."},
      {229, "Input Error 229: input file lines end in a carriage return, not a line feed."},
      {240, "Input Error 240: function call  refers to undefined source."},
      {241, "Input Error 241: function call  refers to undefined control."},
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
      {0, ""}, {7, ""}, {201, ""}, {218, ""}, {228, ""}, {999, ""}, {-1, ""},
  };
  // Streaming the code adds it to any failure message, so the failing row is named.
  for (const Case& c : cases) EXPECT_EQ(hydra::statusText(c.code), c.text) << c.code;
}

TEST(StatusText, FillFormTreatsTextsAsDataNotFormats) {
  // The element id holds "%s" and "%n", and they must appear verbatim. Read as a printf format,
  // "%n" would write through a missing argument instead of being copied.
  EXPECT_EQ(hydra::fillForm(hydra::inputErrorForm(203), "Pipe", "P%s%n7"),
            "Input Error 203: Pipe P%s%n7 refers to undefined node.");
  // An empty first text still leaves both surrounding spaces, giving the doubled space before
  // "N9".
  EXPECT_EQ(hydra::fillForm(hydra::inputErrorForm(212), "", "N9"),
            "Input Error 212: trace node  N9 is undefined.");
}

TEST(GetErrorText, CopiesCutsAndAnswers251ForEmptyText) {
  hydra::ardevan e;
  char buffer[100];
  // The engine is only constructed, with no model opened, and the call still succeeds.
  EXPECT_EQ(e.getErrorText(1, buffer, 99), 0);  // no model needed
  EXPECT_STREQ(buffer, "WARNING: System hydraulically unbalanced.");
  // A length of 12 yields exactly the first 12 characters plus a terminator. The buffer must
  // therefore hold at least length + 1 chars.
  EXPECT_EQ(e.getErrorText(102, buffer, 12), 0);
  EXPECT_STREQ(buffer, "System Error");
  // An unknown code gives 251 and leaves the buffer as an empty string.
  EXPECT_EQ(e.getErrorText(999, buffer, 99), 251);
  EXPECT_STREQ(buffer, "");
  // The 'x' marks the first byte, so the next check can show that a negative length writes
  // nothing, not even the terminator.
  buffer[0] = 'x';
  EXPECT_EQ(e.getErrorText(102, buffer, -5), 251);  // copies nothing at all
  EXPECT_EQ(buffer[0], 'x');
  int version = 0;
  EXPECT_EQ(e.getVersion(&version), 0);
  EXPECT_EQ(version, 20012);
}

}  // namespace
