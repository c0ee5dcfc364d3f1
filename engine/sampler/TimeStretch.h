#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

namespace norvo
{
/** The interface of stretch engines: tempo changes without a change of pitch, and a transposition
    that is independent of the stretch. */
class timestretch_engine_base
{
public:
    virtual ~timestretch_engine_base() = default;

    virtual juce::Identifier getEngineId() const = 0;

    /** Consumes the input frames and writes exactly the output frames; their ratio is the stretch. */
    virtual void process (const float* const* input, int numInput, float* const* output, int numOutput) = 0;
    virtual void reset() = 0;
    virtual void configure (int numChannels, double sampleRate) = 0;
    virtual void setBlockAndInterval (int blockLength, int interval) = 0;
    virtual void setTransposeSemitones (double semitones, double tonalityLimit) = 0;
    virtual void setTransposeFactor (double factor, double tonalityLimit) = 0;

    /** While off the engine only takes in input; its output is discarded. */
    virtual void setProcessingActive (bool shouldBeActive) = 0;

    /** The input frames the engine needs at that speed before its output starts. */
    virtual double getLatency (double ratio) const = 0;

    /** Off the audio thread: makes what later transpositions need, so that changing the pitch
        while playing allocates nothing. Costly; for engines whose pitch moves as they play. */
    virtual void prepareForPitchChanges() {}
};

/** The engine stored under the id "signalsmith": Debian's Rubber Band library in real-time mode,
    with an output FIFO that hands out exactly the frames asked for. */
class signal_smith_stretcher : public timestretch_engine_base
{
public:
    static constexpr int defaultBlockLength = 4096;
    static constexpr int defaultInterval = 512;
    static constexpr int maxBlockFrames = 4096;
    /** The longest output-to-input ratio that needs no allocation: a sixteenth of the speed, the
        slowest a sampler voice plays. */
    static constexpr double maxTimeRatio = 16.0;

    signal_smith_stretcher();
    ~signal_smith_stretcher() override;

    static juce::Identifier getStaticId() { return "signalsmith"; }
    juce::Identifier getEngineId() const override { return getStaticId(); }

    void process (const float* const* input, int numInput, float* const* output, int numOutput) override;
    void reset() override;
    void configure (int numChannels, double sampleRate) override;
    void setBlockAndInterval (int blockLength, int interval) override;
    void setTransposeSemitones (double semitones, double tonalityLimit) override;
    void setTransposeFactor (double factor, double tonalityLimit) override;
    void setProcessingActive (bool shouldBeActive) override { processingActive = shouldBeActive; }
    double getLatency (double ratio) const override;
    void prepareForPitchChanges() override;

private:
    void pullOutput();

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int numChannels = 2;
    double sampleRate = 44100.0;
    int blockLength = defaultBlockLength;
    int interval = defaultInterval;
    double pitchFactor = 1.0;
    double timeRatio = 1.0;
    bool processingActive = true;

    // Output that the library gave beyond what a call asked for.
    juce::AudioBuffer<float> fifo;
    int fifoFrames = 0;
    juce::AudioBuffer<float> scratch;
};

/** The stretcher of a streaming voice (and of the node library's stretch player): creates its
    engine by id and serialises configuration against the audio thread, which only tries the lock. */
class time_stretch_wrapper
{
public:
    using EngineFactory = std::function<std::unique_ptr<timestretch_engine_base> (const juce::Identifier&)>;

    static constexpr int prerollChunk = 512;
    static constexpr int prerollActivationFrames = 1536;

    /** Enabled, it starts with the "signalsmith" engine. */
    explicit time_stretch_wrapper (bool startEnabled = false);

    /** An empty id is "signalsmith"; an id no factory knows gives "signalsmith" too. */
    void setEnabled (bool shouldBeEnabled, const juce::Identifier& engineId = {});
    bool isEnabled() const noexcept { return engine != nullptr; }

    void configure (int channels, double rate);
    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Audio thread: skips the block (silence) while the engine is being reconfigured. */
    void process (const float* const* input, int numInput, float* const* output, int numOutput);
    void reset();

    /** Feeds the input the engine needs before its output starts; returns the frames fed. */
    int preroll (const float* const* input, double ratio);

    /** For a wrapper that one thread alone uses once it is set up (configuration goes to a new
        wrapper, swapped in): the calls above without the lock, so they never skip or wait. */
    void processUnshared (const float* const* input, int numInput, float* const* output, int numOutput);
    void resetUnshared();
    int prerollUnshared (const float* const* input, double ratio);

    void setTransposeSemitones (double semitones, double tonality);
    double getLatency (double ratio) const;

    /** Off the audio thread: this engine and every later one (after a new format or engine) get
        ready for pitch changes while playing (see timestretch_engine_base). */
    void prepareForPitchChanges();

    /** A factor other than 1 resamples the engine's output. */
    void setOutputRatio (double ratio);
    double getOutputRatio() const noexcept { return outputRatio; }

    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    std::vector<EngineFactory> engineFactories;
    double outputRatio = 1.0;
    juce::AudioBuffer<float> outputBuffer;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::CriticalSection lock;
    std::unique_ptr<timestretch_engine_base> engine;
    bool pitchChangesExpected = false;
};
} // namespace norvo
