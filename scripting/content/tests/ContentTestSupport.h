#pragma once

#include "engine/resources/tests/PoolTestSupport.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptComponent.h"

#include <atomic>
#include <functional>

namespace norvo::test
{
/** The test stand-in for a component type: a named type with a plain value. Labels keep their
    stored texts; a component asked to can throw a text while it restores. */
class TestComponent : public ScriptingApi::Content::ScriptComponent
{
public:
    TestComponent (ScriptingApi::Content& c, const juce::Identifier& componentName, int x, int y, const juce::Identifier& t)
        : ScriptComponent (c, componentName, x, y), type (t)
    {
        setMethod ("getName", [this] (const juce::var::NativeFunctionArgs&) { return juce::var (getName().toString()); });
    }

    juce::Identifier getObjectName() const override { return type; }
    bool keepsTextValues() const override { return type == ComponentTypeIds::ScriptLabel; }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        if (throwWhileRestoring)
            throw juce::String ("broken restore");

        ScriptComponent::restoreFromValueTree (v);
    }

    void preRecompileCallback() override
    {
        ++numPreRecompileCalls;
        ScriptComponent::preRecompileCallback();
    }

    juce::Identifier type;
    bool throwWhileRestoring = false;
    int numPreRecompileCalls = 0;
};

// Waits for a console line of the instance that contains the text.
bool consoleContains (MainController& mc, const juce::String& text, int timeoutMs = 2000);

/** An offline render of that many samples as the export makes one, with the given work done on
    another thread while it runs (told once the render finished); answers the rendered channels. */
juce::AudioSampleBuffer renderOfflineWhile (MainController& mc, int numSamples,
                                            const std::function<void (const std::atomic<bool>& finished)>& meanwhile);

/** Script processors with an interface of the built-in component types. */
class ContentTest : public ScriptChainTest
{
protected:
    ContentTest();
    ~ContentTest() override;

    // From now on knobs, buttons and labels are test components (the built-in types come back
    // with the next test).
    static void useTestComponents();

    static ScriptingApi::Content& content (JavascriptMidiProcessor& p);
    static ScriptingApi::Content::ScriptComponent* component (JavascriptMidiProcessor& p, const char* name);
    static TestComponent* testComponent (JavascriptMidiProcessor& p, const char* name);

    bool consoleShows (const juce::String& text, int timeoutMs = 2000) { return consoleContains (mc, text, timeoutMs); }

    /** Runs remove on a builder's thread and read on this one, again and again until the removal
        returned. */
    static void readWhileABuilderRemoves (const std::function<void()>& remove, const std::function<void()>& read);
};

/** An instance whose project folder holds the resource pools. */
class PooledController : public SynthTestController,
                         public ResourceHost
{
public:
    ~PooledController() override { root.deleteRecursively(); }
    FileHandlerBase* getProjectFileHandler() override { return &project; }

    juce::File root { juce::File::createTempFile ("content-pools") };
    brindle::test::TestFileHandler project { *this, root };
};

/** Interface scripts of the built-in component types on an instance with pools. */
class PooledContentTest : public ::testing::Test
{
protected:
    PooledContentTest();
    ~PooledContentTest() override;

    // A script processor with this onInit text, compiled.
    JavascriptMidiProcessor& addInterface (const juce::String& onInit);

    // The image as a PNG in the project's image folder; its full path, quoted for a script.
    juce::String writeImage (const juce::String& fileName, const juce::Image& image);
    static juce::Image filledImage (int width, int height, juce::Colour colour);

    bool consoleShows (const juce::String& text) { return consoleContains (mc, text); }

    static ScriptingApi::Content::ScriptComponent* component (JavascriptMidiProcessor& p, const char* name);
    static juce::var eval (JavascriptProcessor& p, const juce::String& expression) { return ScriptChainTest::eval (p, expression); }

    PooledController mc;
};
} // namespace norvo::test
