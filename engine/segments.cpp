#include "engine/segments.h"

#include <new>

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
