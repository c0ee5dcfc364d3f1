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
} // namespace brindle::test
