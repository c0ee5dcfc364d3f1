#include "engine/data/Table.h"
#include "engine/data/WaveformBroadcaster.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace norvo
{
namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;

struct FixedWaveform : public WaveformBroadcaster
{
    bool getWaveformTableValues (int, float const** table, int& numValues, float& normalise) override
    {
        *table = values;
        numValues = 4;
        normalise = 1.0f;
        return true;
    }

    float values[4] { 0.0f, 1.0f, 0.0f, -1.0f };
};

struct CountingListener : public WaveformBroadcaster::Listener
{
    void waveformChanged (WaveformBroadcaster&) override { ++count; }
    int count = 0;
};
} // namespace

TEST (WaveformBroadcaster, DataEditsRedrawTheDisplaysButAMovingPlayPositionDoesNot)
{
    SampleLookupTable::Ptr table = new SampleLookupTable();
    FixedWaveform waveform;
    CountingListener display;
    waveform.connectToData (table.get());
    waveform.addWaveformListener (&display);

    // Three ticks of the updater pass without a change.
    table->sendComplexDataEvent (EventType::DisplayPosition, 0.5f, juce::sendNotificationSync);
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (display.count, 0);

    table->sendComplexDataEvent (EventType::ContentEdited, 0, juce::sendNotificationSync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return display.count == 1; }));

    // Several changes between two ticks redraw once.
    waveform.triggerWaveformUpdate();
    waveform.triggerWaveformUpdate();
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (display.count, 2);

    waveform.removeWaveformListener (&display);
    waveform.disconnectFromData (table.get());
    EXPECT_EQ (waveform.getDisplayCount(), 1);
    EXPECT_TRUE (waveform.isDisplayInterpolated());
}
} // namespace norvo

namespace norvo
{
namespace
{
// A table of 128 equal values that another thread rewrites under the waveform lock.
struct RewrittenWaveform : public WaveformBroadcaster
{
    bool getWaveformTableValues (int, float const** table, int& numValues, float& normalise) override
    {
        *table = values;
        numValues = size;
        normalise = 1.0f;
        return false;
    }

    void rewrite (float v)
    {
        const juce::SpinLock::ScopedLockType sl (getWaveformLock());

        for (auto& x : values)
            x = v;
    }

    float values[WaveformBroadcaster::BroadcasterPropertyObject::tableSize] {};
    int size = WaveformBroadcaster::BroadcasterPropertyObject::tableSize;
};
} // namespace

TEST (WaveformBroadcaster, ARingBufferItFeedsHoldsOneChannelOfItsTable)
{
    auto waveform = std::make_unique<RewrittenWaveform>();
    waveform->rewrite (0.25f);
    waveform->values[5] = 0.75f;

    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    waveform->connectToData (rb.get());
    rb->setRingBufferSize (2, 4096);
    EXPECT_EQ (rb->getNumChannels(), 1);
    EXPECT_EQ (rb->getBufferLength(), 128);

    auto properties = rb->getPropertyObject();
    ASSERT_NE (properties, nullptr);

    juce::AudioSampleBuffer read (1, 128);
    read.clear();
    properties->transformReadBuffer (read);
    EXPECT_FLOAT_EQ (read.getSample (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (read.getSample (0, 5), 0.75f);
    EXPECT_FALSE (read.hasBeenCleared());

    // The path covers 0 to 1 and spans the target whatever the values.
    const auto path = properties->createPath ({}, {}, { 10.0f, 20.0f, 200.0f, 100.0f }, 0.0);
    EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (10.0f, 20.0f, 200.0f, 100.0f));

    // A table of another length, or a broadcaster gone, leaves the read buffer as it was.
    waveform->size = 64;
    read.clear();
    properties->transformReadBuffer (read);
    EXPECT_TRUE (read.hasBeenCleared());

    waveform = nullptr;
    read.setSample (0, 0, 0.5f);
    properties->transformReadBuffer (read);
    EXPECT_FLOAT_EQ (read.getSample (0, 0), 0.5f);
    EXPECT_EQ (properties->createPath ({}, {}, { 0.0f, 0.0f, 10.0f, 10.0f }, 0.0).getBounds().getWidth(), 0.0f);
}

TEST (WaveformBroadcaster, ACopyNeverMixesTwoVersionsOfATableRewrittenOnAnotherThread)
{
    RewrittenWaveform waveform;
    WaveformBroadcaster::BroadcasterPropertyObject properties (&waveform);
    std::atomic<bool> stop { false };
    std::atomic<int> rewrites { 0 };

    std::thread writer ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            waveform.rewrite ((float) (i % 2));
            ++rewrites;
        }
    });

    juce::AudioSampleBuffer read (1, 128);
    int mixed = 0;

    for (int i = 0; i < 20000 || rewrites.load() < 20000; ++i)
    {
        properties.transformReadBuffer (read);
        const auto first = read.getSample (0, 0);

        for (int s = 1; s < 128; ++s)
            mixed += read.getSample (0, s) != first ? 1 : 0;
    }

    stop = true;
    writer.join();
    EXPECT_EQ (mixed, 0);
}
} // namespace norvo

namespace norvo
{
namespace
{
// A module's waveform whose reads on the message thread can run a step first.
struct ReadWaveform : public FixedWaveform
{
    // Its table and hook are its own parts: reads end before they go.
    ~ReadWaveform() override { stopWaveformUpdates(); }

    bool getWaveformTableValues (int i, float const** table, int& numValues, float& normalise) override
    {
        if (onRead)
            std::exchange (onRead, nullptr)();

        return FixedWaveform::getWaveformTableValues (i, table, numValues, normalise);
    }

    std::function<void()> onRead;
};

struct ToldDisplay : public WaveformBroadcaster::Listener
{
    void waveformChanged (WaveformBroadcaster&) override
    {
        ++count;

        if (onTold)
            std::exchange (onTold, nullptr)();
    }

    std::function<void()> onTold;
    int count = 0;
};

// Deletes a broadcaster on another thread, as a script's builder deletes its module, from inside
// a read on the message thread, and notes whether the deletion ran to its end while the read
// was still inside.
struct DeletedElsewhere
{
    ~DeletedElsewhere()
    {
        if (worker.joinable())
            worker.join();
    }

    void start (std::unique_ptr<WaveformBroadcaster> b)
    {
        worker = std::thread ([this, owned = std::move (b)]() mutable {
            begun = true;
            owned = nullptr;
            done = true;
        });

        for (int i = 0; i < 5000000 && ! begun.load(); ++i)
            std::this_thread::yield();

        // A deletion that does not wait for the read is over within these turns.
        for (int i = 0; i < 200000 && ! done.load(); ++i)
            std::this_thread::yield();

        doneWhileInside = done.load();
    }

    std::thread worker;
    std::atomic<bool> begun { false }, done { false };
    bool doneWhileInside = false;
};

struct ReadCase
{
    const char* what;
    // Starts the read that deletes the broadcaster from inside (through the two hooks).
    std::function<void (ReadWaveform&, ToldDisplay&, SimpleRingBuffer&, std::function<void()> deleteIt)> read;
};
} // namespace

// The broadcaster's module goes on another thread while the message thread reads it: the
// deletion waits for the read, the read touches nothing after, and a fresh broadcaster works.
TEST (WaveformBroadcaster, DeletedElsewhereWhileTheMessageThreadReadsItWaitsForTheRead)
{
    const ReadCase cases[] = {
        { "the update timer telling a display",
          [] (ReadWaveform& w, ToldDisplay& d, SimpleRingBuffer&, std::function<void()> deleteIt) {
              d.onTold = std::move (deleteIt);
              w.triggerWaveformUpdate();
          } },
        { "a ring buffer's path",
          [] (ReadWaveform& w, ToldDisplay&, SimpleRingBuffer& rb, std::function<void()> deleteIt) {
              w.onRead = std::move (deleteIt);
              rb.getPropertyObject()->createPath ({}, {}, { 0.0f, 0.0f, 10.0f, 10.0f }, 0.0);
          } },
        { "a ring buffer's read",
          [] (ReadWaveform& w, ToldDisplay&, SimpleRingBuffer& rb, std::function<void()> deleteIt) {
              w.onRead = std::move (deleteIt);
              juce::AudioSampleBuffer b (1, WaveformBroadcaster::BroadcasterPropertyObject::tableSize);
              rb.getPropertyObject()->transformReadBuffer (b);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
        ToldDisplay display;
        DeletedElsewhere deletion;
        auto waveform = std::make_unique<ReadWaveform>();
        auto& w = *waveform;
        w.connectToData (rb.get());
        w.addWaveformListener (&display);

        c.read (w, display, *rb, [&] { deletion.start (std::move (waveform)); });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return deletion.done.load(); }, 10000))
            << "the deletion never ended";
        EXPECT_FALSE (deletion.doneWhileInside) << "the broadcaster went while the message thread read it";

        // What the ring buffer asks of the gone broadcaster reads nothing.
        EXPECT_EQ (rb->getPropertyObject()->createPath ({}, {}, { 0.0f, 0.0f, 10.0f, 10.0f }, 0.0).getBounds().getWidth(), 0.0f);

        ReadWaveform fresh;
        ToldDisplay freshDisplay;
        fresh.addWaveformListener (&freshDisplay);
        fresh.triggerWaveformUpdate();
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return freshDisplay.count == 1; }))
            << "a fresh broadcaster's display was not told";
        fresh.removeWaveformListener (&freshDisplay);
    }
}
} // namespace norvo
