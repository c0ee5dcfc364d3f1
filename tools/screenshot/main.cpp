#include "frontend/FrontendEditor.h"
#include "frontend/InstanceCreation.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/content/ContentImagePool.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/ScriptingApiContent.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
using namespace norvo;

constexpr int timeoutMs = 10000;

// Every picture of the interface comes from the image pool; one the pool cannot give would be
// drawn as the missing-image placeholder.
juce::Result checkImagesLoaded (ScriptingApi::Content& content)
{
    for (int i = 0; i < content.getNumComponents(); ++i)
    {
        auto* image = dynamic_cast<ScriptingApi::Content::ScriptImage*> (content.getComponent (i));

        if (image == nullptr)
            continue;

        const auto fileName = image->getScriptObjectProperty (ContentKeys::fileName).toString();
        const auto pooled = ScriptingApi::ContentImagePool::load (content, ScriptingApi::ContentImagePool::makeReference (content, fileName));

        if (pooled.getData() == nullptr || ! pooled.getData()->isValid())
            return juce::Result::fail ("the interface's image '" + image->getName().toString() + "' (" + fileName + ") is not in the image pool");
    }

    return juce::Result::ok();
}

// Returns once the dispatcher ticked this often after the call: by then it delivered what the
// editor's widgets queued while they were made, and the loop ran the calls they posted.
bool waitForTicks (UpdateDispatcher& dispatcher, int ticks)
{
    struct Tick : public UpdateDispatcher::Listener
    {
        using Listener::Listener;
        void handleDispatch() override { ++count; }
        int count = 0;
    };

    Tick tick (&dispatcher);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (int i = 0; i < ticks; ++i)
    {
        tick.requestDispatch();

        while (tick.count <= i)
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }

    return true;
}

juce::Result writePng (const juce::Image& image, const juce::File& target)
{
    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write '" + target.getFullPathName() + "': the folder does not exist");

    // Moved over the target only when complete, so a failure keeps the old picture.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;

        if (stream.failedToOpen() || ! png.writeImageToStream (image, stream))
            return juce::Result::fail ("cannot write '" + target.getFullPathName() + "': " + stream.getStatus().getErrorMessage());
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace '" + target.getFullPathName() + "'");

    return juce::Result::ok();
}

juce::Result renderEditor (const juce::File& target)
{
    juce::StringArray errors;
    auto processor = createInstance (getEmbeddedContent(), errors);

    if (! errors.isEmpty())
        return juce::Result::fail (errors.joinIntoString ("; "));

    auto* front = JavascriptMidiProcessor::getFirstFrontInterfaceProcessor (processor.get());
    auto* content = front != nullptr ? dynamic_cast<ScriptingApi::Content*> (front->getScriptingContent()) : nullptr;

    if (content == nullptr)
        return juce::Result::fail ("the product has no front interface script");

    if (auto r = checkImagesLoaded (*content); r.failed())
        return r;

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());

    if (! waitForTicks (content->getUpdateDispatcher(), 2))
        return juce::Result::fail ("the interface's update dispatcher did not tick");

    return writePng (editor->createComponentSnapshot (editor->getLocalBounds()), target);
}
} // namespace

// Renders the plug-in's editor, as a host opens it for a new instance, into a PNG file.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: brindle-screenshot OUT.png\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    if (auto r = renderEditor (target); r.failed())
    {
        std::fprintf (stderr, "brindle-screenshot: %s\n", r.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}
