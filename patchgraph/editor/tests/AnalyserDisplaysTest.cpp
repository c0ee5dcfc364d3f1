/*
 * Checks the goniometer, oscilloscope and spectrum displays by recording the shapes they hand to
 * their look-and-feel, so exact coordinates can be compared without inspecting pixels. Most tests
 * fill a ring buffer's read side directly, attach it to a display, paint and read the recorded
 * calls. Others bring in a second thread to hold the buffer's lock, write audio or send events,
 * and the last one covers the registry that picks an editor for a buffer. Recorded calls pile up
 * until the look is cleared, which matters wherever a test paints more than once.
 */
#include "engine/data/EditorRegistry.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/displays/AnalyserDisplays.h"
#include "ui/toolkit/displays/Plotter.h"
#include "ui/toolkit/tests/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace norvo::test
{
namespace
{
// Couples a display with the look that records it. look is declared first so that it is destroyed
// last, since the display is given a pointer to it.
template <typename Display>
struct Painted
{
    explicit Painted (int w, int h, SimpleRingBuffer* b = nullptr)
    {
        display.setEditorLookAndFeel (&look, false);
        display.setSize (w, h);

        if (b != nullptr)
            display.setEditedObject (b);
    }

    void paint()
    {
        // The image is at least 1 x 1 because JUCE can't make a usable image of zero size.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, display.getWidth()), juce::jmax (1, display.getHeight()), true);
        juce::Graphics g (image);
        display.paint (g);
    }

    RecordingDisplayLook look;
    Display display;
};

SimpleRingBuffer::Ptr stereoBuffer (int numSamples, float left, float right)
{
    SimpleRingBuffer::Ptr b = new SimpleRingBuffer();
    b->setRingBufferSize (2, numSamples);
    // Filling the read buffer directly means a paint sees these values without a write and a read
    // first.
    auto& r = b->getReadBuffer();

    for (int i = 0; i < r.getNumSamples(); ++i)
    {
        r.setSample (0, i, left);
        r.setSample (1, i, right);
    }

    return b;
}
} // namespace

TEST (AnalyserDisplaysTest, GoniometerDotsSitInTheCentredSquareSideRightMidUp)
{
    // Tracing the first case: both roots are 0.5, so x = 50 + 200 * 0.5 = 150 and y = 200 * (0.5 -
    // 0.25) = 50. Opposite signs in the second case cancel in y and move the dot left to 100. The
    // last case has an odd spare pixel, and the square stays at x = 0.
    struct Case
    {
        int w, h;
        float l, r;
        juce::Rectangle<int> square;
        juce::Point<float> dot;
    };

    // x = left + s (0.5 + (sqrt R - sqrt L) / 4), y = top + s (0.5 - (sqrt L + sqrt R) / 4), signed roots.
    const Case cases[] = {
        { 300, 200, 0.25f, 0.25f, { 50, 0, 200, 200 }, { 150.0f, 50.0f } },
        { 300, 200, 0.25f, -0.25f, { 50, 0, 200, 200 }, { 100.0f, 100.0f } },
        { 200, 300, 0.0f, 1.0f, { 0, 50, 200, 200 }, { 150.0f, 100.0f } },
        { 101, 100, 0.0f, 0.0f, { 0, 0, 100, 100 }, { 50.0f, 50.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        EXPECT_EQ (GoniometerBase::getSquare (c.w, c.h), c.square);

        // The temporary pointer is gone after this statement, so the paint below finds the samples
        // only if the display keeps its own reference.
        Painted<GoniometerDisplay> p (c.w, c.h, stereoBuffer (512, c.l, c.r).get());
        p.paint();
        // One paint records six shapes, one for each step of the history, with index 0 for the
        // newest. The 512 samples give 128 dots in a shape.
        ASSERT_EQ (p.look.dots.size(), 6u);
        ASSERT_EQ (p.look.dots[0].second, 0);
        ASSERT_EQ (p.look.dots[0].first.getNumRectangles(), 128);
        EXPECT_NEAR (p.look.dots[0].first.getRectangle (0).getX(), c.dot.x, 1.0e-3f);
        EXPECT_NEAR (p.look.dots[0].first.getRectangle (0).getY(), c.dot.y, 1.0e-3f);
        EXPECT_EQ (p.look.dots[0].first.getRectangle (0).getWidth(), 2.0f);

        const auto grid = linesOf (p.look.grids.at (0));
        ASSERT_EQ (grid.size(), 2u);
        EXPECT_EQ (grid[0].from, c.square.getTopLeft().toFloat());
        EXPECT_EQ (grid[0].to, c.square.getBottomRight().toFloat());
    }
}

TEST (AnalyserDisplaysTest, GoniometerHistoryFadesWithAgeAndTheSeventhPaintReplacesTheFirst)
{
    auto b = stereoBuffer (512, 0.25f, 0.25f);
    Painted<GoniometerDisplay> p (300, 200, b.get());
    // This picture has its dots at y = 50. The later ones, from a cleared buffer, have them at y =
    // 100, so the 60 used below tells them apart.
    p.paint();

    // From now on every dot lies at the centre.
    auto& r = b->getReadBuffer();
    r.clear();

    const auto firstShapeIndex = [&p]() {
        // History steps not filled yet are empty shapes, and asking those for their first
        // rectangle would read out of range, so the count is tested first.
        for (const auto& [shape, index] : p.look.dots)
            if (shape.getNumRectangles() > 0 && shape.getRectangle (0).getY() < 60.0f)
                return index;

        return -1;
    };

    for (int paintNumber = 2; paintNumber <= 7; ++paintNumber)
    {
        p.look.clear();
        p.paint();
        // The first picture's index is its age: 1 at the second paint, 5 at the sixth. At the
        // seventh it has left the six-step history and the search gives -1.
        EXPECT_EQ (firstShapeIndex(), paintNumber <= 6 ? paintNumber - 1 : -1) << "paint " << paintNumber;
    }
}

TEST (AnalyserDisplaysTest, OscilloscopeAndSpectrumGridsSitWhereTheAxesSay)
{
    auto b = stereoBuffer (512, 0.0f, 0.0f);

    Painted<OscilloscopeDisplay> scope (100, 100, b.get());
    scope.paint();
    const auto scopeLines = linesOf (scope.look.grids.at (0));
    ASSERT_EQ (scopeLines.size(), 3u);

    // The order matters, as lines are compared by position: the two quarter lines are drawn before
    // the centre line.
    const float ys[] = { 25.0f, 75.0f, 50.0f };

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (scopeLines[i].from, juce::Point<float> (2.0f, ys[i]));
        EXPECT_EQ (scopeLines[i].to, juce::Point<float> (98.0f, ys[i]));
    }

    // A width of 205 less 2.5 at each side leaves 200 for three decades. 100 Hz lies at 2.5 + 200
    // * 0.69897 / 3 = 49.098, and each further decade adds 66.667.
    Painted<SpectrumDisplay> spectrum (205, 80, b.get());
    spectrum.paint();
    const auto spectrumLines = linesOf (spectrum.look.grids.at (0));
    ASSERT_EQ (spectrumLines.size(), 3u);

    // 2.5 + 200 * log10 (f / 20) / 3 for 100 Hz, 1 kHz and 10 kHz.
    const float xs[] = { 49.098000f, 115.764667f, 182.431334f };

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (spectrumLines[i].from.x, xs[i], 1.0e-3f);
        EXPECT_EQ (spectrumLines[i].from.y, 0.0f);
        EXPECT_EQ (spectrumLines[i].to.y, 80.0f);
    }
}

TEST (AnalyserDisplaysTest, WithoutABufferOrDuringAResizeOnlyTheSpectrumBackgroundIsDrawn)
{
    Painted<OscilloscopeDisplay> scope (100, 100);
    Painted<GoniometerDisplay> gonio (100, 100);
    Painted<SpectrumDisplay> spectrum (100, 100);

    // Clearing before painting makes each check see one round of paints only.
    const auto paintAll = [&] {
        for (auto* l : { &scope.look, &gonio.look, &spectrum.look })
            l->clear();

        scope.paint();
        gonio.paint();
        spectrum.paint();
    };

    const auto drewNothingButTheSpectrumBackground = [&] {
        EXPECT_TRUE (scope.look.backgrounds.empty() && scope.look.paths.empty() && scope.look.grids.empty());
        EXPECT_TRUE (gonio.look.dots.empty() && gonio.look.grids.empty());
        EXPECT_EQ (spectrum.look.backgrounds.size(), 1u);
        EXPECT_TRUE (spectrum.look.grids.empty() && spectrum.look.paths.empty());
    };

    paintAll();
    drewNothingButTheSpectrumBackground();

    auto b = stereoBuffer (512, 0.5f, 0.5f);

    for (auto* d : std::initializer_list<RingBufferComponentBase*> { &scope.display, &gonio.display, &spectrum.display })
        d->setEditedObject (b.get());

    // Another thread holds the write side, as a resize does.
    std::atomic<bool> holding { false }, release { false };
    std::thread resizer ([&] {
        b->getDataLock().enterWrite();
        holding = true;

        // The lock is kept until the main thread has painted, so the paints are sure to meet a
        // held buffer.
        while (! release)
            std::this_thread::yield();

        b->getDataLock().exitWrite();
    });

    // Without this wait the paints could run before the lock is taken and draw normally.
    while (! holding)
        std::this_thread::yield();

    // release is set only after these paints, so a display that waited for the lock instead of
    // giving up would hang the test here.
    paintAll();
    release = true;
    resizer.join();
    drewNothingButTheSpectrumBackground();

    // The same paint with the lock free draws everything, which shows that the skipped round left
    // the displays usable.
    paintAll();
    EXPECT_EQ (scope.look.paths.size(), 1u);
    EXPECT_EQ (gonio.look.dots.size(), 6u);
    EXPECT_EQ (spectrum.look.grids.size(), 1u);
}

TEST (AnalyserDisplaysTest, AWriterOnTheAudioThreadAllocatesNothingWhileTheDisplaysPaint)
{
    auto b = stereoBuffer (8192, 0.0f, 0.0f);
    Painted<GoniometerDisplay> gonio (300, 200, b.get());
    Painted<OscilloscopeDisplay> scope (300, 200, b.get());

    std::atomic<bool> stop { false };
    std::atomic<int> allocations { 0 }, writes { 0 };

    std::thread audio ([&] {
        // The block is allocated and filled before the loop, outside the counted section, so only
        // allocations made by write are counted.
        juce::AudioSampleBuffer block (2, 512);

        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, std::sin ((float) i * 0.1f));
            block.setSample (1, i, std::cos ((float) i * 0.1f));
        }

        while (! stop)
        {
            allocations += countAllocations ([&] { b->write (block, 0, 512); });
            ++writes;
        }
    });

    // The loop goes on until there have been both 30 paints and 4 writes. A slow thread start
    // therefore can't let the test pass without any writes having been counted.
    for (int i = 0; i < 30 || writes.load() < 4; ++i)
    {
        b->read (b->getReadBuffer());
        gonio.paint();
        scope.paint();
    }

    stop = true;
    audio.join();
    EXPECT_EQ (allocations.load(), 0);

    // A picture after the writes shows the written signal: not every dot sits at the centre.
    b->read (b->getReadBuffer());
    gonio.paint();
    // The look is not cleared in this test, so shapes from all paints pile up. The newest picture
    // is the first of the last six.
    const auto& newest = gonio.look.dots[gonio.look.dots.size() - 6].first;
    ASSERT_EQ (newest.getNumRectangles(), 128);
    // Dots are 2 wide, so bounds of exactly 2 would mean that they all share one x position.
    EXPECT_NE (newest.getBounds().getWidth(), 2.0f);
}

TEST (AnalyserDisplaysTest, EventsFromAnotherThreadRefreshOnTheMessageThread)
{
    struct CountingDisplay : public OscilloscopeDisplay
    {
        void refresh() override
        {
            refreshThreads.push_back (std::this_thread::get_id());
        }

        std::vector<std::thread::id> refreshThreads;
    };

    auto b = stereoBuffer (512, 0.0f, 0.0f);
    auto display = std::make_unique<CountingDisplay>();
    display->setEditedObject (b.get());
    // Drops anything recorded while attaching, so that only the event sent below can add an entry.
    display->refreshThreads.clear();

    std::thread writer ([&] { b->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, {}, juce::sendNotificationSync); });
    writer.join();
    // Although the event is sent synchronously, nothing may refresh on the writer's thread. The
    // message loop has not run yet, so the list must still be empty.
    EXPECT_TRUE (display->refreshThreads.empty());

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! display->refreshThreads.empty(); }));
    // The test thread runs the message loop, so its own id is the expected one.
    EXPECT_EQ (display->refreshThreads[0], std::this_thread::get_id());

    // A display destroyed before the hand-over is skipped.
    std::thread late ([&] { b->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, {}, juce::sendNotificationSync); });
    late.join();
    // The display goes while its event is still pending. Running the loop afterwards delivers that
    // event, and the test passes if this gets through without touching the deleted display.
    display.reset();
    brindle::test::runMessageLoopFor (50);
}

TEST (AnalyserDisplaysTest, TheRegistryGivesEachDisplayClassItsEditorAttached)
{
    registerDataEditors();

    struct Case
    {
        int classIndex;
        std::function<bool (ComplexDataUIBase::EditorBase*)> isExpected;
    };

    // Builds a type check from a null pointer that serves only to carry the type and is never
    // dereferenced.
    const auto is = [] (auto* typeTag) {
        using T = std::remove_pointer_t<decltype (typeTag)>;
        return [] (ComplexDataUIBase::EditorBase* e) { return dynamic_cast<T*> (e) != nullptr; };
    };

    const Case cases[] = {
        { 1000, is ((ModPlotter*) nullptr) },
        { 2002, is ((AhdsrGraph*) nullptr) },
        { 3001, is ((SpectrumDisplay*) nullptr) },
        { 3002, is ((OscilloscopeDisplay*) nullptr) },
        { 3003, is ((GoniometerDisplay*) nullptr) },
        { 1234, is ((ModPlotter*) nullptr) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.classIndex);
        SimpleRingBuffer::Ptr b = new SimpleRingBuffer();
        // The class index travels in the property object, so this has to be set before the
        // registry is asked for an editor.
        b->setPropertyObject (new AnySizeProperties (c.classIndex));

        auto editor = EditorRegistry::createEditor (b.get());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (c.isExpected (editor.get()));
        // Beyond the right type, the editor must come back already attached to the buffer it was
        // created for.
        EXPECT_EQ (dynamic_cast<RingBufferComponentBase*> (editor.get())->getRingBuffer(), b.get());
    }
}
} // namespace norvo::test
