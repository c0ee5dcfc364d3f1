// Panels and tables in a shown interface.
// 1,000 repaint requests over 50 panels, from the request to the picture replayed in the view;
// baseline: the same paint routines called through the interpreter directly, 1,000 times.
// One page scroll of a 1,000-row, 5-column viewport table with button, slider and combo-box
// cells, painted; baseline: a plain TableListBox of the same rows drawing their text.
#include "bench/InterfaceHost.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/views/ScriptContentComponent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
using namespace norvo;
using Panel = ScriptingApi::Content::ScriptPanel;

// Has to equal the loop bound written inside panelScript, because readyFor compares the number of
// panels found with it. With 1000 requests, each panel is asked to repaint 20 times per pass.
constexpr int numPanels = 50;
constexpr int numRequests = 1000;

// Lays the panels out as ten columns and five rows on a 50 px pitch, all sharing one paint
// routine. Panel 23, for example, gets x = (23 % 10) * 50 = 150 and y = floor(2.3) * 50 = 100. At
// 48 px wide and high, neighbours do not overlap.
const juce::String panelScript = "Content.makeFrontInterface(500, 500);\n"
                                 "function paintPanel(g)\n"
                                 "{\n"
                                 "    g.fillAll(0xFF336699);\n"
                                 "    g.setColour(0xFFFFFFFF);\n"
                                 "    g.drawRect([0, 0, 48, 48], 1);\n"
                                 "}\n"
                                 "for (i = 0; i < 50; i++)\n"
                                 "{\n"
                                 "    var p = Content.addPanel(\"P\" + i, (i % 10) * 50, Math.floor(i / 10) * 50);\n"
                                 "    p.set(\"width\", 48);\n"
                                 "    p.set(\"height\", 48);\n"
                                 "    p.setPaintRoutine(paintPanel);\n"
                                 "}\n";

// Counts the pictures a panel's recording published to the views.
struct PublishCounter : public DrawActions::Handler::Listener
{
    // The argument is ignored; what matters is that at least one picture arrived since the last
    // reset.
    void drawActionsPublished (int) override { ++count; }
    int count = 0;
};

// The 50 panels' interface and its panels; no panels when it did not build.
struct PanelsHost : public brindle::bench::InterfaceHost
{
    PanelsHost() : InterfaceHost (panelScript)
    {
        // The checks in the loop condition run before content is used, so a failed build leaves
        // the list empty. The cast skips components that are not panels.
        for (int i = 0; ok && content != nullptr && i < content->getNumComponents(); ++i)
            if (auto* p = dynamic_cast<Panel*> (content->getComponent (i)))
                panels.push_back (p);
    }

    // Skips the benchmark when the interface did not build.
    bool readyFor (benchmark::State& state) const
    {
        // Demands the exact number, so an interface that was only partly built is refused too.
        // SkipWithError does not leave the benchmark function, which is why callers return when
        // this gives false.
        if ((int) panels.size() == numPanels)
            return true;

        state.SkipWithError ("the interface was not built");
        return false;
    }

    // Borrowed pointers to components of the host's content; they are not deleted here.
    std::vector<Panel*> panels;
};

// Measures from the first request to the end of the replay, with the message loop running in
// between. Resetting the counters and adding up the pictures stay outside the measured span.
void BM_PanelRepaintRequestsToReplayedPicture (benchmark::State& state)
{
    // Declared first so that it is destroyed last: the host and the view need JUCE's message
    // manager until they are gone.
    const juce::ScopedJuceInitialiser_GUI gui;
    PanelsHost host;
    auto& panels = host.panels;

    if (! host.readyFor (state))
        return;

    ScriptContentComponent view (host.processor);
    view.setSize (500, 500);
    // Sized once, before any listener is registered. Growing the vector later would move the
    // counters and leave the handlers with stale addresses.
    std::vector<PublishCounter> counters ((size_t) numPanels);

    for (int i = 0; i < numPanels; ++i)
        panels[(size_t) i]->getGraphics().getRecordingHandler().addDrawActionListener (&counters[(size_t) i]);

    juce::Image picture (juce::Image::ARGB, 500, 500, true);
    double pictures = 0.0;

    for (auto _ : state)
    {
        // A count left over from the previous pass would let the wait below end before the new
        // pictures arrive.
        for (auto& c : counters)
            c.count = 0;

        const auto start = std::chrono::steady_clock::now();

        // Goes round the panels rather than asking one panel 20 times in a row, so the repeated
        // requests for a panel are 50 calls apart.
        for (int i = 0; i < numRequests; ++i)
            panels[(size_t) (i % numPanels)]->repaint();

        // Every panel's newest picture arrived, then the view replays them all.
        const auto allPublished = [&] {
            for (auto& c : counters)
                if (c.count == 0)
                    return false;

            return true;
        };

        // Runs the message loop in slices of 1 ms and looks again after each, so the measured time
        // can include the rest of a slice. The pass ends only when each panel has published at
        // least once.
        while (! allPublished())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        juce::Graphics g (picture);
        view.paintEntireComponent (g, true);
        // Manual timing needs this call once per iteration; the clock is read after the painting
        // has returned.
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        for (auto& c : counters)
            pictures += c.count;
    }

    // The counters are destroyed before the host, so the handlers must let go of them here.
    for (int i = 0; i < numPanels; ++i)
        panels[(size_t) i]->getGraphics().getRecordingHandler().removeDrawActionListener (&counters[(size_t) i]);

    // Requests that find a paint queued ask for nothing more: fewer pictures than requests.
    state.counters["pictures_per_pass"] = pictures / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    // The rate is requests per second and kInvert turns it into seconds per request. A pass of 20
    // ms gives 0.02 / 1000 = 0.00002, that is 20 microseconds.
    state.counters["us_per_request"] = benchmark::Counter ((double) state.iterations() * numRequests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// UseManualTime makes the library take the times passed to SetIterationTime instead of timing the
// whole loop body.
BENCHMARK (BM_PanelRepaintRequestsToReplayedPicture)->UseManualTime()->Unit (benchmark::kMillisecond);

// Calls the paint routines synchronously with the same round-robin order, but without repaint
// requests, a message loop or a view.
void BM_PaintRoutinesCalledDirectlyBaseline (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    PanelsHost host;
    auto& panels = host.panels;

    if (! host.readyFor (state))
        return;

    auto* engine = host.processor->getScriptEngine();

    for (auto _ : state)
    {
        for (int i = 0; i < numRequests; ++i)
        {
            auto* p = panels[(size_t) (i % numPanels)];
            const juce::var self (p);
            juce::var g (&p->getGraphics());
            // The argument object refers to self and g without copying them, so both have to stay
            // alive until the call returns.
            const juce::var::NativeFunctionArgs args (self, &g, 1);
            auto r = juce::Result::ok();
            engine->callFunctionWithErrorHandling (p->getPaintRoutine(), args, &r);
        }
    }

    // Same formula as in the repaint benchmark, but without manual timing the rate is taken over
    // CPU time.
    state.counters["us_per_request"] = benchmark::Counter ((double) state.iterations() * numRequests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_PaintRoutinesCalledDirectlyBaseline)->Unit (benchmark::kMillisecond);

// Must match the row count in the table script below; the benchmark checks the shown model against
// it, and PlainRows returns it.
constexpr int numRows = 1000;

void BM_ViewportTablePageScrollWithCellWidgets (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // Three columns carry widgets, while t and u name no type. Row 7, for example, is b = 1, s =
    // 0.07, c = 2, t = "row 7", u = 7; c runs from 1 to 3, one value for each combo-box item.
    brindle::bench::InterfaceHost host ("Content.makeFrontInterface(500, 400);\n"
                                        "const v = Content.addViewport(\"V\", 0, 0);\n"
                                        "v.set(\"width\", 500); v.set(\"height\", 400);\n"
                                        "v.setTableMode({});\n"
                                        "v.setTableColumns([{ID: \"b\", Type: \"Button\"}, {ID: \"s\", Type: \"Slider\"},"
                                        " {ID: \"c\", Type: \"ComboBox\", items: [\"x\", \"y\", \"z\"]}, {ID: \"t\"}, {ID: \"u\"}]);\n"
                                        "const rows = [];\n"
                                        "for (i = 0; i < 1000; i++)\n"
                                        "    rows.push({b: i % 2, s: (i % 100) / 100, c: i % 3 + 1, t: \"row \" + i, u: i});\n"
                                        "v.setTableRowData(rows);\n");

    if (! host.ok || host.content == nullptr)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    ScriptContentComponent view (host.processor);
    view.setSize (500, 400);
    auto* table = dynamic_cast<juce::TableListBox*> (view.getWidgetFor ("V"));

    // Comparing the row count makes sure that the script's data reached the widget, so an empty
    // table is not timed. A missing or different widget gives null from the cast and stops here
    // too.
    if (table == nullptr || table->getModel() == nullptr || table->getModel()->getNumRows() != numRows)
    {
        state.SkipWithError ("the table was not shown");
        return;
    }

    juce::Image picture (juce::Image::ARGB, 500, 400, true);
    // At least one row, so the scroll still advances if a row is taller than the table. The height
    // includes the header.
    const int rowsPerPage = juce::jmax (1, table->getHeight() / table->getRowHeight());
    int top = 0;

    for (auto _ : state)
    {
        // Goes back to the start when the next page would not be followed by another full one.
        // With 18 rows per page, top climbs to 972, and then 972 + 36 = 1008 is past the end, so
        // it becomes 0.
        top = top + 2 * rowsPerPage < numRows ? top + rowsPerPage : 0;
        // The viewport position is in pixels, hence the multiplication by the row height.
        table->getViewport()->setViewPosition (0, top * table->getRowHeight());
        juce::Graphics g (picture);
        view.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_ViewportTablePageScrollWithCellWidgets)->Unit (benchmark::kMillisecond);

struct PlainRows : public juce::TableListBoxModel
{
    int getNumRows() override { return numRows; }
    void paintRowBackground (juce::Graphics& g, int, int, int, bool) override { g.fillAll (juce::Colours::darkgrey); }

    // Column is the id given to addColumn, counted from 1: row 12 in the third column reads
    // "12:3".
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool) override
    {
        g.setColour (juce::Colours::white);
        g.drawText (juce::String (row) + ":" + juce::String (column), 0, 0, width, height, juce::Justification::centredLeft);
    }
};

void BM_PlainTableListBoxPageScrollBaseline (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    PlainRows rows;
    // The table keeps a plain pointer to the model, so rows is declared first and outlives it.
    juce::TableListBox table ({}, &rows);

    // JUCE column ids must not be 0, so they start at 1. Five columns of 100 px add up to the
    // table's width of 500.
    for (int c = 1; c <= 5; ++c)
        table.getHeader().addColumn ("c" + juce::String (c), c, 100);

    table.setSize (500, 400);
    juce::Image picture (juce::Image::ARGB, 500, 400, true);
    const int rowsPerPage = juce::jmax (1, table.getHeight() / table.getRowHeight());
    int top = 0;

    for (auto _ : state)
    {
        // Pages and wraps by the same rule as the widget table, so both benchmarks jump by whole
        // pages.
        top = top + 2 * rowsPerPage < numRows ? top + rowsPerPage : 0;
        table.getViewport()->setViewPosition (0, top * table.getRowHeight());
        juce::Graphics g (picture);
        table.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_PlainTableListBoxPageScrollBaseline)->Unit (benchmark::kMillisecond);
} // namespace
