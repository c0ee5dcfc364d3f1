/*
 * Puts a network's canvas, the console's messages and the script's values into tiles of the
 * workbench window. The network panel owns its editor and replaces it on each showNetwork(), then
 * fits the view once after a short delay. The console and the watch table poll on timers and keep
 * what they last read. The table paints from those stored texts alone, so drawing a cell needs
 * neither the script nor its lock.
 */
#include "tools/workbench/WorkbenchPanels.h"

#include "engine/core/controller/CodeHandler.h"
#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "patchgraph/editor/NetworkEditorWindow.h"
#include "scripting/api/JavascriptProcessor.h"
#include "panels/FloatingTile.h"

namespace norvo::workbench
{
namespace
{
const juce::Colour background { 0xff1d1d1d };
const juce::Colour text { 0xffd0d0d0 };
} // namespace

//==============================================================================
NetworkEditorPanel::NetworkEditorPanel (FloatingTile* parent) : FloatingTileContent (parent) {}

// Defined here because the header only declares NetworkEditorWindow, and the unique_ptr needs the
// full type to delete it.
NetworkEditorPanel::~NetworkEditorPanel() = default;

void NetworkEditorPanel::showNetwork (patchgraph::DspNetwork* network)
{
    // The old editor goes before the new one is made, and clearing the flag gives the next network
    // a fit of its own.
    editor.reset();
    fitted = false;

    if (network != nullptr)
    {
        editor = std::make_unique<patchgraph::NetworkEditorWindow> (network);
        addAndMakeVisible (*editor);
        // Swapping the network does not change the panel's bounds, so the layout, and with it the
        // delayed fit, is started by hand. It must follow the editor's creation, as resized()
        // returns early without one.
        resized();

        if (auto* graph = editor->getGraph())
            graph->grabKeyboardFocus();
    }

    repaint();
}

void NetworkEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (background);

    if (editor == nullptr)
    {
        g.setColour (text);
        g.drawText ("The product has no network", getLocalBounds(), juce::Justification::centred);
    }
}

void NetworkEditorPanel::resized()
{
    if (editor == nullptr)
        return;

    editor->setBounds (getLocalBounds());

    // The nodes' editors lay themselves out on the message thread first; the network is then
    // zoomed to fit once, as it first shows.
    if (! fitted && ! getLocalBounds().isEmpty())
    {
        // Set when the delay starts, so further resizes neither restart it nor zoom again over the
        // user's view. A panel still without an area does not use up the fit.
        fitted = true;
        startTimer (fitDelayMs);
    }
}

void NetworkEditorPanel::timerCallback()
{
    // Makes the repeating timer fire once. The editor is tested again below because showNetwork
    // (nullptr) may have run during the delay.
    stopTimer();

    if (editor != nullptr)
        editor->getViewport().zoomToFitContent();
}

//==============================================================================
ConsolePanel::ConsolePanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    log.setMultiLine (true);
    log.setReadOnly (true);
    log.setCaretVisible (false);
    log.setScrollbarsShown (true);
    log.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    log.setColour (juce::TextEditor::backgroundColourId, background);
    log.setColour (juce::TextEditor::textColourId, text);
    addAndMakeVisible (log);
    refresh();
    startTimer (refreshMs);
}

void ConsolePanel::refresh()
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    const auto& history = mc->getConsoleHandler().getHistory();
    // The count alone would miss a history whose messages changed while its length stayed the
    // same, so the last text is compared too.
    const auto last = history.empty() ? juce::String() : history.back().text;

    if (history.size() == shownCount && last == shownLast)
        return;

    shownCount = history.size();
    shownLast = last;
    log.clear();

    for (const auto& m : history)
    {
        const bool isError = m.warningLevel == MainController::CodeHandler::Error;
        // The editor applies this colour to text inserted from now on, so it is set before each
        // message and put back after the last.
        log.setColour (juce::TextEditor::textColourId, isError ? juce::Colour (0xffff6b6b) : text);
        const auto source = m.source != nullptr ? m.source->getId() + ": " : juce::String();
        log.insertTextAtCaret (source + m.text + "\n");
    }

    log.setColour (juce::TextEditor::textColourId, text);
    log.moveCaretToEnd();
}

void ConsolePanel::resized() { log.setBounds (getLocalBounds()); }

//==============================================================================
ScriptWatchPanel::ScriptWatchPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    auto& header = table.getHeader();
    header.addColumn ("Name", nameColumn, 160);
    header.addColumn ("Type", typeColumn, 90);
    header.addColumn ("Value", valueColumn, 260);
    header.setStretchToFitActive (true);
    table.setModel (this);
    table.setRowHeight (20);
    table.setColour (juce::ListBox::backgroundColourId, background);
    addAndMakeVisible (table);
    startTimer (refreshMs);
}

// Detaches the table first, so that it cannot call back into a panel that is being destroyed.
ScriptWatchPanel::~ScriptWatchPanel() { table.setModel (nullptr); }

void ScriptWatchPanel::setScript (JavascriptProcessor* newScript)
{
    auto* module = dynamic_cast<Processor*> (newScript);
    // The module is held weakly because the script may be deleted while shown; the instance is
    // kept apart from it, so refresh() can still reach the script lock then.
    scriptModule = module;
    scriptInstance = module != nullptr ? module->getMainController() : nullptr;
    refresh();
}

void ScriptWatchPanel::refresh()
{
    // Entries and texts are gathered aside and swapped in together at the end. A refresh that
    // gives up midway thus leaves the old rows, and entries and rowTexts keep matching row for
    // row.
    juce::ReferenceCountedArray<DebugInformationBase> fresh;

    // Listed with the script held as a job: a script's builder may delete it on its thread, and
    // one being deleted lists nothing.
    {
        // The job ends with this block, before the script lock is asked for; the references in
        // fresh keep the entries alive beyond it.
        const ModuleJobGate::ScopedJob job (scriptModule);

        if (auto* script = dynamic_cast<JavascriptProcessor*> (job.getModule()))
            for (int i = 0; i < script->getNumDebugListEntries(); ++i)
                if (auto e = script->getDebugListEntry (i); e != nullptr && e->isShownInWatchTable())
                    fresh.add (e);
    }

    juce::Array<juce::StringArray> texts;

    // The entries read what the script writes on its own thread under the script lock: while a
    // script holds it, the table keeps what it read last and tries again at the next refresh.
    if (! readUnderScriptLock (scriptInstance, [&] {
            for (auto* e : fresh)
                texts.add ({ e->getNameText(), e->getTypeText(), e->getValueText() });
        }))
        return;

    entries.swapWith (fresh);
    rowTexts.swapWith (texts);
    table.updateContent();
    // Values can change while the number of rows stays the same, so the repaint is asked for
    // explicitly.
    table.repaint();
}

juce::String ScriptWatchPanel::getShownText (int row, int column) const
{
    // Column ids start at 1, the texts at 0: the value column, 3, reads index 2.
    return juce::isPositiveAndBelow (row, rowTexts.size()) ? rowTexts.getReference (row)[column - nameColumn] : juce::String();
}

int ScriptWatchPanel::findRow (const juce::String& name) const
{
    for (int i = 0; i < rowTexts.size(); ++i)
        if (getShownText (i, nameColumn) == name)
            return i;

    return -1;
}

juce::Component* ScriptWatchPanel::openEntry (int row, const juce::MouseEvent& e)
{
    // Holds a counted reference, so the entry survives a refresh() that swaps the list while the
    // pop-up is being made. A row outside the list gives null.
    auto entry = entries[row];

    if (entry == nullptr)
        return nullptr;

    std::unique_ptr<juce::Component> popup;

    // The pop-up copies the value under the script lock; while a script holds it, the double-click
    // opens nothing rather than waiting for the script.
    if (! readUnderScriptLock (scriptInstance, [&] {
            entry->onDoubleClick (e, this);
            popup = entry->createPopupComponent (e, this);
        }))
        return nullptr;

    auto* shell = getParentShell();

    if (popup == nullptr || shell == nullptr)
        return nullptr;

    // Taken before release() empties the unique_ptr. Until then an early return deletes the
    // pop-up; afterwards the caller's pointer is only a view of it.
    auto* shown = popup.get();
    const auto rowArea = table.getRowPosition (row, true);
    // The row's area is relative to the table, so its centre is converted to this panel's
    // coordinates, the component the pop-up is attached to.
    shell->getRootFloatingTile()->showComponentAsPopup (popup.release(), this, getLocalPoint (&table, rowArea.getCentre()));
    return shown;
}

void ScriptWatchPanel::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    g.fillAll (selected ? juce::Colour (0xff3a3a3a) : (row % 2 == 0 ? background : background.brighter (0.04f)));
}

void ScriptWatchPanel::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    g.setColour (text);
    g.setFont (13.0f);
    g.drawText (getShownText (row, column), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

void ScriptWatchPanel::cellDoubleClicked (int row, int, const juce::MouseEvent& e) { openEntry (row, e); }

void ScriptWatchPanel::resized() { table.setBounds (getLocalBounds()); }
} // namespace norvo::workbench
