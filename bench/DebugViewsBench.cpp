// Twenty 30 ms ticks of the debugger's live views, each tick read and painted: a stack view of
// 3 members x 20 elements whose values all change, and the map of a script's broadcaster of 50
// items whose values change, each against repainting a plain component of the same size as often.
#include "bench/InterfaceHost.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "scripting/content/ScriptComponent.h"
#include "norvoscript/fixobj/Factory.h"
#include "norvoscript/fixobj/Stack.h"
#include "panels/debug/BroadcasterMap.h"
#include "panels/debug/StackViewer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int ticksPerRun = 20;
// Has to equal the number of listeners mapScript adds, 25 + 25, because MapHost::readyFor compares
// the map's size with it.
constexpr int numMapItems = 50;

// The cheapest opaque paint, a single fill, used as the baseline for both views.
struct Filled : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

// Makes a new Graphics for each paint, so no clip or colour carries over from the last one. The
// image is the caller's and is reused, which keeps its allocation out of the timing.
void paintInto (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}

// items_per_second counts ticks: a tick takes 1e6 / items_per_second microseconds.
void perTick (benchmark::State& state)
{
    // One iteration runs 20 ticks, so 10 iterations count as 200 items.
    state.SetItemsProcessed (state.iterations() * ticksPerRun);
}

// Builds a stack of 20 elements with an integer, a floating-point and a boolean member. The
// returned var holds the reference to the stack, so the caller has to keep it for as long as it
// uses the object inside.
juce::var makeStack (norvo::NorvoJavascriptEngine& engine)
{
    auto* prototype = new juce::DynamicObject();
    prototype->setProperty ("a", 0);
    prototype->setProperty ("b", 0.5);
    prototype->setProperty ("c", false);
    juce::var factory (new norvo::fixobj::Factory (nullptr, &engine, juce::var (prototype)));
    auto stack = dynamic_cast<norvo::fixobj::Factory*> (factory.getObject())->createArray (20, true);
    auto* s = dynamic_cast<norvo::fixobj::Stack*> (stack.getObject());
    // The same number as the element count passed to createArray, so change the two together.
    s->position = 20;
    return stack;
}

void BM_StackViewerTicks (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    norvo::NorvoJavascriptEngine engine;
    const auto stackValue = makeStack (engine);
    // A plain reference into stackValue. The viewer is declared after both and so is destroyed
    // before the stack and the engine.
    auto& stack = *dynamic_cast<norvo::fixobj::Stack*> (stackValue.getObject());
    norvo::fixobj::Stack::Viewer viewer (stack);
    juce::Image image (juce::Image::ARGB, viewer.getWidth(), viewer.getHeight(), true);
    int counter = 0;

    for (auto _ : state)
    {
        for (int t = 0; t < ticksPerRun; ++t)
        {
            ++counter;

            // Writes 20 elements x 3 members = 60 values per tick. These writes are part of the
            // measured time; the plain baseline has no counterpart for them.
            for (auto* e : stack.elements)
                for (auto* item : stack.layoutItems)
                    item->writeValue (e->data, counter);

            // Run by hand ahead of the paint, so each paint follows a fresh read of the stack.
            viewer.timerCallback();
            paintInto (viewer, image);
        }
    }

    perTick (state);
}
BENCHMARK (BM_StackViewerTicks)->Unit (benchmark::kMicrosecond);

// Half the items are component-property targets of their own knob, half script callbacks of
// their own array of three numbers, so the map shows property rows and array displays.
const juce::String mapScript = "Content.makeFrontInterface(600, 400);\n"
                               "const var bc = Engine.createBroadcaster({\"id\": \"map\", \"args\": [\"component\", \"property\", \"value\"]});\n"
                               "const var data = [];\n"
                               "for (i = 0; i < 25; i++)\n"
                               "{\n"
                               "    var k = Content.addKnob(\"Knob\" + i, (i % 5) * 130, Math.floor(i / 5) * 50);\n"
                               "    k.set(\"text\", \"Knob \" + i);\n"
                               "    bc.addComponentPropertyListener(k, [\"text\", \"enabled\"], \"props\" + i, function(index, p, v) {});\n"
                               "}\n"
                               "for (i = 0; i < 25; i++)\n"
                               "{\n"
                               "    data.push([i, 0, 0]);\n"
                               "    bc.addListener(data[i], \"values\" + i, function(c, p, v) {});\n"
                               "}\n"
                               "Globals.bc = bc;\n"
                               "Globals.data = data;\n";

// The interface, its broadcaster and the map the debugger shows of it.
struct MapHost : public brindle::bench::InterfaceHost
{
    // The script leaves its broadcaster and data array in Globals, which is how this constructor
    // reaches them. If the script failed or the broadcaster isn't there, map stays null and
    // readyFor reports it.
    MapHost() : InterfaceHost (mapScript)
    {
        if (! ok)
            return;

        auto* globals = mc.getGlobalVariableObject();
        broadcaster = dynamic_cast<norvo::ScriptingObjects::ScriptBroadcaster*> (globals->getProperty ("bc").getObject());
        // Copying a var that holds an array shares the array, so later writes through data reach
        // the one the script's listeners were given.
        data = globals->getProperty ("data");

        if (broadcaster != nullptr)
            map = std::make_unique<norvo::BroadcasterMap> (*broadcaster);
    }

    // Has to be checked before map is used. On false the benchmark is already marked as failed,
    // and the caller must return without entering its timing loop.
    bool readyFor (benchmark::State& state) const
    {
        if (map != nullptr && map->getColumns().size() == numMapItems)
            return true;

        state.SkipWithError ("the broadcaster map did not build");
        return false;
    }

    // Not owned. The map is built on this object, and as the last member it is destroyed first,
    // ahead of data and the base class.
    norvo::ScriptingObjects::ScriptBroadcaster* broadcaster = nullptr;
    juce::var data;
    std::unique_ptr<norvo::BroadcasterMap> map;
};

void BM_BroadcasterMapTicks (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    MapHost host;

    if (! host.readyFor (state))
        return;

    auto& map = *host.map;
    auto& updater = *host.mc.getGlobalUIUpdater();
    juce::Image image (juce::Image::ARGB, map.getWidth(), map.getHeight(), true);
    int counter = 0;

    for (auto _ : state)
    {
        for (int t = 0; t < ticksPerRun; ++t)
        {
            ++counter;

            // Odd ticks set false and even ticks set true, so the property flips on every tick
            // instead of being set to the value it already has.
            for (int i = 0; i < host.content->getNumComponents(); ++i)
                host.content->getComponent (i)->setScriptObjectProperty ("enabled", (counter & 1) == 0);

            // Changes the middle number of each array: after tick 7, item 3 holds [3, 7, 0]. The
            // getArray checks skip anything that isn't an array.
            if (auto* arrays = host.data.getArray())
                for (auto& a : *arrays)
                    if (auto* values = a.getArray())
                        values->set (1, counter);

            // one pooled tick: the map and every body it holds
            updater.timerCallback();
            paintInto (map, image);
        }
    }

    perTick (state);
}
BENCHMARK (BM_BroadcasterMapTicks)->Unit (benchmark::kMicrosecond);

// Paints as often as the live views do but changes no values and runs no timers, so it gives the
// bare cost of filling that area.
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
    // Written out by hand, so it has to be updated if the size of the viewer in
    // BM_StackViewerTicks changes. The map's baseline below measures its size instead.
    plainRepaint (state, 332, 384);
}
BENCHMARK (BM_PlainComponentOfTheStackViewSize)->Unit (benchmark::kMicrosecond);

void BM_PlainComponentOfTheMapSize (benchmark::State& state)
{
    // Declared outside the block so that the size outlives the host. The block destroys the host
    // and its GUI initialiser before plainRepaint creates an initialiser of its own.
    int width = 0, height = 0;

    {
        const juce::ScopedJuceInitialiser_GUI gui;
        const MapHost host;

        if (! host.readyFor (state))
            return;

        width = host.map->getWidth();
        height = host.map->getHeight();
    }

    plainRepaint (state, width, height);
}
BENCHMARK (BM_PlainComponentOfTheMapSize)->Unit (benchmark::kMicrosecond);
} // namespace
