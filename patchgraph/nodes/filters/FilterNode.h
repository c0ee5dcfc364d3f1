#pragma once

#include "engine/data/FilterDataObject.h"
#include "engine/modules/effects/filters/FilterSubTypes.h"
#include "engine/modules/effects/filters/MultiChannelFilter.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/PerVoiceState.h"

#include <atomic>
#include <cmath>

namespace patchgraph
{
class NodeBase;
}

namespace patchgraph::filters
{
/** The record a filter graph draws for a filter kind: one standard biquad design per mode, or
    the one-pole response function. */
norvo::FilterDataObject::CoefficientData makeDisplayCoefficients (const juce::Identifier& kind, int mode, double sampleRate,
                                                                  double frequency, double q, double gain);

/** The magnitude of a one-pole record at x (a fraction of the sample rate); it answers the
    magnitude for either flag. */
double onePoleDisplayMagnitude (void* record, bool magnitude, double x);

/** The descriptions of the six filter parameters, bound to the given setters. */
struct FilterParameterSetters
{
    void* object;
    ParameterSpec::Callback frequency, q, gain, smoothing, mode, enabled;
};

void createFilterParameters (ParameterSpecList& list, const juce::Identifier& kind, const FilterParameterSetters& setters);

/** One filter kind as a network node: one filter, or one per voice. Setters may run on any
    thread; they never wait. The node publishes its curve to the filter-data object its slot
    binds, and the graph reads it on the message thread.
*/
template <typename FilterType, int NumVoices>
class FilterNodeBase : public data::base,
                       public norvo::FilterDataObject::Broadcaster,
                       public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NumVoices > 1;

    static juce::String getDescription() { return "A filter node"; }

    FilterNodeBase() : polyphonic_base (FilterType::typeId(), false) {}

    ~FilterNodeBase() override
    {
        if (filterData != nullptr)
            filterData->removeBroadcaster (this);
    }

    void initialise (NodeBase* node) { slot.initialise (node); }

    void prepare (const ProcessSpecs& specs)
    {
        filters.prepare (specs);
        sampleRate = specs.sampleRate;

        filters.forEachSelected ([&] (FilterType& f) {
            f.setNumChannels (juce::jlimit (0, FilterType::maxChannels, specs.numChannels));

            if (specs.sampleRate > 0.0)
                f.setSampleRate (specs.sampleRate);
            else
                f.reset();
        });

        pushSampleRate();
    }

    void reset()
    {
        filters.forEachSelected ([] (FilterType& f) { f.reset(); });
    }

    // Audio thread. Channels past the sixteenth pass unfiltered, so the view never allocates.
    void process (BlockData& d) noexcept
    {
        if (! enabled.load (std::memory_order_relaxed))
            return;

        juce::AudioBuffer<float> view (d.channels, juce::jmin (d.numChannels, (int) FilterType::maxChannels), d.numSamples);
        norvo::FilterRenderData r (view, 0, d.numSamples);
        filters.getForAudio().render (r);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        if (enabled.load (std::memory_order_relaxed))
            filters.getForAudio().processFrame (f.begin(), f.size());
    }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    void bindExternalData (const plexo::ExternalData& d, int index) override
    {
        if (filterData != nullptr)
            filterData->removeBroadcaster (this);

        data::base::bindExternalData (d, index);
        filterData = dynamic_cast<norvo::FilterDataObject*> (d.obj);

        if (filterData != nullptr)
        {
            filterData->addBroadcaster (this);
            pushSampleRate();
        }
    }

    void createParameters (ParameterSpecList& list)
    {
        using Self = FilterNodeBase;
        createFilterParameters (list, FilterType::typeId(),
                                { this, call<&Self::setFrequency>, call<&Self::setQ>, call<&Self::setGain>,
                                  call<&Self::setSmoothing>, call<&Self::setMode>, call<&Self::setEnabled> });
    }

    void setFrequency (double v)
    {
        filters.forEachSelected ([v] (FilterType& f) { f.setFrequency (v); });
        sendCoefficientUpdate();
    }

    void setQ (double v)
    {
        filters.forEachSelected ([v] (FilterType& f) { f.setQ (v); });
        sendCoefficientUpdate();
    }

    void setGain (double dB)
    {
        if (std::isnan (dB))
            return;

        const auto factor = dB <= -100.0 ? 0.0 : juce::jmin (FilterType::maxGain, std::pow (10.0, dB * 0.05));
        filters.forEachSelected ([factor] (FilterType& f) { f.setGain (factor); });
        sendCoefficientUpdate();
    }

    void setSmoothing (double seconds)
    {
        filters.forEachSelected ([seconds] (FilterType& f) { f.setSmoothingTime (seconds); });
    }

    void setMode (double v)
    {
        if (! std::isfinite (v))
            return;

        const auto m = (int) juce::jlimit (-1.0, 1000.0, v);
        filters.forEachSelected ([m] (FilterType& f) { f.setType (m); });
        sendCoefficientUpdate();
    }

    void setEnabled (double v)
    {
        enabled.store (v != 0.0, std::memory_order_relaxed);
        sendCoefficientUpdate();
    }

    // Message thread: the curve of the first filter (voice 0), from its setter values.
    norvo::FilterDataObject::CoefficientData getCoefficientData() override
    {
        if (! enabled.load (std::memory_order_relaxed))
            return {};

        const auto& f = filters.getFirst();
        int mode = f.getType();

        if constexpr (std::is_same_v<FilterType, norvo::MultiChannelFilter<norvo::SimpleOnePoleSubType>>)
            mode = f.getKind().getType();

        return makeDisplayCoefficients (FilterType::typeId(), mode, f.getSampleRate(), f.getFrequency(), f.getQ(), f.getGain());
    }

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    PerVoiceState<FilterType, NumVoices>& getFilters() noexcept { return filters; }
    data::dynamic::filter& getSlot() noexcept { return slot; }

private:
    template <void (FilterNodeBase::*Setter) (double)>
    static void call (void* o, double v)
    {
        (static_cast<FilterNodeBase*> (o)->*Setter) (v);
    }

    // Any thread: tells the graph that this node's curve changed. A list being changed by
    // another thread is skipped; the change that writer makes refreshes the graph itself.
    void sendCoefficientUpdate()
    {
        if (filterData == nullptr)
            return;

        const auto index = filterData->tryGetIndexOf (this);

        if (index >= 0)
            filterData->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, (double) index,
                                              juce::sendNotificationAsync);
    }

    void pushSampleRate()
    {
        if (filterData != nullptr && sampleRate > 0.0 && ! (filterData->getSampleRate() == sampleRate))
            filterData->setSampleRate (sampleRate);
    }

    PerVoiceState<FilterType, NumVoices> filters;
    double sampleRate = -1.0;
    std::atomic<bool> enabled { true };
    norvo::FilterDataObject* filterData = nullptr;

    // Last: binding its embedded object calls back into the members above.
    data::dynamic::filter slot { *this, 0 };
};
} // namespace patchgraph::filters
