#include "engine/core/util/SampleRanges.h"

#include "engine/core/util/WidestVectors.h"

namespace norvo
{
namespace
{
constexpr int lanes = 32;

// Each lane keeps its own extremes, so the loop is packed minimum and maximum operations with
// no chain from one step to the next.
NORVO_WIDEST_VECTORS void findInLanes (const float* __restrict data, int num, float* __restrict lo, float* __restrict hi) noexcept
{
    for (int j = 0; j < lanes; ++j)
        lo[j] = hi[j] = data[j];

    int i = lanes;

    for (; i + lanes <= num; i += lanes)
    {
        for (int j = 0; j < lanes; ++j)
        {
            const float v = data[i + j];
            lo[j] = v < lo[j] ? v : lo[j];
            hi[j] = v > hi[j] ? v : hi[j];
        }
    }

    // The rest go into the first lanes.
    for (int j = 0; i < num; ++i, ++j)
    {
        const float v = data[i];
        lo[j] = v < lo[j] ? v : lo[j];
        hi[j] = v > hi[j] ? v : hi[j];
    }

    // Halving folds, each a packed operation, leave the extremes in the first lane.
    for (int width = lanes / 2; width > 0; width /= 2)
    {
        for (int j = 0; j < width; ++j)
        {
            lo[j] = lo[j + width] < lo[j] ? lo[j + width] : lo[j];
            hi[j] = hi[j + width] > hi[j] ? hi[j + width] : hi[j];
        }
    }
}
} // namespace

juce::Range<float> SampleRanges::find (const float* data, int num) noexcept
{
    if (num <= 0)
        return {};

    float lo, hi;

    if (num < lanes)
    {
        lo = hi = data[0];

        for (int i = 1; i < num; ++i)
        {
            lo = juce::jmin (lo, data[i]);
            hi = juce::jmax (hi, data[i]);
        }
    }
    else
    {
        float los[lanes], his[lanes];
        findInLanes (data, num, los, his);
        lo = los[0];
        hi = his[0];
    }

    return { lo, hi };
}
} // namespace norvo
