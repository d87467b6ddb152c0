#include "engine/segments.h"

#include <new>
#include <stdexcept>
#include <utility>

namespace hydra {

qualitySegment* segmentPool::allocate() {
  if (!blocks_.empty() && used_ < segmentsPerBlock) return &blocks_[current_][used_++];
  const std::size_t next = blocks_.empty() ? 0 : current_ + 1;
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
  std::vector<segment> larger;
  try {
    larger.resize(slots_.empty() ? 4 : 2 * slots_.size());
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  for (std::size_t i = 0; i < count_; ++i) larger[i] = (*this)[i];
  slots_.swap(larger);
  capacity_ = slots_.size();
  mask_ = capacity_ - 1;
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
