#include "bench/InterfaceHost.h"

#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/content/graphics/GraphicsObject.h"
#include "scripting/content/laf/ScriptedLaf.h"

#include <benchmark/benchmark.h>

// A toggle drawn through a registered look-and-feel function, as every repaint of a scripted
// widget does it (locks tried, property object built, the function called with its kept
// Graphics object, the recording committed and replayed into the widget's image), against
// WeakCallbackHolder::callSync of the same function with a Graphics object and an empty
// property object, whose recording is dropped each time.

namespace
{
using namespace norvo;

const char* const lafScript = "Globals.f = function(g, obj) { g.fillAll(0xFFFF0000); };\n"
                              "Globals.laf = Content.createLocalLookAndFeel();\n"
                              "Globals.laf.registerFunction(\"drawToggleButton\", Globals.f);\n";

void BM_ScriptedLafDrawToggle (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::BasicInterfaceHost<> host (lafScript);

    if (! host.ok)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    auto* object = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (host.mc.getGlobalVariableObject()->getProperty ("laf").getObject());

    if (object == nullptr)
    {
        state.SkipWithError ("the script made no look-and-feel object");
        return;
    }

    ScriptingObjects::LocalLaf laf (*object);
    juce::ToggleButton button;
    button.setSize (20, 20);
    juce::Image image (juce::Image::ARGB, 20, 20, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        laf.drawToggleButton (g, button, false, false);
    }

    if (object->hasFailed())
        state.SkipWithError (object->getErrorMessage().toRawUTF8());
}
BENCHMARK (BM_ScriptedLafDrawToggle)->Unit (benchmark::kMicrosecond);

void BM_ScriptedLafCallSync (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::BasicInterfaceHost<> host (lafScript);

    if (! host.ok)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    const auto f = host.mc.getGlobalVariableObject()->getProperty ("f");
    WeakCallbackHolder holder (host.processor, ScriptingObjects::getScriptEngineOf (host.processor), f, 2);
    ScriptingObjects::GraphicsObject::Ptr graphics (new ScriptingObjects::GraphicsObject (host.processor, nullptr));
    const juce::var arguments[2] = { juce::var (graphics.get()), juce::var (new juce::DynamicObject()) };

    for (auto _ : state)
    {
        holder.callSync (arguments, 2);
        graphics->getRecordingHandler().clearRecording();
    }
}
BENCHMARK (BM_ScriptedLafCallSync)->Unit (benchmark::kMicrosecond);
} // namespace
