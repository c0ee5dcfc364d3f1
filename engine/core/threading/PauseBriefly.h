#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace norvo
{
// Between two attempts that met another thread (a lock-free reader, a spinning lock): a hint to
// the processor.
inline void pauseBriefly() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace norvo
