#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace norvo
{
/** Splits script text (and JSON) into coloured tokens for code editors. Keeps no state: a
    token depends only on the text at the iterator. */
class JavascriptTokeniser : public juce::CodeTokeniser
{
public:
    /** The token types, in the order of the colour scheme. */
    enum TokenType
    {
        tokenType_error = 0,
        tokenType_comment,
        tokenType_keyword,
        tokenType_operator,
        tokenType_identifier,
        tokenType_integer,
        tokenType_float,
        tokenType_string,
        tokenType_bracket,
        tokenType_punctuation,
        tokenType_preprocessor,
        tokenType_scopedstatement,
        tokenType_deactivated
    };

    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

    static bool isReservedKeyword (const juce::String& token) noexcept;
};
} // namespace norvo
