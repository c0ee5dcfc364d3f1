#pragma once

#include "engine/modules/midi/HardcodedScriptFactoryType.h"

#include <memory>

namespace norvo
{

/** The factory of every MIDI processor chain. The first four types are its own; the built-in
    processors of the hard-coded factory follow.
*/
class MidiProcessorFactoryType : public FactoryType
{
public:
    explicit MidiProcessorFactoryType (Processor* owner);
    ~MidiProcessorFactoryType() override;

    /** Null for an index outside the list and for types this layer cannot build (the MIDI
        player); the script processor comes from the module creator table.
    */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    /** The first four allowed types, then the sub-menu "Hardcoded Scripts". */
    int fillPopupMenu (juce::PopupMenu& m, int firstItemId) override;

private:
    std::unique_ptr<HardcodedScriptFactoryType> hardcodedScripts;
    juce::Array<ProcessorEntry> typeNames;
};

} // namespace norvo
