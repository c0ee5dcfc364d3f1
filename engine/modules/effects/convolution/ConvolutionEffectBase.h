#pragma once

#include "engine/core/processors/NonRealtimeProcessor.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/core/util/SampleRanges.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/dsp/FadingDelayLine.h"
#include "engine/dsp/convolution/MultithreadedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace norvo
{
// Convolution reverb engine for one or two channels. The owner supplies the impulse buffer and
// calls prepare, render and clear from its own hooks; rebuilds never run inside the render.
class ConvolutionEffectBase : public NonRealtimeProcessor
{
public:
    /** Runs the rebuilds triggerRebuild asks for on the message thread. The owner declares it as
        a member and calls cancelAndWait first in its destructor: a rebuild reads the owner's
        impulse buffer, which goes before this base's destructor runs. */
    class RebuildUpdater : public LockfreeAsyncUpdater
    {
    public:
        RebuildUpdater (ConvolutionEffectBase& engine, MainController* instance);
        void handleAsyncUpdate() override;

    private:
        ConvolutionEffectBase& engine;
    };

    // One-pole gain glide of about 100 samples; jumps to the target on reset.
    struct GainSmoother
    {
        // Set by any thread's setter; the state is the audio thread's.
        std::atomic<float> target { 1.0f };
        float state = 0.0f;

        // Audio thread. Once a step leaves the state where it is, every later one does too, so
        // the rest of the block takes that one gain.
        void apply (float* data, int numSamples) noexcept
        {
            const float t = target.load (std::memory_order_relaxed);
            int i = 0;

            for (; i < numSamples; ++i)
            {
                const float next = 0.99f * state + 0.00999999f * t;

                if (next == state)
                    break;

                state = next;
                data[i] *= state;
            }

            if (i < numSamples)
                juce::FloatVectorOperations::multiply (data + i, state, numSamples - i);
        }

        // Audio thread: advance without a signal.
        void advance (int numSamples) noexcept
        {
            const float t = target.load (std::memory_order_relaxed);

            for (int i = 0; i < numSamples; ++i)
            {
                const float next = 0.99f * state + 0.00999999f * t;

                if (next == state)
                    return;

                state = next;
            }
        }

        void reset() noexcept { state = target.load (std::memory_order_relaxed); }
    };

    static constexpr int maxTailBlockSize = 8192;
    static constexpr int predelayRingSize = 4096;

    // Head and tail block sizes for a block size and an impulse length.
    static std::pair<int, int> getBlockSizes (int blockSize, int impulseLength) noexcept;

    ConvolutionEffectBase();
    ~ConvolutionEffectBase() override;

    static MultithreadedConvolver::Ptr createConvolver (int fftType, ConvolutionEffectBase& engine);

    void prepareConvolution (int blockSize, double sampleRate);

    // Audio thread. Processes the block in place.
    void renderConvolution (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The thread that renders, the audio thread too: allocates nothing and never waits. While
        a rebuild swaps the convolvers, their clear is left to the next render. */
    void clearConvolutionState() noexcept;

    void setNonRealtimeMode (bool isNonRealtime) override;

    /** Rebuilds from the owner's impulse buffer now, on the calling thread. */
    void rebuild();

    // Through the owner's rebuild updater when it has one and a message manager exists, else at once.
    void triggerRebuild();
    // At once, cancelling a pending asynchronous one.
    void rebuildNow();
    // At once from this impulse, for an owner that reads its buffer under a lock it holds.
    void rebuildNowFrom (const juce::AudioSampleBuffer& impulse, double impulseSampleRate);

    // Linear gains; setters of the owner convert from dB.
    void setDryGain (float linear) noexcept
    {
        dryGain = linear;
        drySmoother.target = linear;
    }
    void setWetGain (float linear) noexcept
    {
        wetGain = linear;
        wetSmoother.target = linear;
    }
    // Damping and high cut may be set on any thread (a node's parameter may be modulated on the
    // audio thread) while a rebuild reads them; each rebuild reads them once.
    void setDamping (float linear) noexcept { damping.store (linear, std::memory_order_relaxed); }
    void setPredelay (float milliseconds);
    void setHighCut (double hz) noexcept { highCut.store (hz, std::memory_order_relaxed); }
    void setFFTType (int type) noexcept { fftType = type; }
    void setProcessInput (float value);
    void setUseBackgroundThread (float value);
    void setLatency (int samples) noexcept { latency = samples; }

    float getDryGain() const noexcept { return dryGain.load(); }
    float getWetGain() const noexcept { return wetGain.load(); }
    float getDamping() const noexcept { return damping.load (std::memory_order_relaxed); }
    float getPredelay() const noexcept { return predelay; }
    double getHighCut() const noexcept { return highCut.load (std::memory_order_relaxed); }
    int getFFTType() const noexcept { return fftType; }
    bool getProcessInputValue() const noexcept { return processInputValue.load(); }
    bool isUsingBackgroundThread() const noexcept { return useBackgroundThread; }
    int getLatency() const noexcept { return latency; }
    bool isPrepared() const noexcept { return prepared; }
    bool isCrossfading() const noexcept { return fadingLeft != nullptr; }
    int getPredelaySamples() const noexcept { return predelayLines[0].getDelay(); }

    // Audio thread. The largest wet sample of the last render.
    float getWetPeak (int channel, int numSamples) const noexcept
    {
        numSamples = juce::jmin (numSamples, wetBuffer.getNumSamples());
        return numSamples > 0 ? SampleRanges::maximum (wetBuffer.getReadPointer (channel), numSamples) : 0.0f;
    }

    // Blocks that met a rebuild's swap and got the dry path only.
    int getNumSkippedBlocks() const noexcept { return numSkippedBlocks.load(); }
    int getNumLateTails() const noexcept;
    // True while a tail job of the current pair is queued or running.
    bool hasTailJobsRunning() const noexcept;

    // Held for writing by the convolver swap; owners may hold it to batch changes.
    SpinReadWriteLock& getEngineLock() noexcept { return engineLock; }

    MultithreadedConvolver::BackgroundThread& getBackgroundThread() noexcept { return backgroundThread; }
    // Any thread but the audio thread: a rebuild may be swapping the pair.
    MultithreadedConvolver::Ptr getCurrentConvolver (int channel) const noexcept
    {
        const SpinReadWriteLock::ReadScope sl (engineLock);
        return channel == 0 ? left : right;
    }

    virtual MultiChannelAudioBuffer* getImpulseBuffer() = 0;
    virtual const MultiChannelAudioBuffer* getImpulseBuffer() const = 0;

private:
    LockfreeAsyncUpdater* rebuildUpdater = nullptr;

    void waitForBackgroundThread();
    void assignBackgroundThread();
    bool copyImpulse (juce::AudioSampleBuffer& destination, double& impulseSampleRate);
    void buildFrom (const juce::AudioSampleBuffer& impulse, double impulseRate);
    void renderChunk (float* const* channels, int numChannels, int offset, int numSamples) noexcept;
    // Inside the engine lock's read side.
    void clearConvolvers() noexcept;
    bool hasConvolvers() const noexcept;
    // Audio thread: starts the fade a ProcessInput switch asked for.
    void applyProcessInputRequest() noexcept;

    MultithreadedConvolver::BackgroundThread backgroundThread;
    mutable SpinReadWriteLock engineLock;
    bool useBackgroundThread = false;
    bool nonRealtime = false;
    // Set on any thread; the fade fields below belong to the audio thread, which takes the
    // switch from the request.
    std::atomic<bool> processInputValue { true };
    std::atomic<int> processInputRequest { -1 };
    int fftType = 5;
    GainSmoother wetSmoother;
    GainSmoother drySmoother { 0.0f };
    juce::AudioSampleBuffer wetBuffer { 2, 0 };
    juce::AudioSampleBuffer fadeBuffer { 2, 0 };
    juce::AudioSampleBuffer inputCopy { 2, 0 };
    float crossfadePosition = 0.0f;
    float crossfadeStep = 0.001f;
    bool resetPending = false;
    bool fadeActive = false;
    bool fadeIn = false;
    bool processInput = true;
    int fadeCounter = 0;
    FadingDelayLine<predelayRingSize> predelayLines[2];
    std::atomic<float> dryGain { 0.0f };
    std::atomic<float> wetGain { 1.0f };
    int latency = 0;
    std::atomic<float> damping { 1.0f };
    float predelay = 0.0f;
    MultithreadedConvolver::Ptr left, right;
    MultithreadedConvolver::Ptr fadingLeft, fadingRight;
    std::atomic<double> highCut { 20000.0 };
    double sampleRate = 0.0;
    int blockSize = 0;
    bool prepared = false;
    std::atomic<int> numSkippedBlocks { 0 };
    std::atomic<bool> convolversClearPending { false };
};
} // namespace norvo
