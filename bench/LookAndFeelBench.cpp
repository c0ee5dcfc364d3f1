// One frame of 200 knobs and 200 combo boxes painted into one image through the interface's
// global look-and-feel. Baseline: the same widgets drawn by the framework's own LookAndFeel_V4.
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int numEach = 200;
constexpr int columns = 10;

struct Panel : public juce::Component
{
    explicit Panel (juce::LookAndFeel& laf)
    {
        for (int i = 0; i < numEach; ++i)
        {
            // The vector stores pointers, so when it grows the sliders stay at their addresses and
            // the panel's child references remain valid.
            auto* s = sliders.emplace_back (std::make_unique<juce::Slider> ("Knob " + juce::String (i))).get();
            s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            // Every third knob runs from -1 to 1, the others from 0 to 1. The range is set before
            // the value because a slider clamps its value to the current range.
            s->setRange (i % 3 == 0 ? -1.0 : 0.0, 1.0);
            // Values step through sixteenths and fit both ranges: knob 20 gets 3/16, or 0.1875.
            s->setValue ((double) (i % 17) / 16.0, juce::dontSendNotification);
            s->setBounds ((i % columns) * 128, (i / columns) * 48, 128, 48);
            addAndMakeVisible (*s);

            auto* c = boxes.emplace_back (std::make_unique<juce::ComboBox> ("Box " + juce::String (i))).get();
            c->addItemList ({ "Low", "Mid", "High" }, 1);
            // Item ids start at 1, since a combo box takes 0 to mean no selection; the remainder 0
            // to 2 is therefore shifted by one.
            c->setSelectedId (i % 3 + 1, juce::dontSendNotification);
            c->setBounds ((i % columns) * 128, 960 + (i / columns) * 28, 128, 28);
            addAndMakeVisible (*c);
        }

        // Twenty rows of knobs, 48 high, fill the first 960 pixels and twenty rows of boxes, 28
        // high, the next 560, for 1280 by 1520 in all.
        setSize (columns * 128, 960 + 560);
        // The children set no look-and-feel of their own, so they find this one through their
        // parent.
        setLookAndFeel (&laf);
    }

    ~Panel() override { setLookAndFeel (nullptr); }

    std::vector<std::unique_ptr<juce::Slider>> sliders;
    std::vector<std::unique_ptr<juce::ComboBox>> boxes;
};

template <typename LookAndFeelType>
void paintFrames (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Declared before the panel, so it outlives the panel that points to it.
    LookAndFeelType laf;
    Panel panel (laf);
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());

    // The first frame settles the knobs' text boxes; the frames timed are the steady ones.
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    // Each frame counts as 400 items, one per widget.
    state.SetItemsProcessed (state.iterations() * 2 * numEach);
}

void BM_GlobalLookAndFeelFrame (benchmark::State& state)
{
    paintFrames<norvo::GlobalNorvoLookAndFeel> (state);
}
BENCHMARK (BM_GlobalLookAndFeelFrame)->Unit (benchmark::kMicrosecond);

void BM_FrameworkLookAndFeelFrameBaseline (benchmark::State& state)
{
    paintFrames<juce::LookAndFeel_V4> (state);
}
BENCHMARK (BM_FrameworkLookAndFeelFrameBaseline)->Unit (benchmark::kMicrosecond);
} // namespace
