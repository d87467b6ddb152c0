/*
 * Tests the stream buffer, a cursor over a byte vector that the telvo free functions write
 * strings, int and double lists and single values into, then read back. The tests fix the exact
 * byte form, check round trips, show how odd string lengths and list counts are read, and check
 * that reads or writes past the end throw streamError. Each read uses a new buffer over the same
 * memory, so its cursor starts at zero while the writer's cursor gives the total length written.
 */
#include "framework/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using telvo::buffer;
using Bytes = std::vector<std::uint8_t>;

TEST(StreamBuffer, ItemsHaveTheirFixedByteForms) {
  Bytes memory(64);
  buffer b{memory};
  telvo::writeString(b, "abc");
  telvo::writeString(b, "");
  telvo::writeInts(b, {1, 2});
  telvo::writeValue(b, std::int32_t{-2});
  telvo::writeValue(b, 1.0);
  telvo::writeValue(b, std::uint8_t{1});
  // A string is a four-byte little-endian count that includes a closing NUL, then its bytes and
  // that NUL, so "abc" takes 8 bytes and "" takes 5. A list is its count followed by the items,
  // and each value is stored in its little-endian form.
  const Bytes expected{4, 0, 0, 0, 'a', 'b', 'c', 0,                // "abc"
                       1, 0, 0, 0, 0,                              // ""
                       2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,         // (1, 2)
                       0xFE, 0xFF, 0xFF, 0xFF,                     // -2
                       0, 0, 0, 0, 0, 0, 0xF0, 0x3F,               // 1.0
                       1};
  ASSERT_EQ(b.cursor, static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + b.cursor), expected);
}

TEST(StreamBuffer, RoundTripsStringsAndLists) {
  Bytes memory(4096);
  buffer out{memory};
  // 1023 characters plus the NUL give a stored count of 1024, the largest that readString accepts;
  // the stream-error case shows 1025 failing.
  const std::string longest(1023, 'x');
  telvo::writeString(out, "hello");
  telvo::writeString(out, longest);
  telvo::writeDoubles(out, {});
  telvo::writeDoubles(out, {0.5, -2.25});
  telvo::writeInts(out, {5, 0, 7});
  // Traced sizes: "hello" is 4+6=10, the long string 4+1024=1028, the empty double list only its
  // 4-byte count, two doubles 4+16=20 and three ints 4+12=16.
  EXPECT_EQ(out.cursor, 10 + 1028 + 4 + 20 + 16);

  buffer in{memory};
  EXPECT_EQ(telvo::readString(in), "hello");
  EXPECT_EQ(in.cursor, 10);
  EXPECT_EQ(telvo::readString(in), longest);
  // The vector starts with a value so the test shows that readDoubles replaces the contents and
  // does not append.
  std::vector<double> reals{9.0};
  telvo::readDoubles(in, reals);
  EXPECT_TRUE(reals.empty());
  telvo::readDoubles(in, reals);
  EXPECT_EQ(reals, (std::vector<double>{0.5, -2.25}));
  std::vector<std::int32_t> ints;
  const auto start = in.cursor;
  telvo::readInts(in, ints);
  EXPECT_EQ(ints, (std::vector<std::int32_t>{5, 0, 7}));
  EXPECT_EQ(in.cursor - start, 16);
  EXPECT_EQ(in.cursor, out.cursor);
}

TEST(StreamBuffer, NonPositiveStringLengthReadsEmpty) {
  // A zero or negative count gives an empty string and uses only the four count bytes.
  for (std::int32_t n : {0, -1, -100000}) {
    Bytes memory(4);
    buffer w{memory};
    telvo::writeValue(w, n);
    buffer r{memory};
    EXPECT_EQ(telvo::readString(r), "");
    EXPECT_EQ(r.cursor, 4);
  }
}

TEST(StreamBuffer, StringCutAtItsFirstNulAndWithoutNulTakenWhole) {
  // The count is 5 but the text ends at the first NUL, giving "a"; the cursor still moves past all
  // five counted bytes, to 9.
  Bytes withNul{5, 0, 0, 0, 'a', 0, 'b', 'c', 0};
  buffer r1{withNul};
  EXPECT_EQ(telvo::readString(r1), "a");
  EXPECT_EQ(r1.cursor, 9);
  Bytes noNul{3, 0, 0, 0, 'x', 'y', 'z'};
  buffer r2{noNul};
  EXPECT_EQ(telvo::readString(r2), "xyz");
  EXPECT_EQ(r2.cursor, 7);
}

TEST(StreamBuffer, ReadsThatDoNotFitRaiseStreamErrors) {
  struct Case {
    const char* what;
    Bytes bytes;
    void (*read)(buffer&);
  };
  // Each case is too short or too large for its read: 3 bytes for an int, a count of 10 with 2
  // bytes after it, list counts that are negative, too long for the data, or near the int maximum.
  const Case cases[] = {
      {"int past the end", {1, 2, 3},
       [](buffer& b) { std::int32_t v; telvo::readValue(b, v); }},
      {"string length over 1024", {0x01, 0x04, 0, 0},  // n = 1025
       [](buffer& b) { (void)telvo::readString(b); }},
      {"string past the end", {10, 0, 0, 0, 'a', 'b'},
       [](buffer& b) { (void)telvo::readString(b); }},
      {"negative list count", {0xFF, 0xFF, 0xFF, 0xFF},
       [](buffer& b) { std::vector<double> v; telvo::readDoubles(b, v); }},
      {"count beyond the data", {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
       [](buffer& b) { std::vector<std::int32_t> v; telvo::readInts(b, v); }},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F},
       [](buffer& b) { std::vector<double> v; telvo::readDoubles(b, v); }},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    buffer b{bytes};
    EXPECT_THROW(c.read(b), telvo::streamError) << c.what;
  }
}

TEST(StreamBuffer, FailedListReadLeavesListEmptyAndCursorAfterCount) {
  Bytes bytes{0xFF, 0xFF, 0xFF, 0xFF};
  buffer b{bytes};
  std::vector<double> values{1.0, 2.0};
  // A failed list read clears the vector and leaves the cursor just past the count it read.
  EXPECT_THROW(telvo::readDoubles(b, values), telvo::streamError);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(b.cursor, 4);
}

TEST(StreamBuffer, WritesPastTheMemoryRaiseAndWriteNothing) {
  Bytes memory(6, 0xAA);
  buffer b{memory};
  telvo::writeValue(b, std::int32_t{7});
  // Six bytes of memory leave 2 after the first int, so neither a second int nor the 5-byte "a"
  // fits; the cursor stays at 4 and bytes 4 and 5 keep their 0xAA fill.
  EXPECT_THROW(telvo::writeValue(b, std::int32_t{8}), telvo::streamError);
  EXPECT_THROW(telvo::writeString(b, "a"), telvo::streamError);
  EXPECT_EQ(b.cursor, 4);
  EXPECT_EQ(memory[4], 0xAA);
  EXPECT_EQ(memory[5], 0xAA);
}

}  // namespace
