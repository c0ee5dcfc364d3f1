#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/VariantBuffer.h"
#include "engine/data/tests/DataEventRecorder.h"
#include "engine/data/tests/MixedSetFinder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeldOnce.h"
#include "tests/support/OutsideNumbers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <thread>

namespace norvo
{
using EventType = ComplexDataUIUpdaterBase::EventType;
using RingBufferKeys::BufferLength;
using RingBufferKeys::NumChannels;

namespace
{
// Writes numSamples values counting up from startValue into every channel.
void writeRamp (SimpleRingBuffer& rb, int numChannels, int numSamples, float startValue)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, startValue + (float) i + (float) c * 0.5f);

    rb.write (b, 0, numSamples);
}

struct WideProperties : public SimpleRingBuffer::PropertyObject
{
    WideProperties() = default;
    bool validateInt (const juce::Identifier&, int&) const override { return true; }
};
} // namespace

TEST (SimpleRingBuffer, NewBufferIsEmptyAndIgnoresWrites)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    EXPECT_EQ (rb->getNumChannels(), 0);
    EXPECT_EQ (rb->getBufferLength(), 0);

    rb->sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
    writeRamp (*rb, 2, 64, 0.0f);
    EXPECT_EQ (rb->getPendingEvent(), EventType::NoEvent);
    EXPECT_EQ (rb->getNumAvailableSamples(), 0);

    EXPECT_TRUE (rb->restoreContentFromString ({}));
    EXPECT_FALSE (rb->restoreContentFromString ("4.AAAAAA"));
    EXPECT_TRUE (rb->exportContentAsString().isEmpty());
}

TEST (SimpleRingBuffer, SizesAreValidatedByThePropertyObject)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    test::DataEventRecorder r;
    rb->addEventListener (&r);

    rb->setRingBufferSize (3, 100);
    EXPECT_EQ (rb->getNumChannels(), 2);
    EXPECT_EQ (rb->getBufferLength(), 512);
    EXPECT_EQ (r.count (EventType::ContentReplaced), 1);

    rb->setRingBufferSize (2, 512);
    EXPECT_EQ (r.count (EventType::ContentReplaced), 1);
    EXPECT_EQ (rb->getReadBuffer().getNumChannels(), 2);

    rb->setPropertyObject (new ModPlotterPropertyObject());
    rb->setRingBufferSize (3, 100);
    EXPECT_EQ (rb->getNumChannels(), 1);
    EXPECT_EQ (rb->getBufferLength(), 4096);
    rb->setRingBufferSize (1, 5000);
    EXPECT_EQ (rb->getBufferLength(), 8192);

    // The read buffer never refers to more channels than the ring has, and never to more than 16.
    EXPECT_EQ (rb->getReadBuffer().getNumChannels(), 1);
    rb->setPropertyObject (new WideProperties());
    rb->setRingBufferSize (40, 1000);
    EXPECT_EQ (rb->getNumChannels(), SimpleRingBuffer::maxNumChannels);
    EXPECT_EQ (rb->getReadBuffer().getNumChannels(), SimpleRingBuffer::maxNumChannels);

    EXPECT_EQ ((int) rb->getPropertyObject()->getProperty (BufferLength), 1000);
    rb->removeEventListener (&r);
}

TEST (SimpleRingBuffer, SizePropertiesRoundTripThroughThePropertyObject)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    auto properties = rb->getPropertyObject();

    properties->setProperty (BufferLength, 1024);
    properties->setProperty (NumChannels, 2);
    EXPECT_EQ (rb->getBufferLength(), 1024);
    EXPECT_EQ (rb->getNumChannels(), 2);
    EXPECT_EQ ((int) properties->getProperty (BufferLength), 1024);
    EXPECT_EQ ((int) properties->getProperty (NumChannels), 2);

    // The live size wins over the list after a resize that ignored it.
    rb->setRingBufferSize (1, 2048);
    EXPECT_EQ ((int) properties->getProperty (BufferLength), 2048);
    EXPECT_EQ ((int) properties->getListedProperty (BufferLength), 1024);
    EXPECT_EQ (properties->getPropertyList(), juce::Array<juce::Identifier> ({ BufferLength, NumChannels }));
}

// A size comes from a network file or the properties popup's JSON: one past the int range takes the
// nearest limit, as a size past the limit within it does, instead of its low 32 bits.
TEST (SimpleRingBuffer, ASizePastTheIntRangeTakesTheNearestLimit)
{
    struct Case
    {
        juce::Identifier id;
        juce::var value;
        int expectedLength, expectedChannels;
    };

    const Case cases[] = {
        { BufferLength, 4096, 4096, 1 },
        { BufferLength, 1000000, 131072, 1 },
        { BufferLength, (juce::int64) 4294967297, 131072, 1 }, // low 32 bits: 1
        { BufferLength, (juce::int64) 4294968320, 131072, 1 }, // low 32 bits: 1024
        { BufferLength, 1.0e300, 131072, 1 },
        { BufferLength, -1.0e300, 1024, 1 },
        { BufferLength, std::numeric_limits<double>::quiet_NaN(), 1024, 1 },
        { NumChannels, (juce::int64) 4294967297, 1024, 2 },
        { NumChannels, 1.0e300, 1024, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id.toString() + " " + c.value.toString());
        SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
        auto properties = rb->getPropertyObject();
        properties->setProperty (BufferLength, 1024);
        properties->setProperty (NumChannels, 1);

        properties->setProperty (c.id, c.value);
        EXPECT_EQ (rb->getBufferLength(), c.expectedLength);
        EXPECT_EQ (rb->getNumChannels(), c.expectedChannels);
    }

    // The same size listed in a property object before it meets its (empty) buffer.
    SimpleRingBuffer::PropertyObject::Ptr listed = new SimpleRingBuffer::PropertyObject();
    listed->setProperty (BufferLength, (juce::int64) 4294967297);
    listed->setProperty (NumChannels, (juce::int64) 4294967297);
    SimpleRingBuffer::Ptr empty = new SimpleRingBuffer();
    empty->setPropertyObject (listed.get());
    EXPECT_EQ (empty->getBufferLength(), 131072);
    EXPECT_EQ (empty->getNumChannels(), 2);
}

// A plot's length is a power of two; one past the largest power of two an int holds takes the
// plot's largest length, as any length past it does.
TEST (SimpleRingBuffer, APlotLengthPastThePowersOfTwoOfAnIntTakesTheLargestLength)
{
    struct Case
    {
        juce::var value;
        int expectedLength;
    };

    const Case cases[] = {
        { 5000, 8192 },
        { 200000, 131072 },
        { (1 << 30) + 1, 131072 },
        { std::numeric_limits<int>::max(), 131072 },
        { 1.0e300, 131072 },
        { -5, 65536 }, // not a length: the plot keeps its own
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString());
        SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
        rb->setPropertyObject (new ModPlotterPropertyObject());
        rb->getPropertyObject()->setProperty (BufferLength, c.value);
        EXPECT_EQ (rb->getBufferLength(), c.expectedLength);

        int given = (int) c.expectedLength;
        EXPECT_TRUE (rb->getPropertyObject()->validateInt (BufferLength, given));
    }
}

TEST (SimpleRingBuffer, PropertyObjectsByClassIndex)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setRequestedClassIndex (1000);
    rb->refreshPropertyObject();
    EXPECT_TRUE (rb->getPropertyObject()->isModPlotter());
    EXPECT_EQ (rb->getNumChannels(), 1);
    EXPECT_EQ (rb->getBufferLength(), 65536);

    auto before = rb->getPropertyObject();
    rb->refreshPropertyObject();
    EXPECT_EQ (rb->getPropertyObject(), before);

    rb->setRequestedClassIndex (1234);
    rb->refreshPropertyObject();
    EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), 0);

    SimpleRingBuffer::registerPropertyObjectClass (3002, [] {
        struct Scope : public SimpleRingBuffer::PropertyObject
        {
            Scope()
            {
                setProperty (BufferLength, 8192);
                setProperty (NumChannels, 1);
            }

            int getClassIndex() const override { return 3002; }
        };

        return new Scope();
    });

    SimpleRingBuffer::Ptr scope = new SimpleRingBuffer();
    scope->setRequestedClassIndex (3002);
    scope->refreshPropertyObject();
    EXPECT_EQ (scope->getPropertyObject()->getClassIndex(), 3002);
    EXPECT_EQ (scope->getBufferLength(), 8192);
}

// Two threads ask for another display class at once, the first one's object taking its time to be
// made: the buffer ends with the class asked for last.
TEST (SimpleRingBuffer, ClassesAskedForOnTwoThreadsAtOnceEndWithTheLastOne)
{
    static brindle::test::HeldOnce* hold = nullptr;
    constexpr int slowIndex = 7771, quickIndex = 7772;

    struct Indexed : public SimpleRingBuffer::PropertyObject
    {
        explicit Indexed (int i) : index (i) {}
        int getClassIndex() const override { return index; }
        const int index;
    };

    SimpleRingBuffer::registerPropertyObjectClass (slowIndex, [] {
        if (hold != nullptr)
            hold->holdHere();

        return new Indexed (slowIndex);
    });
    SimpleRingBuffer::registerPropertyObjectClass (quickIndex, [] { return new Indexed (quickIndex); });

    for (const bool overlap : { true, false })
    {
        SCOPED_TRACE (overlap ? "the first still making its object" : "one after the other");
        brindle::test::HeldOnce h;
        hold = &h;
        SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();

        std::thread first ([&] {
            if (overlap)
                h.chooseThisThread();

            rb->setRequestedClassIndex (slowIndex);
            rb->refreshPropertyObject();
        });

        if (overlap)
            ASSERT_TRUE (h.waitUntilHeld());
        else
            first.join();

        std::thread ([&] {
            rb->setRequestedClassIndex (quickIndex);
            rb->refreshPropertyObject();
        }).join();

        h.release();

        if (first.joinable())
            first.join();

        hold = nullptr;
        EXPECT_EQ (rb->getRequestedClassIndex(), quickIndex);
        EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), quickIndex);
    }
}

TEST (SimpleRingBuffer, WriteAndReadAcrossTheWrapPoint)
{
    for (int numChannels : { 1, 2 })
    {
        SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
        rb->setPropertyObject (new WideProperties());
        rb->setRingBufferSize (numChannels, 8192);

        writeRamp (*rb, numChannels, 8000, 0.0f);
        writeRamp (*rb, numChannels, 500, 8000.0f);
        EXPECT_EQ (rb->getWriteIndex(), 308);
        EXPECT_EQ (rb->getNumAvailableSamples(), 8500);

        juce::AudioSampleBuffer target (numChannels, 8192);
        rb->read (target);
        EXPECT_EQ (rb->getNumAvailableSamples(), 0);

        // The 8192 most recent samples, oldest first.
        for (int c = 0; c < numChannels; ++c)
        {
            EXPECT_EQ (target.getSample (c, 0), 308.0f + (float) c * 0.5f);
            EXPECT_EQ (target.getSample (c, 8191), 8499.0f + (float) c * 0.5f);
        }
    }

    // Short rings are read as they are.
    SimpleRingBuffer::Ptr small = new SimpleRingBuffer();
    small->setRingBufferSize (2, 1024);
    writeRamp (*small, 2, 1000, 0.0f);
    writeRamp (*small, 2, 100, 1000.0f);
    juce::AudioSampleBuffer target (2, 1024);
    small->read (target);
    EXPECT_EQ (target.getSample (0, 0), 1024.0f);
    EXPECT_EQ (target.getSample (1, 100), 100.5f);
}

TEST (SimpleRingBuffer, ReadCleansBadSamples)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setRingBufferSize (1, 512);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f };
    const float* channels[] = { bad };
    rb->write (channels, 1, 3);

    juce::AudioSampleBuffer target (1, 512);
    rb->read (target);
    EXPECT_EQ (target.getSample (0, 0), 0.0f);
    EXPECT_EQ (target.getSample (0, 1), 0.0f);
    EXPECT_EQ (target.getSample (0, 2), 0.5f);
}

// A value no float holds (a node's, which a script or a host may set) is read as the 0 an
// infinity is read as; one a float holds as the float nearest it.
TEST (SimpleRingBuffer, ASingleValueNoFloatHoldsIsReadAsZero)
{
    for (const auto& n : brindle::test::outsideNumbers())
    {
        SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
        rb->setRingBufferSize (1, 512);
        rb->write (0.5, 1);
        const auto d = (double) n.value;
        rb->write (d, 1);

        juce::AudioSampleBuffer target (1, 512);
        rb->read (target);
        EXPECT_EQ (target.getSample (0, 1), brindle::test::asCleanedSample (d)) << n.script;
        EXPECT_EQ (target.getSample (0, 0), 0.5f) << "the control: the value before it";
    }
}

TEST (SimpleRingBuffer, FixedReadLength)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setRingBufferSize (1, 512);
    rb->setFixedReadLength (100.0);
    writeRamp (*rb, 1, 250, 0.0f);

    juce::AudioSampleBuffer target (1, 512);
    target.clear();
    rb->read (target);
    EXPECT_EQ (target.getSample (0, 0), 200.0f);
    EXPECT_EQ (target.getSample (0, 49), 249.0f);
    EXPECT_EQ (target.getSample (0, 50), 150.0f);
    EXPECT_EQ (target.getSample (0, 99), 199.0f);
    EXPECT_EQ (target.getSample (0, 100), 0.0f);

    rb->setFixedReadLength (99.6);
    target.clear();
    writeRamp (*rb, 1, 1, 7.0f);
    rb->read (target);
    EXPECT_EQ (target.getSample (0, 99), 199.0f);
    EXPECT_EQ (target.getSample (0, 100), 0.0f);

    // A period longer than the ring stays inside it.
    rb->setFixedReadLength (5000.0);
    rb->resetFixedLengthWritePosition();
    writeRamp (*rb, 1, 2000, 0.0f);
    rb->read (target);
    EXPECT_EQ (target.getSample (0, 463), 1999.0f);
    EXPECT_EQ (target.getSample (0, 511), 1535.0f);
}

TEST (SimpleRingBuffer, SingleValueWritesStayInsideTheRing)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setPropertyObject (new WideProperties());
    rb->setRingBufferSize (2, 8);
    EXPECT_EQ (rb->getPendingEvent(), EventType::NoEvent);

    for (int i = 0; i < 1024; ++i)
        rb->write (0.5, 1);

    EXPECT_EQ (rb->getPendingEvent(), EventType::NoEvent);
    rb->write (0.5, 1);
    EXPECT_EQ (rb->getPendingEvent(), EventType::DisplayPosition);
    EXPECT_EQ (rb->getWriteIndex(), 1025 % 8);

    // Counts beyond the ring fill it and leave the index where a sample-by-sample write would.
    const struct
    {
        int count;
        float value;
    } writes[] = { { 64, 0.25f }, { 13, 1.0f } };

    for (const auto [count, value] : writes)
    {
        const int before = rb->getWriteIndex();
        rb->write (value, count);
        EXPECT_EQ (rb->getWriteIndex(), (before + count) % 8) << count;

        juce::AudioSampleBuffer target (2, 8);
        rb->read (target);

        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (target.getSample (1, i), value) << count << " at " << i;
    }
}

TEST (SimpleRingBuffer, WritesDuringAResizeAreDropped)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setRingBufferSize (1, 512);

    {
        SpinReadWriteLock::WriteScope resizing (rb->getDataLock());
        std::thread writer ([&] { writeRamp (*rb, 1, 64, 1.0f); });
        writer.join();
    }

    EXPECT_EQ (rb->getNumAvailableSamples(), 0);
    writeRamp (*rb, 1, 64, 1.0f);
    EXPECT_EQ (rb->getNumAvailableSamples(), 64);
}

// A resize on another thread whose listeners take their time holds the lock only to swap the
// ring in: the audio thread's writes meanwhile land in the new ring.
TEST (SimpleRingBuffer, WritesWhileAResizeTellsItsListenersLandInTheNewRing)
{
    struct HeldListener : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (EventType t, juce::var) override
        {
            if (t != EventType::ContentReplaced)
                return;

            entered.signal();
            release.wait (30000);
        }

        juce::WaitableEvent entered, release;
    } held;

    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setPropertyObject (new WideProperties());
    rb->setRingBufferSize (1, 512);
    rb->addEventListener (&held);
    std::thread resizer ([&] { rb->setRingBufferSize (2, 1024); });
    ASSERT_TRUE (held.entered.wait (30000));

    writeRamp (*rb, 2, 64, 1.0f);
    EXPECT_EQ (rb->getNumAvailableSamples(), 64);
    EXPECT_EQ (rb->getWriteIndex(), 64);

    held.release.signal();
    resizer.join();
    rb->removeEventListener (&held);

    juce::AudioSampleBuffer target (2, 1024);
    rb->read (target);
    EXPECT_EQ (target.getSample (1, 63), 64.5f) << "the last sample written, in the second channel";
}

// A resize on a second thread while the first thread's resize still tells its listeners: each
// resize tells them, on its own thread, and what they read then is the size both left.
TEST (SimpleRingBuffer, ResizesOnTwoThreadsAtOnceEachTellTheListenersTheFinalSize)
{
    struct SizeListener : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (EventType t, juce::var) override
        {
            if (t != EventType::ContentReplaced || ring == nullptr)
                return;

            const bool first = std::this_thread::get_id() == firstThread;

            if (first)
            {
                entered.signal();
                release.wait (30000);
            }

            (first ? heardFirst : heardSecond) = ring->getNumChannels() * 100000 + ring->getBufferLength();
        }

        SimpleRingBuffer* ring = nullptr;
        std::atomic<std::thread::id> firstThread {};
        std::atomic<int> heardFirst { 0 }, heardSecond { 0 };
        juce::WaitableEvent entered, release;
    } heard;

    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setPropertyObject (new WideProperties());
    rb->setRingBufferSize (1, 512);
    heard.ring = rb.get();
    rb->addEventListener (&heard);

    std::thread first ([&] {
        heard.firstThread = std::this_thread::get_id();
        rb->setRingBufferSize (1, 1024);
    });
    ASSERT_TRUE (heard.entered.wait (30000));

    juce::WaitableEvent secondDone;
    std::thread second ([&] {
        rb->setRingBufferSize (2, 2048);
        secondDone.signal();
    });
    EXPECT_TRUE (secondDone.wait (30000)) << "the second resize waited for the first one's listeners";

    heard.release.signal();
    second.join();
    first.join();
    rb->removeEventListener (&heard);

    constexpr int finalSize = 2 * 100000 + 2048;
    EXPECT_EQ (heard.heardSecond.load(), finalSize) << "the second resize told its listeners nothing";
    EXPECT_EQ (heard.heardFirst.load(), finalSize);
}

// The interface asks for the ring's sizes while a script's thread resizes it: each answer is a
// size the ring had.
TEST (SimpleRingBuffer, SizesAskedForWhileAnotherThreadResizesAreOnesTheRingHad)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setRingBufferSize (1, 1024);
    std::atomic<bool> done { false };

    std::thread resizer ([&] {
        for (int i = 0; i < 100; ++i)
            rb->setRingBufferSize (i % 2 == 0 ? 2 : 1, i % 2 == 0 ? 2048 : 1024);

        done = true;
    });

    std::set<int> channels, lengths;

    while (! done.load())
    {
        channels.insert (rb->getNumChannels());
        lengths.insert (rb->getBufferLength());
    }

    resizer.join();

    for (auto c : channels)
        EXPECT_TRUE (c == 1 || c == 2) << c;

    for (auto l : lengths)
        EXPECT_TRUE (l == 1024 || l == 2048) << l;

    EXPECT_EQ (rb->getNumChannels(), 1);
    EXPECT_EQ (rb->getBufferLength(), 1024);
}

// A script sets one size property while another thread sets the other: the ring ends with both,
// however the two calls overlap. The first thread is held after it has begun its change.
TEST (SimpleRingBuffer, SizePropertiesSetOnTwoThreadsAtOnceAreBothKept)
{
    // Holds the first validation on the chosen thread until released.
    struct HoldingProperties : public SimpleRingBuffer::PropertyObject
    {
        bool validateInt (const juce::Identifier& id, int& value) const override
        {
            hold.holdHere();
            return PropertyObject::validateInt (id, value);
        }

        mutable brindle::test::HeldOnce hold;
    };

    struct Case
    {
        const char* name;
        bool overlap;
        juce::Identifier heldId;
        int heldValue;
        juce::Identifier otherId;
        int otherValue;
    };

    const Case cases[] = {
        { "length held, channels meanwhile", true, BufferLength, 4096, NumChannels, 2 },
        { "channels held, length meanwhile", true, NumChannels, 2, BufferLength, 4096 },
        { "one after the other", false, BufferLength, 4096, NumChannels, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
        auto* properties = new HoldingProperties();
        rb->setPropertyObject (properties);
        rb->setRingBufferSize (1, 512);

        std::thread first ([&] {
            if (c.overlap)
                properties->hold.chooseThisThread();

            properties->setProperty (c.heldId, c.heldValue);
        });

        if (c.overlap)
            ASSERT_TRUE (properties->hold.waitUntilHeld());
        else
            first.join();

        std::thread ([&] { properties->setProperty (c.otherId, c.otherValue); }).join();

        properties->hold.release();

        if (first.joinable())
            first.join();

        EXPECT_EQ (rb->getNumChannels(), 2);
        EXPECT_EQ (rb->getBufferLength(), 4096);
        EXPECT_EQ (rb->getReadBuffer().getNumChannels(), 2);
        EXPECT_EQ (rb->getReadBuffer().getNumSamples(), 4096);
    }
}

// A display's clear on another thread meets the audio thread's writes: the writer never waits or
// allocates, every read shows the writer's values or silence, and once the clearing thread is done
// the next write starts a fresh ring.
TEST (SimpleRingBuffer, ClearsOnAnotherThreadWhileTheAudioThreadWritesLeaveAFreshRing)
{
    struct Case
    {
        const char* name;
        int numChannels;
        int ringLength;
        bool singleValues;
    };

    const Case cases[] = {
        { "blocks into a short ring", 2, 1024, false },
        { "blocks into a long ring", 1, 8192, false },
        { "single values", 1, 4096, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
        rb->setPropertyObject (new WideProperties());
        rb->setRingBufferSize (c.numChannels, c.ringLength);

        juce::AudioSampleBuffer block (c.numChannels, 64);

        for (int ch = 0; ch < c.numChannels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 64);

        auto writeOnce = [&] {
            if (c.singleValues)
                for (int i = 0; i < 64; ++i)
                    rb->write (0.5, 1);
            else
                rb->write (block, 0, 64);
        };

        std::atomic<bool> writing { true };
        std::atomic<int> allocations { 0 }, wrongSamples { 0 };

        std::thread clearer ([&] {
            juce::AudioSampleBuffer target (c.numChannels, c.ringLength);

            while (writing.load())
            {
                rb->clear();
                rb->read (target);

                for (int ch = 0; ch < c.numChannels; ++ch)
                    for (int i = 0; i < c.ringLength; ++i)
                        if (const auto x = target.getSample (ch, i); x != 0.0f && x != 0.5f)
                            ++wrongSamples;
            }
        });

        std::thread audio ([&] {
            for (int round = 0; round < 3000; ++round)
                allocations += test::countAllocations (writeOnce);

            writing = false;
        });

        audio.join();
        clearer.join();
        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (wrongSamples.load(), 0);

        // The last clear, on the other thread, reaches the audio thread's next write.
        std::thread ([&] { rb->clear(); }).join();
        std::thread ([&] { writeRamp (*rb, c.numChannels, 16, 1.0f); }).join();

        EXPECT_EQ (rb->getWriteIndex(), 16);
        EXPECT_EQ (rb->getNumAvailableSamples(), 16);

        juce::AudioSampleBuffer target (c.numChannels, c.ringLength);
        rb->read (target);
        const int start = c.ringLength > 4095 ? c.ringLength - 16 : 0;

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            EXPECT_EQ (target.getSample (ch, start), 1.0f + (float) ch * 0.5f);
            EXPECT_EQ (target.getSample (ch, start + 15), 16.0f + (float) ch * 0.5f);
            EXPECT_EQ (target.findMinMax (ch, start == 0 ? 16 : 0, c.ringLength - 16), juce::Range<float> (0.0f, 0.0f))
                << "nothing from before the clear stays";
        }
    }
}

TEST (SimpleRingBuffer, DisplayTicksCopyAndTransformTheReadBuffer)
{
    PooledUIUpdater updater;
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setGlobalUIUpdater (&updater);

    auto* plotter = new ModPlotterPropertyObject();
    int numTransforms = 0;
    plotter->setTransformFunction ([&] (float* data, int) {
        ++numTransforms;
        data[0] = 42.0f;
    });
    rb->setPropertyObject (plotter);

    test::DataEventRecorder r;
    rb->addEventListener (&r);

    SimpleRingBuffer::Ptr display = rb;
    writeRamp (*rb, 1, 64, 1.0f);
    ASSERT_TRUE (r.waitForEvents());

    EXPECT_EQ (numTransforms, 1);
    EXPECT_EQ (rb->getReadBuffer().getSample (0, 0), 42.0f);
    EXPECT_EQ (rb->getReadBuffer().getSample (0, rb->getBufferLength() - 64), 1.0f);

    const auto channels = rb->getReadChannelBuffers();
    ASSERT_EQ (channels.size(), 1);
    EXPECT_EQ (VariantBuffer::getBuffer (channels[0])->getReadPointer(), rb->getReadBuffer().getReadPointer (0));

    const auto path = plotter->createPath ({ 0, rb->getBufferLength() }, { 0.0f, 64.0f }, { 0.0f, 0.0f, 100.0f, 50.0f }, 0.0);
    EXPECT_FALSE (path.isEmpty());
    EXPECT_TRUE (path.getBounds().getWidth() <= 100.01f);

    rb->removeEventListener (&r);
}
} // namespace norvo

namespace norvo
{
// The pitch modulation node sets the plotter's mapping as its slot binds the buffer, under the
// buffer's write lock, while the display's tick maps the read buffer with it: the tick maps with
// a whole mapping, and the last one set is the one shown.
TEST (SimpleRingBuffer, AMappingSetWhileTheDisplayTicksIsUsedWhole)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setPropertyObject (new ModPlotterPropertyObject());
    const SimpleRingBuffer::Ptr display = rb;

    constexpr int numBinds = 2000;
    std::atomic<bool> done { false };

    std::thread binder ([&] {
        for (int i = 1; i <= numBinds; ++i)
        {
            const SpinReadWriteLock::WriteScope sl (rb->getDataLock());

            if (auto* plotter = dynamic_cast<ModPlotterPropertyObject*> (rb->getPropertyObject().get()))
                plotter->setTransformFunction ([value = (float) i] (float* values, int numValues) {
                    juce::FloatVectorOperations::fill (values, value, numValues);
                });
        }

        done = true;
    });

    while (! done.load())
        rb->onComplexDataEvent (EventType::DisplayPosition, {});

    binder.join();
    rb->onComplexDataEvent (EventType::DisplayPosition, {});

    EXPECT_EQ (rb->getReadBuffer().getSample (0, 0), (float) numBinds);
}
} // namespace norvo

namespace norvo
{
// A display reaches the property object through the buffer it holds and reads the buffer back
// through the object's link, while another thread replaces the object: each object drawn reaches
// the buffer whole, and the one set last is the one left.
TEST (SimpleRingBuffer, APropertyObjectReplacedElsewhereReachesItsBufferWhileTheDisplayDraws)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setPropertyObject (new WideProperties());
    rb->setRingBufferSize (1, 4096);
    writeRamp (*rb, 1, 4096, 0.0f);
    const SimpleRingBuffer::Ptr display = rb;

    constexpr int numReplacements = 300;
    std::atomic<bool> done { false }, drawing { false };
    std::atomic<SimpleRingBuffer::PropertyObject*> last { nullptr };

    std::thread replacer ([&] {
        // The replacements start once the display draws: a replacer that ended first left nothing drawn.
        while (! drawing.load())
            std::this_thread::yield();

        for (int i = 0; i < numReplacements; ++i)
        {
            SimpleRingBuffer::PropertyObject* next = i % 2 == 0 ? static_cast<SimpleRingBuffer::PropertyObject*> (new ModPlotterPropertyObject())
                                                                : new WideProperties();
            last = next;
            rb->setPropertyObject (next);
        }

        done = true;
    });

    std::set<int> lengthsSeen;
    bool everyPathDrawn = true;

    do
    {
        rb->onComplexDataEvent (EventType::DisplayPosition, {});
        const auto drawn = display->getPropertyObject();
        lengthsSeen.insert ((int) drawn->getProperty (BufferLength));
        everyPathDrawn = everyPathDrawn && ! drawn->createPath ({ 0, 4096 }, { -1.0f, 1.0f }, { 0.0f, 0.0f, 100.0f, 50.0f }, 0.0).isEmpty();
        drawing = true;
    } while (! done.load());

    replacer.join();

    EXPECT_EQ (lengthsSeen, std::set<int> { 4096 });
    EXPECT_TRUE (everyPathDrawn);
    EXPECT_EQ (rb->getPropertyObject().get(), last.load());
}
} // namespace norvo

namespace norvo
{
// A script's thread resizes the buffer again and again while the display draws it on this
// thread: each path is drawn from a read buffer whole, and once the resizes end the display
// shows what was last written at the size last set.
TEST (SimpleRingBuffer, ADisplayDrawingWhileAnotherThreadResizesDrawsWhatIsShown)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setPropertyObject (new WideProperties());
    rb->setRingBufferSize (1, 4096);
    const SimpleRingBuffer::Ptr display = rb;

    constexpr int lengths[] = { 1024, 8192, 2048, 4096 };
    constexpr int numRounds = 150;
    std::atomic<bool> done { false };

    std::thread resizer ([&] {
        for (int i = 0; i < numRounds; ++i)
            for (const int length : lengths)
                rb->setRingBufferSize (1, length);

        done = true;
    });

    bool everyPathDrawn = true;

    while (! done.load())
    {
        const auto drawn = display->getPropertyObject();
        everyPathDrawn = everyPathDrawn && ! drawn->createPath ({ 0, 8192 }, { -1.0f, 1.0f }, { 0.0f, 0.0f, 100.0f, 50.0f }, 0.0).isEmpty();
    }

    resizer.join();

    juce::AudioSampleBuffer shown (1, 4096);
    shown.clear();
    juce::FloatVectorOperations::fill (shown.getWritePointer (0), 0.5f, 4096);
    rb->write (shown, 0, 4096);
    rb->onComplexDataEvent (EventType::DisplayPosition, {});

    EXPECT_TRUE (everyPathDrawn);
    EXPECT_EQ (rb->getReadBuffer().getNumSamples(), 4096);
    EXPECT_EQ (rb->getReadBuffer().findMinMax (0, 0, 4096), juce::Range<float> (0.5f, 0.5f));
    const auto path = display->getPropertyObject()->createPath ({ 0, 4096 }, { -1.0f, 1.0f }, { 0.0f, 0.0f, 100.0f, 50.0f }, 0.0);
    EXPECT_FLOAT_EQ (path.getBounds().getWidth(), 100.0f);
}
} // namespace norvo

namespace norvo
{
// A script hands a display's read channel to a slider pack, which then shows the very buffer the
// display's ticks store into: ticks of two values on another thread while this thread reads the
// pack whole; each set holds one value, and the last tick's arrives.
TEST (SimpleRingBuffer, AReadChannelShownByASliderPackIsStoredIntoAsOneSet)
{
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    auto* plotter = new ModPlotterPropertyObject();
    std::atomic<int> numTicks { 0 };
    plotter->setTransformFunction ([&numTicks] (float* values, int numValues) {
        juce::FloatVectorOperations::fill (values, numTicks.fetch_add (1) % 2 == 0 ? 0.75f : 0.25f, numValues);
    });
    rb->setPropertyObject (plotter);
    const SimpleRingBuffer::Ptr display = rb;
    rb->onComplexDataEvent (EventType::DisplayPosition, {});

    const auto channels = rb->getReadChannelBuffers();
    ASSERT_EQ (channels.size(), 1);
    SliderPackData::Ptr pack = new SliderPackData();
    pack->setFromArrayOrBuffer (channels[0]);
    ASSERT_EQ (pack->getDataBuffer().get(), VariantBuffer::getBuffer (channels[0]));

    const auto mixed = test::findAMixedSetWhile (*pack, [&] {
        for (int i = 0; i < 300; ++i)
            rb->onComplexDataEvent (EventType::DisplayPosition, {});
    });

    EXPECT_TRUE (mixed.isEmpty()) << mixed;
    EXPECT_EQ (pack->getValue (SliderPackData::maxNumSliders - 1), numTicks.load() % 2 == 0 ? 0.25f : 0.75f);
}
} // namespace norvo
