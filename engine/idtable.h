#pragma once
// ID hash tables for nodes and links: 1999 buckets, exact (case-sensitive)
// lookup, newest entry first in its bucket. The bucket function is fixed so
// that collisions, and so lookup order, are the same on every machine.

#include <string>
#include <string_view>
#include <vector>

namespace hydra {

inline constexpr int idHashBuckets = 1999;

// Bucket 0..1998 of an ID (a Fletcher-style checksum of its bytes).
[[nodiscard]] int hashId(std::string_view id);

class idHashTable {
 public:
  idHashTable();

  // Adds an entry at the head of its bucket. Always succeeds here (memory
  // exhaustion surfaces as std::bad_alloc, which the caller maps to 101).
  void insert(std::string_view key, int index);
  // The index stored for the key, 0 when absent.
  [[nodiscard]] int find(std::string_view key) const;
  void clear();

 private:
  struct entry {
    std::string key;
    int index;
  };
  // Each bucket holds its entries oldest first; lookup walks it from the back
  // so that the newest entry is met first.
  std::vector<std::vector<entry>> buckets_;
};

}  // namespace hydra
