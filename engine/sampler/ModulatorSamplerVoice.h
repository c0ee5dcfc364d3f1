#pragma once

#include "engine/modules/synths/ModulatorSynthVoice.h"
#include "engine/sampler/StreamingSamplerVoice.h"
#include "engine/sampler/TimestretchOptions.h"

#include <atomic>
#include <memory>
#include <vector>

namespace norvo
{
class ModulatorSampler;
class ModulatorSamplerSound;

/** One voice of the sampler: a streaming voice per microphone position, each rendering into its
    own pair of channels, scaled by the sound's gain, normalisation, velocity crossfade and pan.
    A sound whose preload buffers are not loaded yet (lazy load) is loaded on the loading thread
    first; the voice stays silent until then. */
class ModulatorSamplerVoice : public ModulatorSynthVoice
{
public:
    ModulatorSamplerVoice (ModulatorSampler& sampler, SampleThreadPool* pool, int numMicPositions);
    ~ModulatorSamplerVoice() override;

    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Audio thread. */
    void calculateBlock (int startSample, int numSamples) override;
    void checkRelease() override;
    void resetVoiceState() override;

    int getNumMicPositions() const noexcept { return (int) streams.size(); }

    /** Audio thread: a note-off on a sound with release-start data fades into that audio. */
    void jumpToReleaseStart();

    // With the voice stopped.
    void setNonRealtime (bool isNonRealtime) noexcept;
    void setTimestretchOptions (const TimestretchOptions& o);
    void setStreamingBufferDataType (bool shouldBeFloat);
    void setLoaderBufferSize (int frames);

    // Not the audio thread, after a reset: the streams' refills are done with their sounds.
    void waitUntilLoadersStopReading() const noexcept;
    void enablePlayFromPurge (bool shouldLoadOnStart) noexcept { playFromPurge = shouldLoadOnStart; }

    bool isWaitingForPurger() const noexcept { return waitingForPurger.load(); }

    /** Audio thread, before the start: 0 to 1 is a share of the sound's start-modulation range,
        a negative value minus an offset in frames. */
    void setSampleStartModValue (float v) noexcept { sampleStartModValue = v; }

private:
    struct Stream;

    /** Loads the preload buffers of a lazily loaded sound on the loading thread. */
    class PlayFromPurger : public SampleThreadPool::Job
    {
    public:
        explicit PlayFromPurger (ModulatorSamplerVoice& v) : Job ("Play from purged sound"), voice (v) {}
        ~PlayFromPurger() override { detachFromPool(); }
        JobStatus runJob() override;

        ModulatorSamplerVoice& voice;
        juce::ReferenceCountedObjectPtr<ModulatorSamplerSound> sound;
    };

    void startStreaming();
    double getDisplayPosition (const ModulatorSamplerSound& sound) const noexcept;
    void startVoiceInternal (ModulatorSamplerSound& sound);
    bool needsPreloadFirst (const ModulatorSamplerSound& sound) const;
    int getStartOffset (const StreamingSamplerSound& stream) const noexcept;
    void applyGroupCrossfade (const ModulatorSamplerSound& sound, int startSample, int numSamples);
    void applyPitchModulation (Stream& s, int startSample, int numSamples, double envelopePitch) noexcept;
    void applyEnvelopes (const ModulatorSamplerSound& sound, double positionBefore, int startSample, int numSamples);
    double getPlayPosition() const noexcept;

    ModulatorSampler& sampler;
    SampleThreadPool* loadingPool;
    std::vector<std::unique_ptr<Stream>> streams;
    PlayFromPurger purger { *this };

    bool timeVariant = false;
    bool nonRealtime = false;
    bool playFromPurge = false;
    std::atomic<bool> waitingForPurger { false };
    std::atomic<bool> purgerDone { false };
    std::array<float, 2> gains { 1.0f, 1.0f };
    float sampleStartModValue = 0.0f;
    juce::uint32 startedStamp = 0;
};
} // namespace norvo
