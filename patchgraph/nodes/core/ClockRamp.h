#pragma once

#include "engine/core/controller/TempoSyncer.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/control/ClockNodes.h"
#include "patchgraph/nodes/control/ControlParameters.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"

#include <atomic>

namespace patchgraph::core
{
/** A ramp from 0 to 1 whose period is a note value ("Tempo") times "Multiplier" at the host
    tempo, counted on from the host's song position at each start and resync. While the
    transport is stopped it holds its last value, or gives 0 or 1 ("Inactive"). It is sent as
    a normalised modulation value after every call, drawn into the display buffer and, with
    "AddToSignal", added to the first channel. One clock serves every voice; the forms differ
    only in their polyphony flag.

    It joins the network's tempo syncer at its first preparation (a missing syncer is recorded
    as an error on the node) and works out its step again at every preparation, so a new rate
    takes effect at once. Setters and tempo calls may come from any thread: the shared values
    are atomics. Audio thread: no allocation, no lock. */
template <int NV>
class clock_ramp : public control::clock_base,
                   public polyphonic_base,
                   public data::display_buffer_base<true>
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isNormalisedModulation = true;
    static constexpr int numDisplayBuffers = 1;

    static juce::String getDescription() { return "Creates a ramp signal that is synced to the NORVO clock"; }

    clock_ramp() : polyphonic_base (NodeIds::clock_ramp, true)
    {
        NodeTraitRegistry::addNodeIdToTrait (NodeIds::clock_ramp.toString(), NetworkKeys::UseRingBuffer);
    }

    // Keeps the ring buffer as its slot made it: the display only follows the bound buffer.
    void prepare (ProcessSpecs specs) override
    {
        if (specs.sampleRate > 0.0)
            sampleRate.store (specs.sampleRate);

        registerWithSyncer (specs);
        updateIncrements();
    }

    void reset() noexcept { current.store (0.0f); }

    void setExternalData (const plexo::ExternalData& d, int index)
    {
        bindExternalData (d, index);

        if (rb != nullptr)
            rb->refreshPropertyObject();
    }

    void tempoChanged (double newTempo) override
    {
        tempo.store (newTempo);
        updateIncrements();
    }

    void onTransportChange (bool isPlaying, double ppqPosition) override
    {
        playing.store (isPlaying);

        if (isPlaying)
            onResync (ppqPosition);
    }

    void onResync (double ppqPosition) override
    {
        offset.store (ppqPosition);
        counted.store (0.0);
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        if (d.numSamples <= 0)
            return;

        const auto gain = addGain.load();
        auto* s = d.numChannels > 0 ? d.getChannel (0) : nullptr;

        if (playing.load())
        {
            Step step (*this);

            for (int i = 0; i < d.numSamples; ++i)
            {
                const auto v = step.next();

                if (s != nullptr)
                    s[i] += v * gain;
            }

            step.store();
        }
        else if (s != nullptr)
            juce::FloatVectorOperations::add (s, selectedValue() * gain, d.numSamples);

        updateBuffer (selectedValue(), d.numSamples);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        float v;

        if (playing.load())
        {
            Step step (*this);
            v = step.next();
            step.store();
        }
        else
            v = selectedValue();

        if (f.size() > 0)
            f[0] += v * addGain.load();

        updateBuffer (selectedValue(), 1);
    }

    bool handleModulation (double& value) noexcept
    {
        value = (double) selectedValue();
        return true;
    }

    void setTempo (double v)
    {
        // The note table answers a "1/4" for an index past either end.
        tempoIndex.store (std::isnan (v) ? norvo::TempoSyncer::quarterIndex : (int) juce::jlimit (-1.0, 19.0, v));
        updateIncrements();
    }

    void setMultiplier (double v)
    {
        multiplier.store (std::isfinite (v) ? juce::jlimit (1.0, 16.0, v) : 1.0);
        updateIncrements();
    }

    void setAddToSignal (double v) { addGain.store (v > 0.5 ? 1.0f : 0.0f); }
    void setUpdateMode (double v) { continuous.store (v < 0.5); }
    void setInactive (double v) { inactive.store (std::isnan (v) ? 0 : (int) juce::jlimit (0.0, 2.0, v)); }

    void createParameters (ParameterSpecList& list)
    {
        using control::makeControlParameter;
        list.add (makeControlParameter<clock_ramp, &clock_ramp::setTempo> (*this, 0, "Tempo", 0.0, 18.0, 1.0, norvo::TempoSyncer::quarterIndex,
                                                                           control::getTempoNames()));
        list.add (makeControlParameter<clock_ramp, &clock_ramp::setMultiplier> (*this, 1, "Multiplier", 1.0, 16.0, 1.0, 1.0));
        list.add (makeControlParameter<clock_ramp, &clock_ramp::setAddToSignal> (*this, 2, "AddToSignal", 0.0, 1.0, 1.0, 0.0, { "No", "Yes" }));
        list.add (makeControlParameter<clock_ramp, &clock_ramp::setUpdateMode> (*this, 3, "UpdateMode", 0.0, 1.0, 1.0, 1.0, { "Continuous", "Synced" }));
        list.add (makeControlParameter<clock_ramp, &clock_ramp::setInactive> (*this, 4, "Inactive", 0.0, 2.0, 1.0, 0.0, { "Current", "Zero", "One" }));
    }

    double getQuarterIncrement() const noexcept { return quarterIncrement.load(); }
    double getPeriodsPerQuarter() const noexcept { return periodsPerQuarter.load(); }
    float getValue() const noexcept { return selectedValue(); }

private:
    /** The ramp steps of one call, on local copies of the shared clock. */
    struct Step
    {
        explicit Step (clock_ramp& c) : owner (c), counted (c.counted.load()), offset (c.offset.load()), increment (c.quarterIncrement.load()), periods (c.periodsPerQuarter.load()),
                                        continuous (c.continuous.load())
        {
        }

        float next() noexcept
        {
            float v;

            if (continuous)
            {
                counted += increment * periods;
                v = fraction ((float) (periods * offset + counted));
            }
            else
            {
                counted += increment;
                v = fraction ((float) (counted + offset) * (float) periods);
            }

            last = v;
            return v;
        }

        // A count-in before the song's start gives negative positions: the ramp keeps rising
        // from 0 to 1 through them, so a phase below 0 is taken from the period before.
        static float fraction (float x) noexcept
        {
            auto v = std::fmod (x, 1.0f);

            if (v < 0.0f)
                v += 1.0f;

            return v < 1.0f ? v : 0.0f;
        }

        void store() noexcept
        {
            owner.counted.store (counted);
            owner.current.store (last);
        }

        clock_ramp& owner;
        double counted, offset, increment, periods;
        bool continuous;
        float last = 0.0f;
    };

    float selectedValue() const noexcept
    {
        if (playing.load())
            return current.load();

        switch (inactive.load())
        {
            case 1: return 0.0f;
            case 2: return 1.0f;
            default: return current.load();
        }
    }

    void updateIncrements() noexcept
    {
        const auto secondsPerQuarter = norvo::TempoSyncer::getSecondsPerQuarter (tempo.load());
        const auto quarter = (double) norvo::TempoSyncer::getTempoFactor (norvo::TempoSyncer::quarterIndex);
        const auto inc = 1.0 / (quarter * secondsPerQuarter * sampleRate.load());
        quarterIncrement.store (std::isfinite (inc) ? inc : 0.0);
        periodsPerQuarter.store (1.0 / ((double) norvo::TempoSyncer::getTempoFactor (tempoIndex.load()) * multiplier.load()));
    }

    std::atomic<double> tempo { 120.0 }, sampleRate { 44100.0 }, quarterIncrement { 0.0 }, counted { 0.0 }, offset { 0.0 }, multiplier { 1.0 },
        periodsPerQuarter { 1.0 };
    std::atomic<float> addGain { 0.0f }, current { 0.0f };
    std::atomic<bool> playing { false }, continuous { false };
    std::atomic<int> tempoIndex { norvo::TempoSyncer::quarterIndex }, inactive { 0 };
};
} // namespace patchgraph::core
