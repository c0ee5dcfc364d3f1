#pragma once

#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "panels/frontend/tables/TableFloatingTileBase.h"

#include <map>
#include <vector>

namespace norvo
{
/** The panel "MidiLearnPanel": every MIDI-learn entry of the instance, controller by
    controller, with its range and direction to edit and the delete key to forget it. Rows are
    the handler's entries by position as last counted; the handler's change message refreshes
    them, and a row whose entry changed meanwhile reads as gone. Edits go through the handler,
    which swaps them in under the audio lock. Message thread. */
class MidiLearnPanel : public TableFloatingTileBase,
                       public SafeChangeListener
{
public:
    explicit MidiLearnPanel (FloatingTile* parent);
    ~MidiLearnPanel() override;

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    int getNumRows() override;

    juce::Identifier getPanelTypeId() const override;

    void disconnectRow (int row) override;
    bool setRowRange (int row, const Range& newRange) override;
    Range getRowRange (int row) const override;
    bool hasRow (int row) const override;
    bool isRowInverted (int row) const override;
    Range getRowFullRange (int row) const override;
    ValueToTextConverter getRowConverter (int row) const override;
    void setRowInverted (int row, bool shouldBeInverted) override;
    juce::String getKeyColumnTitle() const override { return "CC #"; }
    juce::String getCellText (int row, int columnId) const override;

    MidiControllerAutomationHandler* getHandler() const noexcept { return handler; }

private:
    using Entry = MidiControllerAutomationHandler::AutomationData;

    // The row's entry while it is still the one counted there; an unused one otherwise.
    Entry getData (int row) const;
    const Entry* getCounted (int row) const;

    MidiControllerAutomationHandler* handler = nullptr;

    // The entries as the last count found them: a restore or a learn on another thread moves
    // entries before the table hears of it, and an edit must not land on the entry that took a
    // row's place.
    std::vector<Entry> counted;

    // The interface controls' names as last read, by module id and index: the script writes
    // them under its lock, which a row's text only tries.
    mutable std::map<juce::String, juce::String> controlNames;
};
} // namespace norvo
