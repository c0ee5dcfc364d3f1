#include "tools/render/IntegerSamples.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace norvo::render
{
namespace
{
constexpr double top = (double) std::numeric_limits<int>::max();
constexpr double bottom = (double) std::numeric_limits<int>::min();

// JUCE's rounding adds 1.5 x 2^52, which leaves the whole number in the double's low half.
constexpr double rounding = 6755399441055744.0;

// Two samples. Scaled samples at or past the top are the top (the minimum keeps a NaN, its second
// operand, as JUCE's rounding of it does); samples at or below -1 are the bottom.
__m128d roundedPair (__m128d s) noexcept
{
    const auto scaled = _mm_min_pd (_mm_set1_pd (top), _mm_mul_pd (s, _mm_set1_pd (top)));
    const auto low = _mm_cmple_pd (s, _mm_set1_pd (-1.0));
    const auto chosen = _mm_or_pd (_mm_and_pd (low, _mm_set1_pd (bottom)), _mm_andnot_pd (low, scaled));
    return _mm_add_pd (chosen, _mm_set1_pd (rounding));
}
} // namespace

void convertToInts (int* dest, const float* src, int num) noexcept
{
    int i = 0;

    for (; i + 4 <= num; i += 4)
    {
        const auto f = _mm_loadu_ps (src + i);
        const auto a = _mm_castpd_ps (roundedPair (_mm_cvtps_pd (f)));
        const auto b = _mm_castpd_ps (roundedPair (_mm_cvtps_pd (_mm_movehl_ps (f, f))));
        _mm_storeu_ps (reinterpret_cast<float*> (dest + i), _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
    }

    for (; i < num; ++i)
    {
        const double s = src[i];
        const double r = (s <= -1.0 ? bottom : s >= 1.0 ? top
                                                        : top * s)
                         + rounding;
        std::uint64_t bits;
        std::memcpy (&bits, &r, sizeof (bits));
        dest[i] = (int) (std::uint32_t) bits;
    }
}
} // namespace norvo::render
