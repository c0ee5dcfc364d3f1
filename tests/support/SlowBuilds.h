#pragma once

namespace brindle::test
{
// Instrumented builds run five to fifteen times slower, more so on a busy machine. Waits and time
// budgets in tests are only upper bounds, so they stretch by this factor there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int slowBuildScale = 4;
#else
constexpr int slowBuildScale = 1;
#endif

// A wait for a condition ends when it holds, so its ceiling costs only a failing test. A machine
// that runs every test at once, beside other builds, can take several times the quiet time.
constexpr int waitCeilingScale = 3 * slowBuildScale;
} // namespace brindle::test
