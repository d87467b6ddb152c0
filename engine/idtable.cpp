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

void idHashTable::insert(std::string_view key, int index) { entries_.insert_or_assign(std::string(key), index); }

int idHashTable::find(std::string_view key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? 0 : it->second;
}

void idHashTable::clear() { entries_.clear(); }

}  // namespace hydra
