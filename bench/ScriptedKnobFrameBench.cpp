/*
 * Times the same set of sliders drawn through two look-and-feel objects that share one drawing
 * path, so the gap between the results is the cost of the look. For the scripted one, the host
 * runs a script that leaves its look-and-feel object in Globals, from where C++ fetches and wraps
 * it. Errors raised while drawing are looked for once the loop has ended.
 */
#include "bench/InterfaceHost.h"

#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <array>

// One frame of an interface with 100 rotary knobs whose look a script draws: each knob's
// properties are built, the script function records into the knob's kept Graphics object and
// the recording is replayed into the knob's image. The baseline draws the same 100 knobs with
// the toolkit's default look. Items are single knob drawings.

namespace
{
using namespace norvo;

constexpr int numKnobs = 100;
constexpr int knobSize = 48;

// The last rectangle is the pointer, centred and growing with the value: in an area 48 wide and
// high, a normalised value of 0.5 gives x 23, width 2 and height 12. The results are kept in
// Globals so that C++ can find the object by name.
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
            // Spreads the values so that the knobs differ: knob 0 is at 0, knob 25 at 0.25 and the
            // last at 0.99.
            s.setValue (i / (double) numKnobs, juce::dontSendNotification);
            s.setSize (knobSize, knobSize);
        }
    }

    // Draws the knobs over each other at the origin of one knob-sized image, so the image's size
    // does not grow with their number.
    void drawFrame (juce::LookAndFeel& laf, juce::Image& image)
    {
        for (auto& s : sliders)
        {
            // A new context for each knob keeps colour and clip settings from carrying over to the
            // next.
            juce::Graphics g (image);
            const auto pos = (float) s.valueToProportionOfLength (s.getValue());
            // The angles are in radians, a sweep of 6: knob 25 has a position of 0.25, which lies
            // at 4.0.
            laf.drawRotarySlider (g, 0, 0, knobSize, knobSize, pos, 2.5f, 8.5f, s);
        }
    }

    std::array<juce::Slider, numKnobs> sliders;
};

void BM_ScriptedKnobFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::BasicInterfaceHost<> host (knobScript);

    if (! host.ok)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    // The cast gives null both when the property is missing and when it holds another kind of
    // object.
    auto* object = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (host.mc.getGlobalVariableObject()->getProperty ("laf").getObject());

    if (object == nullptr)
    {
        state.SkipWithError ("the script made no look-and-feel object");
        return;
    }

    ScriptingObjects::LocalLaf laf (*object);
    Knobs knobs;
    // Made once and reused, so allocating it is not timed.
    juce::Image image (juce::Image::ARGB, knobSize, knobSize, true);

    for (auto _ : state)
        knobs.drawFrame (laf, image);

    // A failing script function would make the frames look cheap, so its error replaces the
    // result.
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
