#include "engine/data/FilterDataObject.h"
#include "engine/data/SimpleRingBuffer.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace norvo
{
using EventType = ComplexDataUIUpdaterBase::EventType;

namespace
{
// Holds a delivery inside the object until the thread that lets the object go has begun.
struct Gate
{
    void enterAndHold()
    {
        if (numCalls.fetch_add (1) > 0)
            return;

        for (int i = 0; i < 5000000 && ! releasing.load(); ++i)
            std::this_thread::yield();
    }

    std::atomic<int> numCalls { 0 };
    std::atomic<bool> releasing { false };
};

// Its transform runs inside the ring's own event handler, on the message thread.
struct HoldingTransform : public SimpleRingBuffer::PropertyObject
{
    explicit HoldingTransform (Gate& g) : gate (g) {}
    void transformReadBuffer (juce::AudioSampleBuffer&) override { gate.enterAndHold(); }
    Gate& gate;
};

// Asked for its response inside the filter data's own event handler, on the message thread.
struct HoldingFilter : public FilterDataObject::Broadcaster
{
    explicit HoldingFilter (Gate& g) : gate (g) {}
    FilterDataObject::CoefficientData getCoefficientData() override
    {
        gate.enterAndHold();
        return {};
    }
    Gate& gate;
};

struct SelfListenerCase
{
    const char* name;
    // Makes the object, wired to the updater, with its handler leading into the gate.
    std::function<ComplexDataUIBase::Ptr (PooledUIUpdater&, Gate&)> make;
    EventType event;
};
} // namespace

// A data object that handles its own events is let go on another thread while the message thread
// is inside that handler: it goes only once the handler has left it.
TEST (SelfListeningDataObjects, GoOnAnotherThreadWhileTheMessageThreadHandlesTheirEvents)
{
    const SelfListenerCase cases[] = {
        { "ring buffer",
          [] (PooledUIUpdater& u, Gate& g) -> ComplexDataUIBase::Ptr {
              auto* rb = new SimpleRingBuffer();
              rb->setGlobalUIUpdater (&u);
              rb->setPropertyObject (new HoldingTransform (g));
              return rb;
          },
          EventType::ContentEdited },
        { "filter data",
          [] (PooledUIUpdater& u, Gate& g) -> ComplexDataUIBase::Ptr {
              auto* f = new FilterDataObject();
              f->setGlobalUIUpdater (&u);
              return f;
          },
          EventType::DisplayPosition },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int round = 0; round < 20; ++round)
        {
            PooledUIUpdater updater;
            Gate gate;
            HoldingFilter filter (gate);
            ComplexDataUIBase::Ptr object = c.make (updater, gate);

            if (auto* f = dynamic_cast<FilterDataObject*> (object.get()))
                f->addBroadcaster (&filter);

            const juce::WeakReference<ComplexDataUIBase> watched (object.get());
            // Two holders, so the ring buffer runs its transform.
            ComplexDataUIBase::Ptr second = object;
            std::atomic<bool> gone { false };

            object->sendComplexDataEvent (c.event, 0.0, juce::sendNotificationAsync);

            std::thread releaser ([&, held = std::move (object), alsoHeld = std::move (second)]() mutable {
                for (int i = 0; i < 5000000 && gate.numCalls.load() == 0; ++i)
                    std::this_thread::yield();

                gate.releasing = true;
                held = nullptr;
                alsoHeld = nullptr;
                gone = true;
            });

            const bool released = brindle::test::runMessageLoopUntil ([&] { return gone.load(); }, 10000);
            releaser.join();

            ASSERT_TRUE (released);
            EXPECT_GE (gate.numCalls.load(), 1) << "the event reached the object's own handler";
            EXPECT_EQ (watched.get(), nullptr) << "the object went on the other thread";
        }
    }
}
} // namespace norvo
