#include "ui/docs/markdown/MarkdownElements.h"

#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/toolkit/UrlSlug.h"

namespace norvo
{
MarkdownParser::Element::Element (MarkdownParser* p, int line) : hyperLinks (p->currentLinks), parent (p), lineNumber (line) {}

void MarkdownParser::Element::resolveLinks()
{
    auto* holder = parent->getDatabaseHolder();

    if (holder == nullptr)
        return;

    getHeightForWidth (850.0f);
    auto* database = dynamic_cast<MarkdownDataBase*> (holder->getDatabase());

    for (auto& h : hyperLinks)
    {
        const auto before = h.url.toString (DocumentationLink::PathAnchor);
        auto l = database != nullptr ? database->getLink (before) : DocumentationLink ({}, before);

        for (auto* r : parent->linkResolvers)
            l = r->resolveURL (l);

        if (l.type == DocumentationLink::Unresolved)
            throw "Can't resolve link `" + before + "`";

        h.url = l;
    }
}

juce::String MarkdownParser::Element::surroundWithTag (const juce::String& content, const juce::String& tag, const juce::String& attributes)
{
    juce::String s;
    s << "<" << tag;

    if (attributes.isNotEmpty())
        s << " " << attributes;

    s << ">" << content << "</" << tag << ">\n";
    return s;
}

juce::String MarkdownParser::Element::attribute (const juce::String& name, const juce::String& value)
{
    return name + "=\"" + escapeHtml (value) + "\"";
}

void MarkdownParser::Element::updateLinkAreas (const MarkdownLayout& layout, juce::Point<float> offset)
{
    for (auto& h : hyperLinks)
        for (const auto& r : layout.hyperlinkRectangles)
            if (r.range == h.urlRange)
                h.area = r.area + offset;
}

MarkdownLayout MarkdownParser::Element::makeLayout (const juce::AttributedString& s, float width) const
{
    MarkdownLayout l (s, juce::jmax (0.0f, width), parent->getStringWidthFunction());
    l.styleData = parent->getStyleData();
    return l;
}

//==============================================================================
MarkdownParser::TextBlock::TextBlock (MarkdownParser* p, int line, const juce::AttributedString& s)
    : Element (p, line), content (s), l (s, 0.0f, p->getStringWidthFunction())
{
}

float MarkdownParser::TextBlock::getHeightForWidth (float width)
{
    if (width != lastWidth)
    {
        l = makeLayout (content, width - 2.0f * padding);
        lastWidth = width;
        lastHeight = l.getHeight() + 2.0f * padding;
        updateLinkAreas (l, { padding, padding - l.getTop() });
    }

    return lastHeight;
}

void MarkdownParser::TextBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    getHeightForWidth (area.getWidth());
    juce::Graphics::ScopedSaveState s (g);
    g.addTransform (juce::AffineTransform::translation (area.getX() + padding, area.getY() + padding - l.getTop()));
    l.draw (g);
}

//==============================================================================
MarkdownParser::Headline::Headline (MarkdownParser* p, int line, int lvl, const juce::String& image, const juce::AttributedString& s, bool first)
    : Element (p, line), content (s), imageURL (image), anchor ("#" + createUrlSlug (s.getText().trim())), level (lvl), isFirst (first), l (s, 0.0f, p->getStringWidthFunction())
{
}

float MarkdownParser::Headline::getHeightForWidth (float width)
{
    if (width != lastWidth)
    {
        l = makeLayout (content, width);
        lastWidth = width;
        lastHeight = l.getHeight() + 10.0f;
        updateLinkAreas (l, { 0.0f, -l.getTop() });
    }

    return lastHeight;
}

void MarkdownParser::Headline::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    getHeightForWidth (area.getWidth());
    juce::Graphics::ScopedSaveState s (g);
    g.addTransform (juce::AffineTransform::translation (area.getX(), area.getY() - l.getTop()));
    l.draw (g);
}

juce::String MarkdownParser::Headline::getTextToCopy() const
{
    return juce::String::repeatedString ("#", level) + " " + content.getText();
}

//==============================================================================
MarkdownParser::BulletPointList::BulletPointList (MarkdownParser* p, int line, const juce::Array<juce::AttributedString>& i, const juce::Array<juce::Array<HyperLink>>& links)
    : Element (p, line), items (i), itemLinks (links)
{
    hyperLinks.clearQuick();

    for (const auto& list : itemLinks)
        hyperLinks.addArray (list);
}

juce::String MarkdownParser::BulletPointList::getBullet (int) const
{
    return juce::String::charToString ((juce::juce_wchar) 0x2022);
}

float MarkdownParser::BulletPointList::getHeightForWidth (float width)
{
    if (width == lastWidth)
        return lastHeight;

    const auto indent = 2.0f * parent->getStyleData().fontSize;
    layouts.clear();
    float y = 0.0f;
    int linkIndex = 0;

    for (int i = 0; i < items.size(); ++i)
    {
        layouts.push_back (makeLayout (items[i], width - indent));

        for (const auto& link : itemLinks[i])
        {
            for (const auto& r : layouts.back().hyperlinkRectangles)
                if (r.range == link.urlRange && linkIndex < hyperLinks.size())
                    hyperLinks.getReference (linkIndex).area = r.area + juce::Point<float> (indent, y - layouts.back().getTop());

            ++linkIndex;
        }

        y += juce::jmax (layouts.back().getHeight(), parent->getStyleData().fontSize) + 8.0f;
    }

    lastWidth = width;
    lastHeight = y;
    return y;
}

void MarkdownParser::BulletPointList::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    getHeightForWidth (area.getWidth());
    const auto& style = parent->getStyleData();
    const auto indent = 2.0f * style.fontSize;
    auto y = area.getY();

    for (size_t i = 0; i < layouts.size(); ++i)
    {
        g.setColour (style.textColour);
        g.setFont (style.normalFont.withHeight (style.fontSize));
        g.drawText (getBullet ((int) i), juce::Rectangle<float> (area.getX(), y, indent, style.fontSize * 1.5f), juce::Justification::centredTop);

        juce::Graphics::ScopedSaveState s (g);
        g.addTransform (juce::AffineTransform::translation (area.getX() + indent, y - layouts[i].getTop()));
        layouts[i].draw (g);
        y += juce::jmax (layouts[i].getHeight(), style.fontSize) + 8.0f;
    }
}

juce::String MarkdownParser::BulletPointList::getTextToCopy() const
{
    juce::String s;

    for (int i = 0; i < items.size(); ++i)
        s << (dynamic_cast<const EnumerationList*> (this) != nullptr ? getBullet (i) + " " : juce::String ("- ")) << items[i].getText() << "\n";

    return s;
}

//==============================================================================
MarkdownParser::Comment::Comment (MarkdownParser* p, int line, const juce::AttributedString& s)
    : Element (p, line), content (s), l (s, 0.0f, p->getStringWidthFunction())
{
}

float MarkdownParser::Comment::getHeightForWidth (float width)
{
    if (width != lastWidth)
    {
        l = makeLayout (content, width - 30.0f);
        lastWidth = width;
        lastHeight = l.getHeight() + 20.0f;
        updateLinkAreas (l, { 20.0f, 10.0f - l.getTop() });
    }

    return lastHeight;
}

void MarkdownParser::Comment::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    getHeightForWidth (area.getWidth());
    g.setColour (parent->getStyleData().textColour.withAlpha (0.1f));
    g.fillRect (area);
    juce::Graphics::ScopedSaveState s (g);
    g.addTransform (juce::AffineTransform::translation (area.getX() + 20.0f, area.getY() + 10.0f - l.getTop()));
    l.draw (g);
}

//==============================================================================
MarkdownParser::CodeBlock::CodeBlock (MarkdownParser* p, int line, const juce::String& c, int kind)
    : Element (p, line), code (c), languageKind (kind)
{
}

float MarkdownParser::CodeBlock::getHeightForWidth (float)
{
    return (float) juce::StringArray::fromLines (code).size() * 1.5f * 14.0f + 20.0f;
}

void MarkdownParser::CodeBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& style = parent->getStyleData();
    g.setColour (style.codeBgColour);
    g.fillRect (area);
    g.setColour (style.codeColour);
    g.setFont (getCodeFont (14.0f));
    g.drawMultiLineText (code, (int) area.getX() + 10, (int) area.getY() + 24, (int) area.getWidth() - 20);
}

//==============================================================================
void MarkdownParser::HorizontalRuler::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (parent->getStyleData().textColour.withAlpha (0.1f));
    g.fillRect (area.withSizeKeepingCentre (area.getWidth(), 2.0f));
}
} // namespace norvo
