#include "engine/core/tests/RemovalRace.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/GainNamedWhileDeleted.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/modules/tests/MacroTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
using Range = MacroControlBroadcaster::Range;
using Gain = norvo::GainEffect;

using RecordingListener = RecordingConnectionListener;

class MacroControlsTest : public ::testing::Test
{
protected:
    MacroControlsTest()
    {
        chain().getEffectChain().getHandler()->add (fx, nullptr);
        chain().getEffectChain().getHandler()->add (other, nullptr);
        chain().addMacroConnectionListener (&listener);
    }

    ModulatorSynthChain& chain() { return *mc.chain; }
    MacroControlBroadcaster::MacroControlData& slot (int i) { return *chain().getMacroControlData (i); }

    void connect (int slotIndex, Processor* p, int attribute, const juce::String& name, Range r = RangeMapping::makeRange (0.0, 1.0))
    {
        slot (slotIndex).addParameter (p, attribute, name, {}, r, false, juce::dontSendNotification);
    }

    juce::StringArray names (int slotIndex)
    {
        juce::StringArray n;

        for (int i = 0; i < slot (slotIndex).getNumParameters(); ++i)
            n.add (slot (slotIndex).getParameter (i).parameterName);

        return n;
    }

    static juce::ValueTree connectionTree (const juce::String& id, int parameter, const juce::String& name)
    {
        juce::ValueTree c (ControlKeys::controlled_parameter);
        c.setProperty (ControlKeys::id, id, nullptr);
        c.setProperty (ControlKeys::parameter, parameter, nullptr);
        c.setProperty (ControlKeys::parameter_name, name, nullptr);
        c.setProperty (ControlKeys::low, 0.0, nullptr);
        c.setProperty (ControlKeys::high, 10.0, nullptr);
        return c;
    }

    static juce::ValueTree presetWithSlots (std::initializer_list<juce::ValueTree> slots)
    {
        juce::ValueTree preset ("Processor"), macros (SynthKeys::macro_controls);

        for (const auto& s : slots)
            macros.appendChild (s, nullptr);

        preset.appendChild (macros, nullptr);
        return preset;
    }

    static juce::ValueTree slotTree (const juce::String& name, double value)
    {
        juce::ValueTree s (SynthKeys::macro);
        s.setProperty (SynthKeys::name, name, nullptr);
        s.setProperty (SynthKeys::value, value, nullptr);
        return s;
    }

    SynthTestController mc;
    RecordingListener listener;
    Gain* fx = new Gain (&mc, "Gain1");
    Gain* other = new Gain (&mc, "Gain2");
};

// A gain whose destructor runs the hook: a moment inside the deletion of the chain it is in.
class GainHeldAsItGoes : public Gain
{
public:
    using Gain::Gain;
    ~GainHeldAsItGoes() override
    {
        if (hook)
            hook();
    }

    std::function<void()> hook;
};

struct MappingCase
{
    double start, end, skew, step;
    bool inverted;
    float macroValue;
    double expected;
};
} // namespace

TEST_F (MacroControlsTest, SlotValuesMapThroughTheConnectionRange)
{
    const MappingCase cases[] = {
        { 0.0, 1.0, 1.0, 0.0, false, 63.5f, 0.5 },
        { 0.0, 1.0, 1.0, 0.0, false, 127.0f, 1.0 },
        { 0.0, 1.0, 1.0, 0.0, true, 0.0f, 1.0 },
        { 0.0, 1.0, 1.0, 0.0, true, 127.0f, 0.0 },
        { 20.0, 20000.0, 0.2, 0.0, false, 63.5f, 644.375 },
        { 20.0, 20000.0, 0.2, 0.0, false, 0.0f, 20.0 },
        { 20.0, 20000.0, 0.2, 0.0, false, 127.0f, 20000.0 },
        { 0.0, 1.0, 1.0, 0.0, false, 200.0f, 1.0 },
        { 0.0, 1.0, 1.0, 0.0, false, -3.0f, 0.0 },
        // The step is kept with the connection but does not snap what the macro writes.
        { 0.0, 10.0, 1.0, 0.5, false, 13.0f, 130.0 / 127.0 },
        { 0.0, 10.0, 1.0, 0.5, false, 127.0f, 10.0 },
    };

    for (const auto& c : cases)
    {
        MacroControlBroadcaster::MacroControlledParameterData r;
        r.parameterRange = RangeMapping::makeRange (c.start, c.end, c.step, c.skew);
        r.inverted = c.inverted;
        EXPECT_NEAR (r.getTargetValue (c.macroValue), c.expected, 1e-4) << c.start << ".." << c.end << " at " << c.macroValue;
    }

    // End to end: the slot keeps the value unclamped, the attribute gets the clamped one, inside its
    // own range, which ends at 1000 ms.
    connect (0, fx, Gain::Delay, "Delay", RangeMapping::makeRange (20.0, 20000.0, 0.0, 0.2));
    slot (0).setValue (63.5f);
    EXPECT_NEAR (fx->getAttribute (Gain::Delay), 644.375f, 0.01f);
    slot (0).setValue (200.0f);
    EXPECT_EQ (slot (0).getCurrentValue(), 200.0f);
    EXPECT_NEAR (fx->getAttribute (Gain::Delay), 1000.0f, 0.01f);
}

TEST_F (MacroControlsTest, ExclusiveModeKeepsTheFirstConnectionAndTheNewOne)
{
    connect (1, fx, Gain::Delay, "A");
    connect (1, fx, Gain::Width, "B");
    connect (1, other, Gain::Delay, "C");

    mc.setExclusiveMacroMode (true);
    connect (1, other, Gain::Width, "D");
    EXPECT_EQ (names (1), juce::StringArray ({ "A", "D" }));
}

TEST_F (MacroControlsTest, ConnectingAnAttributeTakesItFromTheSlotThatDroveIt)
{
    // Another module's attribute of the same name comes first in slot 2 and stays there.
    connect (2, other, Gain::Delay, "Delay");
    connect (2, fx, Gain::Delay, "Delay");

    chain().addControlledParameter (5, "Gain1", Gain::Delay, "Delay", {}, RangeMapping::makeRange (0.0, 1.0));

    ASSERT_EQ (slot (2).getNumParameters(), 1);
    EXPECT_EQ (slot (2).getParameter (0).getProcessor(), other);
    ASSERT_EQ (slot (5).getNumParameters(), 1);
    EXPECT_EQ (slot (5).getParameter (0).getProcessor(), fx);
    EXPECT_TRUE (slot (5).getParameter (0).readOnly);
    EXPECT_EQ (chain().getMacroIndexForParameter (fx, Gain::Delay), 5);
    EXPECT_EQ (chain().getMacroIndexForParameter (other, Gain::Delay), 2);

    // The connect call tells the listeners at once.
    ASSERT_FALSE (listener.changes.empty());
    EXPECT_TRUE (listener.changes.back().wasAdded);
    EXPECT_EQ (listener.changes.back().macroIndex, 5);

    chain().addControlledParameter (3, "NoSuchModule", 0, "Delay", {}, RangeMapping::makeRange (0.0, 1.0));
    EXPECT_EQ (slot (3).getNumParameters(), 0);
}

TEST_F (MacroControlsTest, RestoreAnnouncesRemovalsThenAdditionsAndDrivesOnlyTheNewConnections)
{
    connect (0, fx, Gain::Delay, "Delay");
    fx->setInternalAttribute (Gain::Delay, 7.0f);

    auto s = slotTree ("Cutoff", 63.5);
    s.appendChild (connectionTree ("Gain2", Gain::Delay, "Delay"), nullptr);
    chain().restoreMacrosFromPreset (presetWithSlots ({ s }), true);

    EXPECT_EQ (slot (0).getMacroName(), "Cutoff");
    EXPECT_FLOAT_EQ (fx->getAttribute (Gain::Delay), 7.0f);
    EXPECT_NEAR (other->getAttribute (Gain::Delay), 5.0f, 1e-4f);

    EXPECT_TRUE (listener.changes.empty());
    flushMessages();
    ASSERT_EQ (listener.changes.size(), 2u);
    EXPECT_FALSE (listener.changes[0].wasAdded);
    EXPECT_EQ (listener.changes[0].module, fx);
    EXPECT_TRUE (listener.changes[1].wasAdded);
    EXPECT_EQ (listener.changes[1].module, other);
}

TEST_F (MacroControlsTest, StoredSlotsBeyondTheEighthAndMissingOnesChangeNothing)
{
    std::vector<juce::ValueTree> ten;

    for (int i = 0; i < 10; ++i)
        ten.push_back (slotTree ("N" + juce::String (i), i));

    auto preset = presetWithSlots ({});
    for (auto& s : ten)
        preset.getChild (0).appendChild (s, nullptr);

    chain().restoreMacrosFromPreset (preset, true);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (slot (i).getMacroName(), "N" + juce::String (i));
        EXPECT_EQ (slot (i).getCurrentValue(), (float) i);
    }

    chain().restoreMacrosFromPreset (presetWithSlots ({ slotTree ("A", 1), slotTree ("B", 2), slotTree ("C", 3) }), true);
    EXPECT_EQ (slot (2).getMacroName(), "C");
    EXPECT_EQ (slot (3).getMacroName(), "N3");

    // With interface names the stored ones give way; a tree without slots changes nothing.
    mc.setFrontendMacrosEnabled (true);
    chain().restoreMacrosFromPreset (presetWithSlots ({ slotTree ("Other", 4) }), true);
    EXPECT_EQ (slot (0).getMacroName(), "A");
    EXPECT_EQ (slot (0).getCurrentValue(), 4.0f);
    chain().restoreMacrosFromPreset (juce::ValueTree ("Processor"), true);
    EXPECT_EQ (slot (0).getCurrentValue(), 4.0f);
}

TEST_F (MacroControlsTest, WrongTypesAreSkippedAndNothingElseChanges)
{
    auto s = slotTree ("Kept", 10);
    auto badNumber = connectionTree ("Gain1", Gain::Delay, "Delay");
    badNumber.setProperty (ControlKeys::parameter, "two", nullptr);
    auto badSkew = connectionTree ("Gain1", Gain::Width, "Width");
    badSkew.setProperty (ControlKeys::skew, 0.0, nullptr);
    auto text = connectionTree ("Gain2", Gain::Delay, "Delay");
    text.setProperty (ControlKeys::high, "10", nullptr);
    s.appendChild (badNumber, nullptr);
    s.appendChild (badSkew, nullptr);
    s.appendChild (juce::ValueTree ("something_else"), nullptr);
    s.appendChild (text, nullptr);

    auto badSlot = slotTree ("Ignored", 3);
    badSlot.setProperty (SynthKeys::value, juce::var (juce::Array<juce::var> { 1, 2 }), nullptr);

    chain().restoreMacrosFromPreset (presetWithSlots ({ s, badSlot }), true);

    ASSERT_EQ (slot (0).getNumParameters(), 1);
    EXPECT_EQ (slot (0).getParameter (0).getProcessor(), other);
    EXPECT_EQ (slot (0).getParameter (0).parameterRange.end, 10.0);
    EXPECT_EQ (slot (1).getMacroName(), "Macro 2");
}

TEST_F (MacroControlsTest, ExportFollowsTheModulesAndRepairsStoredIndexes)
{
    auto doomed = new Gain (&mc, "Doomed");
    chain().getEffectChain().getHandler()->add (doomed, nullptr);
    connect (4, doomed, Gain::Delay, "Delay");
    connect (4, fx, Gain::Width, "Width");
    chain().getEffectChain().getHandler()->remove (doomed, true);

    fx->setId ("Renamed");
    auto stored = slot (4).exportAsValueTree();
    ASSERT_EQ (stored.getNumChildren(), 1);
    EXPECT_EQ (stored.getChild (0)[ControlKeys::id].toString(), "Renamed");

    // The index now names another attribute: the stored name wins; an unknown name keeps it.
    stored.getChild (0).setProperty (ControlKeys::parameter, Gain::Balance, nullptr);
    auto unknown = stored.getChild (0).createCopy();
    unknown.setProperty (ControlKeys::parameter_name, "NoSuchAttribute", nullptr);
    stored.appendChild (unknown, nullptr);
    slot (6).restoreFromValueTree (stored);

    ASSERT_EQ (slot (6).getNumParameters(), 2);
    EXPECT_EQ (slot (6).getParameter (0).parameter, (int) Gain::Width);
    EXPECT_EQ (slot (6).getParameter (1).parameter, (int) Gain::Balance);
    EXPECT_EQ (slot (6).getParameter (0).getProcessor(), fx);
}

// Run under the thread sanitizer: the audio thread writes the slot while its list changes.
TEST_F (MacroControlsTest, SlotWritesWhileConnectionsChange)
{
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        float v = 0.0f;

        while (! stop.load())
            slot (3).setValue (v = std::fmod (v + 1.0f, 128.0f));
    });

    for (int i = 0; i < 300; ++i)
    {
        connect (3, fx, Gain::Delay, "Delay");
        connect (3, other, Gain::Width, "Width");
        slot (3).removeAllParametersOfProcessor (fx);

        if (i % 3 == 0)
            slot (3).restoreFromValueTree (slotTree ("X", 5));
    }

    stop.store (true);
    audio.join();
    flushMessages();
    EXPECT_EQ (chain().getMacroIndexForParameter (fx, Gain::Delay), -1);
}

// A listener that leaves while it is told: the list is walked from a copy.
TEST_F (MacroControlsTest, ListenersMayLeaveWhileTheyAreTold)
{
    struct Leaver : public MacroControlBroadcaster::MacroConnectionListener
    {
        explicit Leaver (MacroControlBroadcaster& b) : broadcaster (b) {}
        void macroConnectionChanged (int, Processor*, int, bool) override
        {
            ++calls;
            broadcaster.removeMacroConnectionListener (this);
        }
        MacroControlBroadcaster& broadcaster;
        int calls = 0;
    };

    Leaver leaver (chain());
    chain().addMacroConnectionListener (&leaver);
    chain().addMacroConnectionListener (&listener);

    chain().sendMacroConnectionChangeMessage (0, fx, 1, true, juce::sendNotificationSync);
    chain().sendMacroConnectionChangeMessage (0, fx, 1, true, juce::sendNotificationSync);
    EXPECT_EQ (leaver.calls, 1);
    EXPECT_EQ (listener.changes.size(), 2u);
}

// The read-only switch is announced as the connection again, so a control bound to it takes up
// its new writable state; a position without a connection changes and announces nothing.
TEST_F (MacroControlsTest, ReadOnlySwitchIsAnnouncedForItsConnection)
{
    connect (1, fx, Gain::Delay, "Delay");
    connect (1, other, Gain::Delay, "Delay");
    ASSERT_TRUE (slot (1).getParameter (1).readOnly);

    slot (1).setParameterReadOnly (1, false);
    slot (1).setParameterReadOnly (5, false);
    EXPECT_FALSE (slot (1).getParameter (1).readOnly);
    EXPECT_TRUE (slot (1).getParameter (0).readOnly);

    flushMessages();
    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (listener.changes[0].macroIndex, 1);
    EXPECT_EQ (listener.changes[0].module, other);
    EXPECT_EQ (listener.changes[0].parameterIndex, (int) Gain::Delay);
    EXPECT_TRUE (listener.changes[0].wasAdded);
}

// A stored connection whose index names another attribute now is found by its name, so the
// restore reads the module's attribute names: a builder deleting the module meanwhile leaves it
// whole for that, and the restored slot keeps only the connection whose module stays.
TEST_F (MacroControlsTest, AModuleDeletedElsewhereWhileItsConnectionIsRestoredIsReadWholeAndLeavesTheSlot)
{
    auto& effects = *chain().getEffectChain().getHandler();
    auto* doomed = new GainNamedWhileDeleted (&mc, "Doomed");
    ASSERT_TRUE (effects.add (doomed, nullptr));

    auto stored = slotTree ("X", 0.0);
    stored.appendChild (connectionTree ("Doomed", Gain::Gain, "Delay"), nullptr);
    stored.appendChild (connectionTree ("Gain1", Gain::Gain, "Delay"), nullptr);

    const juce::WeakReference<Processor> read (doomed);
    bool called = false, wholeWhileRead = false;
    doomed->hook = [&] {
        called = true;
        wholeWhileRead = removedElsewhereLeftWhole ([&] { effects.remove (doomed, true); }, read);
    };

    slot (3).restoreFromValueTree (stored);
    doomed = nullptr;

    ASSERT_TRUE (called);
    EXPECT_TRUE (wholeWhileRead) << "the module was deleted while its attribute names were read";
    EXPECT_TRUE (isDeleted (read));
    ASSERT_EQ (slot (3).getNumParameters(), 1) << "the connection of the deleted module stayed in the slot";
    EXPECT_EQ (slot (3).getParameter (0).id, "Gain1");
    EXPECT_EQ (slot (3).getParameter (0).parameter, (int) Gain::Delay);
}

// A container inside the master chain has macro slots of its own; its restore posts their
// announcements to the message thread, and a builder deletes the container on its thread before
// they run. They run while the deletion is held past the slots, its inner chains going: they
// find the container gone, and the master chain's, posted after them, still reach its listener.
// The two threads hand over through relaxed flags only, so that the sanitizer sees no order
// between them but the one the posted calls make themselves.
TEST_F (MacroControlsTest, AContainerDeletedOnABuildersThreadLeavesItsPostedAnnouncementsNothingToTell)
{
    auto* container = new ModulatorSynthChain (&mc, "Container", 4);
    ASSERT_TRUE (chain().getHandler()->add (container, nullptr));
    auto* inner = new GainHeldAsItGoes (&mc, "Inner");
    ASSERT_TRUE (container->getEffectChain().getHandler()->add (inner, nullptr));

    RecordingListener containerListener;
    container->addMacroConnectionListener (&containerListener);
    // Only the announcements are left on their way.
    flushMessages();

    auto own = slotTree ("Own", 0.0);
    own.appendChild (connectionTree ("Inner", Gain::Delay, "Delay"), nullptr);
    container->restoreMacrosFromPreset (presetWithSlots ({ own }), true);
    ASSERT_EQ (container->getMacroControlData (0)->getNumParameters(), 1);

    auto master = slotTree ("Master", 0.0);
    master.appendChild (connectionTree ("Gain2", Gain::Delay, "Delay"), nullptr);
    chain().restoreMacrosFromPreset (presetWithSlots ({ master }), true);

    std::atomic<bool> innerGoing { false }, announced { false };
    inner->hook = [&] {
        innerGoing.store (true, std::memory_order_relaxed);

        for (int i = 0; i < 20000 && ! announced.load (std::memory_order_relaxed); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    std::thread builder ([&] { chain().getHandler()->remove (container, true); });

    for (int i = 0; i < 20000 && ! innerGoing.load (std::memory_order_relaxed); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto wasHeld = innerGoing.load (std::memory_order_relaxed);
    flushMessages();
    announced.store (true, std::memory_order_relaxed);
    builder.join();

    ASSERT_TRUE (wasHeld);
    EXPECT_TRUE (containerListener.changes.empty()) << "an announcement told of the deleted container";
    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (listener.changes[0].module, other);
    EXPECT_TRUE (listener.changes[0].wasAdded);
}
