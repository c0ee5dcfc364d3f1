// The script Graphics object of a panel. Replay: a recorded picture of 500 calls (fills,
// ellipses, lines, rounded boxes) drawn into 400 × 300; baseline: the same 500 calls made on
// juce::Graphics directly. Recording: a paint routine making 500 drawLine calls, published;
// baseline: the same routine calling an empty native method of the same object 500 times.
#include "bench/InterfaceHost.h"
#include "scripting/content/ScriptPanel.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

constexpr int width = 400, height = 300, numCalls = 500;

// Four calls a round for 125 rounds make the 500 of numCalls, which has to follow any change here.
// The colour stays opaque: the largest step, 124 × 2000 = 248000, fits in the lower 24 bits and
// leaves the alpha byte at FF.
const char* pictureRoutine = "P.setPaintRoutine(function(g) {\n"
                             "    for (i = 0; i < 125; i++) {\n"
                             "        g.setColour(0xFF000000 + i * 2000);\n"
                             "        g.fillRect([i * 3, i * 2, 40, 30]);\n"
                             "        g.fillEllipse([i * 2, i, 30, 20]);\n"
                             "        g.drawLine(0, i * 3, i * 2, 300, 1.5);\n"
                             "    }\n"
                             "});\n";

// Has to mirror pictureRoutine shape for shape, or the two timings no longer cover the same
// drawing. From i = 121 on the rectangles cross the right edge (121 × 3 + 40 = 403 against a width
// of 400) and are clipped.
void drawPictureDirectly (juce::Graphics& g)
{
    for (int i = 0; i < 125; ++i)
    {
        g.setColour (juce::Colour ((juce::uint32) (0xFF000000 + i * 2000)));
        g.fillRect (juce::Rectangle<float> ((float) i * 3.0f, (float) i * 2.0f, 40.0f, 30.0f));
        g.fillEllipse (juce::Rectangle<float> ((float) i * 2.0f, (float) i, 30.0f, 20.0f));
        // The script's drawLine takes both x coordinates first: (0, i × 2) to (i × 3, 300).
        g.drawLine (0.0f, (float) i * 2.0f, (float) i * 3.0f, 300.0f, 1.5f);
    }
}

// Puts the given routine after the lines that create P, so that it can refer to it. panel stays
// null when the script fails or component 0 is no panel, and callers have to check that before
// they call paint().
struct GraphicsHost : public brindle::bench::InterfaceHost
{
    explicit GraphicsHost (const juce::String& routine)
        : InterfaceHost ("const P = Content.addPanel(\"P\", 0, 0);\nP.set(\"width\", 400);\nP.set(\"height\", 300);\n" + routine)
    {
        if (ok && content != nullptr)
            panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (content->getComponent (0));
    }

    // Runs the paint routine once with the panel's graphics object as its argument, then flushes
    // the recording so that a replay can pick it up. args refers to noThis and argument without
    // copying them, so both have to be locals that outlive the call. The flush also follows a
    // script error, which the caller finds in the returned result.
    juce::Result paint()
    {
        auto& g = panel->getGraphics();
        juce::var argument (static_cast<juce::ReferenceCountedObject*> (&g));
        const juce::var noThis;
        const juce::var::NativeFunctionArgs args (noThis, &argument, 1);
        auto r = juce::Result::ok();
        processor->getScriptEngine()->callFunctionWithErrorHandling (panel->getPaintRoutine(), args, &r);
        g.getRecordingHandler().flush();
        return r;
    }

    ScriptingApi::Content::ScriptPanel* panel = nullptr;
};

// The paint() in the check below leaves one recorded picture, and the loop replays that same
// picture on every pass.
void BM_GraphicsReplayOf500Calls (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    GraphicsHost host (pictureRoutine);

    if (host.panel == nullptr || host.paint().failed())
    {
        state.SkipWithError ("the paint routine failed");
        return;
    }

    juce::Component view;
    view.setBounds (0, 0, width, height);
    // The software image type gives both drawing benchmarks the same JUCE software renderer.
    juce::Image target (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (target);

    for (auto _ : state)
    {
        DrawActions::Handler::Iterator it (&host.panel->getGraphics().getRecordingHandler());
        it.render (g, view);
    }

    state.SetItemsProcessed (state.iterations() * numCalls);
}
BENCHMARK (BM_GraphicsReplayOf500Calls)->Unit (benchmark::kMicrosecond);

void BM_Direct500CallsOnJuceGraphics (benchmark::State& state)
{
    juce::Image target (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (target);

    for (auto _ : state)
        drawPictureDirectly (g);

    state.SetItemsProcessed (state.iterations() * numCalls);
}
BENCHMARK (BM_Direct500CallsOnJuceGraphics)->Unit (benchmark::kMicrosecond);

// Both recording benchmarks run through here, so the script loop, the arguments and the flush are
// common to them and the difference lies in the method called.
void runRecording (benchmark::State& state, const char* call)
{
    juce::ScopedJuceInitialiser_GUI gui;
    GraphicsHost host (juce::String ("P.setPaintRoutine(function(g) {\n    for (i = 0; i < 500; i++)\n        ") + call + ";\n});\n");

    if (host.panel == nullptr)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    // Has to be added before the first paint() below, where the routine may call it; the 5 matches
    // the arguments passed.
    host.panel->getGraphics().addFunction ("doNothing", 5, [] (ApiClass&, const juce::var*) -> juce::var { return {}; });

    for (auto _ : state)
        if (host.paint().failed())
            state.SkipWithError ("the paint routine failed");

    state.SetItemsProcessed (state.iterations() * numCalls);
}

void BM_GraphicsRecordingOf500Calls (benchmark::State& state)
{
    runRecording (state, "g.drawLine(i, i + 10, 5, 20, 1)");
}
BENCHMARK (BM_GraphicsRecordingOf500Calls)->Unit (benchmark::kMicrosecond);

void BM_500CallsOfAnEmptyMethodOfTheGraphicsObject (benchmark::State& state)
{
    runRecording (state, "g.doNothing(i, i + 10, 5, 20, 1)");
}
BENCHMARK (BM_500CallsOfAnEmptyMethodOfTheGraphicsObject)->Unit (benchmark::kMicrosecond);
} // namespace
