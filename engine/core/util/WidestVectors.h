#pragma once

/** Marks a hot loop so that machines with wider vector units than the build's baseline get a
    copy of it made for them, chosen when the library loads. Sanitizer builds keep one copy: the
    choice runs before a sanitizer's runtime is up, and its instrumented code would crash there. */
#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__) \
    && ! defined(__SANITIZE_ADDRESS__)
#define NORVO_WIDEST_VECTORS __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define NORVO_WIDEST_VECTORS
#endif
