#pragma once

#include "engine/dsp/filters/FilterSubTypes.h"

#include <atomic>
#include <memory>

namespace norvo
{
// A group of filters of one selectable kind, for one signal or one per voice. A kind change
// builds the whole new group off the audio thread and swaps it in under the bank's spin lock;
// frequency, Q and gain are handed to the rendering filter through atomics.
class FilterBank
{
public:
    enum Kind
    {
        Moog = 0,
        Ladder = 1,
        StateVariable = 2,
        StaticBiquad = 4,
        OnePole = 5,
        Allpass = 6,
        Ringmod = 7,
        noKind = 9
    };

    static constexpr int maxVoices = 256;
    static constexpr int numModes = 18;

    // The kind and sub-mode that serve one of the effect modes 0 to 17.
    struct KindAndSubMode
    {
        int kind;
        int subMode;
    };

    static KindAndSubMode getKindForMode (int filterMode) noexcept;

    // One voice makes a single-filter bank; otherwise one filter per voice (at most 256) and a
    // spare one for any voice index beyond them.
    explicit FilterBank (int numVoices);
    ~FilterBank();

    // Message thread. Modes outside 0 to 17 are stored and select nothing.
    void setMode (int filterMode);
    int getMode() const noexcept { return mode.load(); }

    // Message thread: builds the new filters before it takes the lock. False for an unknown kind.
    bool setType (int kind, int subMode);
    int getKind() const noexcept { return currentKind; }
    int getSubMode() const noexcept { return currentSubMode; }

    // Any thread: the rendering filter picks them up at its next chunk.
    void setFrequency (double hz) noexcept;
    void setGain (float gainFactor) noexcept;
    void setQ (double q) noexcept;

    double getFrequency() const noexcept { return frequency.load(); }
    float getGain() const noexcept { return gain.load(); }
    double getQ() const noexcept { return q.load(); }

    // Not while the bank renders from another thread without the lock: it resets every filter.
    void setSampleRate (double rate);
    double getSampleRate() const noexcept { return sampleRate.load(); }

    int getNumVoices() const noexcept { return numVoices; }

    // The number of filters that serve voices on their own (the spare one not counted).
    int getNumVoiceFilters() const noexcept;

    // Audio thread: filters the region with the voice's filter (data.voiceIndex; the spare one
    // beyond the voice filters, the single one in a one-voice bank).
    void render (FilterRenderData& data) noexcept;

    // Audio thread: the voice's filter jumps to the current values and forgets its state.
    void resetVoice (int voiceIndex) noexcept;

    // Written while rendering for the displayed voice, read by the display.
    std::atomic<float> displayFrequency { 1.0f };
    std::atomic<float> displayGain { 1.0f };
    std::atomic<int> displayVoice { -1 };

    class InternalBankBase
    {
    public:
        virtual ~InternalBankBase() = default;

        virtual void setSampleRate (double rate) noexcept = 0;
        virtual void setType (int subMode) noexcept = 0;
        virtual void setFrequency (double hz) noexcept = 0;
        virtual void setQ (double q) noexcept = 0;
        virtual void setGain (double gainFactor) noexcept = 0;

        virtual int getNumVoiceFilters() const noexcept = 0;
        virtual void render (FilterRenderData& data, double f, double q, double g) noexcept = 0;
        virtual void resetVoice (int voiceIndex, double f, double q, double g) noexcept = 0;
    };

private:
    mutable juce::SpinLock lock;

    // Held by the threads that choose the mode, the kind or the rate, so that the mode kept, the
    // filters built for it and their rate come from one choice. Rendering never takes it.
    juce::CriticalSection changeLock;
    std::atomic<int> mode { -1 };
    std::atomic<double> frequency { 20000.0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<double> q { 1.0 };
    std::atomic<double> sampleRate { 44100.0 };
    const int numVoices;
    int currentKind = noKind;
    int currentSubMode = -1;
    std::unique_ptr<InternalBankBase> bank;

    JUCE_DECLARE_NON_COPYABLE (FilterBank)
};
} // namespace norvo
