#pragma once

#include "engine/core/controller/TempoListener.h"
#include "engine/core/controller/TempoSyncer.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/ControlParameters.h"

namespace patchgraph
{
class NodeBase;
}

namespace patchgraph::control
{
/** The 19 note-value names of the tempo parameters, "1/1" to "1/64T". */
juce::StringArray getTempoNames();

/** Follows the host tempo and transport through the network's tempo syncer: it joins the
    syncer of its first preparation and leaves it when it goes. A preparation without a syncer,
    or one the syncer refuses (it relays to a fixed number of nodes), is recorded as an error
    on the node, and the next preparation tries again. The listener calls come on the thread
    that feeds the syncer (normally the audio thread). */
class clock_base : public mothernode,
                   public norvo::TempoListener
{
public:
    ~clock_base() override;

    void initialise (NodeBase* n);

    bool isRegistered() const noexcept { return syncer != nullptr; }

protected:
    /** Prepare thread. */
    void registerWithSyncer (const ProcessSpecs& specs);

private:
    void reportError (const juce::String& message) const;

    juce::WeakReference<norvo::TempoListener> syncer;
    juce::WeakReference<NodeBase> node;
};

/** Sends the length in milliseconds of a note value at the host tempo times a multiplier, or a
    fixed time while syncing is off, once per change and voice. Parameters and tempo reach every
    voice outside voice rendering, else the rendered one; they are atomics, so they may be set
    from any thread while the audio thread reads them. */
template <int NV>
class tempo_sync : public clock_base,
                   public polyphonic_base,
                   public pimpl::no_mod_normalisation
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isNormalisedModulation = false;
    static juce::String getDescription() { return "Sends the tempo duration as modulation signal"; }

    tempo_sync() : polyphonic_base (NodeIds::tempo_sync, true), no_mod_normalisation (NodeIds::tempo_sync, {}) {}

    void prepare (const ProcessSpecs& specs)
    {
        registerWithSyncer (specs);
        records.prepare (specs);
    }

    // Audio thread: outside voice rendering a polyphonic form sends nothing.
    bool handleModulation (double& value) noexcept
    {
        if constexpr (NV > 1)
            if (records.getHandler() != nullptr && records.updateVoiceIndex() < 0)
                return false;

        auto& r = records.getForAudio();
        const auto d = r.getDuration();

        if (d == r.lastSent)
            return false;

        r.lastSent = d;
        value = d;
        return true;
    }

    void tempoChanged (double bpm) override
    {
        if (std::isfinite (bpm))
            records.forEachSelected ([bpm] (Record& r) { r.bpm.store (bpm, std::memory_order_relaxed); });
    }

    void setTempo (double v)
    {
        if (std::isfinite (v))
            set (&Record::tempoIndex, juce::jlimit (0, norvo::TempoSyncer::numTempos - 1, (int) juce::jlimit (-1.0, 19.0, v)));
    }

    void setMultiplier (double v)
    {
        if (std::isfinite (v))
            set (&Record::multiplier, juce::jlimit (1.0, 32.0, v));
    }

    void setEnabled (double v)
    {
        if (std::isfinite (v))
            set (&Record::enabled, v > 0.5);
    }

    void setUnsyncedTime (double v)
    {
        if (std::isfinite (v))
            set (&Record::unsyncedTime, v);
    }

    void createParameters (ParameterSpecList& list)
    {
        list.add (makeControlParameter<tempo_sync, &tempo_sync::setTempo> (*this, 0, "Tempo", 0.0, 18.0, 1.0, 0.0, getTempoNames()));
        list.add (makeControlParameter<tempo_sync, &tempo_sync::setMultiplier> (*this, 1, "Multiplier", 1.0, 16.0, 1.0, 1.0));
        list.add (makeControlParameter<tempo_sync, &tempo_sync::setEnabled> (*this, 2, "Enabled", 0.0, 1.0, 1.0, 0.0));
        list.add (makeControlParameter<tempo_sync, &tempo_sync::setUnsyncedTime> (*this, 3, "UnsyncedTime", 0.0, 1000.0, 0.1, 200.0));
    }

    /** The duration voice 0 sends; any thread. */
    double getDuration() const noexcept { return records.getFirst().getDuration(); }

private:
    struct Record;

public:
    /** What a voice's duration comes from; any thread. */
    const Record& getRecord (int voice) const noexcept { return records[voice]; }

private:
    struct Record
    {
        // In single precision as the note-value table is; a tempo of 0 counts as 120 BPM.
        double getDuration() const noexcept
        {
            if (! enabled.load (std::memory_order_relaxed))
                return unsyncedTime.load (std::memory_order_relaxed);

            auto b = (float) bpm.load (std::memory_order_relaxed);

            if (! (b > 0.0f))
                b = 120.0f;

            const auto d = 60.0f / b * norvo::TempoSyncer::getTempoFactor (tempoIndex.load (std::memory_order_relaxed)) * 1000.0f;
            return (double) d * multiplier.load (std::memory_order_relaxed);
        }

        std::atomic<bool> enabled { false };
        std::atomic<double> unsyncedTime { 0.0 };
        std::atomic<double> multiplier { 1.0 };
        std::atomic<int> tempoIndex { 8 };
        std::atomic<double> bpm { 120.0 };
        double lastSent = 0.0; // audio thread
    };

    template <typename Field, typename V>
    void set (Field Record::*field, V v)
    {
        records.forEachSelected ([field, v] (Record& r) { (r.*field).store (v, std::memory_order_relaxed); });
    }

    PerVoiceState<Record, NV> records;
};

/** The value a transport clock sends, shared by all voices, and what it last sent to each
    voice: every voice gets every change once, when it is next processed. */
template <typename T, int NV>
class transport_base : public clock_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isNormalisedModulation = false;

    void prepare (const ProcessSpecs& specs)
    {
        registerWithSyncer (specs);
        lastSent.prepare (specs);
    }

    // Audio thread.
    bool handleModulation (double& value) noexcept
    {
        auto& last = lastSent.getForAudio();
        const T now = current.load (std::memory_order_relaxed);

        if (last == now)
            return false;

        last = now;
        value = (double) now;
        return true;
    }

protected:
    std::atomic<T> current {};

private:
    PerVoiceState<T, NV> lastSent;
};

/** Sends 1 when the host transport starts and 0 when it stops. */
template <int NV>
class transport : public transport_base<bool, NV>,
                  public polyphonic_base
{
public:
    static juce::String getDescription() { return "Sends a modulation signal when the transport state changes"; }

    transport() : polyphonic_base (NodeIds::transport, false) {}

    void onTransportChange (bool isPlaying, double) override { this->current.store (isPlaying, std::memory_order_relaxed); }
};

/** Sends the playback position within a cycle of a note value times a multiplier, 0 to 1,
    while the transport plays; a resync moves it at any time. Setters run on any thread. */
template <int NV>
class ppq : public transport_base<double, NV>,
            public polyphonic_base
{
public:
    static juce::String getDescription() { return "Sends a modulation signal with the playback position in quarters when the clock starts."; }

    ppq() : polyphonic_base (NodeIds::ppq, false) {}

    void onTransportChange (bool isPlaying, double ppqPosition) override
    {
        if (isPlaying)
            moveTo (ppqPosition);
    }

    void onResync (double ppqPosition) override { moveTo (ppqPosition); }

    void setTempo (double v)
    {
        if (std::isfinite (v))
        {
            tempoIndex.store ((int) juce::jlimit (-1.0, 19.0, v), std::memory_order_relaxed);
            update();
        }
    }

    void setMultiplier (double v)
    {
        if (std::isfinite (v))
        {
            multiplier.store (juce::jlimit (1.0, 64.0, v), std::memory_order_relaxed);
            update();
        }
    }

    void createParameters (ParameterSpecList& list)
    {
        list.add (makeControlParameter<ppq, &ppq::setTempo> (*this, 0, "Tempo", 0.0, 18.0, 1.0, norvo::TempoSyncer::quarterIndex, getTempoNames()));
        list.add (makeControlParameter<ppq, &ppq::setMultiplier> (*this, 1, "Multiplier", 1.0, 16.0, 1.0, 1.0));
    }

    int getTempoIndex() const noexcept { return tempoIndex.load (std::memory_order_relaxed); }
    double getMultiplier() const noexcept { return multiplier.load (std::memory_order_relaxed); }

private:
    void moveTo (double p)
    {
        if (std::isfinite (p))
        {
            position.store (p, std::memory_order_relaxed);
            update();
        }
    }

    // The cycle is 1 quarter until the multiplier is first set.
    void update() noexcept
    {
        auto cycle = (double) norvo::TempoSyncer::getTempoFactor (tempoIndex.load (std::memory_order_relaxed))
                     * multiplier.load (std::memory_order_relaxed);

        if (cycle == 0.0)
            cycle = 1.0;

        this->current.store (std::fmod (position.load (std::memory_order_relaxed), cycle) / cycle, std::memory_order_relaxed);
    }

    std::atomic<double> position { 0.0 };
    std::atomic<int> tempoIndex { 0 };
    std::atomic<double> multiplier { 0.0 };
};
} // namespace patchgraph::control
