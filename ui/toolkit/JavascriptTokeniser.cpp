/*
 * Splits script text into coloured tokens for a code editor, one for each call of readNextToken.
 * That method skips whitespace, peeks at the next character and picks a branch by it; names and
 * numbers go to helpers that advance the same iterator. Except at the end of the text, a call
 * takes at least one character, so a caller that loops until the end gets there. The returned type
 * is an index into the colour scheme, so the enum and the scheme must keep the same order.
 */
#include "ui/toolkit/JavascriptTokeniser.h"

namespace norvo
{
namespace
{
using Functions = juce::CppTokeniserFunctions;

// Whatever passes here must pass isIdentifierBody too: otherwise parseIdentifier would take no
// character and readNextToken would not move on.
bool isIdentifierStart (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetter (c) || c == '_' || c == '@';
}

bool isIdentifierBody (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '@';
}

int parseIdentifier (juce::CodeDocument::Iterator& source)
{
    // No keyword is longer than this; a longer name needs no more than its length counted.
    constexpr int maxKeywordLength = 16;
    juce::juce_wchar start[maxKeywordLength + 1] = {};
    int length = 0;

    while (isIdentifierBody (source.peekNextChar()))
    {
        const auto c = source.nextChar();

        if (length < maxKeywordLength)
            start[length] = c;

        // Counts on past the buffer: a name of 20 characters gives length 20 with 16 stored, and
        // the length test below makes it an identifier without reading the buffer.
        ++length;
    }

    return length <= maxKeywordLength && JavascriptTokeniser::isReservedKeyword (juce::String (juce::CharPointer_UTF32 (start), (size_t) length)) ? JavascriptTokeniser::tokenType_keyword : JavascriptTokeniser::tokenType_identifier;
}

// The number forms tried in turn from the same start: float, hex, octal, decimal.
int parseNumber (juce::CodeDocument::Iterator& source)
{
    // Puts the iterator back at the start when no form fits, so the callers can still treat the
    // character as something else.
    const auto t = Functions::parseNumber (source);
    return t == juce::CPlusPlusCodeTokeniser::tokenType_float     ? JavascriptTokeniser::tokenType_float
           : t == juce::CPlusPlusCodeTokeniser::tokenType_integer ? JavascriptTokeniser::tokenType_integer
                                                                  : JavascriptTokeniser::tokenType_error;
}
} // namespace

bool JavascriptTokeniser::isReservedKeyword (const juce::String& token) noexcept
{
    // Built at the first call and kept. The match is case-sensitive: "Console" is a keyword,
    // "console" is not. A word of more than 16 characters added here would not be coloured, as
    // parseIdentifier looks up no name that long.
    static const juce::StringArray keywords {
        "if", "in", "do", "or", "for", "reg", "let", "int", "new", "try", "var", "NaN", "void", "this", "true", "JSON", "long", "else", "char",
        "Math", "enum", "case", "goto", "byte", "eval", "null", "with", "Synth", "float", "const", "while", "break", "false", "class", "catch",
        "Array", "trace", "local", "string", "Engine", "return", "delete", "Buffer", "double", "export", "public", "static", "switch", "global",
        "typeof", "inline", "object", "number", "Server", "Console", "Content", "Colours", "default", "finally", "Message", "private", "Sampler",
        "Threads", "continue", "function", "parseInt", "Settings", "FileSystem", "namespace", "protected", "undefined", "isDefined"
    };

    return keywords.contains (token);
}

int JavascriptTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    source.skipWhitespace();
    const auto firstChar = source.peekNextChar();

    switch (firstChar)
    {
        case 0: break;

        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
        case '.':
        {
            const auto t = parseNumber (source);

            if (t != tokenType_error)
                return t;

            // No number, and the iterator has not moved: the lone '.' in a.b becomes punctuation.
            // Without the skip the next call would meet the same character.
            source.skip();
            return firstChar == '.' ? tokenType_punctuation : tokenType_error;
        }

        case ',':
        case ';':
        case ':': source.skip(); return tokenType_punctuation;

        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}': source.skip(); return tokenType_bracket;

        case '"':
        case '\'': Functions::skipQuotedString (source); return tokenType_string;

        case '+':
            source.skip();
            Functions::skipIfNextCharMatches (source, '+', '=');
            return tokenType_operator;

        case '-':
        {
            source.skip();
            // A minus joins the number directly after it, so a-1 gives an identifier and the
            // integer -1, with no operator between.
            const auto t = parseNumber (source);

            if (t != tokenType_error)
                return t;

            Functions::skipIfNextCharMatches (source, '-', '=');
            return tokenType_operator;
        }

        case '*':
        case '%':
        case '=':
        case '!':
            source.skip();
            // At most one '=' is taken, so === comes out as two operator tokens, == and =, in the
            // same colour.
            Functions::skipIfNextCharMatches (source, '=');
            return tokenType_operator;

        case '/':
        {
            source.skip();
            const auto next = source.peekNextChar();

            if (next == '/')
            {
                source.skipToEndOfLine();
                return tokenType_comment;
            }

            if (next == '*')
            {
                // The star is taken before the search for the end, else a slash right after it
                // would close the comment at once.
                source.skip();
                Functions::skipComment (source);
                return tokenType_comment;
            }

            Functions::skipIfNextCharMatches (source, '=');
            return tokenType_operator;
        }

        case '?':
        case '~': source.skip(); return tokenType_operator;

        case '<':
        case '>':
        case '|':
        case '&':
        case '^':
            source.skip();
            // Two optional steps cover four forms: for '<' these are <, <<, <= and <<=.
            Functions::skipIfNextCharMatches (source, firstChar);
            Functions::skipIfNextCharMatches (source, '=');
            return tokenType_operator;

        case '#': Functions::skipPreprocessorLine (source); return tokenType_preprocessor;

        default:
            if (isIdentifierStart (firstChar))
                return parseIdentifier (source);

            source.skip();
            break;
    }

    return tokenType_error;
}

juce::CodeEditorComponent::ColourScheme JavascriptTokeniser::getDefaultColourScheme()
{
    // The editor finds a colour by position, not by name: tokenType_string is 7 and gets the
    // eighth entry, "String". An entry added, removed or moved needs the same change in the enum.
    static const std::pair<const char*, juce::uint32> types[] = { { "Error", 0xFFBB3333 },
                                                                  { "Comment", 0xFF77CC77 },
                                                                  { "Keyword", 0xFFBBBBFF },
                                                                  { "Operator", 0xFFCCCCCC },
                                                                  { "Identifier", 0xFFDDDDFF },
                                                                  { "Integer", 0xFFDDAADD },
                                                                  { "Float", 0xFFEEAA00 },
                                                                  { "String", 0xFFDDAAAA },
                                                                  { "Bracket", 0xFFFFFFFF },
                                                                  { "Punctuation", 0xFFCCCCCC },
                                                                  { "Preprocessor Text", 0xFFCC7777 },
                                                                  { "ScopedStatement", 0xFF88BEC5 },
                                                                  { "Preprocessor Deactive", 0xFF444444 } };

    juce::CodeEditorComponent::ColourScheme cs;

    for (const auto& [name, colour] : types)
        cs.set (name, juce::Colour (colour));

    return cs;
}
} // namespace norvo
