#pragma once
// ID tables for nodes and links: exact (case-sensitive) lookup of an index
// by ID, the newest entry winning when a key is entered twice. The classic
// 1999-bucket checksum (hashId) clusters badly on IDs such as J1..J100000, so
// the table itself is a standard hash map: lookups stay constant-time and
// opening a network stays linear in its size.

#include <string>
#include <string_view>
#include <unordered_map>

namespace hydra {

inline constexpr int idHashBuckets = 1999;

// Bucket 0..1998 of an ID (a Fletcher-style checksum of its bytes).
[[nodiscard]] int hashId(std::string_view id);

class idHashTable {
 public:
  // Adds an entry; a key entered again now names the new index. Memory
  // exhaustion surfaces as std::bad_alloc, which the caller maps to 101.
  void insert(std::string_view key, int index);
  // The index stored for the key, 0 when absent.
  [[nodiscard]] int find(std::string_view key) const;
  void clear();
  void reserve(std::size_t count) { entries_.reserve(count); }

 private:
  struct keyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, int, keyHash, std::equal_to<>> entries_;
};

}  // namespace hydra
