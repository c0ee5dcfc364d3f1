#include "engine/data/SliderPackData.h"
#include "base/Base64Text.h"
#include "engine/data/tests/DataEventRecorder.h"
#include "engine/data/tests/HeldPackEdit.h"
#include "engine/data/tests/MixedSetFinder.h"
#include "engine/data/tests/PackSettingsWriter.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageThreadLatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <thread>

namespace norvo
{
using EventType = ComplexDataUIUpdaterBase::EventType;

namespace
{
struct PackListener : public SliderPackData::Listener
{
    void sliderPackChanged (SliderPackData* p, int index) override { changes.add (index); }
    void sliderAmountChanged (SliderPackData* p) override { ++amountChanges; }
    void displayedIndexChanged (SliderPackData* p, int index) override { displayed.add (index); }

    juce::Array<int> changes, displayed;
    int amountChanges = 0;
};
} // namespace

TEST (SliderPackData, DefaultsAndOutOfRangeReads)
{
    SliderPackData::Ptr p = new SliderPackData();
    EXPECT_EQ (p->getNumSliders(), 16);
    EXPECT_EQ (p->getValue (0), 1.0f);
    EXPECT_EQ (p->getValue (-1), 1.0f);
    EXPECT_EQ (p->getValue (16), 1.0f);
    EXPECT_EQ (p->getDisplayedIndex(), -1);
    EXPECT_DOUBLE_EQ (p->getStepSize(), 0.01);
}

TEST (SliderPackData, SetValueCleansAndNotifiesOnce)
{
    SliderPackData::Ptr p = new SliderPackData();
    PackListener l;
    l.connectToSliderPack (p.get());

    p->setValue (3, std::numeric_limits<float>::quiet_NaN(), juce::sendNotificationSync);
    EXPECT_EQ (p->getValue (3), 0.0f);
    EXPECT_EQ (l.changes, juce::Array<int> ({ 3 }));
    EXPECT_EQ (l.displayed.size(), 1);

    juce::Array<float> five { 0.1f, 0.2f, std::numeric_limits<float>::infinity(), 0.4f, 0.5f };
    p->setFromFloatArray (five, juce::sendNotificationSync);
    EXPECT_EQ (p->getValue (2), 0.0f);
    EXPECT_EQ (p->getValue (4), 0.5f);
    EXPECT_EQ (p->getValue (5), 1.0f);
    EXPECT_EQ (l.changes.getLast(), -1);
}

TEST (SliderPackData, AnEmptyArrayLeavesEverySliderAsItWas)
{
    for (const bool useUndo : { false, true })
    {
        juce::UndoManager um;
        SliderPackData::Ptr p = new SliderPackData();
        p->setUndoManager (&um);
        p->setValue (3, 0.5f, juce::dontSendNotification);

        juce::Array<float> none;
        p->setFromFloatArray (none, juce::sendNotificationSync, useUndo);
        EXPECT_EQ (p->getNumSliders(), 16) << useUndo;
        EXPECT_EQ (p->getValue (3), 0.5f) << useUndo;
    }
}

TEST (SliderPackData, UndoRestoresTheOldValue)
{
    juce::UndoManager um;
    SliderPackData::Ptr p = new SliderPackData();
    p->setUndoManager (&um);
    PackListener l;
    l.connectToSliderPack (p.get());

    um.beginNewTransaction();
    p->setValue (5, 0.25f, juce::sendNotificationSync, true);
    EXPECT_EQ (p->getValue (5), 0.25f);

    um.undo();
    EXPECT_EQ (p->getValue (5), 1.0f);
    EXPECT_EQ (l.changes, juce::Array<int> ({ 5, 5 }));

    // The action fails once the pack is gone, and the undo manager drops its history.
    p = nullptr;
    um.redo();
    EXPECT_FALSE (um.canUndo());
}

TEST (SliderPackData, ResizingKeepsValuesAndAddsTheDefault)
{
    SliderPackData::Ptr p = new SliderPackData();
    PackListener l;
    l.connectToSliderPack (p.get());

    p->setNumSliders (16);
    p->setNumSliders (0);
    EXPECT_EQ (l.amountChanges, 0);

    p->setValue (15, 0.5f, juce::dontSendNotification);
    p->setDefaultValue (0.0f);
    p->setNumSliders (20);
    EXPECT_EQ (p->getNumSliders(), 20);
    EXPECT_EQ (p->getValue (15), 0.5f);
    EXPECT_EQ (p->getValue (19), 0.0f);
    EXPECT_EQ (l.amountChanges, 1);
}

// Every caller (a script, a node's tree, a component property) hands the pack its count; one past
// what an editor can show must not become that many values, nor that much preallocated storage.
TEST (SliderPackData, ACountOrPreallocationPastTheLimitIsRefusedAndChangesNothing)
{
    struct Case
    {
        int count;
        bool taken;
    };

    const Case cases[] = { { 1, true }, { 24, true }, { SliderPackData::maxNumSliders, true }, { SliderPackData::maxNumSliders + 1, false }, { 100000000, false }, { std::numeric_limits<int>::max(), false }, { 0, false }, { -4, false } };

    for (const bool preallocated : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.count) + (preallocated ? " preallocated" : ""));
            SliderPackData::Ptr p = new SliderPackData();
            PackListener l;
            l.connectToSliderPack (p.get());

            if (preallocated)
            {
                // Zero or less ends preallocation, which is no refusal.
                EXPECT_EQ (p->setUsePreallocatedLength (c.count), c.taken || c.count <= 0);
                EXPECT_EQ (p->getPreallocatedLength(), c.taken ? c.count : 0);
                EXPECT_EQ (p->getNumSliders(), c.taken ? juce::jmin (16, c.count) : 16);
                continue;
            }

            EXPECT_EQ (p->setNumSliders (c.count), c.taken);
            EXPECT_EQ (p->getNumSliders(), c.taken ? c.count : 16);
            EXPECT_EQ (l.amountChanges, c.taken && c.count != 16 ? 1 : 0);
        }
}

TEST (SliderPackData, TextFormRoundTripsAndRefusesBadText)
{
    SliderPackData::Ptr p = new SliderPackData();
    p->setNumSliders (1);
    EXPECT_TRUE (p->toBase64().startsWith ("4."));

    juce::Array<float> values { 0.25f };
    p->setFromFloatArray (values, juce::dontSendNotification);
    p->setNumSliders (3);
    const auto text = p->exportContentAsString();

    SliderPackData::Ptr restored = new SliderPackData();
    EXPECT_TRUE (restored->restoreContentFromString (text));
    ASSERT_EQ (restored->getNumSliders(), 3);
    EXPECT_EQ (restored->getValue (0), 0.25f);

    for (auto bad : { "", "nonsense", "3.AAAA", "7.AAAAAAAAA", "-4.AAAAAA" })
    {
        EXPECT_FALSE (restored->restoreContentFromString (bad)) << bad;
        EXPECT_EQ (restored->getNumSliders(), 3);
        EXPECT_EQ (restored->getValue (0), 0.25f);
    }

    // Seven bytes give one slider; stored NaN and infinity come back as 0.
    const float stored[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() };
    EXPECT_TRUE (restored->fromBase64 (juce::MemoryBlock (stored, 7).toBase64Encoding()));
    EXPECT_EQ (restored->getNumSliders(), 1);
    EXPECT_EQ (restored->getValue (0), 0.0f);

    EXPECT_TRUE (restored->fromBase64 (juce::MemoryBlock (stored, 8).toBase64Encoding()));
    EXPECT_EQ (restored->getValue (1), 0.0f);
}

TEST (SliderPackData, PreallocationKeepsTheAddress)
{
    SliderPackData::Ptr p = new SliderPackData();
    p->setValue (2, 0.5f, juce::dontSendNotification);
    p->setUsePreallocatedLength (32);
    EXPECT_EQ (p->getNumSliders(), 16);

    const float* address = p->getDataBuffer()->getReadPointer();
    p->setNumSliders (40);
    EXPECT_EQ (p->getNumSliders(), 32);
    EXPECT_EQ (p->getValue (2), 0.5f);
    EXPECT_EQ (p->getValue (20), 0.0f);
    EXPECT_EQ (p->getDataBuffer()->getReadPointer(), address);

    // A buffer given while preallocated is copied, not shared.
    VariantBuffer::Ptr external = new VariantBuffer (4);
    p->setFromArrayOrBuffer (juce::var (external.get()));
    EXPECT_EQ (p->getNumSliders(), 4);
    external->setSample (0, 0.75f);
    EXPECT_EQ (p->getValue (0), 0.0f);

    // Ending preallocation keeps the values; a view held from before stays readable.
    auto oldView = p->getDataBuffer();
    p->setUsePreallocatedLength (0);
    EXPECT_EQ (p->getNumSliders(), 4);
    EXPECT_EQ (oldView->getSize(), 4);
    EXPECT_EQ (oldView->getReadPointer()[1], 0.0f);

    // Without preallocation a buffer is shared: writes through it reach the pack silently.
    p->setFromArrayOrBuffer (juce::var (external.get()));
    external->setSample (1, 0.125f);
    EXPECT_EQ (p->getValue (1), 0.125f);
}

TEST (SliderPackData, AReplaceIsSentAtOnceAndALaterEditAtTheTick)
{
    PooledUIUpdater updater;
    SliderPackData::Ptr p = new SliderPackData();
    p->setGlobalUIUpdater (&updater);
    PackListener l;
    l.connectToSliderPack (p.get());

    // Each delivery of a content event is followed by the display position.
    p->setNumSliders (8);
    EXPECT_EQ (l.amountChanges, 1);
    EXPECT_EQ (l.displayed.size(), 1);

    p->setValue (2, 0.5f, juce::sendNotificationAsync);
    p->setValue (4, 0.5f, juce::sendNotificationAsync);
    EXPECT_TRUE (l.changes.isEmpty());

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! l.changes.isEmpty(); }, 1000));
    brindle::test::runMessageLoopFor (70);
    EXPECT_EQ (l.changes, juce::Array<int> ({ 4 }));
    EXPECT_EQ (l.amountChanges, 1);
    EXPECT_EQ (l.displayed.size(), 2);
}

// Every read that takes no lock, made while another thread holds an edit open (half written, or
// the buffer swapped for a smaller or larger one), gives the whole set from before it, without a
// lock waited for or an allocation; once the edit ends the same reads give its values. A read
// that waited would hang here, so the reads run bounded.
TEST (SliderPackData, ReadsMeetingAnEditOnAnotherThreadGetTheWholeSetFromBefore)
{
    for (const auto kind : test::HeldPackEdit::allKinds)
    {
        SCOPED_TRACE (test::HeldPackEdit::nameOf (kind));
        SliderPackData::Ptr p = new SliderPackData();
        p->setNumSliders (8);

        for (int i = 0; i < 8; ++i)
            p->setValue (i, 0.1f * (float) (i + 1), juce::dontSendNotification);

        const auto before = test::HeldPackEdit::valuesOf (*p);
        const auto after = test::HeldPackEdit::after (kind, before, 0.9f);

        struct Seen
        {
            std::vector<float> copied = std::vector<float> (SliderPackData::maxNumSliders, -1.0f);
            int numCopied = -1, numSliders = -1, numTaken = -1, allocations = -1, locks = -1;
            bool copiedWhole = false, lastInside = false, firstInside = false;
            float last = -1.0f, first = -1.0f, viaGetValue = -1.0f;
            std::vector<float> taken;
            SliderPackBlockReader reader;
        };

        const auto readAll = [&p] (Seen& s) {
            s.locks = test::countLocks ([&] {
                s.allocations = test::countAllocations ([&] {
                    s.copiedWhole = p->copyWholeValues (s.copied.data(), (int) s.copied.size(), s.numCopied);
                    s.lastInside = p->readValue (7, s.last);
                    s.firstInside = p->readValue (0, s.first);
                    s.viaGetValue = p->getValue (0);
                    s.numSliders = p->getNumSliders();
                    s.reader.take (*p);
                });
            });

            s.taken.assign (s.reader.getValues(), s.reader.getValues() + s.reader.getNumValues());
            return true;
        };

        Seen during, later;

        {
            test::HeldPackEdit edit (*p, kind, 0.9f);
            brindle::test::callWithin (std::chrono::seconds (30), [&] { return readAll (during); });
        }

        brindle::test::callWithin (std::chrono::seconds (30), [&] { return readAll (later); });

        EXPECT_LE (during.locks, 0);
        EXPECT_EQ (during.allocations, 0);
        EXPECT_TRUE (during.copiedWhole);
        EXPECT_EQ (std::vector<float> (during.copied.begin(), during.copied.begin() + juce::jmax (0, during.numCopied)), before);
        EXPECT_EQ (during.taken, before);
        EXPECT_EQ (during.numSliders, 8);
        EXPECT_TRUE (during.lastInside);
        EXPECT_EQ (during.last, before[7]);
        EXPECT_EQ (during.first, before[0]);
        EXPECT_EQ (during.viaGetValue, before[0]);

        EXPECT_EQ (std::vector<float> (later.copied.begin(), later.copied.begin() + juce::jmax (0, later.numCopied)), after);
        EXPECT_EQ (later.taken, after);
        EXPECT_EQ (later.numSliders, (int) after.size());
        EXPECT_EQ (later.lastInside, after.size() > 7);
        EXPECT_EQ (later.first, after[0]);
    }
}

// A script's thread sets the range with its step, the default and the flags again and again while
// another thread, as the audio thread would, reads them: each read is one whole setting, takes no
// lock and allocates nothing, and once the script is done its last setting is what is read.
TEST (SliderPackData, SettingsSetOnAnotherThreadAreReadWholeAndTheLastArrives)
{
    SliderPackData::Ptr p = new SliderPackData();
    test::PackSettingsWriter script (*p);

    constexpr int numReads = 20000;
    int torn = 0, allocations = 0, locks = 0;

    const auto read = [&] {
        allocations += test::countAllocations ([&] {
            const auto r = p->getValueRange();
            const auto range = p->getRange();
            const bool whole = test::PackSettingsWriter::isOneSetting (r.minimum, r.maximum, r.stepSize)
                               && range.getEnd() == 2.0 * range.getStart() + 1.0;
            torn += whole ? 0 : 1;
            p->getStepSize();
            p->getDefaultValue();
            p->getValue (-1);
            p->isFlashActive();
            p->isValueOverlayShown();
        });
    };

    for (int n = 0; n < numReads; ++n)
        locks += juce::jmax (0, test::countLocks (read));

    const int last = script.stop();
    EXPECT_EQ (torn, 0) << "of " << numReads << " reads";
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);

    ASSERT_GE (last, 0);
    test::PackSettingsWriter::expectSetting (*p, last);
}

// The preallocation is switched on and off on one thread (a script) while another resizes and
// restores the pack (an editor, a preset): each finds the storage and its length in step, and
// the last length set arrives, with the pack a view of its storage.
// The editor writes a slider on the message thread while a script resizes the pack or switches
// its preallocation on its own: a value written before the change ends is in the changed pack,
// never lost to the copy the change made before it.
TEST (SliderPackData, AValueWrittenWhileAnotherThreadResizesIsKept)
{
    const struct
    {
        const char* name;
        std::function<void (SliderPackData&, int)> change;
    } cases[] = {
        { "control", nullptr },
        { "resized", [] (SliderPackData& p, int i) { p.setNumSliders (16 + (i & 1)); } },
        { "preallocation switched", [] (SliderPackData& p, int i) { p.setUsePreallocatedLength ((i & 1) * 32); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SliderPackData::Ptr p = new SliderPackData();
        std::atomic<bool> done { false };

        std::thread script ([&] {
            for (int i = 0; c.change != nullptr && ! done.load(); ++i)
                c.change (*p, i);
        });

        int numLost = 0;

        for (int i = 1; i <= 20000; ++i)
        {
            const auto v = (float) (i % 1000) / 1000.0f + 0.0005f;
            p->setValue (3, v, juce::dontSendNotification, false);
            numLost += p->getValue (3) == v ? 0 : 1;
        }

        done = true;
        script.join();
        EXPECT_EQ (numLost, 0);
        EXPECT_EQ (p->getValue (3), 0.0005f);
    }
}

TEST (SliderPackData, PreallocationSwitchedWhileAnotherThreadResizesAndRestoresArrivesWhole)
{
    SliderPackData::Ptr p = new SliderPackData();
    juce::Array<float> twenty;
    twenty.insertMultiple (0, 0.5f, 20);
    const auto text = Base64Text::encode (twenty.begin(), sizeof (float) * (size_t) twenty.size());

    constexpr int numRounds = 2000;
    std::atomic<bool> done { false };

    std::thread script ([&] {
        for (int i = 0; i < numRounds; ++i)
            p->setUsePreallocatedLength (i % 2 == 0 ? 0 : 32);

        done = true;
    });

    for (int i = 0; ! done.load(); ++i)
    {
        if (i % 3 == 0)
            p->setNumSliders (8 + i % 8);
        else if (i % 3 == 1)
            p->fromBase64 (text);
        else
            p->setFromArrayOrBuffer (juce::var (juce::Array<juce::var> { 0.25, 0.25, 0.25 }));
    }

    script.join();
    ASSERT_EQ (p->getPreallocatedLength(), 32);

    // Bound to the storage: a resize past its length stops there, at one address.
    const float* address = p->getDataBuffer()->getReadPointer();
    p->setNumSliders (40);
    EXPECT_EQ (p->getNumSliders(), 32);
    EXPECT_EQ (p->getDataBuffer()->getReadPointer(), address);
}

// Code inside an edit (a listener, an undo step, a resize made in the scope) reads what the edit
// wrote so far, not the copy kept for the other threads.
TEST (SliderPackData, TheThreadInsideAnEditReadsWhatItHasWritten)
{
    SliderPackData::Ptr p = new SliderPackData();
    p->setNumSliders (4);
    const SpinReadWriteLock::WriteScope lock (p->getDataLock());
    const SliderPackData::ValueWriteScope scope (*p);

    p->setValue (1, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (p->getValue (1), 0.5f);

    p->setNumSliders (6);
    EXPECT_EQ (p->getNumSliders(), 6);
    float last = 0.0f;
    EXPECT_TRUE (p->readValue (5, last));
    EXPECT_EQ (last, p->getDefaultValue());
}

// A reader taking blocks while another thread rewrites the values and swaps buffers of other
// sizes in a loop gets plain sets: each edit gives every slider one value, so a torn read shows
// as a set of two values, or of a size no edit made.
TEST (SliderPackData, BlocksTakenWhileAnotherThreadRewritesAndResizesAreWholeSets)
{
    SliderPackData::Ptr p = new SliderPackData();
    p->setNumSliders (4);
    juce::Array<float> fours { 0.0f, 0.0f, 0.0f, 0.0f };
    p->setFromFloatArray (fours, juce::dontSendNotification);
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 1; ! done.load(); ++i)
        {
            const int size = (i / 3) % 2 == 0 ? 4 : 12;
            juce::Array<float> values;
            values.insertMultiple (0, (float) i, size);

            if (i % 3 == 0)
            {
                VariantBuffer::Ptr b = new VariantBuffer (size);
                std::fill_n (b->getWritePointer(), size, (float) i);
                p->swapData (b, juce::dontSendNotification);
            }
            else
            {
                p->setFromFloatArray (values, juce::dontSendNotification);
            }
        }

        VariantBuffer::Ptr b = new VariantBuffer (12);
        std::fill_n (b->getWritePointer(), 12, -1.0f);
        p->swapData (b, juce::dontSendNotification);
    });

    SliderPackBlockReader reader;
    int torn = 0, oddSizes = 0, taken = 0;

    for (int block = 0; block < 20000; ++block)
    {
        if (! reader.take (*p))
            continue;

        ++taken;
        const auto* v = reader.getValues();
        const int n = reader.getNumValues();
        oddSizes += n == 4 || n == 12 ? 0 : 1;

        for (int i = 1; i < n; ++i)
            torn += v[i] != v[0] ? 1 : 0;
    }

    done = true;
    writer.join();

    EXPECT_GT (taken, 0);
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (oddSizes, 0);
    ASSERT_TRUE (reader.take (*p));
    EXPECT_EQ (reader.getNumValues(), 12);
    EXPECT_EQ (reader.getValues()[11], -1.0f);
}

TEST (SliderPackData, DisplayedIndexArrivesMergedOnTheMessageThread)
{
    PooledUIUpdater updater;
    SliderPackData::Ptr p = new SliderPackData();
    p->setGlobalUIUpdater (&updater);
    test::DataEventRecorder r;
    p->addEventListener (&r);

    p->setDisplayedIndex (3);
    p->setDisplayedIndex (5);
    EXPECT_EQ (p->getDisplayedIndex(), 5);
    ASSERT_TRUE (r.waitForEvents());
    brindle::test::runMessageLoopFor (70);

    ASSERT_EQ (r.events.size(), 1u);
    EXPECT_EQ (r.events[0].first, EventType::DisplayPosition);
    EXPECT_EQ ((int) r.events[0].second, 5);

    // A content change posted before a display position is delivered first, followed by the
    // newer position.
    r.events.clear();
    p->setValue (7, 0.5f, juce::sendNotificationAsync);
    p->setDisplayedIndex (9);
    ASSERT_TRUE (r.waitForEvents (2));
    EXPECT_EQ (r.events[0].first, EventType::ContentEdited);
    EXPECT_EQ ((int) r.events[0].second, 7);
    EXPECT_EQ (r.events[1].first, EventType::DisplayPosition);
    EXPECT_EQ ((int) r.events[1].second, 9);

    p->removeEventListener (&r);
}

// A builder deletes a module with its pack on its thread while the pack's asynchronous change
// message, or its pooled one, calls a listener on the message thread that reads the pack: the pack
// stops its messages before its values go, so the listener reads them whole. A listener of the
// pooled messages alone (added without the change messages) is stopped there too.
TEST (SliderPackData, AListenerReadingThePackWhileAnotherThreadDeletesItReadsItWhole)
{
    struct Reader : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override
        {
            latch.hold();

            // read once the deleting thread waits for this call, or went as far as it goes
            // without waiting for it
            for (const auto until = juce::Time::getMillisecondCounter() + 10000;
                 ! ListenerCalls::Call::removedBy (deleter.load()) && juce::Time::getMillisecondCounter() < until;)
                std::this_thread::yield();

            numRead = pack->getNumSliders();
            pack->readValue (3, valueRead);
        }

        brindle::test::MessageThreadLatch latch;
        std::atomic<std::thread::id> deleter {};
        SliderPackData* pack = nullptr;
        int numRead = 0;
        float valueRead = 0.0f;
    };

    struct Case
    {
        const char* listener;
        void (*add) (SliderPackData&, Reader&);
        void (*send) (SliderPackData&);
    };

    const Case cases[] = {
        { "a change listener", [] (SliderPackData& p, Reader& r) { p.addChangeListener (&r); }, [] (SliderPackData& p) { p.sendAsynchronousChangeMessage(); } },
        { "a listener of the pooled messages alone", [] (SliderPackData& p, Reader& r) { p.addPooledChangeListener (&r); },
          [] (SliderPackData& p) { p.sendPooledChangeMessage(); } },
    };

    PooledUIUpdater updater;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.listener);
        Reader reader;
        SliderPackData::Ptr p = new SliderPackData();
        p->setValue (3, 0.25f, juce::dontSendNotification);
        p->setPooledUpdater (&updater);
        reader.pack = p.get();
        c.add (*p, reader);

        EXPECT_TRUE (reader.latch.deleteWhileHeld ([&] { c.send (*p); },
                                                   [&] {
                                                       reader.deleter = std::this_thread::get_id();
                                                       p = nullptr;
                                                   }));
        EXPECT_EQ (reader.numRead, 16);
        EXPECT_EQ (reader.valueRead, 0.25f);
    }
}

// A listener that holds no count of its pack (a view of a module's pack) leaves it on its own
// thread while another thread lets the pack go: it finds the pack whole or gone, and one that
// moves on hears the pack it moved to.
TEST (SliderPackData, AListenerLeavingAPackThatGoesOnAnotherThreadFindsItWholeOrGone)
{
    enum class Leaving
    {
        forNone,
        forAnother,
        byGoing
    };

    for (const auto leaving : { Leaving::forNone, Leaving::forAnother, Leaving::byGoing })
    {
        for (int run = 0; run < 50; ++run)
        {
            SCOPED_TRACE ((int) leaving);
            SliderPackData::Ptr p = new SliderPackData();
            SliderPackData::Ptr next = new SliderPackData();
            auto l = std::make_unique<PackListener>();
            l->connectToSliderPack (p.get());

            std::thread builder ([&p] { p = nullptr; });

            if (leaving == Leaving::forNone)
                l->connectToSliderPack (nullptr);
            else if (leaving == Leaving::forAnother)
                l->connectToSliderPack (next.get());
            else
                l = nullptr;

            builder.join();

            if (l == nullptr)
                continue;

            next->setValue (2, 0.5f, juce::sendNotificationSync);
            EXPECT_EQ (l->changes, leaving == Leaving::forAnother ? juce::Array<int> ({ 2 }) : juce::Array<int>());
            l->connectToSliderPack (nullptr);
        }
    }
}

TEST (SliderPackData, UndoingWhileAnotherThreadLetsThePackGoFindsItWholeOrGone)
{
    // The editor's undo on the message thread, the module's pack let go of by a script's builder.
    juce::UndoManager um;
    SliderPackData::Ptr p = new SliderPackData();
    p->setUndoManager (&um);
    um.beginNewTransaction();
    p->setValue (5, 0.25f, juce::sendNotificationSync, true);
    um.undo();
    ASSERT_EQ (p->getValue (5), 1.0f);

    std::thread builder ([&p] { p = nullptr; });

    // Each step finds the pack whole, until one finds it gone and the history is dropped.
    while (um.redo() && um.undo())
    {
    }

    builder.join();
    EXPECT_FALSE (um.canUndo());
    EXPECT_FALSE (um.canRedo());
}
} // namespace norvo

namespace norvo
{
// A script holds the pack's buffer and reads it on its thread while another thread changes the
// count within the preallocated storage: each read finds a count set and the values stored (or
// the index error of a count made smaller meanwhile), and the held buffer ends at the count set
// last.
TEST (SliderPackData, AHeldBufferReadWhileAnotherThreadResizesWithinTheStorageReadsTheValues)
{
    SliderPackData::Ptr p = new SliderPackData();
    p->setUsePreallocatedLength (64);
    p->setNumSliders (64);
    p->setAllValuesTo (0.25f, juce::dontSendNotification);
    const auto held = p->getDataBuffer();

    constexpr int counts[] = { 16, 64 };
    std::atomic<bool> reading { false };
    std::atomic<bool> done { false };

    std::thread resizer ([&] {
        // The resizes begin once the reader reads, so every one of them meets a read.
        while (! reading.load())
            std::this_thread::yield();

        for (int i = 0; i < 4000; ++i)
            p->setNumSliders (counts[i % 2], juce::dontSendNotification);

        done = true;
    });

    std::set<int> countsSeen;
    bool everyValueRead = true;

    while (! done.load())
    {
        const int n = held->getSize();
        countsSeen.insert (n);

        // A count made smaller meanwhile ends the pass with the script's index error.
        try
        {
            for (int i = 0; i < n; ++i)
                everyValueRead = everyValueRead && held->loadSample (i) == 0.25f;
        }
        catch (const juce::String&)
        {
        }

        reading = true;
    }

    resizer.join();

    EXPECT_TRUE (everyValueRead);
    EXPECT_TRUE (std::includes (std::begin (counts), std::end (counts), countsSeen.begin(), countsSeen.end()));
    EXPECT_EQ (held->getSize(), 64);
    EXPECT_EQ (held->loadSample (63), 0.25f);
}

// A buffer shown by one pack and then handed to a second, which both show it then: another
// thread writes it whole again and again (as a script's copy into it does), itself, through a view
// made before the hand-over or through the first pack's own writer, while this thread reads one of
// the packs whole. Each set holds one value, and the last write arrives.
TEST (SliderPackData, ABufferHandedToAnotherPackWritesInsideThatPacksEdit)
{
    constexpr int numSliders = 1000;

    enum class Writer
    {
        buffer,
        view,
        firstPack
    };

    struct Case
    {
        const char* name;
        bool firstPacksOwn;
        Writer writer;
        bool readFirst;
    };

    for (const auto& c : { Case { "a buffer of its own", false, Writer::buffer, false },
                           Case { "the first pack's buffer", true, Writer::buffer, false },
                           Case { "a view of it made before the second pack took it", false, Writer::view, false },
                           Case { "a buffer of its own, read through the first pack", false, Writer::buffer, true },
                           Case { "the first pack's buffer, read through the first pack", true, Writer::buffer, true },
                           Case { "the first pack's buffer, set by the first pack", true, Writer::firstPack, false } })
    {
        SCOPED_TRACE (c.name);
        SliderPackData::Ptr first = new SliderPackData(), second = new SliderPackData();
        first->setNumSliders (numSliders);

        VariantBuffer::Ptr shown = new VariantBuffer (numSliders);
        juce::FloatVectorOperations::fill (shown->getWritePointer(), 0.25f, numSliders);

        if (c.firstPacksOwn)
            shown = first->getDataBuffer();
        else
            first->setFromArrayOrBuffer (juce::var (shown.get()));

        VariantBuffer::Ptr view = new VariantBuffer (0);
        view->referToData (shown.get(), 0);
        second->setFromArrayOrBuffer (juce::var (shown.get()));
        auto& written = c.writer == Writer::view ? *view : *shown;
        ASSERT_EQ (second->getDataBuffer(), shown);
        ASSERT_EQ (first->getDataBuffer(), shown);

        VariantBuffer low (numSliders), high (numSliders);
        juce::FloatVectorOperations::fill (low.getWritePointer(), 0.25f, numSliders);
        juce::FloatVectorOperations::fill (high.getWritePointer(), 0.75f, numSliders);
        auto& read = c.readFirst ? *first : *second;
        const auto mixed = test::findAMixedSetWhile (read, [&] {
            for (int i = 0; i < 5000; ++i)
            {
                if (c.writer == Writer::firstPack)
                    first->setAllValuesTo (i % 2 == 0 ? 0.75f : 0.25f, juce::dontSendNotification);
                else
                    written.copyFrom (i % 2 == 0 ? high : low);
            }
        });

        EXPECT_TRUE (mixed.isEmpty()) << mixed;
        EXPECT_EQ (read.getValue (numSliders - 1), 0.25f);
    }
}

// Two packs show one buffer while three threads write it whole at once, each at a value of its
// own (through either pack's writer and through the buffer), and a third pack takes the buffer
// and lets it go again and again: no writer waits for another for good, each set read from
// either pack holds one value, and both packs end with the one set written last.
TEST (SliderPackData, PacksShowingOneBufferWrittenOnSeveralThreadsAtOnceReadOneSet)
{
    constexpr int numSliders = 1000;
    SliderPackData::Ptr first = new SliderPackData(), second = new SliderPackData(), third = new SliderPackData();
    first->setNumSliders (numSliders);
    const auto shown = first->getDataBuffer();
    second->setFromArrayOrBuffer (juce::var (shown.get()));
    ASSERT_EQ (second->getDataBuffer(), shown);

    VariantBuffer high (numSliders);
    juce::FloatVectorOperations::fill (high.getWritePointer(), 0.75f, numSliders);
    brindle::test::DeadlockWatchdog watchdog ("writers of two packs showing one buffer", std::chrono::seconds (120));

    for (const auto* read : { first.get(), second.get() })
    {
        const auto mixed = test::findAMixedSetWhile (*read, [&] {
            std::thread firstsWriter ([&] {
                for (int i = 0; i < 2000; ++i)
                    first->setAllValuesTo (0.25f, juce::dontSendNotification);
            });
            std::thread secondsWriter ([&] {
                for (int i = 0; i < 2000; ++i)
                    second->setAllValuesTo (0.5f, juce::dontSendNotification);
            });
            std::thread taker ([&] {
                for (int i = 0; i < 200; ++i)
                {
                    third->setFromArrayOrBuffer (juce::var (shown.get()));
                    third->setNumSliders (i % 2 == 0 ? 8 : 16);
                }
            });

            for (int i = 0; i < 2000; ++i)
                shown->copyFrom (high);

            firstsWriter.join();
            secondsWriter.join();
            taker.join();
        });

        EXPECT_TRUE (mixed.isEmpty()) << mixed;
    }

    watchdog.disarm();
    first->setAllValuesTo (0.125f, juce::dontSendNotification);
    EXPECT_EQ (second->getValue (0), 0.125f);
    EXPECT_EQ (second->getValue (numSliders - 1), 0.125f);
    EXPECT_EQ (third->getNumSliders(), 16);
}

// A pack takes a view of another pack's buffer, reads it whole and lets it go, again and again,
// while another thread copies sets into the view it takes, so each take may meet a copy under
// way: every set the taking pack reads holds one value, whether it takes the same view each time
// or a fresh one every other time.
TEST (SliderPackData, APackTakingAViewWrittenMeanwhileReadsOneSet)
{
    constexpr int numSliders = 1000;
    constexpr int numTakes = 2000;

    for (const bool freshViews : { false, true })
    {
        SCOPED_TRACE (freshViews ? "a fresh view every other take" : "the same view each time");
        SliderPackData::Ptr source = new SliderPackData(), taker = new SliderPackData();
        source->setNumSliders (numSliders);
        const auto shown = source->getDataBuffer();

        // The views to take, made beforehand; the writer writes through the one named.
        juce::ReferenceCountedArray<VariantBuffer> views;

        for (int take = 0; take < numTakes; ++take)
        {
            if (take == 0 || (freshViews && take % 2 == 1))
            {
                views.add (new VariantBuffer (0));
                views.getLast()->referToData (shown.get(), 0);
            }
            else
            {
                views.add (views.getLast());
            }
        }

        VariantBuffer low (numSliders), high (numSliders);
        juce::FloatVectorOperations::fill (low.getWritePointer(), 0.25f, numSliders);
        juce::FloatVectorOperations::fill (high.getWritePointer(), 0.75f, numSliders);

        std::atomic<VariantBuffer*> named { views[0].get() }, writtenThrough { nullptr };
        std::atomic<bool> done { false };
        std::thread writer ([&] {
            for (int i = 0; ! done.load(); ++i)
            {
                auto* view = named.load();
                writtenThrough = view;
                view->copyFrom (i % 2 == 0 ? high : low);

                // Room for the taking pack's own writes, which wait for no reader to be inside.
                std::this_thread::yield();
            }
        });

        std::vector<float> set (numSliders);
        juce::String mixed;

        for (int take = 0; take < numTakes && mixed.isEmpty(); ++take)
        {
            // The writer writes through the view to take, and through no other, from now on.
            named = views[take].get();

            while (writtenThrough.load() != views[take].get())
                std::this_thread::yield();

            taker->setFromArrayOrBuffer (juce::var (views[take].get()));

            for (int read = 0; read < 3 && mixed.isEmpty(); ++read)
            {
                int count = 0;

                if (taker->copyWholeValues (set.data(), numSliders, count) && count > 0)
                    if (const auto [lo, hi] = std::minmax_element (set.begin(), set.begin() + count); *lo != *hi)
                        mixed << "a set held " << *lo << " beside " << *hi << " after " << take << " takes";
            }

            taker->setNumSliders (16);
        }

        done = true;
        writer.join();
        EXPECT_TRUE (mixed.isEmpty()) << mixed;
    }
}

// A replacement made inside the pack's own edit (a resize within a writer's scope) handed a
// buffer another pack shows: its writers may wait for that edit, and the scope may hold the
// buffer's shares, so the pack refuses it, ends the scope and keeps what it showed, as does the
// other pack.
TEST (SliderPackData, ABufferAnotherPackShowsHandedInInsideTheEditIsRefused)
{
    constexpr int numSliders = 64;

    for (const bool packsOwn : { true, false })
    {
        SCOPED_TRACE (packsOwn ? "the buffer the pack shows beside another" : "a buffer only another pack shows");
        SliderPackData::Ptr pack = new SliderPackData(), other = new SliderPackData();
        pack->setNumSliders (numSliders);
        pack->setAllValuesTo (0.25f, juce::dontSendNotification);
        VariantBuffer::Ptr handed = new VariantBuffer (numSliders);
        juce::FloatVectorOperations::fill (handed->getWritePointer(), 0.75f, numSliders);

        if (packsOwn)
            handed = pack->getDataBuffer();

        other->setFromArrayOrBuffer (juce::var (handed.get()));
        const auto shownBefore = pack->getDataBuffer();

        brindle::test::DeadlockWatchdog watchdog ("a replacement inside the pack's edit", std::chrono::seconds (120));
        auto replacement = handed;

        {
            const SpinReadWriteLock::WriteScope lock (pack->getDataLock());
            const SliderPackData::ValueWriteScope scope (*pack);
            pack->swapData (replacement, juce::dontSendNotification);
        }

        watchdog.disarm();
        EXPECT_EQ (replacement, handed);
        EXPECT_EQ (pack->getDataBuffer(), shownBefore);
        EXPECT_EQ (other->getDataBuffer(), handed);

        // Both still write inside each other's edits where they share.
        other->setAllValuesTo (0.5f, juce::dontSendNotification);
        EXPECT_EQ (pack->getValue (numSliders - 1), packsOwn ? 0.5f : 0.25f);
    }
}
} // namespace norvo
