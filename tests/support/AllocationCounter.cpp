#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Replacing the global operators here replaces them for the whole test executable; threads that
// do not count only pay for one flag test. The nothrow forms are replaced too, so that buffers
// from them and the plain delete use the same allocator. The C allocation functions are
// replaced as well (the C library allows that and keeps its own under these names), because
// JUCE's containers and HeapBlock allocate through them: new reaches them too and is counted
// there, once.
namespace
{
thread_local bool counting = false;
thread_local int numAllocations = 0;

void* allocateOrNull (std::size_t size) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}

void* allocate (std::size_t size)
{
    if (auto* p = allocateOrNull (size))
        return p;

    throw std::bad_alloc();
}
} // namespace

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

void* malloc (std::size_t size)
{
    if (counting)
        ++numAllocations;

    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    if (counting)
        ++numAllocations;

    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    if (counting)
        ++numAllocations;

    return __libc_realloc (p, size);
}
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

namespace norvo::test
{
int countAllocations (const std::function<void()>& f)
{
    numAllocations = 0;
    counting = true;
    f();
    counting = false;
    return numAllocations;
}
} // namespace norvo::test
