#pragma once

#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/data/Spectrum2D.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace norvo
{
/** The waveform of one or two channels, as filled outlines or as a curve or bars of down-sampled
    values, with an optional spectrogram behind it. The channels arrive as buffers in vars or as
    a reader that the thumbnail reads itself. Long material is turned into shapes on the
    thumbnail's own "Thumbnail Generator" thread, short material inline.

    Message thread, except that rebuildPaths() may come from any thread (a script that changes a
    spectrum parameter). The generator works on local objects and takes the lock only to take
    its inputs and hand over its result; the buffers it reads are counted references, so the
    owner may hand over new ones at any time. */
class NorvoAudioThumbnail : public juce::Component, public juce::AsyncUpdater, public Spectrum2D::Holder
{
public:
    /** How the shapes are built; scripts see the fields under these names. */
    struct RenderOptions
    {
        // 0: a filled outline per channel; 1: a curve or bars of down-sampled values.
        int displayMode = 0;
        // When not -1, replaces the automatic resolution; when positive it also divides the
        // sample count that decides between inline and threaded builds.
        float manualDownSampleFactor = -1.0f;
        int multithreadThreshold = 44100;
        bool drawHorizontalLines = false;
        bool scaleVertically = false;
        float displayGain = 1.0f;
        // Set by the thumbnail in display mode 1 when a value covers 21 samples or more.
        bool useRectList = false;
        // 0: symmetric beyond 60 samples per step; 2: always; anything else: never.
        int forceSymmetry = 0;
        // Ask the look-and-feel before every build instead of once.
        bool dynamicOptions = false;

        bool operator== (const RenderOptions& other) const;
        bool operator!= (const RenderOptions& other) const { return ! (*this == other); }
    };

    /** The drawing of thumbnails and of the audio displays built on them; every operation has
        its default drawing here. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void drawThumbnailBackground (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area);
        virtual void drawThumbnailPath (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path);
        virtual void drawThumbnailText (juce::Graphics& g, NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area);
        virtual void drawThumbnailRange (juce::Graphics& g, NorvoAudioThumbnail& th, juce::Rectangle<float> area, int areaIndex, juce::Colour c, bool areaEnabled);
        virtual void drawThumbnailRuler (juce::Graphics& g, NorvoAudioThumbnail& th, int xPosition);
        virtual void drawThumbnailBars (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::RectangleList<float>& bars);
        virtual RenderOptions getThumbnailRenderOptions (NorvoAudioThumbnail& th, const RenderOptions& defaultOptions);
    };

    /** The thumbnail's own drawing. */
    class DefaultLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
    };

    NorvoAudioThumbnail();
    ~NorvoAudioThumbnail() override;

    // Message thread. Keeps the display unchanged while neither the new nor the shown left value
    // holds samples.
    void setBuffer (const juce::var& left, const juce::var& right);

    // Message thread. Null clears the thumbnail.
    void setReader (std::unique_ptr<juce::AudioFormatReader> r);

    // Shows nothing until the next build.
    void clear();

    // Any thread: builds inline below the threshold, else restarts the generator. While the
    // look-and-feel is to be asked for options, a call from another thread builds later on the
    // message thread.
    void rebuildPaths();

    void setRenderOptions (const RenderOptions& o);
    RenderOptions getRenderOptions() const;

    double getTotalLength() const;
    double getSampleRate() const noexcept { return sampleRate; }
    void setSampleRate (double newRate) noexcept { sampleRate = newRate; }

    void setWaveformAlpha (float a) noexcept { waveformAlpha = a; }
    float getWaveformAlpha() const noexcept { return waveformAlpha; }
    void setSpectrumAlpha (float a);
    void setDisabledWidths (int left, int right);
    void setRebuildOnResize (bool shouldRebuild) noexcept { rebuildOnResize = shouldRebuild; }

    // True between the start of a build and the delivery of its result.
    bool isBuilding() const;
    bool isReady() const;

    // Copies of what the last build delivered.
    juce::Path getLeftPath() const;
    juce::Path getRightPath() const;
    juce::var getLeftBuffer() const;
    juce::var getRightBuffer() const;
    juce::Image getSpectrogram() const;

    // The index of the zero crossing nearest to the sample in the left channel.
    int getNextZero (int sampleIndex) const;

    // An image of the buffer's first two channels, built at once on the calling thread.
    static juce::Image createPreview (const juce::AudioSampleBuffer& b, int width);

    // Turns the spectrogram a quarter turn into the area: time from left to right, frequency
    // from bottom to top.
    static void drawSpectrogram (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area,
                                 juce::Graphics::ResamplingQuality quality);

    Spectrum2D::Parameters::Ptr getParameters() const override { return spectrumParameters; }

    // Sends (left, right) after the thumbnail read a file into its own buffers.
    LambdaBroadcaster<juce::var, juce::var> bufferBroadcaster;

    enum ColourIds
    {
        backgroundColour = 0,
        outlineColour = 1,
        fillColour = 2
    };

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void handleAsyncUpdate() override;

private:
    struct BuildResult;
    class LoadingThread;

    LookAndFeelMethods& getMethods();
    // Message thread: asks the look-and-feel for options; true when they changed.
    bool fetchRenderOptions();
    void storeGeometry();
    void buildNow();
    void deliver (BuildResult&& result);
    void drawChannels (juce::Graphics& g, bool enabled);
    void drawDownSampled (juce::Graphics& g, LookAndFeelMethods& laf, bool enabled, int channel, juce::Rectangle<int> area);
    juce::Range<int> getVisibleXRange() const;

    DefaultLookAndFeel defaultLookAndFeel;
    float waveformAlpha = 1.0f;
    float spectrumAlpha = 0.0f;
    RenderOptions options;
    bool optionsFetched = false;
    juce::AudioSampleBuffer downsampledValues;
    double sampleRate = 44100.0;
    bool rebuildOnResize = true;
    std::atomic<bool> repaintRequested { false };
    std::atomic<bool> restartRequested { false };
    std::atomic<bool> optionsRequested { false };

    juce::CriticalSection lock;
    std::unique_ptr<LoadingThread> loadingThread;
    Spectrum2D::Parameters::Ptr spectrumParameters;
    bool spectrumStale = true;
    std::unique_ptr<juce::AudioFormatReader> pendingReader;
    juce::var leftBuffer;
    juce::var rightBuffer;
    bool notReady = true;
    int buildsRunning = 0;
    juce::Path leftPath;
    juce::Path rightPath;
    juce::RectangleList<float> leftBars;
    juce::RectangleList<float> rightBars;
    int leftDisabledWidth = -1;
    int rightDisabledWidth = -1;
    double lengthInSeconds = 0.0;
    juce::Image spectrogram;
    // What the generator reads of the component, stored on the message thread.
    int buildWidth = 0;
    int buildHeight = 0;
    float buildScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NorvoAudioThumbnail)
};
} // namespace norvo
