// 200 knobs of connected node parameters following their live values: one 30 ms tick (every
// value moved, every knob's ring timer) and one paint of all of them into an image, against
// the same number of plain JUCE rotary sliders set to the same values.
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/editor/ParameterSlider.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace patchgraph;
namespace Keys = NetworkKeys;

constexpr int numKnobs = 200;
constexpr int columns = 20;

void placeInGrid (juce::Component& parent, juce::Component& c, int i)
{
    parent.addAndMakeVisible (c);
    c.setBounds ((i % columns) * 100, (i / columns) * 66, 100, 66);
}

double valueAt (int tick, int knob)
{
    return 1.0 + std::sin ((double) (tick + knob) * 0.3);
}

// One tick per iteration: moveTo sets every value for the tick, then all of them are painted.
template <typename MoveTo>
void tickAndPaint (benchmark::State& state, juce::Component& parent, MoveTo moveTo)
{
    juce::Image target (juce::Image::ARGB, parent.getWidth(), parent.getHeight(), true);
    juce::Graphics g (target);
    int tick = 0;

    for (auto _ : state)
    {
        ++tick;

        for (int i = 0; i < numKnobs; ++i)
            moveTo (i, valueAt (tick, i));

        parent.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (50, 30));
    }
}

void BM_ParameterKnobsTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    test::TestFactory::install();
    norvo::test::TestController mc;
    test::TestHolder holder (mc);

    auto root = test::makeChain ("root", {});

    for (int i = 0; i < numKnobs; ++i)
        root.getChildWithName (Keys::Nodes).appendChild (test::makeAutomated (test::makeNode ("core.test_gain", "g" + juce::String (i)), "Gain"), nullptr);

    auto* network = new DspNetwork (&holder, test::makeNetworkTree ("root", root), false);
    holder.addNetwork (network);
    holder.setActiveNetwork (network);

    juce::Component parent;
    parent.setSize (columns * 100, (numKnobs / columns) * 66);
    juce::OwnedArray<ParameterSlider> knobs;

    for (int i = 0; i < numKnobs; ++i)
        placeInGrid (parent, *knobs.add (new ParameterSlider (network->getNodeWithId ("g" + juce::String (i)), 0)), i);

    tickAndPaint (state, parent, [&] (int i, double v) {
        knobs[i]->getParameter()->setValueAsync (v);
        knobs[i]->timerCallback();
    });

    knobs.clear();
    holder.clearAllNetworks();
}
BENCHMARK (BM_ParameterKnobsTick)->Unit (benchmark::kMillisecond);

void BM_JuceSlidersTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::Component parent;
    parent.setSize (columns * 100, (numKnobs / columns) * 66);
    juce::OwnedArray<juce::Slider> sliders;

    for (int i = 0; i < numKnobs; ++i)
    {
        auto* s = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
        s->setRange (0.0, 2.0);
        placeInGrid (parent, *s, i);
    }

    tickAndPaint (state, parent, [&] (int i, double v) { sliders[i]->setValue (v, juce::dontSendNotification); });
}
BENCHMARK (BM_JuceSlidersTick)->Unit (benchmark::kMillisecond);
} // namespace
