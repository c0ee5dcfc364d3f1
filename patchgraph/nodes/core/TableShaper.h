#pragma once

#include "engine/data/Table.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/nodes/PolyState.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"

namespace patchgraph::core
{
/** Looks the magnitude of its input up in the table of its slot, scales the entry by that
    magnitude and shows the result as the table's display position; the audio passes unchanged.
    The 512 entries span magnitudes 0 to 1; a bound array of fewer entries is read only as far
    as it goes. A reset sends 0 once through the modulation output.

    The audio thread reads the curve as it stands at the call, whole, through a block reader:
    while another thread edits the table it reads the curve from before the edit. Audio thread:
    no allocation, no waiting. */
class table : public data::base
{
public:
    static constexpr auto slotType = plexo::ExternalData::DataType::Table;
    static constexpr bool isNormalisedModulation = true;
    static constexpr int tableSize = norvo::SampleLookupTable::tableSize;

    static juce::String getDescription() { return "a (symmetrical) lookup table based waveshaper"; }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    void bindExternalData (const plexo::ExternalData& d, int index) override
    {
        data::base::bindExternalData (d, index);
        const bool usable = d.dataType == slotType && d.data != nullptr && d.numSamples > 0 && d.numChannels > 0;
        object = usable ? d.obj : nullptr;
    }

    void reset() noexcept
    {
        modValue = 0.0f;
        changed = true;
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        const float last = d.numChannels > 0 && d.numSamples > 0 ? d.getChannel (d.numChannels - 1)[d.numSamples - 1] : 0.0f;
        shape (last);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        if (f.size() > 0)
            shape (f[f.size() - 1]);
    }

    // Audio thread.
    bool handleModulation (double& value) noexcept
    {
        if (! changed)
            return false;

        changed = false;
        value = (double) modValue;
        return true;
    }

    /** The shaped value of x through entries of that count: the entry at |x| x 512, interpolated
        with its upper neighbour, times |x|. Indices stop at the last entry there is. */
    static float lookup (const float* entries, int numEntries, float x) noexcept
    {
        const auto a = std::abs (x);

        if (! std::isfinite (a) || numEntries <= 0)
            return 0.0f;

        const auto e = (double) a * tableSize;
        const auto last = juce::jmin (numEntries, tableSize) - 1;
        const auto i = (int) juce::jmin (e, (double) tableSize);
        const auto i0 = juce::jlimit (0, last, i), i1 = juce::jlimit (0, last, i + 1);
        const auto frac = (float) (e - std::trunc (e));
        return (entries[i0] + (entries[i1] - entries[i0]) * frac) * a;
    }

private:
    void shape (float x) noexcept
    {
        auto* o = object.get();

        if (o == nullptr)
            return;

        if (! curve.take (*static_cast<norvo::Table*> (o)))
            return;

        const auto v = lookup (curve.getValues(), curve.getNumValues(), x);
        o->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, (double) v, juce::sendNotificationAsync);
    }

    RecordField<norvo::ComplexDataUIBase*> object { nullptr };
    norvo::TableBlockReader curve;
    float modValue = 0.0f;
    bool changed = false;
};
} // namespace patchgraph::core
