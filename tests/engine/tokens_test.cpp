/*
 * Tests the reader's text helpers, each a pure function of its arguments. tokenizeLine splits one
 * input line into views. matchKeyword and equalKeyword compare keywords regardless of case.
 * parseNumber reads a decimal into a double, and parseHours turns a clock or unit time into hours,
 * with -1 for refusal.
 */
#include "engine/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using hydra::matchKeyword;
using hydra::parseHours;
using hydra::parseNumber;
using hydra::tokenizeLine;

TEST(Tokens, CommentsQuotesAndTheFortyTokenLimit) {
  // Everything from ';' on is dropped.
  EXPECT_EQ(tokenizeLine("J1 100 ; demand 5"), (std::vector<std::string_view>{"J1", "100"}));
  // Quotes are stripped, and tabs and the CR/LF ending separate tokens like spaces.
  EXPECT_EQ(tokenizeLine("\"Node A\"\t100\r\n"), (std::vector<std::string_view>{"Node A", "100"}));
  // A pair of empty quotes still yields one empty token.
  EXPECT_EQ(tokenizeLine("\"\" x"), (std::vector<std::string_view>{"", "x"}));
  // The line is cut at ';' before quotes are read, so the unclosed quote gives "a" and "c" is
  // lost.
  EXPECT_EQ(tokenizeLine("\"a;b\" c"), (std::vector<std::string_view>{"a"}));  // the comment cut comes first
  EXPECT_TRUE(tokenizeLine("   ").empty());
  std::string many;
  // Builds 45 tokens, t0 to t44; only the first 40 are kept, so the last is t39.
  for (int i = 0; i < 45; ++i) {
    many.append("t").append(std::to_string(i)).append(" ");
  }
  const auto tokens = tokenizeLine(many);
  ASSERT_EQ(tokens.size(), 40u);
  EXPECT_EQ(tokens.back(), "t39");
}

TEST(Tokens, KeywordsMatchByPrefixWithoutCase) {
  // True when the keyword is a prefix of the text: "averaged" starts with "AVERAGE", but "AVG" is
  // too short to contain it.
  EXPECT_TRUE(matchKeyword("DURATION", "DURA"));
  EXPECT_TRUE(matchKeyword("averaged", "AVERAGE"));
  EXPECT_FALSE(matchKeyword("AVG", "AVERAGE"));
  // Leading spaces in the text are skipped before comparing.
  EXPECT_TRUE(matchKeyword("  [junc]", "[JUNC"));
  EXPECT_FALSE(matchKeyword("[JUN]", "[JUNC"));
  // An empty keyword never matches.
  EXPECT_FALSE(matchKeyword("anything", ""));
  EXPECT_TRUE(hydra::equalKeyword("Pump", "PUMP"));
  EXPECT_FALSE(hydra::equalKeyword("Pumps", "PUMP"));
}

TEST(Tokens, NumbersArePlainFiniteDecimals) {
  struct Case { const char* text; bool ok; double value; };
  // Empty text reads as 0. Trailing letters, a comma decimal, inf, nan, hex, overflow and a lone
  // sign are refused.
  const Case cases[] = {{"1e3", true, 1000.0}, {"-0.5", true, -0.5}, {"", true, 0.0}, {"+2", true, 2.0},
                        {"12a", false, 0}, {"1,5", false, 0}, {"inf", false, 0}, {"nan", false, 0},
                        {"0x10", false, 0}, {"1e999", false, 0}, {"-", false, 0}};
  for (const Case& c : cases) {
    // The -7 sentinel means an accepted text must really overwrite the output.
    double v = -7.0;
    EXPECT_EQ(parseNumber(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

// Every decimal text reads to the very double the C library's conversion
// gives, bit for bit, and is refused exactly when that conversion does not
// take it whole or overflows.
TEST(Tokens, NumbersReadAsTheCLibraryReadsThem) {
  const char* const texts[] = {"0.1", "39.31", "-1.326", "1.", ".5", "-.5", "+.5", "+-5", "--5", "1e",
                               "1e+", "1e-5", "1E5", "5e-324", "4e-320", "1e-400", "2.2250738585072011e-308",
                               "1.7976931348623157e308", "1.7976931348623159e308", "9007199254740993",
                               "0.30000000000000004441", "123456789012345678901234567890", "1e5e", ".", "e5",
                               "00012.5000", "-0", "1.18"};
  for (const char* text : texts) {
    char* end = nullptr;
    const double expected = std::strtod(text, &end);
    // Acceptance is expected exactly when strtod consumed the whole text and gave a finite result.
    // Underflow such as "1e-400" reads as 0 and is still accepted.
    const bool whole = *end == '\0' && std::isfinite(expected);
    double v = -7.0;
    EXPECT_EQ(parseNumber(text, v), whole) << text;
    if (whole) {
      // Comparing bytes, not values, also tells "-0" from 0.
      EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << text;
    }
  }
}

TEST(Tokens, HoursFromClockTextsAndUnits) {
  struct Case { const char* text; const char* units; double hours; };
  // "12 AM" gives 0 and "12 PM" gives 12. "13 PM", an unknown unit, four clock fields and letters
  // each give -1.
  const Case cases[] = {{"6", "PM", 18}, {"12", "AM", 0}, {"12:30", "", 12.5}, {"13", "PM", -1},
                        {"90", "MIN", 1.5}, {"2", "DAYS", 48}, {"8", "XYZ", -1}, {"3600", "SEC", 1},
                        {"0:00:30", "", 30.0 / 3600.0}, {"12", "PM", 12}, {"1:2:3:4", "", -1},
                        {"ab", "", -1}, {"24", "HOURS", 24}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(parseHours(c.text, c.units), c.hours) << c.text << " " << c.units;
}

}  // namespace
