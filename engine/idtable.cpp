#include "engine/idtable.h"

#include <cstdint>

namespace hydra {

int hashId(std::string_view id) {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  for (char ch : id) {
    // Bytes count as signed, so 128-255 add c - 256 (unsigned wrap-around).
    a += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(ch)));
    if (a >= 255u) a -= 255u;
    b += a;
  }
  const std::uint32_t check = 255u - ((b % 255u) + a) % 255u;
  const std::uint32_t second = 255u - (check + a) % 255u;
  return static_cast<int>(((check << 8) | second) % static_cast<std::uint32_t>(idHashBuckets));
}

idHashTable::idHashTable() : buckets_(idHashBuckets) {}

void idHashTable::insert(std::string_view key, int index) {
  buckets_[static_cast<std::size_t>(hashId(key))].push_back(entry{std::string(key), index});
}

int idHashTable::find(std::string_view key) const {
  const auto& bucket = buckets_[static_cast<std::size_t>(hashId(key))];
  for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
    if (it->key == key) return it->index;
  }
  return 0;
}

void idHashTable::clear() {
  for (auto& bucket : buckets_) bucket.clear();
}

}  // namespace hydra
