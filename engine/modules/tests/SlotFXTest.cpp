/*
 * Drives a slot that holds one exchangeable effect through loading, clearing, saving, rendering
 * and swapping, inside a master effect chain that is ready to play. The tests compare the effect
 * object the slot holds with the type name it reports, since the two must change together.
 * Pointers taken before a call show whether the effect was kept, moved or made anew. The last test
 * repeats loads and swaps from two threads and uses the same calls in sequence as its control.
 */
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/effects/fx/ShapeFX.h"
#include "engine/modules/effects/fx/SlotFX.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
class SlotFXTest : public MasterFxFixture
{
protected:
    // The slot joins the chain before prepareToPlay, so the chain is prepared with the slot
    // already in it. makeSlot can run this early because it uses the base fixture's chain and not
    // the slot reference being set.
    SlotFXTest() : slot (*add (makeSlot ("Slot"))) { mc.prepareToPlay (rate, block); }

    // Goes through the chain's own factory, looking the type up by index. The slot comes back as a
    // raw pointer in no chain: the caller must pass it to add or own it, as the unique_ptr in the
    // swap test does.
    SlotFX* makeSlot (const juce::String& id)
    {
        auto* factory = fx().getFactoryType();
        return dynamic_cast<SlotFX*> (factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::SlotFX), id));
    }

    SlotFX& slot;
};
} // namespace

TEST_F (SlotFXTest, NewSlotHoldsAnEmptyEffectAndListsOnlyMasterEffects)
{
    // An empty slot still has one child, an EmptyFX, so getCurrentEffect gives an object to call
    // even here. The reported name is "No Effect" and not that child's type.
    EXPECT_EQ (slot.getCurrentEffectId(), "No Effect");
    EXPECT_EQ (slot.getNumChildProcessors(), 1);
    EXPECT_EQ (slot.getChildProcessor (0)->getType(), EffectTypeIds::EmptyFX);
    EXPECT_EQ (slot.getChildProcessor (0)->getId(), "Slot_Empty");
    EXPECT_EQ (slot.getAttribute (0), -1.0f);

    const auto list = slot.getModuleList();
    EXPECT_TRUE (list.contains ("ShapeFX"));
    EXPECT_TRUE (list.contains ("CurveEq"));

    // The slot's own type is among the refused ones, so a slot cannot be loaded into a slot.
    for (auto* refused : { "PolyphonicFilter", "PolyshapeFX", "HarmonicFilter", "HarmonicFilterMono", "StereoFX", "RouteFX",
                           "SlotFX", "PolyScriptFX", "HardcodedPolyphonicFX" })
        EXPECT_FALSE (list.contains (refused)) << refused;
}

TEST_F (SlotFXTest, SetEffectLoadsListedTypesAndRefusesOthersWithoutChange)
{
    ASSERT_TRUE (slot.setEffect ("ShapeFX", false));
    auto* shape = slot.getCurrentEffect();
    EXPECT_EQ (shape->getId(), "Slot_ShapeFX");
    EXPECT_EQ (slot.getCurrentEffectId(), "ShapeFX");
    // Marks this instance: a gain of 6 tells it apart from a freshly made effect, whose gain is 0.
    shape->setAttribute (ShapeFX::Gain, 6.0f, juce::dontSendNotification);

    // Asking for the type already held succeeds and keeps the same object, so its settings
    // survive.
    EXPECT_TRUE (slot.setEffect ("ShapeFX", false));
    EXPECT_EQ (slot.getCurrentEffect(), shape);

    // Unknown types, voice effects and script effects that cannot be made change nothing.
    for (auto* type : { "Unknown", "", "RouteFX", "PolyScriptFX", "ScriptFX" })
    {
        EXPECT_FALSE (slot.setEffect (type, false)) << type;
        EXPECT_EQ (slot.getCurrentEffect(), shape) << type;
        EXPECT_EQ (slot.getCurrentEffectId(), "ShapeFX") << type;
    }

    slot.clearEffect();
    EXPECT_EQ (slot.getCurrentEffectId(), "No Effect");
    EXPECT_EQ (slot.getCurrentEffect()->getType(), EffectTypeIds::EmptyFX);
    EXPECT_TRUE (slot.setEffect ("ShapeFX", false)) << "after clearing, the type is loaded anew";
    // A gain of 0 and not 6 proves a new instance; the one cleared above was not brought back.
    EXPECT_EQ (slot.getCurrentEffect()->getAttribute (ShapeFX::Gain), 0.0f);
}

TEST_F (SlotFXTest, HeldShapeEffectRoundTripsAndAnUnknownTypeRestoresAnEmptySlot)
{
    ASSERT_TRUE (slot.setEffect ("ShapeFX", false));
    slot.getCurrentEffect()->setAttribute (ShapeFX::Mode, 3.0f, juce::dontSendNotification);
    slot.getCurrentEffect()->setAttribute (ShapeFX::Mix, 0.25f, juce::dontSendNotification);
    auto tree = slot.exportAsValueTree();

    auto* copy = add (makeSlot ("Copy"));
    copy->restoreFromValueTree (tree);
    ASSERT_EQ (copy->getCurrentEffect()->getType(), EffectTypeIds::ShapeFX);
    // The child's id is built from the slot that restores it, not taken from the tree, which was
    // exported from "Slot".
    EXPECT_EQ (copy->getCurrentEffect()->getId(), "Copy_ShapeFX");
    EXPECT_EQ (copy->getCurrentEffect()->getAttribute (ShapeFX::Mode), 3.0f);
    EXPECT_EQ (copy->getCurrentEffect()->getAttribute (ShapeFX::Mix), 0.25f);
    EXPECT_TRUE (copy->exportAsValueTree().getChild (0).isValid());

    // A ValueTree is a handle to shared data, so this edit of the nested child changes tree
    // itself. The copy still holds a ShapeFX, which the failed restore must replace with the empty
    // effect.
    tree.getChildWithName (ProcessorKeys::ChildProcessors).getChild (0).setProperty (ProcessorKeys::Type, "NoSuchFX", nullptr);
    copy->restoreFromValueTree (tree);
    EXPECT_EQ (copy->getCurrentEffectId(), "No Effect");
    EXPECT_EQ (copy->getCurrentEffect()->getType(), EffectTypeIds::EmptyFX);

    // Called by hand to deliver pending console messages, so that the history can be read without
    // running a message loop.
    mc.getConsoleHandler().handleAsyncUpdate();
    const auto& history = mc.getConsoleHandler().getHistory();
    ASSERT_FALSE (history.empty());
    EXPECT_TRUE (history.back().text.contains ("NoSuchFX")) << history.back().text;
}

TEST_F (SlotFXTest, RendersTheHeldEffectAndSwapsBetweenSlots)
{
    const auto in = noiseBlock (4);
    auto b = in;
    process (b);
    EXPECT_EQ (b.getSample (0, 100), in.getSample (0, 100)) << "the empty slot passes the audio";

    ASSERT_TRUE (slot.setEffect ("ShapeFX", false));
    slot.getCurrentEffect()->setAttribute (ShapeFX::Gain, 12.0f, juce::dontSendNotification);
    slot.getCurrentEffect()->setAttribute (ShapeFX::Mode, 3.0f, juce::dontSendNotification);

    for (int k = 0; k < 4; ++k)
    {
        // process works in place, so each pass starts again from the input and the effect is not
        // applied to its own output.
        b = in;
        process (b);
    }

    EXPECT_NE (b.getSample (0, 100), in.getSample (0, 100));
    // Counted after four rendered blocks, so work done once at the start stays out. b already has
    // the size of in, so the copy needs no new memory.
    EXPECT_EQ (countAllocations ([&] {
                   b = in;
                   process (b);
               }),
               0);

    auto* other = add (makeSlot ("Other"));
    auto* shape = slot.getCurrentEffect();
    EXPECT_FALSE (slot.swap (nullptr));
    ASSERT_TRUE (slot.swap (other));
    // The same object moves across, which keeps the shape pointer valid for the checks below.
    EXPECT_EQ (other->getCurrentEffect(), shape);
    EXPECT_EQ (other->getCurrentEffectId(), "ShapeFX");
    EXPECT_EQ (slot.getCurrentEffectId(), "No Effect");
    EXPECT_EQ (slot.getCurrentEffect()->getType(), EffectTypeIds::EmptyFX);

    // Each effect belongs to the slot that holds it now: it finds its way up the tree through
    // that slot, also once the slot it came from is gone.
    EXPECT_EQ (shape->getParentProcessor(), other);
    EXPECT_EQ (slot.getCurrentEffect()->getParentProcessor(), &slot);
    // The slot reference must not be used after this line.
    fx().getHandler()->remove (&slot);
    EXPECT_EQ (shape->getParentProcessor(), other);

    // An effect from a slot outside the tree comes into the tree with the slot that takes it, and
    // the one it gives away leaves it: what they change under the engine's locks takes them.
    std::unique_ptr<SlotFX> outside (makeSlot ("Outside"));
    // No chain owns this slot, so its effect starts inactive, unlike the one in other.
    ASSERT_TRUE (outside->setEffect ("SimpleGain", false));
    auto* gain = outside->getCurrentEffect();
    ASSERT_FALSE (gain->isActiveInTree());
    ASSERT_TRUE (other->isActiveInTree());
    ASSERT_TRUE (other->swap (outside.get()));
    EXPECT_EQ (other->getCurrentEffect(), gain);
    EXPECT_TRUE (gain->isActiveInTree());
    EXPECT_EQ (outside->getCurrentEffect(), shape);
    EXPECT_FALSE (shape->isActiveInTree());
}

// On a wide bus a slot whose one connected source is a single channel hands its effect that
// channel once, not as both sides of a pair.
TEST_F (SlotFXTest, ASlotOnOneChannelOfAWideBusProcessesItOnce)
{
    chain().getMatrix().setNumSourceChannels (4);
    juce::ValueTree stored (SynthKeys::RoutingMatrix);
    stored.setProperty (SynthKeys::NumSourceChannels, 4, nullptr);

    // Connects channel 2 to itself and leaves the rest at -1, so left and right source both
    // resolve to 2.
    for (int c = 0; c < 4; ++c)
        stored.setProperty ("Channel" + juce::String (c), c == 2 ? 2 : -1, nullptr);

    slot.getMatrix().restoreFromValueTree (stored);
    ASSERT_EQ (slot.getLeftSourceChannel(), 2);
    ASSERT_EQ (slot.getRightSourceChannel(), 2);

    ASSERT_TRUE (slot.setEffect ("SimpleGain", false));
    slot.getCurrentEffect()->setAttribute (norvo::GainEffect::Gain, -6.0f, juce::dontSendNotification);

    juce::AudioSampleBuffer b (4, block);

    for (int k = 0; k < 8; ++k)
    {
        // Refilled for each block, or the gain would add up over the eight passes.
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, block);

        process (b);
    }

    // One pass at -6 dB turns 1.0 into about 0.501; processing the channel as both sides of a pair
    // would give about 0.251.
    EXPECT_NEAR (b.getSample (2, 100), juce::Decibels::decibelsToGain (-6.0f), 1.0e-4f);
    EXPECT_EQ (b.getSample (0, 100), 1.0f) << "an unconnected channel passes";
}

// The script and the editor load an effect into the slot, or swap it with another slot, at once:
// whichever effect each slot ends with, it reports that effect's type, so a later load of the same
// type is not taken as done. The control makes the same calls one after the other.
TEST_F (SlotFXTest, EffectsLoadedOrSwappedOnTwoThreadsAtOnceLeaveEachSlotReportingTheOneItHolds)
{
    auto* other = add (makeSlot ("Other"));
    other->setEffect ("Delay", false);

    struct Step
    {
        std::function<void()> first, second;
    };

    // The lambda keeps a reference to the slot and a pointer to the literal, both of which outlive
    // the steps.
    const auto load = [] (SlotFX& s, const char* type) { return [&s, type] { s.setEffect (type, false); }; };
    // The pairs cover two loads into one slot, a load against a swap of that slot, and two swaps
    // called from opposite sides, which would deadlock if each locked its own slot first and then
    // waited for the other.
    const Step steps[] = {
        { load (slot, "ShapeFX"), load (slot, "SimpleGain") },
        { load (slot, "Saturator"), load (slot, "Dynamics") },
        { load (slot, "ShapeFX"), [&] { other->swap (&slot); } },
        { [&] { slot.swap (other); }, [&] { other->swap (&slot); } },
    };

    // The empty effect needs its own case because its slot reports "No Effect" and not the type.
    // Call it once both steps have finished.
    const auto reportsWhatItHolds = [] (SlotFX& s) {
        auto* held = s.getCurrentEffect();
        return held != nullptr
               && (held->getType() == EffectTypeIds::EmptyFX ? s.getCurrentEffectId() == "No Effect"
                                                             : held->getType().toString() == s.getCurrentEffectId());
    };

    for (const bool atOnce : { false, true })
    {
        SCOPED_TRACE (atOnce ? "at once" : "control");
        int mismatches = 0;

        // Eighty rounds run each of the four steps 20 times. The slots are not reset, so a round
        // starts from whatever the one before left.
        for (int r = 0; r < 80; ++r)
        {
            const auto& step = steps[(size_t) r % std::size (steps)];

            if (atOnce)
            {
                // Both threads wait here until the other arrives, so the two calls start as close
                // together as possible.
                std::barrier start (2);
                std::thread second ([&] {
                    start.arrive_and_wait();
                    step.second();
                });
                start.arrive_and_wait();
                step.first();
                // Joined before the slots are read, and before the barrier that the thread refers
                // to goes out of scope.
                second.join();
            }
            else
            {
                step.first();
                step.second();
            }

            mismatches += reportsWhatItHolds (slot) && reportsWhatItHolds (*other) ? 0 : 1;
        }

        EXPECT_EQ (mismatches, 0);
    }
}
