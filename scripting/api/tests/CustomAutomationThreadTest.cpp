#include "engine/core/controller/LockHelpers.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/UserPresetHandler.h"
#include "scripting/api/ScriptUserPresetHandler.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/ThisOfCalls.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
/** An instance whose user-preset handler the script objects reach, as the plug-in's. */
class PresetHost : public SynthTestController,
                   public ResourceHost
{
public:
    FileHandlerBase* getProjectFileHandler() override { return nullptr; }
    UserPresetHandler* getUserPresetHandler() override { return &presets; }

    UserPresetHandler presets { *this, *chain, "1.0.0" };
};

const char* const slotDefinitions = "uph.setCustomAutomation([\n"
                                    "  { \"ID\": \"Half\", \"min\": 0, \"max\": 10, \"middlePosition\": 5 },\n"
                                    "  { \"ID\": \"Snap\", \"min\": 1, \"max\": 11, \"stepSize\": 2.5 },\n"
                                    "  { \"ID\": \"Gain\", \"min\": -100, \"max\": 0, \"connections\": [ { \"processorId\": \"Gain\", \"parameterId\": \"Gain\" } ] },\n"
                                    "  { \"ID\": \"Meta\", \"connections\": [ { \"automationId\": \"Half\" } ] } ])";

class CustomAutomationThreadTest : private ScriptModuleTypesRegistered,
                                   public ::testing::Test
{
protected:
    CustomAutomationThreadTest()
    {
        mc.prepareToPlay (44100.0, 512);
        mc.chain->getEffectChain().getHandler()->add (new norvo::GainEffect (&mc, "Gain"), nullptr);
    }

    ~CustomAutomationThreadTest() override
    {
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    PresetHost mc;
};

bool isPresetHandler (const juce::var& v)
{
    return dynamic_cast<ScriptUserPresetHandler*> (v.getObject()) != nullptr;
}
} // namespace

// The script's thread lets go of a user preset handler while another thread sets a slot it
// follows synchronously: the function sees the handler whole, never one in its end.
TEST_F (CustomAutomationThreadTest, ASynchronousAutomationFunctionCalledWhileTheScriptLetsGoOfItsHandlerSeesItWhole)
{
    auto& p = ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(),
                                                     "const var uph = Engine.createUserPresetHandler();\n"
                                                     "uph.setUseCustomUserPresetModel(function(o) {}, function(n) { return {}; }, false);\n"
                                                         + juce::String (slotDefinitions) + ";\n");
    const CallsSeen::Ptr calls (new CallsSeen (isPresetHandler));
    auto released = ScriptChainTest::eval (p, "Engine.createUserPresetHandler()");
    auto* h = dynamic_cast<ScriptUserPresetHandler*> (released.getObject());
    ASSERT_NE (h, nullptr);

    // Let go of last first: the held end is the second function's.
    h->attachAutomationCallback ("Snap", juce::var (new ThisProbe (calls)), 911);
    h->attachAutomationCallback ("Half", juce::var (new HoldsTheObjectsEnd (calls)), 911);
    const auto snap = mc.presets.getCustomAutomationData (mc.presets.getCustomAutomationIndex ("Snap"));
    ASSERT_NE (snap, nullptr);

    // Stands for the script's thread letting go of its last count of the handler.
    LetGoElsewhere scriptsWork (released, *calls);

    snap->setValue (6.0f, dispatch::DispatchType::sendNotificationSync);
    scriptsWork.join();

    EXPECT_TRUE (calls->called.load());
    EXPECT_EQ (calls->seen.load(), 1) << "the call found no handler, or one in its end";
}

// An audio thread that sets slots while the script defines them again and again never frees a
// table: the last definition takes the value that is sent after the load.
TEST_F (CustomAutomationThreadTest, RedefiningSlotsUnderLoadKeepsTheAudioThreadSafe)
{
    auto& p = ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(),
                                                     "const var uph = Engine.createUserPresetHandler();\n"
                                                     "uph.setUseCustomUserPresetModel(function(o) {}, function(n) { return {}; }, false);\n"
                                                         + juce::String (slotDefinitions) + ";\n");
    std::atomic<bool> stop { false };

    std::thread setter ([&] {
        while (! stop.load())
            mc.presets.setCustomAutomationValue (1, 6.0f);
    });

    for (int i = 0; i < 50; ++i)
        ScriptChainTest::eval (p, slotDefinitions);

    stop.store (true);
    setter.join();

    mc.presets.setCustomAutomationValue (1, 8.5f);
    EXPECT_FLOAT_EQ (mc.presets.getCustomAutomationData (1)->getLastValue(), 8.5f);
}
// A synchronous automation callback that attaches another one for its own slot runs to its end;
// the next change reaches the new one.
TEST_F (CustomAutomationThreadTest, ASynchronousCallbackThatReplacesItselfRunsToItsEnd)
{
    auto& p = ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(),
                                                     "const var uph = Engine.createUserPresetHandler();\n"
                                                     "uph.setUseCustomUserPresetModel(function(o) {}, function(n) { return {}; }, false);\n"
                                                         + juce::String (slotDefinitions)
                                                         + ";\nGlobals.log = [];\n"
                                                           "uph.attachAutomationCallback(\"Snap\", function(i, v) {\n"
                                                           "  Globals.log.push(v);\n"
                                                           "  uph.attachAutomationCallback(\"Snap\", function(i, v) { Globals.log.push(-v); }, SyncNotification);\n"
                                                           "  Globals.log.push(\"end\");\n"
                                                           "}, SyncNotification);\n");

    for (const char* value : { "6", "8.5" })
        ScriptChainTest::eval (p, "uph.updateAutomationValues([ { \"id\": \"Snap\", \"value\": " + juce::String (value) + " } ], SyncNotification, false)");

    EXPECT_EQ (ScriptChainTest::eval (p, "Globals.log.join(\",\")").toString(), "6.0,end,-8.5");
}

// A run outside the script lock (a synchronous function on the message thread) lets go of the
// handler's last variable while its post-load function waits on the scripting pool: the queued
// call sees the handler whole, never one in its end.
TEST_F (CustomAutomationThreadTest, APostLoadFunctionQueuedWhileARunElsewhereLetsGoOfItsHandlerSeesItWhole)
{
    auto& p = ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(),
                                                     "const var uph = Engine.createUserPresetHandler();\n"
                                                     "uph.setUseCustomUserPresetModel(function(o) {}, function(n) { return {}; }, false);\n"
                                                         + juce::String (slotDefinitions)
                                                         + ";\nGlobals.handler = Engine.createUserPresetHandler();\n");
    const CallsSeen::Ptr calls (new CallsSeen (isPresetHandler));

    {
        auto* h = dynamic_cast<ScriptUserPresetHandler*> (ScriptChainTest::eval (p, "Globals.handler").getObject());
        ASSERT_NE (h, nullptr);
        h->attachAutomationCallback ("Half", juce::var (new HoldsTheObjectsEnd (calls)), 912);
        h->setPostCallback (juce::var (new ThisProbe (calls)));
    }

    std::atomic<bool> locked { false }, runReturned { false };

    // Stands for the script's thread at work: the queued call waits until the handler is in its
    // end, or the run that let go of it returned.
    std::thread scriptsWork ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        locked = true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! calls->inEnd.load() && ! runReturned.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
    });

    while (! locked.load())
        std::this_thread::yield();

    auto* h = dynamic_cast<ScriptUserPresetHandler*> (ScriptChainTest::eval (p, "Globals.handler").getObject());
    ASSERT_NE (h, nullptr);
    h->presetLoaded (juce::File());

    std::thread elsewhere ([&] {
        ScriptChainTest::eval (p, "Globals.handler = undefined");
        runReturned = true;
    });

    elsewhere.join();
    scriptsWork.join();

    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (! calls->called.load() && juce::Time::getMillisecondCounter() < end)
        std::this_thread::yield();

    EXPECT_TRUE (calls->called.load());
    EXPECT_EQ (calls->seen.load(), 1) << "the queued call found no handler, or one in its end";
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// A pre-load function that waits inside its call until the test lets it return.
struct HeldInsideTheCall : public ThisProbe
{
    HeldInsideTheCall (CallsSeen::Ptr s, const std::atomic<bool>& r) : ThisProbe (std::move (s)), mayReturn (r) {}

    juce::Result callWithArguments (NorvoJavascriptEngine& e, const juce::var::NativeFunctionArgs& args, juce::var* result) override
    {
        ThisProbe::callWithArguments (e, args, result);
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! mayReturn.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        return juce::Result::ok();
    }

    const std::atomic<bool>& mayReturn;
};
} // namespace

// Another thread takes the pre-load function away and lets go of the handler's last variable while
// the load's listener walk is inside that function: the handler ends there, inside the walk, and
// the walk hands the preset on.
TEST_F (CustomAutomationThreadTest, AHandlerLetGoOfWhileItsPreLoadFunctionRunsEndsInsideTheLoadsWalk)
{
    auto& p = ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(), "Globals.handler = Engine.createUserPresetHandler();\n");
    auto released = ScriptChainTest::eval (p, "Globals.handler");
    ScriptChainTest::execute (p, "Globals.handler = undefined;", "0");
    auto* h = dynamic_cast<ScriptUserPresetHandler*> (released.getObject());
    ASSERT_NE (h, nullptr);
    const juce::WeakReference<ConstScriptingObject> weak (h);

    const CallsSeen::Ptr calls (new CallsSeen (isPresetHandler));
    std::atomic<bool> mayReturn { false };
    h->setPreCallback (juce::var (new HeldInsideTheCall (calls, mayReturn)));

    std::thread elsewhere ([&] {
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! calls->called.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        h->setPreCallback (juce::var());
        released = juce::var();
        mayReturn = true;
    });

    const juce::ValueTree preset ("Preset", { { "Name", "Kept" } });
    const auto loaded = mc.presets.preprocessPresetTree (preset, juce::File());
    elsewhere.join();

    EXPECT_EQ (calls->seen.load(), 1) << "the function found no handler";
    EXPECT_EQ (loaded["Name"].toString(), "Kept");
    EXPECT_EQ (weak.get(), nullptr) << "the handler outlived its last count";
}
} // namespace norvo::test
