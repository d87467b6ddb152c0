#pragma once
// Block pool of quality segments. Segments are handed out from blocks of
// segmentsPerBlock entries, never freed one by one (single segments are
// recycled through the quality solver's own free list) and all given back
// at once: `reset` rewinds to the first block and keeps every block for
// reuse, so a second run of the same size allocates nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace hydra {

// One piece of water in a pipe or tank. In a pipe the list runs from the
// first (downstream, oldest) segment to the last (upstream, newest).
// Left uninitialised when a pool block is made (every field is set when the
// segment is handed out), so a block costs no memory until it is used.
struct qualitySegment {
  double volume;   // ft3
  double quality;  // internal quality units
  qualitySegment* next;
};

// The segments of one link in a ring buffer, from the first (downstream,
// oldest) to the last (upstream, newest). Water leaves at the front and
// enters at the back; the storage is kept when the ring is cleared, so a
// second run of the same size allocates nothing. The header is kept small
// (one per link, and a large network has many links).
class segmentRing {
 public:
  struct segment {
    double volume;   // ft3
    double quality;  // internal quality units
  };

  // The ring's moving parts, copied out by the per-step loops so that they
  // stay in registers while one link is worked on (`open`), then written
  // back (`close`). Only pushBack through the ring may grow the storage.
  struct cursor {
    segment* slots;
    std::size_t capacity, mask, head, count;  // full width: no widening at each index

    [[nodiscard]] bool empty() const { return count == 0; }
    [[nodiscard]] segment& front() const { return slots[head]; }
    [[nodiscard]] segment& back() const { return slots[(head + count - 1) & mask]; }
    // Water leaving the front over one step: `volume` (> 0) is taken from
    // the first segment on, each giving what is asked up to its own volume;
    // the last gives all that is asked, even beyond its own volume, and
    // leaves. Each piece adds its volume to `volumeIn` and its volume times
    // (quality + `shift`) to `massIn`, in order. Not for an empty ring.
    // Each case does only its own arithmetic, the same sums and differences
    // in the same order as a piece taking min(its volume, what is asked).
    void draw(double volume, double shift, double& volumeIn, double& massIn) {
      for (;;) {
        segment& s = slots[head];
        if (count == 1) {
          // The last gives all that is asked; it leaves when that is at
          // least its own volume.
          volumeIn += volume;
          massIn += volume * (s.quality + shift);
          const double left = volume - volume;  // not 0 when not finite
          if (left >= 0.0 && volume >= s.volume) {
            head = (head + 1) & mask;
            count = 0;
          } else {
            s.volume -= volume;
          }
          return;
        }
        const double own = s.volume;
        if (volume < own) {
          // Part of this segment: the draw ends here.
          volumeIn += volume;
          massIn += volume * (s.quality + shift);
          s.volume = own - volume;
          return;
        }
        if (volume >= own) {
          // All of it leaves; what is still asked is not negative.
          volumeIn += own;
          massIn += own * (s.quality + shift);
          volume -= own;
          head = (head + 1) & mask;
          --count;
          if (!(volume > 0.0)) return;
          continue;
        }
        // One of the two volumes is not a number: the segment gives its own
        // volume and stays, less what it gave.
        volumeIn += own;
        massIn += own * (s.quality + shift);
        s.volume -= own;
        return;
      }
    }
    // The segment that left the front last, as it was when it left: its
    // slot is not written again before the next pushBack.
    [[nodiscard]] const segment& justLeft() const { return slots[(head - 1) & mask]; }
  };

  [[nodiscard]] cursor open() const { return cursor{slots_.get(), capacity_, mask_, head_, count_}; }
  void close(const cursor& c) {
    head_ = static_cast<std::uint32_t>(c.head);
    count_ = static_cast<std::uint32_t>(c.count);
  }
  // Appends through an open cursor. False when no memory is left for a
  // larger ring.
  [[nodiscard]] bool pushBack(cursor& c, double volume, double quality) {
    if (c.count == c.capacity) {
      close(c);
      if (!grow()) return false;
      c = open();
    }
    c.slots[(c.head + c.count) & c.mask] = segment{volume, quality};
    ++c.count;
    return true;
  }

  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  // The i-th segment from the front.
  [[nodiscard]] segment& operator[](std::size_t i) { return slots_[(head_ + i) & mask_]; }
  [[nodiscard]] const segment& operator[](std::size_t i) const { return slots_[(head_ + i) & mask_]; }
  [[nodiscard]] segment& front() { return slots_[head_]; }
  [[nodiscard]] segment& back() { return slots_[(head_ + count_ - 1) & mask_]; }
  void popFront() {
    head_ = (head_ + 1) & mask_;
    --count_;
  }
  // False when no memory is left for a larger ring.
  [[nodiscard]] bool pushBack(double volume, double quality) {
    cursor c = open();
    const bool done = pushBack(c, volume, quality);
    close(c);
    return done;
  }
  void clear() {
    head_ = 0;
    count_ = 0;
  }
  // A segment that enters an empty ring and leaves it whole at once: it
  // goes where pushBack would put it and off the front as a draw would
  // take it, so justLeft shows it. Not for a ring without storage.
  void passThrough(double volume, double quality) {
    slots_[head_] = segment{volume, quality};
    head_ = (head_ + 1) & mask_;
  }
  // As cursor::justLeft.
  [[nodiscard]] const segment& justLeft() const { return slots_[(head_ - 1) & mask_]; }
  // Turns the order around: the last segment becomes the first.
  void reverse();

 private:
  bool grow();

  std::unique_ptr<segment[]> slots_;  // capacity_ entries, a power of two, or none
  std::uint32_t capacity_ = 0;
  std::uint32_t mask_ = 0;  // capacity_ - 1, or 0 without storage
  std::uint32_t head_ = 0;
  std::uint32_t count_ = 0;
};

class segmentPool {
 public:
  // A block of 131072 bytes holds this many 24-byte segments; a piece that
  // would end exactly at the block's end does not fit.
  static constexpr std::size_t blockBytes = 131072;
  static constexpr std::size_t segmentBytes = 24;
  static constexpr std::size_t segmentsPerBlock = (blockBytes - 1) / segmentBytes;

  // A segment from the current block, or from the next one (reused when one
  // is kept, else newly made). Null when no memory is left.
  [[nodiscard]] qualitySegment* allocate();
  // Gives back every segment at once; the blocks stay for reuse.
  void reset();
  // Frees every block.
  void release();

  [[nodiscard]] std::size_t blockCount() const { return blocks_.size(); }
  [[nodiscard]] std::size_t currentBlock() const { return current_; }
  // Segments handed out since the last reset.
  [[nodiscard]] std::size_t inUse() const { return current_ * segmentsPerBlock + used_; }

 private:
  std::vector<std::unique_ptr<qualitySegment[]>> blocks_;
  std::size_t current_ = 0;  // index of the current block
  std::size_t used_ = 0;     // segments handed out from the current block
};

}  // namespace hydra
