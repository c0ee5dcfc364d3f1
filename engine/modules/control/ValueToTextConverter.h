#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** Turns a parameter value into the text shown for it and a typed text back into a value, in
    one of five display modes, through an item list or as a plain number with a suffix. A small
    value type: copied freely, no listeners. MIDI-learn entries and macro connections store one
    as a single text property.
*/
struct ValueToTextConverter
{
    using ValueToTextFunction = juce::String (*) (double);
    using TextToValueFunction = double (*) (const juce::String&);

    /** The converter of a display mode name; any other name gives the inactive default. */
    static ValueToTextConverter createForMode (const juce::String& modeName);

    /** The stored text: a "ValueConverter" tree, zstd-compressed, as memory-block base-64. */
    juce::String toString() const;

    /** Reads a stored text. The empty text gives the default converter; a text that cannot be
        read gives it too, with the reason in the result. */
    static ValueToTextConverter fromString (const juce::String& text, juce::Result& result);
    static ValueToTextConverter fromString (const juce::String& text);

    juce::String getTextForValue (double value) const;
    double getValueForText (const juce::String& text) const;

    /** The mode name, or an empty text when no mode's functions are set. */
    juce::String getModeName() const;

    bool active = false;
    ValueToTextFunction valueToText = nullptr;
    TextToValueFunction textToValue = nullptr;
    juce::StringArray itemList;
    double stepSize = 0.01;
    juce::String suffix;

private:
    bool setMode (const juce::String& modeName);
};
} // namespace norvo
