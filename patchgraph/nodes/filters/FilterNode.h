#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/data/FilterDataObject.h"
#include "engine/dsp/filters/FilterSubTypes.h"
#include "engine/dsp/filters/MultiChannelFilter.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/PerVoiceState.h"

#include <array>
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
    thread; they never wait and never touch a filter: they store the value in the voice's
    hand-over and flag it, and the thread that runs the voice applies the flagged values before
    its next block or frame. The node publishes its curve, from the stored setter values, to the
    filter-data object its slot binds, and the graph reads it on the message thread.
*/
template <typename FilterType, int NumVoices>
class FilterNodeBase : public data::base,
                       public norvo::FilterDataObject::Broadcaster,
                       public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NumVoices > 1;

    static juce::String getDescription() { return "A filter node"; }

    /** One voice's filter and the setter values waiting for it. */
    class Voice
    {
    public:
        enum Setting
        {
            Frequency,
            Q,
            Gain,
            Smoothing,
            Mode,
            numSettings
        };

        // Any thread.
        void set (Setting s, double v) noexcept
        {
            values[(size_t) s].store (v, std::memory_order_relaxed);
            pending.fetch_or (1u << s, std::memory_order_release);
        }

        double get (Setting s) const noexcept { return values[(size_t) s].load (std::memory_order_relaxed); }

        // The setter values; the filter follows them from its next block on.
        double getFrequency() const noexcept { return get (Frequency); }
        double getQ() const noexcept { return get (Q); }
        double getGain() const noexcept { return get (Gain); }
        int getMode() const noexcept { return (int) get (Mode); }

        // The thread that runs the filter. A new smoothing time resets the filter, so it goes
        // first and the other values then ramp with it.
        FilterType& take() noexcept
        {
            if (pending.load (std::memory_order_relaxed) == 0)
                return filter;

            const auto flags = pending.exchange (0, std::memory_order_acquire);
            const auto has = [flags] (Setting s) { return (flags & (1u << s)) != 0; };

            if (has (Smoothing))
                filter.setSmoothingTime (get (Smoothing));
            if (has (Frequency))
                filter.setFrequency (get (Frequency));
            if (has (Q))
                filter.setQ (get (Q));
            if (has (Gain))
                filter.setGain (get (Gain));
            if (has (Mode))
                filter.setType (getMode());

            return filter;
        }

        const FilterType& getFilter() const noexcept { return filter; }

    private:
        FilterType filter;
        std::array<std::atomic<double>, numSettings> values { { { filter.getFrequency() }, { filter.getQ() }, { filter.getGain() }, { filter.getSmoothingTime() }, { (double) filter.getType() } } };
        std::atomic<unsigned> pending { 0 };
    };

    FilterNodeBase() : polyphonic_base (FilterType::typeId(), false) {}

    ~FilterNodeBase() override
    {
        const norvo::SpinReadWriteLock::WriteScope ws (displayLock);

        if (filterData != nullptr)
            filterData->removeBroadcaster (this);
    }

    void initialise (NodeBase* node) { slot.initialise (node); }

    void prepare (const ProcessSpecs& specs)
    {
        filters.prepare (specs);
        sampleRate = specs.sampleRate;

        filters.forEachSelected ([&] (Voice& v) {
            auto& f = v.take();
            f.setNumChannels (juce::jlimit (0, FilterType::maxChannels, specs.numChannels));

            if (specs.sampleRate > 0.0)
                f.setSampleRate (specs.sampleRate);
            else
                f.reset();
        });

        if (specs.sampleRate > 0.0)
            curveRate.store (specs.sampleRate, std::memory_order_relaxed);

        pushSampleRate();
    }

    void reset()
    {
        filters.forEachSelected ([] (Voice& v) { v.take().reset(); });
    }

    // Audio thread. Channels past the sixteenth pass unfiltered, so the view never allocates.
    void process (BlockData& d) noexcept
    {
        if (! enabled.load (std::memory_order_relaxed))
            return;

        juce::AudioBuffer<float> view (d.channels, juce::jmin (d.numChannels, (int) FilterType::maxChannels), d.numSamples);
        norvo::FilterRenderData r (view, 0, d.numSamples);
        filters.getForAudio().take().render (r);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        if (enabled.load (std::memory_order_relaxed))
            filters.getForAudio().take().processFrame (f.begin(), f.size());
    }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    // The interface thread, while the audio thread's setters may post to the old object.
    void bindExternalData (const plexo::ExternalData& d, int index) override
    {
        const norvo::SpinReadWriteLock::WriteScope ws (displayLock);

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
        if (! std::isfinite (v))
            return;

        const auto hz = juce::jlimit (FilterType::minFrequency, FilterType::maxFrequency, v);
        filters.forEachSelected ([hz] (Voice& f) { f.set (Voice::Frequency, hz); });
        sendCoefficientUpdate();
    }

    void setQ (double v)
    {
        if (! std::isfinite (v))
            return;

        const auto q = juce::jlimit (FilterType::minQ, FilterType::maxQ, v);
        filters.forEachSelected ([q] (Voice& f) { f.set (Voice::Q, q); });
        sendCoefficientUpdate();
    }

    void setGain (double dB)
    {
        if (std::isnan (dB))
            return;

        const auto factor = dB <= -100.0 ? 0.0 : juce::jmin (FilterType::maxGain, std::pow (10.0, dB * 0.05));
        filters.forEachSelected ([factor] (Voice& f) { f.set (Voice::Gain, factor); });
        sendCoefficientUpdate();
    }

    void setSmoothing (double seconds)
    {
        if (std::isfinite (seconds))
            filters.forEachSelected ([seconds] (Voice& f) { f.set (Voice::Smoothing, juce::jmax (0.0, seconds)); });
    }

    void setMode (double v)
    {
        if (! std::isfinite (v))
            return;

        const auto m = (int) juce::jlimit (-1.0, 1000.0, v);
        filters.forEachSelected ([m] (Voice& f) { f.set (Voice::Mode, (double) m); });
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

        const auto& v = filters.getFirst();
        int mode = v.getMode();

        // The one-pole kind runs its low pass until a mode is chosen.
        if constexpr (std::is_same_v<FilterType, norvo::MultiChannelFilter<norvo::SimpleOnePoleSubType>>)
            mode = juce::jmax (0, mode);

        return makeDisplayCoefficients (FilterType::typeId(), mode, curveRate.load (std::memory_order_relaxed), v.getFrequency(), v.getQ(),
                                        v.getGain());
    }

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    PerVoiceState<Voice, NumVoices>& getFilters() noexcept { return filters; }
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
        // A rebinding holds the write side; it posts to the new object itself when it adds us.
        const norvo::SpinReadWriteLock::TryReadScope rs (displayLock);

        if (! rs.hasReadAccess() || filterData == nullptr)
            return;

        const auto index = filterData->tryGetIndexOf (this);

        if (index >= 0)
            filterData->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, (double) index,
                                              juce::sendNotificationAsync);
    }

    // Not the audio thread: a host may prepare while the interface thread rebinds.
    void pushSampleRate()
    {
        const norvo::SpinReadWriteLock::ReadScope rs (displayLock);

        if (filterData != nullptr && sampleRate > 0.0 && ! (filterData->getSampleRate() == sampleRate))
            filterData->setSampleRate (sampleRate);
    }

    PerVoiceState<Voice, NumVoices> filters;
    double sampleRate = -1.0;

    // The rate the filters were last prepared at, for the curve the message thread draws while
    // a host prepares on its own thread.
    std::atomic<double> curveRate { filters.getFirst().getFilter().getSampleRate() };
    std::atomic<bool> enabled { true };
    // The object the slot binds, and the lock under which it is read and rebound.
    norvo::FilterDataObject* filterData = nullptr;
    mutable norvo::SpinReadWriteLock displayLock { true };

    // Last: binding its embedded object calls back into the members above.
    data::dynamic::filter slot { *this, 0 };
};
} // namespace patchgraph::filters
