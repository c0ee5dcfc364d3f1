#pragma once

#include "panels/ProcessorConnection.h"
#include "ui/toolkit/panels/MidiPlayerBaseType.h"

#include <functional>

namespace norvo
{
/** The overlays a MIDI overlay panel offers, by name; the position in the list is the panel's
    index. */
struct MidiOverlayFactory
{
    using CreateFunction = std::function<MidiPlayerBaseType*(MidiPlayer*)>;

    struct Entry
    {
        juce::Identifier id;
        CreateFunction create;
    };

    static const juce::Array<Entry>& getEntries();
    static juce::StringArray getIds();

    /** A new overlay of the id for the player, owned by the caller; null for an unknown id. */
    static std::unique_ptr<MidiPlayerBaseType> create (const juce::String& id, MidiPlayer* player);
};

/** One overlay of one MIDI player: the drop target, the piano roll, the looper or the controller
    lanes, chosen with the index. The overlay takes the panel's font and colours. Message thread. */
class MidiOverlayPanel : public PanelWithProcessorConnection
{
public:
    explicit MidiOverlayPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override;
    juce::Identifier getProcessorTypeId() const override;
    int getHeightHint() const override;

    // The MIDI players of the tree, parents before children.
    juce::StringArray fillModuleList() override;

    bool usesIndexSelector() const override { return true; }
    juce::StringArray fillIndexList() override { return MidiOverlayFactory::getIds(); }

    std::unique_ptr<juce::Component> createContentComponent (int index) override;

    MidiPlayerBaseType* getOverlay() const;
};
} // namespace norvo
