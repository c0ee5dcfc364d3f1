#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

// Replacing the global operators here replaces them for the whole test executable; threads that
// do not count only pay for one flag test. The nothrow and aligned forms are replaced too, so that
// buffers from them and the plain delete use the same allocator. JUCE's containers and HeapBlock
// allocate through the C functions, so those are counted too, and new is counted there, once: a
// plain build replaces them (the C library allows that and keeps its own under other names), the
// aligned ones included, which FFT and SIMD code use; under a sanitizer, which replaces them
// itself, its allocation hook counts instead.
namespace
{
thread_local bool counting = false;
thread_local int numAllocations = 0;
thread_local bool countingFrees = false;
thread_local int numFrees = 0;
[[maybe_unused]] thread_local bool countingLocks = false;
[[maybe_unused]] thread_local int numLocks = 0;

void countAllocation() noexcept
{
    if (counting)
        ++numAllocations;
}

void countFree (const volatile void* p) noexcept
{
    if (countingFrees && p != nullptr)
        ++numFrees;
}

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t), void (*) (const volatile void*));

namespace
{
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks ([] (const volatile void*, std::size_t) { countAllocation(); },
                                                                                       [] (const volatile void* p) { countFree (p); });
} // namespace
#else
extern "C" {
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

// every delete and the framework's frees end here
void free (void* p)
{
    countFree (p);
    __libc_free (p);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

// Aligned buffers (FFT and SIMD libraries, aligned new) come through these.
void* __libc_memalign (std::size_t, std::size_t);

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof (void*) != 0)
        return EINVAL;

    countAllocation();

    if (auto* p = __libc_memalign (alignment, size == 0 ? 1 : size))
    {
        *result = p;
        return 0;
    }

    return ENOMEM;
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

// Every std::mutex, CriticalSection and condition wait's lock comes through here; a try-lock
// never waits, so it is not counted.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (countingLocks)
        ++numLocks;

    return next (m);
}
}
#endif

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t alignment)
{
    void* p = nullptr;

    if (posix_memalign (&p, std::max (sizeof (void*), (std::size_t) alignment), size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();

    return p;
}
void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

namespace norvo::test
{
namespace
{
int countWhile (bool& flag, int& count, const std::function<void()>& f)
{
    count = 0;
    flag = true;
    f();
    flag = false;
    return count;
}
} // namespace

int countAllocations (const std::function<void()>& f)
{
    return countWhile (counting, numAllocations, f);
}

int countFrees (const std::function<void()>& f)
{
    return countWhile (countingFrees, numFrees, f);
}

int countLocks (const std::function<void()>& f)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    f();
    return -1;
#else
    return countWhile (countingLocks, numLocks, f);
#endif
}
} // namespace norvo::test
