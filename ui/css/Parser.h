#pragma once

#include "ui/css/Collection.h"
#include "ui/css/ColourValues.h"
#include "ui/css/KeywordTable.h"

#include <unordered_set>
#include <vector>

namespace norvo::simple_css
{
/** Reads one style-sheet text in a single forward pass into rules (selector groups and
    declarations of value tokens), then builds the collection of sheets from them. Unknown
    names are kept and only warned about; a syntax error stops the parse with "Line L, column
    C: ..." and keeps the rules completed before it. One parser per text, used by one thread
    at a time (the message thread in practice). */
class Parser
{
public:
    /** The deepest parentheses a value may nest, as deep as the readers of its functions go:
        deeper ones stop the parse with an error. */
    static constexpr int maxValueNesting = 64;

    /** A text longer than this in UTF-8 is refused whole, with no rules: no interface's sheet
        comes near it, and every rule read is expanded and looked up again for each component. */
    static constexpr size_t maxTextBytes = (size_t) 16 * 1024 * 1024;

    /** Each name declared is looked up among those its selector holds, and known names are a
        fixed table: names the table does not hold and variables are counted over the text, and
        one past either count stops the parse with an error. */
    static constexpr int maxUnknownProperties = 256;
    static constexpr int maxVariables = 1024;

    enum class TokenType
    {
        EndOfFile,
        OpenBrace,
        CloseBrace,
        At,
        Keyword,
        Dot,
        Hash,
        Colon,
        Comma,
        Semicolon,
        OpenParen,
        Quote,
        CloseParen,
        Value,
        Asterisk
    };

    struct Declaration
    {
        juce::String property;
        std::vector<juce::String> values;
        int position = 0; // code-point offset of the declaration's name, for warnings
    };

    /** One rule: its comma-separated selector groups (which may hold descendant marks) and its
        declarations, in source order. */
    struct ParsedRule
    {
        std::vector<std::vector<SelectorEntry>> selectorGroups;
        std::vector<Declaration> declarations;
    };

    /** What a whole text becomes: the collection of the rules read, and the result (a failure
        carries the located error; the collection then holds the rules read before it). */
    struct Outcome
    {
        juce::Result result = juce::Result::ok();
        StyleSheet::Collection collection;
        juce::StringArray warnings;
    };

    /** The call every holder of style-sheet text makes: parses the text and builds its
        collection. */
    static Outcome parseToCollection (const juce::String& text);

    explicit Parser (const juce::String& text);

    /** Parses the whole text once. */
    juce::Result parse();

    /** The sheets of the rules read so far (also after a failed parse), shorthands expanded,
        colours and times in their stored form, transitions set; declarations that store
        nothing add a warning. */
    StyleSheet::Collection createCollection();

    const std::vector<ParsedRule>& getRules() const noexcept { return rules; }
    const juce::StringArray& getWarnings() const noexcept { return warnings; }

private:
    struct Failure
    {
        juce::String message;
    };

    bool atEnd() const noexcept { return cursor >= (int) text.size(); }
    juce::juce_wchar peek() const noexcept { return atEnd() ? 0 : text[(size_t) cursor]; }

    void skipWhitespaceAndComments();
    bool match (TokenType t);
    void expect (TokenType t);
    [[noreturn]] void fail (const juce::String& message, int position);
    bool readKeyword();
    bool readValue();
    juce::String getLocation (int position);
    void warnIfUnsupported (KeywordTable::Kind kind, int position);
    void countPropertyName (int position);

    void parseRule();
    Selector parseSelectorHead();
    void parseDeclarations (ParsedRule& rule);

    std::vector<juce::juce_wchar> text;
    bool tooLarge = false;
    std::vector<juce::juce_wchar> valueCharacters; // kept between tokens, so reading allocates rarely
    int cursor = 0;
    juce::String currentToken;
    std::vector<ParsedRule> rules;
    juce::StringArray warnings;
    KeywordTable::Holder keywords;
    struct NameHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    std::unordered_set<juce::String, NameHash> unknownNames, variableNames;

    // The last location worked out, so a forward run of warnings counts lines only once.
    int locatedPosition = 0, locatedLine = 1, locatedColumn = 1;
};

/** The stored form of a value: colours as "0xAARRGGBB", times as seconds, anything holding a
    variable and every other kind unchanged. Unknown means: classify the text first. */
juce::String normaliseValue (const juce::String& text, ValueKind kind = ValueKind::Unknown);

/** The long-hand suffix a value of a border or background shorthand goes to ("-width",
    "-style", "-color" or none); a colour value is rewritten into its stored form. */
juce::String getShorthandSuffix (PropertyCategory category, const juce::String& name, juce::String& value);
} // namespace norvo::simple_css
