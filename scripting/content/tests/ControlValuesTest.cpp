#include "scripting/content/tests/ContentTestSupport.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"

#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// onControl notes every call as "name=value ".
const juce::String onControlLog = "function onControl(number, value)\n{\n\tGlobals.log += number.getName() + \"=\" + value + \" \";\n}\n";

class ControlValuesTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& addLogged (const juce::String& init)
    {
        return addScript ({ { CB::onInit, "Globals.log = \"\";\n" + init }, { CB::onControl, onControlLog } });
    }

    juce::String log() { return global ("log").toString().trim(); }

    // A stored interface of one control.
    static juce::ValueTree storedControl (const char* type, const char* id, const juce::var& value)
    {
        juce::ValueTree values ("Content");
        juce::ValueTree child ("Control");
        child.setProperty ("type", type, nullptr);
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        values.addChild (child, -1, nullptr);
        return values;
    }
};
} // namespace

// Setting one button of a radio group through the attribute interface clears the others and
// runs the callback for that one only.
TEST_F (ControlValuesTest, RadioGroupThroughTheAttributeInterface)
{
    auto& p = addLogged ("Content.addButton(\"A\");\nContent.addButton(\"B\");\nContent.addButton(\"C\");\nContent.addButton(\"Other\");");
    auto& c = content (p);

    for (const char* name : { "A", "B", "C" })
        component (p, name)->setScriptObjectProperty (ContentKeys::radioGroup, 2);

    for (const char* name : { "B", "C", "Other" })
        component (p, name)->setValue (1);

    mc.getGlobalVariableObject()->setProperty ("log", "");
    p.setAttribute (0, 1.0f, juce::sendNotificationAsync);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }));
    EXPECT_EQ (log(), "A=1.0");
    EXPECT_EQ ((int) c.getComponent (1)->getValue(), 0);
    EXPECT_EQ ((int) c.getComponent (2)->getValue(), 0);
    EXPECT_EQ ((int) c.getComponent (3)->getValue(), 1) << "another group keeps its value";
    EXPECT_EQ (p.getNumParameters(), 4);
    EXPECT_EQ (p.getIdentifierForParameterIndex (2).toString(), "C");
}

// An interface of buttons named B0.. in radio group 5, with a knob between each two and one
// button of another group at the end.
juce::String radioInterface (int numButtons)
{
    juce::String s;

    for (int i = 0; i < numButtons; ++i)
        s << "Content.addButton(\"B" << i << "\").set(\"radioGroup\", 5);\nContent.addKnob(\"K" << i << "\");\n";

    return s + "Content.addButton(\"Other\").set(\"radioGroup\", 6);\n";
}

// The buttons of the interface that are on, by name.
juce::StringArray buttonsOn (ScriptingApi::Content& c)
{
    juce::StringArray on;

    for (auto* sc : c.getComponentList())
        if (sc->getObjectName() == ComponentTypeIds::ScriptButton && (double) sc->getValue() > 0.5)
            on.add (sc->getName().toString());

    return on;
}

// A stored interface whose buttons are all on leaves on only the last of each group once a fresh
// module restores it.
TEST_F (ControlValuesTest, ARestoreOfManyButtonsOnInOneGroupLeavesTheLastOn)
{
    constexpr int numButtons = 300;
    juce::ValueTree stored ("Content");

    for (int i = 0; i < numButtons; ++i)
    {
        juce::ValueTree child ("Control");
        child.setProperty ("type", "ScriptButton", nullptr);
        child.setProperty ("id", "B" + juce::String (i), nullptr);
        child.setProperty ("value", 1, nullptr);
        stored.addChild (child, -1, nullptr);
    }

    juce::ValueTree other ("Control");
    other.setProperty ("type", "ScriptButton", nullptr);
    other.setProperty ("id", "Other", nullptr);
    other.setProperty ("value", 1, nullptr);
    stored.addChild (other, -1, nullptr);

    auto& p = addLogged (radioInterface (numButtons));
    content (p).restoreControlValuesFromPreset (stored);

    EXPECT_EQ (buttonsOn (content (p)).joinIntoString (" "), "B" + juce::String (numButtons - 1) + " Other");
    brindle::test::runMessageLoopFor (50);
}

// Turn-ons through the attribute interface after the groups or the buttons change: each row
// runs its steps in a fresh module and names the buttons left on.
TEST_F (ControlValuesTest, RadioGroupsFollowTheirButtonsThroughChanges)
{
    struct Case
    {
        const char* what;
        const char* onInit;
        // "n" turns on the component at place n; "set X" turns X on past the content; "move X g"
        // puts X in group g; "compile <script>" compiles the interface again.
        std::vector<juce::String> steps;
        const char* expectedOn;
    };

    const char* const abc = "Content.addButton(\"A\").set(\"radioGroup\", 1);\nContent.addButton(\"B\").set(\"radioGroup\", 1);\n"
                            "Content.addButton(\"C\").set(\"radioGroup\", 1);\n";

    const std::vector<Case> cases {
        { "a run of turn-ons keeps the last", abc, { "0", "1", "2", "1" }, "B" },
        { "a button moved out of the group stays on", abc, { "2", "move C 2", "0", "1" }, "B C" },
        { "a button moved into the group goes off", abc, { "move C 2", "2", "0", "move C 1", "1" }, "B" },
        { "a button turned on past the content goes off", abc, { "0", "set B", "set C", "0" }, "A" },
        { "a group left without buttons", abc, { "0", "move A 3", "move B 3", "move C 3", "1", "2" }, "C" },
        { "a recompile that drops and adds buttons",
          abc,
          { "2", "compile Content.addKnob(\"K\");\nContent.addButton(\"B\").set(\"radioGroup\", 1);\nContent.addButton(\"C\").set(\"radioGroup\", 1);\nContent.addButton(\"D\").set(\"radioGroup\", 1);\n",
            "3", "1", "2" },
          "C" },
        { "a recompile that removes the button on",
          abc,
          { "1", "compile Content.addButton(\"A\").set(\"radioGroup\", 1);\nContent.addButton(\"C\").set(\"radioGroup\", 1);\n", "1",
            "0" },
          "A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& p = addLogged (c.onInit);

        for (const auto& step : c.steps)
        {
            if (step.startsWith ("set "))
            {
                component (p, step.fromFirstOccurrenceOf (" ", false, false).toRawUTF8())->setValue (1);
            }
            else if (step.startsWith ("move "))
            {
                const auto args = juce::StringArray::fromTokens (step, " ", "");
                component (p, args[1].toRawUTF8())->setScriptObjectProperty (ContentKeys::radioGroup, args[2].getIntValue());
            }
            else if (step.startsWith ("compile "))
            {
                setCallbacks (p, { { CB::onInit, "Globals.log = \"\";\n" + step.fromFirstOccurrenceOf (" ", false, false) } });
                ASSERT_TRUE (compile (p).r.wasOk());

                // What the old interface held is not restored: the row starts from off.
                for (auto* sc : content (p).getComponentList())
                    sc->setValue (0);
            }
            else
            {
                p.setAttribute (step.getIntValue(), 1.0f, juce::dontSendNotification);
            }
        }

        EXPECT_EQ (buttonsOn (content (p)).joinIntoString (" "), juce::String (c.expectedOn));
    }

    brindle::test::runMessageLoopFor (50);
}

// The host's audio thread and another thread turn on buttons of one group at once: at no point
// after both stop is more than one on, and the next turn-on leaves that one alone on.
TEST_F (ControlValuesTest, TurnOnsFromTheAudioThreadAndAnotherAtOnceKeepOneOn)
{
    auto& p = addLogged (radioInterface (16));
    renderHostBlock();
    p.setAttribute (0, 1.0f, juce::dontSendNotification);
    p.setAttribute (2 * 16, 1.0f, juce::dontSendNotification);

    std::atomic<bool> go { false };
    auto turnOns = [&] (int first) {
        while (! go.load())
            std::this_thread::yield();

        for (int round = 0; round < 3000; ++round)
            p.setAttribute (2 * ((first + round * 7) % 16), 1.0f, juce::dontSendNotification);
    };

    std::thread host ([&] { audio.run ([&] { turnOns (1); }); });
    std::thread loader ([&] { turnOns (4); });
    go = true;
    host.join();
    loader.join();

    EXPECT_LE (buttonsOn (content (p)).size(), 2) << buttonsOn (content (p)).joinIntoString (" ");
    EXPECT_TRUE (buttonsOn (content (p)).contains ("Other"));

    audio.run ([&] { p.setAttribute (2 * 9, 1.0f, juce::dontSendNotification); });
    EXPECT_EQ (buttonsOn (content (p)).joinIntoString (" "), "B9 Other");
    brindle::test::runMessageLoopFor (50);
}

// A control connected with -4 bypasses its module below 0.5, with -3 above 0.5.
TEST_F (ControlValuesTest, BypassConnections)
{
    auto& p = addLogged ("Content.addKnob(\"Bypass\");");
    auto& target = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    auto* knob = component (p, "Bypass");
    mc.getGlobalVariableObject()->setProperty ("log", "");

    struct Case
    {
        int index;
        float value;
        bool bypassed;
    };

    for (const auto& c : { Case { -4, 0.3f, true }, Case { -4, 0.7f, false }, Case { -4, 0.5f, false },
                           Case { -3, 0.3f, false }, Case { -3, 0.7f, true }, Case { -3, 0.5f, false } })
    {
        knob->setConnection (&target, c.index);
        p.setAttribute (0, c.value, juce::sendNotificationAsync);
        EXPECT_EQ (target.isBypassed(), c.bypassed) << c.index << " " << c.value;
    }

    EXPECT_EQ (log(), "") << "a connected control does not reach onControl";
}

// What the audio thread's writer and the deleter of the module a control drives saw.
struct DrivenModuleWatch
{
    std::atomic<bool> going { false }, writerDone { false };
    std::atomic<int> setsWhileGoing { 0 };
    std::atomic<float> last { -1.0f };
};

// A module whose deletion, once begun, lets the writer go on before its memory goes: a value set
// on it meanwhile is noted.
class DrivenModule : public MidiProcessor
{
public:
    DrivenModule (ProcessorModelHost* host, DrivenModuleWatch& w, const juce::String& id = "Driven") : MidiProcessor (host, id), watch (w)
    {
        addParameterName ("Level");
    }

    ~DrivenModule() override
    {
        watch.going = true;

        // The writer ends a while after it sees the deletion begun.
        while (! watch.writerDone.load())
            std::this_thread::yield();
    }

    juce::Identifier getType() const override { return "TestDriven"; }
    float getAttribute (int) const override { return watch.last.load(); }

    void setInternalAttribute (int, float v) override
    {
        if (watch.going.load())
            ++watch.setsWhileGoing;

        watch.last = v;
    }

    void processNorvoEvent (NorvoEvent&) override {}

private:
    DrivenModuleWatch& watch;
};

// Host automation of a connected control reaches its module within the block on the audio
// thread, while another thread retires that module: nothing is set on it once its deletion
// began, and a fresh module connected after gets the next value at once.
TEST_F (ControlValuesTest, HostAutomationOfAConnectedControlLeavesAModuleRetiredElsewhereAlone)
{
    auto& p = addLogged ("Content.addKnob(\"Knob\");");
    auto* knob = component (p, "Knob");
    renderHostBlock();

    DrivenModuleWatch watch;
    auto owned = std::make_unique<DrivenModule> (&mc, watch);
    knob->setConnection (owned.get(), 0);

    std::atomic<float> setInBlock { -1.0f };
    std::thread host ([&] {
        audio.run ([&] {
            p.setAttribute (0, 0.25f, juce::dontSendNotification);
            setInBlock = watch.last.load();

            // A ceiling for a deleter that never begins.
            for (int i = 0, after = 0; after < 2000 && i < 20'000'000; ++i)
            {
                p.setAttribute (0, (float) (i % 100) / 100.0f, juce::dontSendNotification);

                if (watch.going.load())
                    ++after;
            }

            watch.writerDone = true;
        });
    });

    while (setInBlock.load() < 0.0f && ! watch.writerDone.load())
        std::this_thread::yield();

    std::thread deleter ([&] { ModuleJobGate::retire (std::move (owned)); });
    deleter.join();
    host.join();

    EXPECT_FLOAT_EQ (setInBlock.load(), 0.25f) << "the value reached the module within the block";
    EXPECT_TRUE (watch.going.load());
    EXPECT_EQ (watch.setsWhileGoing.load(), 0) << "values were set on the module while it was deleted";

    DrivenModuleWatch freshWatch;
    DrivenModule fresh (&mc, freshWatch);
    knob->setConnection (&fresh, 0);
    float setOnFresh = -1.0f;
    audio.run ([&] {
        p.setAttribute (0, 0.75f, juce::dontSendNotification);
        setOnFresh = freshWatch.last.load();
    });
    EXPECT_FLOAT_EQ (setOnFresh, 0.75f);

    knob->setConnection (nullptr, -1);
    freshWatch.writerDone = true;
    brindle::test::runMessageLoopFor (50);
}

// A control that "processorId" moves to another module drives that one from the audio thread,
// and the module it left no more.
TEST_F (ControlValuesTest, HostAutomationFollowsAConnectionMovedToAnotherModule)
{
    DrivenModuleWatch first, second;
    first.writerDone = true;
    second.writerDone = true;
    auto* a = new DrivenModule (&mc, first, "A");
    auto* b = new DrivenModule (&mc, second, "B");
    ASSERT_TRUE (midiChain().getHandler()->add (a, nullptr));
    ASSERT_TRUE (midiChain().getHandler()->add (b, nullptr));

    auto& p = addLogged ("const k = Content.addKnob(\"Knob\");\nk.set(\"processorId\", \"A\");\nk.set(\"parameterId\", \"Level\");");
    renderHostBlock();
    const auto setOnTheAudioThread = [&] (float v) { audio.run ([&] { p.setAttribute (0, v, juce::dontSendNotification); }); };

    setOnTheAudioThread (0.25f);
    EXPECT_FLOAT_EQ (first.last.load(), 0.25f);

    component (p, "Knob")->setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, "B");
    setOnTheAudioThread (0.75f);
    EXPECT_FLOAT_EQ (second.last.load(), 0.75f) << "the value reached the module the control drives now";
    EXPECT_FLOAT_EQ (first.last.load(), 0.25f) << "the module the control left was set";

    // They go before what they note does.
    for (auto* m : { a, b })
        midiChain().getHandler()->remove (m, true);

    brindle::test::runMessageLoopFor (50);
}

// A module of two parameters, "Level" and "Spare", in the given order: a value that reaches
// "Spare" came through a module paired with the other one's index.
class TwoParameterModule : public MidiProcessor
{
public:
    TwoParameterModule (ProcessorModelHost* host, const juce::String& id, bool levelFirst) : MidiProcessor (host, id), levelIndex (levelFirst ? 0 : 1)
    {
        addParameterName (levelFirst ? "Level" : "Spare");
        addParameterName (levelFirst ? "Spare" : "Level");
    }

    juce::Identifier getType() const override { return "TestTwoParameters"; }
    float getAttribute (int index) const override { return index == levelIndex ? level.load() : 0.0f; }

    void setInternalAttribute (int index, float v) override
    {
        if (index == levelIndex)
            level = v;
        else
            ++sparesSet;
    }

    void processNorvoEvent (NorvoEvent&) override {}

    const int levelIndex;
    std::atomic<float> level { -1.0f };
    std::atomic<int> sparesSet { 0 };
};

// The script's thread moves a control between two modules whose "Level" has another index in
// each, while the audio thread sets the control's value: every value reaches a "Level", never the
// other module's index on the module just linked, and the last link takes the next value.
TEST_F (ControlValuesTest, AControlRelinkedWhileTheAudioThreadSetsItsValueDrivesOneModuleAndItsOwnParameter)
{
    auto* a = new TwoParameterModule (&mc, "A", true);
    auto* b = new TwoParameterModule (&mc, "B", false);
    ASSERT_TRUE (midiChain().getHandler()->add (a, nullptr));
    ASSERT_TRUE (midiChain().getHandler()->add (b, nullptr));

    auto& p = addLogged ("Content.addKnob(\"Knob\");");
    auto* knob = component (p, "Knob");
    renderHostBlock();

    const auto linkAsJson = [] (const char* module) {
        auto* o = new juce::DynamicObject();
        o->setProperty (ContentKeys::processorId, module);
        o->setProperty (ContentKeys::parameterId, "Level");
        return juce::var (o);
    };

    struct Case
    {
        const char* how;
        std::function<void (ScriptingApi::Content::ScriptComponent&, TwoParameterModule&)> link;
    };

    const std::vector<Case> cases {
        { "setConnection", [] (auto& c, TwoParameterModule& m) { c.setConnection (&m, m.levelIndex); } },
        { "linkToParameter",
          [] (auto& c, TwoParameterModule& m) {
              ParameterLinkTarget::Parameter link;
              link.processorId = m.getId();
              link.parameterId = "Level";
              link.range = { 0.0, 1.0 };
              link.value = 0.5;
              c.linkToParameter (link);
          } },
        { "one setPropertiesFromJSON call", [&] (auto& c, TwoParameterModule& m) { c.setPropertiesFromJSON (linkAsJson (m.getId().toRawUTF8()), false); } },
    };

    constexpr int numRelinks = 2000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        c.link (*knob, *a);
        a->sparesSet = 0;
        b->sparesSet = 0;

        std::promise<void> setting;
        std::atomic<bool> relinked { false };

        std::thread host ([&] {
            audio.run ([&] {
                setting.set_value();

                // A ceiling for a relinker that never ends.
                for (int i = 0; ! relinked.load() && i < 50'000'000; ++i)
                    p.setAttribute (0, (float) (i % 100) / 100.0f, juce::dontSendNotification);
            });
        });

        setting.get_future().wait();

        {
            const juce::ScopedLock sl (mc.getScriptLock());

            for (int i = 0; i < numRelinks; ++i)
                c.link (*knob, i % 2 == 0 ? *b : *a);
        }

        relinked = true;
        host.join();

        EXPECT_EQ (a->sparesSet.load(), 0) << "values reached A's index of B's parameter";
        EXPECT_EQ (b->sparesSet.load(), 0) << "values reached B's index of A's parameter";

        // The last link was to A.
        audio.run ([&] { p.setAttribute (0, 0.25f, juce::dontSendNotification); });
        EXPECT_FLOAT_EQ (a->level.load(), 0.25f);
    }

    for (auto* m : { a, b })
        midiChain().getHandler()->remove (m, true);

    brindle::test::runMessageLoopFor (50);
}

// The values survive a recompilation; a restored tree sets saved controls, resets those it
// lacks to their default and runs their callbacks; stored texts and JSON come back typed.
TEST_F (ControlValuesTest, ValuesAfterRecompileAndRestore)
{
    auto& p = addLogged ("Content.addKnob(\"Knob\");\nContent.addKnob(\"Missing\");\n"
                         "Content.addLabel(\"Label\").set(\"saveInPreset\", true);\n"
                         "Content.addKnob(\"Json\");\nContent.addKnob(\"Text\");");
    component (p, "Missing")->setScriptObjectProperty (ContentKeys::defaultValue, 0.5);

    component (p, "Knob")->setValue (0.25);
    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_DOUBLE_EQ ((double) component (p, "Knob")->getValue(), 0.25);

    juce::ValueTree values ("Content");
    auto add = [&values] (const char* type, const char* id, const juce::var& v) {
        juce::ValueTree child ("Control");
        child.setProperty ("type", type, nullptr);
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", v, nullptr);
        values.addChild (child, -1, nullptr);
    };

    add ("ScriptSlider", "Knob", 0.125);
    add ("ScriptLabel", "Label", "0.25");
    add ("ScriptSlider", "Json", "JSON[1, 2, 3]");
    add ("ScriptSlider", "Text", "0.25");

    mc.getGlobalVariableObject()->setProperty ("log", "");
    content (p).restoreControlValuesFromPreset (values);
    brindle::test::runMessageLoopUntil ([&] { return log().contains ("Text="); });

    EXPECT_DOUBLE_EQ ((double) component (p, "Knob")->getValue(), 0.125);
    EXPECT_DOUBLE_EQ ((double) component (p, "Missing")->getValue(), 0.5);
    EXPECT_TRUE (component (p, "Label")->getValue().isString());
    EXPECT_EQ (component (p, "Label")->getValue().toString(), "0.25");
    EXPECT_TRUE (component (p, "Json")->getValue().isArray());
    EXPECT_EQ (component (p, "Json")->getValue().size(), 3);
    EXPECT_DOUBLE_EQ ((double) component (p, "Text")->getValue(), 0.25);
    EXPECT_TRUE (log().contains ("Missing=0.5")) << log();

    // The export stores the array as JSON text, and a restore of the module state brings it back.
    const auto exported = content (p).exportAsValueTree();
    EXPECT_EQ (exported.getChildWithProperty ("id", "Json").getProperty ("value").toString(), "JSON[1, 2, 3]");
}

// A compile that fails part-way captures nothing: the next good one brings back the values held
// before the failure.
TEST_F (ControlValuesTest, ACompileAfterAFailedOneRestoresTheValuesHeldBeforeTheFailure)
{
    auto& p = addLogged ("Content.addKnob(\"Knob\");");
    component (p, "Knob")->setValue (0.25);

    setCallbacks (p, { { CB::onInit, "Content.addKnob(\"Knob\");\nnoSuchFunction();" }, { CB::onControl, onControlLog } });
    ASSERT_FALSE (compile (p).r.wasOk());

    setCallbacks (p, { { CB::onInit, "Globals.log = \"\";\nContent.addKnob(\"Knob\");" }, { CB::onControl, onControlLog } });
    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_DOUBLE_EQ ((double) component (p, "Knob")->getValue(), 0.25);
}

// A stored value text reads as the preset file writes it, whatever the host's locale: under one
// that writes "0,25" the text "0.25" is still a quarter.
TEST_F (ControlValuesTest, StoredValueTextsReadTheSameUnderADecimalCommaLocale)
{
    brindle::test::DecimalCommaLocale locale;

    if (! locale.isActive())
        GTEST_SKIP() << "no locale with a decimal comma could be set";

    auto& p = addLogged ("Content.addKnob(\"Knob\");");

    for (const auto& [stored, value] : { std::pair ("0.25", 0.25), std::pair (" 7.5e-1 ", 0.75), std::pair ("0,25", 0.0) })
    {
        component (p, "Knob")->setValue (0.5);
        content (p).restoreControlValuesFromPreset (storedControl ("ScriptSlider", "Knob", stored));
        EXPECT_DOUBLE_EQ ((double) component (p, "Knob")->getValue(), value) << stored;
    }
}

// A restored control bound to a macro hands that macro its place in its range.
TEST_F (ControlValuesTest, ARestoredControlSetsItsMacroToItsPlaceInItsRange)
{
    auto& p = addLogged ("const m = Content.addKnob(\"M\");\nm.setRange(0, 10, 0);\nm.set(\"macroControl\", \"Macro 1\");");

    const auto values = storedControl ("ScriptSlider", "M", 5.0);

    content (p).restoreControlValuesFromPreset (values);
    EXPECT_DOUBLE_EQ ((double) component (p, "M")->getValue(), 5.0);
    EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (0)->getCurrentValue(), 63.5f);
}

// A preset restored on the loading thread reads the controls' properties while the script sets
// others on its own thread: the restored value, its macro and the script's last property all
// arrive.
TEST_F (ControlValuesTest, ARestoreOnTheLoadingThreadWhileTheScriptSetsPropertiesKeepsBoth)
{
    auto& p = addLogged ("const m = Content.addKnob(\"M\");\nm.setRange(0, 10, 0);\nm.set(\"macroControl\", \"Macro 1\");");
    auto* knob = component (p, "M");

    const auto values = storedControl ("ScriptSlider", "M", 5.0);

    std::thread scriptThread ([&] {
        for (int i = 1; i <= 200; ++i)
            knob->setScriptObjectProperty (ContentKeys::tooltip, "Tip " + juce::String (i));
    });

    std::thread loadingThread ([&] {
        for (int i = 0; i < 20; ++i)
            content (p).restoreControlValuesFromPreset (values);
    });

    scriptThread.join();
    loadingThread.join();

    EXPECT_DOUBLE_EQ ((double) knob->getValue(), 5.0);
    EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (0)->getCurrentValue(), 63.5f);
    EXPECT_EQ (knob->getScriptObjectProperty (ContentKeys::tooltip).toString(), "Tip 200");
}

// A control change on an audio thread never runs script there: it reaches onControl later, on
// the scripting side.
TEST_F (ControlValuesTest, AudioThreadChangesAreQueued)
{
    auto& p = addLogged ("Content.addKnob(\"Knob\");");
    renderHostBlock();
    brindle::test::runMessageLoopFor (50);
    mc.getGlobalVariableObject()->setProperty ("log", "");

    juce::String logOnAudioThread = "unset";
    audio.run ([&] {
        p.setAttribute (0, 0.5f, juce::sendNotificationAsync);
        logOnAudioThread = log();
    });

    EXPECT_EQ (logOnAudioThread, "");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log() == "Knob=0.5"; }, 3000)) << log();
}

// A script module's attributes are the controls its script made. A note callback asking a handle
// of one for a control's name, or for the index of a name it lacks, allocates nothing and waits on
// no lock: no identifier is made from the text.
TEST_F (ControlValuesTest, AScriptModulesAttributeNamesInANoteCallbackAllocateNothingAndTakeNoLock)
{
    mc.prepareToPlay (44100.0, 512);
    auto* fx = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "ScriptFx");
    fx->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent ("Content.addKnob(\"FxKnob\", 0, 0);");
    const auto compiled = compile (*fx).r;
    ASSERT_TRUE (compiled.wasOk()) << compiled.getErrorMessage();
    auto& midi = addScript ({ { JavascriptMidiProcessor::Callback::onInit, "Content.addKnob(\"MidiKnob\", 0, 0);" } });

    const std::tuple<const char*, Processor*, const char*> modules[] = {
        { "Synth.getMidiProcessor", &midi, "MidiKnob" },
        { "Synth.getEffect", fx, "FxKnob" },
    };

    // Each call, and what it must answer with the module's one control.
    const std::pair<const char*, std::function<juce::var (const juce::String&)>> calls[] = {
        { "h.getAttributeId(0)", [] (const juce::String& control) { return juce::var (control); } },
        { "h.getAttributeIndex(\"NoSuchControl\")", [] (const juce::String&) { return juce::var (-1); } },
    };

    for (const auto& [getter, m, control] : modules)
    {
        for (const auto& [call, answer] : calls)
        {
            SCOPED_TRACE (juce::String (getter) + ", " + call);
            auto& p = addScript ({ { JavascriptMidiProcessor::Callback::onInit,
                                     juce::String ("const var h = ") + getter + "(\"" + m->getId() + "\");\nGlobals.seen = 0;" },
                                   { JavascriptMidiProcessor::Callback::onNoteOn, onNoteOn (juce::String ("Globals.seen = ") + call + ";") } });

            // A first note sets up what the audio thread keeps from then on.
            renderNoteCountingAllocations (60);
            EXPECT_EQ (renderNoteCountingAllocations (62), 0);
            const int locks = renderNoteCountingLocks (64);

            // A sanitizer counts the locks itself; the count is -1 there.
            if (locks != -1)
            {
                EXPECT_EQ (locks, 0);
            }
            EXPECT_EQ (global ("seen"), answer (control));
            mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
        }
    }
}

// A control stored with the interface that the script has not made again is still an attribute of
// its module, named by the stored tree: a note callback asks for its name without a lock.
TEST_F (ControlValuesTest, AStoredControlTheScriptHasNotMadeAgainIsNamedInANoteCallbackWithoutALock)
{
    mc.prepareToPlay (44100.0, 512);
    auto& midi = addScript ({ { JavascriptMidiProcessor::Callback::onInit, "Content.addKnob(\"Made\", 0, 0);\nContent.addKnob(\"Stored\", 0, 50);" } });

    // A restored interface whose script has not run yet.
    content (midi).restoreInterfaceData (midi.getInterfaceData().getChildWithProperty (ScriptProcessorKeys::DeviceType, ScriptProcessorKeys::desktopDevice), false);
    ASSERT_EQ (content (midi).getNumComponents(), 0);
    ASSERT_EQ (midi.getIdentifierForParameterIndex (1).toString(), "Stored");

    auto& p = addScript ({ { JavascriptMidiProcessor::Callback::onInit, "const var h = Synth.getMidiProcessor(\"" + midi.getId() + "\");\nGlobals.seen = 0;" },
                           { JavascriptMidiProcessor::Callback::onNoteOn, onNoteOn ("Globals.seen = h.getAttributeId(1);") } });

    renderNoteCountingAllocations (60);
    EXPECT_EQ (renderNoteCountingAllocations (62), 0);
    const int locks = renderNoteCountingLocks (64);

    // A sanitizer counts the locks itself; the count is -1 there.
    if (locks != -1)
    {
        EXPECT_EQ (locks, 0);
    }
    EXPECT_EQ (global ("seen"), juce::var ("Stored"));
    mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
}

// A note callback sets controls with undo on the audio thread. The control history is the
// message thread's and the scripts': the audio thread allocates nothing and records nothing
// there, while the value lands at once, as the callback reads it back.
TEST_F (ControlValuesTest, UndoableControlWritesFromANoteCallbackLandAtOnceAndLeaveTheHistoryAlone)
{
    const NoteCallbackWrite cases[] = {
        { "a component's value", "knob.setValueWithUndo(n);", "knob.getValue()" },
        { "a panel's value", "panel.setPanelValueWithUndo(0, n);", "panel.getValue()" },
    };

    mc.prepareToPlay (44100.0, 512);
    auto& p = addLogged ("const var knob = Content.addKnob(\"Knob\", 0, 0);\nknob.setRange(0, 127, 1);\n"
                         "const var panel = Content.addPanel(\"Panel\", 0, 50);\nGlobals.seen = -1;\n");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setNoteCallbackWriting (p, c);

        // A first note sets up what the audio thread keeps from then on; the new controls'
        // notifications go first, so that it asks for one of its own.
        content (p).getUpdateDispatcher().dispatchPending();
        renderNoteCountingAllocations (60);
        content (p).getUpdateDispatcher().dispatchPending();
        ScopedControlUndo (mc)->clearUndoHistory();

        EXPECT_EQ (renderNoteCountingAllocations (64), 0);
        EXPECT_EQ ((int) global ("seen"), 64) << "the callback read its own write";
        EXPECT_EQ ((int) eval (p, c.read), 64);
        EXPECT_FALSE (ScopedControlUndo (mc)->canUndo());
    }
}

// A text thrown while the values are restored after a compilation is reported; the
// compilation still succeeds.
TEST_F (ControlValuesTest, ThrownTextWhileRestoringIsReported)
{
    useTestComponents();
    auto& p = addLogged ("Content.addKnob(\"Knob\");");
    testComponent (p, "Knob")->throwWhileRestoring = true;

    EXPECT_TRUE (compile (p).r.wasOk());
    EXPECT_TRUE (consoleShows ("broken restore"));
}

// The module state carries the saved values; a restored module shows them again.
TEST_F (ControlValuesTest, ModuleStateCarriesTheValues)
{
    auto& p = addLogged ("Content.addKnob(\"Knob\");");
    component (p, "Knob")->setValue (0.625);
    const auto state = p.exportAsValueTree();

    ASSERT_TRUE (state.getChildWithName ("Content").isValid());
    EXPECT_DOUBLE_EQ ((double) state.getChildWithName ("Content").getChild (0).getProperty ("value"), 0.625);

    auto& q = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    q.restoreFromValueTree (state);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return component (q, "Knob") != nullptr && (double) component (q, "Knob")->getValue() == 0.625; }, 3000));
}
} // namespace norvo::test

namespace norvo::test
{
// A preset load rebuilds the interface from its stored tree, compiles once the module tree
// stands and then applies the stored values, not the ones of the compilation before. While the
// audio runs the load goes on on the loading thread while the script compiles on its own.
TEST_F (ControlValuesTest, APresetLoadAppliesTheStoredValues)
{
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"Knob\");\nContent.addButton(\"Button\");" } });
    component (p, "Knob")->setValue (0.625);
    const auto preset = mc.chain->exportAsValueTree();

    for (const bool audioRuns : { false, true })
    {
        SCOPED_TRACE (audioRuns ? "while the audio runs" : "the audio stopped");
        auto* before = dynamic_cast<JavascriptMidiProcessor*> (midiChain().getHandler()->getProcessor (0));
        ASSERT_NE (before, nullptr);
        component (*before, "Knob")->setValue (0.125);

        std::atomic<bool> rendering { audioRuns };
        std::thread audioThread ([&] {
            while (rendering.load())
                mc.processBlockInChunks (hostAudio, hostMidi);
        });

        // From the first block on, the jobs the load defers are queued for their threads.
        const bool started = ! audioRuns || brindle::test::runMessageLoopUntil ([&] { return mc.getKillStateHandler().isAudioRunning(); }, 10000);
        EXPECT_TRUE (started);

        mc.loadPresetInternal (preset);

        // A job queued for the loading thread after the load job queues one for the scripting
        // thread from there, behind the compilation the load asked for (each thread's jobs keep
        // their order). Queued directly: between blocks the instance may count as stopped, and a
        // deferred job would run at once. The flag is kept by the jobs too: one that runs after
        // the wait gave up writes there, not into a gone frame.
        const auto compiled = std::make_shared<std::atomic<bool>> (! audioRuns);

        if (audioRuns)
            mc.getSampleManager().addDeferredFunction (mc.getMainSynthChain(), [this, compiled] (Processor* chain) {
                JavascriptThreadPool::getOrCreate (mc).addCompileJob (chain, [compiled] (Processor*) {
                    compiled->store (true);
                    return SafeFunctionCall::Status::OK;
                });
                return SafeFunctionCall::Status::OK;
            });

        const bool reached = brindle::test::runMessageLoopUntil ([&] { return compiled->load(); }, 10000);
        rendering = false;
        audioThread.join();
        ASSERT_TRUE (reached);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            auto* now = dynamic_cast<JavascriptMidiProcessor*> (midiChain().getHandler()->getProcessor (0));
            return now != nullptr && now->wasLastCompileOK() && component (*now, "Knob") != nullptr;
        },
                                                         5000));

        auto& now = *dynamic_cast<JavascriptMidiProcessor*> (midiChain().getHandler()->getProcessor (0));
        EXPECT_EQ (content (now).getNumComponents(), 2);
        EXPECT_DOUBLE_EQ ((double) component (now, "Knob")->getValue(), 0.625);
        EXPECT_EQ (content (now).contentPropertyTree.getNumChildren(), 2);
    }
}

// A load keeps the stored values of a script module for the compilation it asks for, which runs
// later on the scripting thread (here held at the script lock until the giver's tree changed):
// what the giver does with its tree meanwhile (a loader that goes on with it) does not reach the
// values the compilation applies.
TEST_F (ControlValuesTest, TheValuesALoadKeepsForItsCompilationAreTheModulesOwn)
{
    mc.getGlobalVariableObject()->setProperty ("compiled", 0);
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"Knob\");\nGlobals.compiled = Globals.compiled + 1;" } });
    component (p, "Knob")->setValue (0.625);
    const auto given = mc.chain->exportAsValueTree();
    component (p, "Knob")->setValue (0.125);

    std::function<juce::ValueTree (const juce::ValueTree&)> storedValuesOf = [&] (const juce::ValueTree& t) {
        if (t.getProperty ("ID").toString() == p.getId())
            return t.getChildWithName (ScriptProcessorKeys::Content);

        for (const auto& c : t)
            if (auto found = storedValuesOf (c); found.isValid())
                return found;

        return juce::ValueTree();
    };

    auto stored = storedValuesOf (given).getChildWithProperty ("id", "Knob");
    ASSERT_TRUE (stored.isValid());

    const int compiledBefore = (int) global ("compiled");
    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    {
        const brindle::test::DeadlockWatchdog watchdog ("a load beside its held compilation", std::chrono::seconds (60));
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        mc.restoreModuleTree (given);
        stored.setProperty ("value", 0.875, nullptr);
    }

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        renderHostBlock();
        return mc.getKillStateHandler().getNumOpenTickets() == 0 && (int) global ("compiled") > compiledBefore;
    },
                                                     10000));
    ASSERT_TRUE (p.wasLastCompileOK());
    EXPECT_DOUBLE_EQ ((double) component (p, "Knob")->getValue(), 0.625);
}

// A restore takes the stored interface in whole: what the giver does with its tree afterwards
// (a preset load lets go of its copy on the loading thread while the script compiles on its own)
// neither reaches the module's interface tree nor its listeners.
TEST_F (ControlValuesTest, ARestoredInterfaceTreeIsNoLongerTheGiversTree)
{
    const std::pair<const char*, std::function<void (juce::ValueTree&)>> edits[] = {
        { "renamed", [] (juce::ValueTree& controls) { controls.getChild (0).setProperty ("id", "Other", nullptr); } },
        { "removed", [] (juce::ValueTree& controls) { controls.removeAllChildren (nullptr); } },
    };

    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"Knob\");" } });
    const auto state = p.exportAsValueTree();

    for (const auto& [name, edit] : edits)
    {
        SCOPED_TRACE (name);
        auto given = state.createCopy();
        auto& q = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
        q.restoreFromValueTree (given);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return q.wasLastCompileOK() && component (q, "Knob") != nullptr; }, 5000));

        auto controls = given.getChildWithName ("UIData").getChild (0);
        ASSERT_EQ (controls.getNumChildren(), 1);
        edit (controls);

        const auto& tree = content (q).contentPropertyTree;
        ASSERT_EQ (tree.getNumChildren(), 1);
        EXPECT_EQ (tree.getChild (0).getProperty ("id").toString(), "Knob");
    }
}
} // namespace norvo::test

namespace norvo::test
{
// A NaN or an infinity from a script's arithmetic keeps the control's value and is reported.
TEST_F (ControlValuesTest, NonFiniteValuesAreRefusedWithAnError)
{
    auto& p = addLogged ("const k = Content.addKnob(\"K\", 0, 0);\n");
    auto* k = component (p, "K");
    k->setValue (0.25);

    for (const auto v : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() })
    {
        k->setValue (v);
        EXPECT_DOUBLE_EQ ((double) k->getValue(), 0.25) << v;
    }

    EXPECT_TRUE (consoleShows ("is no finite number")) << "the script sees why";
}
} // namespace norvo::test
