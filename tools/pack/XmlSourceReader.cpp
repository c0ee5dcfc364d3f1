/*
 * Turns a source file into text or a value tree, and refuses a malformed one with a message that
 * gives the file and, for a syntax fault, the line. readXmlTree loads the bytes through
 * readTextSource, runs checkXmlSyntax over the text and hands it to the real parser only when that
 * finds nothing. The check is one forward pass: scan keeps a stack of open elements,
 * scanAttributes handles the inside of an opening tag, and both move the same Scanner, which holds
 * the position and the line count. The first fault ends the pass.
 */
#include "tools/pack/XmlSourceReader.h"

#include "base/TextValidation.h"

#include <cstring>
#include <optional>
#include <vector>

namespace brindle::pack
{
namespace
{
// A forward-only scanner over the text that counts lines as it goes.
class Scanner
{
public:
    explicit Scanner (const juce::String& t)
        : text (t), p (text.getCharPointer())
    {
    }

    bool atEnd() const { return p.isEmpty(); }
    juce::juce_wchar peek() const { return *p; }
    int getLine() const { return line; }

    // Callers test atEnd first. The line goes up once the newline is consumed, so getLine gives
    // the line of the character to be read next.
    juce::juce_wchar next()
    {
        const auto c = p.getAndAdvance();

        if (c == '\n')
            ++line;

        return c;
    }

    // Compares without moving, so several prefixes can be tried at one position.
    bool startsWith (const char* s) const { return p.compareUpTo (juce::CharPointer_ASCII (s), (int) strlen (s)) == 0; }

    void skip (int n)
    {
        for (int i = 0; i < n && ! atEnd(); ++i)
            next();
    }

    void skipWhitespace()
    {
        while (! atEnd() && juce::CharacterFunctions::isWhitespace (peek()))
            next();
    }

    // Moves past the terminator; false when the text ends first.
    bool skipPast (const char* terminator)
    {
        while (! atEnd())
        {
            if (startsWith (terminator))
            {
                skip ((int) strlen (terminator));
                return true;
            }

            next();
        }

        return false;
    }

    juce::String readName()
    {
        juce::String name;

        while (! atEnd() && isNameCharacter (peek(), name.isEmpty()))
            name += next();

        return name;
    }

    // Digits, '-' and '.' may not begin a name: "a-1" is read whole, while "1a" gives an empty
    // name, which the callers turn into a fault.
    static bool isNameCharacter (juce::juce_wchar c, bool first)
    {
        if (juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':' || c > 127)
            return true;

        return ! first && (juce::CharacterFunctions::isDigit (c) || c == '-' || c == '.');
    }

private:
    // Declared before p, which points into this copy and is set from it in the constructor.
    juce::String text;
    juce::String::CharPointerType p;
    int line = 1;
};

struct Fault
{
    int line;
    juce::String what;
};

struct OpenElement
{
    juce::String name;
    int line;
};

// "&name;" or "&#...;" after the ampersand that was just read.
bool skipEntity (Scanner& s)
{
    // Counts the characters between '&' and ';', of which 1 to 10 are allowed: "&quot;" gives 4
    // and passes, "&;" gives 0 and fails. The limit also makes a stray '&' fail nearby instead of
    // running on to some later ';'. Only the shape is tested, not whether the entity is known.
    int length = 0;

    while (! s.atEnd() && s.peek() != ';')
    {
        const auto c = s.next();

        if (! (juce::CharacterFunctions::isLetterOrDigit (c) || c == '#') || ++length > 10)
            return false;
    }

    if (s.atEnd() || length == 0)
        return false;

    s.next();
    return true;
}

// Starts right after the element's name and reads up to and including the end of the tag.
// selfClosing is set only when no fault is returned.
std::optional<Fault> scanAttributes (Scanner& s, const juce::String& element, bool& selfClosing)
{
    juce::StringArray seen;

    for (;;)
    {
        s.skipWhitespace();

        if (s.atEnd())
            return Fault { s.getLine(), "the tag <" + element + "> is not closed" };

        if (s.peek() == '>')
        {
            s.next();
            selfClosing = false;
            return std::nullopt;
        }

        if (s.startsWith ("/>"))
        {
            s.skip (2);
            selfClosing = true;
            return std::nullopt;
        }

        const auto name = s.readName();

        if (name.isEmpty())
            return Fault { s.getLine(),
                           "unexpected '" + juce::String::charToString (s.peek()) + "' in the tag <" + element + ">" };

        // The comparison is case-sensitive, so ID and Id count as two attributes.
        if (seen.contains (name))
            return Fault { s.getLine(), "the attribute " + name + " appears twice in <" + element + ">" };

        seen.add (name);
        s.skipWhitespace();

        if (s.atEnd() || s.next() != '=')
            return Fault { s.getLine(), "the attribute " + name + " of <" + element + "> has no value" };

        s.skipWhitespace();
        // At the end of the text quote becomes 0, which is neither quote character and leads to
        // the fault below. For Bypassed=0 it becomes the digit '0', with the same result.
        const auto quote = s.atEnd() ? 0 : s.next();

        if (quote != '"' && quote != '\'')
            return Fault { s.getLine(), "the value of " + name + " in <" + element + "> is not quoted" };

        // A value may span lines, so an unclosed one is reported where it starts and not where the
        // text ends.
        const auto start = s.getLine();

        for (;;)
        {
            if (s.atEnd())
                return Fault { start, "the value of " + name + " in <" + element + "> is never closed" };

            const auto c = s.next();

            // Only the kind of quote that opened the value ends it, so the other kind may appear
            // inside.
            if (c == quote)
                break;

            if (c == '<')
                return Fault { s.getLine(), "'<' in the value of " + name + " in <" + element + ">" };

            if (c == '&' && ! skipEntity (s))
                return Fault { s.getLine(), "a '&' that starts no entity in the value of " + name };
        }
    }
}

std::optional<Fault> scan (Scanner& s)
{
    std::vector<OpenElement> open;
    bool hadRoot = false;

    while (! s.atEnd())
    {
        if (s.peek() != '<')
        {
            const auto c = s.next();

            // Outside the root only whitespace may stand, and 0xfeff, the byte order mark a text
            // may begin with.
            if (open.empty() && ! juce::CharacterFunctions::isWhitespace (c) && c != 0xfeff)
                return Fault { s.getLine(), "text outside the root element" };

            if (c == '&' && ! skipEntity (s))
                return Fault { s.getLine(), "a '&' that starts no entity" };

            continue;
        }

        // Taken before the tag is read, so the faults built here name the line where a tag or
        // comment starts, even if it spans several.
        const auto line = s.getLine();

        // The comment and CDATA tests come before the general "<!" one, which matches both
        // prefixes and would stop at the first '>' inside them.
        if (s.startsWith ("<!--"))
        {
            if (! s.skipPast ("-->"))
                return Fault { line, "the comment is never closed" };
        }
        else if (s.startsWith ("<![CDATA["))
        {
            if (! s.skipPast ("]]>"))
                return Fault { line, "the CDATA section is never closed" };
        }
        else if (s.startsWith ("<?") || s.startsWith ("<!"))
        {
            if (! s.skipPast (">"))
                return Fault { line, "the declaration is never closed" };
        }
        else if (s.startsWith ("</"))
        {
            s.skip (2);
            const auto name = s.readName();
            s.skipWhitespace();

            if (s.atEnd() || s.next() != '>')
                return Fault { line, "the closing tag </" + name + " is malformed" };

            // Tested before open.back() is read, which needs a non-empty stack.
            if (open.empty())
                return Fault { line, "the closing tag </" + name + "> closes nothing" };

            if (open.back().name != name)
                return Fault { line, "the closing tag </" + name + "> does not match <" + open.back().name + "> of line " + juce::String (open.back().line) };

            open.pop_back();
        }
        else
        {
            s.next();
            const auto name = s.readName();

            if (name.isEmpty())
                return Fault { line, "a '<' that starts no tag" };

            if (open.empty() && hadRoot)
                return Fault { line, "a second root element <" + name + ">" };

            bool selfClosing = false;

            if (auto fault = scanAttributes (s, name, selfClosing))
                return fault;

            // A self-closing root never enters the stack, so this flag, not the stack, shows that
            // a root was seen.
            hadRoot = true;

            if (! selfClosing)
                open.push_back ({ name, line });
        }
    }

    // Names the innermost element left open with its own line; the fault's line is where the text
    // ended.
    if (! open.empty())
        return Fault { s.getLine(),
                       "<" + open.back().name + "> of line " + juce::String (open.back().line) + " is never closed" };

    if (! hadRoot)
        return Fault { s.getLine(), "no root element" };

    return std::nullopt;
}
} // namespace

juce::Result checkXmlSyntax (const juce::String& text)
{
    Scanner s (text);

    // readXmlTree cuts this "line " prefix off again, so the two must change together.
    if (auto fault = scan (s))
        return juce::Result::fail ("line " + juce::String (fault->line) + ": " + fault->what);

    return juce::Result::ok();
}

juce::String describeSource (const juce::File& file, const juce::File& sourceRoot)
{
    // Measuring from the parent keeps the source folder's own name in front, as in
    // resources/Preset.xml. The slashes are made the same on every platform.
    return file.getRelativePathFrom (sourceRoot.getParentDirectory()).replaceCharacter ('\\', '/');
}

juce::Result readTextSource (const juce::File& file, const juce::File& sourceRoot, juce::String& text)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return juce::Result::fail (describeSource (file, sourceRoot) + ": cannot be read");

    // Tested on the raw bytes, before the conversion; text is assigned only when both checks have
    // passed.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        return juce::Result::fail (describeSource (file, sourceRoot) + ": is not UTF-8 text");

    text = bytes.toString();
    return juce::Result::ok();
}

juce::Result readXmlTree (const juce::File& file, const juce::File& sourceRoot, juce::ValueTree& tree)
{
    const auto name = describeSource (file, sourceRoot);
    juce::String text;

    if (auto r = readTextSource (file, sourceRoot, text); r.failed())
        return r;

    if (auto r = checkXmlSyntax (text); r.failed())
        return juce::Result::fail (name + ":" + r.getErrorMessage().fromFirstOccurrenceOf ("line ", false, false));

    // The parser and the tree's reading recurse once per level.
    juce::String error;
    const auto xml = norvo::parseCheckedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), error);

    // The parser's message gives no line, so only the file's name goes in front.
    if (xml == nullptr)
        return juce::Result::fail (name + ": " + error);

    tree = juce::ValueTree::fromXml (*xml);
    return juce::Result::ok();
}
} // namespace brindle::pack
