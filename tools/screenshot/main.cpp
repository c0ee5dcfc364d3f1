#include "frontend/FrontendEditor.h"
#include "frontend/InstanceCreation.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "patchgraph/editor/NetworkEditorWindow.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/content/ContentImagePool.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/ScriptingApiContent.h"
#include "tools/screenshot/PngFile.h"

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

juce::Result renderEditorOf (juce::AudioProcessor& processor, ScriptingApi::Content& content, const juce::File& target)
{
    if (auto r = checkImagesLoaded (content); r.failed())
        return r;

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    if (! waitForTicks (content.getUpdateDispatcher(), 2))
        return juce::Result::fail ("the interface's update dispatcher did not tick");

    return writePng (editor->createComponentSnapshot (editor->getLocalBounds()), target);
}

juce::Result renderEditor (const juce::File& target)
{
    juce::StringArray errors;
    auto processor = createInstance (getEmbeddedContent(), errors);

    if (! errors.isEmpty())
        return juce::Result::fail (errors.joinIntoString ("; "));

    auto result = juce::Result::fail ("the product has no front interface script");

    // The interface is held while it is drawn, as every reader of it holds it.
    JavascriptMidiProcessor::forFirstFrontInterface (processor.get(), [&] (JavascriptMidiProcessor& front) {
        if (auto* content = dynamic_cast<ScriptingApi::Content*> (front.getScriptingContent()))
            result = renderEditorOf (*processor, *content, target);
    });

    return result;
}
// Held for the drawing: the instance's script may let go of it meanwhile.
patchgraph::DspNetwork::Ptr findNetwork (Processor* root, const juce::String& id)
{
    Processor::Iterator<Processor> it (root);

    while (auto* p = it.getNextProcessor())
    {
        patchgraph::DspNetwork::Ptr found;

        if (auto* holder = dynamic_cast<patchgraph::DspNetwork::Holder*> (p))
            patchgraph::forEachListedNetwork (*holder, [&] (patchgraph::DspNetwork& n) {
                if (found == nullptr && n.getId() == id)
                    found = &n;
            });

        if (found != nullptr)
            return found;
    }

    return nullptr;
}

// The network's editor as the window that holds it shows it: the canvas in a zoomable
// viewport, zoomed to fit.
juce::Result renderNetwork (const juce::String& id, const juce::File& target)
{
    juce::StringArray errors;
    auto processor = createInstance (getEmbeddedContent(), errors);

    if (! errors.isEmpty())
        return juce::Result::fail (errors.joinIntoString ("; "));

    const auto network = findNetwork (processor->getMainSynthChain(), id);

    if (network == nullptr)
        return juce::Result::fail ("the product has no network '" + id + "'");

    patchgraph::NetworkEditorWindow window (network.get());
    auto* graph = window.getGraph();

    if (graph == nullptr)
        return juce::Result::fail ("the network '" + id + "' has no editor");

    // A large network is zoomed out to fit rather than drawn into a picture of any size.
    window.setSize (juce::jlimit (400, 1600, graph->getWidth() + 40), juce::jlimit (300, 1200, graph->getHeight() + 40));
    window.getViewport().zoomToFitContent();

    // The nodes' editors lay themselves out on the message thread first.
    const auto end = juce::Time::getMillisecondCounter() + 200;

    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return writePng (window.createComponentSnapshot (window.getLocalBounds()), target);
}
} // namespace

// Renders the plug-in's editor, as a host opens it for a new instance, into a PNG file; with
// --network ID the editor of that network of the instance.
int main (int argc, char** argv)
{
    const auto networkMode = argc == 4 && juce::String (argv[1]) == "--network";

    if (argc != 2 && ! networkMode)
    {
        std::fprintf (stderr, "usage: brindle-screenshot [--network ID] OUT.png\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[argc - 1]));
    const auto r = networkMode ? renderNetwork (juce::String::fromUTF8 (argv[2]), target) : renderEditor (target);

    if (r.failed())
    {
        std::fprintf (stderr, "brindle-screenshot: %s\n", r.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}
