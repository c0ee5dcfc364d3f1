/*
 * Turns markdown text into a list of elements in page order, choosing each block's parser by the
 * character it starts with. One iterator walks the text; a block method passes its marker, and
 * parseText then gathers characters in a pending buffer that is flushed as one run before the font
 * changes. Fonts, colour, links and text of the current block are shared members, so a block
 * method sets them before it calls parseText. Syntax errors are thrown as juce::String and become
 * the parse result. A followed link goes through the list of resolvers, and the text found
 * replaces the page.
 */
#include "ui/docs/markdown/MarkdownParser.h"

#include "engine/core/CompiledTypefaces.h"
#include "ui/docs/markdown/ContentFooter.h"
#include "ui/docs/markdown/MarkdownActionButton.h"
#include "ui/docs/markdown/MarkdownElements.h"

namespace norvo
{
namespace
{
// A resolver or provider whose id is listed already is dropped.
template <typename Entry>
void insertUnique (juce::OwnedArray<Entry>& list, std::unique_ptr<Entry> e)
{
    if (e == nullptr)
        return;

    // The first entry with an id wins and the newcomer is destroyed with its unique_ptr, so
    // replacing one means calling clearResolvers first.
    for (auto* existing : list)
        if (existing->getId() == e->getId())
            return;

    MarkdownDatabaseHolder::insertByPriority (list, std::move (e));
}

juce::String tooManyItems()
{
    return "A list has more than " + juce::String (MarkdownParser::maxListItems) + " items";
}

bool styleHasWord (const juce::Font& f, const char* word)
{
    // The style is split at blanks and compared by whole words: "Bold Italic" has the word "Bold",
    // "SemiBold" has not.
    return juce::StringArray::fromTokens (f.getTypefaceStyle(), " ", "").contains (word);
}
} // namespace

//==============================================================================
MarkdownParser::Iterator::Iterator (const juce::String& t) : text (t), position (text.getCharPointer()) {}

juce::juce_wchar MarkdownParser::Iterator::next() noexcept
{
    // At the end this returns 0 and stays put, so callers may ask again without running past the
    // text.
    if (position.isEmpty())
        return 0;

    const auto c = position.getAndAdvance();

    if (c == '\n')
        ++line;

    return c;
}

void MarkdownParser::Iterator::advance (int numToSkip) noexcept
{
    // Stepping through next() rather than moving the position keeps the line count right.
    for (int i = 0; i < numToSkip && ! position.isEmpty(); ++i)
        next();
}

bool MarkdownParser::Iterator::advanceIfNext (juce::juce_wchar c) noexcept
{
    // A 0 stands for the end of the text, where no step can be taken, so it never counts as a
    // match.
    if (c == 0 || peek() != c)
        return false;

    next();
    return true;
}

void MarkdownParser::Iterator::match (juce::juce_wchar expected)
{
    // The end of the text passes as a match, so a closing mark on the last line needs no line feed
    // after it.
    if (position.isEmpty())
        return;

    const auto actual = next();

    if (actual != expected)
    {
        // next() has already passed the character that failed, so the excerpt shows what follows
        // it.
        juce::String excerpt (position, 20);
        throw "Line " + juce::String (line + 1) + " - Error at '" + excerpt + "': Expected: " + juce::String::charToString (expected) + ", Actual: " + juce::String::charToString (actual);
    }
}

juce::String MarkdownParser::Iterator::readLine()
{
    bool found = false;
    return readUntil ('\n', found);
}

bool MarkdownParser::Iterator::skipOne() noexcept
{
    next();
    // The result tells whether text is left after the step, not whether a step was made.
    return ! position.isEmpty();
}

juce::String MarkdownParser::Iterator::readUntil (juce::juce_wchar terminator, bool& found)
{
    const auto start = position;
    auto end = position;
    found = false;

    while (! position.isEmpty())
    {
        // The end is noted before the step, so the terminator is consumed but not returned:
        // reading "ab]c" up to ']' gives "ab" and leaves "c". Without a terminator the whole rest
        // is returned and found stays false.
        end = position;

        if (next() == terminator)
        {
            found = true;
            return juce::String (start, end);
        }
    }

    return juce::String (start, position);
}

juce::String MarkdownParser::Iterator::readUntilFence()
{
    const auto start = position;
    auto fenceStart = position;
    int numBackticks = 0;

    while (! position.isEmpty())
    {
        // Only the first backtick of a row moves fenceStart, and any other character starts the
        // count again: for "a`b```" the single backtick is dropped as a candidate and "a`b" is
        // returned.
        if (numBackticks == 0)
            fenceStart = position;

        if (next() == '`')
        {
            if (++numBackticks == 3)
                return juce::String (start, fenceStart);
        }
        else
        {
            numBackticks = 0;
        }
    }

    throw juce::String ("end tag ``` missing");
}

bool MarkdownParser::Iterator::restStartsWith (const char* prefix) const noexcept
{
    // A copy is moved, so the iterator stays where it is. At the end of the text the 0 read
    // differs from the prefix, and the loop returns before reading further.
    auto p = position;

    for (; *prefix != 0; ++prefix)
        if (p.getAndAdvance() != (juce::juce_wchar) (juce::uint8) *prefix)
            return false;

    return true;
}

//==============================================================================
bool MarkdownParser::DefaultLinkResolver::linkWasClicked (const DocumentationLink& link)
{
    if (link.type == DocumentationLink::WebLink)
    {
        juce::URL (link.url).launchInDefaultBrowser();
        return true;
    }

    // resolveLinkText handles a page anchor before it asks any resolver, so this call does not
    // come back here.
    if (link.type == DocumentationLink::PageAnchor && parser != nullptr)
        parser->resolveLinkText (link);

    return false;
}

//==============================================================================
MarkdownParser::MarkdownParser (const juce::String& markdownText, StringWidthFunction measure)
    : markdownCode (markdownText.replace ("\r\n", "\n")),
      stringWidthFunction (measure ? std::move (measure) : [] (const juce::Font& f, const juce::String& s) { return f.getStringWidthFloat (s); }),
      it (markdownCode),
      currentParseResult (juce::Result::fail ("Nothing parsed yet"))
{
    // The constructor only stores the text: the result stays a failure until parse() or
    // setNewText() runs. Because insertUnique keeps the first of an id, these defaults also block
    // later entries that share theirs.
    setImageProvider (std::make_unique<ImageProvider> (this));
    setLinkResolver (std::make_unique<DefaultLinkResolver> (this));
}

MarkdownParser::~MarkdownParser()
{
    // The elements were built with a pointer to this parser, so they go first, while its other
    // members still exist.
    elements.clear();
    linkResolvers.clear();
    imageProviders.clear();
    masterReference.clear();
}

void MarkdownParser::setNewText (const juce::String& newText)
{
    resetCurrentBlock();
    elements.clear();

    auto t = newText;

    // Both kinds of line end become '\n', the only one that next() counts: "a\r\nb" loses its
    // '\r', while in "a\rb", with no '\n' anywhere, the '\r' is replaced.
    if (t.containsChar ('\r'))
        t = t.containsChar ('\n') ? t.removeCharacters ("\r") : t.replaceCharacter ('\r', '\n');

    markdownCode = t;
    it = Iterator (markdownCode);
    parse();
}

void MarkdownParser::resetCurrentBlock()
{
    pending.clearQuick();
    currentlyParsedBlock.clear();
    currentLinks.clearQuick();
}

juce::String MarkdownParser::getHeaderValue (const juce::String& key) const
{
    // Index 0 of an empty StringArray gives an empty string, so a missing key and a key without
    // values look the same to callers.
    return getHeaderValues (key)[0];
}

juce::StringArray MarkdownParser::getHeaderValues (const juce::String& key) const
{
    for (const auto& h : header)
        if (h.key == key)
            return h.values;

    return {};
}

void MarkdownParser::setLinkResolver (std::unique_ptr<LinkResolver> resolver)
{
    insertUnique (linkResolvers, std::move (resolver));
}

void MarkdownParser::setImageProvider (std::unique_ptr<ImageProvider> provider)
{
    insertUnique (imageProviders, std::move (provider));
}

void MarkdownParser::clearResolvers()
{
    imageProviders.clear();
    linkResolvers.clear();
}

juce::Image MarkdownParser::getImage (const DocumentationLink& link, float width, bool placeholder)
{
    static const juce::Identifier placeholderId ("EmptyImageProvider");

    // The first valid image in list order wins. The placeholder provider is passed over unless the
    // caller allows it, so an invalid image can tell that nothing was found.
    for (auto* p : imageProviders)
        if (placeholder || p->getId() != placeholderId)
            if (auto img = p->getImage (link, width); img.isValid())
                return img;

    return {};
}

void MarkdownParser::setStyleData (const StyleData& newStyle)
{
    const auto previousSize = styleData.fontSize;
    styleData = newStyle;

    // A code block's view divides by the line height of this size.
    styleData.fontSize = StyleData::limitFontSize (newStyle.fontSize, previousSize);

    // Fonts and colours are written into the elements' text while parsing, so a new style only
    // shows after parsing again.
    if (markdownCode.isNotEmpty())
        setNewText (markdownCode);
}

juce::File MarkdownParser::getDocumentationRoot() const
{
    return databaseHolder != nullptr ? databaseHolder->getDocumentationRootFolder() : juce::File();
}

juce::Font MarkdownParser::getBoldFont (const juce::Font& f)
{
    if (styleHasWord (f, "Bold"))
        return f;

    const auto name = f.getTypefaceName();

    // Only the height carries over to a compiled face. Slant and underline are put back later, by
    // fontForState and parseLink.
    if (name.startsWith ("Oxygen") || name == CompiledTypefaces::getLatoRegular()->getName())
        return juce::Font (CompiledTypefaces::getLatoBold()).withHeight (f.getHeight());

    if (name.startsWith ("Source") || MarkdownLayout::isCodeFont (f))
        return getCodeFont (f.getHeight(), true);

    return f.boldened();
}

juce::Font MarkdownParser::getCodeFont (float height, bool bold)
{
    return juce::Font (bold ? CompiledTypefaces::getCodeBold() : CompiledTypefaces::getCodeRegular()).withHeight (height);
}

juce::String MarkdownParser::escapeHtml (const juce::String& text, bool lineBreaksAsTags)
{
    // One pass: a replace of juce::String copies the rest of the text at every match.
    juce::MemoryOutputStream out;
    auto p = text.getCharPointer();
    // Marks the start of the stretch not yet written. For "a<b" the '<' writes "a" and then
    // "&lt;", plain moves on to "b", and the call after the loop writes that rest.
    auto plain = p;

    const auto writePlain = [&out, &plain] (juce::String::CharPointerType end) {
        out.write (plain.getAddress(), (size_t) (end.getAddress() - plain.getAddress()));
    };

    while (! p.isEmpty())
    {
        const auto here = p;
        const char* entity = nullptr;

        switch (p.getAndAdvance())
        {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&#39;"; break;
            // The export's link placeholders are "{LINKn}": the page's own text never reads as one.
            case '{': entity = "&#123;"; break;
            case '\n': entity = lineBreaksAsTags ? "<br>" : nullptr; break;
            default: break;
        }

        if (entity != nullptr)
        {
            writePlain (here);
            out << entity;
            plain = p;
        }
    }

    writePlain (p);
    return out.toUTF8();
}

juce::Font MarkdownParser::getNormalFont() const
{
    return styleData.normalFont.withHeight (styleData.fontSize);
}

juce::Font MarkdownParser::getBoldTextFont() const
{
    // The special bold font comes with its own height, so callers set the height they need.
    return styleData.useSpecialBoldFont ? styleData.boldFont : getBoldFont (getNormalFont());
}

juce::Font MarkdownParser::fontForState (float height) const
{
    // The font is built from blockFont and the three flags, not from currentFont, so the order in
    // which marks open and close does not matter. In a headline, whose blockFont is bold already,
    // "**" adds no second weight.
    const auto blockIsBold = styleHasWord (blockFont, "Bold");
    juce::Font f;

    if (isCode)
        f = getCodeFont (height, isBold || blockIsBold);
    else if (isBold && ! blockIsBold)
        f = (styleData.useSpecialBoldFont ? styleData.boldFont : getBoldFont (blockFont)).withHeight (height);
    else
        f = blockFont.withHeight (height);

    // The code face stays upright, as a code span inside italics reads best.
    if (isItalic && ! isCode && ! styleHasWord (f, "Italic") && ! styleHasWord (f, "Oblique"))
        f = f.italicised();

    return f;
}

//==============================================================================
void MarkdownParser::parse()
{
    hasHyperlinks = false;

    // The check comes before any reading, so a page over the limit adds no elements. The shift by
    // 20 divides by 1,048,576 to give whole megabytes.
    if (markdownCode.getNumBytesAsUTF8() > maxTextBytes)
    {
        currentParseResult = juce::Result::fail ("The page is larger than " + juce::String ((juce::int64) (maxTextBytes >> 20)) + " MB");
        return;
    }

    try
    {
        if (it.restStartsWith ("---"))
            parseFrontMatter();

        while (it.peek() != 0)
            parseBlock();

        // The test of the last element keeps a second footer from being added when one ends the
        // list already.
        if (createFooter && databaseHolder != nullptr && (elements.isEmpty() || dynamic_cast<ContentFooter*> (elements.getLast()) == nullptr))
            appendFooter();

        currentParseResult = juce::Result::ok();
    }
    catch (const juce::String& message)
    {
        // Elements added before the error stay in the list, so the page shows up to the block that
        // failed.
        appendPending();
        currentParseResult = juce::Result::fail (message);
    }
}

void MarkdownParser::parseFrontMatter()
{
    it.advance (3);
    // A page that starts with three dashes is taken to have a header, so a line feed must follow
    // them at once or match throws.
    it.match ('\n');

    juce::StringArray lines;

    while (! it.isAtEnd() && ! it.restStartsWith ("---"))
    {
        const auto l = it.readLine().trim();

        // A blank line ends the header lines early; the closing dashes must then come next, or the
        // matches below throw.
        if (l.isEmpty())
            break;

        lines.add (l);
    }

    header.clearQuick();

    for (const auto& l : lines)
    {
        // "tags: a" gives the key "tags" with the value "a". "tags:" alone gives a key without
        // values, to which following "- b" lines add theirs. A line such as "- c: d" starts with a
        // dash and so is a value despite its colon.
        if (l.containsChar (':') && ! l.startsWithChar ('-'))
        {
            HeaderItem item { l.upToFirstOccurrenceOf (":", false, false).trim(), {} };
            const auto value = l.fromFirstOccurrenceOf (":", false, false).trim();

            if (value.isNotEmpty())
                item.values.add (value);

            header.add (item);
            continue;
        }

        const auto value = l.fromFirstOccurrenceOf ("-", false, false).trim();

        if (value.isEmpty())
            throw juce::String ("Error at YAML Header parsing: no value");

        if (header.isEmpty())
            throw juce::String ("Error at YAML Header parsing: no item for list");

        header.getReference (header.size() - 1).values.add (value);
    }

    for (int i = 0; i < 3; ++i)
        it.match ('-');

    it.match ('\n');

    if (const auto title = getHeaderValue ("keywords"); title.isNotEmpty())
    {
        juce::AttributedString s;
        // At a font size of 18 this gives 27 + 21 = 48.
        s.append (title, getBoldTextFont().withHeight (1.5f * styleData.fontSize + 21.0f), styleData.headlineColour);
        elements.add (new Headline (this, it.getLine(), 1, getHeaderValue ("icon"), s, true));
    }
}

void MarkdownParser::parseBlock()
{
    switch (it.peek())
    {
        case '\n': it.match ('\n'); break;
        case '#': parseHeadline(); break;
        case '$': parseActionButton(); break;
        case '-':
        case '*':
        case '_':
            // The ruler is tested first because its dashes would otherwise start a bullet list.
            if (it.restStartsWith ("---") || it.restStartsWith ("___") || it.restStartsWith ("***"))
                parseRuler();
            else if (it.peek() == '-')
                parseBulletList();
            else
                parseTextBlock();
            break;
        // A line starting with 0 has no case here and becomes text, while "10." is a list item
        // through its first digit.
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': parseEnumerationList(); break;
        case '>': parseComment(); break;
        case '`':
            if (it.restStartsWith ("```"))
                parseCodeBlock();
            else
                parseTextBlock();
            break;
        case '|': parseTable(); break;
        case '!':
            if (it.restStartsWith ("!["))
                elements.add (parseImage());
            else
                parseTextBlock();
            break;
        default: parseTextBlock(); break;
    }
}

void MarkdownParser::parseHeadline()
{
    resetCurrentBlock();
    const auto line = it.getLine();
    currentColour = styleData.headlineColour;

    int level = 0;

    while (it.advanceIfNext ('#'))
        ++level;

    // The level picks one of four sizes by index 0 to 3, so "######" counts as level 4.
    level = juce::jlimit (1, 4, level);

    blockFont = getBoldTextFont();
    currentFont = blockFont.withHeight (styleData.headlineFontSize[level - 1] * styleData.fontSize);

    while (it.peek() != 0 && juce::CharacterFunctions::isWhitespace (it.peek()))
        it.next();

    juce::String imageURL;

    // In "![alt](url)" right after the marks, only the url is kept, for the headline; the alt text
    // is read and dropped.
    if (it.peek() == '!')
    {
        it.match ('!');
        it.match ('[');
        bool found = false;
        it.readUntil (']', found);
        it.match ('(');
        imageURL = it.readUntil (')', found);
    }

    parseText();
    // A "**" left open in the headline ends with it and does not make the next block bold.
    isBold = false;
    elements.add (new Headline (this, line, level, imageURL, currentlyParsedBlock.get(), elements.isEmpty()));
}

void MarkdownParser::parseActionButton()
{
    // A '$' that starts no button is text, as a '!' that starts no image is.
    if (! it.restStartsWith ("$["))
    {
        parseTextBlock();
        return;
    }

    it.match ('$');
    it.match ('[');

    bool closed = false;
    const auto text = it.readUntil (']', closed);
    juce::String url;

    // Without a ']' the text has taken the rest of the page, so there is no url left to read.
    if (closed)
    {
        it.match ('(');
        bool found = false;
        url = it.readUntil (')', found);
    }

    elements.add (new ActionButton (this, it.getLine(), text, url));
}

void MarkdownParser::parseRuler()
{
    // The whole line goes, so "------" makes one ruler and not two.
    it.readLine();
    elements.add (new HorizontalRuler (this, it.getLine()));
}

void MarkdownParser::parseBulletList()
{
    const auto line = it.getLine();
    juce::Array<juce::AttributedString> items;
    juce::Array<juce::Array<HyperLink>> links;

    while (it.peek() == '-')
    {
        // Checked before the item is read: a list of exactly maxListItems passes, and one more
        // stops the parse.
        if (items.size() == maxListItems)
            throw tooManyItems();

        skipTagAndTrailingSpace();
        blockFont = getNormalFont();
        currentFont = blockFont;
        currentColour = styleData.textColour;
        // Each item starts from an empty block, so its link ranges count from the start of its own
        // text. The links and text of an item are stored below before the next reset clears them;
        // both arrays share one index.
        resetCurrentBlock();
        parseText();
        links.add (currentLinks);
        items.add (currentlyParsedBlock.get());
    }

    elements.add (new BulletPointList (this, line, items, links));
    currentFont = getNormalFont();
}

void MarkdownParser::parseEnumerationList()
{
    const auto line = it.getLine();
    juce::Array<juce::AttributedString> items;
    juce::Array<juce::Array<HyperLink>> links;
    bool endedByText = false;

    while (juce::CharacterFunctions::isDigit (it.peek()))
    {
        // Digits without a '.' start a paragraph, which keeps them.
        const auto lineStart = it;

        // One blank after each digit is passed too, so "1 ." marks an item as "1." does. The
        // number's value is not kept.
        while (juce::CharacterFunctions::isDigit (it.peek()))
        {
            it.next();

            if (it.peek() == ' ')
                it.next();
        }

        if (it.peek() != '.')
        {
            // Assigning the saved iterator brings back the line count together with the position.
            it = lineStart;
            endedByText = true;
            break;
        }

        if (items.size() == maxListItems)
            throw tooManyItems();

        skipTagAndTrailingSpace();
        blockFont = getNormalFont();
        currentFont = blockFont;
        currentColour = styleData.textColour;
        resetCurrentBlock();

        // An item may run over several lines: it goes on until a line starts with a character that
        // ends a paragraph.
        while (! endsParagraph (it.peek()))
            parseText();

        links.add (currentLinks);
        items.add (currentlyParsedBlock.get());
    }

    // If items came before the digits without a '.', the list is added and those digits are left
    // for parseBlock to take up as the next block.
    if (! items.isEmpty())
        elements.add (new EnumerationList (this, line, items, links));
    else if (endedByText)
        parseTextBlock();
}

void MarkdownParser::parseComment()
{
    blockFont = getNormalFont();
    currentFont = blockFont;
    currentColour = styleData.textColour;
    resetCurrentBlock();
    skipTagAndTrailingSpace();
    const auto line = it.getLine();
    // parseText stops at the line feed, so each line that starts with '>' becomes a Comment of its
    // own.
    parseText();
    elements.add (new Comment (this, line, currentlyParsedBlock.get()));
}

void MarkdownParser::parseCodeBlock()
{
    const auto line = it.getLine();

    for (int i = 0; i < 3; ++i)
        it.match ('`');

    // The code is cut out before any inline parsing, so marks such as '*' or '[' inside it stay as
    // written.
    auto code = it.readUntilFence();

    struct Tag
    {
        const char* text;
        int kind;
    };

    static constexpr Tag tags[] = { { "cpp", CodeBlock::Cpp },
                                    { "javascript", CodeBlock::Javascript },
                                    { "!javascript", CodeBlock::JavascriptMarked },
                                    { "!!javascript", CodeBlock::JavascriptDoubleMarked },
                                    { "floating-tile", CodeBlock::FloatingTile },
                                    { "xml", CodeBlock::Xml },
                                    { "snippet", CodeBlock::Snippet },
                                    { "scriptcontent", CodeBlock::ScriptContent } };

    // The fence line names the language, a tag we do not know included, and the code starts
    // on the next line with its own indentation.
    const auto lineEnd = code.indexOfChar ('\n');
    const auto tagLine = lineEnd >= 0 ? code.substring (0, lineEnd) : code;
    int kind = CodeBlock::Plain;
    int tagLength = 0;

    // The first tag that the line starts with wins, so a tag that begins like a longer one has to
    // stand after it in the table.
    for (const auto& t : tags)
    {
        if (tagLine.startsWith (t.text))
        {
            kind = t.kind;
            tagLength = (int) strlen (t.text);
            break;
        }
    }

    // With a line feed the whole fence line is dropped. Without one, as in "```cpp int x;```",
    // only the 3 letters of the tag and the blank go, which leaves "int x;".
    code = lineEnd >= 0 ? code.substring (lineEnd + 1) : code.substring (tagLength).trimStart();
    // Only line ends are trimmed at the start: a full trim would take the indentation of the first
    // code line.
    elements.add (new CodeBlock (this, line, code.trimCharactersAtStart ("\r\n").trimEnd(), kind));
}

void MarkdownParser::appendFooter()
{
    auto* footer = new ContentFooter (this, it.getLine());
    const auto font = styleData.normalFont.withHeight (0.75f * styleData.fontSize);
    const juce::Colour grey (0xFF808080);
    // Missing header values are empty strings, so the labels then stand alone.
    footer->text.append ("Author: " + getHeaderValue ("author") + "\n", font, grey);
    footer->text.append ("Modified: " + getHeaderValue ("modified"), font, grey);
    elements.add (footer);
}

//==============================================================================
bool MarkdownParser::endsParagraph (juce::juce_wchar c) noexcept
{
    // Asked about the character after a finished line. '`' and '$' are not listed, so a code block
    // or button directly below a paragraph is read as part of it and needs a blank line before it.
    return c == 0 || c == '\n' || c == '!' || c == '#' || c == '-' || c == '>' || c == '|' || juce::CharacterFunctions::isDigit (c);
}

void MarkdownParser::parseTextBlock()
{
    blockFont = getNormalFont();
    currentFont = blockFont;
    currentColour = styleData.textColour;
    resetCurrentBlock();
    // 0xCC is 204 of 255, so plain text is 80% opaque. toggleCode uses the same value when a code
    // span closes, and both must change together.
    currentColour = styleData.textColour.withAlpha ((juce::uint8) 0xCC);

    const auto line = it.getLine();

    // The body runs at least once because the block may start with a character that ends a
    // paragraph, such as a '!' without '['. Otherwise nothing would be consumed and the loop in
    // parse() would never finish.
    do
    {
        parseText();
    } while (! endsParagraph (it.peek()));

    elements.add (new TextBlock (this, line, currentlyParsedBlock.get()));
}

juce::juce_wchar MarkdownParser::parseText()
{
    // Reads until a line end, a '|' outside code or the end of the text, flushes the pending run
    // and returns the character that stopped it. That character is consumed but not added to the
    // text.
    for (;;)
    {
        const auto c = it.peek();

        if (c == 0)
        {
            appendPending();
            return 0;
        }

        it.next();

        switch (c)
        {
            case '\n':
            case '\r': appendPending(); return c;
            case ' ':
                // Two blanks make a forced line break; a third one is then added as an ordinary
                // blank.
                if (it.advanceIfNext (' '))
                    appendChar ('\n');
                else
                    appendChar (' ');
                break;
            case '*':
                // Inside a code span '*', '[' and '|' are plain characters; only a backtick keeps
                // its meaning there, to close the span.
                if (isCode)
                    appendChar (c);
                else if (it.advanceIfNext ('*'))
                    toggleBold();
                else
                    toggleItalic();
                break;
            case '`': toggleCode(); break;
            case '[':
                if (isCode)
                    appendChar (c);
                else
                    parseLink();
                break;
            case '|':
                if (isCode)
                {
                    appendChar (c);
                    break;
                }

                appendPending();
                return c;
            default: appendChar (c); break;
        }
    }
}

void MarkdownParser::parseLink()
{
    bool closed = false;
    auto text = it.readUntil (']', closed);
    // Backticks inside the brackets are removed and instead put the whole link text in the code
    // font.
    const auto hasCode = text.containsChar ('`');
    text = text.removeCharacters ("`");

    juce::String target;
    // The '(' is only looked for after a closed bracket. The same flag then takes the result of
    // the search for ')', so it ends up true only for a full "[text](target)".
    auto complete = closed && it.advanceIfNext ('(');

    if (complete)
        target = it.readUntil (')', complete);

    if (! complete)
    {
        // The brackets were consumed while looking, so they are put back around the text.
        appendText ("[" + text + "]");
        return;
    }

    // The test ignores case, and so must the cut: "Button: Save" becomes "Save".
    if (text.toLowerCase().startsWith ("button: "))
        text = text.fromFirstOccurrenceOf ("button: ", false, true);

    // The flush has to come before the length is read. In "See [docs](x)" it adds the 4 pending
    // characters, so the link's range is 4 to 8; without it the range would start at 0.
    appendPending();
    const auto start = currentlyParsedBlock.getLength();
    const auto previousFont = currentFont;
    const auto h = currentFont.getHeight();
    auto linkFont = hasCode ? getCodeFont (h, isBold) : fontForState (h);
    // The underline is more than looks: MarkdownLayout knows a link run by it.
    linkFont.setUnderline (true);

    currentlyParsedBlock.append (text, linkFont, styleData.linkColour);
    currentFont = previousFont;

    HyperLink l;
    l.valid = true;
    l.url = DocumentationLink (getDocumentationRoot(), target);
    l.displayString = text;
    l.urlRange = { start, start + text.length() };
    currentLinks.add (l);
    hasHyperlinks = true;
}

void MarkdownParser::skipTagAndTrailingSpace()
{
    // Passes the one marker character, such as '-', '>' or the '.' after a number, and at most one
    // blank, so further blanks belong to the text.
    it.next();
    it.advanceIfNext (' ');
}

void MarkdownParser::toggleBold()
{
    // The pending characters were read under the old state, so they are flushed before the flag
    // and font change. Taking the height from currentFont keeps a headline's size through the
    // toggles.
    appendPending();
    isBold = ! isBold;
    currentFont = fontForState (currentFont.getHeight());
}

void MarkdownParser::toggleItalic()
{
    appendPending();
    isItalic = ! isItalic;
    currentFont = fontForState (currentFont.getHeight());
}

void MarkdownParser::toggleCode()
{
    appendPending();
    isCode = ! isCode;
    currentFont = fontForState (currentFont.getHeight());
    currentColour = isCode ? styleData.textColour : styleData.textColour.withAlpha ((juce::uint8) 0xCC);
}

void MarkdownParser::appendChar (juce::juce_wchar c)
{
    pending.add (c);
}

void MarkdownParser::appendPending()
{
    if (pending.isEmpty())
        return;

    // The array has no terminating 0, so its size limits how much is read.
    currentlyParsedBlock.append (juce::String (juce::CharPointer_UTF32 (pending.getRawDataPointer()), (size_t) pending.size()), currentFont, currentColour);
    pending.clearQuick();
}

void MarkdownParser::appendText (const juce::String& s)
{
    // The pending characters come earlier in the text and must be added first.
    appendPending();
    currentlyParsedBlock.append (s, currentFont, currentColour);
}

//==============================================================================
void MarkdownParser::BlockText::append (const juce::String& s, const juce::Font& f, juce::Colour c)
{
    length += s.length();
    Chunk chunk { {}, 1 };
    chunk.text.append (s, f, c);
    chunks.push_back (std::move (chunk));

    // Chunks merge like the carry of a binary counter: a chunk joins the one before it when that
    // holds no more runs than itself. Six appends leave chunks of 4 and 2 runs, so each run is
    // merged about log2 n times instead of being copied for every append.
    while (chunks.size() > 1 && chunks[chunks.size() - 2].numRuns <= chunks.back().numRuns)
    {
        auto& before = chunks[chunks.size() - 2];
        before.text.append (chunks.back().text);
        before.numRuns += chunks.back().numRuns;
        chunks.pop_back();
    }
}

const juce::AttributedString& MarkdownParser::BlockText::get()
{
    // A block without text still needs one chunk, as front() below must not be called on an empty
    // vector.
    if (chunks.empty())
        chunks.emplace_back();

    // Merging from the back into the chunk before keeps the text in order.
    while (chunks.size() > 1)
    {
        chunks[chunks.size() - 2].text.append (chunks.back().text);
        chunks.pop_back();
    }

    auto& text = chunks.front().text;
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (8.0f);
    // The reference points into chunks, so it holds only until the next append or clear; the text
    // must be copied before then.
    return text;
}

void MarkdownParser::BlockText::clear()
{
    chunks.clear();
    length = 0;
}

//==============================================================================
bool MarkdownParser::resolveLinkText (const DocumentationLink& link)
{
    // An anchor of this page, or the same page again: only the position changes.
    if (link.type == DocumentationLink::PageAnchor || link.toString (DocumentationLink::Path) == lastLink.toString (DocumentationLink::Path))
    {
        // A page anchor names no page, so the last page is kept and only its anchor changes.
        lastLink = link.type == DocumentationLink::PageAnchor ? lastLink.withAnchor (link.anchor) : link;
        showCurrentAnchor();
        return true;
    }

    // Read before lastLink is overwritten, since the comparison at the end needs the anchor of the
    // page being left.
    const auto oldAnchor = lastLink.toString (DocumentationLink::AnchorWithHash);
    lastLink = link;

    // A resolver that returns true has dealt with the link itself, as the default one does with
    // web links, and the page shown stays.
    for (auto* r : linkResolvers)
        if (r->linkWasClicked (link))
            return true;

    juce::String text;

    // The first resolver with any text wins, so their order in the list decides.
    for (auto* r : linkResolvers)
        if (text = r->getContent (link); text.isNotEmpty())
            break;

    const auto found = text.isNotEmpty();

    // The message is shown as a page in place of the old one, and the false returned tells the
    // caller.
    if (! found)
        text = "Can't resolve link " + link.toString (DocumentationLink::PathAnchor);

    setNewText (text.replace ("\r\n", "\n"));

    const auto newAnchor = link.toString (DocumentationLink::AnchorWithHash);

    // The position is left alone only when the link has an anchor equal to the previous one; a
    // link without an anchor goes through showCurrentAnchor as well.
    if (newAnchor.isEmpty() || newAnchor != oldAnchor)
        showCurrentAnchor();

    return found;
}
} // namespace norvo
