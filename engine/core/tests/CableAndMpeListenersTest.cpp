/*
 * Checks how a connection passes a cable's values to its owning slot, and how the MPE listener
 * list adds, tells and drops its listeners. In the cable tests a value runs from the cable through
 * the connection, which maps it to its range, into the slot that records it. The cable holds
 * connections weakly, so their lifetime is decided by the test's own pointers. The last test
 * counts calls that reach a listener after its removal returned.
 */
#include "engine/core/controller/CustomAutomationCableConnection.h"
#include "engine/core/controller/MPEListenerList.h"
#include "engine/core/tests/RemovalRace.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
// A cable that keeps its targets by weak reference, once each, and sends its value at once.
struct TestCable : public GlobalCableSlot
{
    int getRuntimeHash() const override { return 1; }

    void attachTarget (GlobalCableTarget* t) override
    {
        if (! targets.contains (t))
            targets.add (t);

        // The new target gets the current value while it is still attaching, so a connection must
        // cope with a value before it has an owner.
        t->sendValue (value);
    }

    void detachTarget (GlobalCableTarget* t) override { targets.removeAllInstancesOf (t); }
    void sendValueFrom (GlobalCableTarget*, double v) override { send (v); }
    double getValue() const override { return value; }
    juce::String getCableId() const override { return "Test"; }

    void send (double v)
    {
        value = v;

        // Entries whose target is gone stay in the array as null references, so each one is tested
        // before use.
        for (auto& t : targets)
            if (auto* target = t.get())
                target->sendValue (v);
    }

    juce::Array<juce::WeakReference<GlobalCableTarget>> targets;
    double value = 0.25;
};

struct PlainSlot : public GlobalRoutingSlot
{
};

struct RecordingSlot : public CustomAutomationCableOwner
{
    void setValueFromCable (float v) override
    {
        values.add (v);
        // The flag is read inside the call, because the connection reports receiving only while it
        // is passing a value on.
        receivingDuringCall = connection != nullptr && connection->isReceiving();
    }

    juce::Array<float> values;
    CustomAutomationCableConnection* connection = nullptr;
    bool receivingDuringCall = false;
};

struct TestMpeData : public MPEListenerList
{
    using MPEListenerList::setMpeEnabledFlag;
    void reset() override {}
};

struct ModeListener : public MPEListenerList::Listener
{
    void mpeModeChanged (bool isEnabled) override { modes.push_back (isEnabled); }
    std::vector<bool> modes;
};
} // namespace

TEST (CustomAutomationCableConnectionTest, RegistersWithACableAndPassesItsValuesOn)
{
    juce::ReferenceCountedObjectPtr<TestCable> cable = new TestCable();
    RecordingSlot slot;

    {
        // This pointer holds the only strong reference, so the end of the block deletes the
        // connection.
        CustomAutomationCableConnection::Ptr c = new CustomAutomationCableConnection (cable.get());
        EXPECT_EQ (c->getCable(), cable.get());
        ASSERT_EQ (cable->targets.size(), 1);
        EXPECT_EQ (cable->targets[0].get(), c.get());

        // The first value came before any slot owned the connection.
        cable->send (0.5);
        EXPECT_TRUE (slot.values.isEmpty());

        c->setOwner (&slot);
        slot.connection = c.get();
        c->range = { 0.0f, 10.0f };
        cable->send (0.5);
        cable->send (2.0);
        // 0.5 in the range 0 to 10 gives 5; 2.0 is limited to the top of the range and gives 10,
        // not 20.
        EXPECT_EQ (slot.values, juce::Array<float> ({ 5.0f, 10.0f }));
        EXPECT_TRUE (slot.receivingDuringCall);
        EXPECT_FALSE (c->isReceiving());
    }

    // A connection that went away reads as empty in the cable's list.
    EXPECT_EQ (cable->targets[0].get(), nullptr);
    cable->send (1.0);
    // The count stays at the two values recorded while the connection lived.
    EXPECT_EQ (slot.values.size(), 2);
}

TEST (CustomAutomationCableConnectionTest, ASlotThatIsNotACableIsKeptWithoutRegistration)
{
    GlobalRoutingSlot::Ptr plain = new PlainSlot();
    CustomAutomationCableConnection::Ptr c = new CustomAutomationCableConnection (plain);
    EXPECT_EQ (c->getCable(), plain.get());
    // One reference is held by the test and one by the connection, so a slot that is no cable is
    // still kept alive.
    EXPECT_EQ (plain->getReferenceCount(), 2);

    CustomAutomationCableConnection::Ptr empty = new CustomAutomationCableConnection (nullptr);
    EXPECT_EQ (empty->getCable(), nullptr);
}

TEST (MPEListenerListTest, AddingTwiceKeepsOneEntryAndTellsTheModeEachTime)
{
    TestMpeData data;
    ModeListener l;

    data.addListener (&l);
    data.setMpeEnabledFlag (true);
    data.addListener (&l);

    EXPECT_EQ (data.getNumListeners(), 1);
    // The first add reports false and the second true; the flag change between them adds no entry
    // of its own.
    EXPECT_EQ (l.modes, std::vector<bool> ({ false, true }));
}

TEST (MPEListenerListTest, RemovalTakesTheListenerOrWithNullTheGoneOnes)
{
    TestMpeData data;
    ModeListener kept, neverAdded;
    auto gone = std::make_unique<ModeListener>();

    data.addListener (&kept);
    data.addListener (gone.get());
    data.removeListener (&neverAdded);
    // Removing a listener that was never added leaves both entries in place.
    EXPECT_EQ (data.getNumListeners(), 2);

    gone.reset();
    // Null matches no living listener; it clears out the entry whose listener was just deleted.
    data.removeListener (nullptr);
    EXPECT_EQ (data.getNumListeners(), 1);

    data.removeListener (&kept);
    EXPECT_EQ (data.getNumListeners(), 0);
}
TEST (MPEListenerListTest, NoCallIsInsideAListenerOnceItsRemovalReturned)
{
    // Once a panel's removal returned it may be deleted, so no call may still be in it.
    struct Panel : public MPEListenerList::Listener, public test::RemovalWitness
    {
        void mpeModeChanged (bool) override {}
        void mpeModulatorAmountChanged() override { witnessCall(); }
    };

    TestMpeData data;
    // The three functions send a message, add a panel and remove it; each panel's witnessCall
    // marks the calls that arrive in it.
    const auto late = test::countLateCalls<Panel> ([&] { data.sendAmountChangeMessage(); }, [&] (Panel& p) { data.addListener (&p); },
                                                   [&] (Panel& p) { data.removeListener (&p); });
    EXPECT_EQ (late, 0);
}
} // namespace norvo
