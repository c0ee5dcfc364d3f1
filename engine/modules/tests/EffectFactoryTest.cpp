/*
 * Checks the effect factory on its own and then as part of a chain restore. The fixture builds a
 * factory beside the master chain, and the first tests ask it for its type list, for processors by
 * index and for the types a constrainer lets through. The last test goes through the effect
 * chain's own factory: it exports a chain, edits the tree and restores it into a second
 * controller. The position of a type in the list is its index, so list order and enum values have
 * to stay in step.
 */
#include "engine/modules/tests/EffectTestSupport.h"

#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EmptyFX.h"
#include "engine/modules/effects/SendEffect.h"
#include "engine/modules/synths/SynthGroupFXConstrainer.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class EffectFactoryTest : public EffectChainFixture
{
protected:
    // The base fixture is constructed first, so mc.chain already exists when this initialiser
    // reads it.
    EffectProcessorChainFactoryType factory { 256, mc.chain.get() };
};
} // namespace

TEST_F (EffectFactoryTest, ListsEveryEffectTypeInOrder)
{
    // Each row is the type id followed by the display name, and the row number is the index the
    // factory must give that type. Inserting a row shifts every index after it.
    const std::pair<const char*, const char*> expected[] = {
        { "PolyphonicFilter", "Filter" },
        { "HarmonicFilter", "Harmonic Filter" },
        { "HarmonicFilterMono", "Harmonic Filter Monophonic" },
        { "CurveEq", "Parametriq EQ" },
        { "StereoFX", "Stereo FX" },
        { "SimpleReverb", "Simple Reverb" },
        { "SimpleGain", "Simple Gain" },
        { "Convolution", "Convolution Reverb" },
        { "Delay", "Delay" },
        { "Chorus", "Chorus" },
        { "PhaseFX", "Phase FX" },
        { "RouteFX", "Routing Matrix" },
        { "SendFX", "Send Effect" },
        { "Saturator", "Saturator" },
        { "ScriptFX", "Script FX" },
        { "PolyScriptFX", "Polyphonic Script FX" },
        { "SlotFX", "Effect Slot" },
        { "EmptyFX", "Empty" },
        { "Dynamics", "Dynamics" },
        { "Analyser", "Analyser" },
        { "ShapeFX", "Shape FX" },
        { "PolyshapeFX", "Polyshape FX" },
        { "Hardcoded Master FX", "HardcodedMasterFX" },
        { "HardcodedPolyphonicFX", "Hardcoded Polyphonic FX" },
        { "MidiMetronome", "MidiMetronome" },
    };

    const auto& types = factory.getTypeNames();
    // Stops the test on a wrong size, because the loop below indexes both lists up to 24.
    ASSERT_EQ (types.size(), 25);

    for (int i = 0; i < 25; ++i)
    {
        EXPECT_EQ (types[i].type.toString(), expected[i].first);
        EXPECT_EQ (types[i].name, expected[i].second);
        EXPECT_EQ (types[i].index, -1);
    }

    // The lookup goes by type id and not by display name. Row 22 has the id with spaces, so its
    // spaceless display name finds nothing and gives -1, while in row 23 the spaceless form is the
    // id.
    EXPECT_EQ (factory.getProcessorTypeIndex ("HardcodedMasterFX"), -1);
    EXPECT_EQ (factory.getProcessorTypeIndex ("Hardcoded Master FX"), 22);
    EXPECT_EQ (factory.getProcessorTypeIndex ("HardcodedPolyphonicFX"), 23);
    EXPECT_EQ (factory.getNumVoices(), 256);
}

TEST_F (EffectFactoryTest, CreatesTheTypesThatExistAndNothingForTheOthers)
{
    // The last valid index is 24, so 25 is the first one past the end.
    EXPECT_EQ (factory.createProcessor (25, "x"), nullptr);
    EXPECT_EQ (factory.createProcessor (-1, "x"), nullptr);
    // A listed type may still yield a null pointer, so callers have to check the result even for a
    // valid index.
    EXPECT_EQ (factory.createProcessor (EffectProcessorChainFactoryType::ScriptFX, "x"), nullptr) << "no script effect here yet";

    std::unique_ptr<Processor> empty (factory.createProcessor (EffectProcessorChainFactoryType::EmptyFX, "Nothing"));
    // The cast gives null both for a missing processor and for one of another class, so this one
    // check guards the dereferences below.
    ASSERT_NE (dynamic_cast<EmptyFX*> (empty.get()), nullptr);
    EXPECT_EQ (empty->getId(), "Nothing");
    EXPECT_EQ (empty->getNumParameters(), 0);
    EXPECT_EQ (empty->getNumChildProcessors(), 0);

    for (auto index : { EffectProcessorChainFactoryType::RouteFX, EffectProcessorChainFactoryType::SendFX })
    {
        std::unique_ptr<Processor> p (factory.createProcessor (index, "fx"));
        ASSERT_NE (p, nullptr);
        // The enum value is used directly as a position in the type list, which fails as soon as
        // the two orders differ.
        EXPECT_EQ (p->getType(), factory.getTypeNames()[index].type);
        EXPECT_EQ (p->getName(), factory.getTypeNames()[index].name);
    }

    std::unique_ptr<Processor> send (factory.createProcessor (EffectProcessorChainFactoryType::SendFX, "Send"));
    EXPECT_EQ (send->getNumParameters(), 4);
    EXPECT_EQ (send->getNumChildProcessors(), 1);
    EXPECT_FLOAT_EQ (send->getDefaultValue (SendEffect::Gain), -100.0f);
}

TEST_F (EffectFactoryTest, SynthGroupConstrainerLetsThePolyphonicTypesThrough)
{
    factory.setConstrainer (new SynthGroupFXConstrainer(), true);

    juce::StringArray allowed;

    for (const auto& e : factory.getAllowedTypes())
        allowed.add (e.type.toString());

    // The comparison depends on order: the allowed types come out in list order, at rows 0, 4, 15,
    // 21 and 23.
    EXPECT_EQ (allowed, juce::StringArray ({ "PolyphonicFilter", "StereoFX", "PolyScriptFX", "PolyshapeFX", "HardcodedPolyphonicFX" }));
    // CurveEq is not among the allowed types, yet it keeps index 3: the constrainer filters the
    // allowed list and does not renumber the types.
    EXPECT_EQ (factory.getProcessorTypeIndex ("CurveEq"), 3);
}

TEST_F (EffectFactoryTest, ChainRestoresByTypeAndReportsTypesItCannotMake)
{
    auto* send = add (fx().getFactoryType()->createProcessor (EffectProcessorChainFactoryType::SendFX, "Send"));
    add (fx().getFactoryType()->createProcessor (EffectProcessorChainFactoryType::EmptyFX, "Empty"));
    // The restored effect has to show this value again, which proves that parameters travel with
    // the tree and not just types and ids.
    send->setAttribute (SendEffect::ChannelOffset, 2.0f, juce::dontSendNotification);

    auto tree = chain().exportAsValueTree();
    // The effect chain is taken by position, as the fourth child processor; the id check that
    // follows catches a change in that order.
    auto fxTree = tree.getChildWithName (ProcessorKeys::ChildProcessors).getChild (3);
    ASSERT_EQ (fxTree[ProcessorKeys::ID].toString(), "FX");
    auto effects = fxTree.getChildWithName (ProcessorKeys::ChildProcessors);
    ASSERT_EQ (effects.getNumChildren(), 2);

    juce::ValueTree delay (ProcessorKeys::Processor);
    delay.setProperty (ProcessorKeys::Type, "ScriptFX", nullptr);
    delay.setProperty (ProcessorKeys::ID, "Echo", nullptr);
    // Goes between Send and Empty, so the restore has to carry on after the entry it cannot make.
    // A ValueTree refers to shared data, so this edit also shows in tree.
    effects.addChild (delay, 1, nullptr);

    SynthTestController other;
    other.chain->restoreFromValueTree (tree);

    auto& restored = other.chain->getEffectChain();
    // Three entries went in and two come out, with Empty moving up from position 2 to 1.
    ASSERT_EQ (restored.getNumChildProcessors(), 2);
    EXPECT_EQ (restored.getChildProcessor (0)->getId(), "Send");
    EXPECT_FLOAT_EQ (restored.getChildProcessor (0)->getAttribute (SendEffect::ChannelOffset), 2.0f);
    EXPECT_EQ (restored.getChildProcessor (1)->getType(), EffectTypeIds::EmptyFX);

    // Delivers the pending console messages by hand, since the test runs no message loop; it has
    // to come before the history is read.
    other.getConsoleHandler().handleAsyncUpdate();
    const auto& history = other.getConsoleHandler().getHistory();
    ASSERT_FALSE (history.empty());
    EXPECT_EQ (history.back().text, "The Processor (ScriptFX) Echo could not be generated. Skipping!");
}
