#pragma once

#include <juce_core/juce_core.h>

namespace norvo::multipage::StyleSheets
{
/** The names of the built-in sheets, in their order: "None", "Property Editor", "RawHTML",
    "Dark", "Bright", "ModalPopup". */
const juce::StringArray& getBuiltInNames();

/** The index of a built-in name (exact match), or -1. */
int indexOf (const juce::String& name);

/** The style-sheet code of the built-in sheet at the index, followed by the dialog's own style
    text; an index outside the six gives an empty text. Any thread. */
juce::String compose (int index, const juce::String& dialogStyle);
} // namespace norvo::multipage::StyleSheets
