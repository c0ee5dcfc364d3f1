#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/resources/UserPresetHandler.h"
#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

class CallbackTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& addLogged (const juce::String& init)
    {
        return addScript ({ { CB::onInit, "Globals.log = \"\";\n" + init },
                            { CB::onControl, "function onControl(c, v) { Globals.log += c.getName() + \"=\" + v + \" \"; }" } });
    }

    juce::String log() { return global ("log").toString().trim(); }
    void clearLog() { mc.getGlobalVariableObject()->setProperty ("log", ""); }
};

struct TestCable : public GlobalCableSlot
{
    explicit TestCable (const juce::String& cableId) : id (cableId) {}

    int getRuntimeHash() const override { return id.hashCode(); }
    juce::String getCableId() const override { return id; }
    double getValue() const override { return value; }
    void attachTarget (GlobalCableTarget* t) override { targets.addIfNotAlreadyThere (t); }
    void detachTarget (GlobalCableTarget* t) override { targets.removeAllInstancesOf (t); }
    void sendValueFrom (GlobalCableTarget*, double v) override { value = v; }

    juce::String id;
    juce::Array<juce::WeakReference<GlobalCableTarget>> targets;
    double value = -1.0;
};

struct TestRouting : public GlobalRoutingManagerBase
{
    juce::ReferenceCountedArray<GlobalCableSlot> getCableSlots() const override { return cables; }
    juce::ReferenceCountedArray<GlobalCableSlot> cables;
};

struct ChangeCounter : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

// While debug logging is on, the front interface's control changes reach the log, each control
// with its last value of the write period; the controls of other scripts do not.
TEST_F (CallbackTest, TheFrontInterfacesControlChangesReachTheDebugLog)
{
    const brindle::test::ScratchHome home;
    auto& front = addLogged ("Content.makeFrontInterface(600, 50);\nconst k = Content.addKnob(\"Front\");");
    auto& inner = addLogged ("const o = Content.addKnob(\"Inner\");");
    ASSERT_TRUE (front.isFront());

    auto& logger = mc.getDebugLogger();
    logger.startLogging();

    for (double v : { 0.25, 0.75 })
        content (front).controlCallback (component (front, "Front"), v, ValueSource::Interface);

    content (inner).controlCallback (component (inner, "Inner"), 0.5, ValueSource::Interface);
    logger.flush();
    const auto text = logger.getLogFile().loadFileAsString();
    logger.stopLogging();

    EXPECT_TRUE (text.contains ("**Parameter Change** ID: `Front` value: `0.75`")) << text;
    EXPECT_FALSE (text.contains ("value: `0.25`"));
    EXPECT_FALSE (text.contains ("`Inner`"));
}

// On the message thread `changed` returns before the callback runs; two calls before the
// dispatcher ticks give one callback with the newest value, and the views hear of the values.
TEST_F (CallbackTest, ChangedDefersAndCoalesces)
{
    auto& p = addLogged ("const k = Content.addKnob(\"K\");\nk.changed();\nGlobals.inInit = Globals.log;");
    EXPECT_EQ (global ("inInit").toString(), "") << "onInit runs no control callback";

    auto* k = component (p, "K");
    ChangeCounter views;
    k->getChangeBroadcaster().addChangeListener (&views);
    brindle::test::runMessageLoopFor (50);
    clearLog();
    views.count = 0;

    k->setValue (0.25);
    k->changed();
    k->setValue (0.5);
    k->changed();
    EXPECT_EQ (log(), "") << "the callback waits for the dispatcher";

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }));
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (log(), "K=0.5");
    EXPECT_EQ (views.count, 1) << "one value message per dispatcher period";
    k->getChangeBroadcaster().removeChangeListener (&views);
}
} // namespace norvo::test

namespace norvo::test
{
// "macroControl" names a macro slot by its option text; the value goes to that slot.
TEST_F (CallbackTest, MacroSlots)
{
    auto& p = addLogged ("const m = Content.addKnob(\"M\");\nm.setRange(0, 127, 1);\nm.set(\"macroControl\", \"Macro 3\");");
    auto* m = component (p, "M");
    EXPECT_EQ (m->getMacroIndex(), 2);

    p.setAttribute (0, 64.0f, juce::sendNotificationAsync);
    EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (2)->getCurrentValue(), 64.0f);
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (log(), "") << "a macro connection takes the value instead of onControl";

    const std::pair<const char*, int> cases[] = { { "No MacroControl", -1 }, { "Macro 9", -2 }, { "Macro 1", 0 } };

    for (const auto& [text, index] : cases)
    {
        m->setScriptObjectPropertyWithChangeMessage (ContentKeys::macroControl, text);
        EXPECT_EQ (m->getMacroIndex(), index) << text;
    }

    EXPECT_EQ (m->getOptionsFor (ContentKeys::macroControl).size(), 9);
}

// A macro that drives the control bound to it keeps its own value: the control's range is not
// the macro's, and the control's change names the macro as its source.
TEST_F (CallbackTest, AMacroDrivingItsOwnControlIsNotSetAgainFromIt)
{
    auto& p = addLogged ("const m = Content.addKnob(\"M\");\nm.setRange(0, 10, 0);\nm.set(\"macroControl\", \"Macro 1\");");
    auto* slot = mc.chain->getMacroControlData (0);
    slot->addParameter (&p, 0, "M", {}, RangeMapping::makeRange (0.0, 10.0), false);

    for (const float v : { 127.0f, 63.5f, 0.0f })
    {
        slot->setValue (v);
        EXPECT_FLOAT_EQ (slot->getCurrentValue(), v);
        EXPECT_NEAR (p.getAttribute (0), v / 127.0f * 10.0f, 1.0e-4f) << v;
    }
}

// "processorId" and "parameterId" connect a control to a real gain effect's parameter or its
// bypass; the module takes the value instead of onControl.
TEST_F (CallbackTest, ModuleParameters)
{
    auto* factory = mc.chain->getEffectChain().getFactoryType();
    auto* gain = factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::SimpleGain), "Gain");
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (gain, nullptr));

    auto& p = addLogged ("const g = Content.addKnob(\"G\");\ng.setRange(-100, 0, 0.1);\n"
                         "g.set(\"processorId\", \"Gain\");\ng.set(\"parameterId\", \"Gain\");\n"
                         "const b = Content.addButton(\"B\");\nb.set(\"processorId\", \"Gain\");\nb.set(\"parameterId\", \"Bypass\");");
    EXPECT_EQ (component (p, "G")->getConnectedParameterIndex(), norvo::GainEffect::Gain);
    EXPECT_EQ (component (p, "B")->getConnectedParameterIndex(), -3);

    p.setAttribute (0, -6.0f, juce::sendNotificationAsync);
    EXPECT_FLOAT_EQ (gain->getAttribute (norvo::GainEffect::Gain), -6.0f);
    p.setAttribute (1, 1.0f, juce::sendNotificationAsync);
    EXPECT_TRUE (gain->isBypassed());
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (log(), "");

    const auto options = component (p, "G")->getOptionsFor (ContentKeys::processorId);
    EXPECT_EQ (options[0], " ");
    EXPECT_EQ (options[options.size() - 1], "GlobalCable");
    EXPECT_TRUE (options.contains ("Gain"));

    auto* g = component (p, "G");
    g->setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, " ");
    EXPECT_EQ (g->getConnectedProcessor(), nullptr);
    EXPECT_EQ (g->getScriptObjectProperty (ContentKeys::parameterId).toString(), "");
}

// The message thread asks a control for its module's parameters, or whether it has one, while a
// builder deletes the module on its thread: the module is read whole or found gone.
TEST_F (CallbackTest, AConnectedModuleDeletedElsewhereIsReadWholeOrGone)
{
    struct Case
    {
        const char* name;
        std::function<void (ScriptingApi::Content::ScriptComponent&)> read;
    };

    const Case cases[] = {
        { "its parameters", [] (ScriptingApi::Content::ScriptComponent& c) { juce::ignoreUnused (c.getOptionsFor (ContentKeys::parameterId)); } },
        { "whether it has one", [] (ScriptingApi::Content::ScriptComponent& c) { juce::ignoreUnused (c.getConnectedProcessor()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* factory = mc.chain->getEffectChain().getFactoryType();
        auto* gain = factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::SimpleGain), "Gain");
        ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (gain, nullptr));
        auto& p = addLogged ("const g = Content.addKnob(\"G\");\ng.set(\"processorId\", \"Gain\");\ng.set(\"parameterId\", \"Gain\");");
        ScriptingApi::Content::ScriptComponent::Ptr g (component (p, "G"));
        ASSERT_TRUE (g->getOptionsFor (ContentKeys::parameterId).contains ("Bypass"));
        const juce::WeakReference<Processor> weak (gain);

        readWhileABuilderRemoves ([&] { mc.chain->getEffectChain().getHandler()->remove (gain, true); }, [&] { c.read (*g); });
        brindle::test::runMessageLoopFor (20);
        ASSERT_TRUE (isDeleted (weak));
        EXPECT_EQ (g->getConnectedProcessor(), nullptr);
        EXPECT_FALSE (g->getOptionsFor (ContentKeys::parameterId).contains ("Bypass"));
    }
}

// A control's value is read from its module, or its parameter looked up there, while a builder
// deletes the module on its thread: on an audio thread (a realtime broadcaster's refresh) and off
// it. The module is read whole, and once gone the control reads as not connected.
TEST_F (CallbackTest, AConnectedModuleDeletedElsewhereLeavesItsControlWholeOrUnconnected)
{
    struct Case
    {
        const char* name;
        bool onAudioThread;
        std::function<void (ScriptingApi::Content::ScriptComponent&)> read;
    };

    const auto update = [] (ScriptingApi::Content::ScriptComponent& c) { c.updateValueFromProcessorConnection(); };
    const Case cases[] = {
        { "its value", false, update },
        { "its parameter", false, [] (ScriptingApi::Content::ScriptComponent& c) { c.setScriptObjectPropertyWithChangeMessage (ContentKeys::parameterId, "Gain"); } },
        // Last: once registered as an audio thread the worker stays one.
        { "its value on an audio thread", true, update },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* factory = mc.chain->getEffectChain().getFactoryType();
        auto* gain = factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::SimpleGain), "Gain");
        ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (gain, nullptr));
        auto& p = addLogged ("const g = Content.addKnob(\"G\");\ng.setRange(-100, 0, 0.1);\n"
                             "g.set(\"processorId\", \"Gain\");\ng.set(\"parameterId\", \"Gain\");");
        ScriptingApi::Content::ScriptComponent::Ptr g (component (p, "G"));
        ASSERT_EQ (g->getConnectedParameterIndex(), norvo::GainEffect::Gain);
        // After the compilation, which sends the control's value to the module.
        gain->setAttribute (norvo::GainEffect::Gain, -6.0f, juce::dontSendNotification);
        g->setValue (-1.0);
        g->updateValueFromProcessorConnection();
        ASSERT_DOUBLE_EQ ((double) g->getValue(), -6.0);
        const juce::WeakReference<Processor> weak (gain);
        const auto remove = [&] { mc.chain->getEffectChain().getHandler()->remove (gain, true); };

        if (c.onAudioThread)
        {
            audio.run ([&] {
                mc.getKillStateHandler().registerAudioThread();
                readWhileABuilderRemoves (remove, [&] { c.read (*g); });
            });
        }
        else
        {
            readWhileABuilderRemoves (remove, [&] { c.read (*g); });
        }

        brindle::test::runMessageLoopFor (20);
        ASSERT_TRUE (isDeleted (weak));
        EXPECT_EQ (g->getConnectedProcessor(), nullptr);
        g->setValue (-3.0);
        g->updateValueFromProcessorConnection();
        EXPECT_DOUBLE_EQ ((double) g->getValue(), -3.0) << "a value read from the deleted module";
        g->setScriptObjectPropertyWithChangeMessage (ContentKeys::parameterId, "Gain");
        EXPECT_EQ (g->getConnectedParameterIndex(), -1);
    }
}

// "GlobalCable" with a cable id attaches to that cable and sends to it; " " lets it go.
TEST_F (CallbackTest, GlobalCables)
{
    auto routing = juce::ReferenceCountedObjectPtr<TestRouting> (new TestRouting());
    auto cable = juce::ReferenceCountedObjectPtr<TestCable> (new TestCable ("cable1"));
    routing->cables.add (cable.get());
    auto* old = mc.getGlobalRoutingManager();
    mc.setGlobalRoutingManager (routing.get());

    auto& p = addLogged ("const s = Content.addKnob(\"S\");\ns.set(\"processorId\", \"GlobalCable\");\ns.set(\"parameterId\", \"cable1\");");
    auto* s = component (p, "S");
    EXPECT_TRUE (s->hasGlobalCable());
    EXPECT_EQ (cable->targets.size(), 1);
    EXPECT_EQ (s->getConnectedProcessor(), nullptr);
    EXPECT_EQ (s->getOptionsFor (ContentKeys::parameterId), juce::StringArray ("cable1"));

    p.setAttribute (0, 1.5f, juce::sendNotificationAsync);
    EXPECT_DOUBLE_EQ (cable->value, 1.0) << "clamped to 0..1";

    s->setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, " ");
    EXPECT_FALSE (s->hasGlobalCable());
    EXPECT_EQ (cable->targets.size(), 0);
    EXPECT_EQ (s->getScriptObjectProperty (ContentKeys::parameterId).toString(), "");

    mc.setGlobalRoutingManager (old);
}

// An "automationID" written before the user-preset handler builds its slots connects when they
// are announced, and again by name when they are built anew in another order; the slot's values
// become the control's value and the control's changes reach the slot.
TEST_F (CallbackTest, AutomationIdFollowsTheHandlersSlotsByName)
{
    UserPresetHandler handler (mc, *mc.chain, "1.0.1");

    auto build = [&] (std::initializer_list<const char*> ids) {
        UserPresetHandler::SlotList slots;

        for (auto* id : ids)
            slots.add (new CustomAutomationData (mc.getCustomAutomationSourceManager(), slots.size(), id, { 0.0f, 1.0f }));

        handler.setCustomAutomationSlots (slots);
    };

    auto& p = addLogged ("const k = Content.addKnob(\"K\");\nk.set(\"automationID\", \"Cut\");");
    auto* k = component (p, "K");
    EXPECT_EQ (k->getAutomationSlotIndex(), -1);

    build ({ "Res", "Cut" });
    build ({ "Res", "Cut" });
    EXPECT_EQ (k->getAutomationSlotIndex(), 1);

    handler.setCustomAutomationValue (1, 0.7f);
    EXPECT_FLOAT_EQ (k->getValueAsFloat(), 0.7f);

    p.setAttribute (0, 0.3f, juce::sendNotificationAsync);
    EXPECT_FLOAT_EQ (handler.getCustomAutomationData (1)->getLastValue(), 0.3f);

    build ({ "Cut", "Res" });
    EXPECT_EQ (k->getAutomationSlotIndex(), 0);
    handler.setCustomAutomationValue (1, 0.9f);
    EXPECT_FLOAT_EQ (k->getValueAsFloat(), 0.3f) << "the slot now at its old index is another one";
    handler.setCustomAutomationValue (0, 0.6f);
    EXPECT_FLOAT_EQ (k->getValueAsFloat(), 0.6f);

    k->setScriptObjectPropertyWithChangeMessage (ContentKeys::automationID, "");
    EXPECT_EQ (k->getAutomationSlotIndex(), -1);
    handler.setCustomAutomationValue (0, 0.1f);
    EXPECT_FLOAT_EQ (k->getValueAsFloat(), 0.6f);
    build ({ "Cut" });
    EXPECT_EQ (k->getAutomationSlotIndex(), -1);
}

// A control linked first to A, then to B hears only B; after an empty "linkedTo" neither. It
// takes over the range of what it links to and hides the properties it takes over.
TEST_F (CallbackTest, LinkingMovesCleanly)
{
    auto& p = addLogged ("const a = Content.addKnob(\"A\");\nconst b = Content.addKnob(\"B\");\nb.setRange(0, 10, 1);\n"
                         "const l = Content.addKnob(\"L\");\nl.set(\"linkedTo\", \"A\");\nl.set(\"linkedTo\", \"B\");");
    auto* a = component (p, "A");
    auto* b = component (p, "B");
    auto* l = component (p, "L");

    EXPECT_EQ (l->getLinkedComponent(), b);
    EXPECT_DOUBLE_EQ ((double) l->getScriptObjectProperty (ContentKeys::max), 10.0);
    EXPECT_TRUE (l->isPropertyDeactivated (ContentKeys::macroControl));

    a->setValue (0.3);
    EXPECT_DOUBLE_EQ ((double) l->getValue(), 0.0) << "the old link still feeds it";
    b->setValue (6);
    EXPECT_DOUBLE_EQ ((double) l->getValue(), 6.0);

    // The attribute of a linked control moves the one it links to.
    p.setAttribute (2, 4.0f, juce::sendNotificationAsync);
    EXPECT_DOUBLE_EQ ((double) b->getValue(), 4.0);

    l->setScriptObjectPropertyWithChangeMessage (ContentKeys::linkedTo, "");
    b->setValue (9);
    EXPECT_DOUBLE_EQ ((double) l->getValue(), 4.0);
    EXPECT_FALSE (l->isPropertyDeactivated (ContentKeys::macroControl));

    // A circle of links is refused: B linking to L would feed itself.
    l->setScriptObjectPropertyWithChangeMessage (ContentKeys::linkedTo, "B");
    b->setScriptObjectPropertyWithChangeMessage (ContentKeys::linkedTo, "L");
    EXPECT_EQ (b->getLinkedComponent(), nullptr);
    EXPECT_TRUE (consoleShows ("circle"));
}

// A realtime callback, on an audio thread or the offline renderer's, that registers a function
// or writes the count or a list of values into a slider pack would allocate there: each is
// refused with the script's error, and the pack keeps its sliders.
TEST_F (CallbackTest, RegistrationsAndSliderPackResizesOnAnAudioThreadAreRefused)
{
    struct Case
    {
        const char* code;
        const char* refusal;
    };

    const Case cases[] = {
        { "k.setControlCallback(function(c, v) {});", "ScriptSlider.setControlCallback can't be called from the audio thread!" },
        { "k.setKeyPressCallback(function(e) {});", "ScriptSlider.setKeyPressCallback can't be called from the audio thread!" },
        { "Content.setKeyPressCallback(\"a\", function(e) {});", "Content.setKeyPressCallback can't be called from the audio thread!" },
        { "p.setPaintRoutine(function(g) {});", "ScriptPanel.setPaintRoutine can't be called from the audio thread!" },
        { "p.setMouseCallback(function(e) {});", "ScriptPanel.setMouseCallback can't be called from the audio thread!" },
        { "p.setLoadingCallback(function(l) {});", "ScriptPanel.setLoadingCallback can't be called from the audio thread!" },
        { "p.setTimerCallback(function() {});", "ScriptPanel.setTimerCallback can't be called from the audio thread!" },
        { "p.setFileDropCallback(\"Drop Only\", \"*.wav\", function(f) {});", "ScriptPanel.setFileDropCallback can't be called from the audio thread!" },
        { "s.setValue([0.1, 0.2, 0.3]);", "ScriptSliderPack.setValue can't be called from the audio thread!" },
        { "s.set(\"sliderAmount\", 4);", "set() cannot run on the audio thread" },
    };

    auto& p = addLogged ("const k = Content.addKnob(\"K\", 0, 0);\nconst p = Content.addPanel(\"P\", 0, 0);\n"
                         "const s = Content.addSliderPack(\"S\", 0, 0);\n");
    auto* pack = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (component (p, "S"));
    ASSERT_NE (pack, nullptr);
    ASSERT_NE (pack->getSliderPackData(), nullptr);
    const int numSliders = pack->getSliderPackData()->getNumSliders();

    // The offline renderer's thread first: once registered as an audio thread the worker stays one.
    for (const bool exporting : { true, false })
    {
        SCOPED_TRACE (exporting ? "on the offline renderer's thread" : "on an audio thread");

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.code);
            auto r = juce::Result::ok();

            audio.run ([&] {
                auto& states = mc.getKillStateHandler();

                if (exporting)
                    states.setAudioExportThread (std::this_thread::get_id());
                else
                    states.registerAudioThread();

                p.getScriptEngine()->evaluate (c.code, &r);

                if (exporting)
                    states.setAudioExportThread ({});
            });

            EXPECT_TRUE (r.getErrorMessage().contains (c.refusal)) << r.getErrorMessage();
            EXPECT_EQ (pack->getSliderPackData()->getNumSliders(), numSliders);
        }
    }
}
} // namespace norvo::test
