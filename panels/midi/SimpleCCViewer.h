#pragma once

#include "engine/data/Table.h"
#include "panels/midi/SimpleMidiViewer.h"
#include "ui/toolkit/dataeditors/TableEditor.h"

namespace norvo
{
/** The "CC Viewer" overlay: the piano roll of the player's current sequence with one lane per
    chosen controller on top, each a table editor over the controller's curve. The label column
    at the left names the lanes and opens the menu that adds and removes them. Message thread. */
class SimpleCCViewer : public juce::Component,
                       public MidiPlayerBaseType
{
public:
    static constexpr int preferredHeight = 200;
    static constexpr int labelWidth = 30;

    /** The curve of one controller over the sequence: x in parts of its length, y = value / 127. */
    struct CCTable : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<CCTable>;

        int ccNumber = 0;
        SampleLookupTable::Ptr table { new SampleLookupTable() };
    };

    explicit SimpleCCViewer (MidiPlayer* player);
    ~SimpleCCViewer() override;

    static MidiPlayerBaseType* create (MidiPlayer* player) { return new SimpleCCViewer (player); }

    int getPreferredHeight() const override { return preferredHeight; }

    /** Reads the controller curves of the current sequence; without one the curves stay. */
    void rebuildCCValues();

    /** The controllers seen so far, in the order they first appeared. */
    const juce::ReferenceCountedArray<CCTable>& getTables() const noexcept { return tables; }
    int getNumLanes() const noexcept { return editors.size(); }
    TableEditor* getLane (int index) const { return editors[index]; }
    SimpleMidiViewer& getViewer() noexcept { return viewer; }

    /** The label column's menu: the header, a separator and one item per controller, ticked
        while it has a lane. */
    juce::PopupMenu createMenu() const;

    /** What choosing a menu item does: removes the controller's lane, or adds one at the bottom. */
    void handleMenuResult (int result);

    void onSequenceLoaded (NorvoMidiSequence::Ptr) override { rebuildCCValues(); }
    void onSequencesCleared() override { rebuildCCValues(); }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    int laneIndexOf (const Table& t) const;
    const CCTable* tableOf (const TableEditor& e) const;

    SimpleMidiViewer viewer;
    juce::ReferenceCountedArray<CCTable> tables;
    juce::OwnedArray<TableEditor> editors;
};
} // namespace norvo
