/*
 * Hands out pool segments block by block, refilling blocks kept after reset and adding one only
 * past the last; rings reverse in place and double their power-of-two storage.
 */
#include "engine/segments.h"

#include <new>
#include <utility>

namespace hydra {

qualitySegment* segmentPool::allocate() {
  if (!blocks_.empty() && used_ < segmentsPerBlock) return &blocks_[current_][used_++];
  const std::size_t next = blocks_.empty() ? 0 : current_ + 1;
  // A block is made only when every kept block is in use.
  if (next == blocks_.size()) {
    try {
      blocks_.push_back(std::make_unique_for_overwrite<qualitySegment[]>(segmentsPerBlock));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  current_ = next;
  used_ = 1;
  return &blocks_[current_][0];
}

void segmentRing::reverse() {
  for (std::size_t i = 0, j = count_; i + 1 < j; ++i, --j) std::swap((*this)[i], (*this)[j - 1]);
}

bool segmentRing::grow() {
  // Past 2^31 segments in one link the count could no longer double.
  if (capacity_ > (std::uint32_t{1} << 30)) return false;
  const std::uint32_t larger = capacity_ == 0 ? 4 : 2 * capacity_;
  std::unique_ptr<segment[]> slots;
  try {
    slots = std::make_unique_for_overwrite<segment[]>(larger);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::uint32_t i = 0; i < count_; ++i) slots[i] = (*this)[i];
  slots_ = std::move(slots);
  capacity_ = larger;
  mask_ = larger - 1;
  // Copied segments start at slot 0, so head returns there.
  head_ = 0;
  return true;
}

void segmentPool::reset() {
  current_ = 0;
  used_ = 0;
}

void segmentPool::release() {
  blocks_.clear();
  current_ = 0;
  used_ = 0;
}

}  // namespace hydra
