/*
 * Checks how an automation slot takes a value, stores it and passes it on to its connections: a
 * module's attribute, another slot or a global cable. Most tests build loose slots with makeSlot()
 * and read the result from the slot and from the gain effect's factor. The later ones install
 * slots "A" and "B" in a UserPresetHandler and reach them by index, through a macro or through a
 * learned controller. TestCable stands in for a real cable and records what comes back out of it.
 */
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/CustomAutomationData.h"
#include "engine/resources/UserPresetHandler.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
using Dispatch = dispatch::DispatchType;

// A cable that sends its value to its targets at once and counts what its other target got.
struct TestCable : public GlobalCableSlot, public GlobalCableTarget
{
    // The cable is a target of itself from the start, so that it can record what a connection
    // sends. An unused cable therefore has one target, not none.
    TestCable() { targets.add (this); }

    int getRuntimeHash() const override { return 7; }

    // A new target hears the current value at once, 0.5 if nothing was sent before. It goes to the
    // newcomer alone, so received stays empty.
    void attachTarget (GlobalCableTarget* t) override
    {
        target = t;
        targets.addIfNotAlreadyThere (t);
        t->sendValue (value);
    }

    void detachTarget (GlobalCableTarget* t) override { targets.removeAllInstancesOf (t); }

    // Leaving out the sender is what keeps a connection from hearing its own value again.
    void sendValueFrom (GlobalCableTarget* sender, double v) override
    {
        value = v;

        for (auto* t : targets)
            if (t != sender)
                t->sendValue (v);
    }

    double getValue() const override { return value; }
    juce::String getCableId() const override { return "C"; }

    // As the cable's other target.
    void sendValue (double v) override { received.add (v); }

    // The target attached last, held weakly. The tests use it to speak to the connection as the
    // cable would.
    juce::WeakReference<GlobalCableTarget> target;
    // Plain pointers: a target has to detach before it goes, or the next send would call a deleted
    // object.
    juce::Array<GlobalCableTarget*> targets;
    juce::Array<double> received;
    double value = 0.5;
};

class CustomAutomationDataTest : public ::testing::Test
{
protected:
    // The effect is handed to the chain's handler and fx stays a plain pointer to it. Once a test
    // removes the effect from the chain, fx must not be used again.
    CustomAutomationDataTest()
    {
        fx = new GainEffect (&mc, 1.0f, "Gain");
        mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
    }

    // Makes a slot that belongs to no handler. An interval of 0 means no snapping: in a range of 0
    // to 1, 0.3 stays 0.3.
    CustomAutomationData::Ptr makeSlot (const juce::String& id, float start, float end, float interval = 0.0f)
    {
        return new CustomAutomationData (mc.getCustomAutomationSourceManager(), 0, id, { start, end, interval });
    }

    // Slot "A" (0 to 1) and slot "B" (0 to 2), which drives the gain effect's first attribute.
    UserPresetHandler::SlotList installSlots (UserPresetHandler& handler)
    {
        auto b = new CustomAutomationData (mc.getCustomAutomationSourceManager(), 1, "B", { 0, 2 });
        b->addConnection (new CustomAutomationData::ProcessorConnection (fx, 0));
        UserPresetHandler::SlotList slots;
        // The slots are added in the order of the indices they were made with, so B is at position
        // 1 of the list and also has index 1.
        slots.add (new CustomAutomationData (mc.getCustomAutomationSourceManager(), 0, "A", { 0, 1 }));
        slots.add (b);
        handler.setCustomAutomationSlots (slots);
        return slots;
    }

    SynthTestController mc;
    GainEffect* fx = nullptr;
};

TEST_F (CustomAutomationDataTest, ValuesAreCleanedClampedAndSnappedBeforeTheyReachTheTarget)
{
    struct Case
    {
        float start, end, interval, in, expected;
    };

    const Case cases[] = {
        { 0, 10, 1, 3.4f, 3 },
        { 0, 10, 1, 3.5f, 4 },
        { 0, 10, 1, 12.0f, 10 },
        { 0, 10, 1, std::numeric_limits<float>::quiet_NaN(), 0 },
        { 0, 10, 0, std::numeric_limits<float>::infinity(), 0 },
        { 2, 10, 0, -5.0f, 2 },
        { 4, 4, 0, 9.0f, 4 },
    };

    // Infinity becomes 0 and not the range's end of 10, so cleaning comes before clamping. With an
    // interval of 1, 3.5 snaps up to 4, and a range of 4 to 4 turns 9 into 4.
    for (const auto& c : cases)
    {
        auto slot = makeSlot ("S", c.start, c.end, c.interval);
        slot->addConnection (new CustomAutomationData::ProcessorConnection (fx, 0));
        // Sent synchronously, so the effect's factor can be read on the lines that follow.
        slot->setValue (c.in, Dispatch::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.expected, slot->getLastValue()) << c.in;
        EXPECT_FLOAT_EQ (c.expected, fx->factor) << c.in;
        EXPECT_FLOAT_EQ (c.expected, slot->getValueSource().getValue());
    }
}

TEST_F (CustomAutomationDataTest, DispatchTypeNoneAndFiltersCallNoConnection)
{
    auto slot = makeSlot ("S", 0, 1);
    slot->addConnection (new CustomAutomationData::ProcessorConnection (fx, 0));

    // The value is stored although nobody is told: the slot reads 0.3 while the factor keeps its
    // initial 1.0.
    slot->setValue (0.3f, Dispatch::dontSendNotification);
    EXPECT_FLOAT_EQ (0.3f, slot->getLastValue());
    EXPECT_FLOAT_EQ (1.0f, fx->factor);

    // The filter turns down whatever it is asked about, so the connection is not called even
    // though the dispatch type would notify.
    slot->setValue (0.4f, Dispatch::sendNotificationAsync, [] (const auto&) { return false; });
    EXPECT_FLOAT_EQ (1.0f, fx->factor);
}

TEST_F (CustomAutomationDataTest, MetaConnectionPassesTheValueIntoTheOtherSlotsRange)
{
    auto b = makeSlot ("B", 0, 4, 2);
    auto a = makeSlot ("A", 0, 10);
    a->addConnection (new CustomAutomationData::MetaConnection (b));

    // The value is handed over as it is, not scaled from one range to the other. 3.2 snaps to 4 in
    // B's steps of 2; scaled from 0..10 to 0..4 it would be 1.28 and snap to 2.
    a->setValue (3.2f, Dispatch::sendNotificationSync);
    EXPECT_FLOAT_EQ (3.2f, a->getLastValue());
    EXPECT_FLOAT_EQ (4.0f, b->getLastValue());
    EXPECT_EQ ("Automation: B", a->getConnection (0)->getDescription());
    EXPECT_FLOAT_EQ (4.0f, a->getConnection (0)->readTargetValue());
}

TEST_F (CustomAutomationDataTest, UpdateFromConnectionValueClampsTheIndexAndCallsNothing)
{
    auto other = makeSlot ("Other", 0, 100);
    other->setValue (70.0f, Dispatch::dontSendNotification);
    auto slot = makeSlot ("S", 0, 1);
    slot->addConnection (new CustomAutomationData::ProcessorConnection (fx, 0));
    slot->addConnection (new CustomAutomationData::MetaConnection (other));
    // Set behind the slot's back, so that the slot can learn 0.6 only by reading its connection.
    fx->factor = 0.6f;

    // The index is pulled into the range of connections: -3 reads the first one, 99 the last one.
    slot->updateFromConnectionValue (-3);
    EXPECT_FLOAT_EQ (0.6f, slot->getLastValue());

    slot->updateFromConnectionValue (99);
    EXPECT_FLOAT_EQ (70.0f, slot->getLastValue()) << "not clamped into the slot's range";
    EXPECT_FLOAT_EQ (70.0f, other->getLastValue());
}

TEST_F (CustomAutomationDataTest, ProcessorConnectionOfADeletedModuleIsDangling)
{
    auto slot = makeSlot ("S", 0, 1);
    slot->addConnection (new CustomAutomationData::ProcessorConnection (fx, 0));
    EXPECT_TRUE (slot->getConnection (0)->hasTarget());

    // The slot keeps its connection when the module goes. From here on the connection has no
    // target, a fixed description and a value of 0.
    mc.chain->getEffectChain().getHandler()->remove (fx);
    EXPECT_FALSE (slot->getConnection (0)->hasTarget());
    EXPECT_EQ ("Dangling connection", slot->getConnection (0)->getDescription());
    EXPECT_FLOAT_EQ (0.0f, slot->getConnection (0)->readTargetValue());
    // Has no check of its own: setting a value with a dangling connection has to come through
    // without touching the deleted module.
    slot->setValue (0.5f, Dispatch::sendNotificationSync);
}

// A range wider than a float holds maps the cable's ends to its own.
TEST_F (CustomAutomationDataTest, CableValuesAreMappedIntoTheSlotsRange)
{
    // The wide range spans 6.0e38, more than the largest float of about 3.4e38, so a width worked
    // out in float would be infinite. In the plain case 0.25 of 0 to 10 gives 2.5.
    const struct
    {
        float start, end;
        double cableValue;
        float slotValue;
    } cases[] = { { 0.0f, 10.0f, 0.25, 2.5f }, { -3.0e38f, 3.0e38f, 0.0, -3.0e38f }, { -3.0e38f, 3.0e38f, 1.0, 3.0e38f } };

    for (const auto& c : cases)
    {
        juce::ReferenceCountedObjectPtr<TestCable> cable = new TestCable();
        auto slot = makeSlot ("S", c.start, c.end);
        slot->addCableConnection (new CustomAutomationCableConnection (cable.get()));

        // Speaks to the connection directly and not through sendValueFrom(), so anything in
        // received could only have come from the slot's side.
        cable->target->sendValue (c.cableValue);
        EXPECT_FLOAT_EQ (c.slotValue, slot->getLastValue()) << c.end << " at " << c.cableValue;
        EXPECT_TRUE (cable->received.isEmpty()) << "a cable value is not sent back into the cable";
    }
}

// Slot values reach the cable in the connection's own 0..1 range; the connection hears nothing
// back of its own send, and a gone connection leaves the cable.
TEST_F (CustomAutomationDataTest, SlotValuesDriveTheCableWithoutEcho)
{
    juce::ReferenceCountedObjectPtr<TestCable> cable = new TestCable();
    auto slot = makeSlot ("S", 0, 10);
    slot->addCableConnection (new CustomAutomationCableConnection (cable.get()));
    EXPECT_EQ (slot->getConnection (0)->getDescription(), "Cable: C");

    // The slot's range of 0 to 10 is not scaled down for the cable: 0.25 arrives as 0.25, and 5.0
    // is limited to 1.0 instead of becoming 0.5.
    for (auto [in, out] : { std::pair { 0.25f, 0.25 }, std::pair { 5.0f, 1.0 } })
    {
        const auto before = slot->getLastValue();
        slot->setValue (in, Dispatch::sendNotificationSync);
        EXPECT_DOUBLE_EQ (cable->value, out) << in;
        EXPECT_DOUBLE_EQ (cable->received.getLast(), out) << in;
        EXPECT_NE (before, slot->getLastValue());
        // An echo would show here: the cable's 1.0, mapped back into 0 to 10, would turn the
        // slot's 5 into 10.
        EXPECT_FLOAT_EQ (slot->getLastValue(), in) << "the slot keeps its own value, the cable did not echo";
    }

    EXPECT_FLOAT_EQ (slot->getConnection (0)->readTargetValue(), 1.0f);
    // Drops the test's reference to the slot. The slot's connection has to go with it and leave
    // the cable as its own single target.
    slot = nullptr;
    EXPECT_EQ (cable->targets.size(), 1) << "the connection detached itself";
}

TEST_F (CustomAutomationDataTest, HandlerAnswersTheControllersViewOfTheSlots)
{
    UserPresetHandler handler (mc, *mc.chain, "1.0.1");
    // Making the handler is enough for the controller to know it as its model; the test registers
    // nothing.
    EXPECT_EQ (&handler, mc.getCustomAutomationModel());
    EXPECT_EQ (0, handler.getNumCustomAutomationSlots());
    // Without any slots the index leads nowhere, and the call has to come through all the same.
    handler.setCustomAutomationValue (0, 1.0f);

    installSlots (handler);

    // Holds slot B beyond the handler's list, so its id can still be read after the list was
    // replaced by an empty one.
    auto held = handler.getCustomAutomationData (1);
    EXPECT_EQ (1, handler.getCustomAutomationIndex ("B"));
    EXPECT_EQ (-1, handler.getCustomAutomationIndex ("C"));
    EXPECT_EQ ("A", handler.getCustomAutomationId (0));
    EXPECT_EQ ("", handler.getCustomAutomationId (5));

    // 5.0 is limited by B's range of 0 to 2 before it reaches the effect, hence a factor of 2.0.
    handler.setCustomAutomationValue (1, 5.0f);
    EXPECT_FLOAT_EQ (2.0f, fx->factor);

    handler.setCustomAutomationSlots ({});
    EXPECT_EQ (0, handler.getNumCustomAutomationSlots());
    EXPECT_EQ ("B", held->getId());
}

// What a learned controller sets in a slot, directly or through a macro, the slot's host
// parameter keeps from the host; the same slot set otherwise, or by another thread while a
// controller works on this one, still goes to the host.
TEST_F (CustomAutomationDataTest, LearnedValuesAreKeptFromTheHostOfTheSlot)
{
    UserPresetHandler handler (mc, *mc.chain, "1.0.1");
    // A plain pointer out of a temporary list. It stays valid because the handler holds the slots
    // until the end of the test.
    auto* b = installSlots (handler).getLast().get();

    auto* macro = mc.chain->getMacroControlData (0);
    // The 1 and "B" are the slot's index and id, and the macro's range of 0 to 2 is the slot's
    // own, so a full macro sets the slot to 2.0.
    macro->addParameter (fx, 1, "B", {}, RangeMapping::makeRange (0.0, 2.0), true);

    // Builds the saved form of a learned controller: controller 1 moves macro 0 over its whole
    // travel from 0 to 1. Restoring this table takes the place of learning it by hand.
    juce::ValueTree entry (ControlKeys::Controller);
    entry.setProperty (ControlKeys::Controller, 1, nullptr);
    entry.setProperty (ProcessorKeys::Processor, fx->getId(), nullptr);
    entry.setProperty (ControlKeys::MacroIndex, 0, nullptr);
    entry.setProperty (ControlKeys::Start, 0.0, nullptr);
    entry.setProperty (ControlKeys::End, 1.0, nullptr);
    juce::ValueTree table (UserPresetKeys::MidiAutomation);
    table.appendChild (entry, nullptr);
    mc.getAutomation().restoreFromValueTree (table);
    ASSERT_EQ (mc.getAutomation().getNumEntries(), 1);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        float value;
        bool keptFromHost;
    };

    // The cases run in this order on one slot, and each sets a value other than the one before:
    // 2.0, 0.0, 1.0, 1.5. A change that never arrived would therefore show. Controller value 127
    // is the top of the travel, so it fills the macro and gives 2.0.
    const Case cases[] = {
        { "a learned controller on the macro", [&] { mc.getAutomation().applyControllerEvent (NorvoEvent (NorvoEvent::Type::Controller, 1, 127)); }, 2.0f, true },
        { "the macro itself", [&] { macro->setValue (0.0f); }, 0.0f, false },
        { "a controller's scope on this thread", [&] {
             // The scope lasts until the end of this lambda, so the value is set while it is open.
             const MidiControllerAutomationHandler::ScopedHostForwardingSuspender s (mc.getAutomation());
             handler.setCustomAutomationValue (1, 1.0f);
         },
          1.0f, true },
        { "this thread while another one holds a scope", [&] {
             // Two flags keep the threads in step: held says that the other thread's scope is
             // open, done lets it close. The slot is set between the two, so the scopes are
             // certain to overlap.
             std::atomic<bool> held { false }, done { false };
             std::thread other ([&] {
                 const MidiControllerAutomationHandler::ScopedHostForwardingSuspender s (mc.getAutomation());
                 held = true;
                 while (! done)
                     std::this_thread::yield();
             });
             while (! held)
                 std::this_thread::yield();
             handler.setCustomAutomationValue (1, 1.5f);
             done = true;
             // Joined before the lambda returns, because the other thread works on held and done,
             // which live on this stack frame.
             other.join();
         },
          1.5f, false },
    };

    // The mark belongs to the last value, so it is read after each change. The macro's own move
    // has to clear what the controller set just before.
    for (const auto& c : cases)
    {
        c.change();
        EXPECT_FLOAT_EQ (b->getLastValue(), c.value) << c.what;
        EXPECT_EQ (b->isLastValueKeptFromHost(), c.keptFromHost) << c.what;
    }
}
} // namespace
