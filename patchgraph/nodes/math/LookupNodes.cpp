/*
 * Uses a slider pack or table as a transfer function for audio. Binding stores the data object;
 * each block or frame then takes its entries through a reader, maps the samples in place and posts
 * the display position of the first input sample. If no entries can be read, the signal passes
 * unchanged and nothing is posted.
 */
#include "patchgraph/nodes/math/LookupNodes.h"

#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "patchgraph/nodes/math/OpNode.h"

namespace patchgraph::math
{
template <int FixedSize>
void complex_data_lut<FixedSize>::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);
    // withEntries casts the object by FixedSize without checking it again, so an object of the
    // wrong type must end as null here.
    object = d.dataType == slotType ? d.obj : nullptr;
}

template <int FixedSize>
float complex_data_lut<FixedSize>::lookup (const float* entries, int numEntries, float x) noexcept
{
    // The scale is the entry count, not the last index. With four sliders, x = 0.3 gives f = 1.2,
    // a fifth of the way from entry 1 to entry 2, while x = 0.9 gives 3.6 and holds entry 3.
    const auto scale = FixedSize > 0 ? FixedSize : numEntries;
    const auto last = numEntries - 1;
    const auto f = x * (float) scale;

    // A NaN or huge input has no index: it clamps like the ends of the range.
    const auto i = std::isnan (f) ? 0 : (int) juce::jlimit (-2.0f, (float) scale + 1.0f, f);
    // A NaN is kept as the fraction, so it comes out as NaN.
    const auto frac = std::isnan (f) ? f : f - (float) i;
    const auto lower = entries[juce::jlimit (0, last, i)];
    const auto upper = entries[juce::jlimit (0, last, i + 1)];
    return (upper - lower) * frac + lower;
}

template <int FixedSize>
double complex_data_lut<FixedSize>::displayPosition (int numEntries, float x) noexcept
{
    // With four sliders, 0.5 shows at 2.0 and 1.0 at the last index, 3.
    if constexpr (FixedSize == 0)
        return juce::jlimit (0.0, (double) (numEntries - 1), (double) x * numEntries);
    else
        return juce::jlimit (0.0, 1.0, (double) x);
}

template <int FixedSize>
template <typename F>
bool complex_data_lut<FixedSize>::withEntries (F&& f)
{
    auto* o = object.get();

    if (o == nullptr)
        return false;

    if constexpr (FixedSize == 0)
    {
        if (! curve.take (*static_cast<norvo::SliderPackData*> (o)) || curve.getNumValues() <= 0)
            return false;

        f (curve.getValues(), curve.getNumValues());
        return true;
    }
    else
    {
        if (! curve.take (*static_cast<norvo::Table*> (o)) || curve.getNumValues() <= 0)
            return false;

        f (curve.getValues(), curve.getNumValues());
        return true;
    }
}

template <int FixedSize>
template <typename F>
void complex_data_lut<FixedSize>::lookUp (float first, F&& f)
{
    int numEntries = 0;

    const bool done = withEntries ([&] (const float* entries, int n) {
        numEntries = n;
        // The entries are used only inside this callback, while the reader's current data is in
        // place.
        f ([entries, n] (float x) { return lookup (entries, n, x); });
    });

    if (auto* o = object.get(); done && o != nullptr)
        o->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, displayPosition (numEntries, first),
                                 juce::sendNotificationAsync);
}

template <int FixedSize>
void complex_data_lut<FixedSize>::process (BlockData& d)
{
    // The first sample is passed by value before the transform overwrites it; empty blocks have
    // none to read.
    if (d.numChannels > 0 && d.numSamples > 0)
        lookUp (d.getChannel (0)[0], [&d] (auto&& sample) { transformBlock (d, sample); });
}

template <int FixedSize>
void complex_data_lut<FixedSize>::processFrame (FrameData& frame)
{
    if (frame.size() > 0)
        lookUp (frame[0], [&frame] (auto&& sample) { transformFrame (frame, sample); });
}

template class complex_data_lut<0>;
template class complex_data_lut<512>;
} // namespace patchgraph::math
