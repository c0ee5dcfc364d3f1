/*
 * Turns the controller events of the current sequence into one curve per controller and stacks
 * editors for the chosen curves over a piano roll. rebuildCCValues() refills existing tables in
 * place, so open editors keep pointing at the right curve. A click leads through createMenu() to
 * handleMenuResult(), which toggles a lane and has resized() share out the height. Menu ids are
 * the table index plus one, since a dismissed menu reports 0.
 */
#include "panels/midi/SimpleCCViewer.h"

#include "engine/core/controller/MainController.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <array>
#include <vector>

namespace norvo
{
namespace
{
const juce::Colour labelColour (0x66000000);
} // namespace

SimpleCCViewer::SimpleCCViewer (MidiPlayer* p) : MidiPlayerBaseType (p), viewer (p)
{
    addAndMakeVisible (viewer);
    rebuildCCValues();
}

SimpleCCViewer::~SimpleCCViewer()
{
    // The editors point at curves held by the tables, so they are deleted first.
    while (! editors.isEmpty())
        editors.removeLast();
}

void SimpleCCViewer::rebuildCCValues()
{
    auto* p = getPlayer();
    auto s = p != nullptr ? p->getCurrentSequence() : nullptr;

    if (s == nullptr)
        return;

    const auto events = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
    const auto quarters = s->getLengthInQuarters();

    // A table refills its curve for every point it is given: the points of each controller are
    // collected here and handed over once, as a recorded sweep holds many thousands of them.
    juce::Array<Table::GraphPoint> flat;
    // Every curve gets these two end points. The events are appended behind them, so the array is
    // not in time order when it is handed over.
    flat.add ({ 0.0f, 0.0f, 0.5f });
    flat.add ({ 1.0f, 0.0f, 0.5f });
    // Existing tables start flat as well, so a controller missing from the new sequence loses its
    // old curve but keeps its table and its lane.
    std::vector<juce::Array<Table::GraphPoint>> points ((size_t) tables.size(), flat);
    std::array<int, 128> indexOfController;
    indexOfController.fill (-1);

    for (int i = 0; i < tables.size(); ++i)
        indexOfController[(size_t) (tables[i]->ccNumber & 0x7F)] = i;

    for (const auto& e : events)
    {
        if (e.getType() != NorvoEvent::Type::Controller)
            continue;

        // A reference, so that storing the index of a new table below makes later events of the
        // same controller find it.
        auto& index = indexOfController[(size_t) (e.getControllerNumber() & 0x7F)];

        if (index == -1)
        {
            // The table and its point list are appended together, which keeps their indexes equal.
            auto* entry = tables.add (new CCTable());
            entry->ccNumber = e.getControllerNumber();
            index = tables.size() - 1;
            points.push_back (flat);
        }

        // A sequence of no length puts every value at its start.
        const auto x = quarters > 0.0 ? (double) e.getTimeStamp() / NorvoMidiSequence::TicksPerQuarter / quarters : 0.0;
        // An event two quarters into a sequence of four lands at x = 0.5, and a value of 127 gives
        // y = 1. Events past the end are held at x = 1.
        points[(size_t) index].add ({ (float) juce::jlimit (0.0, 1.0, x), (float) e.getControllerValue() / 127.0f, 0.5f });
    }

    for (int i = 0; i < tables.size(); ++i)
        tables[i]->table->setGraphPoints (points[(size_t) i], -1, true);

    repaint();
}

int SimpleCCViewer::laneIndexOf (const Table& t) const
{
    for (int i = 0; i < editors.size(); ++i)
        if (editors[i]->getEditedTable() == &t)
            return i;

    return -1;
}

const SimpleCCViewer::CCTable* SimpleCCViewer::tableOf (const TableEditor& e) const
{
    for (auto* t : tables)
        if (t->table.get() == e.getEditedTable())
            return t;

    return nullptr;
}

juce::PopupMenu SimpleCCViewer::createMenu() const
{
    juce::PopupMenu m;
    m.addSectionHeader ("Add MIDI CC lane");
    m.addSeparator();

    for (int i = 0; i < tables.size(); ++i)
        m.addItem (i + 1, "CC #" + juce::String (tables[i]->ccNumber), true, laneIndexOf (*tables[i]->table) != -1);

    return m;
}

void SimpleCCViewer::handleMenuResult (int result)
{
    // Indexing outside the array gives null, so a result of 0 or one beyond the last table changes
    // nothing.
    auto entry = tables[result - 1];

    if (entry == nullptr)
        return;

    if (const auto lane = laneIndexOf (*entry->table); lane != -1)
    {
        editors.remove (lane);
    }
    else
    {
        auto* p = getPlayer();
        auto* mc = p != nullptr ? p->getMainController() : nullptr;
        auto* e = editors.add (new TableEditor (mc != nullptr ? mc->getUndoManager() : nullptr, entry->table.get()));
        addAndMakeVisible (e);
    }

    resized();
}

void SimpleCCViewer::mouseDown (const juce::MouseEvent&)
{
    // The menu answers later, when the viewer may already be gone; the SafePointer is then null.
    juce::Component::SafePointer<SimpleCCViewer> self (this);
    createMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self] (int result) {
        if (self != nullptr && result > 0)
            self->handleMenuResult (result);
    });
}

void SimpleCCViewer::resized()
{
    const int w = getWidth(), h = getHeight();
    const int c = juce::jmin (w, labelWidth);
    // The piano roll keeps the full height, and the lanes lie on top of it.
    viewer.setBounds (c, 0, w - c, h);

    if (! editors.isEmpty())
    {
        // Whole pixels only: three lanes in a height of 200 get 66 each, and the last two rows
        // stay without a lane.
        const int d = h / editors.size();
        int y = 0, remaining = h;

        for (auto* e : editors)
        {
            const int laneHeight = juce::jmin (remaining, d);
            e->setBounds (c, y, w - c, laneHeight);
            y += laneHeight;
            remaining -= laneHeight;
        }
    }

    repaint();
}

void SimpleCCViewer::paint (juce::Graphics& g)
{
    const int c = juce::jmin (getWidth(), labelWidth);
    g.setColour (labelColour);

    if (editors.isEmpty())
    {
        g.fillRect (2, 2, juce::jmax (0, c - 4), juce::jmax (0, getHeight() - 4));
        return;
    }

    g.setFont (ToolkitFonts::latoBold (14.0f));

    for (auto* e : editors)
    {
        // The label takes its place from the lane's editor, so it is right only after resized()
        // has run.
        const juce::Rectangle<float> cell (1.0f, (float) e->getY() + 1.0f, (float) juce::jmax (0, c - 2),
                                           (float) juce::jmax (0, e->getHeight() - 2));
        g.drawRect (cell, 1.0f);
        const auto* t = tableOf (*e);
        g.drawText ("#" + juce::String (t != nullptr ? t->ccNumber : -1), cell, juce::Justification::centred, true);
    }
}
} // namespace norvo
