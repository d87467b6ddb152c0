#pragma once
// Byte-level coding of the binary files: 32-bit little-endian integers and
// IEEE floats, NUL-padded fixed-width texts, 64-bit file positions, and
// whole-block reads that report a short read instead of leaving garbage.
// Blocks are assembled in memory and written with one call, so the bytes do
// not depend on the host's byte order.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hydra::binary {

static_assert(sizeof(off_t) >= 8, "file positions must be 64-bit");

class byteBlock {
 public:
  void reserve(std::size_t n) { bytes_.reserve(n); }
  void putInt(std::int32_t v) { putWord(static_cast<std::uint32_t>(v)); }
  void putFloat(float v) { putWord(std::bit_cast<std::uint32_t>(v)); }
  void putReal(double v) { putFloat(static_cast<float>(v)); }
  void putByte(std::uint8_t v) { bytes_.push_back(v); }
  // The text cut to width - 1 characters, then NUL bytes up to width.
  void putText(std::string_view text, std::size_t width) {
    const std::size_t n = text.size() < width ? text.size() : width - 1;
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    bytes_.insert(bytes_.end(), width - n, 0);
  }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] const std::vector<unsigned char>& bytes() const { return bytes_; }
  // True when every byte reached the stream.
  [[nodiscard]] bool writeTo(std::FILE* f) const {
    return f != nullptr && std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
  }

 private:
  void putWord(std::uint32_t w) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(w >> (8 * i)));
  }
  std::vector<unsigned char> bytes_;
};

inline std::uint32_t wordAt(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t intAt(const std::vector<unsigned char>& b, std::size_t item) {
  return static_cast<std::int32_t>(wordAt(b.data() + 4 * item));
}
inline float floatAt(const std::vector<unsigned char>& b, std::size_t item) {
  return std::bit_cast<float>(wordAt(b.data() + 4 * item));
}

// Reads exactly n bytes into `out`; false on a short read.
[[nodiscard]] inline bool readBytes(std::FILE* f, std::size_t n, std::vector<unsigned char>& out) {
  out.resize(n);
  return f != nullptr && std::fread(out.data(), 1, n, f) == n;
}

[[nodiscard]] inline bool seekTo(std::FILE* f, std::int64_t position) {
  return f != nullptr && ::fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
}
[[nodiscard]] inline std::int64_t positionOf(std::FILE* f) {
  return f == nullptr ? -1 : static_cast<std::int64_t>(::ftello(f));
}

}  // namespace hydra::binary
