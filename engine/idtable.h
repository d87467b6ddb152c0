#pragma once
// ID tables for nodes and links: exact (case-sensitive) lookup of an index
// by ID, the newest entry winning when a key is entered twice. The classic
// 1999-bucket checksum (hashId) clusters badly on IDs such as J1..J100000, so
// the table itself is an open-addressed hash table: lookups stay
// constant-time, opening a network stays linear in its size, and an entry
// costs no allocation of its own (short IDs live in their slot).

#include <string>
#include <string_view>
#include <vector>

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
  // Room for `count` entries without growing.
  void reserve(std::size_t count);

 private:
  struct slot {
    std::string key;
    int index = 0;
    bool used = false;
  };
  // Slot of a key: where it is, or the free slot where it would go.
  [[nodiscard]] std::size_t probe(std::string_view key) const;
  void grow(std::size_t capacity);
  std::vector<slot> slots_;  // a power of two in size, at most 3/4 used
  std::size_t count_ = 0;
};

}  // namespace hydra
