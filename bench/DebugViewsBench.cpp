// Twenty 30 ms ticks of the debugger's live views, each tick read and painted: a stack view of
// 3 members x 20 elements whose values all change, and a column of 50 property rows of a
// broadcaster map whose values change, each against repainting a plain component of the same
// size as often.
#include "scripting/engine/fixobj/Factory.h"
#include "scripting/engine/fixobj/Stack.h"
#include "ui/panels/debug/BroadcasterMapItems.h"
#include "ui/panels/debug/StackViewer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int ticksPerRun = 20;
constexpr int numMapItems = 50;

struct Filled : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

void paintInto (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}

// items_per_second counts ticks: a tick takes 1e6 / items_per_second microseconds.
void perTick (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * ticksPerRun);
}

juce::var makeStack (norvo::NorvoJavascriptEngine& engine)
{
    auto* prototype = new juce::DynamicObject();
    prototype->setProperty ("a", 0);
    prototype->setProperty ("b", 0.5);
    prototype->setProperty ("c", false);
    juce::var factory (new norvo::fixobj::Factory (nullptr, &engine, juce::var (prototype)));
    auto stack = dynamic_cast<norvo::fixobj::Factory*> (factory.getObject())->createArray (20, true);
    auto* s = dynamic_cast<norvo::fixobj::Stack*> (stack.getObject());
    s->position = 20;
    return stack;
}

void BM_StackViewerTicks (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    norvo::NorvoJavascriptEngine engine;
    const auto stackValue = makeStack (engine);
    auto& stack = *dynamic_cast<norvo::fixobj::Stack*> (stackValue.getObject());
    norvo::fixobj::Stack::Viewer viewer (stack);
    juce::Image image (juce::Image::ARGB, viewer.getWidth(), viewer.getHeight(), true);
    int counter = 0;

    for (auto _ : state)
    {
        for (int t = 0; t < ticksPerRun; ++t)
        {
            ++counter;

            for (auto* e : stack.elements)
                for (auto* item : stack.layoutItems)
                    item->writeValue (e->data, counter);

            viewer.timerCallback();
            paintInto (viewer, image);
        }
    }

    perTick (state);
}
BENCHMARK (BM_StackViewerTicks)->Unit (benchmark::kMicrosecond);

void BM_BroadcasterMapRowsTicks (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    int counter = 0;
    juce::Component column;
    juce::OwnedArray<norvo::LiveUpdateVarBody> rows;
    int y = 0;

    for (int i = 0; i < numMapItems; ++i)
    {
        auto* r = rows.add (new norvo::LiveUpdateVarBody (nullptr, "value", [&counter, i] { return juce::var (counter + i); }));
        r->setBounds (0, y, 160, r->getPreferredHeight());
        y += r->getHeight();
        column.addAndMakeVisible (r);
    }

    column.setSize (160, y);
    juce::Image image (juce::Image::ARGB, column.getWidth(), column.getHeight(), true);

    for (auto _ : state)
    {
        for (int t = 0; t < ticksPerRun; ++t)
        {
            ++counter;

            for (auto* r : rows)
                r->timerCallback();

            paintInto (column, image);
        }
    }

    perTick (state);
}
BENCHMARK (BM_BroadcasterMapRowsTicks)->Unit (benchmark::kMicrosecond);

void plainRepaint (benchmark::State& state, int width, int height)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Filled plain;
    plain.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
        for (int t = 0; t < ticksPerRun; ++t)
            paintInto (plain, image);

    perTick (state);
}

void BM_PlainComponentOfTheStackViewSize (benchmark::State& state)
{
    plainRepaint (state, 332, 384);
}
BENCHMARK (BM_PlainComponentOfTheStackViewSize)->Unit (benchmark::kMicrosecond);

void BM_PlainComponentOfTheMapColumnSize (benchmark::State& state)
{
    plainRepaint (state, 160, numMapItems * 32);
}
BENCHMARK (BM_PlainComponentOfTheMapColumnSize)->Unit (benchmark::kMicrosecond);
} // namespace
