/*
 * Reads style-sheet text into rules by recursive descent. The constructor decodes the text into
 * code points, and parse() then reads one rule after another, first its selectors and then its
 * declarations. The reading methods share one cursor and one current token, so a token has to be
 * copied before the next keyword or value is matched. A syntax error is thrown as a Failure from
 * any depth and caught in parse(); a rule joins the list when its end has been read, so a failure
 * drops the unfinished rule and keeps the earlier ones.
 */
#include "ui/css/Parser.h"

#include "ui/css/Length.h"

namespace norvo::simple_css
{
namespace
{
bool isWhitespace (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace (c);
}

// Digits and '-' may also come first, so "--accent" is one keyword; an underscore ends it.
bool isKeywordCharacter (juce::juce_wchar c)
{
    return c == '-' || juce::CharacterFunctions::isLetterOrDigit (c);
}

// The names expect() puts in its messages. A token type without one gives an empty text.
const char* printedName (Parser::TokenType t)
{
    switch (t)
    {
        case Parser::TokenType::EndOfFile:
            return "EOF";
        case Parser::TokenType::OpenBrace:
            return "{";
        case Parser::TokenType::CloseBrace:
            return "}";
        case Parser::TokenType::Keyword:
            return "css keyword";
        case Parser::TokenType::Colon:
            return ":";
        case Parser::TokenType::Semicolon:
            return ";";
        case Parser::TokenType::OpenParen:
            return "(";
        case Parser::TokenType::CloseParen:
            return ")";
        case Parser::TokenType::Value:
            return "value";
        default:
            return "";
    }
}

// Gives 0 for the types that are not one fixed character; match() handles those before it compares
// characters.
juce::juce_wchar characterOf (Parser::TokenType t)
{
    switch (t)
    {
        case Parser::TokenType::OpenBrace:
            return '{';
        case Parser::TokenType::CloseBrace:
            return '}';
        case Parser::TokenType::At:
            return '@';
        case Parser::TokenType::Dot:
            return '.';
        case Parser::TokenType::Hash:
            return '#';
        case Parser::TokenType::Colon:
            return ':';
        case Parser::TokenType::Comma:
            return ',';
        case Parser::TokenType::Semicolon:
            return ';';
        case Parser::TokenType::OpenParen:
            return '(';
        case Parser::TokenType::CloseParen:
            return ')';
        case Parser::TokenType::Asterisk:
            return '*';
        default:
            return 0;
    }
}

int pseudoClassBit (const juce::String& keyword)
{
    // The index in this list is the bit number, so "hover" at index 3 gives 8. Moving an entry
    // changes the flag stored for it. An unknown name gives 0 and so adds no state.
    static const char* const keywords[] = { "first-child", "last-child", "root", "hover", "active",
                                            "focus", "disabled", "hidden", "checked" };

    for (int bit = 0; bit < (int) std::size (keywords); ++bit)
        if (keyword == keywords[bit])
            return 1 << bit;

    return 0;
}
} // namespace

Parser::Outcome Parser::parseToCollection (const juce::String& text)
{
    Parser p (text);
    Outcome o;
    o.result = p.parse();
    o.collection = p.createCollection();
    // The warnings are fetched last because createCollection() adds its own to those of the parse.
    o.warnings = p.getWarnings();
    return o;
}

Parser::Parser (const juce::String& source)
{
    // The text stays empty here, and parse() reports the refusal from the flag.
    if (source.getNumBytesAsUTF8() > maxTextBytes)
    {
        tooLarge = true;
        return;
    }

    // Malformed UTF-8 is read as its ASCII bytes, so no step can walk past the text's end.
    const auto valid = toValidText (source);
    text.reserve ((size_t) valid.length());

    // One element per code point gives constant-time access by index, and makes the cursor and all
    // positions code-point offsets, not byte offsets.
    for (auto p = valid.getCharPointer(); ! p.isEmpty();)
        text.push_back (p.getAndAdvance());
}

juce::String Parser::getLocation (int position)
{
    // The count can only run forwards, so an earlier position starts again from the top. This
    // happens when createCollection() goes back to the first rules after the parse has warned
    // about later ones.
    if (position < locatedPosition)
    {
        locatedPosition = 0;
        locatedLine = 1;
        locatedColumn = 1;
    }

    for (; locatedPosition < position && locatedPosition < (int) text.size(); ++locatedPosition)
    {
        if (text[(size_t) locatedPosition] == '\n')
        {
            ++locatedLine;
            locatedColumn = 1;
        }
        else
        {
            ++locatedColumn;
        }
    }

    return "Line " + juce::String (locatedLine) + ", column " + juce::String (locatedColumn) + ": ";
}

void Parser::fail (const juce::String& message, int position)
{
    throw Failure { getLocation (position) + message };
}

// The position is passed in because the cursor already stands behind the name when this is called.
void Parser::warnIfUnsupported (KeywordTable::Kind kind, int position)
{
    if (! keywords.table->getNames (kind).contains (currentToken))
        warnings.add (getLocation (position) + "unsupported " + KeywordTable::getKindName (kind) + ": " + currentToken);
}

void Parser::countPropertyName (int position)
{
    if (currentToken.startsWith ("--"))
    {
        // A repeated name is not inserted again and so does not count: 1024 different variables
        // pass and the next new one stops the parse.
        if (variableNames.insert (currentToken).second && (int) variableNames.size() > maxVariables)
            fail ("the sheet declares more than " + juce::String (maxVariables) + " variables", position);
    }
    else if (! keywords.table->getNames (KeywordTable::Kind::Property).contains (currentToken))
    {
        if (unknownNames.insert (currentToken).second && (int) unknownNames.size() > maxUnknownProperties)
            fail ("the sheet declares more than " + juce::String (maxUnknownProperties) + " property names it does not know", position);
    }
}

void Parser::skipWhitespaceAndComments()
{
    // Loops because whitespace and comments may alternate.
    for (;;)
    {
        while (! atEnd() && isWhitespace (peek()))
            ++cursor;

        if (cursor + 1 < (int) text.size() && text[(size_t) cursor] == '/' && text[(size_t) cursor + 1] == '*')
        {
            // The scan may use the opening '*', so "/*/" is a whole comment.
            auto end = cursor + 1;

            while (end + 1 < (int) text.size() && ! (text[(size_t) end] == '*' && text[(size_t) end + 1] == '/'))
                ++end;

            // A comment that is never closed runs to the end of the text.
            cursor = end + 1 < (int) text.size() ? end + 2 : (int) text.size();
            continue;
        }

        return;
    }
}

bool Parser::readKeyword()
{
    const auto start = cursor;

    // When no character fits, the cursor stays put but the current token is still overwritten with
    // an empty one.
    while (! atEnd() && isKeywordCharacter (peek()))
        ++cursor;

    // The length has to be given, as the vector holds no terminating null.
    currentToken = juce::String (juce::CharPointer_UTF32 ((const juce::juce_wchar*) text.data() + start),
                                 (size_t) (cursor - start));
    return currentToken.isNotEmpty();
}

bool Parser::readValue()
{
    auto& token = valueCharacters;
    token.clear();

    for (;;)
    {
        // A space ends the value, so "1px solid red" is read as three tokens by three calls.
        if (atEnd() || peek() == ' ' || peek() == ';')
            break;

        // Quoted text is taken as it stands, with any spaces, ';' or '}' in it, and the quotes are
        // dropped.
        if (const auto quote = peek(); quote == '\'' || quote == '"')
        {
            ++cursor;

            while (! atEnd() && peek() != quote)
                token.push_back (text[(size_t) cursor++]);

            if (! atEnd())
                ++cursor;

            // Returning here lets an empty string count as a value: a pair of quotes directly
            // before the ';' gives an empty token, where the test at the end would refuse it. Text
            // behind the quote is joined on instead, so a quoted family followed by a comma keeps
            // that comma.
            if (peek() == ';')
            {
                currentToken = juce::String (juce::CharPointer_UTF32 (token.data()), token.size());
                return true;
            }
        }

        skipWhitespaceAndComments();

        if (atEnd())
            break;

        const auto c = text[(size_t) cursor++];

        // A closing brace inside a value means the ';' is missing; the last declaration of a block
        // needs one too.
        if (c == '}')
            fail ("Expected ;", cursor);

        token.push_back (c);

        if (c == '(')
        {
            // Copies everything up to the matching bracket, spaces included, so "calc(1px + 2px)"
            // stays one token. The value ends right after that bracket.
            for (int depth = 1; depth > 0 && ! atEnd();)
            {
                const auto inner = text[(size_t) cursor++];
                depth += inner == '(' ? 1 : (inner == ')' ? -1 : 0);

                if (depth > maxValueNesting)
                    fail ("the value nests parentheses deeper than " + juce::String (maxValueNesting) + " levels", cursor - 1);

                token.push_back (inner);
            }

            break;
        }
    }

    currentToken = juce::String (juce::CharPointer_UTF32 (token.data()), token.size()).trim();
    return currentToken.isNotEmpty();
}

// Skips whitespace and comments even when the token then does not fit, so callers can try one type
// after another from the same place. A caller that needs to know about whitespace has to look
// before calling.
bool Parser::match (TokenType t)
{
    skipWhitespaceAndComments();

    // At the end of the text nothing but EndOfFile matches, so the cases below can read a
    // character.
    if (atEnd())
        return t == TokenType::EndOfFile;

    switch (t)
    {
        case TokenType::EndOfFile:
            return false;
        case TokenType::Keyword:
            return readKeyword();
        case TokenType::Value:
            return readValue();
        case TokenType::Quote:
            if (peek() != '\'' && peek() != '"')
                return false;
            ++cursor;
            return true;
        default:
            if (peek() != characterOf (t))
                return false;
            ++cursor;
            return true;
    }
}

void Parser::expect (TokenType t)
{
    if (! match (t))
        fail (juce::String ("Expected token: ") + printedName (t), cursor);
}

Selector Parser::parseSelectorHead()
{
    if (match (TokenType::Asterisk))
        return { SelectorType::All, "*" };

    if (match (TokenType::At))
    {
        expect (TokenType::Keyword);
        return { SelectorType::AtRule, currentToken };
    }

    // A selector may start with "::" but not with a single colon. The colons stay in the name,
    // which keeps it apart from a class written with a dot.
    if (match (TokenType::Colon))
    {
        expect (TokenType::Colon);
        expect (TokenType::Keyword);
        return { SelectorType::Class, "::" + currentToken };
    }

    if (match (TokenType::Dot))
    {
        expect (TokenType::Keyword);
        return { SelectorType::Class, currentToken };
    }

    if (match (TokenType::Hash))
    {
        expect (TokenType::Keyword);
        return { SelectorType::ID, currentToken };
    }

    // Whitespace goes first so that the warning points at the name itself.
    skipWhitespaceAndComments();
    const auto start = cursor;
    expect (TokenType::Keyword);

    if (currentToken == "element")
    {
        expect (TokenType::OpenParen);
        expect (TokenType::Keyword);
        const auto name = currentToken;
        expect (TokenType::CloseParen);
        return { SelectorType::Element, name };
    }

    warnIfUnsupported (KeywordTable::Kind::Type, start);
    return { SelectorType::Type, currentToken };
}

void Parser::parseDeclarations (ParsedRule& rule)
{
    auto warningPosition = cursor;

    for (;;)
    {
        // Anything that is not a name has to be the closing brace. The rule is moved into the list
        // here, once its block is complete.
        if (! match (TokenType::Keyword))
        {
            expect (TokenType::CloseBrace);
            skipWhitespaceAndComments();
            rules.push_back (std::move (rule));
            return;
        }

        Declaration d;
        d.property = currentToken;
        d.position = warningPosition;
        // Checked before the warning, so a name past the limit stops the parse with its error.
        countPropertyName (warningPosition);
        warnIfUnsupported (KeywordTable::Kind::Property, warningPosition);

        skipWhitespaceAndComments();

        if (atEnd() || peek() != ':')
            fail ("Expected token: :", cursor);

        ++cursor;

        // At least one value is required: "width: ;" fails in expect(). If the text ends before
        // the ';', the loop stops and the missing brace is reported on the next round.
        while (! atEnd())
        {
            expect (TokenType::Value);
            d.values.push_back (currentToken);
            skipWhitespaceAndComments();

            if (peek() == ';')
            {
                ++cursor;
                break;
            }
        }

        rule.declarations.push_back (std::move (d));
        skipWhitespaceAndComments();
        // Taken after the whitespace, so it is the offset of the next name.
        warningPosition = cursor;
    }
}

void Parser::parseRule()
{
    ParsedRule rule;
    std::vector<SelectorEntry> group;
    skipWhitespaceAndComments();

    while (! atEnd() && peek() != '{')
    {
        // A comma closes the group read so far. With no group open it is just consumed, so no
        // empty group is stored for it.
        if (match (TokenType::Comma) && ! group.empty())
            rule.selectorGroups.push_back (std::exchange (group, {}));

        const auto selector = parseSelectorHead();
        // Has to be read before the colon is matched, since match() skips the very whitespace this
        // looks for.
        const bool spaceAfter = ! atEnd() && isWhitespace (peek());
        PseudoState state;

        while (match (TokenType::Colon))
        {
            // A second colon marks a pseudo-element, a single one a pseudo-class.
            const bool element = match (TokenType::Colon);
            const auto position = cursor;
            expect (TokenType::Keyword);

            if (element)
            {
                if (currentToken == "before")
                    state.element = PseudoElementType::Before;
                else if (currentToken == "after")
                    state.element = PseudoElementType::After;
            }
            else
            {
                // Several states add up: ":hover:active" gives 8 | 16 = 24.
                state.stateFlag |= pseudoClassBit (currentToken);
            }

            warnIfUnsupported (KeywordTable::Kind::PseudoClass, position);
            skipWhitespaceAndComments();
        }

        group.push_back ({ selector, state });

        // What follows an at-rule's name is its block or the value of an import, not another
        // selector.
        if (selector.type == SelectorType::AtRule)
            break;

        // The space may also stand before a comma or the brace, as in "button {". Such a trailing
        // mark is dropped when the complex selector is made.
        if (spaceAfter)
            group.push_back ({ { SelectorType::Descendant, " " }, {} });

        skipWhitespaceAndComments();
    }

    // The last group has no comma behind it. Pushing it even when empty guarantees that front()
    // below has an element.
    rule.selectorGroups.push_back (std::move (group));

    if (match (TokenType::OpenBrace))
    {
        parseDeclarations (rule);
        return;
    }

    const auto& first = rule.selectorGroups.front();

    // An import is the one rule that may do without a block. Its value is stored as a "src"
    // declaration, so later steps can treat it like any other rule.
    if (first.empty() || first.front().selector.type != SelectorType::AtRule || first.front().selector.name != "import")
        fail ("Expected token: {", cursor);

    expect (TokenType::Value);
    rule.declarations.push_back ({ "src", { currentToken }, cursor });
    expect (TokenType::Semicolon);
    rules.push_back (std::move (rule));
    skipWhitespaceAndComments();
}

juce::Result Parser::parse()
{
    if (tooLarge)
        return juce::Result::fail ("The style sheet is larger than " + juce::String ((juce::int64) (maxTextBytes >> 20)) + " MB");

    try
    {
        skipWhitespaceAndComments();

        while (! atEnd())
            parseRule();

        expect (TokenType::EndOfFile);
    }
    catch (const Failure& f)
    {
        return juce::Result::fail (f.message);
    }

    return juce::Result::ok();
}
} // namespace norvo::simple_css
