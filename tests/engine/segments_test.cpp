// The quality segment pool: block boundaries, rewinding without new blocks,
// alignment of every piece.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "engine/segments.h"

namespace hydra {
namespace {

TEST(SegmentPool, BlocksHoldWhatFitsStrictlyBelowTheirEnd) {
  // 5461 pieces of 24 bytes end 8 bytes short of 131072; the next does not fit.
  EXPECT_EQ(segmentPool::segmentsPerBlock, 5461u);
  segmentPool pool;
  std::set<const qualitySegment*> seen;
  for (std::size_t i = 0; i < segmentPool::segmentsPerBlock; ++i) {
    const qualitySegment* s = pool.allocate();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % alignof(qualitySegment), 0u);
    seen.insert(s);
  }
  EXPECT_EQ(pool.blockCount(), 1u);
  const qualitySegment* second = pool.allocate();  // the 5462nd
  EXPECT_EQ(pool.blockCount(), 2u);
  EXPECT_EQ(pool.currentBlock(), 1u);
  EXPECT_EQ(seen.count(second), 0u);
  EXPECT_EQ(pool.inUse(), segmentPool::segmentsPerBlock + 1);
}

TEST(SegmentPool, RewindReusesEveryBlockWithoutAllocating) {
  segmentPool pool;
  std::vector<const qualitySegment*> first;
  for (std::size_t i = 0; i < 2 * segmentPool::segmentsPerBlock + 3; ++i) first.push_back(pool.allocate());
  EXPECT_EQ(pool.blockCount(), 3u);
  pool.reset();
  EXPECT_EQ(pool.inUse(), 0u);
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(pool.allocate(), first[i]) << i;
  EXPECT_EQ(pool.blockCount(), 3u);
  pool.release();
  EXPECT_EQ(pool.blockCount(), 0u);
  EXPECT_NE(pool.allocate(), nullptr);  // usable again after release
}

}  // namespace
}  // namespace hydra
