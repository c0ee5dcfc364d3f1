#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** The two-way conversion between a user-preset tree and the object an interface script's
    pre-load function sees and may change: { "version", "Content": [ one object per saved
    control ], "Modules", "MidiAutomation", "MPEData" }. With complex data unpacked, "JSON"
    values become script values and the stored data of tables and slider packs become arrays
    of numbers. What the conversion cannot read (a "JSON" text that does not parse, data of
    other component types, data it cannot decode) stays the text it was, and a value the
    script left unchanged goes back in its stored form. Plain functions: any thread. */
struct UserPresetPreprocessor
{
    static juce::var createPresetObject (const juce::ValueTree& preset, bool unpackComplexData);

    /** A copy of the preset rebuilt from the object; a value that is no object gives the preset
        unchanged. */
    static juce::ValueTree applyPresetObject (const juce::ValueTree& preset, const juce::var& object, bool unpackComplexData);

    /** The "Content" tree of a user preset, or of an instance state's "InterfaceData". */
    static juce::ValueTree findContent (const juce::ValueTree& preset);
};
} // namespace norvo
