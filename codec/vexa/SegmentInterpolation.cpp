/*
 * Spreads anchors linearly over a segment. Full groups step in quarters towards the next anchor;
 * the last one steps in thirds, because its end anchor sits on the final sample. length has to be
 * a multiple of four and at least 4.
 */
#include "codec/vexa/SegmentInterpolation.h"

namespace vexa::SegmentInterpolation
{

void fillFromAnchors (const juce::int16* anchors, int length, juce::int16* output) noexcept
{
    const auto groups = length / 4;

    for (int i = 0; i < groups - 1; ++i)
    {
        const int e = anchors[i];
        const int d = anchors[i + 1];
        output[4 * i] = static_cast<juce::int16> (e);
        output[4 * i + 1] = static_cast<juce::int16> ((d + 3 * e) / 4);
        output[4 * i + 2] = static_cast<juce::int16> ((e + d) / 2);
        output[4 * i + 3] = static_cast<juce::int16> ((e + 3 * d) / 4);
    }

    // At length 8, anchors 0, 8 and 20 give 0 2 4 6, then 8 12 16 20.
    const int e = anchors[groups - 1];
    const int d = anchors[groups];
    output[length - 4] = static_cast<juce::int16> (e);
    output[length - 3] = static_cast<juce::int16> ((d + 2 * e) / 3);
    output[length - 2] = static_cast<juce::int16> ((e + 2 * d) / 3);
    output[length - 1] = static_cast<juce::int16> (d);
}

} // namespace vexa::SegmentInterpolation
