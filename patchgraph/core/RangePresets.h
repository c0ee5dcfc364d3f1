#pragma once

#include "engine/core/processors/RestorableObject.h"
#include "patchgraph/core/ParameterRange.h"

namespace patchgraph
{
/** Ready-made ranges that editors offer, read from "RangePresets.xml" in the framework data
    folder when constructed. A missing file is created with the built-in presets; a file that
    does not parse, or is no UTF-8, is left as it is and the built-ins are used in memory only. */
class RangePresets
{
public:
    // Pass as centre for a preset that keeps its skew.
    static constexpr double noCentre = -10000000.0;

    struct Preset : public norvo::RestorableObject
    {
        // A "Range" tree with "ID" and the range under the network keys.
        juce::ValueTree exportAsValueTree() const override;
        void restoreFromValueTree (const juce::ValueTree& v) override;

        juce::String name;
        int index = 0;
        ParameterRange range;
    };

    RangePresets();

    static juce::File getPresetFile();

    // Appends to the list in memory. A centre inside the range sets the skew that puts it at
    // the middle.
    void addPreset (const juce::String& name, ParameterRange range, double centre);

    /** Writes the list to the preset file; a file that did not parse is kept, and an error
        says so. */
    juce::Result save() const;

    int getNumPresets() const noexcept { return presets.size(); }
    const Preset& getPreset (int index) const { return *presets[index]; }

private:
    void addBuiltIns();

    juce::File file;
    juce::OwnedArray<Preset> presets;
    bool unreadableFile = false;
};
} // namespace patchgraph
