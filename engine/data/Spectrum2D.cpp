/*
 * Turns the first channel of an audio buffer into a grid of display levels, and such a grid into a
 * coloured image. The frame layout comes first, then each frame is windowed, transformed,
 * resampled along the frequency axis and shaped by dynamic range and gamma. The settings live in a
 * reference-counted object whose fields are atomic, so they may change while an analysis runs. A
 * weakly held holder may supply its own frequency axis. A new settings object has FFT order 0, so
 * an order must be chosen before a spectrum comes out non-empty.
 */
#include "engine/data/Spectrum2D.h"

#include "base/SaturatingCast.h"
#include "engine/data/DataIdentifiers.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace norvo
{
namespace
{
// The index in this list is the stored quality, so reordering the names changes what a stored
// number means.
const juce::StringArray qualityNames { "Low", "Mid", "High" };

// Falls from 1 at x = 0 to 0 at x = 1, steeply at first: x = 0.5 already gives about 0.13.
// createSpectrumBuffer passes its positions in reverse to make up for the falling direction.
float defaultFrequencyMapping (float x)
{
    return 1.0f - std::pow (x, 0.2f);
}

// Cubic through four neighbours: t = 0 gives exactly y1 and t = 1 exactly y2. Between them it can
// overshoot, even below zero for non-negative input.
float catmullRom (float y0, float y1, float y2, float y3, float t)
{
    const float a = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
    const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c = -0.5f * y0 + 0.5f * y2;
    return ((a * t + b) * t + c) * t + y1;
}
} // namespace

Spectrum2D::LookupTable::LookupTable()
{
    // The scheme member starts at -1, so this call gets past the equality check and fills the
    // table.
    setColourScheme (2);
}

void Spectrum2D::LookupTable::setColourScheme (int newScheme)
{
    if (newScheme == colourScheme)
        return;

    colourScheme.store (newScheme);
    juce::ColourGradient g (juce::Colours::black, 0.0f, 0.0f, juce::Colours::white, 1.0f, 0.0f, false);

    switch (newScheme)
    {
        case 1:
            g.addColour (0.2, juce::Colour (0xff0000ff));
            g.addColour (0.4, juce::Colour (0xff008000));
            g.addColour (0.6, juce::Colour (0xffffff00));
            g.addColour (0.8, juce::Colour (0xffffa500));
            g.addColour (0.9, juce::Colour (0xffff0000));
            break;
        case 2:
            g.addColour (0.2, juce::Colour (0xff537374).withMultipliedSaturation (0.5f));
            g.addColour (0.4, juce::Colour (0xff57339d).withMultipliedSaturation (0.8f));
            g.addColour (0.6, juce::Colour (0xffb35259).withMultipliedSaturation (0.9f));
            g.addColour (0.8, juce::Colour (0xffff8c00));
            g.addColour (0.9, juce::Colour (0xffc0a252));
            break;
        case 3:
            g.addColour (0.33, juce::Colour (0xff3a6666));
            g.addColour (0.66, juce::Colour (0xff90ffb1));
            break;
        case 4:
            g.addColour (0.33, juce::Colour (0xff666666));
            g.addColour (0.66, juce::Colour (0xff9d629a));
            break;
        // An unknown number keeps the plain black-to-white gradient, yet is stored and reported as
        // the current scheme.
        default: break;
    }

    // Dividing by numColours - 1 puts the last entry exactly at 1.0, the white end.
    for (int i = 0; i < numColours; ++i)
        colours[(size_t) i].store (g.getColourAtPosition ((double) i / (double) (numColours - 1)).getARGB(),
                                   std::memory_order_relaxed);
}

juce::Colour Spectrum2D::LookupTable::getColour (float value) const
{
    // 0.5 gives entry 256. 1.0 gives 512, one past the end, so the clamp brings it back to 511.
    const int index = juce::jlimit (0, numColours - 1, juce::roundToInt (value * (float) numColours));
    return juce::Colour (colours[(size_t) index].load (std::memory_order_relaxed));
}

Spectrum2D::Parameters::Parameters() : lut (new LookupTable())
{
}

const juce::Array<juce::Identifier>& Spectrum2D::Parameters::getAllIds()
{
    using namespace SpectrumKeys;
    // An id added here also needs a branch in set and in get: without one, set ignores it and get
    // returns a void var.
    static const juce::Array<juce::Identifier> ids { FFTSize, DynamicRange, Oversampling, ColourScheme,
                                                     GainFactor, ResamplingQuality, Gamma, WindowType };
    return ids;
}

void Spectrum2D::Parameters::set (const juce::Identifier& id, const juce::var& value)
{
    using namespace SpectrumKeys;

    if (id == FFTSize)
    {
        // The value is the order, not the size: 11 means 2048 samples, while 2048 itself would
        // clamp to 13, or 8192 samples.
        setFFTOrder (juce::jlimit (7, 13, saturatingInt (value)));
    }
    else if (id == DynamicRange)
        dynamicRange = juce::jmax (1, saturatingInt (value)); // the levels are divided by it
    else if (id == Oversampling)
        oversamplingFactor = saturatingInt (value);
    else if (id == GainFactor)
        gainFactor = saturatingInt (value);
    else if (id == WindowType)
        windowType = saturatingInt (value);
    else if (id == Gamma)
        gamma = juce::jlimit (0, 150, saturatingInt (value));
    else if (id == ColourScheme)
        lut->setColourScheme (saturatingInt (value));
    else if (id == ResamplingQuality)
    {
        // Quality is set by its exact, case-sensitive name. An unknown name leaves the old quality
        // in place.
        const int index = qualityNames.indexOf (value.toString());

        if (index != -1)
            resamplingQuality = index;
    }
}

juce::var Spectrum2D::Parameters::get (const juce::Identifier& id) const
{
    using namespace SpectrumKeys;

    if (id == FFTSize)
        return getFFTOrder();
    // The cast is needed: Setting to int and int to var are two user-defined conversions, and the
    // language chains just one implicitly.
    if (id == DynamicRange)
        return (int) dynamicRange;
    if (id == Oversampling)
        return (int) oversamplingFactor;
    if (id == GainFactor)
        return (int) gainFactor;
    if (id == WindowType)
        return (int) windowType;
    if (id == Gamma)
        return (int) gamma;
    if (id == ColourScheme)
        return lut->getColourScheme();
    if (id == ResamplingQuality)
        return qualityNames[resamplingQuality];

    return {};
}

Spectrum2D::Holder::~Holder()
{
    // Makes the weak references null, so a spectrum that outlives its holder falls back to the
    // default mapping in mapPosition.
    masterReference.clear();
}

// With a range of 110, a gain of 0.1 is -20 dB, so v = 90 / 110 and the result is about 0.67.
float Spectrum2D::Holder::getYPosition (float gain) const
{
    if (gain <= 0.0f)
        return 0.0f;

    const float r = (float) getParameters()->dynamicRange;
    // Without the lower limit, a level below the range would make v negative, and squaring would
    // turn it into a positive height.
    const float db = juce::jmax (20.0f * std::log10 (gain), -r);
    const float v = (db + r) / r;
    return v * v;
}

float Spectrum2D::Holder::getXPosition (float position) const
{
    return defaultFrequencyMapping (position);
}

// Keeps the address of the buffer, not a copy, so the audio must outlive this object.
Spectrum2D::Spectrum2D (Holder* h, const juce::AudioSampleBuffer& a) : parameters (new Parameters()), holder (h), audio (&a)
{
}

float Spectrum2D::mapPosition (float position) const
{
    if (auto* h = holder.get())
        return h->getXPosition (position);

    return defaultFrequencyMapping (position);
}

// 48000 samples with size 1024 and overlap 4 give 46 * 4 = 184 frames, hence 183 columns that
// start 256 samples apart.
Spectrum2D::Columns Spectrum2D::getColumns (int numSamples, int fftSize, int oversampling)
{
    if (fftSize <= 0 || numSamples <= 0)
        return {};

    // The overlap comes from scripts and presets: past a hop of one sample it only repeats
    // columns, so it stops there, and the frame count cannot pass an int.
    const int o = juce::jlimit (1, fftSize, oversampling);
    const int numFrames = juce::jmax (1, (numSamples / fftSize) * o);

    // Audio shorter than one FFT also ends here, since jmax lifts its frame count from 0 to 1.
    if (numFrames == 1)
        return {};

    const int numColumns = numFrames - 1;
    // For size 1024 the cap is 33554432 / 512 = 65536 columns. The inner jmax avoids a division by
    // zero for size 1.
    const auto maxColumns = (int) (maxValues / juce::jmax (1, fftSize / 2));

    if (numColumns <= maxColumns)
        return { numColumns, fftSize, o };

    // The start of the last uncapped column becomes the step, and maxColumns - 1 the divisor, so
    // the last capped column begins at the same sample. The product needs 64 bits.
    const auto lastStart = (juce::int64) fftSize * (numColumns - 1) / o;
    return { maxColumns, lastStart, maxColumns - 1 };
}

juce::AudioSampleBuffer Spectrum2D::createSpectrumBuffer() const
{
    // One read: the setter may change the order while this runs.
    const int order = parameters->getFFTOrder();
    const int n = Parameters::getSizeOfOrder (order);
    if (n <= 0 || audio->getNumChannels() == 0)
        return {};

    const int numSamples = audio->getNumSamples();
    const auto columns = getColumns (numSamples, n, parameters->oversamplingFactor);

    if (columns.numColumns == 0)
        return {};

    const int numBins = n / 2;
    juce::AudioSampleBuffer result (columns.numColumns, numBins);
    result.clear();

    juce::dsp::FFT fft (order);
    // Starts as ones because applyWindow multiplies in place; type 0 leaves them alone, which is
    // the rectangle.
    std::vector<float> window ((size_t) n, 1.0f);
    applyWindow (parameters->windowType, window.data(), n, true);

    std::vector<float> positions ((size_t) numBins);

    // Worked out once, as the mapping is the same for each frame. Reversing j against the falling
    // default mapping puts low frequencies first: with 512 bins, k = 0 reads near bin 0.2 and k =
    // 511 reads bin 511.
    for (int k = 0; k < numBins; ++k)
    {
        const int j = numBins - 1 - k;
        positions[(size_t) k] = (float) (numBins - 1) * mapPosition ((float) j / (float) numBins);
    }

    const auto range = (double) parameters->dynamicRange;
    // A range of 110 dB gives a floor of about 0.0000032. Above 139 dB there is no floor.
    const float floorValue = range <= 139.0 ? (float) std::pow (10.0, -range / 20.0) : 0.0f;
    const float exponent = (float) parameters->gamma / 100.0f;
    // Low and Mid both take the linear path below.
    const bool highQuality = parameters->resamplingQuality == 2;
    const float* input = audio->getReadPointer (0);

    // The transform works in place and needs room for n complex pairs, twice the input length.
    std::vector<float> data ((size_t) (2 * n));
    std::vector<float> magnitudes ((size_t) n);

    for (int frame = 0; frame < columns.numColumns; ++frame)
    {
        const int start = (int) columns.getStart (frame);
        // With an overlap above 2 the last frames can run past the audio. For 4096 samples, size
        // 1024 and overlap 4, column 14 starts at 3584, so 512 samples are copied and the rest
        // stays zero.
        const int num = juce::jlimit (0, n, numSamples - start);

        // The previous transform left its output here, which would otherwise leak into a short
        // frame.
        std::fill (data.begin(), data.end(), 0.0f);
        std::copy (input + start, input + start + num, data.begin());
        juce::FloatVectorOperations::multiply (data.data(), window.data(), n);
        fft.performRealOnlyForwardTransform (data.data());

        // The factor 2 / n brings a sine of amplitude 1, centred on a bin, to about 1 with a
        // normalised window.
        for (int i = 0; i < n; ++i)
            magnitudes[(size_t) i] = std::hypot (data[(size_t) (2 * i)], data[(size_t) (2 * i + 1)]) * 2.0f / (float) n;

        float* out = result.getWritePointer (frame);

        for (int k = 0; k < numBins; ++k)
        {
            const float p = positions[(size_t) k];
            // A holder's own mapping may return positions outside 0..1, so the index is clamped.
            // The neighbour reads below clamp or wrap for the same reason: to stay inside the
            // array.
            const int i1 = juce::jlimit (0, n - 1, (int) p);
            const float t = p - (float) i1;
            float v;

            if (highQuality)
            {
                const float y0 = magnitudes[(size_t) juce::jmax (0, i1 - 1)];
                const float y2 = magnitudes[(size_t) ((i1 + 1) % n)];
                const float y3 = magnitudes[(size_t) ((i1 + 2) % n)];
                v = catmullRom (y0, magnitudes[(size_t) i1], y2, y3, t);
            }
            else
            {
                v = magnitudes[(size_t) i1] + t * (magnitudes[(size_t) ((i1 + 1) % n)] - magnitudes[(size_t) i1]);
            }

            // Levels at or below the floor become 0 before gamma is applied. The jmax also catches
            // negative cubic overshoot, for which a fractional power would give NaN.
            out[k] = std::pow (juce::jmax (floorValue, v) - floorValue, exponent);
        }
    }

    const int gain = parameters->gainFactor;

    // 1000 is a mode, not an amount: the whole spectrum is scaled so that its highest value
    // becomes 1.
    if (gain == 1000)
    {
        float peak = 0.0f;

        for (int c = 0; c < result.getNumChannels(); ++c)
            peak = juce::jmax (peak, result.getMagnitude (c, 0, numBins));

        // Silence has no peak to divide by.
        if (peak != 0.0f)
            result.applyGain (1.0f / peak);
        else
            result.clear();
    }
    else if (gain <= -100)
    {
        result.clear();
    }

    return result;
}

juce::Image Spectrum2D::createSpectrumImage (const juce::AudioSampleBuffer& spectrum) const
{
    const int numBins = spectrum.getNumSamples();
    const int numFrames = spectrum.getNumChannels();

    if (numBins == 0 || numFrames == 0)
        return {};

    // Frequency runs along the width and time down the height, one row per frame.
    juce::Image image (juce::Image::ARGB, numBins, numFrames, true);
    juce::Image::BitmapData bd (image, juce::Image::BitmapData::writeOnly);

    for (int frame = 0; frame < numFrames; ++frame)
    {
        const float* values = spectrum.getReadPointer (frame);

        for (int bin = 0; bin < numBins; ++bin)
        {
            const float v = values[bin];
            const auto c = parameters->lut->getColour (v);
            // The level counts twice, as table position and as brightness: 0.5 dims its colour to
            // 0.65. The limit of 1 keeps the products within a byte.
            const float brightness = juce::jlimit (0.0f, 1.0f, 0.7f * v + 0.3f);

            // Only the colour bytes: alpha stays 0 so the image adds to what lies below it.
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (bd.getPixelPointer (bin, frame));
            pixel->setARGB (0, (juce::uint8) juce::roundToInt (c.getRed() * brightness),
                            (juce::uint8) juce::roundToInt (c.getGreen() * brightness),
                            (juce::uint8) juce::roundToInt (c.getBlue() * brightness));
        }
    }

    return image;
}

void Spectrum2D::applyWindow (int windowType, float* data, int numSamples, bool normalise)
{
    using W = juce::dsp::WindowingFunction<float>;

    if (numSamples <= 0 || windowType == 0)
        return;

    W::WindowingMethod method;

    switch (windowType)
    {
        case 1: method = W::triangular; break;
        case 2: method = W::hamming; break;
        case 3: method = W::hann; break;
        case 4: method = W::blackmanHarris; break;
        case 5: method = W::kaiser; break;
        case 6: method = W::flatTop; break;
        // Returns at once, as no method has been chosen for the table below.
        default: juce::FloatVectorOperations::clear (data, numSamples); return;
    }

    // 15 is the Kaiser beta; the other shapes ignore it.
    W window ((size_t) numSamples, method, normalise, 15.0f);
    window.multiplyWithWindowingTable (data, (size_t) numSamples);
}

juce::String Spectrum2D::getWindowName (int windowType)
{
    // The order must match the cases in applyWindow. An index outside the list gives an empty
    // string.
    static const juce::StringArray names { "Rectangle", "Triangle", "Hamming", "Hann", "Blackman Harris", "Kaiser", "FlatTop" };
    return names[windowType];
}

// Scales channel 0 alone and takes its length as the FFT size.
void Spectrum2D::scaleMagnitudes (juce::AudioSampleBuffer& b, bool useDecibels, bool inverse)
{
    if (b.getNumChannels() > 0)
        scaleMagnitudes (b.getWritePointer (0), b.getNumSamples(), b.getNumSamples(), useDecibels, inverse);
}

// Works in place. Forward with fftSize 1024, a magnitude of 51.2 becomes 0.1, or -20 dB. Inverse
// leaves decibels first and then scales.
void Spectrum2D::scaleMagnitudes (float* data, int count, int fftSize, bool useDecibels, bool inverse)
{
    if (count <= 0 || fftSize <= 0)
        return;

    if (! inverse)
    {
        juce::FloatVectorOperations::multiply (data, 2.0f / (float) fftSize, count);

        if (useDecibels)
            for (int i = 0; i < count; ++i)
                data[i] = data[i] > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (data[i])) : -100.0f;

        return;
    }

    // -100 is the forward floor, so it returns to exactly 0 rather than 0.00001.
    if (useDecibels)
        for (int i = 0; i < count; ++i)
            data[i] = data[i] > -100.0f ? std::pow (10.0f, data[i] / 20.0f) : 0.0f;

    juce::FloatVectorOperations::multiply (data, (float) fftSize / 4.0f, count);
}
} // namespace norvo
