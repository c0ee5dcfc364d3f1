// The content view: one dispatcher tick that brings 500 property changes to 500 wrappers, a
// rebuild of a view of 200 components (also while another thread sets their positions without
// pause), and an interface of n and 10 n built-in components restored from a stored tree and
// shown, whose time should grow about tenfold.
// Baseline: the same 500 property sets on the same component trees without a view listening.
#include "bench/InterfaceHost.h"
#include "scripting/content/ScriptComponent.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace
{
using namespace norvo;
using Content = ScriptingApi::Content;

// Ties the pieces together: the creator is registered under it, the tree nodes carry it as their
// type, and BenchComponent reports it as its object name.
const juce::Identifier benchType ("BenchWidget");

// A wrapper of the base's common properties only, on a plain widget.
struct BenchWrapper : public ScriptCreatedComponentWrapper
{
    BenchWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
    {
        // The widget must exist before initAllProperties, which brings the component's properties
        // to it.
        component = std::make_unique<juce::Component> (getScriptComponent()->getName().toString());
        initAllProperties();
    }

    using ScriptCreatedComponentWrapper::updateComponent;
    // Declaring this override alone would hide the base's other updateComponent overloads; the
    // using declaration above keeps them visible.
    void updateComponent() override {}
};

// Links the two ends of the path: the creator in ViewHost makes it from a tree node, and a view
// asks it for the wrapper to show.
struct BenchComponent : public Content::ScriptComponent
{
    using ScriptComponent::ScriptComponent;
    juce::Identifier getObjectName() const override { return benchType; }

    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int componentIndex) override
    {
        return new BenchWrapper (view, componentIndex);
    }
};

// Stamps the time when the dispatcher reaches it; the dispatcher keeps the order of requests.
struct TimeStamp : public UpdateDispatcher::Listener
{
    using UpdateDispatcher::Listener::Listener;
    void handleDispatch() override { when = std::chrono::steady_clock::now(); }
    // Empty until the dispatch has happened, so it also serves as the flag the benchmark waits on.
    std::optional<std::chrono::steady_clock::time_point> when;
};

// An interface of n bench components, rebuilt from its property tree as a restored one is.
struct ViewHost : public brindle::bench::InterfaceHost
{
    // Registers the creator first, because the rebuild at the end has to turn nodes of benchType
    // into components. The front interface is 600 by 400, the size the views are given too.
    explicit ViewHost (int numComponents) : InterfaceHost ("Content.makeFrontInterface(600, 400);")
    {
        Content::setComponentCreator (benchType, [] (Content& c, const juce::Identifier& name, int x, int y) {
            return new BenchComponent (c, name, x, y);
        });

        if (! ok || content == nullptr)
            return;

        for (int i = 0; i < numComponents; ++i)
        {
            juce::ValueTree c (ContentKeys::Component);
            c.setProperty (ContentKeys::type, benchType.toString(), nullptr);
            c.setProperty (ContentKeys::id, "W" + juce::String (i), nullptr);
            // Lays out 20 components per row in cells of 30 by 16, so that W45 sits at x 150, y
            // 32. With 500 components the last row starts at y 384 and still ends inside the 400
            // pixels of height.
            c.setProperty (ContentKeys::x, (i % 20) * 30, nullptr);
            c.setProperty (ContentKeys::y, (i / 20) * 16, nullptr);
            c.setProperty (ContentKeys::width, 28, nullptr);
            c.setProperty (ContentKeys::height, 14, nullptr);
            content->contentPropertyTree.appendChild (c, nullptr);
        }

        content->rebuildComponentsFromValueTree();
        // Turns false when the rebuild made more or fewer components than there are nodes, which
        // lets a benchmark skip instead of timing a partial interface.
        ok = content->getNumComponents() == numComponents;
    }
};

// Serves both as the size of the interface and as the number of sets per round; setEveryX indexes
// components 0 to 499, so its content must hold at least that many.
constexpr int numChanges = 500;

void setEveryX (Content& content, int round)
{
    // The value of a given component moves on by one each round, so a set differs from that of the
    // round before: component 499 gets 0 in round 1 and 1 in round 2.
    for (int i = 0; i < numChanges; ++i)
        content.getComponent (i)->setScriptObjectProperty (ContentKeys::x, (round + i) % 500, juce::sendNotification);
}

// Brackets the deliveries with two stamps, one requested before the 500 sets and one after. As the
// dispatcher keeps the order of requests, the time between the stamps covers the deliveries and
// leaves out the sets themselves.
void BM_ViewTickDeliveringPropertyChanges (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ViewHost host (numChanges);

    if (! host.ok)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    ScriptContentComponent view (host.processor);
    view.setSize (600, 400);
    auto& dispatcher = host.content->getUpdateDispatcher();
    int round = 0;

    for (auto _ : state)
    {
        // New stamps for each iteration start out empty; a stamp kept from the last round would
        // end the wait below at once.
        TimeStamp first (&dispatcher), last (&dispatcher);
        first.requestDispatch();
        setEveryX (*host.content, ++round);
        last.requestDispatch();

        // This thread is the message thread, so dispatching waits until the loop here is run. It
        // runs in slices of 1 ms until the last stamp is set; idle time before the first stamp or
        // after the last is not counted.
        while (! last.when.has_value())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        // The library expects seconds here, and uses the value because the registration asks for
        // manual time.
        state.SetIterationTime (std::chrono::duration<double> (*last.when - *first.when).count());
    }
}
BENCHMARK (BM_ViewTickDeliveringPropertyChanges)->UseManualTime()->Unit (benchmark::kMicrosecond);

// Runs the same setEveryX on the same kind of host, but creates no view and does not run the
// message loop while timing.
void BM_PropertySetsWithoutViewBaseline (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ViewHost host (numChanges);

    if (! host.ok)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    int round = 0;

    for (auto _ : state)
        setEveryX (*host.content, ++round);
}
BENCHMARK (BM_PropertySetsWithoutViewBaseline)->Unit (benchmark::kMicrosecond);

// Hands the same content to one view again and again, so an iteration covers replacing the
// previous wrappers as well as making new ones. The view's construction is left out of the timing,
// and the counter shows how many wrappers the last rebuild produced.
void timeRebuilds (benchmark::State& state, JavascriptMidiProcessor& module, Content& content)
{
    ScriptContentComponent view (&module);
    view.setSize (600, 400);

    for (auto _ : state)
        view.setNewContent (&content);

    state.counters["widgets"] = view.getNumWrappers();
}

void BM_ViewRebuildOf200Components (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ViewHost host (200);

    if (! host.ok)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    timeRebuilds (state, *host.processor, *host.content);
}
BENCHMARK (BM_ViewRebuildOf200Components)->Unit (benchmark::kMillisecond);

// The same rebuild while another thread sets the components' positions without pause, as a
// script's timer that animates them does; the second row has no writer, to compare.
void BM_ViewRebuildOf200ComponentsWithABusyWriter (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ViewHost host (200);

    if (! host.ok)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    // With argument 0 the flag starts out false, so the thread ends without a write and the
    // counter shows 0.
    std::atomic<bool> writing { state.range (0) != 0 };
    std::atomic<long> writes { 0 };
    std::thread writer ([&] {
        // Visits the 200 components in turn, five times per cycle of 1000. Component 0 gets x 0,
        // 200, 400, 100 and 300 before starting over, so successive writes to a component differ.
        for (int i = 0; writing.load(); i = (i + 1) % 1000)
        {
            host.content->getComponent (i % 200)->setScriptObjectProperty (ContentKeys::x, i % 500, juce::sendNotification);
            writes.fetch_add (1);
        }
    });

    timeRebuilds (state, *host.processor, *host.content);
    // The flag must be cleared before the join, or the writer would loop forever. The join must
    // come before the end of the function: the thread uses host and both atomics by reference, and
    // destroying a joinable std::thread terminates the program.
    writing = false;
    writer.join();
    state.counters["writes"] = benchmark::Counter ((double) writes.load(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ViewRebuildOf200ComponentsWithABusyWriter)->ArgName ("writer")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

// The same rebuild with the slider type's own wrappers: module-bound knobs with their range,
// style, colours and look-and-feel.
void BM_ViewRebuildOf200Knobs (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // Places ten knobs per row, 60 pixels apart and 20 pixels down: K37 lands at x 420, y 60. The
    // count is checked below because the components come from the script's loop here, not from a
    // tree.
    brindle::bench::InterfaceHost host ("Content.makeFrontInterface(600, 400);\n"
                                        "for (i = 0; i < 200; i++)\n"
                                        "    Content.addKnob(\"K\" + i, (i % 10) * 60, Math.floor(i / 10) * 20);\n");

    if (! host.ok || host.content == nullptr || host.content->getNumComponents() != 200)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    timeRebuilds (state, *host.processor, *host.content);
}
BENCHMARK (BM_ViewRebuildOf200Knobs)->Unit (benchmark::kMillisecond);

// Panels, each holding the knobs, buttons and labels that follow it, as a stored tree brings them.
void BM_RestoreAndShowInterface (benchmark::State& state)
{
    // Builds the stored tree once, outside the timing. An iteration then covers copying it into
    // the content, making the components, and creating, filling and destroying a view.
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::InterfaceHost host ("Content.makeFrontInterface(600, 400);");

    if (! host.ok || host.content == nullptr)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    const auto numComponents = (int) state.range (0);
    juce::ValueTree stored (ContentKeys::ContentProperties);
    juce::ValueTree panel;

    for (int i = 0; i < numComponents; ++i)
    {
        static const char* const types[] = { "ScriptPanel", "ScriptSlider", "ScriptButton", "ScriptLabel" };
        juce::ValueTree c (ContentKeys::Component);
        // Each tenth node is a panel, and the nine after it cycle through the other types: i = 3
        // gives a slider, 4 a button and 5 a label.
        c.setProperty (ContentKeys::type, types[i % 10 == 0 ? 0 : 1 + i % 3], nullptr);
        c.setProperty (ContentKeys::id, "C" + juce::String (i), nullptr);
        c.setProperty (ContentKeys::x, (i % 10) * 50, nullptr);
        c.setProperty (ContentKeys::y, 5, nullptr);
        c.setProperty (ContentKeys::width, 48, nullptr);
        c.setProperty (ContentKeys::height, 20, nullptr);

        if (i % 10 == 0)
        {
            // Replaces the child-sized bounds set above. A panel of 500 by 30 holds its nine
            // children, whose last one ends at x 498 and y 25, and the panels follow each other
            // every 32 pixels.
            c.setProperty (ContentKeys::width, 500, nullptr);
            c.setProperty (ContentKeys::height, 30, nullptr);
            c.setProperty (ContentKeys::y, (i / 10) * 32, nullptr);
            stored.appendChild (c, nullptr);
            // A ValueTree is a handle to shared data, so children appended through panel end up in
            // the node already stored.
            panel = c;
        }
        else
        {
            // The parent is recorded twice, by its id in this property and by nesting the node in
            // the panel. This relies on a panel coming first, which i = 0 guarantees.
            c.setProperty (ContentKeys::parentComponent, panel[ContentKeys::id], nullptr);
            panel.appendChild (c, nullptr);
        }
    }

    for (auto _ : state)
    {
        // Without this the nodes of the last iteration would remain and the tree would grow with
        // each round.
        host.content->contentPropertyTree.removeAllChildren (nullptr);

        // A node can have only one parent, so deep copies are appended; stored keeps its children
        // for the next iteration.
        for (const auto& c : stored)
            host.content->contentPropertyTree.appendChild (c.createCopy(), nullptr);

        host.content->rebuildComponentsFromValueTree();
        // Lives for one iteration, so that no wrappers are carried over to the next.
        ScriptContentComponent view (host.processor);
        view.setSize (600, 400);
        view.setNewContent (host.content);
        benchmark::DoNotOptimize (view.getNumWrappers());
    }

    state.counters["components"] = host.content->getNumComponents();
}
BENCHMARK (BM_RestoreAndShowInterface)->Arg (200)->Arg (2000)->Unit (benchmark::kMillisecond);
} // namespace
