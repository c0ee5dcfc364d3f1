#pragma once

#include "engine/core/updates/LambdaBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>

namespace norvo
{
/** Turns audio into a spectrogram: windowed FFT frames of magnitudes, and an image with one row
    of colours per frame. */
class Spectrum2D
{
public:
    /** 512 colours along a black-to-white gradient with the scheme's stops in between. */
    struct LookupTable : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<LookupTable>;
        static constexpr int numColours = 512;

        // Schemes 0 (black to white) to numSchemes - 1.
        static constexpr int numSchemes = 5;
        static bool isScheme (int scheme) noexcept { return juce::isPositiveAndBelow (scheme, numSchemes); }

        LookupTable();

        void setColourScheme (int newScheme);
        int getColourScheme() const noexcept { return colourScheme; }
        juce::Colour getColour (float value) const;

    private:
        // A script sets the scheme on its thread while an analysis reads the colours on another.
        std::atomic<int> colourScheme { -1 };
        std::array<std::atomic<juce::uint32>, numColours> colours {};
    };

    /** A setting an analysis reads on its thread while a script sets it on another: each read
        and write is whole. It converts to an int, not back, so that it reads as one. */
    class Setting
    {
    public:
        constexpr explicit Setting (int v) noexcept : value (v) {}

        operator int() const noexcept { return value.load (std::memory_order_relaxed); }

        Setting& operator= (int v) noexcept
        {
            value.store (v, std::memory_order_relaxed);
            return *this;
        }

    private:
        std::atomic<int> value;
    };

    /** The settings that thumbnails and script FFT objects share and scripts edit as an object. */
    struct Parameters : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Parameters>;

        Parameters();

        static const juce::Array<juce::Identifier>& getAllIds();

        // Doesn't notify: the caller announces the change on the broadcaster.
        void set (const juce::Identifier& id, const juce::var& value);
        juce::var get (const juce::Identifier& id) const;

        // The order and the size are one value: an analysis that reads them while another thread
        // sets them must never take the order of one setting and the size of another.
        int getFFTOrder() const noexcept { return order.load(); }
        int getFFTSize() const noexcept { return getSizeOfOrder (getFFTOrder()); }
        void setFFTOrder (int newOrder) noexcept { order.store (juce::jlimit (0, 30, newOrder)); }

        // 0 for an order not yet chosen.
        static int getSizeOfOrder (int o) noexcept { return o > 0 ? 1 << o : 0; }

        // Which parameter changed; "All" with -1 for all of them.
        LambdaBroadcaster<juce::Identifier, int> notifier;

        Setting dynamicRange { 110 };
        Setting oversamplingFactor { 4 };
        Setting gainFactor { 1000 };
        Setting gamma { 60 };
        Setting resamplingQuality { 0 };
        Setting windowType { 4 };
        LookupTable::Ptr lut;

    private:
        std::atomic<int> order { 0 };
    };

    struct Holder
    {
        virtual ~Holder();
        virtual Parameters::Ptr getParameters() const = 0;

        // Level of a linear gain on the display scale, 0..1.
        virtual float getYPosition (float gain) const;

        // Source position (0..1 of the bins) shown at a normalised output position.
        virtual float getXPosition (float position) const;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
    };

    Spectrum2D (Holder* holder, const juce::AudioSampleBuffer& audio);

    /** Where the frames of a spectrum start: column c reads from sample c * step / stepDivisor. */
    struct Columns
    {
        int numColumns = 0;
        juce::int64 step = 0;
        juce::int64 stepDivisor = 1;

        juce::int64 getStart (int column) const noexcept { return (juce::int64) column * step / stepDivisor; }
    };

    /** The most magnitudes a spectrum holds (128 MB, its image as much again): far more columns than
        a display shows, so past it the columns step more coarsely over the same audio. */
    static constexpr juce::int64 maxValues = juce::int64 (1) << 25;

    // The frames of a spectrum of that much audio; none for less than two hops.
    static Columns getColumns (int numSamples, int fftSize, int oversampling);

    // One channel per frame, one sample per frequency bin; empty for less than two hops.
    juce::AudioSampleBuffer createSpectrumBuffer() const;
    juce::Image createSpectrumImage (const juce::AudioSampleBuffer& spectrum) const;

    // Window types 0 (rectangle) to numWindowTypes - 1; applyWindow clears the data for another.
    static constexpr int numWindowTypes = 7;
    static bool isWindowType (int windowType) noexcept { return juce::isPositiveAndBelow (windowType, numWindowTypes); }

    static void applyWindow (int windowType, float* data, int numSamples, bool normalise = true);
    static juce::String getWindowName (int windowType);
    static void scaleMagnitudes (juce::AudioSampleBuffer& b, bool useDecibels, bool inverse);

    // The same for count magnitudes of a frame of fftSize bins, so a frame is scaled piece by piece.
    static void scaleMagnitudes (float* data, int count, int fftSize, bool useDecibels, bool inverse);

    Parameters::Ptr parameters;

private:
    float mapPosition (float position) const;

    juce::WeakReference<Holder> holder;
    const juce::AudioSampleBuffer* audio;
};
} // namespace norvo
