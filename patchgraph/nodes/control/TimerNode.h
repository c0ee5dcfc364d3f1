#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/ControlParameters.h"

namespace patchgraph::control
{
/** The mode object of the timer: the value of each tick by the text of its "Mode" property,
    a constant 1 ("Ping"), a value that flips per voice ("Toggle") or a random one ("Random").
    "Custom" stands for a source in the expression language, which this system cannot
    compile: it ticks 0, as any unknown text does. Ticks may come from any thread at once. */
template <int NV>
class timer_logic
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

    void initialise (NodeBase* node)
    {
        mode.initialise (node);
        mode.setAdditionalCallback ([this] (juce::Identifier, juce::var v) { setMode (v.toString()); });
    }

    void prepare (const ProcessSpecs& specs) { toggles.prepare (specs); }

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

    std::atomic<int> modeIndex { Ping };
    NodePropertyT<juce::String> mode { NetworkKeys::Mode, "Ping" };
    PerVoiceState<std::atomic<float>, NV> toggles;
    AtomicRandom random;
};

/** Counts the samples it processes while active and ticks every interval, one countdown per
    voice in the polyphonic form; switching on or off and every reset tick at once. The interval
    is kept in milliseconds and converted again whenever the sample rate changes. Setters run on
    any thread: the records are atomics. */
template <int NV>
class timer : public mothernode,
              public polyphonic_base,
              public pimpl::templated_mode
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return "Create a periodic modulation signal if active"; }

    timer() : polyphonic_base (NodeIds::timer, false), templated_mode (NodeIds::timer, ModeNamespaces::timer_logic)
    {
        NodeTraitRegistry::addNodeIdToTrait (NodeIds::timer.toString(), NetworkKeys::TemplateArgumentIsPolyphonic);
        NodeTraitRegistry::addNodeIdToTrait (NodeIds::timer.toString(), NetworkKeys::IsOptionalPlexoNode);
    }

    void initialise (NodeBase* node) { logic.initialise (node); }

    void prepare (const ProcessSpecs& specs)
    {
        sampleRate.store (specs.sampleRate);
        records.prepare (specs);
        logic.prepare (specs);
        records.forEachSelected ([this] (Record& r) { r.updateInterval (sampleRate.load()); });
    }

    void reset() noexcept
    {
        logic.clearToggleIfToggling();
        const auto t = logic.getNextValue();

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
        const auto t = logic.getNextValue();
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

        const auto rate = sampleRate.load();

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
    int getSamplesBetweenTicks() const noexcept { return records.getFirst().samplesBetweenTicks.load(); }

    timer_logic<NV>& getModeObject() noexcept { return logic; }

private:
    struct Record
    {
        void updateInterval (double rate) noexcept
        {
            samplesBetweenTicks.store ((int) std::nearbyint (intervalMs.load (std::memory_order_relaxed) * 0.001 * rate), std::memory_order_relaxed);
        }

        void emit (float t) noexcept
        {
            value.store (t, std::memory_order_relaxed);
            pending.store (true, std::memory_order_release);
        }

        std::atomic<bool> active { false };
        std::atomic<double> intervalMs { 500.0 };
        std::atomic<int> samplesBetweenTicks { 22050 };
        std::atomic<int> samplesLeft { 22050 };
        std::atomic<bool> pending { false };
        std::atomic<float> value { 0.0f };
    };

    void advance (int numSamples) noexcept
    {
        auto& r = records.getForAudio();

        if (! r.active.load (std::memory_order_relaxed))
            return;

        if (r.samplesLeft.fetch_sub (numSamples, std::memory_order_relaxed) - numSamples <= 0)
        {
            r.samplesLeft.fetch_add (r.samplesBetweenTicks.load (std::memory_order_relaxed), std::memory_order_relaxed);
            r.emit (logic.getNextValue());
        }
    }

    timer_logic<NV> logic;
    std::atomic<double> sampleRate { 44100.0 };
    PerVoiceState<Record, NV> records;
};
} // namespace patchgraph::control
