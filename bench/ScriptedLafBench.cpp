#include "bench/InterfaceHost.h"

#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/content/graphics/GraphicsObject.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <array>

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

// The look-and-feel object a script left in Globals.laf, or null with the benchmark skipped.
ScriptingObjects::ScriptedLookAndFeel* scriptLookAndFeelOf (brindle::bench::BasicInterfaceHost<>& host, benchmark::State& state)
{
    if (! host.ok)
    {
        state.SkipWithError ("compile failed");
        return nullptr;
    }

    auto* object = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (host.mc.getGlobalVariableObject()->getProperty ("laf").getObject());

    if (object == nullptr)
        state.SkipWithError ("the script made no look-and-feel object");

    return object;
}

void BM_ScriptedLafDrawToggle (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::BasicInterfaceHost<> host (lafScript);
    auto* object = scriptLookAndFeelOf (host, state);

    if (object == nullptr)
        return;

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

//==============================================================================
// One frame of an interface with 100 rotary knobs whose look a script draws: each knob's
// properties are built, the script function records into the knob's kept Graphics object and
// the recording is replayed into the knob's image. The baseline draws the same 100 knobs with
// the toolkit's default look. Items are single knob drawings.
constexpr int numKnobs = 100;
constexpr int knobSize = 48;

const char* const knobScript = "Globals.knob = function(g, obj) {\n"
                               "  g.setColour(0xFF333333);\n"
                               "  g.fillEllipse(obj.area);\n"
                               "  g.setColour(0xFFFFFFFF);\n"
                               "  g.drawEllipse(obj.area, 2.0);\n"
                               "  g.fillRect([obj.area[2] * 0.5 - 1.0, 4.0, 2.0, obj.area[3] * 0.5 * obj.valueNormalized]);\n"
                               "};\n"
                               "Globals.laf = Content.createLocalLookAndFeel();\n"
                               "Globals.laf.registerFunction(\"drawRotarySlider\", Globals.knob);\n";

struct Knobs
{
    Knobs()
    {
        for (int i = 0; i < numKnobs; ++i)
        {
            auto& s = sliders[(size_t) i];
            s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            s.setRange (0.0, 1.0);
            s.setValue (i / (double) numKnobs, juce::dontSendNotification);
            s.setSize (knobSize, knobSize);
        }
    }

    void drawFrame (juce::LookAndFeel& laf, juce::Image& image)
    {
        for (auto& s : sliders)
        {
            juce::Graphics g (image);
            const auto pos = (float) s.valueToProportionOfLength (s.getValue());
            laf.drawRotarySlider (g, 0, 0, knobSize, knobSize, pos, 2.5f, 8.5f, s);
        }
    }

    std::array<juce::Slider, numKnobs> sliders;
};

void BM_ScriptedKnobFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::BasicInterfaceHost<> host (knobScript);
    auto* object = scriptLookAndFeelOf (host, state);

    if (object == nullptr)
        return;

    ScriptingObjects::LocalLaf laf (*object);
    Knobs knobs;
    juce::Image image (juce::Image::ARGB, knobSize, knobSize, true);

    for (auto _ : state)
        knobs.drawFrame (laf, image);

    if (object->hasFailed())
        state.SkipWithError (object->getErrorMessage().toRawUTF8());

    state.SetItemsProcessed (state.iterations() * numKnobs);
}
BENCHMARK (BM_ScriptedKnobFrame)->Unit (benchmark::kMicrosecond);

void BM_DefaultKnobFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    GlobalNorvoLookAndFeel laf;
    Knobs knobs;
    juce::Image image (juce::Image::ARGB, knobSize, knobSize, true);

    for (auto _ : state)
        knobs.drawFrame (laf, image);

    state.SetItemsProcessed (state.iterations() * numKnobs);
}
BENCHMARK (BM_DefaultKnobFrame)->Unit (benchmark::kMicrosecond);
} // namespace
