// The test binary's global allocation functions, every form of them, so that
// no sanitizer runtime brings its own beside these: malloc and free beneath,
// with the hook of allocation_hook.h in front.

#include "tests/allocation_hook.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// armed switches counting on and off, counted is the number of allocations seen since the last
// arm, and failing is the number that mayAllocate refuses.
std::atomic<bool> armed{false};
std::atomic<long long> counted{0};
std::atomic<long long> failing{0};

// False for the allocation the hook makes fail.
bool mayAllocate() {
  if (!armed.load(std::memory_order_relaxed)) return true;
  // fetch_add returns the old value, so the first allocation after arm gets n = 1; with failing 3
  // the third allocation returns null and every later one succeeds, and failing 0 never matches.
  const long long n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  return n != failing.load(std::memory_order_relaxed);
}

void* allocate(std::size_t size, std::size_t alignment) {
  if (!mayAllocate()) return nullptr;
  // A zero-size request is raised to one byte so that a null result from malloc(0) is never taken
  // for a failure.
  if (size == 0) size = 1;
  // The plain forms pass alignment 0, which always takes this malloc branch.
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants a size that is a multiple of the alignment.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// The throwing forms turn the null of a refused or failed allocation into std::bad_alloc.
void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void* p = allocate(size, alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace allocation_hook {

// The count and the failing number are set before armed, so the first allocation counted after
// arming is number 1.
void arm(long long failingAllocation) {
  counted.store(0, std::memory_order_relaxed);
  failing.store(failingAllocation, std::memory_order_relaxed);
  armed.store(true, std::memory_order_relaxed);
}

// The count keeps its value after disarm, so it can still be read until the next arm.
long long disarm() {
  armed.store(false, std::memory_order_relaxed);
  return counted.load(std::memory_order_relaxed);
}

}  // namespace allocation_hook

void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
// The nothrow forms hand back allocate's null instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}

// Every delete form goes to free, which releases blocks from both malloc and aligned_alloc; the
// size and alignment arguments are not used.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
