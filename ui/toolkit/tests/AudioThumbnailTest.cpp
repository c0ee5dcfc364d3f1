/*
 * Tests the audio thumbnail through its paths, options and images: which thread builds, how
 * channels share the height, when the drawing style switches, and what replaced, emptied or
 * file-read buffers leave behind. Shorter buffers are built inside setBuffer, so those tests look
 * at the paths straight after the call; from 44,100 samples on, or when a reader is set, a test
 * has to run the message loop until the result arrives. Options, size and spectrum alpha are set
 * before the buffer, so that the build uses them.
 */
#include "tests/support/MessageLoop.h"
#include "ui/toolkit/tests/AudioBufferTestSupport.h"
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace norvo
{
namespace
{
using brindle::test::runMessageLoopUntil;

// Collects the ends of straight lines alone; the start points of sub-paths are left out, so they
// don't count towards an extent.
std::vector<juce::Point<float>> lineEnds (const juce::Path& p)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (p); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

// The path needs at least one line, because the range starts from the first point; an empty path
// would read the front of an empty vector.
juce::Range<float> verticalExtent (const juce::Path& p)
{
    const auto points = lineEnds (p);
    juce::Range<float> r (points.front().y, points.front().y);

    for (const auto& pt : points)
        r = r.getUnionWith (pt.y);

    return r;
}

// One period is about 126 samples, so even the 2,000-sample buffers hold many full swings close to
// -1 and 1.
float sine (int i)
{
    return std::sin ((float) i * 0.05f);
}

// Notes the thread that computes its spectrogram, which is the thread that builds.
struct ThreadNotingThumbnail : public NorvoAudioThumbnail
{
    float getXPosition (float position) const override
    {
        const std::lock_guard<std::mutex> sl (threadLock);
        // Null on a thread that no juce::Thread started, which here means the message thread.
        auto* t = juce::Thread::getCurrentThread();
        builtOn = t != nullptr ? t->getThreadName() : juce::String ("message thread");
        return NorvoAudioThumbnail::getXPosition (position);
    }

    juce::String getBuildThread() const
    {
        const std::lock_guard<std::mutex> sl (threadLock);
        return builtOn;
    }

    // The build can write the name on the generator's thread while the test reads it. Both members
    // are mutable because the overridden method is const.
    mutable std::mutex threadLock;
    mutable juce::String builtOn;
};

TEST (NorvoAudioThumbnailTest, BuildsBelowTheThresholdInlineAndFromItOnTheGenerator)
{
    struct Case
    {
        int numSamples;
        bool builtAtOnce;
        juce::String thread;
    };

    // One sample on either side of the threshold: 44,099 are built by setBuffer itself, 44,100 by
    // the generator thread.
    for (const auto& c : { Case { 44099, true, "message thread" }, Case { 44100, false, "Thumbnail Generator" } })
    {
        SCOPED_TRACE (c.numSamples);
        ThreadNotingThumbnail t;
        t.setSize (200, 100);
        // The thread is noted while the spectrogram is computed, which needs a visible spectrum.
        t.setSpectrumAlpha (1.0f);
        t.setBuffer (test::samples (c.numSamples, sine), {});

        // Checked before the message loop has run, so a path that is already there can only come
        // from an inline build.
        EXPECT_EQ (! t.getLeftPath().isEmpty(), c.builtAtOnce);
        ASSERT_TRUE (runMessageLoopUntil ([&t] { return ! t.isBuilding() && ! t.getLeftPath().isEmpty(); }, 5000));
        EXPECT_TRUE (t.isReady());
        EXPECT_EQ (t.getBuildThread(), c.thread);
    }
}

TEST (NorvoAudioThumbnailTest, LaysOneChannelOverTheWholeHeightAndTwoOverHalvesWithFlatLinesForConstants)
{
    struct Case
    {
        const char* name;
        std::function<float (int)> left;
        std::function<float (int)> right;
        juce::Range<float> leftExtent;
        // The height of the right channel's flat line; -1 means that no right path is expected.
        float rightFlatY;
    };

    const auto zero = [] (int) { return 0.0f; };
    const auto constant = [] (int) { return 0.25f; };

    // A varying channel fills its area; a constant one is a line through its middle.
    const Case cases[] = {
        { "one varying channel", sine, nullptr, { 0.0f, 100.0f }, -1.0f },
        { "one constant channel", constant, nullptr, { 50.0f, 50.0f }, -1.0f },
        { "a silent right channel", sine, zero, { 0.0f, 50.0f }, 75.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NorvoAudioThumbnail t;
        t.setSize (200, 100);
        t.setBuffer (test::samples (2000, c.left), c.right != nullptr ? test::samples (2000, c.right) : juce::var());

        // One channel has the full 100 pixels. With two, the left has 0 to 50 and the right 50 to
        // 100, so a silent right channel lies at y = 75.
        const auto extent = verticalExtent (t.getLeftPath());
        EXPECT_NEAR (extent.getStart(), c.leftExtent.getStart(), 0.5f);
        EXPECT_NEAR (extent.getEnd(), c.leftExtent.getEnd(), 0.5f);

        if (c.rightFlatY < 0.0f)
        {
            EXPECT_TRUE (t.getRightPath().isEmpty());
            continue;
        }

        const auto right = lineEnds (t.getRightPath());
        ASSERT_FALSE (right.empty());

        for (const auto& pt : right)
            EXPECT_FLOAT_EQ (pt.y, c.rightFlatY);

        // The flat line has to cross the full width, not just have the right height.
        EXPECT_FLOAT_EQ (t.getRightPath().getBounds().getWidth(), 200.0f);
    }
}

TEST (NorvoAudioThumbnailTest, DrawsSymmetricOutlinesFromSixtyOneSamplesPerStep)
{
    struct Case
    {
        int numSamples;
        bool symmetric;
    };

    // 100 pixels: 6,000 samples give 60 per step, 6,100 give 61. The signal is never negative,
    // so only a symmetric outline reaches below the middle line.
    for (const auto& c : { Case { 6000, false }, Case { 6100, true } })
    {
        SCOPED_TRACE (c.numSamples);
        NorvoAudioThumbnail t;
        t.setSize (100, 100);
        t.setBuffer (test::samples (c.numSamples, [] (int i) { return i % 2 == 0 ? 0.2f : 0.8f; }), {});

        const auto extent = verticalExtent (t.getLeftPath());
        // The middle line is at y = 50; the limits of 60 and 40 leave 10 pixels on either side, so
        // a line near the middle counts as neither.
        EXPECT_EQ (extent.getEnd() > 60.0f, c.symmetric) << extent.getEnd();
        EXPECT_LT (extent.getStart(), 40.0f);
    }
}

TEST (NorvoAudioThumbnailTest, AnEmptyBufferOverAnEmptyDisplayChangesNothing)
{
    NorvoAudioThumbnail t;
    t.setSize (100, 50);
    t.setBuffer (juce::var(), juce::var());

    EXPECT_TRUE (t.isReady());
    EXPECT_TRUE (t.getLeftPath().isEmpty());
    EXPECT_EQ (t.getTotalLength(), 0.0);

    t.setBuffer (test::samples (441, sine), {});
    // 441 samples at 44,100 per second last 0.01 seconds.
    EXPECT_DOUBLE_EQ (t.getTotalLength(), 0.01);

    // Emptying a shown channel is a change: it shows nothing afterwards.
    t.setBuffer (juce::var(), juce::var());
    EXPECT_TRUE (t.getLeftPath().isEmpty());
    EXPECT_EQ (t.getTotalLength(), 0.0);
}

// Answers a doubled gain on every build and notes the threads that asked.
struct OptionsLook : public NorvoAudioThumbnail::DefaultLookAndFeel
{
    NorvoAudioThumbnail::RenderOptions getThumbnailRenderOptions (NorvoAudioThumbnail&, const NorvoAudioThumbnail::RenderOptions& current) override
    {
        // Taken on whichever thread asks, since the test reads the counter under the same lock
        // while it waits.
        const std::lock_guard<std::mutex> sl (threadLock);
        // Or-ed in, so that one request from a wrong thread is still seen after later correct
        // ones.
        askedOffTheMessageThread |= ! juce::MessageManager::existsAndIsCurrentThread();
        ++numAsked;
        // Starts from the current options, so everything but the two fields below stays as it was.
        auto o = current;
        o.displayGain = 2.0f;
        o.dynamicOptions = true;
        return o;
    }

    std::mutex threadLock;
    bool askedOffTheMessageThread = false;
    int numAsked = 0;
};

TEST (NorvoAudioThumbnailTest, ItsLookIsAskedForOptionsOnTheMessageThreadAndTheBuildsTakeTheAnswer)
{
    OptionsLook look;
    NorvoAudioThumbnail t;
    t.setSize (200, 100);
    t.setLookAndFeel (&look);
    t.setBuffer (test::samples (2000, [] (int i) { return 0.25f * sine (i); }), {});
    // Setting the look and the buffer may already have asked, so the wait below looks for a
    // request beyond this count.
    const int askedBefore = look.numAsked;

    // A rebuild from another thread, as a script that changes a spectrum parameter makes.
    std::thread other ([&t] { t.rebuildPaths(); });
    other.join();
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        const std::lock_guard<std::mutex> sl (look.threadLock);
        return look.numAsked > askedBefore && ! t.isBuilding();
    }));

    EXPECT_FALSE (look.askedOffTheMessageThread);
    EXPECT_FLOAT_EQ (t.getRenderOptions().displayGain, 2.0f);

    // A quarter-amplitude sine doubled spans half the height around the middle.
    const auto extent = verticalExtent (t.getLeftPath());
    // 0.25 doubled is 0.5, so the sine runs from -0.5 to 0.5 and covers 50 of the 100 pixels.
    EXPECT_NEAR (extent.getLength(), 50.0f, 1.0f);
    t.setLookAndFeel (nullptr);
}

TEST (NorvoAudioThumbnailTest, AReplacedBufferWhileTheGeneratorRunsEndsAsTheNewBufferBuiltInline)
{
    NorvoAudioThumbnail threaded;
    threaded.setSize (800, 200);
    threaded.setBuffer (test::samples (441000, sine), test::samples (441000, sine));
    // Runs the message loop briefly, so that the long first build has a chance to be under way
    // when its buffers are replaced.
    brindle::test::runMessageLoopFor (1);

    // The generator holds its own reference: the first buffers go while it reads them.
    const auto newer = test::samples (88200, [] (int i) { return std::cos ((float) i * 0.003f); });
    threaded.setBuffer (newer, {});
    // The first pair had a right channel and the new buffer has none, so an empty right path rules
    // out a late result of the first build.
    ASSERT_TRUE (runMessageLoopUntil ([&threaded] { return ! threaded.isBuilding() && threaded.getRightPath().isEmpty(); }, 10000));

    NorvoAudioThumbnail inlined;
    auto o = inlined.getRenderOptions();
    // Raises the threshold beyond any buffer used here, so the 88,200 samples are built inline; it
    // has to be set before setBuffer, which does the building.
    o.multithreadThreshold = std::numeric_limits<int>::max();
    inlined.setRenderOptions (o);
    inlined.setSize (800, 200);
    inlined.setBuffer (newer, {});

    EXPECT_EQ (VariantBuffer::getBuffer (threaded.getLeftBuffer())->getSize(), 88200);
    // Compares the paths as text, so the two ways of building have to agree in every point.
    EXPECT_EQ (threaded.getLeftPath().toString(), inlined.getLeftPath().toString());
    EXPECT_FALSE (inlined.getLeftPath().isEmpty());
}

TEST (NorvoAudioThumbnailTest, DownSampledValuesBecomeBarsFromTwentyOneSamplesPerPixel)
{
    struct Case
    {
        int numSamples;
        bool bars;
    };

    // 100 pixels: 2,000 samples give 20 per value; 2,100 give 21, halved to 10 for bars.
    for (const auto& c : { Case { 2000, false }, Case { 2100, true } })
    {
        SCOPED_TRACE (c.numSamples);
        NorvoAudioThumbnail t;
        auto o = t.getRenderOptions();
        // Selects the mode that draws down-sampled values instead of a path, which is why the left
        // path stays empty below.
        o.displayMode = 1;
        t.setRenderOptions (o);
        t.setSize (100, 60);
        t.setBuffer (test::samples (c.numSamples, sine), {});

        // Read back after the build, which sets this option from the number of samples per pixel.
        EXPECT_EQ (t.getRenderOptions().useRectList, c.bars);
        EXPECT_TRUE (t.getLeftPath().isEmpty());

        // Cleared to transparent, so each pixel with alpha was painted by the thumbnail.
        juce::Image image (juce::Image::ARGB, 100, 60, true);
        {
            juce::Graphics g (image);
            t.paint (g);
        }

        // With no path to inspect, the painted pixels are the evidence: more than 100 is more than
        // one for each of the 100 columns on average.
        EXPECT_GT (test::countDrawnPixels (image), 100);
    }
}

TEST (NorvoAudioThumbnailTest, AVisibleSpectrumComputesTheSpectrogramAtTheDefaultSize)
{
    NorvoAudioThumbnail t;
    t.setSize (200, 100);
    t.setBuffer (test::samples (16384, sine), {});
    // With the default alpha the spectrum is hidden and nothing is computed for it.
    EXPECT_FALSE (t.getSpectrogram().isValid());

    t.setSpectrumAlpha (1.0f);
    // Set again so that a build runs with the new alpha. 16,384 samples are below the threshold,
    // so the spectrogram is there when the call returns.
    t.setBuffer (test::samples (16384, sine), {});

    EXPECT_TRUE (t.getSpectrogram().isValid());
    EXPECT_EQ (t.getParameters()->getFFTSize(), 2048);
}

TEST (NorvoAudioThumbnailTest, AReaderIsReadIntoItsOwnBuffersAndAnnounced)
{
    juce::AudioSampleBuffer source (2, 1000);

    for (int i = 0; i < 1000; ++i)
    {
        source.setSample (0, i, sine (i));
        // The right channel is the left one inverted, so swapped or doubled channels would show in
        // the sample check below.
        source.setSample (1, i, -sine (i));
    }

    juce::MemoryBlock wavData;
    {
        // The writer has to be destroyed before wavData is read, as that completes the file's
        // header; this block ends its life in time. The writer owns the output stream passed to
        // it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::MemoryOutputStream (wavData, false), 44100.0, 2, 24, {}, 0));
        w->writeFromAudioSampleBuffer (source, 0, 1000);
    }

    struct Owner
    {
        // Counts the announcements whose left channel is a buffer, so an empty one does not end
        // the wait.
        int announced = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Owner)
    } owner;

    NorvoAudioThumbnail t;
    t.setSize (200, 100);
    t.bufferBroadcaster.addListener (
        owner, [] (Owner& o, juce::var l, juce::var) { o.announced += VariantBuffer::isBuffer (l) ? 1 : 0; }, false);

    juce::WavAudioFormat wav;
    // The input stream reads wavData without copying it, so the block has to outlive the reader.
    t.setReader (std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::MemoryInputStream (wavData, false), true)));

    ASSERT_TRUE (runMessageLoopUntil ([&owner] { return owner.announced == 1; }));
    const auto* right = VariantBuffer::getBuffer (t.getRightBuffer());
    ASSERT_NE (right, nullptr);
    EXPECT_EQ (right->getSize(), 1000);
    // 24-bit samples are rounded in steps of about 1.2e-7, well inside this tolerance.
    EXPECT_NEAR (right->getReadPointer()[100], -sine (100), 1.0e-5f);
    EXPECT_FALSE (t.getRightPath().isEmpty());
}

TEST (NorvoAudioThumbnailTest, FindsTheNearestZeroCrossing)
{
    struct Case
    {
        std::vector<float> values;
        int index;
        // In the first case the sign changes between 0.3 and -0.2; -0.2 is nearer to zero, so
        // index 2 is expected. The third finds its crossing by going back from index 3. In the
        // fourth, samples 1 and 3 are both one step from index 2, and the later one is expected.
        // Without a crossing, or with an index outside the buffer, the index comes back unchanged.
        int expected;
    };

    // Worked by hand from the crossing rule: the sample of the pair nearer to zero.
    const Case cases[] = {
        { { 0.5f, 0.3f, -0.2f, -0.6f }, 0, 2 },
        { { 0.5f, 0.1f, -0.2f, -0.6f }, 0, 1 },
        { { -0.4f, -0.1f, 0.3f, 0.5f }, 3, 1 },
        { { 0.3f, -0.1f, 0.2f, 0.4f, -0.5f }, 2, 3 },
        { { 0.3f, 0.2f, 0.1f }, 1, 1 },
        { { 0.3f, -0.2f }, 5, 5 },
        { { 0.3f, -0.2f }, -1, -1 },
    };

    for (const auto& c : cases)
    {
        NorvoAudioThumbnail t;
        const auto values = c.values;
        t.setBuffer (test::samples ((int) values.size(), [&values] (int i) { return values[(size_t) i]; }), {});
        EXPECT_EQ (t.getNextZero (c.index), c.expected) << "index " << c.index;
    }
}

TEST (NorvoAudioThumbnailTest, APreviewIsAnImageOfTheWaveformAtOnce)
{
    juce::AudioSampleBuffer b (2, 20000);

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        b.setSample (0, i, sine (i));
        // Half the amplitude of the left channel, which is why the lower half of the image is held
        // to a smaller count below.
        b.setSample (1, i, 0.5f * sine (i));
    }

    const auto image = NorvoAudioThumbnail::createPreview (b, 240);
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 240, 150));

    int drawnInTop = 0, drawnInBottom = 0;

    // The left channel is drawn in the upper 75 rows and the right in the lower 75, so each half
    // is counted for itself.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 240; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++(y < 75 ? drawnInTop : drawnInBottom);

    // An average of more than 20 drawn pixels per column out of 75, which a thin outline alone
    // would hardly reach; the quieter channel needs more than 10.
    EXPECT_GT (drawnInTop, 240 * 20);
    EXPECT_GT (drawnInBottom, 240 * 10);
}
} // namespace
} // namespace norvo
