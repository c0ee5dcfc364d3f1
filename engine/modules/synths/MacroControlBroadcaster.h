#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace norvo
{

/** The macro slots of a container chain: eight, each with a name and a value, stored as
    "macro_controls". What a macro controls is kept by the macro connections.
*/
class MacroControlBroadcaster
{
public:
    static constexpr int numMacros = 8;

    struct MacroControlData
    {
        juce::String name;
        float value = 0.0f;
    };

    MacroControlBroadcaster();
    virtual ~MacroControlBroadcaster() = default;

    MacroControlData& getMacroControlData (int index) noexcept { return macros[(size_t) juce::jlimit (0, numMacros - 1, index)]; }
    int getNumMacroControls() const noexcept { return numMacros; }

    /** Appends the "macro_controls" tree to the parent. */
    void saveMacrosToValueTree (juce::ValueTree& parent) const;

    /** Restores the slots from a "macro_controls" child of the tree, if there is one. */
    void loadMacrosFromValueTree (const juce::ValueTree& parent);

private:
    std::array<MacroControlData, numMacros> macros;
};

} // namespace norvo
