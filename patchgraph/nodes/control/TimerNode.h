#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/OptionalPlexoSource.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/ControlParameters.h"

#include <cstdint>

namespace patchgraph::control
{
/** The mode object of the timer: the value of each tick by the text of its "Mode" property,
    a constant 1 ("Ping"), a value that flips per voice ("Toggle") or a random one ("Random").
    "Custom" stands for a source in the expression language, which this system cannot
    compile: it ticks 0, as any unknown text does. Ticks may come from any thread at once. */
class plexo_timer : public OptionalPlexoSource
{
public:
    enum Mode
    {
        Ping,
        Toggle,
        Random,
        Custom
    };

    static juce::StringArray getModeNames() { return { "Ping", "Toggle", "Random", "Custom" }; }

    void initialise (NodeBase* node) override
    {
        mode.initialise (node);
        mode.setAdditionalCallback ([this] (juce::Identifier, juce::var v) { setMode (v.toString()); });
    }

    juce::String getSourceId() const override { return NodeIds::timer.toString(); }

    void prepare (const ProcessSpecs& specs) { toggles.prepare (specs); }

    /** Any thread: the value of one tick, with the mode's side effect (a toggle flips, a random
        number is drawn). */
    float getNextValue() noexcept
    {
        switch (modeIndex.load (std::memory_order_relaxed))
        {
            case Ping: return 1.0f;
            case Toggle:
            {
                float last = 0.0f;
                toggles.forEachSelected ([&last] (std::atomic<float>& t) {
                    last = 1.0f - t.load (std::memory_order_relaxed);
                    t.store (last, std::memory_order_relaxed);
                });
                return last;
            }
            case Random: return (float) random.nextDouble();
            default: return 0.0f;
        }
    }

    void clearToggleIfToggling() noexcept
    {
        if (modeIndex.load (std::memory_order_relaxed) == Toggle)
            toggles.forEachSelected ([] (std::atomic<float>& t) { t.store (0.0f, std::memory_order_relaxed); });
    }

    int getModeIndex() const noexcept { return modeIndex.load(); }

private:
    void setMode (const juce::String& text)
    {
        modeIndex.store (getModeNames().indexOf (text, false));
        clearToggleIfToggling();
    }

    NodePropertyT<juce::String> mode { NetworkKeys::Mode, "Ping" };
    std::atomic<int> modeIndex { Ping };
    PerVoiceState<std::atomic<float>, 256> toggles;
    AtomicRandom random;
};

/** What every timer form holds: its mode object and the sample rate of the last preparation. */
template <typename ModeType>
class timer_base : public mothernode
{
public:
    ModeType& getModeObject() noexcept { return modeObject; }

protected:
    ModeType modeObject;
    std::atomic<double> sampleRate { 44100.0 };
};

/** Counts the samples it processes while active and ticks every interval, one countdown per
    voice in the polyphonic form; switching on or off and every reset tick at once. The interval
    is kept in milliseconds and converted again whenever the sample rate changes. Counts are
    64-bit, and a countdown that falls behind (an interval shorter than a block) is wrapped by
    the interval, so it neither overflows nor builds a backlog. Setters run on any thread: the
    records are atomics. */
template <int NV, typename ModeType = plexo_timer>
class timer : public timer_base<ModeType>,
              public polyphonic_base,
              public pimpl::templated_mode
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return "Create a periodic modulation signal if active"; }

    /** The longest interval in samples; longer ones are held at this, which no session reaches. */
    static constexpr std::int64_t maxSamplesBetweenTicks = std::int64_t (1) << 52;

    timer() : polyphonic_base (NodeIds::timer, false), templated_mode (NodeIds::timer, ModeNamespaces::timer_logic)
    {
        NodeTraitRegistry::addNodeIdToTrait (NodeIds::timer.toString(), NetworkKeys::TemplateArgumentIsPolyphonic);
        NodeTraitRegistry::addNodeIdToTrait (NodeIds::timer.toString(), NetworkKeys::IsOptionalPlexoNode);
    }

    void initialise (NodeBase* node) { this->modeObject.initialise (node); }

    void prepare (const ProcessSpecs& specs)
    {
        this->sampleRate.store (specs.sampleRate);
        records.prepare (specs);
        this->modeObject.prepare (specs);
        records.forEachSelected ([this] (Record& r) { r.updateInterval (this->sampleRate.load()); });
    }

    void reset() noexcept
    {
        this->modeObject.clearToggleIfToggling();
        const auto t = this->modeObject.getNextValue();

        records.forEachSelected ([t] (Record& r) {
            r.samplesLeft.store (r.samplesBetweenTicks.load (std::memory_order_relaxed), std::memory_order_relaxed);
            r.emit (t);
        });
    }

    // Audio thread: at most one tick per call.
    void process (BlockData& d) noexcept { advance (d.numSamples); }
    void processFrame (FrameData&) noexcept { advance (1); }

    bool handleModulation (double& v) noexcept
    {
        auto& r = records.getForAudio();

        if (! r.pending.exchange (false, std::memory_order_acquire))
            return false;

        v = (double) r.value.load (std::memory_order_relaxed);
        return true;
    }

    void setActive (double v)
    {
        if (! std::isfinite (v))
            return;

        // Drawn even when nothing changes, so a repeated switch still moves a toggle on.
        const auto t = this->modeObject.getNextValue();
        const bool on = v > 0.5;

        records.forEachSelected ([t, on] (Record& r) {
            if (r.active.exchange (on, std::memory_order_relaxed) != on)
            {
                r.samplesLeft.store (r.samplesBetweenTicks.load (std::memory_order_relaxed), std::memory_order_relaxed);
                r.emit (t);
            }
        });
    }

    void setInterval (double ms)
    {
        if (! std::isfinite (ms))
            return;

        const auto rate = this->sampleRate.load();

        records.forEachSelected ([ms, rate] (Record& r) {
            r.intervalMs.store (juce::jmax (0.0, ms), std::memory_order_relaxed);
            r.updateInterval (rate);
        });
    }

    void createParameters (ParameterSpecList& list)
    {
        list.add (makeControlParameter<timer, &timer::setActive> (*this, 0, "Active", 0.0, 1.0, 1.0, 1.0));
        list.add (makeControlParameter<timer, &timer::setInterval> (*this, 1, "Interval", 0.0, 2000.0, 0.1, 500.0));
    }

    /** The interval of voice 0 in samples; any thread. */
    std::int64_t getSamplesBetweenTicks() const noexcept { return records.getFirst().samplesBetweenTicks.load(); }
    bool isActive() const noexcept { return records.getFirst().active.load(); }

private:
    struct Record
    {
        void updateInterval (double rate) noexcept
        {
            // Held in double until it is known to fit, so no interval or rate converts out of range.
            const auto samples = std::nearbyint (intervalMs.load (std::memory_order_relaxed) * 0.001 * rate);
            samplesBetweenTicks.store ((std::int64_t) juce::jlimit (0.0, (double) maxSamplesBetweenTicks, samples),
                                       std::memory_order_relaxed);
        }

        void emit (float t) noexcept
        {
            value.store (t, std::memory_order_relaxed);
            pending.store (true, std::memory_order_release);
        }

        std::atomic<bool> active { false };
        std::atomic<double> intervalMs { 500.0 };
        std::atomic<std::int64_t> samplesBetweenTicks { 22050 };
        std::atomic<std::int64_t> samplesLeft { 22050 };
        std::atomic<bool> pending { false };
        std::atomic<float> value { 0.0f };
    };

    void advance (int numSamples) noexcept
    {
        auto& r = records.getForAudio();

        if (! r.active.load (std::memory_order_relaxed))
            return;

        const auto left = r.samplesLeft.load (std::memory_order_relaxed) - numSamples;

        if (left > 0)
        {
            r.samplesLeft.store (left, std::memory_order_relaxed);
            return;
        }

        const auto interval = r.samplesBetweenTicks.load (std::memory_order_relaxed);
        auto next = left + interval;

        if (next <= 0)
            next = interval > 0 ? left % interval + interval : 0;

        r.samplesLeft.store (next, std::memory_order_relaxed);
        r.emit (this->modeObject.getNextValue());
    }

    PerVoiceState<Record, NV> records;
};
} // namespace patchgraph::control
