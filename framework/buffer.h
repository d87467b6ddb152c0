#pragma once
// The binary stream buffer and its primitives. A buffer is a cursor over
// memory supplied by the caller; it never allocates, grows or owns it.
// Items are raw little-endian fields one after the other: int32, f64 and
// one-byte flags; strings as int32 (length + 1) followed by the characters
// and a NUL; lists as int32 count followed by the items.
// Every put and get is checked against the size of the memory: an item that
// does not fit, a negative count or a string longer than 1023 characters
// raises telvo::streamError and writes nothing outside the memory.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace telvo {

static_assert(std::endian::native == std::endian::little,
              "the stream form is the machine's own little-endian layout");

class streamable;

// Raised when a stream does not hold what is being read, or when a put would
// run past the end of the memory.
class streamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct buffer {
  std::int32_t cursor = 0;     // byte offset of the next put or get
  std::int32_t auxiliary = 0;  // not used by the primitives
  std::span<std::uint8_t> data;

  buffer() = default;
  explicit buffer(std::span<std::uint8_t> bytes) : data(bytes) {}
};

// A stored string holds at most this many bytes, the NUL included.
inline constexpr std::int32_t maxStringBytes = 1024;

// Bytes between the cursor and the end of the memory.
[[nodiscard]] std::size_t remaining(const buffer& b);

namespace detail {
// Checks that n bytes fit at the cursor; returns the address to use.
std::uint8_t* reserveBytes(buffer& b, std::size_t n, const char* what);
}  // namespace detail

template <class T>
void writeValue(buffer& b, const T& value) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>,
                "scalars only; flags are stored as std::uint8_t");
  std::memcpy(detail::reserveBytes(b, sizeof(T), "value"), &value, sizeof(T));
  b.cursor += static_cast<std::int32_t>(sizeof(T));
}

template <class T>
void readValue(buffer& b, T& value) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>,
                "scalars only; flags are stored as std::uint8_t");
  std::memcpy(&value, detail::reserveBytes(b, sizeof(T), "value"), sizeof(T));
  b.cursor += static_cast<std::int32_t>(sizeof(T));
}

void writeString(buffer& b, const std::string& text);
[[nodiscard]] std::string readString(buffer& b);

void writeDoubles(buffer& b, const std::vector<double>& values);
void readDoubles(buffer& b, std::vector<double>& values);

void writeInts(buffer& b, const std::vector<std::int32_t>& values);
void readInts(buffer& b, std::vector<std::int32_t>& values);

void writeObject(buffer& b, const streamable& object);
void readObject(buffer& b, streamable& object);

// Reads a list or set count and checks it: negative, or more items of at
// least minItemBytes each than the remaining bytes can hold, is a stream error.
[[nodiscard]] std::int32_t readCount(buffer& b, std::size_t minItemBytes, const char* what);

}  // namespace telvo
