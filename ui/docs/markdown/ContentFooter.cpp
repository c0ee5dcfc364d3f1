/*
 * Builds the footer of a documentation page, as a component with a button to the next page or as
 * HTML. Both forms take their links from getFooterData, which searches the database's flat list
 * for the page after the current one. The component is created on first use, kept by the footer
 * and resized on later calls. It refers back to the footer for the text, font height and parser,
 * so it must not outlive it.
 */
#include "ui/docs/markdown/ContentFooter.h"

#include "engine/core/controller/WorkerMessageLock.h"

#include "ui/docs/database/MarkdownDataBase.h"

namespace norvo
{
MarkdownParser::ContentFooter::FooterData MarkdownParser::ContentFooter::getFooterData (MarkdownParser& parser)
{
    FooterData data;
    // The anchor is removed so that a link to a section counts as its page. The next page starts
    // out as the current one, and the early returns below leave it so, with an empty title.
    data.currentPage = parser.getLastLink().withAnchor ({});
    data.nextPage = data.currentPage;

    auto* holder = parser.getDatabaseHolder();
    auto* database = holder != nullptr ? dynamic_cast<MarkdownDataBase*> (holder->getDatabase()) : nullptr;

    // A text shown without a link is no page of the database, though the root item's link reads
    // as empty as it does.
    if (database == nullptr || ! data.currentPage.isValid())
        return data;

    const auto items = database->getFlatList();
    const auto current = data.currentPage.toString (DocumentationLink::PathAnchorExtra);
    int i = 0;

    while (i < items.size() && items.getReference (i).link.toString (DocumentationLink::PathAnchorExtra) != current)
        ++i;

    if (i == items.size())
        return data;

    // Entries for sections of the same page equal the current link once their anchor is removed,
    // so they are passed over. From "/a" in the list "/a", "/a#x", "/b", the result is "/b".
    for (++i; i < items.size(); ++i)
    {
        const auto candidate = items.getReference (i).link.withAnchor ({});

        if (candidate.toString (DocumentationLink::PathAnchorExtra) != current)
        {
            data.nextPage = database->getLink (candidate.toString (DocumentationLink::PathAnchor));
            data.nextTitle = items.getReference (i).tocString;
            return data;
        }
    }

    // The current page is the last one: the default is replaced by an empty link, and Content
    // enables its button according to the link's validity.
    data.nextPage = {};
    return data;
}

MarkdownParser::ContentFooter::~ContentFooter()
{
    // Content holds a reference to this footer, so it goes while the footer's members still exist.
    content.reset();
}

int MarkdownParser::ContentFooter::getFontHeight() const
{
    const auto& s = parent->getStyleData();
    // The cast cuts off fractions. The footer's layout is measured in multiples of this value.
    return (int) s.normalFont.withHeight (s.fontSize).getHeight();
}

juce::Component* MarkdownParser::ContentFooter::createComponent (int maxWidth)
{
    // Components may be created and resized on another thread than the message thread only while
    // this is locked out.
    const norvo::WorkerMessageLock lock;

    // The footer data is collected once, when the component is created; later calls change just
    // its size. The returned pointer stays owned by the footer.
    if (content == nullptr)
        content = std::make_unique<Content> (*this, getFooterData (*parent));

    content->setSize (maxWidth, 8 * getFontHeight());
    return content.get();
}

// Creates or resizes the component as a side effect. The height itself does not depend on the
// width: a font height of 18 gives 144.
float MarkdownParser::ContentFooter::getHeightForWidth (float width)
{
    createComponent ((int) width);
    return (float) (8 * getFontHeight());
}

juce::String MarkdownParser::ContentFooter::generateHtml() const
{
    const auto data = getFooterData (*parent);
    auto discussion = data.discussionLink;

    // Without a thread of its own, a page's discussion is the documentation's site.
    if (! discussion.isValid())
        if (auto* holder = parent->getDatabaseHolder())
            discussion = DocumentationLink ({}, holder->getBaseUrl().toString (false));

    const auto left = surroundWithTag ("Join Discussion", "a", attribute ("href", discussion.toString (DocumentationLink::HtmlPath)));
    // The title comes from the documents, so it is escaped before it is put between tags.
    const auto right = "Next: " + surroundWithTag (escapeHtml (data.nextTitle), "a", attribute ("href", data.nextPage.toString (DocumentationLink::HtmlPath)));

    auto html = surroundWithTag (left, "span", attribute ("class", "content-footer-left")) + "\n" + surroundWithTag (right, "span", attribute ("class", "content-footer-right")) + "\n";
    // The header values are escaped one by one, because the line breaks between them have to
    // remain markup.
    const auto meta = escapeHtml (parent->getHeaderValue ("author")) + "<br>" + escapeHtml (parent->getHeaderValue ("modified")) + "<br>";
    html << surroundWithTag (meta, "p", attribute ("class", "content-footer-metadata"));
    return surroundWithTag (html, "div", attribute ("class", "content-footer"));
}

//==============================================================================
MarkdownParser::ContentFooter::Content::Content (ContentFooter& owner, const FooterData& data)
    : nextTitle (data.nextTitle), footer (owner), currentPage (data.currentPage), nextPage (data.nextPage)
{
    const auto& s = footer.parent->getStyleData();
    laf.textColour = s.textColour;
    laf.font = s.normalFont.withHeight (s.fontSize);
    laf.nextTitle = data.nextTitle;

    addAndMakeVisible (nextButton);
    nextButton.addListener (this);
    nextButton.setEnabled (nextPage.isValid());
    // The button stores a plain pointer to laf, which the destructor takes back before laf is
    // destroyed.
    nextButton.setLookAndFeel (&laf);
}

MarkdownParser::ContentFooter::Content::~Content()
{
    nextButton.setLookAndFeel (nullptr);
}

void MarkdownParser::ContentFooter::Content::resized()
{
    const auto h = footer.getFontHeight();
    laf.iconWidth = 2 * h;
    // Six font heights are added to the title's width for the "Next: " prefix, the icon and some
    // space. With a font height of 20 and a title 100 wide, the button takes 220, at most the full
    // width, and sits at the right edge.
    const auto w = juce::jmin (getWidth(), juce::roundToInt (laf.font.getStringWidthFloat (nextTitle)) + 6 * h);
    nextButton.setBounds (getWidth() - w, 0, w, juce::jmin (2 * h, getHeight()));
}

// Stacks the button's strip, a thin line and the text. At a font height of 20 and a height of 160,
// the line covers 50 to 52 and the text starts at 68 with a height of 82. The jmin calls let the
// parts shrink to nothing, not below, when there is less room.
void MarkdownParser::ContentFooter::Content::paint (juce::Graphics& g)
{
    const auto h = footer.getFontHeight();
    const auto a = juce::jmin (getHeight(), 2 * h);
    const auto r = getHeight() - a;
    const auto y = a + juce::jmin (r, 10);
    const auto t = juce::jmin (r - juce::jmin (r, 10), 2);

    // The cast picks the overload that takes alpha as 0 to 255; 0x33 is 20 percent.
    g.setColour (laf.textColour.withAlpha ((juce::uint8) 0x33));
    g.fillRect (0, y, getWidth(), t);

    const auto gap = juce::jmin (getHeight() - (y + t), 6);
    const auto textTop = y + t + gap;
    const auto remaining = getHeight() - textTop;
    footer.text.draw (g, juce::Rectangle<int> (10, textTop + 10, juce::jmax (getWidth() - 20, 0), juce::jmax (remaining - 20, 0)).toFloat());
}

void MarkdownParser::ContentFooter::Content::buttonClicked (juce::Button* b)
{
    if (b != &nextButton)
        return;

    // Following the link can replace the page and with it this component, so the work is posted to
    // run after the click has returned. The lambda holds a copy of the link and a weak reference
    // to the parser, nothing of this object.
    juce::WeakReference<MarkdownParser> parser (footer.parent);
    const auto link = nextPage;

    juce::MessageManager::callAsync ([parser, link]() {
        if (auto* p = parser.get())
            p->resolveLinkText (link);
    });
}

void MarkdownParser::ContentFooter::Content::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool isOver, bool isDown)
{
    const auto grey = juce::Colour (0xFF808080).withAlpha ((juce::uint8) 0x1A);

    if (isOver)
    {
        g.setColour (grey);
        g.fillRect (b.getLocalBounds());

        // A second layer over the hover colour makes the pressed state darker or lighter than
        // hovering alone.
        if (isDown)
            g.fillRect (b.getLocalBounds());
    }

    // The icon takes the right end, inset by an eighth of the height. A 220 by 40 button with an
    // icon width of 40 gives a 30 by 30 area at (185, 5).
    const auto w = juce::jmin (b.getWidth(), iconWidth);
    const auto m = b.getHeight() / 8;
    const juce::Rectangle<float> iconArea ((float) (b.getWidth() - w + m), (float) m, (float) (w - 2 * m), (float) (b.getHeight() - 2 * m));
    // The button's text selects the icon, so changing that text changes or removes the drawing.
    auto icon = factory.createPath (b.getButtonText());

    // An unknown name yields an empty path, which has no size to scale from.
    if (iconArea.isEmpty() || icon.isEmpty())
        return;

    icon.applyTransform (icon.getTransformToScaleToFit (iconArea, true));
    g.setColour (textColour.withAlpha ((juce::uint8) (b.isEnabled() ? 0xFF : 0x1A)));
    g.fillPath (icon);
}

void MarkdownParser::ContentFooter::Content::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    const auto o = juce::jmin (b.getWidth(), iconWidth);
    g.setFont (font);
    g.setColour (textColour.withAlpha ((juce::uint8) (b.isEnabled() ? 0xFF : 0x1A)));
    // Leaves the icon's width free and 5 pixels on either side, so the title ends next to the
    // arrow. Text that does not fit is shortened with an ellipsis.
    g.drawText ("Next: " + nextTitle, juce::Rectangle<int> (5, 5, juce::jmax (b.getWidth() - o - 10, 0), juce::jmax (b.getHeight() - 10, 0)), juce::Justification::centredRight, true);
}

// Shapes are given within a unit square and scaled by the caller. The id is recorded once, even if
// no shape exists for it and the path stays empty.
juce::Path MarkdownParser::ContentFooter::Content::Factory::createPath (const juce::String& name)
{
    const auto id = DocumentationLink::sanitizeName (name);
    registeredIds.addIfNotAlreadyThere (id);
    juce::Path p;

    if (id == "next")
    {
        // An arrow pointing right.
        p.startNewSubPath (0.0f, 0.35f);
        p.lineTo (0.55f, 0.35f);
        p.lineTo (0.55f, 0.1f);
        p.lineTo (1.0f, 0.5f);
        p.lineTo (0.55f, 0.9f);
        p.lineTo (0.55f, 0.65f);
        p.lineTo (0.0f, 0.65f);
        p.closeSubPath();
    }
    else if (id == "discussion")
    {
        // A speech bubble.
        p.addRoundedRectangle (0.0f, 0.0f, 1.0f, 0.7f, 0.15f);
        p.addTriangle (0.2f, 0.65f, 0.45f, 0.65f, 0.2f, 0.95f);
    }

    return p;
}
} // namespace norvo
