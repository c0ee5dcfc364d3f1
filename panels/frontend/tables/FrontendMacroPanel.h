#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "panels/frontend/tables/TableFloatingTileBase.h"

#include <vector>

namespace norvo
{
/** The panel "FrontendMacroPanel": every connection of the master chain's macro slots, slot by
    slot, with its range, direction and read-only switch to edit and the delete key to remove it.
    Empty, with a note, while the interface has not switched macros on. Each row knows its own
    slot and position, so a parameter on two slots is two rows that each name and remove their
    own connection. Message thread. */
class FrontendMacroPanel : public TableFloatingTileBase,
                           public MacroControlBroadcaster::MacroConnectionListener
{
public:
    explicit FrontendMacroPanel (FloatingTile* parent);
    ~FrontendMacroPanel() override;

    void macroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override;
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
    juce::String getKeyColumnTitle() const override { return "Source"; }
    juce::String getCellText (int row, int columnId) const override;

    bool hasReadOnlyColumn() const override { return true; }
    bool isRowReadOnly (int row) const override;
    void setRowReadOnly (int row, bool shouldBeReadOnly) override;

    void paint (juce::Graphics& g) override;

    static const juce::String& getDisabledText();

private:
    // A connection by its slot and position, with what it connects to tell it apart from one
    // that took its place since.
    struct Row
    {
        int slot = -1;
        int position = -1;
        juce::WeakReference<Processor> module;
        int parameter = -1;
        juce::String parameterName;
    };

    bool areMacrosEnabled() const;
    Row getRowEntry (int row) const;

    // The slot and the connection's copy; null when the row's connection is gone.
    MacroControlBroadcaster::MacroControlData* resolve (int row, Row& entry,
                                                        MacroControlBroadcaster::MacroControlledParameterData* copy = nullptr) const;

    MacroControlBroadcaster* macroBroadcaster = nullptr;
    mutable SpinReadWriteLock listLock { true };
    std::vector<Row> rows;
};
} // namespace norvo
