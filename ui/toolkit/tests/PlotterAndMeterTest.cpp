/*
 * Feeds samples, peaks or mouse events to display components, then reads back their labels, curve
 * paths, menus or painted pixels, with no window on screen. The graph displays take their data
 * from a ring buffer: a test sizes it, fills it, calls refresh and then inspects the result, and a
 * curve read before the refresh would still show the old samples. The level meter has no such
 * buffer and changes with the calls that set its peak. Where a second thread writes or resizes, it
 * is joined before the final state is checked and before the display goes.
 */
#include "engine/core/modulation/Modulation.h"
#include "tests/support/AllocationCounter.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/displays/AnalyserDisplays.h"
#include "ui/toolkit/displays/Plotter.h"
#include "ui/toolkit/displays/VuMeter.h"
#include "ui/toolkit/panels/WaveformComponent.h"
#include "ui/toolkit/tests/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
// A copy of the properties the tests compare, kept by value because the iterator that yields the
// items is gone once the map is returned.
struct MenuItem
{
    juce::String name;
    bool enabled, ticked;
};

// Keys the entries by id, so entries that share an id leave the last one in the map. The iterator
// is not recursive: items inside a sub-menu are not listed.
std::map<int, MenuItem> itemsOf (const juce::PopupMenu& m)
{
    std::map<int, MenuItem> items;

    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        const auto& i = it.getItem();
        items[i.itemID] = { i.text, i.isEnabled, i.isTicked };
    }

    return items;
}

// Adds nothing to Modulation but a public constructor, so that a test can make one from a mode
// alone.
struct TestModulation : public Modulation
{
    explicit TestModulation (Mode m) : Modulation (m) {}
};
} // namespace

// Only mode 0 runs from 0% at the bottom; modes 1 and 2 reach down to -100%. The length of 44100
// is one second at 44.1 kHz, the rate a buffer counts with while no valid one is set.
TEST (PlotterTest, ANewPlotterHoldsOneSecondAndLabelsByMode)
{
    struct Case
    {
        int mode;
        const char* bottom;
    };

    const Case cases[] = { { 0, "0%" }, { 1, "-100%" }, { 2, "-100%" } };

    for (const auto& c : cases)
    {
        Plotter p (nullptr);
        p.setPlotterMode (c.mode);
        EXPECT_EQ (p.getRingBuffer()->getNumChannels(), 1);
        EXPECT_EQ (p.getRingBuffer()->getBufferLength(), 44100);
        EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 380, 200));
        EXPECT_EQ (p.getTopLabel(), "100%");
        EXPECT_EQ (p.getBottomLabel(), c.bottom);
    }
}

// The ids of the length items are seconds, and the buffer length is id times sample rate. At 44100
// Hz four seconds would need 176,400 samples, so item 4 is disabled; at 32000 Hz they need 128,000
// and fit. A rate of -1 counts as 44100, which makes two seconds 88,200.
TEST (PlotterTest, TheMenuTicksTheLengthInForceAndDisablesLengthsTheBufferCannotHold)
{
    struct Case
    {
        double rate;
        int chosen;
        int length;
        std::map<int, std::pair<bool, bool>> items; // id: enabled, ticked
    };

    // The buffer holds at most 131,072 samples.
    const Case cases[] = {
        { -1.0, 2, 88200, { { 1, { true, false } }, { 2, { true, true } }, { 4, { false, false } } } },
        { 44100.0, 1, 44100, { { 1, { true, true } }, { 2, { true, false } }, { 4, { false, false } } } },
        { 48000.0, 2, 96000, { { 1, { true, false } }, { 2, { true, true } }, { 4, { false, false } } } },
        { 32000.0, 4, 128000, { { 1, { true, false } }, { 2, { true, false } }, { 4, { true, true } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Plotter p (nullptr);
        p.getRingBuffer()->setSamplerate (c.rate);
        // The rate is set before the choice because the choice turns seconds into samples with it.
        // The menu is created afterwards, since its ticks and enabled states describe the buffer
        // at that moment.
        p.handleMenuResult (c.chosen);
        EXPECT_EQ (p.getRingBuffer()->getBufferLength(), c.length);

        const auto items = itemsOf (p.createMenu());

        for (const auto& [id, state] : c.items)
        {
            EXPECT_EQ (items.at (id).enabled, state.first) << items.at (id).name;
            EXPECT_EQ (items.at (id).ticked, state.second) << items.at (id).name;
        }

        // Freeze starts unticked on a new plotter and is ticked after one choice, whatever length
        // was chosen before.
        EXPECT_FALSE (items.at (Plotter::Freeze).ticked);
        p.handleMenuResult (Plotter::Freeze);
        EXPECT_TRUE (itemsOf (p.createMenu()).at (Plotter::Freeze).ticked);
    }
}

TEST (PlotterTest, TheHoverReadoutFollowsTheMouseUntilALeftClickPinsIt)
{
    Plotter p (nullptr);
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // Builds an event as if the mouse were over the plotter: pos serves as the current and as the
    // mouse-down position, with one click and no drag. Calling the handlers with it needs no
    // window and no real pointer.
    const auto at = [&] (juce::Point<float> pos, juce::ModifierKeys mods = {}) {
        return juce::MouseEvent (mouse, pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &p, &p, juce::Time(), pos, juce::Time(), 1, false);
    };

    // The readout box is filled with the curve's top colour, 0x88ffffff.
    const auto boxCornerLit = [&] {
        // The image starts fully transparent, so alpha at (1, 1) comes from what paint draws
        // there. The box's alpha is 0x88, well over the threshold of 0x40, which leaves room for
        // fainter drawing in the corner when no box is shown.
        juce::Image image (juce::Image::ARGB, 380, 200, true);
        juce::Graphics g (image);
        p.paint (g);
        return image.getPixelAt (1, 1).getAlpha() > 0x40;
    };

    EXPECT_FALSE (boxCornerLit());

    // Near the top-left corner the box is drawn at (0, 0).
    p.mouseMove (at ({ 5.0f, 5.0f }));
    EXPECT_TRUE (boxCornerLit());

    p.mouseExit (at ({ -5.0f, -5.0f }));
    EXPECT_FALSE (boxCornerLit());

    // After the click neither leaving the plotter nor moving to (300, 150) may disturb the box.
    // Without the pin, the exit would hide it and the move would take it away from the corner.
    p.mouseMove (at ({ 5.0f, 5.0f }));
    p.mouseDown (at ({ 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier));
    p.mouseExit (at ({ -5.0f, -5.0f }));
    p.mouseMove (at ({ 300.0f, 150.0f }));
    EXPECT_TRUE (boxCornerLit());
}

TEST (PlotterTest, AModulationPlotsIntoItsPlotterUntilThePlotterGoes)
{
    TestModulation m (Modulation::PitchMode);
    auto p = std::make_unique<Plotter> (nullptr);
    // Connecting the two also passes the mode on: the plotter was never given one here, yet its
    // bottom label becomes that of a pitch modulation.
    m.setPlotter (p.get());
    EXPECT_EQ (p->getBottomLabel(), "-100%");

    float values[64];
    std::fill (values, values + 64, 0.5f);

    // The audio thread's write allocates nothing.
    std::thread audio ([&] { EXPECT_EQ (countAllocations ([&] { m.plotValues (values, 0, 64); }), 0); });
    // The join comes before the write index is read, so that all 64 values are in and the two
    // threads do not touch the buffer together.
    audio.join();
    EXPECT_EQ (p->getRingBuffer()->getWriteIndex(), 64);

    // Destroying the plotter must clear the modulation's pointer to it. The plotValues call after
    // that has no expectation of its own: it passes by returning without using the plotter that is
    // gone.
    p.reset();
    EXPECT_EQ (m.getPlotter(), nullptr);
    m.plotValues (values, 0, 64);
}

TEST (PlotterTest, WritersOnAnotherThreadMeetPaintsAndTheEnd)
{
    auto p = std::make_unique<Plotter> (nullptr);
    std::atomic<bool> stop { false };
    std::atomic<int> allocations { 0 }, writes { 0 };

    std::thread audio ([&] {
        float block[128] = {};

        while (! stop)
        {
            allocations += countAllocations ([&] { p->addValues (block, 0, 128); });
            ++writes;
        }
    });

    // At least 20 paints, and more until the writer has finished 4 blocks. A writer thread that
    // starts late would otherwise be stopped before it wrote, and the allocation count of 0 would
    // prove nothing.
    for (int i = 0; i < 20 || writes.load() < 4; ++i)
    {
        p->getRingBuffer()->read (p->getRingBuffer()->getReadBuffer());
        p->refresh();
        juce::Image image (juce::Image::ARGB, 380, 200, true);
        juce::Graphics g (image);
        p->paint (g);
    }

    // The writer uses the plotter through a reference, so it has to end before the plotter is
    // destroyed at the end of the test.
    stop = true;
    audio.join();
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_GT (p->getRingBuffer()->getWriteIndex(), 0);
}

// A modulation plotter 132 pixels wide over 4,096 samples.
struct ModPlotterTest : public ::testing::Test
{
    ModPlotterTest()
    {
        b->setPropertyObject (new ModPlotterPropertyObject());
        b->setRingBufferSize (1, 4096);
        m.setSize (132, 80);
        m.setEditedObject (b.get());
    }

    // Declared before the plotter, so it is destroyed after it.
    SimpleRingBuffer::Ptr b = new SimpleRingBuffer();
    ModPlotter m;
};

TEST_F (ModPlotterTest, DrawsOneColumnPerPixelGroup)
{
    // The samples go straight into the read buffer, with no write and no event, so refresh has to
    // build the curve from what lies there.
    juce::FloatVectorOperations::fill (b->getReadBuffer().getWritePointer (0), 0.5f, 4096);
    m.refresh();

    // 4096 samples over 128 pixels: 128 columns of 32, then the line back to the bottom.
    const auto lines = linesOf (m.getCurve());
    ASSERT_EQ (lines.size(), 129u);
    // A margin of 2 pixels leaves 128 by 76 of the 132 by 80. A value of 0.5 lies 38 pixels down
    // the inner height, so the first column ends at y = 38 + 2 = 40; the last is at x = 2 + 127 =
    // 129.
    EXPECT_EQ (lines[0].to, juce::Point<float> (2.0f, 38.0f + 2.0f));
    EXPECT_EQ (lines[127].to.x, 129.0f);
}

TEST_F (ModPlotterTest, ANegativeValueMakesItBipolarForGoodAndTheRangeOnlyGrows)
{
    auto* data = b->getReadBuffer().getWritePointer (0);

    struct Step
    {
        float low, high;
        bool bipolar;
        juce::Range<float> range;
    };

    // The steps run in order on one plotter. The third has the samples of the first but keeps the
    // bipolar range the second brought in, and in the first a peak of 0.5 does not shrink the
    // range below 1.
    const Step steps[] = {
        { 0.0f, 0.5f, false, { 0.0f, 1.0f } },
        { -1.0f, 1.0f, true, { -1.0f, 1.0f } },
        { 0.0f, 0.5f, true, { -1.0f, 1.0f } },
    };

    for (const auto& s : steps)
    {
        // Low and high alternate from sample to sample, so that every column of 32 samples
        // contains both.
        for (int i = 0; i < 4096; ++i)
            data[i] = i % 2 == 0 ? s.low : s.high;

        m.refresh();
        EXPECT_EQ (m.isBipolar(), s.bipolar);
        EXPECT_EQ (m.getValueRange(), s.range);
    }
}

namespace
{
// A display's buffer, how it refreshes and what it shows.
struct Shown
{
    // The same object the display is attached to; the test resizes and writes it from outside
    // while refresh and shows go through the display.
    SimpleRingBuffer::Ptr buffer;
    std::function<void()> refresh;
    std::function<juce::String()> shows;
};

// An analyser display of 100 by 60 that refreshes by painting into an image through a look that
// records the drawing: it shows what seen makes of a paint's record.
template <typename Display>
Shown paintedDisplay (std::vector<std::shared_ptr<juce::Component>>& keep, std::function<juce::String (const RecordingDisplayLook&)> seen)
{
    auto d = std::make_shared<Display>();
    // The display is handed a raw pointer to the look, so the closures below share ownership of it
    // for as long as they can paint.
    auto look = std::make_shared<RecordingDisplayLook>();
    SimpleRingBuffer::Ptr b = new SimpleRingBuffer();
    d->setEditorLookAndFeel (look.get(), false);
    d->setSize (100, 60);
    d->setEditedObject (b.get());
    keep.push_back (d);

    auto paint = [d, look] {
        // Drops the record of the previous paint, so that seen judges the drawing of a single one.
        look->clear();
        juce::Image image (juce::Image::ARGB, d->getWidth(), d->getHeight(), true);
        juce::Graphics g (image);
        d->paint (g);
    };

    return Shown { b, paint, [paint, look, seen] {
                      paint();
                      return seen (*look);
                  } };
}
} // namespace

// A script's thread resizes a display's buffer again and again while the display refreshes on
// this thread: once the resizes end, the display shows the samples last written at the last size.
TEST (RingBufferDisplays, ADisplayRefreshingWhileAnotherThreadResizesShowsTheLastSamples)
{
    struct Case
    {
        const char* name;
        std::function<Shown (std::vector<std::shared_ptr<juce::Component>>&)> make;
        // The resizer alternates between the two; the second is the size in force before it starts
        // and after it ends.
        int sizes[2];
        const char* expected;
    };

    // Each display's first line, its table, its path's or its newest dots' bounds, from samples of 0.5
    // over the last size.
    const Case cases[] = {
        { "modulation plotter",
          [] (auto& keep) {
              auto m = std::make_shared<ModPlotter>();
              SimpleRingBuffer::Ptr b = new SimpleRingBuffer();
              b->setPropertyObject (new ModPlotterPropertyObject());
              m->setSize (132, 80);
              m->setEditedObject (b.get());
              keep.push_back (m);
              return Shown { b, [m] { m->refresh(); }, [m] { return juce::String (linesOf (m->getCurve()).at (0).to.y); } };
          },
          { 8192, 4096 },
          "40" },
        { "plotter",
          [] (auto& keep) {
              auto p = std::make_shared<Plotter> (nullptr);
              keep.push_back (p);
              const auto& curve = p->getCurve();
              // The curve is held by reference, which stays valid because p is captured next to
              // it. Samples of 0.5 on a scale from 0 to 1 lie halfway down the height of 200,
              // hence 100.
              return Shown { p->getRingBuffer(), [p] { p->refresh(); },
                             [p, &curve] { return juce::String (curve.getBounds().getWidth()) + " " + juce::String (linesOf (curve).at (2).to.y); } };
          },
          { 8192, 4096 },
          "380 100" },
        { "waveform",
          [] (auto& keep) {
              auto w = std::make_shared<WaveformComponent>();
              SimpleRingBuffer::Ptr b = new SimpleRingBuffer();
              w->setSize (2, 42);
              w->setEditedObject (b.get());
              keep.push_back (w);
              return Shown { b, [w] { w->refresh(); }, [w] { return juce::String (w->getNumTableValues()); } };
          },
          { 8192, 4096 },
          "4096" },
        { "oscilloscope",
          [] (auto& keep) {
              return paintedDisplay<OscilloscopeDisplay> (keep, [] (const RecordingDisplayLook& look) {
                  return look.paths.empty() ? juce::String ("none") : look.paths.back().getBounds().toString();
              });
          },
          { 8192, 4096 },
          "0 0 100 60" },
        { "goniometer",
          [] (auto& keep) {
              // Index 0 picks out the newest dots. Their top of 8.7868 is the centre line at 30
              // less 0.5 * sqrt (2) * 30 = 21.2132.
              return paintedDisplay<GoniometerDisplay> (keep, [] (const RecordingDisplayLook& look) {
                  for (const auto& [dots, index] : look.dots)
                      if (index == 0)
                          return dots.getBounds().toString();

                  return juce::String ("none");
              });
          },
          { 8192, 4096 },
          "50 8.7868 2 2" },
        { "AHDSR graph",
          [] (auto& keep) {
              auto g = std::make_shared<AhdsrGraph>();
              SimpleRingBuffer::Ptr b = new SimpleRingBuffer();
              b->setPropertyObject (new AnySizeProperties (2002));
              // A margin of 3 on each side leaves 200 by 100, and the envelope's path takes the
              // full 100 in height.
              g->setSize (206, 106);
              g->setEditedObject (b.get());
              keep.push_back (g);
              return Shown { b, [g] { g->refresh(); }, [g] { return g->getEnvelopePath().getBounds().toString(); } };
          },
          { 4096, AhdsrGraph::numDisplayValues },
          "3 3 161.805 100" },
    };

    for (const auto& c : cases)
    {
        std::vector<std::shared_ptr<juce::Component>> keep;
        const auto shown = c.make (keep);
        auto& rb = *shown.buffer;
        rb.setRingBufferSize (1, c.sizes[1]);
        std::atomic<bool> done { false };

        std::thread resizer ([&] {
            for (int i = 0; i < 300; ++i)
                rb.setRingBufferSize (1, c.sizes[i % 2]);

            // Repeats the last size outright, so that the end state does not depend on the loop's
            // count being even.
            rb.setRingBufferSize (1, c.sizes[1]);
            // Set after the last resize, so refreshes go on for as long as sizes can still change.
            done = true;
        });

        while (! done.load())
            shown.refresh();

        resizer.join();

        // Written after the join, as a resize that came later could discard the samples. The event
        // and the refresh are then called directly, so the result waits for no timer or message
        // loop.
        juce::AudioSampleBuffer half (1, c.sizes[1]);
        juce::FloatVectorOperations::fill (half.getWritePointer (0), 0.5f, c.sizes[1]);
        rb.write (half, 0, c.sizes[1]);
        rb.onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, {});
        shown.refresh();
        EXPECT_EQ (shown.shows(), c.expected) << c.name;
    }
}

// A meter starts at 0 dB and falls by at most 3 dB per setPeak until it meets the new peak. For a
// gain of 0.5 the third step would give -9 dB, so it stops at -6.0206. On the linear scale the
// same gain lies at -50, so the fall goes on.
TEST (VuMeterTest, StereoPeaksFallByThreeDecibelsPerUpdate)
{
    struct Case
    {
        bool linear;
        float gain;
        std::vector<float> decibels;
    };

    // 20 log10 (0.5) = -6.0206
    const Case cases[] = {
        { false, 0.5f, { -3.0f, -6.0f, -6.0206f, -6.0206f } },
        { false, 0.0f, { -3.0f, -6.0f, -9.0f } },
        { true, 0.5f, { -3.0f, -6.0f, -9.0f } },
    };

    for (const auto& c : cases)
    {
        VuMeter meter (VuMeter::StereoHorizontal);
        meter.setLinearScale (c.linear);

        for (auto expected : c.decibels)
        {
            meter.setPeak (c.gain, c.gain);
            EXPECT_NEAR (meter.getLeftValue(), expected, 1.0e-4f);
            EXPECT_NEAR (meter.getRightValue(), expected, 1.0e-4f);
        }
    }

    VuMeter falling (VuMeter::StereoVertical);

    // Forty updates can fall 120 dB, enough to reach the floor and stop exactly there. The right
    // channel's NaN has to count as silence and not stick in the meter.
    for (int i = 0; i < 40; ++i)
        falling.setPeak (0.0f, std::nanf (""));

    EXPECT_EQ (falling.getLeftValue(), VuMeter::floorDb);
    EXPECT_EQ (falling.getRightValue(), VuMeter::floorDb);

    VuMeter linear (VuMeter::StereoHorizontal);
    linear.setLinearScale (true);

    // Seventeen steps of 3 reach -50, as 16 * 3 = 48 and the next is cut short; the remaining
    // three show that it stays.
    for (int i = 0; i < 20; ++i)
        linear.setPeak (0.5f);

    EXPECT_EQ (linear.getLeftValue(), -50.0f);
}

TEST (VuMeterTest, TheDefaultDrawingFollowsTheValues)
{
    // A 100 x 20 stereo meter at 0 dB has segments at x = 3, 6, ... 99 (33 of them).
    VuMeter full (VuMeter::StereoHorizontal);
    // No peak is set, so the meter still shows its starting value of 0 dB and all the segments are
    // lit.
    full.setSize (100, 20);
    full.setLedColour (juce::Colour (0x0090bbb8));

    juce::Image image (juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g (image);
        full.paint (g);
    }

    // A one-pixel line between two pixel columns lights both: count the lit runs.
    int segments = 0;
    bool lit = false;

    for (int x = 0; x < 100; ++x)
    {
        const auto isLit = image.getPixelAt (x, 5).getBrightness() > 0.3f;
        // Counts changes from dark to lit. The line at x = 3 may light columns 2 and 3, and column
        // 4 is dark before the next, so a pair counts once.
        segments += isLit && ! lit ? 1 : 0;
        lit = isLit;
    }

    EXPECT_EQ (segments, 33);

    // The mono bar with an invisible LED colour draws nothing over the background.
    VuMeter mono (VuMeter::MonoHorizontal);
    mono.setSize (100, 20);
    mono.setPeak (1.0f);
    juce::Image monoImage (juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g (monoImage);
        mono.paint (g);
    }
    // At full level the bar would cover the centre, so plain black there shows that nothing was
    // drawn over the background.
    EXPECT_EQ (monoImage.getPixelAt (50, 10), juce::Colour (0xff000000));
}
} // namespace norvo::test
