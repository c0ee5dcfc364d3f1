#pragma once

#include "engine/sampler/SampleLoader.h"
#include "engine/sampler/TimeStretch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <limits>

namespace norvo
{
/** Plays one streaming sound at a pitch: it starts from the preload buffer, keeps its loader
    refilling on the loading thread, interpolates into the output and stops itself at the end of a
    sample that does not loop or when streaming fails. It crossfades into a sound's release-start
    audio and, with stretching on, sends its output through its stretcher.

    The owner sets the pitch, the source frames of each block and the work buffers, all sized when
    it prepares: rendering never allocates. */
class StreamingSamplerVoice : public juce::SynthesiserVoice
{
public:
    using Buffer = StreamingSamplerSound::Buffer;

    /** A streamed voice reads at most this many source frames per output frame. */
    static constexpr double maxStreamingPitchRatio = 8.0;

    /** The bound for a sample that lies entirely in memory, which keeps the work buffer small. */
    static constexpr double maxEntirePitchRatio = 16.0;

    explicit StreamingSamplerVoice (SampleThreadPool* pool);
    ~StreamingSamplerVoice() override;

    /** Frames the shared work buffer needs for blocks of this size. */
    static int getVoiceBufferSize (int blockSize) noexcept;

    /** Message thread, before playing: the streaming buffers hold at least eight blocks. */
    void prepareToPlay (double sampleRate, int blockSize);

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    void resetVoice();

    //==============================================================================
    /** Not the audio thread: a 16-bit buffer gets room for all the ranges it can hold. */
    void setVoiceBuffer (Buffer* b);
    void setStretchBuffer (juce::AudioBuffer<float>* b) noexcept { stretchBuffer = b; }
    void setLoaderBufferSize (int frames) { loader.setBufferSize (frames); }
    /** Message thread: floats, or the 16-bit data of monolith sounds. The voice buffer handed in
        must be of the same type; a note on a sound of the other type does not start. */
    void setStreamingBufferDataType (bool shouldBeFloat);
    void setNonRealtime (bool isNonRealtime) noexcept { loader.setSynchronous (isNonRealtime); }
    void setDebugLogger (DebugLogger* logger, const juce::String& samplerId) { loader.setFailureLogger (logger, samplerId); }

    /** Before startNote: the pitch ratio of the note; before each block: the source frames it
        consumes and the per-frame increments (or null for a constant one). */
    void setPitchFactor (double ratio) noexcept { uptimeDelta = ratio; }
    void setFramesThisBlock (double frames) noexcept { framesThisBlock = frames; }
    void setPitchData (const float* data) noexcept { pitchData = data; }
    void setSampleStartModValue (int frames) noexcept { sampleStartModValue = frames; }

    bool isActive() const noexcept { return active; }
    double getVoiceUptime() const noexcept { return voiceUptime; }
    double getUptimeDelta() const noexcept { return uptimeDelta; }
    SampleLoader& getLoader() noexcept { return loader; }
    float getGainFactor() const noexcept { return gainFactor; }

    /** The next block crossfades into the sound's release-start audio. */
    void triggerReleaseStart() noexcept { releaseStartPending = true; }

    //==============================================================================
    // Stretching
    time_stretch_wrapper& getStretcher() noexcept { return stretcher; }
    void setStretchRatio (double ratio) noexcept { stretchRatio = juce::jlimit (0.0625, 8.0, ratio); }
    void setTonality (double t) noexcept { tonality = juce::jlimit (0.0, 1.0, t); }

    /** 2: the pre-roll runs at once on the audio thread; 3: on the loading thread. */
    void setStretchLatencyMode (int mode) noexcept { stretchLatencyMode = mode; }
    void setPrerollCallback (std::function<void (bool, int)> f) { prerollCallback = std::move (f); }
    void setVoiceIndex (int index) noexcept { voiceIndex = index; }

    /** Loading thread (mode 3): the stretcher's pre-roll, then the callback with false. */
    void runStretchPreroll();

private:
    struct Source
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int numFrames = 0;
    };

    /** Float data is read in place; 16-bit data is converted into the scratch channels from the
        first one on, at most maxFrames of it (a block converts only what it reads). */
    static Source getSource (const SampleLoader::BlockSource& b, juce::AudioBuffer<float>& scratch,
                             int firstScratchChannel = 0,
                             int maxFrames = std::numeric_limits<int>::max()) noexcept;
    void sizeFixedScratch();
    void reserveVoiceBufferRanges();

    /** Interpolates from the source into the outputs and answers the frames written. */
    int interpolate (const Source& s, double fraction, double increment, const float* pitch, float* outL,
                     float* outR, int numFrames) const noexcept;

    void preroll();
    void updateStretcherFormat();
    void renderReleaseCrossfade (const SampleLoader::BlockSource& b, double fraction, double increment,
                                 const float* pitch, float* outL, float* outR, int numFrames) noexcept;
    void finishReleaseCrossfade (StreamingSamplerSound* sound, double fraction) noexcept;
    void trackPeak (const float* outL, int numFrames) noexcept;
    void releaseSound();

    bool active = false;
    int voiceIndex = -1;
    std::function<void (bool, int)> prerollCallback;
    bool stretchNeedsInit = false;
    int releaseFadeLength = 0;
    double releaseFadeRemaining = 0.0;
    bool releaseStartPending = false;
    float gainFactor = 1.0f;
    double tonality = 0.0;
    int stretchLatencyMode = 3;
    double framesThisBlock = 0.0;
    Buffer* voiceBuffer = nullptr;
    juce::AudioBuffer<float>* stretchBuffer = nullptr;
    time_stretch_wrapper stretcher;
    double stretchRatio = 1.0;
    const float* pitchData = nullptr;
    double voiceUptime = 0.0;
    double uptimeDelta = 1.0;
    double constUptimeDelta = 1.0;
    int sampleStartModValue = 0;

    // Pre-roll input, sized when stretching is prepared.
    juce::AudioBuffer<float> prerollBuffer;
    Buffer prerollSource;

    // 16-bit blocks as floats: the block and, while a release start fades in, its audio; the
    // pre-roll has its own, as it runs on the loading thread. Sized only for 16-bit data.
    juce::AudioBuffer<float> fixedScratch, prerollScratch;
    int preparedBlockSize = 0;
    SampleLoader loader;
};
} // namespace norvo
