#pragma once

#include <functional>

namespace norvo::test
{
/** How many allocations the calling thread makes while the function runs. It replaces the global
    allocation functions: a test executable that counts lists tests/support/AllocationCounter.cpp
    among its own sources (not through a library, so the replacement is always linked). */
int countAllocations (const std::function<void()>& f);

/** How many blocks the calling thread frees while the function runs. Same linking as above. */
int countFrees (const std::function<void()>& f);

/** How many mutexes the calling thread waits to lock (try-locks aside) while the function runs, or -1 where they cannot be
    counted (under a sanitizer, which intercepts the locks itself). Same linking as above. */
int countLocks (const std::function<void()>& f);
} // namespace norvo::test
