// The MIDI-learn table with 128 learned controllers painted at 600 x 3000 (every row visible),
// against a plain table list box with the same five columns and texts painted by its model.
#include "bench/BenchJson.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "panels/FloatingTile.h"
#include "panels/frontend/tables/MidiLearnPanel.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int numRows = 128;
// Tall enough for the plain table to show every row: at JUCE's default row height of 22, 128 rows
// need 2816 pixels, plus the header.
constexpr int width = 600, height = 3000;

// Fills the automation table by restoring a value tree, one entry per controller number from 0 to
// 127, with no MIDI input involved.
void learnAllControllers (norvo::test::SynthTestController& mc)
{
    namespace k = norvo::ControlKeys;
    // Added before the restore, because each entry refers to its processor by the name "Gain1".
    auto* fx = new norvo::GainEffect (&mc, "Gain1");
    mc.chain->getEffectChain().getHandler()->add (fx, nullptr);

    juce::ValueTree table (norvo::UserPresetKeys::MidiAutomation);

    for (int cc = 0; cc < numRows; ++cc)
    {
        juce::ValueTree c (k::Controller);
        // The same identifier names the entry's type and the property that holds its controller
        // number.
        c.setProperty (k::Controller, cc, nullptr);
        c.setProperty (norvo::ProcessorKeys::Processor, "Gain1", nullptr);
        c.setProperty (k::Start, 0.0, nullptr);
        // The range 0 to 100 lies within a full range of 1000; PlainModel repeats these numbers in
        // its sliders, so change both together.
        c.setProperty (k::End, 100.0, nullptr);
        c.setProperty (k::FullEnd, 1000.0, nullptr);
        c.setProperty (k::Attribute, "Delay", nullptr);
        table.appendChild (c, nullptr);
    }

    mc.getAutomation().restoreFromValueTree (table);
}

void paintOnce (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

void BM_MidiLearnTablePaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    norvo::test::SynthTestController mc;
    learnAllControllers (mc);

    norvo::FloatingTile tile (&mc, nullptr, brindle::bench::parseJson (R"({"Type":"MidiLearnPanel"})"));
    tile.setBounds (0, 0, width, height);
    // The cast gives null if the tile made another kind of panel; the benchmark then reports an
    // error instead of timing the wrong content.
    auto* panel = dynamic_cast<norvo::MidiLearnPanel*> (tile.getCurrentFloatingPanel());

    if (panel == nullptr)
    {
        state.SkipWithError ("no MIDI-learn panel");
        return;
    }

    // Brings the list's rows up to date with the restored entries before the first timed paint.
    panel->getTable().updateContent();
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    for (auto _ : state)
        paintOnce (tile, image);

    // Shows in the results how many rows the table really had, to be compared with the 128 of the
    // plain one.
    state.counters["rows"] = panel->getTable().getNumRows();
}
BENCHMARK (BM_MidiLearnTablePaint)->Unit (benchmark::kMicrosecond);

// The same columns and texts, sliders and buttons as cells, without a model behind them.
struct PlainModel : public juce::TableListBoxModel
{
    int getNumRows() override { return numRows; }

    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}

    void paintCell (juce::Graphics& g, int row, int column, int w, int h, bool) override
    {
        g.setColour (juce::Colours::white);
        // Column ids start at 1. JUCE calls this only for cells without a component, so here it
        // draws the row number in column 1 and the fixed text in column 2.
        g.drawText (column == 1 ? juce::String (row) : juce::String ("Delay"), 2, 0, w - 4, h, juce::Justification::centredLeft, true);
    }

    // JUCE hands over the existing component and expects it to be returned for reuse or deleted.
    // Reuse keeps a refresh from building new widgets for each row.
    juce::Component* refreshComponentForCell (int, int column, bool, juce::Component* existing) override
    {
        if (column == 3)
            return existing != nullptr ? existing : new juce::TextButton ("Normal");

        if (column == 4 || column == 5)
        {
            auto* s = dynamic_cast<juce::Slider*> (existing);

            if (s == nullptr)
            {
                s = new juce::Slider (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
                s->setRange (0.0, 1000.0);
            }

            // Set on reused sliders as well, and without notification, so a refresh triggers no
            // callbacks.
            s->setValue (column == 4 ? 0.0 : 100.0, juce::dontSendNotification);
            return s;
        }

        // Reached for the text columns 1 and 2, which need no component; deleting null does
        // nothing.
        delete existing;
        return nullptr;
    }
};

void BM_PlainTableListBoxPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // Declared before the table, which keeps a pointer to it and so must be destroyed first.
    PlainModel model;
    juce::TableListBox table ({}, &model);
    int id = 1;

    // The ids become 1 to 5 in this order, and PlainModel picks its cell content by them, so
    // reordering the titles changes which column gets buttons or sliders.
    for (const auto* title : { "CC #", "Parameter", "Inverted", "Min", "Max" })
        table.getHeader().addColumn (title, id++, 70);

    // Five columns of 70 take only 350 pixels; stretching spreads them over the table's 600.
    table.getHeader().setStretchToFitActive (true);
    table.setBounds (0, 0, width, height);
    table.updateContent();
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    for (auto _ : state)
        paintOnce (table, image);
}
BENCHMARK (BM_PlainTableListBoxPaint)->Unit (benchmark::kMicrosecond);
} // namespace
