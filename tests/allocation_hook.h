#pragma once
// A test-only way to make one allocation fail. The test binary replaces the
// global allocation functions (tests/allocation_hook.cpp): while the hook is
// armed they count every allocation and make the one numbered `failing`
// (1 is the first after arming) fail as the library would, with
// std::bad_alloc (a null pointer for the nothrow forms). Disarmed, they only
// allocate.

namespace allocation_hook {

// Starts counting; `failing` 0 fails none.
void arm(long long failing);
// Stops counting; returns the number of allocations counted since arm.
long long disarm();

}  // namespace allocation_hook
