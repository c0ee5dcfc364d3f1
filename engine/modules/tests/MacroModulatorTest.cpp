#include "engine/modules/control/MacroControlledObject.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/modulators/MacroModulator.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/MacroTestSupport.h"

#include "tests/support/BoundedCall.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
// A headless control: records the slots its badge would show.
struct Control : public MacroControlledObject
{
    void updateValue (juce::NotificationType) override { ++numUpdates; }
    RangeMapping::Range getRange() const override { return RangeMapping::makeRange (0.0, 1.0); }
    ValueToTextConverter getValueToTextConverter() const override { return {}; }
    void macroIndexChanged (int index) override { badges.push_back (index); }

    int numUpdates = 0;
    std::vector<int> badges;
};

class MacroModulatorTest : public ModulatorTest
{
protected:
    MacroModulatorTest()
    {
        modulator = addModulator<MacroModulator> (synth->getGainChain(), ModulatorTypeIds::MacroModulator, "Follower");
        mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
    }

    ModulatorSynthChain& chain() { return *mc.chain; }
    MacroControlBroadcaster::MacroControlData& slot (int i) { return *chain().getMacroControlData (i); }

    int slotOfModulator() { return chain().getMacroIndexForParameter (modulator, MacroModulator::MacroValue); }

    MacroModulator* modulator = nullptr;
    norvo::GainEffect* fx = new norvo::GainEffect (&mc, "Gain1");
};
} // namespace

TEST_F (MacroModulatorTest, FollowsItsSlotAndGlidesFromOne)
{
    EXPECT_EQ (modulator->getAttribute (MacroModulator::MacroIndex), -1.0f);
    EXPECT_EQ (slotOfModulator(), -1);

    modulator->setInternalAttribute (MacroModulator::MacroIndex, 2.0f);
    ASSERT_EQ (slotOfModulator(), 2);
    EXPECT_TRUE (slot (2).getParameter (0).readOnly);
    EXPECT_EQ (slot (2).getParameter (0).parameterName, "Macro Modulator");

    slot (2).setValue (63.5f);
    EXPECT_FLOAT_EQ (modulator->getTargetValue(), 0.5f);
    EXPECT_EQ (modulator->getAttribute (MacroModulator::MacroValue), 1.0f);

    // The first sample leaves 1 by one smoothing step, not from 0.
    const float f = (float) std::exp (-juce::MathConstants<double>::twoPi * 5.0 / sampleRate);
    modulator->calculateBlock (0, 4);
    EXPECT_NEAR (modulator->getOutputBuffer()[0], 0.5f * (1.0f - f) + f, 1e-5f);

    modulator->setInternalAttribute (MacroModulator::SmoothTime, 0.0f);
    modulator->calculateBlock (0, 4);
    EXPECT_FLOAT_EQ (modulator->getOutputBuffer()[3], 0.5f);

    // A table that is 0 everywhere holds the output at 0 while it is used.
    modulator->setInternalAttribute (MacroModulator::UseTable, 1.0f);
    setTablePoints (*modulator->getLookupTable(), { { 0.0f, 0.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } });
    slot (2).setValue (127.0f);
    EXPECT_FLOAT_EQ (modulator->getTargetValue(), 0.0f);
}

// A value written to "MacroValue" past 0..1 (a script's setAttribute) is the nearest end of the
// modulator's range with the table off too, as it is with it on: a gain modulated by 1e30 is no
// sound. The control writes values inside the range.
TEST_F (MacroModulatorTest, AnInputPastItsRangeGivesTheNearestEndWithOrWithoutTheTable)
{
    const std::pair<float, float> cases[] = { { 0.25f, 0.25f }, { 1.0f, 1.0f }, { 1.0e30f, 1.0f }, { 7.0f, 1.0f }, { -3.0f, 0.0f } };

    for (const bool tableOn : { false, true })
    {
        modulator->setInternalAttribute (MacroModulator::UseTable, tableOn ? 1.0f : 0.0f);
        setTablePoints (*modulator->getLookupTable(), { { 0.0f, 0.0f, 0.5f }, { 1.0f, 1.0f, 0.5f } });

        for (const auto& [written, expected] : cases)
        {
            modulator->setInternalAttribute (MacroModulator::MacroValue, written);
            EXPECT_NEAR (modulator->getTargetValue(), expected, 1.0e-3f) << (tableOn ? "table " : "no table ") << written;
        }
    }
}

TEST_F (MacroModulatorTest, ChangingTheSlotMovesTheConnection)
{
    modulator->setInternalAttribute (MacroModulator::MacroIndex, 1.0f);
    modulator->setInternalAttribute (MacroModulator::MacroIndex, 3.0f);
    EXPECT_EQ (slot (1).getNumParameters(), 0);
    EXPECT_EQ (slot (3).getNumParameters(), 1);

    modulator->setInternalAttribute (MacroModulator::MacroIndex, -1.0f);
    EXPECT_EQ (slotOfModulator(), -1);

    modulator->setInternalAttribute (MacroModulator::MacroIndex, 9.0f);
    EXPECT_EQ (slotOfModulator(), -1);
    EXPECT_EQ (modulator->getAttribute (MacroModulator::MacroIndex), -1.0f);
}

TEST_F (MacroModulatorTest, AStoredTreeWithoutASlotFollowsNone)
{
    modulator->setInternalAttribute (MacroModulator::MacroIndex, 4.0f);
    auto v = modulator->exportAsValueTree();
    EXPECT_EQ ((int) v[ModulatorKeys::MacroIndex], 4);

    v.removeProperty (ModulatorKeys::MacroIndex, nullptr);
    modulator->restoreFromValueTree (v);
    EXPECT_EQ (slotOfModulator(), -1);
    EXPECT_EQ (modulator->getAttribute (MacroModulator::SmoothTime), 200.0f);

    // A removal from the macro table leaves the modulator's slot number as it was.
    modulator->setInternalAttribute (MacroModulator::MacroIndex, 5.0f);
    slot (5).removeAllParametersOfProcessor (modulator);
    flushMessages();
    EXPECT_EQ (modulator->getAttribute (MacroModulator::MacroIndex), 5.0f);
}

TEST_F (MacroModulatorTest, ControlsFollowConnectionsOfTheirOwnAttributeOnly)
{
    Control control;
    control.setup (fx, norvo::GainEffect::Delay, "Delay");
    EXPECT_FALSE (control.isReadOnly());

    chain().sendMacroConnectionChangeMessage (2, fx, norvo::GainEffect::Width, true, juce::sendNotificationSync);
    chain().sendMacroConnectionChangeMessage (2, modulator, norvo::GainEffect::Delay, true, juce::sendNotificationSync);
    EXPECT_TRUE (control.badges.empty());

    chain().addControlledParameter (2, "Gain1", norvo::GainEffect::Delay, "Delay", {}, RangeMapping::makeRange (0.0, 100.0));
    chain().sendMacroConnectionChangeMessage (2, fx, norvo::GainEffect::Delay, true, juce::sendNotificationSync);
    EXPECT_EQ (control.badges, std::vector<int> ({ 2 }));
    EXPECT_TRUE (control.isReadOnly());
    EXPECT_FALSE (control.writeToMacro (64.0f));

    // A connection the control may drive: its writes reach the slot and the other targets.
    slot (2).editParameter (0, [] (auto& r) { r.readOnly = false; });
    EXPECT_FALSE (control.isReadOnly());
    EXPECT_TRUE (control.writeToMacro (127.0f));
    EXPECT_EQ (slot (2).getCurrentValue(), 127.0f);
    EXPECT_NEAR (fx->getAttribute (norvo::GainEffect::Delay), 100.0f, 1e-3f);

    slot (2).removeAllParametersOfProcessor (fx);
    flushMessages();
    EXPECT_EQ (control.badges, std::vector<int> ({ 2, -1 }));
}

TEST_F (MacroModulatorTest, UndoableChangesAndUndoAfterTheModuleIsGone)
{
    Control control;
    control.setup (fx, norvo::GainEffect::Delay, "Delay");
    fx->setInternalAttribute (norvo::GainEffect::Delay, 5.0f);

    control.setAttributeWithUndo (50.0f);
    EXPECT_EQ (fx->getAttribute (norvo::GainEffect::Delay), 50.0f);
    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_EQ (fx->getAttribute (norvo::GainEffect::Delay), 5.0f);

    control.useUndoManager = false;
    control.setAttributeWithUndo (20.0f);
    EXPECT_EQ (fx->getAttribute (norvo::GainEffect::Delay), 20.0f);

    // A step of a module that has gone changes nothing and does not fail, so the history keeps
    // the steps before it: the edit of the module alive is still taken back and made again.
    auto& history = *mc.getControlUndoManager();
    history.clearUndoHistory();
    control.useUndoManager = true;
    control.setAttributeWithUndo (30.0f);
    history.beginNewTransaction();

    auto doomed = std::make_unique<norvo::GainEffect> (&mc, "Doomed");
    history.perform (new MacroControlledObject::UndoableControlEvent (doomed.get(), norvo::GainEffect::Delay, 1.0f, 0.0f));
    history.beginNewTransaction();
    EXPECT_EQ (doomed->getAttribute (norvo::GainEffect::Delay), 1.0f);
    doomed.reset();

    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (fx->getAttribute (norvo::GainEffect::Delay), 20.0f) << "the history dropped the edit before the step of the module gone";
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (fx->getAttribute (norvo::GainEffect::Delay), 30.0f);
    EXPECT_TRUE (history.redo()) << "the history dropped the step of the module gone";
}

// A macro that drives a macro modulator's own slot setting moves it while the slot hands out its
// value: the move ends (it would wait for the slot's walk that called it), and the modulator
// follows the slot it was moved to. The control moves it by hand.
TEST_F (MacroModulatorTest, AMacroThatMovesAModulatorToAnotherSlotEnds)
{
    for (const bool byTheMacro : { false, true })
    {
        SCOPED_TRACE (byTheMacro ? "by the macro" : "control");
        modulator->setInternalAttribute (MacroModulator::MacroIndex, -1.0f);
        slot (0).removeParametersWhere ([] (int, const auto&) { return true; });
        slot (0).addParameter (modulator, MacroModulator::MacroIndex, "Index", {}, RangeMapping::makeRange (0.0, 7.0), false,
                               juce::dontSendNotification);

        brindle::test::callWithin (std::chrono::seconds (20), [&] {
            if (byTheMacro)
                slot (0).setValue (3.0f / 7.0f * 127.0f);
            else
                modulator->setInternalAttribute (MacroModulator::MacroIndex, 3.0f);

            return true;
        });

        flushMessages();
        EXPECT_EQ (modulator->getAttribute (MacroModulator::MacroIndex), 3.0f);
        EXPECT_EQ (slotOfModulator(), 3);
    }
}
