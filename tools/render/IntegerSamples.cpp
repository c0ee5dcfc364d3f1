#include "tools/render/IntegerSamples.h"

#include <juce_core/juce_core.h>

#include <limits>

namespace norvo::render
{
namespace
{
using Doubles = double __attribute__ ((vector_size (4 * sizeof (double))));
using Floats = float __attribute__ ((vector_size (4 * sizeof (float)), aligned (alignof (float))));
using Ints = int __attribute__ ((vector_size (8 * sizeof (int))));
using IntQuad = int __attribute__ ((vector_size (4 * sizeof (int)), aligned (alignof (int))));

constexpr double top = (double) std::numeric_limits<int>::max();
constexpr double bottom = (double) std::numeric_limits<int>::min();
} // namespace

void convertToInts (int* dest, const float* src, int num) noexcept
{
    // JUCE's rounding adds 1.5 x 2^52, which leaves the whole number in the double's low half.
    constexpr double rounding = 6755399441055744.0;
    int i = 0;

    for (; i + 4 <= num; i += 4)
    {
        const auto s = __builtin_convertvector (*reinterpret_cast<const Floats*> (src + i), Doubles);
        auto d = s * top;
        d = s <= -1.0 ? bottom : d;
        d = s >= 1.0 ? top : d;
        const auto halves = reinterpret_cast<Ints> (d + rounding);
        *reinterpret_cast<IntQuad*> (dest + i) = __builtin_shufflevector (halves, halves, 0, 2, 4, 6);
    }

    for (; i < num; ++i)
    {
        const double s = src[i];
        dest[i] = s <= -1.0 ? std::numeric_limits<int>::min() : s >= 1.0 ? std::numeric_limits<int>::max() : juce::roundToInt (top * s);
    }
}
} // namespace norvo::render
