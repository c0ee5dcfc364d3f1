/*
 * Feeds damaged copies of a stored control state back into a running synth, then drives
 * controllers and macros through whatever was restored. The fixture builds one good state, with a
 * learned controller and a macro connection that both target the same gain effect. The first test
 * mutates that state as text and checks that the driven attribute stays finite. The second uses
 * the undamaged setup and counts allocations while values sweep through it.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "base/TextValidation.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "engine/modules/tests/MacroTestSupport.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class MalformedControlStateTest : public ModulatorTest
{
protected:
    // The initialiser of fx runs before this body, so the handler receives a finished effect. The
    // state refers to it by the id "Gain1".
    MalformedControlStateTest() { mc.chain->getEffectChain().getHandler()->add (fx, nullptr); }

    // A state with a learn table, macro connections and converters, as XML text.
    juce::String storedState()
    {
        // Besides returning text, this leaves macro 1 and controller 7 connected in mc, which the
        // allocation test relies on.
        mc.chain->addControlledParameter (1, "Gain1", norvo::GainEffect::Delay, "Delay",
                                          ValueToTextConverter::createForMode ("Time"), RangeMapping::makeRange (0.0, 100.0, 0.5, 0.3));

        juce::ValueTree learnTable (UserPresetKeys::MidiAutomation), c (ControlKeys::Controller);
        c.setProperty (ControlKeys::Controller, 7, nullptr);
        c.setProperty (ProcessorKeys::Processor, "Gain1", nullptr);
        c.setProperty (ControlKeys::Attribute, "Width", nullptr);
        c.setProperty (ControlKeys::End, 100.0, nullptr);
        c.setProperty (ControlKeys::Converter, ValueToTextConverter::createForMode ("Pan").toString(), nullptr);
        learnTable.appendChild (c, nullptr);
        mc.getAutomation().restoreFromValueTree (learnTable);

        juce::ValueTree state ("Processor");
        mc.chain->saveMacrosToValueTree (state);
        state.appendChild (mc.getAutomation().exportAsValueTree(), nullptr);
        return state.toXmlString();
    }

    norvo::GainEffect* fx = new norvo::GainEffect (&mc, "Gain1");
};
} // namespace

// Mutated learn tables, macro trees and converter texts restore what they can and never crash
// or hand the audio thread a broken entry.
TEST_F (MalformedControlStateTest, MutatedStatesRestoreOrAreSkipped)
{
    const auto text = storedState();
    const auto converterText = ValueToTextConverter::createForMode ("Frequency").toString();
    brindle::test::Mutator mutator (32);

    for (int i = 0; i < brindle::test::fuzzIterations (1500); ++i)
    {
        // Each round mutates the original text, so damage doesn't pile up from round to round.
        const auto bytes = mutator.mutate (text);
        juce::String error;
        const auto xml = parseCheckedXml ((const char*) bytes.getData(), bytes.getSize(), error);

        // Text the parser rejects gives null; the round then goes straight on to the converter.
        if (xml != nullptr)
        {
            const auto tree = juce::ValueTree::fromXml (*xml);
            mc.chain->restoreMacrosFromPreset (tree, true);
            // If a mutation renamed or dropped the table, the lookup yields an invalid tree, and
            // the restore has to cope with that too.
            mc.getAutomation().restoreFromValueTree (tree.getChildWithName (UserPresetKeys::MidiAutomation));

            // Steps of 7 send 19 controllers, 0 to 126, including the 7 that the unmutated table
            // uses.
            for (int cc = 0; cc < 128; cc += 7)
                mc.getAutomation().applyControllerEvent (NorvoEvent (NorvoEvent::Type::Controller, (juce::uint8) cc, 64));

            for (int s = 0; s < MacroControlBroadcaster::numMacros; ++s)
                mc.chain->getMacroControlData (s)->setValue (100.0f);

            // A broken range or skew would show up here as NaN or infinity.
            EXPECT_TRUE (std::isfinite (fx->getAttribute (norvo::GainEffect::Delay)));
        }

        const auto mutatedConverter = mutator.mutate (converterText);
        // The size is passed along because mutated bytes need not end in a null.
        const auto c = ValueToTextConverter::fromString (juce::String::fromUTF8 ((const char*) mutatedConverter.getData(),
                                                                                 (int) mutatedConverter.getSize()));
        c.getTextForValue (440.0);
        c.getValueForText ("1 kHz");
    }

    flushMessages();
}

// What the audio thread does with learned controllers, macro slots and MPE gestures.
TEST_F (MalformedControlStateTest, AudioThreadPathsAllocateNothing)
{
    // Called for its connections only; the text is dropped.
    storedState();
    auto* m = addModulator<MPEModulator> (synth->getGainChain(), ModulatorTypeIds::MPEModulator, "MPE1");
    m->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Slide);
    m->setInternalAttribute (MPEModulator::Monophonic, 0.0f);

    const auto allocations = countAllocations ([&] {
        for (int v = 0; v < 128; ++v)
        {
            mc.getAutomation().applyControllerEvent (NorvoEvent (NorvoEvent::Type::Controller, 7, (juce::uint8) v));
            mc.chain->getMacroControlData (1)->setValue ((float) v);

            m->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 2));
            m->startVoice (v);
            // Sent on channel 2 like the note, since MPE ties a gesture to its note by channel; 74
            // is the slide controller.
            m->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Controller, 74, (juce::uint8) v, 2));
            m->setVoiceBeingRendered (v);
            m->calculateBlock (0, 64);
            m->reset (v);
        }
    });

    // One count spans all 128 rounds, so a single allocation in any step fails.
    EXPECT_EQ (allocations, 0);
}
