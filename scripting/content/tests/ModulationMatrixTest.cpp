/*
 * Builds a small module tree, a global container with three modulators beside four synths, and
 * lets scripts join the two through a modulation matrix called "mm". Values enter on the
 * container's cables or as component values, and their effect is read back from a synth attribute,
 * a slot modulator or the matrix's own data. Connection events take a slower road: the script's
 * callback pushes them into Globals.events while the message loop runs, so a test has to run the
 * loop before it counts them. Later tests delete modules during a read, or change connections
 * while another thread sends values, to check lifetimes and threading.
 */
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/content/views/ScriptContentComponent.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "base/Base64Text.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/modulators/GlobalModulator.h"
#include "engine/modules/modulators/GlobalVoiceStartModulators.h"
#include "engine/modules/modulators/VelocityModulator.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "scripting/api/modulation/ScriptModulationMatrix.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CountedStep.h"
#include "tests/support/MadeOnAWorker.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OutsideNumbers.h"

#include <atomic>
#include <limits>
#include <thread>
#include <utility>

using namespace norvo;
using namespace norvo::test;

namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Matrix = ScriptingObjects::ScriptModulationMatrix;

// The container's sources, one of each kind, in chain order.
const juce::StringArray sourceIds { "Velocity", "LFO", "Envelope" };

// The module tree is complete before a test adds its script, so "Global" and the synth names can
// be found by the time onInit creates the matrix and its targets.
class ModulationMatrixTest : public ContentTest
{
protected:
    // Scripts come later, through addInterface or addParameterTargets. A test that needs a further
    // module for a target adds it to the tree before calling either.
    ModulationMatrixTest() : routing (patchgraph::routing::GlobalRoutingManager::obtain (&mc))
    {
        container = addTo<GlobalModulatorContainer> (*mc.chain, SynthTypeIds::GlobalModulatorContainer, "Global");
        // The cast is dereferenced unchecked, so the container's child at GainModulation has to be
        // a chain. The order of the three additions below is the order getSourceList is expected
        // to report.
        auto& gain = *dynamic_cast<Chain*> (container->getChildProcessor (ModulatorSynth::GainModulation));
        addTo<Modulator> (gain, ModulatorTypeIds::Velocity, sourceIds[0]);
        addTo<Modulator> (gain, ModulatorTypeIds::LFO, sourceIds[1]);
        addTo<Modulator> (gain, ModulatorTypeIds::SimpleEnvelope, sourceIds[2]);

        // The position in this list is the index tests use later: synths[0] is A and synths[3] is
        // D, so targetOf (1) reads B.
        for (const char* id : { "A", "B", "C", "D" })
            synths.add (addChildSynth (id));
    }

    // An interface with the matrix "mm", its event list and the statements after them.
    JavascriptMidiProcessor& addInterface (const juce::String& statements)
    {
        // The prologue empties Globals.events each time a script is added, so event counts start
        // from zero for that script. An event is stored as "source>target:event"; one without
        // source and target reads ">:Rebuild".
        return addScript ({ { CB::onInit, "const mm = Engine.createModulationMatrix(\"Global\");\nGlobals.events = [];\n"
                                          "mm.setConnectionCallback(function(s, t, e) { Globals.events.push(s + \">\" + t + \":\" + e); });\n"
                                              + statements } });
    }

    // The standard parameter targets: "T" on knob K (0..1) driving A's gain, "TF" on knob F (20
    // to 20000, skew 0.2) driving B's, "TS" on knob St (0 to 10 in steps of 0.5) driving C's.
    JavascriptMidiProcessor& addParameterTargets()
    {
        // Components are addressed by creation order in setComponentValue: K is 0, F is 1, St is
        // 2. The middle position fixes F's skew: (644.375 - 20) / 19980 = 0.03125, which is 0.5 to
        // the fifth, so the skew is 1 / 5 = 0.2.
        return addInterface ("const k = Content.addKnob(\"K\"); k.setRange(0, 1, 0);\n"
                             "const f = Content.addKnob(\"F\"); f.setRange(20, 20000, 0); f.set(\"middlePosition\", 644.375);\n"
                             "const st = Content.addKnob(\"St\"); st.setRange(0, 10, 0.5);\n"
                             "mm.addParameterTarget({ \"ID\": \"T\", \"Target\": \"A\", \"Parameter\": \"KillFadeTime\", \"Component\": \"K\", \"Mode\": \"Scale\" });\n"
                             "mm.addParameterTarget({ \"ID\": \"TF\", \"Target\": \"B\", \"Parameter\": \"KillFadeTime\", \"Component\": \"F\", \"Mode\": \"Scale\" });\n"
                             "mm.addParameterTarget({ \"ID\": \"TS\", \"Target\": \"C\", \"Parameter\": \"KillFadeTime\", \"Component\": \"St\", \"Mode\": \"Scale\" });");
    }

    // The pointer owns nothing: the matrix belongs to the script and goes when the script is
    // compiled again. The result is null if "mm" is no matrix, so callers check it before use.
    static Matrix* matrixOf (JavascriptMidiProcessor& p) { return dynamic_cast<Matrix*> (eval (p, "mm").getObject()); }

    // The value takes effect before this returns, so a test can read the target directly
    // afterwards without running the message loop. The id has to name an existing cable, as the
    // result is dereferenced.
    void sendSource (const juce::String& id, double v) { routing->getCable (id)->sendValueFrom (nullptr, v); }

    // The targets drive the kill fade time, an attribute whose range holds every value the tests write.
    float targetOf (int synth) const { return synths[synth]->getAttribute (ModulatorSynth::KillFadeTime); }

    // The events the callback got, once there are n of them.
    juce::StringArray eventsOnceThereAre (int n)
    {
        // A timeout is recorded as a failure but does not stop the helper, which then returns the
        // events that did arrive. The result may also hold more than n, so an exact comparison by
        // the caller still catches extra ones.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("events").size() >= n; }, 5000)) << "waiting for " << n;
        juce::StringArray result;

        // If Globals.events holds no array, the result stays empty and no null pointer is read.
        if (const auto* a = global ("events").getArray())
            for (const auto& e : *a)
                result.add (e.toString());

        return result;
    }

    // Lets pending events arrive, so that a count is final.
    juce::StringArray eventsAfterDelivery()
    {
        // The condition is never met, so the loop runs out its 200 ms. The call below then asks
        // for zero events, which is met at once, and returns what has arrived by then.
        brindle::test::runMessageLoopUntil ([] { return false; }, 200);
        return eventsOnceThereAre (0);
    }

    // Held for the fixture's lifetime, since sendSource looks its cables up here, in one test from
    // a second thread.
    patchgraph::routing::GlobalRoutingManager::Ptr routing;
    // Points into the module tree under mc.chain, which holds the container. The same goes for the
    // synths below.
    GlobalModulatorContainer* container = nullptr;
    juce::Array<ModulatorSynth*> synths;
};
} // namespace

// Covers which modules count as sources, and how connecting, disconnecting and removing one
// changes what the container runs.
TEST_F (ModulationMatrixTest, ListsTheContainersModulatorsInChainOrderAndNoneForAnotherModule)
{
    // "A" is a synth and not a global container. The matrix is still created for it and simply has
    // no sources.
    auto& p = addInterface ("const other = Engine.createModulationMatrix(\"A\");");
    EXPECT_EQ (eval (p, "mm.getSourceList()"), juce::var (juce::Array<juce::var> { "Velocity", "LFO", "Envelope" }));
    EXPECT_EQ (eval (p, "other.getSourceList().length"), juce::var (0));
    EXPECT_EQ (eval (p, "mm.Rebuild"), juce::var ("Rebuild"));

    // The cables carry the modulators' ids as names, which is what sendSource relies on.
    for (const auto& id : sourceIds)
        EXPECT_NE (routing->getCable (id), nullptr) << id;

    // Without a connection every source is bypassed; a connection wakes only its own.
    auto& q = addParameterTargets();
    // Both scripts' matrices work on this one container, so the bypass state read here is that of
    // the shared modulator and not a copy per script.
    auto* lfo = findFirstProcessorWithId (container, "LFO");
    EXPECT_TRUE (lfo->isBypassed());
    EXPECT_TRUE ((bool) eval (q, "mm.connect(\"LFO\", \"T\", true)"));
    EXPECT_FALSE (lfo->isBypassed());
    EXPECT_TRUE (findFirstProcessorWithId (container, "Velocity")->isBypassed());

    // A source whose modulator leaves the tree is skipped from then on.
    container->getGainChain().getHandler()->remove (findFirstProcessorWithId (container, "Envelope"));
    // The list is read from the tree as it is now: the removed envelope is missing, connecting it
    // is refused, and the connection of the remaining LFO can still be taken away.
    EXPECT_EQ (eval (q, "mm.getSourceList()"), juce::var (juce::Array<juce::var> { "Velocity", "LFO" }));
    EXPECT_FALSE ((bool) eval (q, "mm.connect(\"Envelope\", \"T\", true)"));
    EXPECT_TRUE ((bool) eval (q, "mm.connect(\"LFO\", \"T\", false)"));
}

// Runs one connection through the modes in turn, changing the source value, the component value
// and the connection data, and reads the attribute the target writes.
TEST_F (ModulationMatrixTest, ParameterTargetsCombineEachConnectionWithTheComponentValueByItsMode)
{
    struct Case
    {
        // "Default" is a mode of its own here: it resolves to the target's mode, which
        // addParameterTargets sets to Scale for "T".
        const char* mode;
        float componentValue;
        // The share i of the formulas. In the second case 0.8 * (0.5 * 0.25 + 1 - 0.5) = 0.8 *
        // 0.625 = 0.5, so half an intensity leaves half of the component value untouched.
        double intensity;
        // Turns the source v into 1 - v before the mode applies: 0.25 becomes 0.75 and 0.8 * 0.75
        // gives the 0.6 of the inverted case.
        bool inverted;
        double source;
        // K spans 0 to 1 without a step or skew, so the attribute equals the combined value. The
        // clamps show in the Unipolar case, 0.9 + 0.5 = 1.4 written as 1, and in the Bipolar one,
        // 0.5 - 1 = -0.5 written as 0.
        float expected;
    };

    // Expected values worked out by hand: Scale c (i m + 1 - i), Unipolar clamp (c + i m),
    // Bipolar clamp (c + (m - 0.5) 2 i), m = 1 - v when inverted.
    const Case cases[] = {
        { "Scale", 0.8f, 1.0, false, 0.25, 0.2f },
        { "Scale", 0.8f, 0.5, false, 0.25, 0.5f },
        { "Unipolar", 0.9f, 0.5, false, 1.0, 1.0f },
        { "Bipolar", 0.5f, 1.0, false, 0.0, 0.0f },
        { "Scale", 0.8f, 1.0, true, 0.25, 0.6f },
        // An intensity above 1 would scale below 0; the range maps 0 at most.
        { "Scale", 0.8f, 2.0, false, 0.0, 0.0f },
        // Default follows the target's own mode.
        { "Default", 0.8f, 1.0, false, 0.25, 0.2f },
    };

    // The connection is made once and updated by each case, so a case must set every member it
    // depends on, or it would inherit the one before.
    auto& p = addParameterTargets();
    ASSERT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"T\", true)"));

    for (const auto& c : cases)
    {
        // The source and the component value go in first, while the previous case's mode and
        // intensity still apply. The update that follows has to recompute from the values the
        // target already holds, without waiting for another source value.
        sendSource ("LFO", c.source);
        content (p).setComponentValue (0, c.componentValue, ValueSource::Interface);
        eval (p, juce::String ("mm.updateConnectionData({ \"Source\": \"LFO\", \"Target\": \"T\", \"Intensity\": ") + juce::String (c.intensity)
                     + ", \"Inverted\": " + (c.inverted ? "true" : "false") + ", \"Mode\": \"" + c.mode + "\" })");
        EXPECT_NEAR (targetOf (0), c.expected, 1.0e-6f) << c.mode << " " << c.intensity;
    }

    // The argument is the component's id "K", not the target's id "T".
    const auto data = eval (p, "mm.getConnectionData(\"K\")");
    ASSERT_EQ (data.size(), 1);
    // The last case left the mode at Default. The connection data reports the mode this resolves
    // to, while getValueModeData reports the choice itself, so the two answers differ on purpose.
    EXPECT_EQ (data[0]["Mode"], juce::var ("Scale"));
    EXPECT_EQ (eval (p, "mm.getValueModeData(\"LFO\", \"T\").Value"), juce::var ("Default"));

    // The intensity slider spans -1 to 1 for a unipolar or bipolar connection, 0 to 1 for the
    // unconnected source of a Scale target.
    EXPECT_EQ ((double) eval (p, "mm.getIntensitySliderData(\"LFO\", \"T\").MinValue"), 0.0);
    EXPECT_TRUE ((bool) eval (p, "mm.updateValueMode(\"LFO\", \"T\", \"Unipolar\")"));
    EXPECT_EQ ((double) eval (p, "mm.getIntensitySliderData(\"LFO\", \"T\").MinValue"), -1.0);
    // Velocity has no connection of its own, so its slider follows the target's Scale mode and
    // stays at 0 to 1 although the LFO's connection has just become Unipolar.
    EXPECT_EQ ((double) eval (p, "mm.getIntensitySliderData(\"Velocity\", \"T\").MinValue"), 0.0);
    EXPECT_EQ ((double) eval (p, "mm.getIntensitySliderData(\"Velocity\", \"T\").Value"), 0.0);
}

// Checks that the combination happens on the component's 0 to 1 scale, and that the result then
// passes back through skew and step before it reaches the attribute.
TEST_F (ModulationMatrixTest, ParameterTargetsWriteTheResultThroughTheComponentsSkewAndStep)
{
    // Component values and source values are sent in different orders below: either one, arriving
    // last, has to trigger the write.
    auto& p = addParameterTargets();
    ASSERT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"TF\", true)"));
    ASSERT_TRUE ((bool) eval (p, "mm.connect(\"Envelope\", \"TS\", true)"));

    // F's middle 644.375 gives the skew 0.2; a full source keeps the knob's 0.5.
    sendSource ("LFO", 1.0);
    content (p).setComponentValue (1, 644.375f, ValueSource::Interface);
    // Going back, the skew turns 0.5 into 0.5 to the power of 1 / 0.2, which is 0.03125, so the
    // attribute gets 20 + 624.375 = 644.375, the knob's own value.
    EXPECT_NEAR (targetOf (1), 20.0 + 19980.0 * 0.03125, 1.0e-2);

    // 10 scaled by 0.37 maps to 3.7, which the step of 0.5 turns into 3.5.
    content (p).setComponentValue (2, 10.0f, ValueSource::Interface);
    sendSource ("Envelope", 0.37);
    EXPECT_FLOAT_EQ (targetOf (2), 3.5f);

    // Two equal values in a row are one update: a change of the attribute in between stays.
    synths[2]->setAttribute (ModulatorSynth::KillFadeTime, 9.0f, juce::dontSendNotification);
    // Sends the same 0.37 again. The result is compared with the last one the target wrote and not
    // with the attribute, so nothing is written and the 9 set from outside remains.
    sendSource ("Envelope", 0.37);
    EXPECT_FLOAT_EQ (targetOf (2), 9.0f);
}

// Each target here lacks one thing it needs. Describing and connecting them must be harmless, and
// the queries must still give defined answers.
TEST_F (ModulationMatrixTest, TargetsWithoutModuleComponentOrParameterWriteNothingAndOfferNoPopup)
{
    auto& p = addInterface ("const k = Content.addKnob(\"K\");\n"
                            "mm.addParameterTarget({ \"ID\": \"NoParameter\", \"Target\": \"A\", \"Parameter\": \"Nope\", \"Component\": \"K\" });\n"
                            "mm.addParameterTarget({ \"ID\": \"NoModule\", \"Target\": \"Nowhere\", \"Parameter\": \"KillFadeTime\", \"Component\": \"K\" });\n"
                            "mm.addParameterTarget({ \"ID\": \"NoComponent\", \"Target\": \"B\", \"Parameter\": \"KillFadeTime\", \"Component\": \"Missing\" });\n"
                            "mm.addModulatorTarget({ \"ID\": \"NoChain\", \"Target\": \"A\", \"Component\": \"K\" });");
    // Taken after the targets were added, so the comparison below covers the connecting and the
    // source values, not the setup.
    const float before[] = { targetOf (0), targetOf (1) };

    // Two different source values follow each connection. A repeated result is not written a
    // second time, so a single value could hide a write.
    for (const char* target : { "NoParameter", "NoModule", "NoComponent", "NoChain" })
    {
        eval (p, juce::String ("mm.connect(\"LFO\", \"") + target + "\", true)");
        sendSource ("LFO", 0.3);
        sendSource ("LFO", 0.7);
    }

    EXPECT_FLOAT_EQ (targetOf (0), before[0]);
    EXPECT_FLOAT_EQ (targetOf (1), before[1]);
    // Three of the four targets name K, and none of them is complete enough to give it popup data.
    EXPECT_EQ (dynamic_cast<MatrixTargetComponent*> (component (p, "K"))->getModulationPopupData(), nullptr);
    // The two answers differ: a component that a target names but that has nothing to read gives
    // 0, and a name no target uses gives 1.
    EXPECT_EQ (eval (p, "mm.getModValue(\"K\")"), juce::var (0.0));
    EXPECT_EQ (eval (p, "mm.getModValue(\"Nothing\")"), juce::var (1.0));
    // Returned as it was described, even though the interface has no component of that name.
    EXPECT_EQ (eval (p, "mm.getComponentId(\"NoComponent\")"), juce::var ("Missing"));
    // A parameter target accepts a connection before its parameter can be found, whereas a
    // modulator target needs a slot to put the source in and refuses without a chain.
    EXPECT_TRUE ((bool) eval (p, "mm.canConnect(\"Velocity\", \"NoParameter\")"));
    EXPECT_FALSE ((bool) eval (p, "mm.canConnect(\"Velocity\", \"NoChain\")"));
}

// Follows one target from the component's side: the range it hands over, the popup data it
// receives, the widget that offers this data, and the way a control change takes to the module.
TEST_F (ModulationMatrixTest, ComponentsTakeTheTargetsPopupAndRangeAndPassTheirValueToIt)
{
    auto& p = addInterface ("const k = Content.addKnob(\"K\"); k.setRange(20, 20000, 1); k.set(\"middlePosition\", 1000);\n"
                            "const c = Content.addComboBox(\"C\"); c.set(\"items\", \"a\\nb\\nc\");\n"
                            "mm.setEditCallback(function(text) { Globals.edited = text; });\n"
                            "mm.addParameterTarget({ \"ID\": \"TK\", \"Target\": \"A\", \"Parameter\": \"KillFadeTime\", \"Component\": \"K\" });\n"
                            "mm.addParameterTarget({ \"ID\": \"TC\", \"Target\": \"B\", \"Parameter\": \"KillFadeTime\", \"Component\": \"C\" });");

    auto* knob = dynamic_cast<MatrixTargetComponent*> (component (p, "K"));
    ASSERT_NE (knob, nullptr);
    const auto range = knob->getMatrixRangeProperties();
    EXPECT_EQ (range.min, 20.0);
    EXPECT_EQ (range.max, 20000.0);
    // The optional members fall back to -1, which no expectation matches, so a missing value fails
    // the comparison and is not read.
    EXPECT_EQ (range.middlePosition.value_or (-1.0), 1000.0);
    EXPECT_EQ (range.stepSize.value_or (-1.0), 1.0);
    // A combo box has no step size of its own: its steps come from the number of its items.
    EXPECT_TRUE (dynamic_cast<MatrixTargetComponent*> (component (p, "C"))->getMatrixRangeProperties().stepsByItems);

    auto data = knob->getModulationPopupData();
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->targetId, "TK");
    // The order matters because the popup's functions take an index into this list: index 2 is the
    // envelope.
    EXPECT_EQ (data->sourceIds, sourceIds);
    ASSERT_TRUE (data->editFunction != nullptr);

    // The toggle of index i connects the i-th source.
    data->toggleFunction (2, true);
    EXPECT_TRUE (data->queryFunction (2, true));
    EXPECT_FALSE (data->queryFunction (1, true));
    EXPECT_EQ (eval (p, "mm.getConnectionData(\"K\")[0].Source"), juce::var ("Envelope"));

    // The edit function hands the target's id to the script's callback. The call arrives through
    // the message loop, hence the wait.
    data->editFunction ("TK");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("edited") == juce::var ("TK"); }, 5000));

    // The knob's widget is handed the same data, which its menu offers.
    ScriptContentComponent view (&p);
    // The loop gets a turn between the making of the view and the lookup of its first wrapper.
    brindle::test::runMessageLoopFor (1);
    auto* widget = dynamic_cast<MacroControlledObject*> (view.getWrapper (0)->getComponent());
    ASSERT_NE (widget, nullptr);
    // Compares the pointers, not the contents: the widget shares the object the component holds,
    // so a toggle made through either one acts on the same target.
    EXPECT_EQ (widget->getModulationPopupData(), data.get());

    // A control change reaches the target through the interface's control road: the knob's
    // middle 1000 gives the skew ln 0.5 / ln (980 / 19980), so 1000 is 0.5 on its scale, and a
    // target described without a mode scales it by the source's 0.5.
    sendSource ("Envelope", 0.5);
    content (p).setComponentValue (0, 1000.0f, ValueSource::Interface);
    // Knob and source combine to 0.5 * 0.5 = 0.25 on the skewed scale. As 0.5 stands for 980 /
    // 19980 of the range, 0.25 stands for its square, and 20 + 980 * 980 / 19980 = 68.068.
    EXPECT_NEAR (targetOf (0), 68.068f, 1.0e-2f);
}

// The returned flag tells whether the wanted state holds; an event tells that something changed.
TEST_F (ModulationMatrixTest, ConnectionEventsReachTheCallbackOneByOne)
{
    auto& p = addParameterTargets();

    // An unknown source is refused and leaves no event.
    EXPECT_FALSE ((bool) eval (p, "mm.connect(\"Nobody\", \"T\", true)"));
    EXPECT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"T\", true)"));
    // Connecting twice succeeds without a second Add, and so does taking away a connection that
    // was not there, without a Delete. Only three of the six calls therefore show up below.
    EXPECT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"T\", true)"));
    EXPECT_TRUE ((bool) eval (p, "mm.connect(\"Velocity\", \"T\", false)"));
    EXPECT_TRUE ((bool) eval (p, "mm.updateIntensity(\"LFO\", \"T\", 0.5)"));
    EXPECT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"T\", false)"));

    EXPECT_EQ (eventsOnceThereAre (3), (juce::StringArray { "LFO>T:Add", "LFO>T:Intensity", "LFO>T:Delete" }));
    // The wait above ends as soon as three events are there, so surplus ones could still be on
    // their way. Letting the loop run on makes the count final.
    EXPECT_EQ (eventsAfterDelivery().size(), 3);
}

// More events than the queue holds before the message thread delivers: the first ones arrive
// in order and the last one always does, so a callback that shows the last state shows the
// state the script left.
TEST_F (ModulationMatrixTest, TheLastConnectionEventArrivesAfterMoreThanTheQueueHolds)
{
    // One small run that must arrive in full, and one large enough that events are lost.
    struct Case
    {
        int toggles;
        // 10 toggles make 20 events and the clear adds one, hence 21. 600 toggles make 1201 in
        // total, of which some in the middle may be dropped, so the bound lies lower and the test
        // looks at the first and the last one.
        int expectedAtLeast;
    };

    // 2 x toggles events before the clear; 600 toggles overrun the queue.
    const Case cases[] = { { 10, 21 }, { 600, 1025 } };

    // Each round adds a new script, whose prologue empties Globals.events, so the events of the
    // first round do not count towards the second.
    for (const auto& c : cases)
    {
        auto& p = addParameterTargets();
        // The whole loop runs inside one evaluation, so the events pile up before the message loop
        // gets a turn to deliver them.
        eval (p, "(function() { for (i = 0; i < " + juce::String (c.toggles)
                     + "; i++) { mm.connect(\"LFO\", \"T\", true); mm.connect(\"LFO\", \"T\", false); } mm.clearAllConnections(); return 0; })()");

        const auto events = eventsOnceThereAre (c.expectedAtLeast);
        ASSERT_GE (events.size(), c.expectedAtLeast) << c.toggles;
        EXPECT_EQ (events[0], "LFO>T:Add") << c.toggles;
        EXPECT_EQ (events[events.size() - 1], ">:Rebuild") << c.toggles;
    }
}

// A number no float holds as a finite value names no intensity: the call is refused with the
// script's error and the connection of either target kind keeps the intensity it had.
TEST_F (ModulationMatrixTest, AnIntensityThatIsNoFiniteFloatIsRefusedAndTheConnectionKeepsItsOwn)
{
    auto& p = addParameterTargets();
    // The second target kind keeps its intensity in a slot modulator instead of the connection, so
    // both have to be checked against the same numbers.
    eval (p, "mm.addModulatorTarget({ \"ID\": \"P\", \"Target\": \"D\", \"Chain\": mm.Pitch, \"Component\": \"St\", \"Slots\": [1, 1, 1] });");
    // Slot modulators are found by id: the target's id, the kind of slot and the index. "P TV0" is
    // the one the LFO will occupy.
    auto* pitchSlot = dynamic_cast<Modulation*> (findFirstProcessorWithId (synths[3], "P TV0"));
    ASSERT_NE (pitchSlot, nullptr);

    ASSERT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"T\", true) && mm.connect(\"LFO\", \"P\", true)"));
    sendSource ("LFO", 0.25);
    content (p).setComponentValue (0, 0.8f, ValueSource::Interface);
    // The same state in two units: T takes 0.5 as it is, giving 0.8 * (0.125 + 0.5) = 0.5, and the
    // pitch intensity 6 out of 12 is stored in the slot as 0.5.
    ASSERT_TRUE ((bool) eval (p, "mm.updateIntensity(\"LFO\", \"T\", 0.5) && mm.updateIntensity(\"LFO\", \"P\", 6)"));
    ASSERT_NEAR (targetOf (0), 0.5f, 1.0e-6f);

    for (const auto& n : brindle::test::outsideNumbers())
    {
        // the control: a number a float holds is taken as before
        if (std::abs ((double) n.value) <= (double) std::numeric_limits<float>::max())
        {
            // The second call puts 0.5 back, as the rounds after it compare with that value. NaN
            // does not get here, since its comparison with the float limit is false, and is tested
            // as a refusal below.
            EXPECT_TRUE ((bool) eval (p, juce::String ("mm.updateIntensity(\"LFO\", \"T\", ") + n.script + ") && mm.updateIntensity(\"LFO\", \"T\", 0.5)"))
                << n.script;
            continue;
        }

        for (const char* target : { "T", "P" })
            EXPECT_FALSE ((bool) eval (p, juce::String ("mm.updateIntensity(\"LFO\", \"") + target + "\", " + n.script + ")")) << n.script << " " << target;

        // Checks the refusal in three places: the value already written to the module, the number
        // the slider shows, and the intensity of the pitch slot.
        EXPECT_NEAR (targetOf (0), 0.5f, 1.0e-6f) << n.script;
        EXPECT_EQ ((double) eval (p, "mm.getIntensitySliderData(\"LFO\", \"T\").Value"), 0.5) << n.script;
        EXPECT_FLOAT_EQ (pitchSlot->getIntensity(), 0.5f) << n.script;
    }

    EXPECT_TRUE (consoleShows ("updateIntensity: the intensity must be a finite number"));
}

// Each undo here takes back one transaction, so the script's calls are separated by
// beginNewTransaction.
TEST_F (ModulationMatrixTest, UndoTakesBackAConnectionAndAClearedState)
{
    auto& p = addParameterTargets();
    // Has to come before the connections: a change made while this is off leaves no step to undo.
    eval (p, "mm.setUseUndoManager(true)");
    auto* um = mc.getUndoManager();

    um->beginNewTransaction();
    ASSERT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"T\", true)"));
    // Without a new transaction both connections would form one step, and the undo would take away
    // the LFO's as well.
    um->beginNewTransaction();
    ASSERT_TRUE ((bool) eval (p, "mm.connect(\"Envelope\", \"TS\", true)"));
    ASSERT_TRUE (um->undo());
    // Undoing goes the same way as a script's call and tells the callback, here with a Delete.
    EXPECT_EQ (eventsOnceThereAre (3), (juce::StringArray { "LFO>T:Add", "Envelope>TS:Add", "Envelope>TS:Delete" }));
    EXPECT_TRUE ((bool) eval (p, "mm.canConnect(\"Envelope\", \"TS\")"));

    // Clearing is one step for the connections it removes, and its undo brings them back together.
    // Both directions report a single Rebuild, not one event for each connection.
    um->beginNewTransaction();
    eval (p, "mm.clearAllConnections()");
    EXPECT_EQ (eval (p, "mm.getConnectionData(\"\").length"), juce::var (0));
    ASSERT_TRUE (um->undo());
    EXPECT_EQ (eval (p, "mm.getConnectionData(\"\")[0].Source"), juce::var ("LFO"));
    EXPECT_EQ (eventsOnceThereAre (5).joinIntoString (" "), "LFO>T:Add Envelope>TS:Add Envelope>TS:Delete >:Rebuild >:Rebuild");
}

// A connection's step whose matrix went with its script (compiled again), or whose connection
// was taken away without a step, changes nothing when undone and does not fail, so the history
// keeps the step before it.
TEST_F (ModulationMatrixTest, AConnectionsStepThatFindsNothingToChangeKeepsTheHistory)
{
    const struct
    {
        const char* name;
        // Runs after the matrix's step has been recorded and takes away what that step refers to.
        // The two cases do it by deleting the matrix and by changing the connection unrecorded.
        std::function<void (ModulationMatrixTest&, JavascriptMidiProcessor&)> afterTheStep;
    } cases[] = {
        { "the matrix gone",
          [] (ModulationMatrixTest&, JavascriptMidiProcessor& p) {
              // A weak reference, so that the check does not keep the old matrix alive. The wait
              // below it covers references let go only when the message loop runs.
              const juce::WeakReference<Matrix> old (matrixOf (p));
              ASSERT_NE (old.get(), nullptr);
              ASSERT_TRUE (compile (p).r.wasOk());
              ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return old.get() == nullptr; }));
          } },
        { "the connection taken away without a step",
          [] (ModulationMatrixTest&, JavascriptMidiProcessor& p) {
              // With the undo manager off, this disconnection is no step, and the recorded one
              // later finds no connection to remove.
              eval (p, "mm.setUseUndoManager(false)");
              ASSERT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"T\", false)"));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = addParameterTargets();
        eval (p, "mm.setUseUndoManager(true)");
        auto& um = *mc.getUndoManager();
        std::atomic<int> before { 0 };
        // Removes the steps of the case before, so the undo loop below meets just the counted step
        // and the matrix's.
        um.clearUndoHistory();
        // The counted step lies beneath the matrix's. It can be undone only if the history
        // survived the undoing of the step above it.
        um.perform (new brindle::test::CountedStep (before));
        um.beginNewTransaction();
        ASSERT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"T\", true)"));
        // Closes the matrix's transaction, so whatever the case does next cannot become part of
        // it.
        um.beginNewTransaction();

        c.afterTheStep (*this, p);

        // The manager answers true though a step failed, and drops its history then.
        while (um.canUndo() && um.undo())
            ;

        EXPECT_EQ (before.load(), 0) << "the history dropped the step before the matrix's";
        // Takes this case's script out of the tree before the next case adds its own. p refers to
        // the removed processor from here on and must not be used again.
        mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
    }
}

// A state is taken over as a whole or not at all: a good text replaces the connections with a
// single event, and a broken one leaves them as they were.
TEST_F (ModulationMatrixTest, Base64StateRestoresTheConnectionsOnceAndBrokenTextKeepsThem)
{
    auto& p = addParameterTargets();
    eval (p, "mm.connect(\"LFO\", \"T\", true)");
    eval (p, "mm.connect(\"Velocity\", \"TS\", true)");
    // Intensity is accepted as an object with a "Value" and as a plain number; one connection uses
    // each form.
    eval (p, "mm.updateConnectionData([{ \"Source\": \"LFO\", \"Target\": \"T\", \"Intensity\": { \"Value\": 0.5 }, \"Inverted\": true, \"Mode\": \"Bipolar\" },"
             "{ \"Source\": \"Velocity\", \"Target\": \"TS\", \"Intensity\": 1e-40, \"Mode\": \"Unipolar\" }])");
    const auto before = juce::JSON::toString (eval (p, "mm.getConnectionData(\"\")"));
    // 1e-40 lies below the smallest normal float, about 1.2e-38, and comes back as 0. The
    // comparison text was taken after the update and holds that 0 already.
    EXPECT_EQ ((double) eval (p, "mm.getConnectionData(\"St\")[0].Intensity"), 0.0);
    // Waits out the four earlier events before Globals.events is emptied. One arriving late would
    // be counted with the Rebuild expected below.
    eventsOnceThereAre (4);

    const auto text = eval (p, "mm.toBase64()").toString();
    eval (p, "Globals.events = []");
    eval (p, "mm.fromBase64(\"" + text + "\")");
    EXPECT_EQ (juce::JSON::toString (eval (p, "mm.getConnectionData(\"\")")), before);
    EXPECT_EQ (eventsOnceThereAre (1), juce::StringArray { ">:Rebuild" });
    EXPECT_EQ (eventsAfterDelivery().size(), 1);

    // The forms fail at different stages: some are no valid encoding, while the shortened one
    // starts like a real state and then breaks off.
    for (const auto& broken : { juce::String ("12.abc"), juce::String ("not base64"), text.dropLastCharacters (4), juce::String() })
    {
        eval (p, "mm.fromBase64(\"" + broken + "\")");
        EXPECT_EQ (juce::JSON::toString (eval (p, "mm.getConnectionData(\"\")")), before) << broken;
    }

    EXPECT_TRUE (consoleShows ("the connections stay"));

    // The preset form keeps each connection's members in the target kind's order, and a fresh
    // matrix with the same targets takes the state over.
    const auto tree = matrixOf (p)->exportAsValueTree();
    // The positions checked below are part of the stored form, so changing the order of the
    // members changes what presets contain.
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Connection");
    EXPECT_EQ (tree.getChild (0).getPropertyName (2).toString(), "Intensity");
    EXPECT_EQ (tree.getChild (0).getPropertyName (4).toString(), "Mode");

    // The first script stays in place, so its matrix and this one hold the same state side by side
    // on the same container.
    auto& fresh = addParameterTargets();
    eval (fresh, "mm.fromBase64(\"" + text + "\")");
    EXPECT_EQ (juce::JSON::toString (eval (fresh, "mm.getConnectionData(\"\")")), before);
}

// Damages a real state at random. The test decodes each text itself to know which ones must leave
// the connections alone.
TEST_F (ModulationMatrixTest, MalformedMatrixStatesNeverCrashAndKeepTheConnectionsWhenTheyDoNotDecode)
{
    auto& p = addParameterTargets();
    eval (p, "mm.connect(\"LFO\", \"T\", true)");
    eval (p, "mm.connect(\"Envelope\", \"TF\", true)");
    auto* matrix = matrixOf (p);
    ASSERT_NE (matrix, nullptr);

    const auto original = matrix->toBase64();
    const auto before = juce::JSON::toString (matrix->getConnectionData ({}));
    // A variable holding no number reads as 0, and the lower bound of 1 then still gives one
    // round.
    const int iterations = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("BRINDLE_FUZZ_ITERATIONS", "2000").getIntValue());
    // The fixed seed makes a failure repeatable: the same number of iterations meets the same
    // texts.
    juce::Random random (66);
    // Edits draw from characters that can occur in such a text, so part of the results still
    // decode and get as far as the decompressor.
    const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");

    for (int i = 0; i < iterations; ++i)
    {
        auto text = original;

        // Between one and three edits: nextInt (3) yields 0 to 2.
        for (int n = 1 + random.nextInt (3); --n >= 0;)
        {
            const int at = random.nextInt (text.length());

            // Replaces a character, cuts the text off at the position, or inserts a character, so
            // that lengths shrink and grow as well.
            switch (random.nextInt (3))
            {
                case 0: text = text.replaceSection (at, 1, juce::String::charToString (alphabet[random.nextInt (alphabet.length())])); break;
                case 1: text = text.substring (0, at); break;
                default: text = text.replaceSection (at, 0, juce::String::charToString (alphabet[random.nextInt (alphabet.length())])); break;
            }
        }

        juce::MemoryBlock bytes;
        juce::ValueTree tree;
        // The steps a state has to pass, in order; the first failure ends the chain, so nothing is
        // expanded from bytes that did not decode.
        const bool decodes = Base64Text::decode (text, bytes) && ! bytes.isEmpty() && zstd::DefaultCompressor().expand (bytes, tree).wasOk()
                             && tree.hasType ("ModulationMatrix");

        matrix->fromBase64 (text);

        if (! decodes)
        {
            // Checked only for texts that do not decode. A damaged text that still gives a matrix
            // state may rightly change the connections.
            ASSERT_EQ (juce::JSON::toString (matrix->getConnectionData ({})), before) << text;
        }

        // Brings the starting state back after a text that was accepted, as the next round
        // compares with it again.
        matrix->fromBase64 (original);
    }

    EXPECT_EQ (juce::JSON::toString (matrix->getConnectionData ({})), before);
}

// One thread plays the container's audio thread and sends values, while this one connects,
// disconnects and clears.
TEST_F (ModulationMatrixTest, CableValuesOnTheAudioThreadArriveWhileConnectionsChange)
{
    auto& p = addParameterTargets();
    auto* matrix = matrixOf (p);
    ASSERT_NE (matrix, nullptr);
    // With the component at 1 and a fresh connection in Scale mode the target equals the source,
    // so 0.6 in must read 0.6 out.
    content (p).setComponentValue (0, 1.0f, ValueSource::Interface);

    // What the container does on the audio thread allocates nothing.
    matrix->connect ("LFO", "T", true);
    // Fetched before the counting starts, so the lookup by name is not part of what is measured.
    auto cable = routing->getCable ("LFO");
    EXPECT_EQ (countAllocations ([&] {
                   cable->sendValueFrom (nullptr, 0.4);
                   cable->sendValueFrom (nullptr, 0.6);
               }),
               0);
    EXPECT_FLOAT_EQ (targetOf (0), 0.6f);

    std::atomic<bool> running { true };
    // The thread refers to locals of this test. No ASSERT may be placed between here and the join,
    // because it would return early and destroy a running std::thread, which ends the program.
    std::thread audioThread ([&] {
        double v = 0.0;

        while (running.load())
        {
            // Alternates between 0.9 and 0.1, so no value equals the one before and none is
            // dropped as a repetition.
            v = v > 0.5 ? 0.1 : 0.9;
            sendSource ("LFO", v);
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        matrix->connect ("LFO", "T", true);

        // Rounds 0, 3, 6 and so on clear the whole matrix and the others take away the one
        // connection, so both ways of removing meet a value in flight.
        if (i % 3 == 0)
            matrix->clearAllConnections();
        else
            matrix->connect ("LFO", "T", false);
    }

    // Leaves the connection in place for the check at the end. The join comes before the last
    // value, or a value of the other thread could overwrite it.
    matrix->connect ("LFO", "T", true);
    running = false;
    audioThread.join();

    sendSource ("LFO", 0.25);
    EXPECT_FLOAT_EQ (targetOf (0), 0.25f);
}

// A modulator target does not write a value: it owns slot modulators in a module's chain, and a
// connection points one of them at the source.
TEST_F (ModulationMatrixTest, ModulatorTargetsFillTheirSlotsAndConnectASourceToAFreeSlotOfItsKind)
{
    // The defaults set here fill what a target leaves out. G names its three counts and gets two,
    // none and one; P names just the first and takes the other two from the defaults.
    auto& p = addInterface ("const k = Content.addKnob(\"K\");\nmm.setNumModulationSlots([1, 1, 1]);\n"
                            "mm.addModulatorTarget({ \"ID\": \"G\", \"Target\": \"D\", \"Chain\": mm.Gain, \"Component\": \"K\", \"Slots\": [2, 0, 1] });\n"
                            "mm.addModulatorTarget({ \"ID\": \"P\", \"Target\": \"D\", \"Chain\": mm.Pitch, \"Component\": \"K\", \"Slots\": [1] });");
    auto* synth = synths[3];

    for (const char* id : { "G VS0", "G VS1", "G EN0", "P VS0", "P TV0", "P EN0" })
        EXPECT_NE (dynamic_cast<GlobalModulator*> (findFirstProcessorWithId (synth, id)), nullptr) << id;

    // G's second count is 0, so no slot of this kind is made, which is why the LFO is refused
    // below.
    EXPECT_EQ (findFirstProcessorWithId (synth, "G TV0"), nullptr);

    // The second call finds the source connected already and succeeds without taking the free
    // slot: "G VS1" stays empty.
    EXPECT_TRUE ((bool) eval (p, "mm.connect(\"Velocity\", \"G\", true)"));
    EXPECT_TRUE ((bool) eval (p, "mm.connect(\"Velocity\", \"G\", true)"));
    EXPECT_EQ (dynamic_cast<GlobalModulator*> (findFirstProcessorWithId (synth, "G VS0"))->getConnectionString(), "Global:Velocity");
    EXPECT_EQ (dynamic_cast<GlobalModulator*> (findFirstProcessorWithId (synth, "G VS1"))->getConnectionString(), "");
    EXPECT_FALSE ((bool) eval (p, "mm.connect(\"LFO\", \"G\", true)"));
    EXPECT_EQ (eval (p, "mm.getConnectionData(\"\").length"), juce::var (1));

    EXPECT_TRUE ((bool) eval (p, "mm.connect(\"LFO\", \"P\", true)"));
    const auto slider = eval (p, "mm.getIntensitySliderData(\"LFO\", \"P\")");
    // The pitch slider runs from -12 to 12 and a new connection starts at 0. The modulator stores
    // the fraction of that range, so 6 becomes 6 / 12 = 0.5.
    EXPECT_EQ (slider["MinValue"], juce::var (-12.0));
    EXPECT_EQ (slider["MaxValue"], juce::var (12.0));
    EXPECT_EQ (slider["Value"], juce::var (0.0));
    EXPECT_TRUE ((bool) eval (p, "mm.updateIntensity(\"LFO\", \"P\", 6)"));
    EXPECT_FLOAT_EQ (dynamic_cast<Modulation*> (findFirstProcessorWithId (synth, "P TV0"))->getIntensity(), 0.5f);

    // The state comes back through the module tree's own slots.
    const auto text = eval (p, "mm.toBase64()").toString();
    // Clearing empties the slots but leaves the modulators in the tree, where fromBase64 fills
    // them again, intensity included.
    eval (p, "mm.clearAllConnections()");
    EXPECT_EQ (dynamic_cast<GlobalModulator*> (findFirstProcessorWithId (synth, "G VS0"))->getConnectionString(), "");
    eval (p, "mm.fromBase64(\"" + text + "\")");
    EXPECT_EQ (dynamic_cast<GlobalModulator*> (findFirstProcessorWithId (synth, "G VS0"))->getConnectionString(), "Global:Velocity");
    EXPECT_FLOAT_EQ (dynamic_cast<Modulation*> (findFirstProcessorWithId (synth, "P TV0"))->getIntensity(), 0.5f);
}

// A slot count from outside is read as a target's own "Slots" reads it, through the saturating
// conversion: the matrix's defaults and the target's entry give the same slots.
TEST_F (ModulationMatrixTest, DefaultSlotCountsAreReadAsATargetsOwnSlots)
{
    auto& p = addInterface ("const k = Content.addKnob(\"K\");");
    auto* synth = synths[3];
    // Gives each round's two targets ids of their own, so that the count does not meet the slots
    // of earlier rounds, which remain on the synth.
    int next = 0;

    auto countSlots = [synth] (const juce::String& targetId) {
        int n = 0;

        // Slots are numbered from 0 without gaps, so the first id not found is the count.
        while (findFirstProcessorWithId (synth, targetId + " VS" + juce::String (n)) != nullptr)
            ++n;

        return n;
    };

    auto cases = brindle::test::outsideNumbers();
    // The added entry has a known result. Without it, a reading that gave no slots at all would
    // make both sides equal and pass.
    cases.push_back ({ "2", 2 });

    for (const auto& c : cases)
    {
        const auto byDefault = "D" + juce::String (next), byEntry = "E" + juce::String (next++);
        // Must come before the first target below, which names no slots and takes the defaults set
        // at that moment.
        eval (p, juce::String ("mm.setNumModulationSlots([") + c.script + ", 0, 0])");
        eval (p, "mm.addModulatorTarget({ \"ID\": \"" + byDefault + "\", \"Target\": \"D\", \"Chain\": mm.Gain, \"Component\": \"K\" })");
        eval (p, "mm.addModulatorTarget({ \"ID\": \"" + byEntry + "\", \"Target\": \"D\", \"Chain\": mm.Gain, \"Component\": \"K\", \"Slots\": [" + c.script + ", 0, 0] })");
        EXPECT_EQ (countSlots (byDefault), countSlots (byEntry)) << c.script;
    }

    // next was raised after its last use, so next - 1 is the round of the added entry.
    EXPECT_EQ (countSlots ("D" + juce::String (next - 1)), 2) << "the control";
}

// On this chain a slot has a second modulator beside it for modes that add. Changing the mode
// moves the connection across, and exactly one of the two may hold it.
TEST_F (ModulationMatrixTest, AFilterFrequencyTargetMovesAConnectionBetweenItsSlotAndItsAddModulator)
{
    // Added before the script, as the target looks the filter up by its id.
    auto* filter = addTo<Processor> (synths[3]->getEffectChain(), EffectTypeIds::PolyphonicFilter, "Filter");
    ASSERT_NE (filter, nullptr);

    auto& p = addInterface ("const k = Content.addKnob(\"K\");\n"
                            "mm.addModulatorTarget({ \"ID\": \"F\", \"Target\": \"Filter\", \"Chain\": mm.Frequency, \"Component\": \"K\", \"Slots\": [1, 0, 0] });");
    auto* slot = findFirstProcessorWithId (filter, "F VS0");
    auto* add = findFirstProcessorWithId (filter, "F VSAdd0");
    ASSERT_NE (slot, nullptr);
    ASSERT_NE (add, nullptr);
    EXPECT_FLOAT_EQ (filter->getAttribute (5), 1.0f);

    EXPECT_TRUE ((bool) eval (p, "mm.connect(\"Velocity\", \"F\", true)"));
    EXPECT_EQ (dynamic_cast<GlobalModulator*> (slot)->getConnectionString(), "Global:Velocity");

    EXPECT_TRUE ((bool) eval (p, "mm.updateValueMode(\"Velocity\", \"F\", \"Bipolar\")"));
    // Leaving the connection string or the modulator on here would apply the same source twice,
    // once in the slot and once in the add modulator.
    EXPECT_EQ (dynamic_cast<GlobalModulator*> (slot)->getConnectionString(), "");
    EXPECT_TRUE (slot->isBypassed());
    EXPECT_EQ (dynamic_cast<GlobalModulator*> (add)->getConnectionString(), "Global:Velocity");
    EXPECT_TRUE (dynamic_cast<Modulation*> (add)->isBipolar());
    EXPECT_EQ (eval (p, "mm.getValueModeData(\"Velocity\", \"F\").Value"), juce::var ("Bipolar"));
}

// While a target is attached, the component's value goes to the target. Once the script that
// described the target is gone, the component has to call onControl again.
TEST_F (ModulationMatrixTest, AComponentWhoseTargetHasGoneRunsItsOwnCallbackAgain)
{
    auto& p = addInterface ("const k = Content.addKnob(\"K\");\n"
                            "mm.addParameterTarget({ \"ID\": \"T\", \"Target\": \"A\", \"Parameter\": \"KillFadeTime\", \"Component\": \"K\" });");
    auto* knob = dynamic_cast<MatrixTargetComponent*> (component (p, "K"));
    ASSERT_NE (knob->getModulationPopupData(), nullptr);

    // The new script makes the same knob but no matrix, so compiling it takes the old target away.
    setCallbacks (p, { { CB::onInit, "const k = Content.addKnob(\"K\");\nGlobals.controls = 0;" },
                       { CB::onControl, "function onControl(c, v) { Globals.controls = v; }" } });
    ASSERT_TRUE (compile (p).r.wasOk());

    // Looked up again, because the pointer from above belongs to the interface that compiling
    // replaced.
    knob = dynamic_cast<MatrixTargetComponent*> (component (p, "K"));
    EXPECT_EQ (knob->getModulationPopupData(), nullptr);
    content (p).setComponentValue (0, 0.5f, ValueSource::Interface);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("controls") == juce::var (0.5); }, 5000));
}

// The matrix holds a target's module while it reads it: another thread that deletes the module
// meanwhile leaves it whole until the read is done.
TEST_F (ModulationMatrixTest, ATargetsModuleDeletedElsewhereStaysWholeWhileTheMatrixReadsIt)
{
    struct Case
    {
        const char* name;
        // Evaluated with the deletion armed; it has to make the matrix touch the module.
        const char* read;
    };

    const Case cases[] = {
        { "the mod value", "mm.getModValue(\"D\")" },
        { "a connection", "mm.connect(\"Velocity\", \"TD\", true)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* doomed = new DeletedWhileRead (&mc);
        // The module goes into the tree before the script, so that the target's init finds it.
        ASSERT_TRUE (midiChain().getHandler()->add (doomed, nullptr));
        auto& p = addInterface ("const d = Content.addKnob(\"D\"); d.setRange(0, 1, 0);\n"
                                "mm.addParameterTarget({ \"ID\": \"TD\", \"Target\": \"Doomed\", \"Parameter\": \"Level\", \"Component\": \"D\" });");

        const juce::WeakReference<Processor> read (doomed);
        DeletionDuringRead deletion;
        // Armed only after the interface stands, so that reads made during onInit do not set off
        // the deletion. doomed is captured by value, as it is the module the handler is to delete.
        deletion.arm (*doomed, read, [&, doomed] { midiChain().getHandler()->remove (doomed, true); });

        eval (p, c.read);
        // If the read never reached the hook, the check below it would say nothing, so this stops
        // the test first.
        ASSERT_TRUE (deletion.called);
        EXPECT_TRUE (deletion.wholeWhileRead) << "the module was deleted while the matrix read it";

        // The module may outlast the read until the message loop has run. The weak reference must
        // then be empty, which shows that the matrix did not keep it.
        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
    }
}

namespace
{
// A modulator of the kind (a source of the container, a slot of a modulator target), deleted
// elsewhere while the matrix switches it on or off.
template <class Kind>
class BypassedDeletedWhileRead : public Kind,
                                 public DeleteOnRead
{
public:
    // Modulation is named here because it is a virtual base: the most derived class has to
    // initialise it, and what Kind passes to it is ignored.
    BypassedDeletedWhileRead (ProcessorModelHost* host, const juce::String& id)
        : Modulation (Modulation::GainMode), Kind (host, id, 4, Modulation::GainMode)
    {
    }

    // The hook sits in this method because switching the modulator is what the matrix does on a
    // connection. The call is passed on only if the object is still whole, so a deleted one is not
    // touched.
    void setBypassed (bool shouldBeBypassed, juce::NotificationType n) override
    {
        if (stillWhole())
            Kind::setBypassed (shouldBeBypassed, n);
    }
};

// A sound generator, deleted elsewhere while a modulator target looks for its chain.
class SynthDeletedWhileRead : public WavetableSynth,
                              public DeleteOnRead
{
public:
    explicit SynthDeletedWhileRead (ProcessorModelHost* host) : WavetableSynth (host, "DoomedSynth", 4) {}

    // Reporting no children when the object is gone ends the caller's search at once, without
    // reaching into the base class.
    int getNumChildProcessors() const override { return stillWhole() ? WavetableSynth::getNumChildProcessors() : 0; }
};
} // namespace

// The matrix holds its sources, a modulator target's module and its slots while it reads them, as it holds
// a parameter target's: another thread that deletes one meanwhile leaves it whole until the read
// is done, and the matrix then finds it gone.
TEST_F (ModulationMatrixTest, ASourceOrModulatorTargetDeletedElsewhereStaysWholeWhileTheMatrixReadsIt)
{
    struct Case
    {
        const char* name;
        // Returns the same object through two unrelated bases: the Processor for the tree and the
        // weak reference, the DeleteOnRead for arming the hook.
        std::function<std::pair<Processor*, DeleteOnRead*>()> add;
        std::function<void (Processor*)> remove;
        const char* statements;
        // The expression during which the module is deleted; it has to lead to the overridden
        // method of that case.
        const char* read;
        const char* goneAfter; // true once the matrix no longer finds the module
    };

    const Case cases[] = {
        { "a source switched on by a connection",
          [this] {
              auto* m = new BypassedDeletedWhileRead<VelocityModulator> (&mc, "DoomedSource");
              EXPECT_TRUE (container->getGainChain().getHandler()->add (m, nullptr));
              return std::pair<Processor*, DeleteOnRead*> (m, m);
          },
          [this] (Processor* m) { container->getGainChain().getHandler()->remove (m, true); },
          "const k = Content.addKnob(\"K\");\n"
          "mm.addParameterTarget({ \"ID\": \"T\", \"Target\": \"A\", \"Parameter\": \"KillFadeTime\", \"Component\": \"K\" });",
          "mm.connect(\"DoomedSource\", \"T\", true)", "mm.getSourceList().indexOf(\"DoomedSource\") == -1" },
        { "a modulator target's chain for its mod value",
          [this] {
              auto* m = new SynthDeletedWhileRead (&mc);
              EXPECT_TRUE (mc.chain->getHandler()->add (m, nullptr));
              return std::pair<Processor*, DeleteOnRead*> (m, m);
          },
          [this] (Processor* m) { mc.chain->getHandler()->remove (m, true); },
          "const k = Content.addKnob(\"K\");\n"
          "mm.addModulatorTarget({ \"ID\": \"G\", \"Target\": \"DoomedSynth\", \"Chain\": mm.Gain, \"Component\": \"K\", \"Slots\": [1, 0, 0] });",
          "mm.getModValue(\"K\")", "! mm.connect(\"Velocity\", \"G\", true)" },
        { "a modulator target's slot switched on by a connection",
          [this] {
              // Carries the id of G's first slot and is in D's gain chain before the target is
              // described, so the target takes it over as its slot.
              auto* m = new BypassedDeletedWhileRead<GlobalVoiceStartModulator> (&mc, "G VS0");
              EXPECT_TRUE (synths[3]->getGainChain().getHandler()->add (m, nullptr));
              return std::pair<Processor*, DeleteOnRead*> (m, m);
          },
          [this] (Processor* m) { synths[3]->getGainChain().getHandler()->remove (m, true); },
          "const k = Content.addKnob(\"K\");\n"
          "mm.addModulatorTarget({ \"ID\": \"G\", \"Target\": \"D\", \"Chain\": mm.Gain, \"Component\": \"K\", \"Slots\": [1, 0, 0] });",
          "mm.connect(\"Velocity\", \"G\", true)", "! mm.connect(\"Velocity\", \"G\", true)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto [doomed, hook] = c.add();
        auto& p = addInterface (c.statements);

        const juce::WeakReference<Processor> read (doomed);
        DeletionDuringRead deletion;
        // The module is copied into a named capture, since a lambda cannot capture a structured
        // binding directly in C++17.
        deletion.arm (*hook, read, [&c, module = doomed] { c.remove (module); });

        eval (p, c.read);
        ASSERT_TRUE (deletion.called);
        EXPECT_TRUE (deletion.wholeWhileRead) << "the module was deleted while the matrix read it";

        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
        // Uses the matrix once more after the deletion: it must notice that the module is missing
        // and answer accordingly, not hold on to what it read before.
        EXPECT_TRUE ((bool) eval (p, c.goneAfter));
    }
}

namespace
{
/** A parameter target the script's thread added for knob K<index>. Followed on the message
    thread, its module's value moves, and the index arrives once the target's tick repainted its
    knob. */
struct TargetAddedOnAWorker : public brindle::test::FollowedOnceMade
{
    TargetAddedOnAWorker (ScriptingApi::Content::ScriptComponent& k, std::function<void()> move, int i, brindle::test::Arrivals& a)
        : FollowedOnceMade (i, a), knob (&k), moveTheModule (std::move (move))
    {
    }

    // The listener has to go before the object does, as the broadcaster belongs to the knob and
    // may outlive it.
    ~TargetAddedOnAWorker() override { knob->repaintBroadcaster.removeListener (*this); }

    void follow() override
    {
        // Registered before the module's value moves; the other way round, the repaint could
        // happen with nobody listening.
        knob->repaintBroadcaster.addListener (
            *this,
            [] (TargetAddedOnAWorker& t, bool) {
                // A knob may repaint more than once. The exchange lets the first repaint through,
                // so each index arrives a single time, as the final comparison demands.
                if (! std::exchange (t.arrived, true))
                    t.arrivals.arrive (t.index);
            },
            false);

        moveTheModule();
    }

    // A counted reference, which keeps the knob alive until the destructor has removed the
    // listener.
    ScriptingApi::Content::ScriptComponent::Ptr knob;
    std::function<void()> moveTheModule;
    bool arrived = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TargetAddedOnAWorker)
};
} // namespace

// The script's thread adds targets while the message thread ticks the pooled timers: a tick
// carrying out a start posted before the target's init would read its module, index and range
// while they are written.
TEST_F (ModulationMatrixTest, TargetsAddedOnTheScriptsThreadAreTickedOnlyOnceWhole)
{
    constexpr int count = 100;
    // Each description carries a long list, which the target's making walks whole before init.
    auto& p = addInterface ("for (i = 0; i < " + juce::String (count)
                            + "; i++)\n    Content.addKnob(\"K\" + i).setRange(0, 20000, 0);\n"
                              "const notes = [];\nfor (i = 0; i < 20000; i++)\n    notes.push([i]);");
    // The test calls this updater's timer callback by hand, so ticks come as fast as the message
    // thread can make them and not at the timer's pace.
    auto* updater = mc.getGlobalUIUpdater();
    ASSERT_NE (updater, nullptr);

    const auto heard = brindle::test::makeOnAWorkerAndFollowWhileTheMessageThreadTicks<TargetAddedOnAWorker> (
        count,
        [&] (int i, brindle::test::Arrivals& a) {
            const auto id = juce::String (i);
            const auto description = "{ \"ID\": \"T" + id + "\", \"Target\": \"A\", \"Parameter\": \"KillFadeTime\", \"Component\": \"K" + id
                                     + "\", \"Notes\": notes }";
            {
                // Taken for both evaluations, so the target is described and connected under one
                // hold of the script lock.
                const juce::ScopedLock sl (mc.getScriptLock());
                eval (p, "mm.addParameterTarget(" + description + ")");
                eval (p, "mm.connect(\"LFO\", \"T" + id + "\", true)");
            }

            // Each index writes a different value, 100 to 199, so a move differs from the one
            // before. No notification is sent, which leaves it to the target's tick to notice the
            // change.
            const auto move = [this, i] { synths[0]->setAttribute (ModulatorSynth::KillFadeTime, 100.0f + (float) i, juce::dontSendNotification); };
            return std::make_unique<TargetAddedOnAWorker> (*content (p).getComponentWithName ("K" + id), move, i, a);
        },
        [&] { updater->timerCallback(); });

    // Fails if an index is missing, which means a target whose tick did not follow its module, and
    // also if one is there twice.
    EXPECT_EQ (heard, brindle::test::eachIndexOnce (count));
}
