/*
 * Lists the macro connections of the main synth chain as table rows and lets the table edit or
 * remove them. getNumRows takes a snapshot of the connections, while the other row methods pass
 * through resolve, which checks a snapshot row against the live slot before anything is read or
 * changed. A row that has gone stale therefore gives defaults or does nothing. Connection changes
 * only trigger an asynchronous table refresh. The lock guards the row list alone and is released
 * before a slot is touched.
 */
#include "panels/frontend/tables/FrontendMacroPanel.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo
{
FrontendMacroPanel::FrontendMacroPanel (FloatingTile* parent) : TableFloatingTileBase (parent)
{
    // The broadcaster stays null without a controller or when the chain is not one; the panel then
    // has no rows.
    if (auto* mc = getMainController())
        macroBroadcaster = dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain());

    if (macroBroadcaster != nullptr)
        macroBroadcaster->addMacroConnectionListener (this);

    setName ("Macro Edit Table");
    setUpTable();
}

FrontendMacroPanel::~FrontendMacroPanel()
{
    if (macroBroadcaster != nullptr)
        macroBroadcaster->removeMacroConnectionListener (this);

    const SpinReadWriteLock::WriteScope sl (listLock);
    rows.clear();
}

juce::Identifier FrontendMacroPanel::getPanelTypeId() const
{
    return PanelIds::FrontendMacroPanel;
}

const juce::String& FrontendMacroPanel::getDisabledText()
{
    // Static, because the caller receives a reference that must outlive the call.
    static const juce::String text { "Macros are not enabled on the Front Interface" };
    return text;
}

bool FrontendMacroPanel::areMacrosEnabled() const
{
    auto* mc = getMainController();
    return mc != nullptr && mc->isFrontendMacrosEnabled();
}

void FrontendMacroPanel::macroConnectionChanged (int, Processor*, int, bool)
{
    // A restore may announce its connections from the thread that loads it.
    SafeAsyncCall::call<juce::Component> (this, [] (juce::Component& c) {
        auto& panel = static_cast<FrontendMacroPanel&> (c);
        panel.getTable().updateContent();
        panel.repaint();
    });
}

// Counting also rebuilds the snapshot. If slot 0 has two connections and slot 2 has one, the rows
// become (0, 0), (0, 1) and (2, 0) as slot and position. With macros disabled the list is emptied,
// so old rows stop resolving.
int FrontendMacroPanel::getNumRows()
{
    std::vector<Row> newRows;

    if (macroBroadcaster != nullptr && areMacrosEnabled())
    {
        for (int s = 0; s < macroBroadcaster->getNumMacroControls(); ++s)
        {
            auto* slot = macroBroadcaster->getMacroControlData (s);

            for (int i = 0; i < slot->getNumParameters(); ++i)
            {
                const auto c = slot->getParameter (i);
                newRows.push_back ({ s, i, c.controlledProcessor, c.parameter, c.parameterName });
            }
        }
    }

    {
        // The new list is built before the lock is taken, and the swap leaves the old rows in
        // newRows, which is destroyed after the lock is released. Readers wait only for the
        // exchange.
        const SpinReadWriteLock::WriteScope sl (listLock);
        rows.swap (newRows);
        numRows = (int) rows.size();
    }

    return numRows;
}

FrontendMacroPanel::Row FrontendMacroPanel::getRowEntry (int row) const
{
    const SpinReadWriteLock::ReadScope sl (listLock);
    // A row out of range gives a default Row, whose slot of -1 makes resolve return null.
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? rows[(size_t) row] : Row();
}

// Looks up the live connection at the row's stored slot and position and accepts it only if
// module, parameter index and parameter name still match the snapshot. If another connection now
// sits at position 0, the row recorded for (0, 0) fails the comparison instead of editing the
// newcomer. The entry is filled in even when the result is null, so callers must test the slot
// before using it; copy is written only on success.
MacroControlBroadcaster::MacroControlData* FrontendMacroPanel::resolve (int row, Row& entry,
                                                                        MacroControlBroadcaster::MacroControlledParameterData* copy) const
{
    entry = getRowEntry (row);
    auto* slot = macroBroadcaster != nullptr && entry.slot >= 0 ? macroBroadcaster->getMacroControlData (entry.slot) : nullptr;

    if (slot == nullptr)
        return nullptr;

    const auto c = slot->getParameter (entry.position);
    bool same = false, named = false;

    // A script's builder may delete the module on its own thread: the modules' weak references
    // are read inside the gate, where they are cleared.
    ModuleJobGate::whileNoJobLooksUp ([&] {
        // Two null modules also count as equal. A connection without a module can therefore pass,
        // but only if it has a parameter name to identify it.
        same = c.controlledProcessor.get() == entry.module.get();
        named = entry.module.get() != nullptr;
    });

    if (! same || c.parameter != entry.parameter || c.parameterName != entry.parameterName || (! named && c.parameterName.isEmpty()))
        return nullptr;

    // A module that is being deleted elsewhere reads as gone; its connection goes with it.
    if (named && ModuleJobGate::ScopedJob (entry.module).getModule() == nullptr)
        return nullptr;

    if (copy != nullptr)
        *copy = c;

    return slot;
}

bool FrontendMacroPanel::hasRow (int row) const
{
    Row e;
    return resolve (row, e) != nullptr;
}

// The range comes from the copy resolve makes, so it is read without holding on to the slot. A row
// whose connection has gone shows the default range.
TableFloatingTileBase::Range FrontendMacroPanel::getRowRange (int row) const
{
    Row e;
    MacroControlBroadcaster::MacroControlledParameterData c;
    return resolve (row, e, &c) != nullptr ? c.parameterRange : getDefaultRange();
}

TableFloatingTileBase::Range FrontendMacroPanel::getRowFullRange (int row) const
{
    Row e;
    MacroControlBroadcaster::MacroControlledParameterData c;
    return resolve (row, e, &c) != nullptr ? c.fullRange : getDefaultRange();
}

bool FrontendMacroPanel::isRowInverted (int row) const
{
    Row e;
    MacroControlBroadcaster::MacroControlledParameterData c;
    return resolve (row, e, &c) != nullptr && c.inverted;
}

bool FrontendMacroPanel::isRowReadOnly (int row) const
{
    Row e;
    MacroControlBroadcaster::MacroControlledParameterData c;
    return resolve (row, e, &c) != nullptr && c.readOnly;
}

ValueToTextConverter FrontendMacroPanel::getRowConverter (int row) const
{
    Row e;
    MacroControlBroadcaster::MacroControlledParameterData c;
    return resolve (row, e, &c) != nullptr ? c.converter : getDefaultConverter();
}

// Replaces only the two ends; whatever else the connection's range holds is kept. Returns false,
// with nothing changed, when the row no longer resolves.
bool FrontendMacroPanel::setRowRange (int row, const Range& newRange)
{
    Row e;

    if (auto* slot = resolve (row, e))
    {
        // Under the slot's write lock: a macro value applied meanwhile reads the whole range.
        slot->editParameter (e.position, [&newRange] (MacroControlBroadcaster::MacroControlledParameterData& c) {
            c.parameterRange.start = newRange.start;
            c.parameterRange.end = newRange.end;
        });
        return true;
    }

    return false;
}

void FrontendMacroPanel::setRowInverted (int row, bool shouldBeInverted)
{
    Row e;

    if (auto* slot = resolve (row, e))
        slot->editParameter (e.position,
                             [shouldBeInverted] (MacroControlBroadcaster::MacroControlledParameterData& c) { c.inverted = shouldBeInverted; });
}

void FrontendMacroPanel::setRowReadOnly (int row, bool shouldBeReadOnly)
{
    Row e;

    if (auto* slot = resolve (row, e))
        slot->setParameterReadOnly (e.position, shouldBeReadOnly);
}

void FrontendMacroPanel::disconnectRow (int row)
{
    Row e;

    // Removes by position within the slot, which is why the row must have been matched against the
    // live connection first. Another slot's connection to the same parameter stays.
    if (auto* slot = resolve (row, e))
        slot->removeParameterEntries ({ e.position });
}

juce::String FrontendMacroPanel::getCellText (int row, int columnId) const
{
    Row e;
    auto* slot = resolve (row, e);

    if (slot == nullptr)
        return {};

    if (columnId == KeyColumn)
        return slot->getMacroName();

    // resolve has just found this name equal to the live one, so the snapshot's text is current.
    if (columnId == ParameterColumn)
        return e.parameterName;

    return {};
}

void FrontendMacroPanel::paint (juce::Graphics& g)
{
    // The table is painted first so that the note lies on top of its background.
    TableFloatingTileBase::paint (g);

    if (! areMacrosEnabled())
    {
        g.setColour (juce::Colour (0xFF682222));
        g.setFont (ToolkitFonts::latoBold (14.0f));
        g.drawText (getDisabledText(), getLocalBounds(), juce::Justification::centred, true);
    }
}
} // namespace norvo
