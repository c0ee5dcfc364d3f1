#pragma once

#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/GlobalServer.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "engine/core/controller/CodeHandler.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

namespace norvo::test
{
/** An instance as the plug-in is one: global settings with a device driver, a project folder
    below a temporary root, and a web server that works as soon as it has a base address. */
class HostedController : public AudioProcessorDriver,
                         public SynthTestController,
                         public ResourceHost
{
public:
    HostedController() { server.setInitialised(); }

    // The scripts go before the server they reach, as in the plug-in.
    ~HostedController() override
    {
        shutdownBackgroundThreads();
        chain.reset();
        root.deleteRecursively();
    }

    FileHandlerBase* getProjectFileHandler() override { return &project; }
    GlobalServer* getGlobalServer() override { return &server; }
    FileHandlerBase* getCurrentExpansion() override { return currentExpansion; }
    void showMessageWindow (const juce::String& title, const juce::String& text, int) override
    {
        messageWindows.add (title + ": " + text);

        if (whileShowing)
            whileShowing();
    }

    juce::StringArray messageWindows;
    std::function<void()> whileShowing;
    FileHandlerBase* currentExpansion = nullptr;

    juce::File root { juce::File::createTempFile ("hosted-project") };
    brindle::test::TestFileHandler project { *this, root };
    GlobalServer server;
};

/** Script processors in a hosted instance, with the home folder in a scratch folder. */
class HostedScriptTest : private ScriptModuleTypesRegistered,
                         public ::testing::Test
{
protected:
    HostedScriptTest() { mc.prepareToPlay (44100.0, 512); }

    ~HostedScriptTest() override
    {
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    // A script processor whose onInit is the text, compiled.
    JavascriptMidiProcessor& addScript (const juce::String& onInit = {})
    {
        auto& chain = mc.chain->getMidiProcessorChain();
        auto* factory = chain.getFactoryType();
        auto* p = dynamic_cast<JavascriptMidiProcessor*> (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Script"));
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        p->getSnippet (JavascriptMidiProcessor::onInit)->replaceAllContent (onInit);
        const auto r = ScriptChainTest::compile (*p);
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        return *p;
    }

    juce::var eval (JavascriptProcessor& p, const juce::String& expression) { return ScriptChainTest::eval (p, expression); }

    // Runs statements in the script's engine; a failure fails the test.
    void run (JavascriptProcessor& p, const juce::String& statements)
    {
        const auto r = p.getScriptEngine()->execute (statements);
        EXPECT_TRUE (r.wasOk()) << statements << ": " << r.getErrorMessage();
    }

    // Whether the console got a line with that text, waiting for it on the message loop.
    bool consoleHas (const juce::String& text) { return norvo::test::consoleHas (mc, text); }

    brindle::test::ScratchHome home;
    HostedController mc;
};
} // namespace norvo::test
