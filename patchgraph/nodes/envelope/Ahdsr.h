/*
 * Turns gate requests and note events into a gain per sample, which scales the audio and drives
 * two outputs and a stage display. Control changes meet the audio in Voice: a setter parks a value
 * with a flag or a gate request, and processing or a note event calls apply() before touching the
 * stage machine. Each sample then takes its gain from step(), and the active state before and
 * after a block or frame tells the outputs of a start or an end. Hold time, attack curve and
 * retrigger are kept once for the node, outside the voices' value slots. prepare() recalculates
 * the stages, since they depend on the sample rate.
 */
#pragma once

#include "engine/dsp/AhdsrBase.h"
#include "patchgraph/core/ExternalData.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/envelope/EnvelopeBase.h"
#include "patchgraph/nodes/envelope/EnvelopeNodeIds.h"

#include <array>
#include <atomic>
#include <optional>

namespace patchgraph::envelope
{
/** The five-stage envelope (attack, hold, decay, sustain, release) per voice on the AHDSR
    arithmetic the envelope modulator uses: it multiplies the signal, sends "CV" and "GT" and
    posts its stage position to the display buffer (class 2002). Setters may run on any thread:
    they leave their values and the gate with the voice, and the audio thread applies them to the
    voice before its next block or frame; the shared values are the core's atomics. */
template <int NV, typename H>
class ahdsr : public pimpl::envelope_base<H>,
              public pimpl::ahdsr_base
{
public:
    using Base = pimpl::envelope_base<H>;

    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isProcessingNorvoEvent = true;
    static constexpr int numDisplayBuffers = 1;

    static juce::String getDescription() { return "The AHDSR envelope from NORVO"; }

    // The number of an entry is also its slot in setDisplayParameter() and the index sent with
    // ContentEdited, so a reordering reaches the display as well.
    enum Parameter
    {
        AttackParameter = 0,
        AttackLevelParameter,
        HoldParameter,
        DecayParameter,
        SustainParameter,
        ReleaseParameter,
        AttackCurveParameter,
        RetriggerParameter,
        GateParameter
    };

    /** One voice's stage machine and the setter values waiting for it. */
    struct Voice
    {
        // Hold has no slot here because setHoldTime() keeps it once for the node.
        enum Value
        {
            Attack = 0,
            AttackLevel,
            Decay,
            Sustain,
            Release,
            numValues
        };

        // A flag names a recalculation rather than a value: AttackLevel shares AttackFlag with
        // Attack, since updateAttack() has to run for both. allFlags is 1 + 2 + 4 + 8.
        enum Flag : unsigned
        {
            AttackFlag = 1,
            DecayFlag = 2,
            ReleaseFlag = 4,
            SustainFlag = 8,
            allFlags = 15
        };

        void set (Value index, float v, unsigned flags) noexcept
        {
            // The value is stored before its flag is raised, so an apply() that sees the flag also
            // finds the value.
            values[(size_t) index].store (v);
            pending.fetch_or (flags);
        }

        float get (Value index) const noexcept { return values[(size_t) index].load(); }

        // The thread that runs the voice. The times go in doubled against the factor 0.5 the
        // voice keeps for them, so the effective times are the parameter values.
        void apply() noexcept
        {
            if (pending.load() != 0)
            {
                // The flags are cleared before the values are read. A set() that lands in between
                // leaves its flag for the next apply(), so a new value may be used twice but is
                // not lost.
                const auto flags = pending.exchange (0);
                auto& s = *state;

                // Sustain is written first because its flag also reruns decay and release below,
                // and both must find the new level.
                if ((flags & SustainFlag) != 0)
                    s.modValues[ahdsr_base::SustainLevelValue] = get (Sustain);

                if ((flags & AttackFlag) != 0)
                {
                    s.attackLevel = get (AttackLevel);
                    // An Attack of 10 goes in as 20, which the factor 0.5 brings back to 10 ms.
                    s.updateAttack (2.0f * get (Attack));
                }

                if ((flags & (DecayFlag | SustainFlag)) != 0)
                    s.updateDecay (2.0f * get (Decay));

                if ((flags & (ReleaseFlag | SustainFlag)) != 0)
                    s.updateRelease (2.0f * get (Release));
            }

            // -1 means no request. One slot holds the latest gate only: an open followed by a
            // close before the next call acts as a close. It comes after the values so that a
            // starting attack already uses them.
            if (const auto g = gate.exchange (-1); g >= 0)
                applyGate (g == 1);
        }

        // Any stage restarts its attack from where it stands; closing releases a running voice.
        void applyGate (bool open) noexcept
        {
            auto& s = *state;

            // The stage names need ahdsr_base:: because the Attack and Release of Value hide them
            // inside Voice.
            if (open)
                s.state = s.state == ahdsr_base::Idle ? ahdsr_base::Attack : ahdsr_base::Retrigger;
            else if (s.state != ahdsr_base::Idle)
                s.state = ahdsr_base::Release;
        }

        // Optional because a voice is built before it can be given the node its state refers to.
        // The node's constructor fills it, and apply() and applyGate() rely on that without a
        // check.
        std::optional<ahdsr_base::state_base> state;
        std::array<std::atomic<float>, numValues> values { { { 10.0f }, { 1.0f }, { 300.0f }, { 0.5f }, { 20.0f } } };
        // Starts with all flags raised, so the first apply() carries the default values into the
        // state.
        std::atomic<unsigned> pending { allFlags };
        std::atomic<int> gate { -1 };
    };

    ahdsr() : Base (NodeIds::ahdsr)
    {
        for (int i = 0; i < NV; ++i)
        {
            auto& v = voices[i];
            v.state.emplace (*this);

            for (auto index : { ahdsr_base::AttackTimeValue, ahdsr_base::DecayTimeValue, ahdsr_base::ReleaseTimeValue })
                v.state->modValues[(size_t) index] = 0.5f;
        }
    }

    void initialise (NodeBase* node) { this->initialiseOutputs (node); }

    void setExternalData (const plexo::ExternalData& d, int) { bindDisplayBuffer (dynamic_cast<norvo::SimpleRingBuffer*> (d.obj)); }

    void prepare (const ProcessSpecs& specs)
    {
        // Voices and sample rate have to be set up before the loop below, whose apply()
        // recalculates the stages.
        voices.prepare (specs);
        setSampleRate (specs.sampleRate);

        if (specs.blockSize > 0 && specs.sampleRate > 0.0)
            displayInterval = juce::jmax (1, (int) std::nearbyint (specs.sampleRate / (double) specs.blockSize / 30.0));

        displayCounter = 0;

        // No value has changed here, but all flags are raised so that every stage time is worked
        // out again for the new sample rate.
        voices.forEachSelected ([] (Voice& v) {
            v.pending.fetch_or (Voice::allFlags);
            v.apply();
        });
    }

    // A voice that was running stays marked active, so its next block closes "GT" and "CV".
    void reset() noexcept
    {
        this->resetHeldNotes();

        voices.forEachSelected ([] (Voice& v) {
            // Drops a gate request still waiting, which would otherwise start the voice again at
            // its next block.
            v.gate.store (-1);
            v.state->state = Idle;
        });

        if constexpr (NV == 1)
            this->sendOutputReset();
    }

    void handleEvent (norvo::NorvoEvent& e) noexcept
    {
        // An empty answer leaves the voices alone, for instance when a second key goes down in the
        // monophonic form without retrigger.
        if (const auto g = this->decideGate (e, isPolyphonic, retrigger.load()))
            setGateFromEvent (*g);
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& v = voices.getForAudio();
        v.apply();
        auto& s = *v.state;
        // Read after apply() but before the first step, so that sendOutputs() can tell a voice
        // that starts or ends within this block from one that just runs on.
        const auto wasActive = s.active;

        if (d.numChannels == 1)
        {
            auto* x = d.getChannel (0);

            for (int i = 0; i < d.numSamples; ++i)
                x[i] *= step (s);
        }
        else
        {
            for (int i = 0; i < d.numSamples; ++i)
            {
                // One step per sample position, shared by the channels: a step for each channel
                // would run the envelope at twice its speed in stereo.
                const auto g = step (s);

                for (int c = 0; c < juce::jmin (2, d.numChannels); ++c)
                    d.getChannel (c)[i] *= g;
            }
        }

        this->sendOutputs (wasActive, s.active, s.value);
        updateDisplay (s, d.numSamples);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& v = voices.getForAudio();
        v.apply();
        auto& s = *v.state;
        const auto wasActive = s.active;
        const auto g = step (s);

        for (auto& x : f)
            x *= g;

        this->sendOutputs (wasActive, s.active, s.value);
        updateDisplay (s, 1);
    }

    void setAttack (double v) { setTime (AttackParameter, Voice::Attack, Voice::AttackFlag, (float) v); }

    void setAttackLevel (double v)
    {
        const auto level = juce::jlimit (0.0f, 1.0f, sanitise ((float) v));
        notify (AttackLevelParameter, decibelsOf (level));
        voices.forEachSelected ([level] (Voice& s) { s.set (Voice::AttackLevel, level, Voice::AttackFlag); });
    }

    void setHold (double v)
    {
        const auto ms = sanitise ((float) v);
        notify (HoldParameter, ms);
        setHoldTime (ms);
    }

    void setDecay (double v) { setTime (DecayParameter, Voice::Decay, Voice::DecayFlag, (float) v); }

    void setSustain (double v)
    {
        const auto level = juce::jlimit (0.0f, 1.0f, sanitise ((float) v));
        notify (SustainParameter, decibelsOf (level));
        voices.forEachSelected ([level] (Voice& s) { s.set (Voice::Sustain, level, Voice::SustainFlag); });
    }

    void setRelease (double v) { setTime (ReleaseParameter, Voice::Release, Voice::ReleaseFlag, (float) v); }

    void setCurve (double v)
    {
        const auto c = sanitise ((float) v);
        notify (AttackCurveParameter, c);
        setAttackCurve (c);
        // The curve is shared, but each voice holds an attack worked out from the old one. The
        // flag makes its next apply() run updateAttack() again with an unchanged time and level.
        voices.forEachSelected ([] (Voice& s) { s.pending.fetch_or (Voice::AttackFlag); });
    }

    void setRetrigger (double v)
    {
        notify (RetriggerParameter, sanitise ((float) v));
        // The raw value is compared, and as a NaN fails any comparison it counts as off.
        retrigger.store (v > 0.5);
    }

    void setGate (double v)
    {
        const auto g = sanitise ((float) v);
        notify (GateParameter, g);
        // Only the request is stored here. The stage changes in the voice's next apply(), so a
        // setter on another thread does not touch the running state.
        voices.forEachSelected ([open = g > 0.5f] (Voice& s) { s.gate.store (open ? 1 : 0); });
    }

    // The defaults repeat those in Voice::values (10, 1, 300, 0.5 and 20), so that a voice nobody
    // has set plays what the parameters show. Change both together.
    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        const auto time = nodes::centredRange (0.0, 10000.0, 0.1, 300.0);
        const ParameterRange level (0.0, 1.0), toggle (0.0, 1.0, 1.0);
        addParameter<&ahdsr::setAttack> (list, *this, AttackParameter, "Attack", time, 10.0f);
        addParameter<&ahdsr::setAttackLevel> (list, *this, AttackLevelParameter, "AttackLevel", level, 1.0f);
        addParameter<&ahdsr::setHold> (list, *this, HoldParameter, "Hold", time, 20.0f);
        addParameter<&ahdsr::setDecay> (list, *this, DecayParameter, "Decay", time, 300.0f);
        addParameter<&ahdsr::setSustain> (list, *this, SustainParameter, "Sustain", level, 0.5f);
        addParameter<&ahdsr::setRelease> (list, *this, ReleaseParameter, "Release", time, 20.0f);
        addParameter<&ahdsr::setCurve> (list, *this, AttackCurveParameter, "AttackCurve", level, 0.5f);
        addParameter<&ahdsr::setRetrigger> (list, *this, RetriggerParameter, "Retrigger", toggle, 0.0f);
        addParameter<&ahdsr::setGate> (list, *this, GateParameter, "Gate", toggle, 0.0f);
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }
    int getDisplayInterval() const noexcept { return displayInterval; }

private:
    // A voice that went idle leaves nothing through, whatever value its stages ended on.
    static float step (state_base& s) noexcept
    {
        // The tick has to come first, because it can be the one that ends the voice and clears
        // active.
        const auto v = s.tick();
        return s.active ? v : 0.0f;
    }

    // Level 1 gives 0 dB and 0.5 about -6 dB. A level of 0.000001 would be -120 dB and stops at
    // -100, the value 0 also gets because its logarithm is not finite.
    static float decibelsOf (float level) noexcept
    {
        const auto l = juce::jlimit (0.0f, 1.0f, level);
        return l > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (l)) : -100.0f;
    }

    // Beyond the core's 30 s a stage would never end.
    void setTime (Parameter p, typename Voice::Value index, unsigned flag, float v)
    {
        // The display and the voices get the same limited time: 45000 ms is shown and used as
        // 30000.
        const auto ms = juce::jlimit (0.0f, 30000.0f, sanitise (v));
        notify (p, ms);
        voices.forEachSelected ([=] (Voice& s) { s.set (index, ms, flag); });
    }

    // Audio thread: the event's gate reaches the addressed voices at once.
    void setGateFromEvent (bool open) noexcept
    {
        notify (GateParameter, open ? 1.0f : 0.0f);

        // apply() goes first so that a gate left earlier by setGate() is used up before the
        // event's own. Left waiting, it would override the event at the next block.
        voices.forEachSelected ([open] (Voice& v) {
            v.apply();
            v.applyGate (open);
        });
    }

    // Takes no lock: the display only reads what it finds when the updater ticks.
    void notify (Parameter p, float displayValue) noexcept
    {
        // The value is in place before the event goes out, so an updater that reacts to the event
        // reads the new one.
        setDisplayParameter ((int) p, displayValue);

        if (auto* b = getDisplayBuffer())
            b->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::ContentEdited, (int) p, juce::sendNotificationAsync);
    }

    // Audio thread: the stage plus the part of it done, -1 while idle.
    void updateDisplay (const state_base& s, int numSamples) noexcept
    {
        displayCounter += numSamples;

        if (displayCounter >= displayInterval)
        {
            // The remainder is kept rather than cleared, so uneven block sizes don't make the
            // posts drift. The interval is at least 1, which keeps this division valid.
            displayCounter %= displayInterval;

            if (auto* b = getDisplayBuffer())
            {
                double t = 0.0;

                // Within the same stage the count becomes milliseconds: 4410 samples at 44100 Hz
                // are 100 ms. A stage seen for the first time starts again at 0.
                if (s.state == lastStage)
                    t = samplesInStage * 1000.0 / getSampleRate();
                else
                {
                    samplesInStage = 0;
                    lastStage = s.state;
                }

                b->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, (double) positionOf (s, t), juce::sendNotificationAsync);
            }
        }

        // Counted on calls without a post too, so the elapsed time includes the blocks between two
        // posts.
        samplesInStage += numSamples;
    }

    float positionOf (const state_base& s, double ms) const noexcept
    {
        if (s.state > Release)
            return -1.0f;

        if (s.state == Sustain)
            return (float) Sustain;

        // The fraction is measured against the time of the current stage: 75 ms into a decay of
        // 300 ms gives the number of Decay plus 0.25. Sustain has no duration and has returned
        // above, and a stage of 0 ms gives its bare number instead of dividing by zero.
        const auto duration = s.state == Attack || s.state == Retrigger ? s.attackTime
                              : s.state == Hold                         ? getHoldTime()
                              : s.state == Decay                        ? s.decayTime
                                                                        : s.releaseTime;

        return duration > 0.0f ? (float) ((double) s.state + ms / (double) duration) : (float) s.state;
    }

    PerVoiceState<Voice, NV> voices;
    std::atomic<bool> retrigger { false };
    int displayInterval = 1, displayCounter = 0, lastStage = Idle, samplesInStage = 0;
};
} // namespace patchgraph::envelope
