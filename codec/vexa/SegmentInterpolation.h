#pragma once

#include <juce_core/juce_core.h>

namespace vexa
{

/** The anchor layout of interpolated segments: anchors at 0, 4, ..., L-4 and L-1; every other
    position carries a residual. The encoder and the decoder share it. */
namespace SegmentInterpolation
{
inline int getNumAnchors (int length) noexcept { return length / 4 + 1; }
inline int getNumResiduals (int length) noexcept { return length - length / 4 - 1; }

/** Fills length samples from getNumAnchors(length) anchors. */
void fillFromAnchors (const juce::int16* anchors, int length, juce::int16* output) noexcept;

/** Calls function(residualIndex, position) for every residual in stream order. */
template <typename Function>
void forEachResidualPosition (int length, Function&& function)
{
    int index = 0;

    for (int group = 0; group < length / 4 - 1; ++group)
        for (int k = 1; k < 4; ++k)
            function (index++, 4 * group + k);

    function (index++, length - 3);
    function (index, length - 2);
}
} // namespace SegmentInterpolation

} // namespace vexa
