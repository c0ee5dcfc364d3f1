/*
 * Supports the content tests with an offline render, a console wait and two fixtures. Both
 * fixtures install the static content factory when constructed and reset it when destroyed, so
 * interfaces are compiled in between. The lookups go from a processor to its content, then to a
 * component by name. Two helpers run work on a second thread to overlap it with a render or with
 * reads on the calling thread.
 */
#include "scripting/content/tests/ContentTestSupport.h"

#include "engine/core/controller/CodeHandler.h"
#include "engine/modules/render/AudioRendererBase.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
juce::AudioSampleBuffer renderOfflineWhile (MainController& mc, int numSamples,
                                            const std::function<void (const std::atomic<bool>& finished)>& meanwhile)
{
    juce::AudioSampleBuffer rendered;
    juce::WaitableEvent done;
    std::atomic<bool> finished { false };

    DebugRenderer renderer (mc, [&] (const juce::AudioSampleBuffer& b) {
        // The samples are copied before the flag and the signal, so whoever sees either finds the
        // copy complete.
        rendered.makeCopyOf (b);
        finished = true;
        done.signal();
    });

    auto* events = new NorvoEventBuffer();
    NorvoEvent e (NorvoEvent::Type::NoteOff, 60, 0);
    // numSamples enters the render only through this time stamp.
    e.setTimeStamp (numSamples);
    events->addEvent (e);
    renderer.eventBuffers.add (events);
    renderer.initAfterFillingEventBuffer();

    std::thread other ([&] { meanwhile (finished); });
    // Joined before the wait below, so meanwhile has to return by itself; it can poll finished to
    // stop. A render that ends first is not missed, as the event stays signalled until waited for.
    other.join();

    EXPECT_TRUE (done.wait (60000)) << "the render never finished";
    renderer.waitForThreadToExit (10000);
    return rendered;
}

ContentTest::ContentTest()
{
    ScriptingApi::Content::installFactory();
}

void ContentTest::useTestComponents()
{
    for (const auto* t : { &ComponentTypeIds::ScriptSlider, &ComponentTypeIds::ScriptButton, &ComponentTypeIds::ScriptLabel })
    {
        // Copied into the lambda, because the creator is called long after this loop has ended.
        const auto type = *t;
        ScriptingApi::Content::setComponentCreator (type, [type] (ScriptingApi::Content& c, const juce::Identifier& name, int x, int y) {
            return new TestComponent (c, name, x, y, type);
        });
    }
}

ContentTest::~ContentTest()
{
    ProcessorWithScriptingContent::setContentFactory ({});
}

ScriptingApi::Content& ContentTest::content (JavascriptMidiProcessor& p)
{
    return *dynamic_cast<ScriptingApi::Content*> (p.getScriptingContent());
}

ScriptingApi::Content::ScriptComponent* ContentTest::component (JavascriptMidiProcessor& p, const char* name)
{
    return content (p).getComponentWithName (name);
}

TestComponent* ContentTest::testComponent (JavascriptMidiProcessor& p, const char* name)
{
    // Null for a component that another creator made, so useTestComponents() has to run before the
    // script that adds it compiles.
    return dynamic_cast<TestComponent*> (component (p, name));
}

bool consoleContains (MainController& mc, const juce::String& text, int timeoutMs)
{
    return brindle::test::runMessageLoopUntil ([&] {
        // Searches the whole history on each pass, so a line logged before the call counts too.
        for (const auto& m : mc.getConsoleHandler().getHistory())
            if (m.text.contains (text))
                return true;

        return false;
    },
                                               timeoutMs);
}

//==============================================================================
PooledContentTest::PooledContentTest()
{
    ScriptModuleCreators::registerAll();
    ScriptingApi::Content::installFactory();
    mc.prepareToPlay (44100.0, 512);
}

PooledContentTest::~PooledContentTest()
{
    // Stops script work while mc and the factory still exist; mc is destroyed only after this
    // body.
    if (auto* t = mc.getScriptingThread())
        t->stopAndFlush();

    ProcessorWithScriptingContent::setContentFactory ({});
}

JavascriptMidiProcessor& PooledContentTest::addInterface (const juce::String& onInit)
{
    return ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(), onInit);
}

juce::Image PooledContentTest::filledImage (int width, int height, juce::Colour colour)
{
    // Left uncleared, since the next line fills every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

juce::String PooledContentTest::writeImage (const juce::String& fileName, const juce::Image& image)
{
    const auto file = mc.project.getSubDirectory (FileHandlerBase::Images).getChildFile (fileName);
    // FileOutputStream appends to an existing file, so an old picture would otherwise stay in
    // front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    return "\"" + file.getFullPathName() + "\"";
}

ScriptingApi::Content::ScriptComponent* PooledContentTest::component (JavascriptMidiProcessor& p, const char* name)
{
    return dynamic_cast<ScriptingApi::Content*> (p.getScriptingContent())->getComponentWithName (name);
}
void ContentTest::readWhileABuilderRemoves (const std::function<void()>& remove, const std::function<void()>& read)
{
    std::atomic<bool> removed { false };
    std::thread builder ([&] {
        remove();
        // Set only after remove returned, so reads span the whole removal; if it returns before
        // the first check, read never runs.
        removed = true;
    });

    while (! removed.load())
        read();

    builder.join();
}
} // namespace norvo::test
