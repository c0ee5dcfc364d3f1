#include "base/TextValidation.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/Chain.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "engine/resources/UserPresetHandler.h"
#include "engine/resources/Expansion.h"
#include "engine/resources/ExpansionHandler.h"
#include "scripting/api/ScriptExpansionReference.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptUserPresetHandler.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "scripting/api/UserPresetPreprocessor.h"
#include "scripting/api/tests/NetworkEndUnderScriptLock.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "tests/support/CountedStep.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/toolkit/widgets/NvSlider.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iomanip>
#include <thread>
#include <utility>

namespace norvo::test
{
namespace
{
/** An instance whose user-preset handler the script objects reach, as the plug-in's. */
class PresetController : public PooledController
{
public:
    UserPresetHandler* getUserPresetHandler() override { return &presets; }
    juce::DynamicObject* getHostInfoObject() override { return hostInfo.get(); }

    // File-based expansions, off unless a test switches them on (the product's are disabled).
    ExpansionHandler* getExpansionHandler() override { return &expansions; }
    bool areExpansionsEnabled() const override { return expansionsOn; }
    juce::File getExpansionFolder() override { return expansionsOn ? expansions.getExpansionFolder() : juce::File(); }
    FileHandlerBase* getExpansionForWildcardReference (const juce::String& r) override { return expansions.getExpansionForWildcardReference (r); }

    const juce::DynamicObject::Ptr hostInfo { new juce::DynamicObject() };

    UserPresetHandler presets { *this, *chain, "1.2.3" };
    ExpansionHandler expansions { *this, *this };
    bool expansionsOn = false;
};

class ScriptUserPresetTest : public ::testing::Test
{
protected:
    ScriptUserPresetTest()
    {
        ScriptModuleCreators::registerAll();
        ScriptingApi::Content::installFactory();
        mc.prepareToPlay (44100.0, 512);
        fx = new norvo::GainEffect (&mc, "Gain");
        mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
        getUserPresetDirectory().createDirectory();
    }

    ~ScriptUserPresetTest() override
    {
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();

        ProcessorWithScriptingContent::setContentFactory ({});
    }

    // A front interface with one saved knob, then the statements.
    JavascriptMidiProcessor& addInterface (const juce::String& statements)
    {
        return ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(),
                                                      "Content.makeFrontInterface(600, 50);\nconst var knob = Content.addKnob(\"Knob\");\n"
                                                      "const var uph = Engine.createUserPresetHandler();\n"
                                                          + statements);
    }

    juce::var global (const char* name)
    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return mc.getGlobalVariableObject()->getProperty (name);
    }

    juce::File presetFile (const juce::String& name) const
    {
        return getUserPresetDirectory().getChildFile (name + UserPresetFileKeys::fileExtension);
    }

    brindle::test::ScratchHome home;
    PresetController mc;
    norvo::GainEffect* fx = nullptr;
};

juce::ValueTree presetWith (std::initializer_list<juce::NamedValueSet> controls)
{
    juce::ValueTree preset ("Preset", { { "Version", "1.0.0" } });
    juce::ValueTree content ("Content", { { "Processor", "Interface" } });

    for (const auto& c : controls)
    {
        juce::ValueTree control ("Control");

        for (const auto& p : c)
            control.setProperty (p.name, p.value, nullptr);

        content.appendChild (control, nullptr);
    }

    preset.appendChild (content, nullptr);
    preset.appendChild (juce::ValueTree ("Modules"), nullptr);
    preset.appendChild (juce::ValueTree ("MidiAutomation", {}, { juce::ValueTree ("Controller", { { "Controller", 1 }, { "Start", 0.5 } }) }), nullptr);
    preset.appendChild (juce::ValueTree ("MPEData"), nullptr);
    return preset;
}
} // namespace

// The memory-block texts were made by an independent encoder: (0, 0.25, 0.5) and (1, 0.75, -0.5)
// as table records, 0.5, 0.125 and 1 as slider values.
TEST (UserPresetPreprocessorTest, UnpacksTablesSliderPacksAndJsonAndGivesEveryControlBackUnchanged)
{
    const auto preset = presetWith ({
        { { "type", "ScriptTable" }, { "id", "T" }, { "value", 0 }, { "data", "24..........5C...vO...f+....8C...vu" } },
        { { "type", "ScriptSliderPack" }, { "id", "S" }, { "value", 0 }, { "data", "12.....+....3C...3O" } },
        { { "type", "ScriptAudioWaveform" }, { "id", "W" }, { "value", 0 }, { "data", "{PROJECT_FOLDER}a.wav" } },
        { { "type", "ScriptSlider" }, { "id", "J" }, { "value", "JSON[1,2]" } },
        { { "type", "ScriptPanel" }, { "id", "P" }, { "value", "JSON{broken" }, { "data", "kept as it is" } },
        { { "data", "no type yet" }, { "type", "ScriptSliderPack" }, { "id", "D" }, { "value", 0.5 } },
    });

    const auto object = UserPresetPreprocessor::createPresetObject (preset, true);
    const auto& controls = *object["Content"].getArray();

    EXPECT_EQ (juce::JSON::toString (controls[0]["data"], true), "[[0.0, 0.25, 0.5], [1.0, 0.75, -0.5]]");
    EXPECT_EQ (juce::JSON::toString (controls[1]["data"], true), "[0.5, 0.125, 1.0]");
    EXPECT_EQ (controls[2]["data"].toString(), "{PROJECT_FOLDER}a.wav");
    EXPECT_EQ (juce::JSON::toString (controls[3]["value"], true), "[1, 2]");
    EXPECT_EQ (controls[4]["value"].toString(), "JSON{broken") << "a value that does not parse stays its text";
    EXPECT_EQ (controls[4]["data"].toString(), "kept as it is") << "data of other types stays its text";
    EXPECT_EQ (object["version"].toString(), "1.0.0");

    for (const bool unpack : { true, false })
    {
        const auto back = UserPresetPreprocessor::applyPresetObject (preset, UserPresetPreprocessor::createPresetObject (preset, unpack), unpack);
        const auto before = preset.getChildWithName ("Content"), after = back.getChildWithName ("Content");
        ASSERT_EQ (after.getNumChildren(), before.getNumChildren());

        for (int i = 0; i < before.getNumChildren(); ++i)
            EXPECT_TRUE (after.getChild (i).isEquivalentTo (before.getChild (i))) << unpack << " " << after.getChild (i).toXmlString();

        EXPECT_EQ ((double) back.getChildWithName ("MidiAutomation").getChild (0)["Start"], 0.5);
        EXPECT_EQ (back.getChild (back.getNumChildren() - 1).getType().toString(), "MPEData");
    }
}

// A script's changes go into the tree: an array value as "JSON" text, new table records as
// the memory-block text the independent encoder gives for them.
TEST (UserPresetPreprocessorTest, ChangedValuesArePackedAgain)
{
    const auto preset = presetWith ({ { { "type", "ScriptTable" }, { "id", "T" }, { "value", 0 }, { "data", "" } },
                                      { { "type", "ScriptSlider" }, { "id", "J" }, { "value", 0 } } });
    auto object = UserPresetPreprocessor::createPresetObject (preset, true);
    auto& controls = *object["Content"].getArray();
    controls[0].getDynamicObject()->setProperty ("data", juce::JSON::parse ("[[0.0, 0.25, 0.5], [1.0, 0.75, -0.5]]"));
    controls[1].getDynamicObject()->setProperty ("value", juce::JSON::parse ("[3]"));

    const auto content = UserPresetPreprocessor::applyPresetObject (preset, object, true).getChildWithName ("Content");
    EXPECT_EQ (content.getChild (0)["data"].toString(), "24..........5C...vO...f+....8C...vu");
    EXPECT_TRUE (content.getChild (1)["value"].toString().startsWith ("JSON"));
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (content.getChild (1)["value"].toString().substring (4)), true), "[3]");
}

// The pre-load function sees the preset file and the post functions the file that was saved and
// loaded; a real file goes through save and load.
TEST_F (ScriptUserPresetTest, CallbacksRunAroundTheSaveAndLoadOfARealFile)
{
    addInterface ("Globals.log = \"\";\n"
                  "uph.setPreCallback(function(f) { Globals.log += \"pre:\" + f.toString(1) + \" \"; });\n"
                  "uph.setPostCallback(function(f) { Globals.log += \"post:\" + f.toString(1) + \" \"; });\n"
                  "uph.setPostSaveCallback(function(f) { Globals.log += \"saved:\" + f.toString(1) + \" \"; });\n");

    const auto file = presetFile ("First");
    ASSERT_TRUE (mc.presets.saveUserPresetFile (file, true).wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").toString().contains ("saved:First"); }));

    ASSERT_TRUE (mc.presets.loadUserPresetFile (file).wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").toString().contains ("post:First"); }));
    EXPECT_TRUE (global ("log").toString().contains ("pre:First post:First")) << global ("log").toString();
}

// A preset file may nest as deep as the XML reader's bound (the preset itself one level of it);
// one level more is refused with its reason, and nothing of that file reaches the interface.
TEST_F (ScriptUserPresetTest, APresetFileNestedPastTheBoundIsRefusedWhole)
{
    auto& p = addInterface ("");
    p.setAttribute (0, 0.75f, juce::sendNotificationSync);
    const auto saved = presetFile ("Saved");
    ASSERT_TRUE (mc.presets.saveUserPresetFile (saved, false).wasOk());
    const auto text = saved.loadFileAsString();
    const auto contentStart = text.indexOf ("<Content");
    ASSERT_GT (contentStart, 0);

    // The extra levels sit in an element of their own beside the preset's content.
    const auto withLevels = [&] (int levels) {
        return text.substring (0, contentStart) + juce::String::repeatedString ("<x>", levels) + juce::String::repeatedString ("</x>", levels)
               + text.substring (contentStart);
    };

    const auto maxDepth = XmlLimits().maxDepth;

    for (const auto& [levels, loads] : { std::pair (maxDepth - 1, true), std::pair (maxDepth, false) })
    {
        SCOPED_TRACE (levels);
        p.setAttribute (0, 0.25f, juce::sendNotificationSync);
        const auto file = presetFile ("Nested");
        ASSERT_TRUE (file.replaceWithText (withLevels (levels)));

        const auto r = mc.presets.loadUserPresetFile (file);
        EXPECT_EQ (r.wasOk(), loads) << r.getErrorMessage();

        if (loads)
        {
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.getAttribute (0) == 0.75f; }));
        }
        else
        {
            EXPECT_TRUE (r.getErrorMessage().endsWith ("it is not an XML file: the XML text nests deeper than " + juce::String (maxDepth) + " levels"))
                << r.getErrorMessage();
            EXPECT_EQ (p.getAttribute (0), 0.25f);
        }
    }
}

// With preprocessing the function changes the preset before it is applied.
TEST_F (ScriptUserPresetTest, APreprocessingFunctionChangesTheLoadedValues)
{
    auto& p = addInterface ("uph.setEnableUserPresetPreprocessing(true, true);\n"
                            "uph.setPreCallback(function(o) { o.Content[0].value = 0.75; });\n");
    p.setAttribute (0, 0.25f, juce::sendNotificationSync);
    const auto file = presetFile ("Changed");
    ASSERT_TRUE (mc.presets.saveUserPresetFile (file, false).wasOk());

    ASSERT_TRUE (mc.presets.loadUserPresetFile (file).wasOk());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.getAttribute (0) == 0.75f; }));
}

namespace
{
// A pre-load function that forces its own module to compile at once (as a native hook may).
struct RecompilesItsModule : public juce::ReferenceCountedObject,
                             public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs&, juce::var*) override
    {
        if (auto* p = std::exchange (toRecompile, nullptr))
        {
            p->compileScript();
            compiled = true;
        }

        return juce::Result::ok();
    }

    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    JavascriptProcessor* toRecompile = nullptr;
    bool compiled = false;
};
} // namespace

// The script's handler object goes inside its own pre-load function (its only variable dropped,
// or its module compiled again at once): the load still ends whole, with what the function made
// of the preset, in the script that runs afterwards.
TEST_F (ScriptUserPresetTest, AHandlerObjectThatGoesInsideItsOwnPreLoadFunctionLetsTheLoadEndWhole)
{
    const struct
    {
        const char* name;
        const char* statements;
        bool recompiles;
        float loaded;
    } cases[] = {
        { "dropped", "var h = Engine.createUserPresetHandler();\nh.setEnableUserPresetPreprocessing(true, true);\n"
                     "h.setPreCallback(function(o) { o.Content[0].value = 0.75; h = undefined; });\n",
          false, 0.75f },
        { "compiled again", "var h = Engine.createUserPresetHandler();\nh.setEnableUserPresetPreprocessing(true, true);\n"
                            "h.setPreCallback(Globals.hook);\n",
          true, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ReferenceCountedObjectPtr<RecompilesItsModule> hook (new RecompilesItsModule());

        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            mc.getGlobalVariableObject()->setProperty ("hook", juce::var (hook.get()));
        }

        auto& p = addInterface (juce::String ("var marker = 0;\n") + c.statements);
        p.setAttribute (0, 0.5f, juce::sendNotificationSync);
        const auto file = presetFile ("Goes");
        ASSERT_TRUE (mc.presets.saveUserPresetFile (file, false).wasOk());
        p.setAttribute (0, 0.25f, juce::sendNotificationSync);
        ScriptChainTest::execute (p, "marker = 7;", "marker");
        hook->toRecompile = c.recompiles ? &p : nullptr;

        ASSERT_TRUE (mc.presets.loadUserPresetFile (file).wasOk());
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.getAttribute (0) == c.loaded; })) << p.getAttribute (0);
        EXPECT_EQ (hook->compiled, c.recompiles);
        EXPECT_EQ ((int) ScriptChainTest::eval (p, "marker"), c.recompiles ? 0 : 7);

        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            mc.getGlobalVariableObject()->removeProperty ("hook");
        }

        mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
    }
}

// A load that the pre-load function asks for, or a save that the custom save function asks for,
// would run that function again inside itself, down to the end of the stack: it is refused with
// its reason, and the load or save under way ends whole with its own preset.
TEST_F (ScriptUserPresetTest, ALoadOrSaveAskedForByItsOwnPresetFunctionIsRefusedAndTheOneUnderWayEndsWhole)
{
    const struct
    {
        const char* name;
        const char* statements;
        bool save;
        const char* reason;
    } cases[] = {
        { "load from the pre-load function", "uph.setPreCallback(function(f) { Globals.n++; if (Globals.ask) Engine.loadUserPreset(\"Second\"); });\n", false,
          "Second.preset: a pre-load function asked for it while it ran for another load" },
        { "save from the custom save function",
          "const var inner = FileSystem.getFolder(FileSystem.UserPresets).getChildFile(\"Inner.preset\");\n"
          "uph.setUseCustomUserPresetModel(function(d) { knob.setValue(d.v); },\n"
          "    function(n) { Globals.n++; if (Globals.ask) Engine.saveUserPreset(inner); return { v: knob.getValue() }; }, false);\n",
          true, "Inner.preset: a custom save function asked for it while it gave the data of another save" },
    };

    for (const auto& c : cases)
    {
        for (const bool ask : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (ask ? ", asked" : ", not asked"));
            auto& p = addInterface (juce::String ("Globals.n = 0;\nGlobals.ask = false;\n") + c.statements);
            p.setAttribute (0, 0.75f, juce::sendNotificationSync);
            ASSERT_TRUE (mc.presets.saveUserPresetFile (presetFile ("Second"), false).wasOk());
            p.setAttribute (0, 0.5f, juce::sendNotificationSync);
            presetFile ("First").deleteFile();
            presetFile ("Inner").deleteFile();
            mc.getConsoleHandler().clearHistory();
            ScriptChainTest::execute (p, juce::String ("Globals.n = 0;\nGlobals.ask = ") + (ask ? "true;" : "false;"), "0");

            if (c.save)
            {
                ASSERT_TRUE (mc.presets.saveUserPresetFile (presetFile ("First"), false).wasOk());
                EXPECT_TRUE (presetFile ("First").existsAsFile());
                EXPECT_FALSE (presetFile ("Inner").existsAsFile());
            }
            else
            {
                ASSERT_TRUE (mc.presets.saveUserPresetFile (presetFile ("First"), false).wasOk());
                p.setAttribute (0, 0.25f, juce::sendNotificationSync);
                ScriptChainTest::execute (p, "Globals.n = 0;", "0");
                ASSERT_TRUE (mc.presets.loadUserPresetFile (presetFile ("First")).wasOk());
                EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.getAttribute (0) == 0.5f; })) << p.getAttribute (0);
                EXPECT_EQ (mc.presets.getCurrentlyLoadedFile(), presetFile ("First"));
            }

            EXPECT_EQ ((int) global ("n"), 1);

            if (ask)
            {
                EXPECT_TRUE (consoleHas (mc, c.reason));
            }

            mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
        }
    }
}

// A load that a restore asks for follows it whole; one that the follow-up's restore asks for in
// turn is refused, so that a custom load function that asks for a load every time ends.
TEST_F (ScriptUserPresetTest, ALoadAskedForByTheRestoreOfALoadThatARestoreAskedForIsRefused)
{
    for (const int asks : { 1, 50 })
    {
        SCOPED_TRACE (asks);
        auto& p = addInterface ("Globals.n = 0;\n"
                                "uph.setUseCustomUserPresetModel(function(d) { knob.setValue(d.v); Globals.n++;\n"
                                "    if (Globals.n <= "
                                + juce::String (asks)
                                + ") Engine.loadUserPreset(\"First\"); },\n"
                                  "    function(n) { return { v: knob.getValue() }; }, false);\n");
        p.setAttribute (0, 0.5f, juce::sendNotificationSync);
        ASSERT_TRUE (mc.presets.saveUserPresetFile (presetFile ("First"), false).wasOk());
        p.setAttribute (0, 0.25f, juce::sendNotificationSync);
        mc.getConsoleHandler().clearHistory();

        ASSERT_TRUE (mc.presets.loadUserPresetFile (presetFile ("First")).wasOk());
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.getAttribute (0) == 0.5f; })) << p.getAttribute (0);
        EXPECT_EQ ((int) global ("n"), 2) << "the load, then the one its restore asked for";

        if (asks > 1)
        {
            EXPECT_TRUE (consoleHas (mc, "First.preset: the restore of a load that another restore asked for asked for it"));
        }

        mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
    }
}

// A custom save that fails must not replace a good preset with an empty "CustomJSON".
TEST_F (ScriptUserPresetTest, AFailingCustomSaveKeepsTheOldFile)
{
    addInterface ("Globals.fail = false;\nconst var broken = Engine.createMidiList();\n"
                  "uph.setUseCustomUserPresetModel(function(o) {}, function(n) { if (Globals.fail) broken.restoreFromBase64String(\"####\"); return { \"a\": 1 }; }, false);\n");

    const auto file = presetFile ("Custom");
    ASSERT_TRUE (mc.presets.saveUserPresetFile (file, false).wasOk());
    const auto before = file.loadFileAsString();
    EXPECT_TRUE (before.contains ("CustomJSON"));

    mc.getGlobalVariableObject()->setProperty ("fail", true);
    EXPECT_TRUE (mc.presets.saveUserPresetFile (file, false).failed());
    EXPECT_EQ (file.loadFileAsString(), before);
}

// While the script lock is held elsewhere the message thread saves or loads a preset that the
// script's custom functions make. A script's thread that keeps the lock past the bound fails the
// save or load whole with its reason (the file and the interface's data as they were); one that
// lets go of a shown network under the lock, whose end waits for the message thread, goes on while
// the message thread waits parked, so the save and load go through with their data.
TEST_F (ScriptUserPresetTest, APresetSavedOrLoadedBesideABusyScriptFailsWholeAndBesideANetworksEndGoesThrough)
{
    auto& p = addInterface ("Globals.loads = 0;\nGlobals.pre = 0;\nvar data = { \"n\": 1 };\n"
                            "uph.setPreCallback(function(f) { Globals.pre++; });\n"
                            "uph.setUseCustomUserPresetModel(function(o) { Globals.loads++; data = o; }, function(n) { return data; }, false);\n");
    const auto file = presetFile ("Custom");
    ASSERT_TRUE (mc.presets.saveUserPresetFile (file, false).wasOk());
    const auto saved = file.loadFileAsString();
    ScriptChainTest::execute (p, "data = { \"n\": 2 };", "0");

    // The script's thread keeps the lock until the message thread's call returned.
    const auto whileTheScriptIsBusy = [this] (const std::function<void()>& call) {
        std::promise<void> held, done;
        std::thread busy ([&] {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            held.set_value();
            done.get_future().wait();
        });

        held.get_future().wait();
        call();
        done.set_value();
        busy.join();
    };

    for (const bool save : { true, false })
    {
        SCOPED_TRACE (save ? "save" : "load");
        juce::Result r = juce::Result::ok();
        whileTheScriptIsBusy ([&] { r = save ? mc.presets.saveUserPresetFile (file, false) : mc.presets.loadUserPresetFile (file); });

        const auto reason = save ? r.getErrorMessage() : mc.presets.getLastRestoreError();
        EXPECT_TRUE (reason.contains ("the interface script is busy")) << reason;
        EXPECT_EQ (file.loadFileAsString(), saved);
        EXPECT_EQ ((int) global ("pre") + (int) global ("loads"), 0);
        EXPECT_EQ ((int) ScriptChainTest::eval (p, "data.n"), 2);
    }

    // The host's state save asks the script's save function with no preset save around it.
    juce::ValueTree state ("ControlData");
    whileTheScriptIsBusy ([&] { EXPECT_THROW (mc.presets.processStateManagers (true, state, UserPresetStateManager::customJsonId), juce::String); });
    EXPECT_EQ (state.getNumChildren(), 0);

    juce::Result r = juce::Result::ok();
    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&] { r = mc.presets.loadUserPresetFile (file); }));
    EXPECT_TRUE (r.wasOk()) << mc.presets.getLastRestoreError();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) ScriptChainTest::eval (p, "data.n") == 1; }));
    EXPECT_EQ ((int) global ("pre"), 1);
    EXPECT_EQ ((int) global ("loads"), 1);

    ScriptChainTest::execute (p, "data = { \"n\": 3 };", "0");
    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&] { r = mc.presets.saveUserPresetFile (file, false); }));
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_TRUE (file.loadFileAsString().contains ("n=\"3\"")) << file.loadFileAsString();

    juce::ValueTree hostState ("ControlData");
    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&] { EXPECT_NO_THROW (mc.presets.processStateManagers (true, hostState, UserPresetStateManager::customJsonId)); }));
    EXPECT_EQ (hostState.getNumChildren(), 1);
}

// With the third argument set the interface module keeps the custom data across a recompile
// and in its own module tree, from which a new module of a host's restore takes it; without it
// a recompile starts from the script's own data and the module tree stays as it was.
TEST_F (ScriptUserPresetTest, KeptCustomDataSurvivesARecompileAndTheModulesRestore)
{
    for (const bool keep : { true, false })
    {
        const auto model = "var data = { \"n\": 0 };\n"
                           "uph.setUseCustomUserPresetModel(function(o) { data = o; }, function(n) { return data; }, "
                           + juce::String (keep ? "true" : "false") + ");\n";
        auto* p = &addInterface (model);
        ScriptChainTest::execute (*p, "data.n = 5;", "0");

        ASSERT_TRUE (ScriptChainTest::compile (*p).r.wasOk());
        EXPECT_EQ ((int) ScriptChainTest::eval (*p, "data.n"), keep ? 5 : 0) << keep;

        const auto tree = p->exportAsValueTree();
        const auto kept = tree.getChildWithName ("Content").getChildWithName ("CustomJSON");
        EXPECT_EQ (kept.isValid(), keep);

        mc.chain->getMidiProcessorChain().getHandler()->remove (p);
        p = &addInterface (model);
        p->restoreFromValueTree (tree);
        ASSERT_TRUE (ScriptChainTest::compile (*p).r.wasOk());
        EXPECT_EQ ((int) ScriptChainTest::eval (*p, "data.n"), keep ? 5 : 0) << keep;

        mc.chain->getMidiProcessorChain().getHandler()->remove (p);
    }
}

// A save function that gives no data stores an empty record, which loads as an empty object; a
// preset without the record calls no load function; a call with a non-function keeps the model.
TEST_F (ScriptUserPresetTest, TheCustomModelLoadsAnEmptyRecordAsAnEmptyObjectAndNothingWithoutOne)
{
    auto& p = addInterface ("Globals.loads = 0;\n"
                            "uph.setUseCustomUserPresetModel(function(o) { Globals.loads++; Globals.last = o; }, function(n) { return undefined; }, false);\n");

    const auto file = presetFile ("NoData");
    ASSERT_TRUE (mc.presets.saveUserPresetFile (file, false).wasOk());
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    auto* record = xml->getChildByName ("CustomJSON");
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->getNumChildElements() + record->getNumAttributes(), 0);

    ScriptChainTest::eval (p, "uph.setUseCustomUserPresetModel(function(o) { Globals.loads += 100; }, \"text\", false)");

    ASSERT_TRUE (mc.presets.loadUserPresetFile (file).wasOk());
    EXPECT_EQ ((int) global ("loads"), 1) << "the first model's load function ran, once";
    EXPECT_EQ (juce::JSON::toString (global ("last"), true), "{}");

    xml->removeChildElement (record, true);
    ASSERT_TRUE (xml->writeTo (file));
    ASSERT_TRUE (mc.presets.loadUserPresetFile (file).wasOk());
    EXPECT_EQ ((int) global ("loads"), 1) << "a preset without custom data calls no load function";
}

// A custom load function that loads another preset: that preset is the one in place when the
// loads end, every state of it, not the first preset's states over the second's.
TEST_F (ScriptUserPresetTest, APresetLoadedFromTheCustomLoadFunctionIsWholeInPlaceAfterwards)
{
    struct Extra : public UserPresetStateManager
    {
        juce::ValueTree exportAsValueTree() const override { return juce::ValueTree ("Extra", { { "x", x } }); }
        void restoreFromValueTree (const juce::ValueTree& v) override { x = (int) v["x"]; }
        juce::Identifier getUserPresetStateId() const override { return "Extra"; }
        void resetUserPresetState() override { x = -1; }
        int x = 0;
    } extra;

    mc.presets.addStateManager (&extra);
    auto& p = addInterface ("Globals.loaded = \"\";\n"
                            "uph.setUseCustomUserPresetModel(function(o) { Globals.loaded += o.v; if (o.v == 1) Engine.loadUserPreset(\"B\"); },"
                            " function(n) { return {}; }, false);\n");

    for (const int v : { 1, 2 })
    {
        juce::ValueTree preset ("Preset", { { "Version", "1.2.3" } });
        preset.appendChild (juce::ValueTree ("CustomJSON", { { "v", v } }), nullptr);
        preset.appendChild (juce::ValueTree ("Extra", { { "x", v } }), nullptr);
        ASSERT_TRUE (presetFile (v == 1 ? "A" : "B").replaceWithText (preset.toXmlString()));
    }

    ASSERT_TRUE (mc.presets.loadUserPresetFile (presetFile ("A")).wasOk());

    EXPECT_EQ (global ("loaded").toString(), "12");
    EXPECT_EQ (extra.x, 2) << "the states of the preset loaded last";
    EXPECT_EQ (ScriptChainTest::eval (p, "Engine.getCurrentUserPresetName()").toString(), "B");
    mc.presets.removeStateManager (&extra);
}

// A custom state whose member names no XML name holds (a space, a leading digit) is saved into a
// file that loads again, and the load function gets the names and values it saved.
TEST_F (ScriptUserPresetTest, TheCustomModelKeepsMemberNamesThatNoXmlNameHolds)
{
    addInterface ("Globals.got = \"\";\n"
                  "uph.setUseCustomUserPresetModel(function(o) { Globals.got = o[\"Osc 1\"] + \",\" + o[\"2\"]; },"
                  " function(n) { return { \"Osc 1\": 7, \"2\": \"two\" }; }, false);\n");

    const auto file = presetFile ("Names");
    ASSERT_TRUE (mc.presets.saveUserPresetFile (file, false).wasOk());
    ASSERT_TRUE (mc.presets.loadUserPresetFile (file).wasOk());
    EXPECT_EQ (global ("got").toString(), "7,two");
}

TEST_F (ScriptUserPresetTest, IsOldVersionComparesMajorMinorAndPatch)
{
    auto& p = addInterface ("");

    const struct
    {
        const char* version;
        bool older;
    } cases[] = { { "1.2.2", true }, { "v1.2.2", true }, { "1.2.3", false }, { "V1.2.3", false }, { "1.3.0", false }, { "0.9.9", true }, { "2.0", true }, { "1.2.10", false }, { "", true } };

    for (const auto& c : cases)
        EXPECT_EQ ((bool) ScriptChainTest::eval (p, "uph.isOldVersion(\"" + juce::String (c.version) + "\")"), c.older) << c.version;
}

//==============================================================================
namespace
{
const char* const customModel = "uph.setUseCustomUserPresetModel(function(o) {}, function(n) { return {}; }, false);\n";

const char* const slotDefinitions = "uph.setCustomAutomation([\n"
                                    "  { \"ID\": \"Half\", \"min\": 0, \"max\": 10, \"middlePosition\": 5 },\n"
                                    "  { \"ID\": \"Snap\", \"min\": 1, \"max\": 11, \"stepSize\": 2.5 },\n"
                                    "  { \"ID\": \"Gain\", \"min\": -100, \"max\": 0, \"connections\": [ { \"processorId\": \"Gain\", \"parameterId\": \"Gain\" } ] },\n"
                                    "  { \"ID\": \"Meta\", \"connections\": [ { \"automationId\": \"Half\" } ] } ]);\n";
} // namespace

// The snapped values were worked out independently: start + interval x floor((v - start) /
// interval + 0.5) inside 1..11 with interval 2.5.
TEST_F (ScriptUserPresetTest, SlotsSnapClampAndTakeNaNAsZero)
{
    auto& p = addInterface (juce::String (customModel) + slotDefinitions);
    ASSERT_EQ (mc.presets.getNumCustomAutomationSlots(), 4);
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (0)->getRange().skew, 1.0f) << "a middle halfway gives skew 1";
    EXPECT_EQ ((int) ScriptChainTest::eval (p, "uph.getAutomationIndex(\"Meta\")"), 3);

    const struct
    {
        double in, out;
    } snaps[] = { { 2.2, 1.0 }, { 2.3, 3.5 }, { 10.9, 11.0 }, { 12.0, 11.0 }, { -3.0, 1.0 }, { 6.0, 6.0 },
                  // past float's range: the nearest end, as any value past the range
                  { 1e39, 11.0 },
                  { -1e300, 1.0 } };

    for (const auto& c : snaps)
    {
        EXPECT_TRUE ((bool) ScriptChainTest::eval (p, "uph.setAutomationValue(1, " + juce::String (c.in) + ")"));
        EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (1)->getLastValue(), (float) c.out) << c.in;

        ScriptChainTest::eval (p, "uph.setAutomationValue(1, 6)");
        ScriptChainTest::eval (p, "uph.updateAutomationValues([ { \"id\": \"Snap\", \"value\": " + juce::String (c.in) + " } ], SyncNotification, false)");
        EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (1)->getLastValue(), (float) c.out) << "updated to " << c.in;
    }

    ScriptChainTest::eval (p, "uph.setAutomationValue(0, 4)");
    ScriptChainTest::eval (p, "uph.setAutomationValue(0, Math.sqrt(-1))");
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (0)->getLastValue(), 0.0f);

    for (const auto* index : { "-1", "4" })
        EXPECT_FALSE ((bool) ScriptChainTest::eval (p, "uph.setAutomationValue(" + juce::String (index) + ", 1)")) << index;
}

// A definition that cannot stand fails the call with its reason and keeps the slots there are.
TEST_F (ScriptUserPresetTest, ABadDefinitionFailsAndKeepsTheOldSlots)
{
    auto& p = addInterface (juce::String (customModel) + slotDefinitions);

    const struct
    {
        const char* definition;
        const char* error;
    } cases[] = {
        { "[ { \"ID\": \"A\", \"connections\": [ { \"automationId\": \"B\" } ] }, { \"ID\": \"B\" } ]", "Can't find automation ID for meta automation: B" },
        { "[ { \"ID\": \"A\", \"connections\": [ { \"processorId\": \"Gain\", \"parameterId\": \"NoSuch\" } ] } ]", "Can't find processor / parameter with ID Gain.NoSuch" },
        { "[ { \"ID\": \"A\", \"connections\": [ { \"processorId\": \"Gain\" } ] } ]", "unknown target type: {\"processorId\": \"Gain\"}" },
        { "[ { \"ID\": \"A\", \"min\": 2, \"max\": 2 } ]", "The range of A is empty" },
        { "[ { \"ID\": \"A\", \"min\": 3, \"max\": 1 } ]", "The range of A is empty" },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (ScriptChainTest::errorOf (p, "uph.setCustomAutomation(" + juce::String (c.definition) + ");").contains (c.error)) << c.definition;
        EXPECT_EQ (mc.presets.getNumCustomAutomationSlots(), 4) << c.definition;
    }

    ScriptChainTest::eval (p, "uph.setCustomAutomation([ { \"ID\": \"Skewed\", \"min\": 0, \"max\": 1, \"middlePosition\": 1 } ])");
    ASSERT_EQ (mc.presets.getNumCustomAutomationSlots(), 1);
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (0)->getRange().skew, 1.0f) << "a middle at the end gives no NaN skew";
}

// Without a message the values are only stored: no module, no other slot, no synchronous
// callback hears of them. With one they reach all three.
TEST_F (ScriptUserPresetTest, BulkUpdatesWithoutAMessageReachNoConnection)
{
    auto& p = addInterface (juce::String (customModel) + slotDefinitions + "Globals.calls = 0;\n"
                                                                           "uph.attachAutomationCallback(\"Gain\", function(index, value) { Globals.calls += 1; }, SyncNotification);\n");
    fx->setAttribute (norvo::GainEffect::Gain, -12.0f, juce::dontSendNotification);
    // Registering the function hands it the slot's current value once.
    mc.getGlobalVariableObject()->setProperty ("calls", 0);

    ScriptChainTest::eval (p, "uph.updateAutomationValues([ { \"id\": \"Gain\", \"value\": -6 }, { \"id\": \"Meta\", \"value\": 0.3 } ], false, false)");
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (2)->getLastValue(), -6.0f);
    EXPECT_FLOAT_EQ (fx->getAttribute (norvo::GainEffect::Gain), -12.0f);
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (0)->getLastValue(), 0.0f) << "the meta slot's target heard nothing";
    EXPECT_EQ ((int) global ("calls"), 0);

    ScriptChainTest::eval (p, "uph.updateAutomationValues([ { \"id\": \"Meta\", \"value\": 0.5 }, { \"id\": \"Gain\", \"value\": -6 } ], SyncNotification, false)");
    EXPECT_FLOAT_EQ (fx->getAttribute (norvo::GainEffect::Gain), -6.0f);
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (0)->getLastValue(), 0.5f);
    EXPECT_EQ ((int) global ("calls"), 1);

    const auto values = ScriptChainTest::eval (p, "uph.createObjectForAutomationValues()");
    EXPECT_EQ (values.size(), 4);
    EXPECT_EQ (values[2]["id"].toString(), "Gain");
    EXPECT_DOUBLE_EQ ((double) values[2]["value"], -6.0);
}

// Undo takes back exactly the slots the update named.
TEST_F (ScriptUserPresetTest, UndoRestoresTheNamedSlots)
{
    auto& p = addInterface (juce::String (customModel) + slotDefinitions);
    ScriptChainTest::eval (p, "uph.setAutomationValue(0, 2)");
    ScriptChainTest::eval (p, "uph.setAutomationValue(1, 3.5)");

    ScriptChainTest::eval (p, "uph.updateAutomationValues([ { \"id\": \"Half\", \"value\": 7 } ], SyncNotification, true)");
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (0)->getLastValue(), 7.0f);
    ScriptChainTest::eval (p, "uph.setAutomationValue(1, 6)");

    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (0)->getLastValue(), 2.0f);
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (1)->getLastValue(), 6.0f);
}

// A slot update of a handler that went with its script (compiled again) changes nothing when
// undone and does not fail, so the history keeps the step before it.
TEST_F (ScriptUserPresetTest, AnUndoneUpdateOfAHandlerThatWentKeepsTheHistory)
{
    auto& p = addInterface (juce::String (customModel) + slotDefinitions);
    auto& history = *mc.getControlUndoManager();
    std::atomic<int> before { 0 };
    history.clearUndoHistory();
    history.perform (new brindle::test::CountedStep (before));
    history.beginNewTransaction();
    ScriptChainTest::eval (p, "uph.updateAutomationValues([ { \"id\": \"Half\", \"value\": 7 } ], SyncNotification, true)");
    history.beginNewTransaction();

    const juce::WeakReference<ScriptUserPresetHandler> old (dynamic_cast<ScriptUserPresetHandler*> (ScriptChainTest::eval (p, "uph").getObject()));
    ASSERT_NE (old.get(), nullptr);
    ASSERT_TRUE (ScriptChainTest::compile (p).r.wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return old.get() == nullptr; }));

    // The manager answers true though a step failed, and drops its history then.
    while (history.canUndo() && history.undo())
        ;

    EXPECT_EQ (before.load(), 0) << "the history dropped the step before the handler's";
}

//==============================================================================
// One entry per module id, the excluded properties keep what they held when the module was
// registered; a module whose chains are empty (the gain effect's modulator chains) is taken, and
// one with a child module in a chain is refused.
TEST_F (ScriptUserPresetTest, ModuleStatesKeepOneEntryPerIdAndTheirExcludedValues)
{
    auto& chain = mc.chain->getMidiProcessorChain();
    auto* factory = chain.getFactoryType();
    auto* transposer = factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::Transposer), "Tr");
    ASSERT_TRUE (chain.getHandler()->add (transposer, nullptr));
    transposer->setAttribute (0, 3.0f, juce::dontSendNotification);

    auto* modulated = new norvo::GainEffect (&mc, "Modulated");
    mc.chain->getEffectChain().getHandler()->add (modulated, nullptr);
    auto* modChain = dynamic_cast<Chain*> (modulated->getChildProcessor (0));
    ASSERT_NE (modChain, nullptr);
    auto* modFactory = modChain->getFactoryType();
    ASSERT_TRUE (modChain->getHandler()->add (modFactory->createProcessor (modFactory->getProcessorTypeIndex (ModulatorTypeIds::Velocity), "Vel"), nullptr));

    addInterface ("Engine.addModuleStateToUserPreset(\"Tr\");\n"
                  "Engine.addModuleStateToUserPreset({ \"ID\": \"Tr\", \"RemovedProperties\": [ \"TransposeAmount\" ] });\n"
                  "Engine.addModuleStateToUserPreset(\"Gain\");\n"
                  "Engine.addModuleStateToUserPreset(\"Modulated\");\n");
    EXPECT_EQ (mc.presets.getModuleStateManager().getModuleIds(), juce::StringArray ({ "Tr", "Gain" }));

    transposer->setAttribute (0, 7.0f, juce::dontSendNotification);
    transposer->setBypassed (true, juce::dontSendNotification);
    const auto file = presetFile ("Modules");
    ASSERT_TRUE (mc.presets.saveUserPresetFile (file, false).wasOk());

    transposer->setAttribute (0, 9.0f, juce::dontSendNotification);
    transposer->setBypassed (false, juce::dontSendNotification);
    ASSERT_TRUE (mc.presets.loadUserPresetFile (file).wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return transposer->isBypassed(); }));
    EXPECT_FLOAT_EQ (transposer->getAttribute (0), 3.0f);
}

//==============================================================================
// A preset listed by name loads by that name, at once while no audio runs (before the first
// block) and with the audio suspended once it runs; a path out of the preset folder is refused.
TEST_F (ScriptUserPresetTest, ListedPresetsLoadByNameWithOrWithoutRunningAudio)
{
    auto& p = addInterface ("");
    p.setAttribute (0, 0.5f, juce::sendNotificationSync);
    const auto file = getUserPresetDirectory().getChildFile ("Bank/Soft" + UserPresetFileKeys::fileExtension);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (mc.presets.saveUserPresetFile (file, false).wasOk());
    EXPECT_EQ (juce::JSON::toString (ScriptChainTest::eval (p, "Engine.getUserPresetList()"), true), "[\"Bank/Soft\"]");
    ASSERT_TRUE (file.getSiblingFile (".Soft_temp5a1f.preset").create());
    EXPECT_EQ (juce::JSON::toString (ScriptChainTest::eval (p, "Engine.getUserPresetList()"), true), "[\"Bank/Soft\"]")
        << "a hidden file, as a save's temporary file is, is no preset of the list";

    p.setAttribute (0, 0.1f, juce::sendNotificationSync);
    ScriptChainTest::eval (p, "Engine.loadUserPreset(\"Bank/Soft\")");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.getAttribute (0) == 0.5f; })) << "no audio runs yet: the load needs no suspension";
    p.setAttribute (0, 0.1f, juce::sendNotificationSync);

    // The instance runs from now on: a load waits for the audio to be suspended.
    std::atomic<bool> running { true };
    std::thread audioThread ([&] {
        juce::AudioSampleBuffer audio (2, 512);
        juce::MidiBuffer midi;

        while (running.load())
        {
            audio.clear();
            mc.processBlockInChunks (audio, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    ScriptChainTest::eval (p, "Engine.loadUserPreset(\"../User Presets/Bank/Soft\")");
    brindle::test::runMessageLoopFor (200);
    EXPECT_FLOAT_EQ (p.getAttribute (0), 0.1f) << "a path that leaves the folder is refused";

    ScriptChainTest::eval (p, "Engine.loadUserPreset(\"Bank/Soft\")");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.getAttribute (0) == 0.5f; }));
    running.store (false);
    audioThread.join();
    EXPECT_EQ (ScriptChainTest::eval (p, "Engine.getCurrentUserPresetName()").toString(), "Soft");
}

// Semitones become a frequency ratio within an octave either way; NaN changes nothing.
TEST_F (ScriptUserPresetTest, ThePitchFactorIsClampedToAnOctave)
{
    auto& p = addInterface ("");

    const struct
    {
        const char* semitones;
        double ratio;
    } cases[] = { { "24", 2.0 }, { "12", 2.0 }, { "-24", 0.5 }, { "7", 1.4983070768766815 }, { "Math.sqrt(-1)", 1.4983070768766815 } };

    for (const auto& c : cases)
    {
        ScriptChainTest::eval (p, "Engine.setGlobalPitchFactor(" + juce::String (c.semitones) + ")");
        EXPECT_DOUBLE_EQ (mc.getGlobalPitchFactor(), c.ratio) << c.semitones;
    }

    ScriptChainTest::eval (p, "Engine.setGlobalPitchFactor(12)");
    EXPECT_DOUBLE_EQ ((double) ScriptChainTest::eval (p, "Engine.getGlobalPitchFactor()"), 12.0);
}

//==============================================================================
// The learn table goes out and back in unchanged; a value that is no list keeps it.
TEST_F (ScriptUserPresetTest, TheLearnTableSurvivesItsOwnObject)
{
    juce::ValueTree learned ("MidiAutomation");
    learned.appendChild (juce::ValueTree ("Controller", { { "Controller", 7 }, { "Processor", "Gain" }, { "MacroIndex", -1 }, { "Attribute", "Gain" }, { "Start", -50.0 }, { "End", 0.0 }, { "FullStart", -100.0 }, { "FullEnd", 0.0 }, { "Skew", 1.0 }, { "Interval", 0.0 }, { "Converter", "" }, { "Inverted", true } }),
                         nullptr);
    mc.getAutomation().restoreFromValueTree (learned);
    const auto before = mc.getAutomation().exportAsValueTree().toXmlString();
    ASSERT_EQ (mc.getAutomation().getNumEntries(), 1);

    auto& p = addInterface ("const var mah = Engine.createMidiAutomationHandler();\n");
    ScriptChainTest::eval (p, "mah.setAutomationDataFromObject(mah.getAutomationDataObject())");
    EXPECT_EQ (mc.getAutomation().exportAsValueTree().toXmlString(), before);

    ScriptChainTest::eval (p, "mah.setAutomationDataFromObject(\"not a list\")");
    EXPECT_EQ (mc.getAutomation().getNumEntries(), 1);

    ScriptChainTest::eval (p, "mah.setAutomationDataFromObject([])");
    EXPECT_EQ (mc.getAutomation().getNumEntries(), 0);
}

// The learn menu offers the numbers of a list and nothing for anything else; a function hears the
// table at once, and a value that is no function keeps the one there is.
TEST_F (ScriptUserPresetTest, TheLearnMenuTakesAListOfNumbersAndTheUpdateFunctionHearsTheTableAtOnce)
{
    auto& p = addInterface ("const var mah = Engine.createMidiAutomationHandler();\nGlobals.calls = 0;\n");
    auto& learn = mc.getAutomation();

    const struct
    {
        const char* numbers;
        int numBits, bit;
    } cases[] = { { "[]", 0, -1 }, { "74", 0, -1 }, { "[74]", 1, 74 }, { "[1, 7, 1]", 2, 7 } };

    for (const auto& c : cases)
    {
        ScriptChainTest::eval (p, "mah.setControllerNumbersInPopup(" + juce::String (c.numbers) + ")");
        EXPECT_EQ (learn.getPopupControllers().countNumberOfSetBits(), c.numBits) << c.numbers;

        EXPECT_TRUE (c.bit < 0 || learn.getPopupControllers()[c.bit]) << c.numbers;
    }

    ScriptChainTest::eval (p, "mah.setUpdateCallback(function(list) { Globals.calls += 1; Globals.size = list.length; })");
    EXPECT_EQ ((int) global ("calls"), 1);
    EXPECT_EQ ((int) global ("size"), 0);

    ScriptChainTest::eval (p, "mah.setUpdateCallback(\"text\")");
    ScriptChainTest::eval (p, "mah.setAutomationDataFromObject([])");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("calls") == 2; })) << "the first function still hears the changes";
}

// A script names the controllers on its own thread while the interface builds learn menus on the
// message thread: the menu reads the name whole, and the last one set is the one it shows.
TEST_F (ScriptUserPresetTest, TheLearnMenuShowsTheControllerNameAScriptSetsOnItsThread)
{
    auto& p = addInterface ("const var mah = Engine.createMidiAutomationHandler();\n");
    NvSlider slider ("Gain");
    slider.setup (fx, norvo::GainEffect::Gain, "Gain");

    std::atomic<bool> written { false };
    std::thread scriptThread ([&] {
        for (int i = 0; i < 200; ++i)
            ScriptChainTest::eval (p, "mah.setControllerNumberNames(\"Knob " + juce::String (i) + "\", [\"Mod\", \"Breath\"])");

        ScriptChainTest::eval (p, "mah.setControllerNumberNames(\"Pedal\", [\"Sustain\"])");
        ScriptChainTest::eval (p, "mah.setControllerNumbersInPopup([64, 11])");
        written.store (true);
    });

    int menusBuilt = 0;

    while (! written.load())
    {
        const auto m = slider.createLearnMenu();
        EXPECT_TRUE (juce::PopupMenu::MenuItemIterator (m).next());
        ++menusBuilt;
    }

    scriptThread.join();
    EXPECT_GT (menusBuilt, 0);

    const auto menu = slider.createLearnMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Learn Pedal");

    auto& learn = mc.getAutomation();
    EXPECT_EQ (learn.getControllerNames(), juce::StringArray ("Sustain"));
    EXPECT_EQ (learn.getPopupControllers().countNumberOfSetBits(), 2);
    EXPECT_TRUE (learn.getPopupControllers()[64] && learn.getPopupControllers()[11]);
}

// Ranges, inversion and the converter go out and back in; a slot beyond the eighth and a custom
// automation id that names no slot are skipped.
TEST_F (ScriptUserPresetTest, MacroConnectionsSurviveTheirOwnObject)
{
    auto* slot = mc.chain->getMacroControlData (2);
    slot->addParameter (fx, norvo::GainEffect::Gain, "Gain", ValueToTextConverter::createForMode (ValueConverterModes::Pan),
                        RangeMapping::makeRange (-100.0, 0.0), false, juce::dontSendNotification);
    slot->editParameter (0, [] (auto& d) {
        d.parameterRange = RangeMapping::makeRange (-40.0, -10.0, 0.5, 1.0);
        d.inverted = true;
    });

    auto& p = addInterface ("const var mh = Engine.createMacroHandler();\n");
    const auto before = juce::JSON::toString (ScriptChainTest::eval (p, "mh.getMacroDataObject()"), true);
    EXPECT_TRUE (before.contains ("\"converter\"")) << before;

    ScriptChainTest::execute (p,
                              "var d = mh.getMacroDataObject();\n"
                              "d.push({ \"MacroIndex\": 8, \"Processor\": \"Gain\", \"Attribute\": \"Gain\" });\n"
                              "d.push({ \"MacroIndex\": 1, \"Processor\": \"Gain\", \"Attribute\": \"NoSlot\", \"CustomAutomation\": true });\n"
                              "mh.setMacroDataFromObject(d);",
                              "0");
    EXPECT_EQ (juce::JSON::toString (ScriptChainTest::eval (p, "mh.getMacroDataObject()"), true), before);
    EXPECT_EQ (slot->getParameter (0).converter.getModeName(), ValueConverterModes::Pan);
    EXPECT_EQ (mc.chain->getMacroControlData (1)->getNumParameters(), 0);

    ScriptChainTest::eval (p, "mh.setMacroDataFromObject(\"text\")");
    EXPECT_EQ (slot->getNumParameters(), 1);
}

// A custom-automation connection keeps its own range and inversion, as a module's does.
TEST_F (ScriptUserPresetTest, ACustomAutomationConnectionKeepsItsRangeAndInversion)
{
    auto& p = addInterface (juce::String (customModel) + slotDefinitions + "const var mh = Engine.createMacroHandler();\n");

    for (const auto* custom : { "true", "false" })
    {
        const auto attribute = juce::String (custom) == "true" ? "Half" : "Gain";
        const auto processor = juce::String (custom) == "true" ? "Interface" : "Gain";
        ScriptChainTest::execute (p,
                                  "mh.setMacroDataFromObject([{ \"MacroIndex\": 0, \"Processor\": \"" + juce::String (processor)
                                      + "\", \"Attribute\": \"" + attribute + "\", \"CustomAutomation\": " + custom
                                      + ", \"FullStart\": -10, \"FullEnd\": 10, \"Start\": -4, \"End\": 6, \"Inverted\": true }]);",
                                  "0");

        auto* slot = mc.chain->getMacroControlData (0);
        ASSERT_EQ (slot->getNumParameters(), 1) << custom;
        const auto connection = slot->getParameter (0);
        EXPECT_EQ (connection.isCustomAutomation, juce::String (custom) == "true");
        EXPECT_DOUBLE_EQ (connection.parameterRange.start, -4.0) << custom;
        EXPECT_DOUBLE_EQ (connection.parameterRange.end, 6.0) << custom;
        EXPECT_TRUE (connection.inverted) << custom;
    }
}

// The function hears the list at once, then once for several changes of one message-thread turn.
TEST_F (ScriptUserPresetTest, SeveralMacroChangesInOneTurnGiveOneCallback)
{
    auto& p = addInterface ("const var mh = Engine.createMacroHandler();\nGlobals.calls = 0;\n"
                            "mh.setUpdateCallback(function(list) { Globals.calls += 1; Globals.size = list.length; });\n");
    EXPECT_EQ ((int) global ("calls"), 1);

    for (int i = 0; i < 3; ++i)
        mc.chain->getMacroControlData (i)->addParameter (fx, norvo::GainEffect::Gain, "Gain", {}, RangeMapping::makeRange (-100.0, 0.0), false);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("calls") == 2; }));
    brindle::test::runMessageLoopFor (300);
    EXPECT_EQ ((int) global ("calls"), 2);
    EXPECT_EQ ((int) global ("size"), 3);
    juce::ignoreUnused (p);
}

//==============================================================================
// Every script of the instance gets the one play-head object and sees what the others wrote.
TEST_F (ScriptUserPresetTest, ThePlayHeadIsOneObjectOfTheInstance)
{
    auto& p = addInterface ("const var playHead = Engine.getPlayHead();\nplayHead.bpmSeen = 99;\n");
    EXPECT_EQ ((int) mc.hostInfo->getProperty ("bpmSeen"), 99);
    EXPECT_EQ (ScriptChainTest::eval (p, "Engine.getPlayHead()").getDynamicObject(), mc.hostInfo.get());
}

// Data files live in the expansion's data folder: "{}" reads as an empty object, writes land
// there and a path out of it reads and writes nothing. Once the expansion is gone, every
// method gives its fallback.
TEST_F (ScriptUserPresetTest, AnExpansionReferenceStaysInsideItsFoldersAndOutlivesItsExpansion)
{
    auto& p = addInterface ("");
    const auto root = mc.root.getChildFile ("Expansions").getChildFile ("Pack");
    root.createDirectory();
    root.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Pack\"/>");
    auto expansion = std::make_unique<Expansion> (mc, root);
    ASSERT_TRUE (expansion->initialise().wasOk());

    const auto data = expansion->getSubDirectory (FileHandlerBase::AdditionalSourceCode);
    ASSERT_TRUE (data.createDirectory().wasOk());
    data.getChildFile ("empty.json").replaceWithText ("{}");
    const auto presets = expansion->getSubDirectory (FileHandlerBase::UserPresets).getChildFile ("A/B/C.preset");
    presets.getParentDirectory().createDirectory();
    presets.replaceWithText ("<Preset/>");

    auto* reference = new ScriptExpansionReference (&p, expansion.get());
    const juce::var h (reference);
    const auto run = [&] (const juce::String& expression) { return ScriptChainTest::evaluateWith (p, h, expression); };

    EXPECT_EQ (juce::JSON::toString (run ("h.loadDataFile(\"empty.json\")"), true), "{}");
    EXPECT_TRUE ((bool) run ("h.writeDataFile(\"sub/out.json\", { \"a\": [1, 2] })"));
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (data.getChildFile ("sub/out.json")), true), "{\"a\": [1, 2]}");
    EXPECT_FALSE ((bool) run ("h.writeDataFile(\"../escape.json\", {})"));
    EXPECT_FALSE (root.getChildFile ("escape.json").exists());
    EXPECT_TRUE (run ("h.loadDataFile(\"../expansion_info.xml\")").isVoid());
    EXPECT_EQ (juce::JSON::toString (run ("h.getUserPresetList()"), true), "[\"A/B/C\"]");

    // A folder whose name holds the extension keeps its name; a hidden file (a save's temporary
    // file among them) is listed nowhere.
    const auto userPresets = expansion->getSubDirectory (FileHandlerBase::UserPresets);
    userPresets.getChildFile ("Factory.presets/Soft.preset").create();
    userPresets.getChildFile ("A/.C_temp5a1f.preset").create();
    EXPECT_EQ (juce::JSON::toString (run ("h.getUserPresetList().sort()"), true), "[\"A/B/C\", \"Factory.presets/Soft\"]");

    EXPECT_EQ (run ("h.getWildcardReference(\"x.wav\")").toString(), "{EXP::Pack}x.wav");
    EXPECT_EQ ((int) run ("h.getExpansionType()"), 0);

    const juce::var notAFolder (new ScriptingObjects::ScriptFile (&p, root.getChildFile ("missing")));
    EXPECT_FALSE (reference->setSampleFolder (notAFolder));
    EXPECT_FALSE (reference->setSampleFolder ("text"));

    expansion.reset();
    EXPECT_TRUE (run ("h.getSampleMapList()").isVoid());
    EXPECT_TRUE (consoleContains (mc, "Expansion was deleted"));
    EXPECT_EQ ((int) run ("h.getExpansionType()"), -1);
    EXPECT_FALSE ((bool) run ("h.writeDataFile(\"out.json\", {})"));
    EXPECT_TRUE (run ("h.getUserPresetList()").isVoid());
    EXPECT_EQ (run ("h.getWildcardReference(\"x.wav\")").toString(), "");
}

// With file-based expansions on, the lists give the reference texts of what the expansion's
// folders hold (a sample map without its ".xml", whatever its case). Unloading takes the
// expansion off the handler's list and out of being current, and the reference still answers.
TEST_F (ScriptUserPresetTest, AnExpansionReferenceListsItsPoolsAndUnloadsItsExpansion)
{
    mc.expansionsOn = true;
    mc.expansions.setExpansionType<Expansion>();
    auto& p = addInterface ("");

    const auto root = mc.expansions.getExpansionFolder().getChildFile ("Pack");
    root.createDirectory();
    root.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Pack\"/>");

    const auto write = [&root] (const char* path) {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        return std::unique_ptr<juce::FileOutputStream> (f.createOutputStream());
    };

    juce::Image image (juce::Image::RGB, 4, 4, true);
    juce::PNGImageFormat().writeImageToStream (image, *write ("Images/a.png"));

    {
        juce::AudioBuffer<float> tone (1, 64);
        tone.clear();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (write ("AudioFiles/tone.wav").release(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, 64);
    }

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f));
    juce::MidiFile midi;
    midi.addTrack (track);
    midi.writeTo (*write ("MidiFiles/clip.mid"));

    write ("SampleMaps/Map.xml")->writeText ("<samplemap ID=\"Map\"/>", false, false, nullptr);
    write ("SampleMaps/Big.XML")->writeText ("<samplemap ID=\"Big\"/>", false, false, nullptr);

    ASSERT_TRUE (mc.expansions.scanForExpansions());
    auto* expansion = mc.expansions.getExpansionForRootFolder (root);
    ASSERT_NE (expansion, nullptr);

    // The folder scan takes "*.xml" only; the capital one comes in by its path.
    const PoolHelpers::Reference big (mc, root.getChildFile ("SampleMaps/Big.XML").getFullPathName(), FileHandlerBase::SampleMaps);
    ASSERT_TRUE (expansion->getPoolCollection()->getSampleMapPool().loadFromReference (big, PoolHelpers::FindOrLoadStrong));

    const juce::var h (new ScriptExpansionReference (&p, expansion));
    const auto list = [&] (const juce::String& method) { return juce::JSON::toString (ScriptChainTest::evaluateWith (p, h, "h." + method + "()"), true); };

    const struct
    {
        const char* method;
        const char* expected;
    } cases[] = {
        { "getSampleMapList", "[\"{EXP::Pack}Map\", \"{EXP::Pack}Big\"]" },
        { "getImageList", "[\"{EXP::Pack}a.png\"]" },
        { "getAudioFileList", "[\"{EXP::Pack}tone.wav\"]" },
        { "getMidiFileList", "[\"{EXP::Pack}clip.mid\"]" },
        { "getDataFileList", "[]" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (list (c.method), c.expected) << c.method;

    mc.expansions.setCurrentExpansion (expansion, juce::sendNotificationSync);
    ScriptChainTest::evaluateWith (p, h, "h.unloadExpansion()");
    EXPECT_FALSE (mc.expansions.getListedExpansions().contains (expansion));
    EXPECT_EQ (mc.expansions.getCurrentExpansion(), nullptr);
    EXPECT_EQ ((int) ScriptChainTest::evaluateWith (p, h, "h.getExpansionType()"), 0) << "the unloaded expansion still answers";
    EXPECT_EQ (list ("getMidiFileList"), "[\"{EXP::Pack}clip.mid\"]");
}

// The report goes to the console: a control that drives a module but is not saved is named, and
// without the custom model no script function runs.
TEST_F (ScriptUserPresetTest, TheTestReportNamesControlsThatPresetsLose)
{
    auto& chain = mc.chain->getMidiProcessorChain();
    auto* factory = chain.getFactoryType();
    ASSERT_TRUE (chain.getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::Transposer), "Tr"), nullptr));

    auto& p = addInterface ("const var other = Content.addKnob(\"Other\");\n"
                            "other.set(\"processorId\", \"Tr\");\nother.set(\"parameterId\", \"TransposeAmount\");\nother.set(\"saveInPreset\", false);\n"
                            "Engine.addModuleStateToUserPreset(\"Tr\");\n");
    ScriptChainTest::eval (p, "uph.runTest()");
    EXPECT_TRUE (consoleContains (mc, "USER PRESET TEST"));
    EXPECT_TRUE (consoleContains (mc, "WARNING: Other is connected to a processor but does not have saveInPreset enabled"));
    EXPECT_TRUE (consoleContains (mc, "WARNING: Other is connected to a processor that is restored with a module state."));
    EXPECT_TRUE (consoleContains (mc, "Module State for Tr"));
}

namespace
{
// Takes a millisecond for each block, so an export lasts, and says once it passed blocks enough
// that a change from now on comes midway through the rendered part.
class PacedEffect : public MasterEffectProcessor
{
public:
    explicit PacedEffect (ProcessorModelHost* host) : MasterEffectProcessor (host, "Paced") { finaliseEffectConstruction(); }

    juce::Identifier getType() const override { return "TestPacedFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }

    void applyEffect (juce::AudioSampleBuffer&, int, int) override
    {
        juce::Thread::sleep (1);

        if (++blocks == 100)
            midway = true;
    }

    int blocks = 0; // the rendering thread's own
    std::atomic<bool> midway { false };
};
} // namespace

// An export renders while a user preset loads or the instance is cleared on another thread. The
// export's blocks hear the script effect's knob whole: every block is the value before the load
// or clear (0.25) or the one after it (the preset's 0.5 through the interface's callback, or the
// silence of the cleared chain), never a module half restored or half gone.
TEST_F (ScriptUserPresetTest, AnExportRendersWholeBlocksWhileAUserPresetLoadsOrTheInstanceIsCleared)
{
    struct Case
    {
        const char* what;
        float after;
        std::function<void (PresetController&)> change;
    };

    const Case cases[] = {
        { "a user preset load", 0.5f,
          [] (PresetController& c) {
              c.presets.loadUserPresetFromValueTree (presetWith ({ { { "type", "ScriptSlider" }, { "id", "Knob" }, { "value", 0.5 } } }), {}, {}, false);
          } },
        { "a clear of the instance", 0.0f, [] (PresetController& c) { c.clearPreset (juce::dontSendNotification); } },
    };

    constexpr float before = 0.25f;
    constexpr int renderedLength = 10 * 44100;

    // The chain goes with a clear, once the message loop ran its deletion.
    const auto clearAndWait = [this] (juce::WeakReference<Processor>& gone) {
        mc.clearPreset (juce::dontSendNotification);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gone.get() == nullptr; }));
    };

    // the fixture's gain effect would sit behind the script effect
    juce::WeakReference<Processor> gain (fx);
    clearAndWait (gain);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        auto* effect = new JavascriptMasterEffect (&mc, "fx");
        juce::WeakReference<Processor> held (effect);
        ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (effect, nullptr));
        effect->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent ("const var K = Content.addKnob(\"K\", 0, 0);\nK.set(\"saveInPreset\", false);\nK.setValue(0.25);\n");
        effect->getSnippet (JavascriptMasterEffect::processBlockCallback)
            ->replaceAllContent ("function processBlock(channels)\n{\n\tfor (c in channels) { c *= 0.0; c += K.getValue(); }\n}\n");
        ASSERT_TRUE (ScriptChainTest::compile (*effect).r.wasOk());
        auto& front = addInterface ("const var fx = Synth.getEffect(\"fx\");\nknob.setControlCallback(function(c, v) { fx.setAttribute(fx.getAttributeIndex(\"K\"), v); });\n");
        auto* paced = new PacedEffect (&mc);
        ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (paced, nullptr));
        ScriptChainTest::execute (front, "knob.setValue(0.25);\nfx.setAttribute(fx.getAttributeIndex(\"K\"), 0.25);", "0");
        ASSERT_EQ ((double) ScriptChainTest::eval (*effect, "K.getValue()"), (double) before);

        juce::AudioSampleBuffer rendered;

        {
            const brindle::test::DeadlockWatchdog watchdog ("an export beside a preset load or clear", std::chrono::seconds (120));
            rendered = renderOfflineWhile (mc, renderedLength, [&] (const std::atomic<bool>& finished) {
                // midway through the export
                while (! paced->midway && ! finished)
                    std::this_thread::yield();

                c.change (mc);
            });
        }

        ASSERT_EQ (rendered.getNumSamples(), renderedLength);
        ASSERT_EQ (rendered.getNumChannels(), 2);

        // where the blocks turn from the value before to the one after
        int turn = renderedLength;

        for (int i = 0; i < renderedLength && turn == renderedLength; ++i)
            if (std::abs (rendered.getSample (0, i) - before) > 1.0e-6f)
                turn = i;

        if (turn < renderedLength)
        {
            EXPECT_EQ (turn % 512, 0) << "the render turned inside a block, at sample " << turn;
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < renderedLength; ++i)
                ASSERT_NEAR (rendered.getSample (ch, i), i < turn ? before : c.after, 1.0e-6f) << std::setprecision (9) << rendered.getSample (ch, i) << ", channel " << ch << ", sample " << i << ", turn at " << turn;

        // The change lands: the effect takes the preset's value, or it goes.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            return held == nullptr ? c.after == 0.0f : (double) ScriptChainTest::eval (*effect, "K.getValue()") == (double) c.after;
        }));

        clearAndWait (held);
    }
}
} // namespace norvo::test
