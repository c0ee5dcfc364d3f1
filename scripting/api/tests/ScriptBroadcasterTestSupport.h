#pragma once

#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
using ScriptingObjects::ScriptBroadcaster;

/** Runs the script's code on the audio thread, as a realtime callback would, and checks that the
    registration it calls is refused there with the script's error and leaves b's items alone. */
inline void expectRegistrationRefusedOnTheAudioThread (MainController& mc, WorkerThread& audio, JavascriptProcessor& script,
                                                       ScriptBroadcaster& b, const char* call, const char* code)
{
    const auto targets = b.getTargets();
    const auto sources = b.getSources();
    auto r = juce::Result::ok();

    audio.run ([&] {
        mc.getKillStateHandler().registerAudioThread();
        script.getScriptEngine()->evaluate (code, &r);
    });

    EXPECT_TRUE (r.getErrorMessage().contains (juce::String ("Broadcaster.") + call + " can't be called from the audio thread"))
        << r.getErrorMessage();
    EXPECT_EQ (b.getTargets(), targets);
    EXPECT_EQ (b.getSources(), sources);
}

/** A script effect in the master chain whose onInit a test replaces to make broadcasters. */
class ScriptBroadcasterTest : public ScriptChainTest
{
protected:
    juce::Result run (const juce::String& code)
    {
        script->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent ("Globals.log = [];\n" + code);
        const auto r = compile (*script).r;

        if (r.failed())
            ADD_FAILURE() << r.getErrorMessage();

        return r;
    }

    ScriptBroadcaster* broadcaster (const char* name = "b")
    {
        return dynamic_cast<ScriptBroadcaster*> (global (name).getObject());
    }

    // The broadcaster "b" of one value, whose script listener pushes each value it is sent onto
    // Globals.log; null where the script failed.
    ScriptBroadcaster* broadcasterThatLogs()
    {
        if (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                 "Globals.b.addListener(0, \"cb\", function(v) { Globals.log.push(v); });")
                .failed())
            return nullptr;

        return broadcaster();
    }

    juce::String log() { return juce::JSON::toString (global ("log"), true); }

    int logSize()
    {
        auto l = global ("log");
        return l.isArray() ? l.getArray()->size() : 0;
    }

    bool consoleContains (const juce::String& text) { return consoleHas (mc, text); }

    // Waits until every job queued for the scripting thread before this call has run.
    void drainScriptingThread()
    {
        std::atomic<bool> reached { false };
        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, script, [&reached] (JavascriptProcessor*) {
            reached = true;
            return juce::Result::ok();
        });
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return reached.load(); }, 5000));
    }

    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};

} // namespace norvo::test
