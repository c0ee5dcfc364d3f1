#pragma once

#include "ui/docs/markdown/MarkdownParser.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

namespace norvo
{
class MarkdownCodeComponentBase;

/** One parsed block. The parser owns its elements and deletes them with the next text. */
class MarkdownParser::Element
{
public:
    Element (MarkdownParser* parser, int line);
    virtual ~Element() = default;

    virtual void draw (juce::Graphics& g, juce::Rectangle<float> area) = 0;
    virtual float getHeightForWidth (float width) = 0;
    virtual float getTopMargin() = 0;

    /** The child component the element shows, owned by the element; null when it shows none. */
    virtual juce::Component* createComponent (int) { return nullptr; }

    /** Fills searchResults with the hits of the text, in the coordinates of the area the
        element draws into; an empty text clears them. Lay the element out first. */
    virtual void searchInContent (const juce::String&) {}
    virtual void addImageLinks (juce::Array<DocumentationLink>&) {}
    virtual juce::String getTextToCopy() const = 0;

    /** Lays the element out at 850 and replaces its links by the database's. Throws the
        message "Can't resolve link `...`" for a link that stays unresolved. Without a
        database holder there is nothing to check against and nothing changes. */
    void resolveLinks();

    virtual juce::String generateHtml() const { return {}; }

    /** The content between an opening and a closing tag, then a line feed. The content is
        markup already; callers escape the text they put in it (MarkdownParser::escapeHtml). */
    static juce::String surroundWithTag (const juce::String& content, const juce::String& tag, const juce::String& attributes);

    /** name="value" with the value escaped. */
    static juce::String attribute (const juce::String& name, const juce::String& value);

    /** The runs as HTML: each of the text's links (in text order, ranges in the text's
        characters) as "a" with the placeholder "{LINKn}", n counted on from linkIndex, which
        moves past them; bold as "b", italic as "i", code as "code", the rest as escaped text. */
    static juce::String styledTextToHtml (const juce::AttributedString& text, const juce::Array<HyperLink>& links, int& linkIndex);

    /** The ranges where the search text stands, case-sensitive and not overlapping; none for a
        search text shorter than two characters. Without countLineBreaks a line feed takes no
        place in the count, as it has no glyph in a layout. */
    static juce::Array<juce::Range<int>> findOccurrences (const juce::String& text, const juce::String& searchText, bool countLineBreaks);

    /** The selection highlight, then the search hits, placed in the area. Called before the
        element draws its text. */
    void drawHighlights (juce::Graphics& g, juce::Rectangle<float> area);

    juce::Array<HyperLink> hyperLinks;
    bool selected = false;
    juce::Array<juce::Rectangle<float>> searchResults;
    MarkdownParser* parent;
    int lineNumber;

protected:
    /** Appends a box per hit of the search text in styled text laid out at the width, with the
        top-left of the layout at the origin, as the element draws it. */
    void searchInText (const juce::AttributedString& text, const juce::String& searchText, float width, juce::Point<float> origin);

    /** Fills the link areas from a layout placed at the offset, matched by character range. */
    void updateLinkAreas (const MarkdownLayout& l, juce::Point<float> offset);

    /** The same for links that sit apart from the element's own list (a table's cells). */
    static void placeLinks (HyperLink* links, int numLinks, const MarkdownLayout& l, juce::Point<float> offset);

    MarkdownLayout makeLayout (const juce::AttributedString& s, float width) const;
};

/** A paragraph of styled text. */
class MarkdownParser::TextBlock : public MarkdownParser::Element
{
public:
    TextBlock (MarkdownParser* p, int line, const juce::AttributedString& s);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    float getTopMargin() override { return 10.0f; }
    void searchInContent (const juce::String& searchText) override;
    juce::String getTextToCopy() const override { return content.getText(); }
    juce::String generateHtml() const override;

    juce::AttributedString content;
    MarkdownLayout l;
    float padding = 5.0f;
    float lastWidth = -1.0f;
    float lastHeight = -1.0f;
};

/** A headline of level 1 to 4, optionally behind an icon; levels 1 to 3 are underlined by a
    faint rule. */
class MarkdownParser::Headline : public MarkdownParser::Element
{
public:
    Headline (MarkdownParser* p, int line, int level, const juce::String& imageURL, const juce::AttributedString& s, bool isFirst);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    /** From the style's margin entry of the level's headline selector, else shrinking with the
        level from 30 (at font size 17); 20 more unless it starts the page. */
    float getTopMargin() override { return topMargin; }
    void searchInContent (const juce::String& searchText) override;

    /** The text alone, without the level's marks. */
    juce::String getTextToCopy() const override;
    juce::String generateHtml() const override;

    /** The icon, for the picture cache, at the size it is kept in (256 pixels). */
    void addImageLinks (juce::Array<DocumentationLink>& links) override;

    juce::String getAnchor() const { return anchor; }
    const juce::AttributedString& getContent() const noexcept { return content; }

    juce::AttributedString content;
    juce::String imageURL;
    juce::String anchor;
    int level;
    bool isFirst;
    float anchorY = 0.0f;
    float topMargin = 0.0f;
    float bottomMargin = 10.0f;

    /** The picture of imageURL, as high as the text; null when no provider has one. */
    juce::Image icon;

private:
    // Where the text starts: right of the icon and a gap.
    float getTextX() const;

    static constexpr float iconX = 5.0f, iconGap = 5.0f;

    MarkdownLayout l;
    float lastWidth = -1.0f, lastHeight = -1.0f;
};

/** Items of styled text under each other, each behind a marker, with the links of each item.
    innerMargin stands above the first item and below the last, itemGap above every item. */
class MarkdownParser::BulletPointList : public MarkdownParser::Element
{
public:
    BulletPointList (MarkdownParser* p, int line, const juce::Array<juce::AttributedString>& items, const juce::Array<juce::Array<HyperLink>>& links);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    float getTopMargin() override { return 10.0f; }
    void searchInContent (const juce::String& searchText) override;
    juce::String getTextToCopy() const override;
    juce::String generateHtml() const override;

    /** Where the item texts start: 1.2 font sizes in. */
    float getIndent() const;

    juce::Array<juce::AttributedString> items;
    juce::Array<juce::Array<HyperLink>> itemLinks;
    float innerMargin = 8.0f;
    float itemGap = 10.0f;

protected:
    virtual void drawMarker (juce::Graphics& g, int index, juce::Rectangle<float> row) const;
    virtual juce::String getCopyPrefix (int) const { return "- "; }
    virtual juce::String getListTag() const { return "ul"; }

private:
    std::vector<MarkdownLayout> layouts;
    juce::Array<float> itemTops;
    float lastWidth = -1.0f, lastHeight = -1.0f;
};

/** A list numbered by position. */
class MarkdownParser::EnumerationList : public MarkdownParser::BulletPointList
{
public:
    using BulletPointList::BulletPointList;

protected:
    void drawMarker (juce::Graphics& g, int index, juce::Rectangle<float> row) const override;
    juce::String getCopyPrefix (int index) const override { return juce::String (index + 1) + ". "; }
    juce::String getListTag() const override { return "ol"; }
};

/** A quoted line. */
class MarkdownParser::Comment : public MarkdownParser::Element
{
public:
    Comment (MarkdownParser* p, int line, const juce::AttributedString& s);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    float getTopMargin() override { return getMargin(); }
    void searchInContent (const juce::String& searchText) override;
    juce::String getTextToCopy() const override { return content.getText(); }
    juce::String generateHtml() const override;

    /** The space around the text: marginFactor pixels at font size 17, growing with the size. */
    float getMargin() const;

    juce::AttributedString content;
    float marginFactor = 12.0f;

private:
    MarkdownLayout l;
    float lastWidth = -1.0f, lastHeight = -1.0f;
};

/** Fenced code with its language kind. */
class MarkdownParser::CodeBlock : public MarkdownParser::Element
{
public:
    enum LanguageKind
    {
        Plain = 0,
        Cpp,
        Javascript,
        JavascriptMarked,
        JavascriptDoubleMarked,
        FloatingTile,
        Xml,
        Snippet,
        ScriptContent
    };

    CodeBlock (MarkdownParser* p, int line, const juce::String& code, int kind);
    ~CodeBlock() override;

    /** The code view draws the code; the element draws nothing itself. */
    void draw (juce::Graphics&, juce::Rectangle<float>) override {}

    /** The code view's preferred height and 20 more. */
    float getHeightForWidth (float width) override;
    float getTopMargin() override { return 30.0f; }

    /** The code view at the width, made on first use and kept. */
    juce::Component* createComponent (int maxWidth) override;

    /** Finds the text in the code, line feeds counted, and boxes each hit where the code view
        shows it. */
    void searchInContent (const juce::String& searchText) override;
    juce::String getTextToCopy() const override { return code; }
    juce::String generateHtml() const override { return createCodeHtml (languageKind, code); }

    /** The picture links of a snapshot view. */
    void addImageLinks (juce::Array<DocumentationLink>& links) override;

    /** A preformatted block with the language class; the code is escaped. A "floating-tile"
        block that names its "Type" is the paragraph of the tile's picture instead. */
    static juce::String createCodeHtml (int language, const juce::String& code);

    juce::String code;
    int languageKind;

    /** Shows a "floating-tile" block as the picture of its tile instead of its code. */
    bool useSnapshot = false;

private:
    std::unique_ptr<MarkdownCodeComponentBase> component;
};

/** A thin line across the page, in the table line colour. */
class MarkdownParser::HorizontalRuler : public MarkdownParser::Element
{
public:
    HorizontalRuler (MarkdownParser* p, int line) : Element (p, line) {}

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float) override { return 22.0f; }
    float getTopMargin() override { return 10.0f; }
    juce::String getTextToCopy() const override { return {}; }
};
} // namespace norvo
