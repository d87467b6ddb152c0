// The quality segment pool: block boundaries, rewinding without new blocks,
// alignment of every piece. The ring of a link's segments: order kept
// through wrap-around, growth and reversal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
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

// One draw from segments of volumes 2, 1 and 4 (or those of the case) and
// qualities 1, 2, 3 at shift 0.5: each gives what is asked up to its own
// volume, the last all that is left, and a segment leaves only when it gave
// at least its own volume. Figures worked out by hand, exact in binary.
struct drawCase {
  const char* name;
  std::vector<double> segments;
  double asked;
  double volumeIn, massIn;
  std::vector<double> left;  // volumes that stay, front to back
};

TEST(SegmentRing, DrawGivesUpToEachVolumeAndTheLastGivesTheRest) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> three{2, 1, 4};
  const std::vector<drawCase> cases{
      {"part of the first", three, 1.5, 1.5, 1.5 * 1.5, {0.5, 1, 4}},
      {"the first exactly", three, 2, 2, 3, {1, 4}},
      {"the first and part of the second", three, 2.5, 2.5, 3 + 0.5 * 2.5, {0.5, 4}},
      {"the first two exactly", three, 3, 3, 5.5, {4}},
      {"part of the last", three, 5, 5, 5.5 + 2 * 3.5, {2}},
      {"all exactly", three, 7, 7, 5.5 + 4 * 3.5, {}},
      {"beyond all: the last gives the rest", three, 9, 9, 5.5 + 6 * 3.5, {}},
      {"a single segment, part", {4}, 3, 3, 3 * 1.5, {1}},
      {"a single segment, all", {4}, 4, 4, 4 * 1.5, {}},
      // Not finite: the last segment never leaves on what it cannot measure.
      {"an endless draw keeps the last", three, inf, inf, inf, {-inf}},
  };
  for (const drawCase& c : cases) {
    SCOPED_TRACE(c.name);
    segmentRing ring;
    for (std::size_t i = 0; i < c.segments.size(); ++i) ASSERT_TRUE(ring.pushBack(c.segments[i], 1.0 + i));
    segmentRing::cursor cursor = ring.open();
    double volume = 0.0, mass = 0.0;
    cursor.draw(c.asked, 0.5, volume, mass);
    ring.close(cursor);
    EXPECT_EQ(volume, c.volumeIn);
    EXPECT_EQ(mass, c.massIn);
    EXPECT_EQ(volumes(ring), c.left);
    // What stays keeps its qualities; the last to leave is the one before.
    const std::size_t gone = c.segments.size() - c.left.size();
    for (std::size_t i = 0; i < ring.size(); ++i) EXPECT_EQ(ring[i].quality, 1.0 + gone + i);
    if (gone > 0) {
      EXPECT_EQ(ring.justLeft().quality, static_cast<double>(gone));
    }
  }
  // A first segment whose volume is not a number gives it and stays.
  segmentRing ring;
  ASSERT_TRUE(ring.pushBack(nan, 1.0));
  ASSERT_TRUE(ring.pushBack(1.0, 2.0));
  segmentRing::cursor cursor = ring.open();
  double volume = 0.0, mass = 0.0;
  cursor.draw(1.5, 0.5, volume, mass);
  ring.close(cursor);
  EXPECT_EQ(ring.size(), 2u);
  EXPECT_TRUE(std::isnan(volume));
  EXPECT_TRUE(std::isnan(ring[0].volume));
  EXPECT_EQ(ring[1].volume, 1.0);
}

// Water that fills an empty ring and leaves it at once goes through the slot
// a push would use: the ring stays empty, shows it as the last to leave, and
// the next push follows it.
TEST(SegmentRing, PassingThroughLeavesTheRingEmptyWithTheWaterJustLeft) {
  segmentRing ring;
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(ring.pushBack(1.0, i));
  for (int i = 0; i < 3; ++i) ring.popFront();  // front at slot 3 of 4
  ring.passThrough(6.0, 7.0);                   // in slot 3; the front wraps to 0
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.capacity(), 4u);
  EXPECT_EQ(ring.justLeft().volume, 6.0);
  EXPECT_EQ(ring.justLeft().quality, 7.0);
  ASSERT_TRUE(ring.pushBack(2.0, 8.0));
  ASSERT_TRUE(ring.pushBack(3.0, 9.0));
  EXPECT_EQ(volumes(ring), (std::vector<double>{2, 3}));
  EXPECT_EQ(ring.front().quality, 8.0);
}

}  // namespace
}  // namespace hydra
