#include "patchgraph/nodes/analyse/AnalyseFactory.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "engine/data/Spectrum2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace patchgraph::test
{
namespace
{
using namespace analyse::Helpers;

// A buffer bound to a new FFT property object, the node layer's objects registered.
struct FFTBuffer
{
    FFTBuffer()
    {
        analyse::Factory::install();
        buffer->setRequestedClassIndex (FFT::classIndex);
        buffer->refreshPropertyObject();
    }

    FFT& fft() { return *dynamic_cast<FFT*> (buffer->getPropertyObject().get()); }

    norvo::SimpleRingBuffer::Ptr buffer { new norvo::SimpleRingBuffer() };
};

// The points an outline passes through, in order, and how many of them it draws lines to.
struct PathPoints
{
    explicit PathPoints (const juce::Path& p)
    {
        for (juce::Path::Iterator it (p); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::lineTo)
            {
                ++numLines;
                xs.push_back (it.x1);
                ys.push_back (it.y1);
            }
        }
    }

    bool hasY (float y) const
    {
        return std::any_of (ys.begin(), ys.end(), [y] (float v) { return std::abs (v - y) < 1.0e-3f; });
    }

    int numLines = 0;
    std::vector<float> xs, ys;
};
} // namespace

TEST (AnalyserPropertyObjects, TheAnalysersPickTheirObjectsOnceRegistered)
{
    analyse::Factory::install();

    const struct
    {
        int classIndex;
        int askedChannels, askedLength;
        int channels, length;
    } cases[] = {
        { FFT::classIndex, 2, 4096, 1, 4096 },
        { Oscilloscope::classIndex, 1, 100000, 1, 65536 },
        { Oscilloscope::classIndex, 5, 100, 2, 128 },
        { GonioMeter::classIndex, 1, 100, 2, 512 },
    };

    for (const auto& c : cases)
    {
        norvo::SimpleRingBuffer::Ptr b (new norvo::SimpleRingBuffer());
        b->setRequestedClassIndex (c.classIndex);
        b->refreshPropertyObject();
        EXPECT_EQ (b->getPropertyObject()->getClassIndex(), c.classIndex);

        b->setRingBufferSize (c.askedChannels, c.askedLength);
        EXPECT_EQ (b->getNumChannels(), c.channels) << c.classIndex;
        EXPECT_EQ (b->getBufferLength(), c.length) << c.classIndex;
    }
}

TEST (AnalyserPropertyObjects, FFTSettingsAreLimitedAndTheSizeIsAPowerOfTwo)
{
    FFTBuffer f;
    auto& fft = f.fft();
    EXPECT_EQ (f.buffer->getBufferLength(), 8192);

    const struct
    {
        const char* id;
        juce::var value;
        juce::var expected;
    } cases[] = {
        { "Overlap", 0.9, 0.875f },
        { "YGamma", 0.0, 0.1f },
        { "Decay", 1.0, 0.99999f },
        { "BufferLength", 512, 1024 },
        { "BufferLength", 100000, 32768 },
        { "BufferLength", 3000, 2048 },
        { "BufferLength", 5000, 4096 },
        { "Overlap", std::nan (""), 0.0f },
        { "WindowType", "Hann", "Hann" },
        { "WindowType", "hann", "Hann" },
    };

    for (const auto& c : cases)
    {
        fft.setProperty (c.id, c.value);
        EXPECT_EQ (fft.getProperty (c.id).toString(), c.expected.toString()) << c.id << " " << c.value.toString();
    }

    // The maximum is never below the minimum; equal ones switch the decibel mapping off.
    fft.setProperty ("DecibelRange", juce::Array<juce::var> { 0.0, -20.0 });
    EXPECT_EQ (fft.getDecibelRange(), juce::Range<float> (0.0f, 0.0f));
    fft.setProperty ("DecibelRange", "not a range");
    EXPECT_EQ (fft.getDecibelRange(), juce::Range<float> (0.0f, 0.0f));

    // Overlap 0.5 at 4,096: the ring holds 6,144 samples and the frames advance by 2,048.
    fft.setProperty ("Overlap", 0.5);
    fft.setProperty ("BufferLength", 4096);
    EXPECT_EQ (f.buffer->getBufferLength(), 6144);
    EXPECT_EQ ((int) fft.getProperty ("BufferLength"), 4096);
    EXPECT_EQ (juce::roundToInt (fft.getOverlap() * (float) fft.getFFTSize()), 2048);

    // Ids of its own are stored as they come, in the list editors show.
    fft.setProperty ("Custom", 5);
    EXPECT_EQ ((int) fft.getProperty ("Custom"), 5);

    // Not a power of two, however it is asked for.
    f.buffer->setRingBufferSize (1, 9000);
    EXPECT_TRUE (juce::isPowerOfTwo ((int) fft.getProperty ("BufferLength")));
}

TEST (AnalyserPropertyObjects, ABinCentredSinePeaksAtItsWindowedAmplitude)
{
    FFTBuffer f;
    auto& fft = f.fft();
    fft.setProperty ("BufferLength", 1024);
    fft.setProperty ("Decay", 0.0);

    constexpr int n = 1024, bin = 40;
    constexpr float amplitude = 0.6f;

    juce::AudioSampleBuffer samples (1, n);
    std::vector<float> window ((size_t) n, 1.0f);
    norvo::Spectrum2D::applyWindow (4, window.data(), n, true);
    double windowSum = 0.0, re = 0.0, im = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * bin * i / n;
        samples.setSample (0, i, amplitude * (float) std::sin (phase));
        windowSum += window[(size_t) i];
        re += samples.getSample (0, i) * window[(size_t) i] * std::cos (phase);
        im -= samples.getSample (0, i) * window[(size_t) i] * std::sin (phase);
    }

    const auto ownDft = std::hypot (re, im) / n;
    fft.transformReadBuffer (samples);

    EXPECT_NEAR (samples.getSample (0, bin - 1), amplitude * windowSum / (2.0 * n), 1.0e-3);
    EXPECT_NEAR (samples.getSample (0, bin - 1), ownDft, 1.0e-4);
    EXPECT_LT (samples.getSample (0, bin + 20), 1.0e-3f);

    // The outline spans the target and stays inside it.
    const auto path = fft.createPath ({ 0, n }, { 0.0f, 1.0f }, { 0.0f, 0.0f, 300.0f, 100.0f }, 0.0);
    EXPECT_LE (path.getBounds().getRight(), 300.0f);
    EXPECT_FLOAT_EQ (path.getBounds().getBottom(), 100.0f);
}
// Two channels are drawn one above the other, each spanning -1 to 1 in its half; a run of
// samples per point at least as wide as two pixels, an outline of the envelope when the runs
// are longer than 100 samples, and only one note period while the picture is synced.
TEST (AnalyserPropertyObjects, TheOscilloscopeDrawsEachChannelInItsOwnHalf)
{
    analyse::Factory::install();
    norvo::SimpleRingBuffer::Ptr b (new norvo::SimpleRingBuffer());
    b->setRequestedClassIndex (Oscilloscope::classIndex);
    b->refreshPropertyObject();
    b->setRingBufferSize (2, 512);
    auto& read = b->getReadBuffer();
    ASSERT_EQ (read.getNumChannels(), 2);
    ASSERT_EQ (read.getNumSamples(), 512);
    juce::FloatVectorOperations::fill (read.getWritePointer (0), 0.5f, 512);
    juce::FloatVectorOperations::fill (read.getWritePointer (1), -0.5f, 512);
    auto po = b->getPropertyObject();

    // Upper area (2, 2, 196, 46), lower area (2, 52, 196, 46): 0.5 is drawn a quarter down the
    // upper one, -0.5 three quarters down the lower one.
    const auto stereo = po->createPath ({ 0, 512 }, { -1.0f, 1.0f }, { 0.0f, 0.0f, 200.0f, 100.0f }, 0.0);
    EXPECT_EQ (stereo.getBounds(), juce::Rectangle<float> (2.0f, 2.0f, 196.0f, 96.0f));
    const PathPoints halves (stereo);
    EXPECT_TRUE (halves.hasY (13.5f));
    EXPECT_TRUE (halves.hasY (86.5f));
    EXPECT_FALSE (std::any_of (halves.ys.begin(), halves.ys.end(), [] (float y) { return y > 48.0f && y < 52.0f; }));

    b->setRingBufferSize (1, 512);
    juce::FloatVectorOperations::fill (b->getReadBuffer().getWritePointer (0), 0.5f, 512);

    const struct
    {
        float width;
        double syncPeriod;
        int lines;
    } cases[] = {
        { 2000.0f, -1.0, 512 + 1 }, // wider than twice the samples: every sample
        { 100.0f, -1.0, 52 + 1 },   // runs of 2 x round (5.12) = 10 samples
        { 4.0f, -1.0, 2 + 2 + 1 },  // runs of 256: there and back along the envelope
        { 2000.0f, 100.4, 100 + 1 } // one period of the note
    };

    for (const auto& c : cases)
    {
        b->setFixedReadLength (c.syncPeriod);
        const PathPoints mono (po->createPath ({ 0, 512 }, { -1.0f, 1.0f }, { 0.0f, 0.0f, c.width + 4.0f, 100.0f }, 0.0));
        EXPECT_EQ (mono.numLines, c.lines) << c.width << " " << c.syncPeriod;
    }
}
// The bins below the left edge all sit at x 0: only the last of them is drawn, with its own
// value, so a peak far below 20 Hz does not lift the left end of the outline.
TEST (AnalyserPropertyObjects, TheFFTOutlineKeepsOnlyTheLastBinAtTheLeftEdge)
{
    const struct
    {
        int size;
        int peakBin;
        float firstX, firstY;
    } cases[] = {
        { 1024, 0, 0.0f, 0.0f },  // DC alone at the edge: drawn there, not halfway to bin 1
        { 8192, 1, 0.0f, 100.0f } // 5 Hz: dropped for the 16 Hz bin after it
    };

    for (const auto& c : cases)
    {
        FFTBuffer f;
        auto& fft = f.fft();
        fft.setProperty ("BufferLength", c.size);
        f.buffer->setSamplerate (44100.0);
        auto& read = f.buffer->getReadBuffer();
        ASSERT_EQ (read.getNumSamples(), c.size);
        juce::FloatVectorOperations::fill (read.getWritePointer (0), 1.0e-6f, c.size);
        read.setSample (0, c.peakBin, 1.0f);

        const PathPoints outline (fft.createPath ({ 0, c.size }, { 0.0f, 1.0f }, { 0.0f, 0.0f, 512.0f, 100.0f }, 0.0));
        ASSERT_FALSE (outline.xs.empty());
        EXPECT_EQ (outline.xs.front(), c.firstX) << c.size;
        EXPECT_EQ (outline.ys.front(), c.firstY) << c.size;
    }
}
} // namespace patchgraph::test
