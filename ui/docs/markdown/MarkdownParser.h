#pragma once

#include "engine/core/controller/MarkdownDatabaseHolder.h"
#include "ui/docs/markdown/DocumentationLink.h"
#include "ui/docs/markdown/MarkdownLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <typeinfo>
#include <vector>

namespace norvo
{
/** Reads a text in the markdown dialect into an ordered list of elements: headlines, paragraphs,
    lists, comments, code blocks, rulers, tables, images, action buttons and an optional content
    footer, with the front matter of the page. A syntax error ends the parse with its message as
    the parse result and keeps the elements made before it. Owns the chain of link resolvers that
    turn links into page text and the chain of image providers.

    One thread at a time uses a parser, any thread: elements that own child components create
    them under the message-manager lock. */
class MarkdownParser
{
public:
    using StyleData = MarkdownLayout::StyleData;
    using StringWidthFunction = MarkdownLayout::StringWidthFunction;

    /** One clickable link of a block's styled text. */
    struct HyperLink
    {
        bool valid = false;
        juce::Rectangle<float> area;
        DocumentationLink url;
        juce::String tooltip;
        juce::String displayString;
        juce::Range<int> urlRange;
    };

    /** One key of the front matter with its values. */
    struct HeaderItem
    {
        juce::String key;
        juce::StringArray values;
    };

    /** Turns a link into page text, or handles it itself. */
    class LinkResolver : public MarkdownDatabaseHolder::LinkResolver
    {
    public:
        /** The markdown text of the link's page; empty when this resolver cannot load it. */
        virtual juce::String getContent (const DocumentationLink& link) = 0;

        /** True when the resolver handled the click itself. */
        virtual bool linkWasClicked (const DocumentationLink&) { return false; }

        /** The link to use instead of this one. */
        virtual DocumentationLink resolveURL (const DocumentationLink& link) { return link; }

        virtual juce::Identifier getId() const = 0;

        /** The file that holds the link's page; empty when the resolver has none. */
        virtual juce::File getFileToEdit (const DocumentationLink&) { return {}; }

        /** A copy for another parser; null for a resolver that can't be copied. */
        virtual std::unique_ptr<LinkResolver> clone (MarkdownParser*) const { return nullptr; }
    };

    /** Opens web links in the browser and jumps to anchors of the page; has no page text. */
    class DefaultLinkResolver : public LinkResolver
    {
    public:
        /** The parser may be null: holders keep one without a parser for their processors. */
        explicit DefaultLinkResolver (MarkdownParser* p) : parser (p) {}

        int getPriority() const override { return 0; }
        juce::Identifier getId() const override { return "DefaultLinkResolver"; }
        juce::String getContent (const DocumentationLink&) override { return {}; }
        bool linkWasClicked (const DocumentationLink& link) override;
        std::unique_ptr<LinkResolver> clone (MarkdownParser* p) const override { return std::make_unique<DefaultLinkResolver> (p); }

    private:
        MarkdownParser* parser;
    };

    /** Loads pictures for image elements and image cells. The base, asked last, answers every
        link with a grey placeholder "Empty" box 40 pixels high. */
    class ImageProvider : public MarkdownDatabaseHolder::ImageProvider
    {
    public:
        explicit ImageProvider (MarkdownParser* p) : parent (p) {}

        /** No picture is made wider or higher than this, however wide the page or tall the
            drawing: a square this large takes 64 MB. */
        static constexpr int maxPictureSide = 4096;

        int getPriority() const override { return 0; }
        virtual juce::Identifier getId() const { return "EmptyImageProvider"; }

        /** A null image when this provider cannot supply the picture. */
        virtual juce::Image getImage (const DocumentationLink& link, float width);

        /** A copy bound to another parser; null for a provider that can't be copied. */
        virtual std::unique_ptr<ImageProvider> clone (MarkdownParser* p) const
        {
            return typeid (*this) == typeid (ImageProvider) ? std::make_unique<ImageProvider> (p) : nullptr;
        }

        /** Narrows the width by the size after ':' in the link: "50%" of it, "120px" or "120"
            pixels, never wider than it was; a size that reads as 0 gives 0. */
        static void applyLinkWidth (const DocumentationLink& link, float& width);

        /** The pixels across of a picture asked for at the width: 0 for no width (or none that
            is a number), never more than maxPictureSide. */
        static int getPictureSide (float width) noexcept;

        /** A bitmap no wider than the width, scaled down keeping its aspect; null for width 0. */
        static juce::Image scaleToWidth (const juce::Image& img, float width);

        /** A drawing drawn at the width (at least 10 pixels), keeping its aspect; one too tall
            for maxPictureSide is narrowed until it fits. Null when it has no area to scale
            from. */
        static juce::Image drawAtWidth (juce::Drawable& drawable, float width);

    protected:
        MarkdownParser* parent;
    };

    /** The read position in the text, one code point at a time; counts the line feeds it passes. */
    class Iterator
    {
    public:
        explicit Iterator (const juce::String& t);

        juce::juce_wchar peek() const noexcept { return *position; }
        juce::juce_wchar next() noexcept;
        void advance (int numToSkip) noexcept;
        bool advanceIfNext (juce::juce_wchar c) noexcept;

        /** Consumes one code point; one other than c fails with the mismatch message. Does
            nothing at the end of the text. */
        void match (juce::juce_wchar c);

        /** Consumes up to and including the next line feed; returns the line without it. */
        juce::String readLine();

        /** Consumes one code point; true when text follows it. */
        bool skipOne() noexcept;

        /** Consumes up to and including the terminator, or to the end; returns the text before
            it and whether the terminator was found. */
        juce::String readUntil (juce::juce_wchar terminator, bool& found);

        /** Consumes up to and including the next "```"; returns the text before it, or throws
            the message of a missing end tag. */
        juce::String readUntilFence();

        bool restStartsWith (const char* prefix) const noexcept;
        juce::String getRestOfText() const { return juce::String (position); }
        bool isAtEnd() const noexcept { return position.isEmpty(); }
        int getLine() const noexcept { return line; }

    private:
        juce::String text;
        juce::String::CharPointerType position;
        int line = 0;
    };

    class Element;
    class TextBlock;
    class Headline;
    class BulletPointList;
    class EnumerationList;
    class Comment;
    class CodeBlock;
    class SnippetTokeniser;
    class HorizontalRuler;
    class MarkdownTable;
    class ImageElement;
    class FileBasedImageProvider;
    class FileLinkResolver;
    class FolderTocCreator;
    class URLImageProvider;
    class GlobalPathProvider;
    class ActionButton;
    class ContentFooter;

    /** A page longer than this in UTF-8 is refused whole, with no elements: no documentation page
        comes near it, and every element's layout costs time in proportion to its text. */
    static constexpr size_t maxTextBytes = (size_t) 16 * 1024 * 1024;

    /** Counts past these end the parse with their message, as a syntax error does, and the table
        or list is not made: a row of this many columns is far wider than any page shows, and
        each item or row is laid out again at every width. Quotes and lists do not nest here (a
        '>' or '-' after the first is text), so there is no depth to bound. */
    static constexpr int maxTableColumns = 256;
    static constexpr int maxTableRows = 65536;
    static constexpr int maxListItems = 65536;

    explicit MarkdownParser (const juce::String& markdownText, StringWidthFunction measure = {});
    virtual ~MarkdownParser();

    /** Replaces the document and parses it. */
    void setNewText (const juce::String& newText);

    /** Reads from the read position to the end and appends the elements. Never throws. */
    virtual void parse();

    /** Scrolls to the anchor of the last link; a renderer does it, the parser has no view. */
    virtual void showCurrentAnchor() {}

    /** An element's height changed at an unchanged width (a picture arrived, code was
        expanded); a renderer lays out again. Message thread. */
    virtual void elementSizesChanged() {}

    /** Follows a link: an anchor of this page jumps, else the resolvers handle it or load its
        page. False when nothing could load the page, which then says so. */
    virtual bool resolveLinkText (const DocumentationLink& link);

    void resetCurrentBlock();

    /** The first value of the front-matter key; empty when it is missing. */
    juce::String getHeaderValue (const juce::String& key) const;
    juce::StringArray getHeaderValues (const juce::String& key) const;
    const juce::Array<HeaderItem>& getHeader() const noexcept { return header; }

    /** Resolvers are kept in descending priority, a new one behind those of equal priority;
        one whose id is present already is dropped. Providers the same way. */
    void setLinkResolver (std::unique_ptr<LinkResolver> resolver);
    void setImageProvider (std::unique_ptr<ImageProvider> provider);
    int getNumLinkResolvers() const noexcept { return linkResolvers.size(); }
    LinkResolver* getLinkResolver (int index) const noexcept { return linkResolvers[index]; }
    int getNumImageProviders() const noexcept { return imageProviders.size(); }

    /** Deletes every image provider and link resolver, the defaults too. */
    void clearResolvers();

    /** The first image a provider supplies, in provider order; null when none does. Without
        the placeholder, the base provider's "Empty" box is not asked for. */
    juce::Image getImage (const DocumentationLink& link, float width, bool placeholder = true);

    /** Copies the style and parses the current text again when there is one. */
    void setStyleData (const StyleData& newStyle);
    const StyleData& getStyleData() const noexcept { return styleData; }

    void setCreateFooter (bool shouldCreate) noexcept { createFooter = shouldCreate; }
    void setDatabaseHolder (MarkdownDatabaseHolder* h) noexcept { databaseHolder = h; }
    MarkdownDatabaseHolder* getDatabaseHolder() const noexcept { return databaseHolder; }

    /** The documentation root of the holder; empty without one. */
    juce::File getDocumentationRoot() const;

    const DocumentationLink& getLastLink() const noexcept { return lastLink; }
    void setLastLink (const DocumentationLink& l) { lastLink = l; }

    const juce::Result& getParseResult() const noexcept { return currentParseResult; }
    const juce::OwnedArray<Element>& getElements() const noexcept { return elements; }
    const juce::String& getText() const noexcept { return markdownCode; }
    bool containsHyperlinks() const noexcept { return hasHyperlinks; }
    const StringWidthFunction& getStringWidthFunction() const noexcept { return stringWidthFunction; }

    /** The bold variant of a font; the compiled faces have their own bold faces. */
    static juce::Font getBoldFont (const juce::Font& f);

    /** The compiled code face at a height. */
    static juce::Font getCodeFont (float height, bool bold = false);

    /** Text and attribute values made safe inside HTML, '{' included, so that no text reads as
        a link placeholder; with lineBreaksAsTags a line feed becomes a line-break tag. */
    static juce::String escapeHtml (const juce::String& text, bool lineBreaksAsTags = false);

protected:
    juce::OwnedArray<Element> elements;
    juce::String markdownCode;

private:
    friend class Element;

    void parseFrontMatter();
    void parseBlock();
    void parseHeadline();
    void parseActionButton();
    void parseBulletList();
    void parseEnumerationList();
    void parseComment();
    void parseCodeBlock();
    void parseRuler();
    void parseTable();
    Element* parseImage();
    void appendFooter();

    // Inline text of one run: up to a line end or a cell separator, which it consumes.
    // Returns the character that ended the run (0 at the end of the text).
    juce::juce_wchar parseText();
    void parseTextBlock();
    void parseLink();
    void skipTagAndTrailingSpace();

    void toggleBold();
    void toggleItalic();
    void toggleCode();
    juce::Font fontForState (float height) const;
    juce::Font getBoldTextFont() const;
    juce::Font getNormalFont() const;

    /** The styled text of the block being read. Each append to a juce::AttributedString walks
        all its runs, so runs gather in chunks that join once they are as long as the chunk
        before them: a run is copied once per doubling, not once per run after it. */
    class BlockText
    {
    public:
        void append (const juce::String& s, const juce::Font& f, juce::Colour c);

        /** The characters so far, in code points. */
        int getLength() const noexcept { return length; }

        /** The whole text, its chunks joined. */
        const juce::AttributedString& get();

        void clear();

    private:
        struct Chunk
        {
            juce::AttributedString text;
            int numRuns = 0;
        };

        std::vector<Chunk> chunks;
        int length = 0;
    };

    static bool endsParagraph (juce::juce_wchar c) noexcept;
    void appendPending();
    void appendText (const juce::String& s);
    void appendChar (juce::juce_wchar c);

    bool hasHyperlinks = false;
    bool createFooter = false;
    MarkdownDatabaseHolder* databaseHolder = nullptr;
    juce::Array<HeaderItem> header;
    DocumentationLink lastLink;
    bool isBold = false, isItalic = false, isCode = false;
    juce::Colour currentColour;
    juce::Font currentFont;
    juce::Font blockFont; // the font a block starts with: styles switch on and off around it
    StyleData styleData;
    StringWidthFunction stringWidthFunction;
    Iterator it;
    juce::Result currentParseResult;
    juce::OwnedArray<ImageProvider> imageProviders;
    BlockText currentlyParsedBlock;
    juce::Array<HyperLink> currentLinks;
    juce::OwnedArray<LinkResolver> linkResolvers;
    juce::Array<juce::juce_wchar> pending;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownParser)
    JUCE_DECLARE_NON_COPYABLE (MarkdownParser)
};
} // namespace norvo
