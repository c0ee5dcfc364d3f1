#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** A component that text from elsewhere can be typed into, as a code editor is: panels that
    know no editor class insert a reference where the user was last typing. Message thread. */
class TextInsertionTarget
{
public:
    virtual ~TextInsertionTarget() = default;

    /** Inserts the text as if typed at the carets. */
    virtual void insertText (const juce::String& text) = 0;
};
} // namespace norvo
