#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/modules/render/AudioRendererBase.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/content/ScriptedControlAudioParameter.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/StubAudioProcessor.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// A host that notes the parameter changes and gestures it hears, and on which thread.
class TestHost : public StubAudioProcessor, private juce::AudioProcessorListener
{
public:
    TestHost() { addListener (this); }
    ~TestHost() override { removeListener (this); }

    std::atomic<int> numChanges { 0 }, numGestures { 0 }, numOffMessageThread { 0 };

private:
    void note()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++numOffMessageThread;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        ++numChanges;
        note();
    }
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        ++numGestures;
        note();
    }
};

class HostParameterTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& addControls()
    {
        return addScript ({ { CB::onInit, "Globals.log = \"\";\n"
                                          "const k = Content.addKnob(\"K\");\nk.setRange(20, 20000, 1);\nk.setMidPoint(1000);\n"
                                          "const c = Content.addKnob(\"C\");\nc.setRange(0, 10, 0);\n"
                                          "const b = Content.addButton(\"B\");\n"
                                          "const x = Content.addComboBox(\"X\");\nx.set(\"items\", \"X\\nY\\nZ\");\n"
                                          "k.set(\"isPluginParameter\", true);\nc.set(\"isPluginParameter\", true);\n"
                                          "b.set(\"isPluginParameter\", true);\nx.set(\"isPluginParameter\", true);\n"
                                          "const f = Content.addKnob(\"F\");\nf.setMode(\"Frequency\");\nf.set(\"isPluginParameter\", true);" },
                            { CB::onControl, "function onControl(n, v) { Globals.log += n.getName() + \"=\" + v + \" \"; }" } });
    }

    ScriptedControlAudioParameter& parameter (JavascriptMidiProcessor& p, int index)
    {
        auto* c = content (p).getComponent (index);
        auto* param = new ScriptedControlAudioParameter (*c, host, p, index);
        host.addParameter (param);
        return *param;
    }

    juce::String log() { return global ("log").toString().trim(); }

    TestHost host;
};
} // namespace

// Each type maps and names its values as the host shows them.
TEST_F (HostParameterTest, RangesStepsAndTexts)
{
    auto& p = addControls();
    auto& knob = parameter (p, 0);
    auto& continuous = parameter (p, 1);
    auto& button = parameter (p, 2);
    auto& combo = parameter (p, 3);

    EXPECT_NEAR (knob.getRange().skew, 0.2299, 1e-4);
    EXPECT_EQ (continuous.getRange().interval, 0.0f) << "step size 0 is continuous";
    EXPECT_GT (continuous.getNumSteps(), 0);
    EXPECT_EQ (knob.getType(), ScriptedControlAudioParameter::Type::Slider);

    EXPECT_EQ (button.getNumSteps(), 2);
    EXPECT_EQ (button.getText (0.75f, 10), "On");
    EXPECT_EQ (button.getText (0.5f, 10), "Off");

    EXPECT_EQ (combo.getNumSteps(), 3);
    EXPECT_EQ (combo.getText (1.0f, 10), "Z");
    EXPECT_EQ (combo.getValueForText ("Y"), 0.5f) << "the second of three items, normalised";
    EXPECT_EQ (combo.getValueForText ("Q"), combo.getValue()) << "no item: the value stays";

    EXPECT_EQ (parameter (p, 4).getText (0.5f, 20), "1.5 kHz") << "a slider's mode names its values";
    EXPECT_EQ (knob.getText (0.5f, 20), "1000.0");

    knob.setValue (0.5f);
    EXPECT_FLOAT_EQ (p.getAttribute (0), 1000.0f);
    EXPECT_NEAR (knob.getValue(), 0.5f, 1e-3);
}

// A host draws and automates switches and lists as steps, a button as on or off; a slider's step
// size only rounds what it takes, so it stays a knob the host ramps.
TEST_F (HostParameterTest, SwitchesAndListsAreDiscrete)
{
    auto& p = addControls();
    const struct
    {
        int index;
        int steps;
        bool discrete, boolean;
    } cases[] = {
        { 0, 19980, false, false },
        { 1, juce::AudioProcessor::getDefaultNumParameterSteps(), false, false },
        { 2, 2, true, true },
        { 3, 3, true, false },
    };

    for (const auto& c : cases)
    {
        auto& param = parameter (p, c.index);
        SCOPED_TRACE (param.getName (20));
        EXPECT_EQ (param.getNumSteps(), c.steps);
        EXPECT_EQ (param.isDiscrete(), c.discrete);
        EXPECT_EQ (param.isBoolean(), c.boolean);
    }
}

// A host value between two steps shows the step the control takes from it, so its text does not
// change when a restored state hands the host the control's own value.
TEST_F (HostParameterTest, TextsNameTheStepAHostValueLands)
{
    auto& p = addControls();

    for (int index = 0; index < 4; ++index)
    {
        auto& param = parameter (p, index);

        for (const auto x : { 0.0157f, 0.3f, 0.61f, 0.987f })
        {
            SCOPED_TRACE (param.getName (20) + " " + juce::String (x));
            param.setValue (x);
            EXPECT_EQ (param.getText (x, 20), param.getText (param.getValue(), 20));
        }
    }
}

// A centre at or beyond the range's end keeps the plain mapping; a panel is never continuous;
// a button of a radio group moves others with it, so the host sees it as a meta parameter.
TEST_F (HostParameterTest, EdgeRangesIntervalsAndMetaFlags)
{
    auto& p = addScript ({ { CB::onInit, "const a = Content.addKnob(\"AtMax\");\na.setRange(0, 10, 0);\na.set(\"middlePosition\", 10);\n"
                                         "const o = Content.addKnob(\"Outside\");\no.setRange(0, 10, 0);\no.set(\"middlePosition\", 20);\n"
                                         "const q = Content.addPanel(\"P\");\nq.set(\"max\", 1);\nq.set(\"stepSize\", 0);\n"
                                         "const r = Content.addButton(\"R\");\nr.set(\"radioGroup\", 3);\nr.set(\"isMetaParameter\", false);\n"
                                         "const s = Content.addButton(\"S\");\n" } });
    const struct
    {
        int index;
        float skew, interval;
        bool meta;
    } cases[] = {
        { 0, 1.0f, 0.0f, false },
        { 1, 1.0f, 0.0f, false },
        { 2, 1.0f, 0.001f, false },
        { 3, 1.0f, 1.0f, true },
        { 4, 1.0f, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        auto& param = parameter (p, c.index);
        SCOPED_TRACE (param.getName (20));
        EXPECT_EQ (param.getRange().skew, c.skew);
        EXPECT_EQ (param.getRange().interval, c.interval);
        EXPECT_EQ (param.isMetaParameter(), c.meta);
    }
}

// A range whose ends a float cannot hold (a script's 1e39, Infinity or NaN) still gives the host
// values between 0 and 1 and the control finite values.
TEST_F (HostParameterTest, ARangePastAFloatGivesTheHostAndTheControlFiniteValues)
{
    const char* const ranges[] = { "k.set(\"max\", 1e39);", "k.set(\"min\", -1e39);", "k.set(\"max\", Infinity);",
                                   "k.set(\"min\", Math.sqrt(-1));", "k.set(\"max\", Math.sqrt(-1));", "k.setRange(0, 1e39, 0);",
                                   "k.set(\"min\", -1e39); k.set(\"max\", 1e39);", "k.set(\"min\", -3e38); k.set(\"max\", 3e38);" };

    for (const auto* range : ranges)
    {
        SCOPED_TRACE (range);
        auto& p = addScript ({ { CB::onInit, juce::String ("const k = Content.addKnob(\"K\");\n") + range } });
        auto& param = parameter (p, 0);

        for (const float hostValue : { 0.0f, 0.5f, 1.0f })
        {
            param.setValue (hostValue);
            const float v = param.getValue();
            EXPECT_TRUE (std::isfinite (p.getAttribute (0))) << hostValue << " gives " << p.getAttribute (0);
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << hostValue << " reads back as " << v;
        }

        EXPECT_TRUE (std::isfinite (param.getDefaultValue()));
    }
}

// A host turns a typed text into a value and sets it: the text names a normalised value, which
// the control takes and which reads back as the same text.
TEST_F (HostParameterTest, TypedTextsSetTheValuesTheyName)
{
    auto& p = addControls();
    const struct
    {
        int index;
        const char* text;
        float controlValue;
    } cases[] = {
        { 0, "1000.0", 1000.0f },
        { 0, "20.0", 20.0f },
        { 1, "2.5", 2.5f },
        { 2, "On", 1.0f },
        { 2, "Off", 0.0f },
        { 3, "X", 1.0f },
        { 3, "Z", 3.0f },
        { 4, "100 Hz", 100.0f },
        { 4, "1.5 kHz", 1500.0f },
    };

    ScriptedControlAudioParameter* params[5];

    for (int i = 0; i < 5; ++i)
        params[i] = &parameter (p, i);

    for (const auto& c : cases)
    {
        auto& param = *params[c.index];
        const auto v = param.getValueForText (c.text);
        SCOPED_TRACE (juce::String (c.index) + " " + c.text);
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
        EXPECT_EQ (param.getText (v, 20), c.text);

        param.setValue (v);
        EXPECT_NEAR (p.getAttribute (c.index), c.controlValue, c.controlValue * 1e-4f);
    }

    auto& knob = *params[0];
    EXPECT_EQ (knob.getValueForText ("not a number at all"), knob.getValueForText ("20.0")) << "no number reads as 0, the start";
    EXPECT_EQ (knob.getValueForText ("50000"), 1.0f) << "beyond the range: its end";
}

// A host value reaches onControl once however often the host repeats it, and never comes back
// to the host; from an audio thread nothing allocates.
TEST_F (HostParameterTest, HostValuesReachTheScriptOnce)
{
    auto& p = addControls();
    auto& continuous = parameter (p, 1);
    brindle::test::runMessageLoopFor (50);
    mc.getGlobalVariableObject()->setProperty ("log", "");

    continuous.setValue (0.25f);
    continuous.setValue (0.25f);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }));
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (log(), "C=2.5");

    // A thread's first value message sets up its producer in the dispatcher's queue once.
    renderHostBlock();
    audio.run ([&] { continuous.setValue (0.4f); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("C=4"); }));
    brindle::test::runMessageLoopFor (100);
    int allocations = -1;
    audio.run ([&] { allocations = countAllocations ([&] { continuous.setValue (0.5f); continuous.setValue (0.5f); }); });
    EXPECT_EQ (allocations, 0);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("C=5"); }));
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (log(), "C=2.5 C=4.0 C=5.0");
    EXPECT_EQ (host.numChanges.load(), 0) << "a host value came back to the host";
}

// A learned controller moves the control and runs its callback from the audio thread, and the
// host hears nothing of it: it would record the controller as automation. The same control
// moved by a plain attribute change still reaches the host.
TEST_F (HostParameterTest, LearnedControllersMoveControlsWithoutTellingTheHost)
{
    auto& p = addScript ({ { CB::onInit, "Globals.log = \"\";\nconst c = Content.addKnob(\"C\");\nc.setRange(0, 10, 0);\n"
                                         "c.set(\"isPluginParameter\", true);" },
                           { CB::onControl, "function onControl(n, v) { Globals.log += n.getName() + \"=\" + v + \" \"; }" } });
    auto& continuous = parameter (p, 0);
    brindle::test::runMessageLoopFor (50);

    juce::ValueTree controller (ControlKeys::Controller);
    controller.setProperty (ControlKeys::Controller, 1, nullptr);
    controller.setProperty (ProcessorKeys::Processor, p.getId(), nullptr);
    controller.setProperty (ControlKeys::Start, 0.0, nullptr);
    controller.setProperty (ControlKeys::End, 10.0, nullptr);
    controller.setProperty (ControlKeys::Attribute, "0", nullptr);
    juce::ValueTree table (UserPresetKeys::MidiAutomation);
    table.appendChild (controller, nullptr);
    mc.getAutomation().restoreFromValueTree (table);
    ASSERT_EQ (mc.getAutomation().getNumEntries(), 1);

    renderHostBlock();
    bool consumed = false;
    audio.run ([&] { consumed = mc.getAutomation().applyControllerEvent (NorvoEvent (NorvoEvent::Type::Controller, 1, 127)); });
    EXPECT_TRUE (consumed);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("C=10"); }));
    brindle::test::runMessageLoopFor (100);
    EXPECT_NEAR (continuous.getValue(), 1.0f, 1e-6f);
    EXPECT_EQ (host.numChanges.load(), 0) << "a learned controller's value reached the host";

    audio.run ([&] { p.setAttribute (0, 5.0f, juce::dontSendNotification); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return host.numChanges.load() == 1; }));
    EXPECT_NEAR (continuous.getValue(), 0.5f, 1e-6f);
}

// A change the script makes reaches the host in one gesture, on the message thread.
TEST_F (HostParameterTest, ScriptChangesReachTheHostInOneGesture)
{
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"T\");\n"
                                         "const c = Content.addKnob(\"C\");\nc.setRange(0, 10, 0);\nc.set(\"isPluginParameter\", true);" },
                           { CB::onControl, "function onControl(n, v) { if (n.getName() == \"T\") { Content.getComponent(\"C\").setValue(7.5); "
                                            "Content.getComponent(\"C\").changed(); } }" } });
    auto& continuous = parameter (p, 1);
    brindle::test::runMessageLoopFor (50);

    p.setAttribute (0, 1.0f, juce::sendNotificationAsync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return host.numChanges.load() > 0; }));
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (host.numGestures.load(), 1);
    EXPECT_EQ (host.numChanges.load(), 1);
    EXPECT_EQ (host.numOffMessageThread.load(), 0);
    EXPECT_NEAR (continuous.getValue(), 0.75f, 1e-6);
}
} // namespace norvo::test

namespace norvo::test
{
// At start-up the front interface's marked controls become host parameters, once; a label and
// an unmarked control do not.
TEST_F (HostParameterTest, TheFrontInterfaceGivesTheHostItsParameters)
{
    auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\nk.set(\"isPluginParameter\", true);\n"
                                         "Content.addKnob(\"Plain\");\nconst l = Content.addLabel(\"L\");\nl.set(\"isPluginParameter\", true);\n"
                                         "const b = Content.addButton(\"B\");\nb.set(\"isPluginParameter\", true);" } });
    EXPECT_EQ (ScriptedControlAudioParameter::addParametersForFrontInterfaces (host, &mc), 0) << "no front interface yet";

    p.setFrontInterface (true);
    EXPECT_EQ (ScriptedControlAudioParameter::addParametersForFrontInterfaces (host, &mc), 2);
    EXPECT_EQ (ScriptedControlAudioParameter::addParametersForFrontInterfaces (host, &mc), 0) << "a control has one parameter";
    ASSERT_EQ (host.getParameters().size(), 2);
    EXPECT_EQ (host.getParameters()[1]->getName (20), "B");
}

// Every front interface gives the host its marked controls, the interfaces in tree order; the
// ids stay apart when two interfaces name a control alike, and each parameter drives its own.
TEST_F (HostParameterTest, EveryFrontInterfaceGivesTheHostItsParameters)
{
    auto& first = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\nk.set(\"isPluginParameter\", true);" } });
    auto& second = addScript ({ { CB::onInit, "Content.addKnob(\"Plain\");\n"
                                              "const k = Content.addKnob(\"K\");\nk.set(\"isPluginParameter\", true);\n"
                                              "const m = Content.addKnob(\"M\");\nm.set(\"isPluginParameter\", true);" } });
    auto& notFront = addScript ({ { CB::onInit, "const n = Content.addKnob(\"N\");\nn.set(\"isPluginParameter\", true);" } });
    first.setFrontInterface (true);
    second.setFrontInterface (true);
    juce::ignoreUnused (notFront);

    ASSERT_EQ (ScriptedControlAudioParameter::addParametersForFrontInterfaces (host, &mc), 3);
    EXPECT_EQ (ScriptedControlAudioParameter::addParametersForFrontInterfaces (host, &mc), 0) << "a control has one parameter";

    juce::StringArray ids;

    for (auto* p : host.getParameters())
        ids.add (dynamic_cast<ScriptedControlAudioParameter&> (*p).getParameterID());

    EXPECT_EQ (ids, juce::StringArray (juce::String ("K"), second.getId() + ".K", second.getId() + ".M"));
    EXPECT_EQ (host.getParameters()[1]->getName (20), "K");

    host.getParameters()[1]->setValue (1.0f);
    EXPECT_EQ (second.getAttribute (1), 1.0f);
    EXPECT_EQ (first.getAttribute (0), 0.0f);
    host.getParameters()[2]->setValue (1.0f);
    EXPECT_EQ (second.getAttribute (2), 1.0f);
}

// A module handle exports the interface's control values and restores them through the
// content, which runs the callbacks of the restored controls.
TEST_F (HostParameterTest, ModuleHandlesCarryTheScriptControls)
{
    auto& p = addScript ({ { CB::onInit, "Globals.log = \"\";\nContent.addKnob(\"K\");\nContent.addButton(\"B\");" },
                           { CB::onControl, "function onControl(n, v) { Globals.log += n.getName() + \"=\" + v + \" \"; }" } });
    component (p, "K")->setValue (0.25);
    component (p, "B")->setValue (1);

    const juce::var handle (new ScriptingObjects::ScriptingMidiProcessor (&p, &p));
    const auto stateText = evaluateWith (p, handle, "h.exportScriptControls()").toString();
    EXPECT_TRUE (stateText.isNotEmpty());

    component (p, "K")->setValue (0.9);
    component (p, "B")->setValue (0);
    evaluateWith (p, handle, "h.restoreScriptControls(\"" + stateText + "\")");
    EXPECT_DOUBLE_EQ ((double) component (p, "K")->getValue(), 0.25);
    EXPECT_EQ ((int) component (p, "B")->getValue(), 1);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("B=1"); }));
    EXPECT_TRUE (log().contains ("K=0.25"));
}

// The front interfaces give the host their parameters while a builder deletes one of them on its
// thread: each is read whole or not at all, and the one that stays gives its own parameters.
TEST_F (HostParameterTest, AFrontInterfaceDeletedElsewhereIsReadWholeOrNotAtAll)
{
    auto& stays = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\nk.set(\"isPluginParameter\", true);" } });
    auto& goes = addScript ({ { CB::onInit, "for (i = 0; i < 40; i++)\n    Content.addKnob(\"K\" + i);" } });
    stays.setFrontInterface (true);
    goes.setFrontInterface (true);
    const juce::WeakReference<Processor> weak (&goes);

    std::atomic<bool> removed { false };
    std::thread builder ([&] {
        midiChain().getHandler()->remove (&goes, true);
        removed = true;
    });

    // The walk is repeated while the builder works: each one reads every control of both.
    int added = 0;

    do
        added += ScriptedControlAudioParameter::addParametersForFrontInterfaces (host, &mc);
    while (! removed.load());

    builder.join();
    brindle::test::runMessageLoopFor (20);
    EXPECT_TRUE (isDeleted (weak));
    EXPECT_EQ (added, 1);
    ASSERT_EQ (host.getParameters().size(), 1);
    EXPECT_EQ (dynamic_cast<ScriptedControlAudioParameter&> (*host.getParameters()[0]).getParameterID(), "K");
}

} // namespace norvo::test

namespace norvo::test
{
// The host reads and sets a parameter on its thread while a builder deletes the parameter's
// interface on its own: each read finds the module whole or gone, and once it is gone the
// parameter reads its start and sets nothing.
TEST_F (HostParameterTest, AParameterWhoseInterfaceIsDeletedElsewhereReadsItWholeOrGone)
{
    struct Case
    {
        const char* name;
        std::function<void (ScriptedControlAudioParameter&)> hostSide;
    };

    const Case cases[] = {
        { "the value and its text", [] (ScriptedControlAudioParameter& param) { juce::ignoreUnused (param.getText (param.getValue(), 20)); } },
        { "the default", [] (ScriptedControlAudioParameter& param) { juce::ignoreUnused (param.getDefaultValue()); } },
        { "a host value", [] (ScriptedControlAudioParameter& param) { param.setValue (param.getValue() > 0.5f ? 0.25f : 0.75f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& goes = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\nk.setRange(0, 10, 0);\nk.set(\"isPluginParameter\", true);" } });
        auto param = std::make_unique<ScriptedControlAudioParameter> (*content (goes).getComponent (0), host, goes, 0);
        const juce::WeakReference<Processor> weak (&goes);

        readWhileABuilderRemoves ([&] { midiChain().getHandler()->remove (&goes, true); }, [&] { c.hostSide (*param); });
        brindle::test::runMessageLoopFor (20);
        ASSERT_TRUE (isDeleted (weak));
        EXPECT_EQ (param->getValue(), 0.0f);
        param->setValue (1.0f);
        EXPECT_EQ (param->getValue(), 0.0f);
    }
}
} // namespace norvo::test

namespace norvo::test
{
// After a compile a control saved in presets holds its default: the values restored past onInit
// reset a control without a stored value, so a value onInit gave it stays only on a control that
// is not saved. The host reads what the control holds.
TEST_F (HostParameterTest, AfterTheCompileTheParameterReadsWhatTheControlKeeps)
{
    const struct
    {
        const char* what;
        const char* setUp;
        float normalised;
    } cases[] = {
        { "a saved knob set in onInit", "k.setValue(2.5);", 0.0f },
        { "a saved knob with a default", "k.set(\"defaultValue\", 2.5);\nk.setValue(7.5);", 0.25f },
        { "an unsaved knob set in onInit", "k.set(\"saveInPreset\", false);\nk.setValue(2.5);", 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& p = addScript ({ { CB::onInit, juce::String ("const k = Content.addKnob(\"K\");\nk.setRange(0, 10, 0);\nk.set(\"isPluginParameter\", true);\n") + c.setUp } });
        auto& param = parameter (p, 0);
        EXPECT_NEAR (param.getValue(), c.normalised, 1e-6f);
        EXPECT_NEAR ((double) component (p, "K")->getValue(), 10.0 * c.normalised, 1e-5);
    }
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// A master effect that runs a host's calls once, in the first block it renders.
class HostCallsInABlock : public MasterEffectProcessor
{
public:
    HostCallsInABlock (ProcessorModelHost* host, std::function<void()> f)
        : MasterEffectProcessor (host, "HostCalls"), calls (std::move (f))
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestHostCallsFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }

    void applyEffect (juce::AudioSampleBuffer&, int, int) override
    {
        if (! ran.exchange (true))
        {
            calls();
            returned.signal();
        }
    }

    std::function<void()> calls;
    std::atomic<bool> ran { false };
    juce::WaitableEvent returned;
};
} // namespace

// The offline renderer's thread renders the instance's blocks as an audio thread does: a host
// parameter read and set there holds its interface through the audio link, so it never waits for
// the module gate another thread holds, and the value it sets reaches the control.
TEST_F (HostParameterTest, AParameterSetInTheRenderersBlockWaitsForNoGateAndReachesItsControl)
{
    auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\nk.setRange(0, 10, 0);\nk.set(\"isPluginParameter\", true);" } });
    auto& param = parameter (p, 0);
    std::atomic<float> read { -1.0f };
    std::atomic<bool> onTheRenderersThread { false };

    auto* fx = new HostCallsInABlock (&mc, [&] {
        onTheRenderersThread = mc.getKillStateHandler().isExportThread();
        param.setValue (0.75f);
        read = param.getValue();
    });
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (fx, nullptr));

    juce::WaitableEvent finished;
    DebugRenderer renderer (mc, [&] (const juce::AudioSampleBuffer&) { finished.signal(); });
    auto* events = new NorvoEventBuffer();
    NorvoEvent e (NorvoEvent::Type::NoteOff, 60, 0);
    e.setTimeStamp (4 * 512);
    events->addEvent (e);
    renderer.eventBuffers.add (events);

    {
        brindle::test::HeldElsewhere gate ([] (const brindle::test::HeldElsewhere::Hold& hold) { ModuleJobGate::whileNoJobLooksUp (hold); });
        renderer.initAfterFillingEventBuffer();
        EXPECT_TRUE (fx->returned.wait (20000)) << "the block waited for the gate";
    }

    ASSERT_TRUE (finished.wait (20000));
    renderer.waitForThreadToExit (10000);
    EXPECT_TRUE (onTheRenderersThread.load());
    EXPECT_NEAR (read.load(), 0.75f, 1e-6f);
    EXPECT_NEAR (p.getAttribute (0), 7.5f, 1e-5f);
}
} // namespace norvo::test
