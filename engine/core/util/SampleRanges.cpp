#include "engine/core/util/SampleRanges.h"

#include "engine/core/util/WidestVectors.h"

namespace norvo
{
namespace
{
using Lanes = float __attribute__ ((vector_size (8 * sizeof (float))));
// The same, read from wherever a block starts (one unaligned load each).
using UnalignedLanes = float __attribute__ ((vector_size (8 * sizeof (float)), aligned (alignof (float))));
constexpr int width = 8;
constexpr int stride = 4 * width;

// Four registers of running extremes, so the loop is packed minimum and maximum operations with
// no chain from one step to the next. They stay in registers: extremes kept in arrays were
// stored narrow and read back wide, and each read waited for its stores. At least one stride.
NORVO_WIDEST_VECTORS juce::Range<float> findInLanes (const float* data, int num) noexcept
{
    const auto* in = reinterpret_cast<const UnalignedLanes*> (data);
    Lanes lo[4] = { in[0], in[1], in[2], in[3] };
    Lanes hi[4] = { in[0], in[1], in[2], in[3] };

    auto take = [&] (const float* p) {
        for (int k = 0; k < 4; ++k)
        {
            const Lanes v = reinterpret_cast<const UnalignedLanes*> (p)[k];
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
    };

    int i = stride;

    for (; i + stride <= num; i += stride)
        take (data + i);

    // The last stride again covers the rest: an extreme seen twice is the same extreme.
    if (i < num)
        take (data + num - stride);

    lo[0] = lo[2] < lo[0] ? lo[2] : lo[0];
    lo[1] = lo[3] < lo[1] ? lo[3] : lo[1];
    lo[0] = lo[1] < lo[0] ? lo[1] : lo[0];
    hi[0] = hi[2] > hi[0] ? hi[2] : hi[0];
    hi[1] = hi[3] > hi[1] ? hi[3] : hi[1];
    hi[0] = hi[1] > hi[0] ? hi[1] : hi[0];

    float l = lo[0][0], h = hi[0][0];

    for (int j = 1; j < width; ++j)
    {
        l = lo[0][j] < l ? lo[0][j] : l;
        h = hi[0][j] > h ? hi[0][j] : h;
    }

    return { l, h };
}
} // namespace

juce::Range<float> SampleRanges::find (const float* data, int num) noexcept
{
    if (num <= 0)
        return {};

    if (num >= stride)
        return findInLanes (data, num);

    float lo = data[0], hi = data[0];

    for (int i = 1; i < num; ++i)
    {
        lo = juce::jmin (lo, data[i]);
        hi = juce::jmax (hi, data[i]);
    }

    return { lo, hi };
}
} // namespace norvo
