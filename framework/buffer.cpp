/*
 * Implements the checked buffer primitives: each put or get first asks reserveBytes whether its
 * bytes fit at the cursor, and strings and lists check the whole item before writing any of it, so
 * a failing put leaves the cursor where it was.
 */
#include "framework/buffer.h"

#include <algorithm>
#include <limits>

#include "framework/streamable.h"

namespace telvo {

// An out-of-range cursor counts as no room rather than wrapping the unsigned difference.
std::size_t remaining(const buffer& b) {
  if (b.cursor < 0 || static_cast<std::size_t>(b.cursor) > b.data.size()) return 0;
  return b.data.size() - static_cast<std::size_t>(b.cursor);
}

namespace detail {

std::uint8_t* reserveBytes(buffer& b, std::size_t n, const char* what) {
  if (b.cursor < 0 || static_cast<std::size_t>(b.cursor) > b.data.size())
    throw streamError("stream cursor outside the buffer");
  if (n > remaining(b))
    throw streamError(std::string("stream buffer too short for ") + what);
  // Keeps cursor + n within int32, so the callers' cursor += never overflows.
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - b.cursor))
    throw streamError("stream position beyond 32 bits");
  return b.data.data() + b.cursor;
}

}  // namespace detail

void writeString(buffer& b, const std::string& text) {
  if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw streamError("string too long for the stream");
  // Example: "abc" gives n = 4, so the item takes 8 bytes: the count 4, then a, b, c and a NUL.
  const auto n = static_cast<std::int32_t>(text.size() + 1);
  // Check the whole item first, so that a failed put leaves the cursor alone.
  detail::reserveBytes(b, sizeof(std::int32_t) + static_cast<std::size_t>(n), "string");
  writeValue(b, n);
  std::uint8_t* out = b.data.data() + b.cursor;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  b.cursor += n;
}

std::string readString(buffer& b) {
  std::int32_t n = 0;
  readValue(b, n);
  // A count of zero or less yields an empty string after consuming only the count itself.
  if (n <= 0) return {};
  if (n > maxStringBytes) throw streamError("stream string longer than 1023 characters");
  const std::uint8_t* in = detail::reserveBytes(b, static_cast<std::size_t>(n), "string");
  // The text ends at the first NUL; bytes without one are taken whole.
  const auto* end = std::find(in, in + n, std::uint8_t{0});
  std::string text(reinterpret_cast<const char*>(in), static_cast<std::size_t>(end - in));
  // The cursor moves past all n bytes even when the NUL came earlier.
  b.cursor += n;
  return text;
}

std::int32_t readCount(buffer& b, std::size_t minItemBytes, const char* what) {
  std::int32_t count = 0;
  readValue(b, count);
  if (count < 0) throw streamError(std::string("negative count of ") + what + " in stream");
  // Dividing instead of multiplying avoids overflow: with 12 bytes left and 8-byte items at most 1
  // fits, so a count of 2 is refused; minItemBytes 0 skips the test.
  if (minItemBytes > 0 && static_cast<std::size_t>(count) > remaining(b) / minItemBytes)
    throw streamError(std::string("count of ") + what + " exceeds the stream");
  return count;
}

namespace {

template <class T>
void writeList(buffer& b, const std::vector<T>& values) {
  if (values.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw streamError("list too long for the stream");
  detail::reserveBytes(b, sizeof(std::int32_t) + values.size() * sizeof(T), "list");
  writeValue(b, static_cast<std::int32_t>(values.size()));
  for (const T& v : values) writeValue(b, v);
}

template <class T>
void readList(buffer& b, std::vector<T>& values, const char* what) {
  // values is emptied even when the count is then refused.
  values.clear();
  const std::int32_t count = readCount(b, sizeof(T), what);
  values.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    T v{};
    readValue(b, v);
    values.push_back(v);
  }
}

}  // namespace

void writeDoubles(buffer& b, const std::vector<double>& values) { writeList(b, values); }
void readDoubles(buffer& b, std::vector<double>& values) { readList(b, values, "reals"); }
void writeInts(buffer& b, const std::vector<std::int32_t>& values) { writeList(b, values); }
void readInts(buffer& b, std::vector<std::int32_t>& values) { readList(b, values, "integers"); }

// Both hand the buffer to the object's own write or read.
void writeObject(buffer& b, const streamable& object) { object.write(b); }
void readObject(buffer& b, streamable& object) { object.read(b); }

}  // namespace telvo
