#pragma once

#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/core/OscillatorMaths.h"

#include <atomic>

namespace patchgraph::core
{
/** The phase and pitch of one voice of a tone generator. Setters write the atomics from any
    thread; the phase belongs to the thread that runs the voice, which takes a restart that a
    setter left. */
struct PitchedVoice
{
    // The thread that runs the voice: the phase to go on from.
    double takePhase() noexcept { return restart.exchange (false) ? 0.0 : phase; }

    double phase = 0.0;
    std::atomic<bool> restart { false };
    std::atomic<double> increment { 0.0 }, ratio { 1.0 }, offset { 0.0 };
    std::atomic<bool> gate { true };
};

/** The voices of a tone generator (Voice derives from PitchedVoice) with the node's frequency:
    increments follow the frequency from "Frequency" or a note-on at the prepared rate, in
    unitsPerCycle phase units a cycle. Without a rate above 0 no increment is made; the next
    prepare makes it. Any thread but the phases, which the audio thread owns. */
template <typename Voice, int NV>
class PitchedVoices
{
public:
    /** When a gate change puts the phase back to 0. */
    enum class Restart
    {
        WhenOpened,
        WhenClosed
    };

    PitchedVoices (double initialRate, double initialFrequency, double unitsOfOneCycle) noexcept
        : sampleRate (initialRate), frequency (initialFrequency), unitsPerCycle (unitsOfOneCycle)
    {
    }

    void prepare (const ProcessSpecs& specs) noexcept
    {
        voices.prepare (specs);
        sampleRate.store (specs.sampleRate);
        updateIncrements();
    }

    void reset() noexcept
    {
        voices.forEachSelected ([] (Voice& v) {
            v.phase = 0.0;
            v.restart.store (false);
        });
    }

    void handleEvent (const norvo::NorvoEvent& e) noexcept
    {
        if (e.isNoteOn())
            setFrequency (noteFrequency (e));
    }

    void setFrequency (double hz) noexcept
    {
        frequency.store (hz);
        updateIncrements();
    }

    void setRatio (double r) noexcept
    {
        voices.forEachSelected ([r] (Voice& v) { v.ratio.store (r); });
    }

    void setOffset (double offset) noexcept
    {
        const auto o = wrapPhase (offset, unitsPerCycle);
        voices.forEachSelected ([o] (Voice& v) { v.offset.store (o); });
    }

    void setGate (bool open, Restart when) noexcept
    {
        voices.forEachSelected ([open, when] (Voice& v) {
            if (v.gate.exchange (open) != open && open == (when == Restart::WhenOpened))
                v.restart.store (true);
        });
    }

    /** Runs f on each voice that a change addresses now. */
    template <typename F>
    void forEachSelected (F&& f)
    {
        voices.forEachSelected (std::forward<F> (f));
    }

    Voice& getForAudio() noexcept { return voices.getForAudio(); }
    const Voice& operator[] (int index) const noexcept { return voices[index]; }

private:
    void updateIncrements() noexcept
    {
        const auto rate = sampleRate.load();

        if (rate > 0.0)
        {
            // Beyond a cycle a sample there is no pitch left, only a number that overflows.
            const auto raw = frequency.load() / rate * unitsPerCycle;
            const auto inc = std::isfinite (raw) ? juce::jlimit (-unitsPerCycle, unitsPerCycle, raw) : 0.0;
            voices.forEachSelected ([inc] (Voice& v) { v.increment.store (inc); });
        }
    }

    std::atomic<double> sampleRate, frequency;
    const double unitsPerCycle;
    PerVoiceState<Voice, NV> voices;
};

/** The range every ratio of the tone generators is held in. */
inline double limitRatio (double r) noexcept
{
    return std::isnan (r) || r < 0.001 ? 0.001 : juce::jmin (r, 100.0);
}
} // namespace patchgraph::core
