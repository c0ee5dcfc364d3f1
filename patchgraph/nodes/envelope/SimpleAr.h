#pragma once

#include "engine/data/SimpleRingBuffer.h"
#include "patchgraph/core/ExternalData.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/envelope/EnvelopeBase.h"
#include "patchgraph/nodes/envelope/EnvelopeNodeIds.h"

#include <array>
#include <atomic>
#include <optional>

namespace patchgraph::envelope::pimpl
{
/** The curve of the attack-release envelope and its display. A voice rises towards 1 while its
    gate is open and falls towards 0 after, as a blend of a one-pole curve (covering 99 % of the
    way in the time), a straight line and a power curve. The display buffer (class 2001) draws
    the curve of the current settings from the display values on the message thread. */
class simple_ar_base : public norvo::SimpleRingBuffer::WriterBase
{
public:
    static constexpr int displayClass = 2001;
    static constexpr int displayLength = 1024;

    /** One voice. Its settings are atomics that setters write from any thread; the moving
        part belongs to the thread that runs the voice, which also takes the gate left in
        pendingGate. */
    struct State
    {
        // Any thread.
        void setSampleRate (double rate) noexcept;
        void setAttack (float ms) noexcept;
        void setRelease (float ms) noexcept;

        // The thread that runs the voice.
        void applyGate (bool open) noexcept;
        void takePendingGate() noexcept;
        void clear() noexcept;
        float tick() noexcept;

        std::atomic<float> attackTime { 10.0f }, releaseTime { 10.0f }, curve { 0.0f };
        std::atomic<double> sampleRate { -1.0 }, attackCoefficient { -1.0 }, releaseCoefficient { -1.0 }, attackStep { 1.0 }, releaseStep { 1.0 };
        std::atomic<int> pendingGate { -1 };

        double smoothed = 0.0, position = 0.0;
        float target = 0.0f, output = 0.0f;
        bool active = false, moving = false;

    private:
        void updateCoefficients() noexcept;
        void updateSteps() noexcept;
    };

    simple_ar_base() : WriterBase (displayClass) {}
    ~simple_ar_base() override;

    /** Lets display buffers build the curve's property object; call once at start-up. */
    static void registerDisplayObject();

    /** Message thread: the curve of the display values, attack from 0 to its end, one sample
        more, then the release, over 1024 points. */
    void fillDisplay (float* out, int numSamples) const;

    void setExternalData (const plexo::ExternalData& d, int index);

    /** Any thread, no lock: 0 to 2 store the attack, release and curve the display draws, 3
        posts the gate as the display position. */
    void setDisplayValue (int index, double value) noexcept;

    double getDisplayValue (int index) const noexcept { return displayValues[(size_t) index].load(); }

    /** The level a display marks on the curve: the envelope's last output. None for a curve
        without an envelope. Displays ask it through the buffer's writer link only. */
    virtual std::optional<double> getEnvelopeLevel() const noexcept { return {}; }

protected:
    /** An envelope leaves its display buffer in its own destructor, so a display that finds it
        as the buffer's writer finds it whole, never with its own parts gone. */
    void leaveDisplayBuffer();

private:
    std::array<std::atomic<double>, 3> displayValues {};
    norvo::SimpleRingBuffer::Ptr displayBuffer;
};
} // namespace patchgraph::envelope::pimpl

namespace patchgraph::envelope
{
/** The attack-release envelope per voice: it multiplies the signal, sends "CV" and "GT", and its
    voices settle on their targets (exactly 1 or 0) in blocks and frames alike. Setters may run
    on any thread. */
template <int NV, typename H>
class simple_ar : public pimpl::envelope_base<H>,
                  public pimpl::simple_ar_base
{
public:
    using Base = pimpl::envelope_base<H>;

    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isProcessingNorvoEvent = true;
    static constexpr int numDisplayBuffers = 1;

    static juce::String getDescription() { return "A simple attack / release envelope"; }

    simple_ar() : Base (NodeIds::simple_ar) {}
    ~simple_ar() override { this->leaveDisplayBuffer(); }

    std::optional<double> getEnvelopeLevel() const noexcept override
    {
        if constexpr (requires (const H& outputs) { outputs.getLastValue (0); })
            return this->getParameter().getLastValue (0);
        else
            return {};
    }

    void initialise (NodeBase* node) { this->initialiseOutputs (node); }

    void prepare (const ProcessSpecs& specs)
    {
        states.prepare (specs);
        states.forEachSelected ([rate = specs.sampleRate] (State& s) { s.setSampleRate (rate); });
        reset();
    }

    void reset() noexcept
    {
        this->resetHeldNotes();
        states.forEachSelected ([] (State& s) { s.clear(); });
        this->sendOutputReset();
    }

    void handleEvent (norvo::NorvoEvent& e) noexcept
    {
        if (const auto g = this->decideGate (e, isPolyphonic, false))
        {
            setDisplayValue (3, *g ? 1.0 : 0.0);

            states.forEachSelected ([open = *g] (State& s) {
                s.takePendingGate();
                s.applyGate (open);
            });
        }
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& s = states.getForAudio();
        s.takePendingGate();
        const auto wasActive = s.active;

        for (int i = 0; i < d.numSamples; ++i)
        {
            const auto v = s.tick();

            for (int c = 0; c < juce::jmin (2, d.numChannels); ++c)
                d.getChannel (c)[i] *= v;
        }

        this->sendOutputs (wasActive, s.active, s.output);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& s = states.getForAudio();
        s.takePendingGate();
        const auto wasActive = s.active;
        const auto v = s.tick();

        for (auto& x : f)
            x *= v;

        this->sendOutputs (wasActive, s.active, s.output);
    }

    void setAttack (double v)
    {
        setDisplayValue (0, v);
        states.forEachSelected ([ms = (float) v] (State& s) { s.setAttack (ms); });
    }

    void setRelease (double v)
    {
        setDisplayValue (1, v);
        states.forEachSelected ([ms = (float) v] (State& s) { s.setRelease (ms); });
    }

    void setGate (double v)
    {
        setDisplayValue (3, v);
        states.forEachSelected ([open = v > 0.5] (State& s) { s.pendingGate.store (open ? 1 : 0); });
    }

    void setCurve (double v)
    {
        const auto c = juce::jlimit (0.0, 1.0, v);
        setDisplayValue (2, c);
        states.forEachSelected ([c] (State& s) { s.curve.store ((float) c); });
    }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        const auto time = nodes::centredRange (0.0, 1000.0, 0.1, 100.0);
        addParameter<&simple_ar::setAttack> (list, *this, 0, "Attack", time, 10.0f);
        addParameter<&simple_ar::setRelease> (list, *this, 1, "Release", time, 10.0f);
        addParameter<&simple_ar::setGate> (list, *this, 2, "Gate", { 0.0, 1.0, 1.0 }, 0.0f);
        addParameter<&simple_ar::setCurve> (list, *this, 3, "AttackCurve", { 0.0, 1.0 }, 0.0f);
    }

    const State& getState (int index) const noexcept { return states[index]; }

private:
    PerVoiceState<State, NV> states;
};
} // namespace patchgraph::envelope
