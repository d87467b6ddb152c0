/*
 * Maps IDs to a bucket by a two-sum checksum, and to indices through an open-addressed table with
 * linear probing. Insert grows the table before probing, so at most 3/4 of its slots are used and
 * a probe always stops. Find answers 0 for an absent key or an empty table.
 */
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
  // The two check bytes are packed into one 16-bit value before it is reduced to a bucket.
  return static_cast<int>(((check << 8) | second) % static_cast<std::uint32_t>(idHashBuckets));
}

namespace {

// Slots for `count` entries at most 3/4 full: a power of two, at least 16.
std::size_t slotsFor(std::size_t count) {
  std::size_t size = 16;
  while (size / 4 * 3 < count) size *= 2;
  return size;
}

}  // namespace

std::size_t idHashTable::probe(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = std::hash<std::string_view>{}(key) & mask;
  while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

void idHashTable::grow(std::size_t capacity) {
  // The old slots are swapped out and each used one is placed again by probing the larger table.
  std::vector<slot> old(capacity);
  old.swap(slots_);
  for (slot& s : old) {
    if (!s.used) continue;
    slots_[probe(s.key)] = std::move(s);
  }
}

void idHashTable::reserve(std::size_t count) {
  const std::size_t size = slotsFor(count);
  if (size > slots_.size()) grow(size);
}

void idHashTable::insert(std::string_view key, int index) {
  // Example: with 12 entries in 16 slots, 16/4*3 = 12 < 13, so the table grows to 32 slots.
  if (slots_.empty() || slots_.size() / 4 * 3 < count_ + 1) grow(slotsFor(count_ + 1));
  slot& s = slots_[probe(key)];
  if (!s.used) {
    s.key.assign(key);
    s.used = true;
    ++count_;
  }
  s.index = index;
}

int idHashTable::find(std::string_view key) const {
  // Probing an empty table would mask with size - 1 and index nothing.
  if (slots_.empty()) return 0;
  const slot& s = slots_[probe(key)];
  return s.used ? s.index : 0;
}

void idHashTable::clear() {
  std::vector<slot>().swap(slots_);
  count_ = 0;
}

}  // namespace hydra
