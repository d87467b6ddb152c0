// The quality segment pool: block boundaries, rewinding without new blocks,
// alignment of every piece. The ring of a link's segments: order kept
// through wrap-around, growth and reversal.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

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

// The volumes of a ring, front to back.
std::vector<double> volumes(const segmentRing& ring) {
  std::vector<double> out;
  for (std::size_t i = 0; i < ring.size(); ++i) out.push_back(ring[i].volume);
  return out;
}

TEST(SegmentRing, KeepsItsOrderThroughWrapAroundGrowthAndReversal) {
  segmentRing ring;
  EXPECT_TRUE(ring.empty());
  // Five in, three out, six more in: the front has moved past the start of
  // the storage, so the back wraps round before the ring must grow.
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(ring.pushBack(i, 10.0 * i));
  for (int i = 0; i < 3; ++i) ring.popFront();
  for (int i = 6; i <= 11; ++i) ASSERT_TRUE(ring.pushBack(i, 10.0 * i));
  EXPECT_EQ(ring.capacity(), 8u);
  EXPECT_EQ(volumes(ring), (std::vector<double>{4, 5, 6, 7, 8, 9, 10, 11}));
  ASSERT_TRUE(ring.pushBack(12, 120.0));  // full: grows, order kept
  EXPECT_EQ(ring.capacity(), 16u);
  EXPECT_EQ(volumes(ring), (std::vector<double>{4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(ring.front().quality, 40.0);
  EXPECT_EQ(ring.back().quality, 120.0);

  ring.reverse();
  EXPECT_EQ(volumes(ring), (std::vector<double>{12, 11, 10, 9, 8, 7, 6, 5, 4}));
  EXPECT_EQ(ring.front().quality, 120.0);
  ring.popFront();
  ring.reverse();  // an even count
  EXPECT_EQ(volumes(ring), (std::vector<double>{4, 5, 6, 7, 8, 9, 10, 11}));

  ring.clear();  // the storage stays for the next run
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.capacity(), 16u);
  ring.reverse();  // nothing to turn
  ASSERT_TRUE(ring.pushBack(1.5, 2.5));
  EXPECT_EQ(volumes(ring), std::vector<double>{1.5});
}

// A cursor grows the ring under it when full, and a draw crosses the wrap of
// the storage: each segment gives up to its own volume, the last all that is
// left, and every piece is summed at quality + shift.
TEST(SegmentRing, CursorGrowsAndDrawsAcrossTheWrap) {
  segmentRing ring;
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(ring.pushBack(1.0, i));
  ring.popFront();
  ring.popFront();  // front at slot 2 of 4
  segmentRing::cursor c = ring.open();
  ASSERT_TRUE(ring.pushBack(c, 2.0, 5.0));  // wraps into slot 0
  ASSERT_TRUE(ring.pushBack(c, 2.0, 6.0));  // slot 1
  ASSERT_TRUE(ring.pushBack(c, 4.0, 7.0));  // full: grows to 8
  EXPECT_EQ(c.capacity, 8u);
  EXPECT_EQ(c.count, 5u);
  double volume = 0.0, mass = 0.0;
  c.draw(5.0, 0.5, volume, mass);  // 1 + 1 + 2 whole, 1 of the fourth
  EXPECT_EQ(volume, 5.0);
  EXPECT_EQ(mass, 1.0 * 3.5 + 1.0 * 4.5 + 2.0 * 5.5 + 1.0 * 6.5);
  EXPECT_EQ(c.justLeft().quality, 5.0);
  c.draw(10.0, 0.0, volume, mass);  // 1 left of the fourth, the last gives 9
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(volume, 15.0);
  EXPECT_EQ(mass, 25.5 + 1.0 * 6.0 + 9.0 * 7.0);
  ring.close(c);
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.justLeft().quality, 7.0);
}

}  // namespace
}  // namespace hydra
