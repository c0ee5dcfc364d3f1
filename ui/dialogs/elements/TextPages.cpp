/*
 * Builds the plain and the markdown text element of a dialog in two steps: the constructors create
 * and style the child components, and postInit sets the text. The markdown element first turns the
 * dialog's CSS into a renderer style, then loads a text asset or expands variables, and hands the
 * result to its display last. Pictures in that markdown come through the image provider which the
 * constructor registers with the display's renderer and which reads the assets of the same dialog
 * state.
 */
#include "ui/dialogs/elements/TextPages.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolHelpers.h"
#include "ui/css/CSSRootComponent.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/dialogs/core/State.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;
using Property = std::pair<juce::Identifier, juce::var>;

SimpleText::SimpleText (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    auto& text = addTextElement ({}, infoObject.getProperty (D::Text, {}).toString());
    handOverSelectors (text);
    updateStyleSheetInfo (true);
    setSize (width, text.getHeight());
}

void SimpleText::postInit()
{
    // A false answer ends the work here, before the element or its children are touched again.
    if (! initAndStay())
        return;

    const auto newText = infoObject.getProperty (D::Text, {}).toString();

    // The help button, when there is one, comes first: the text is found by its kind.
    for (auto* c : getChildren())
    {
        if (auto* display = dynamic_cast<simple_css::FlexboxComponent::SimpleTextDisplay*> (c))
        {
            display->setText (newText);
            break;
        }
    }
}

juce::Array<std::pair<juce::Identifier, juce::var>> SimpleText::getDefaultPropertyValues() const
{
    return { Property { D::Text, "### funkyNode" } };
}

//==============================================================================
juce::Image AssetImageProvider::getImage (const DocumentationLink& link, float width)
{
    auto* s = state.get();

    if (s == nullptr)
        return {};

    // The address "/logo#200" gives "logo". Without a "/" the result is empty, so such a link gets
    // no picture.
    const auto name = link.url.upToFirstOccurrenceOf ("#", false, false).fromFirstOccurrenceOf ("/", false, false).substring (0, 9999);
    applyLinkWidth (link, width);

    // Tested after the link's size was applied, as that can change the width.
    if (name.isEmpty() || width <= 0.0f)
        return {};

    for (const auto& a : s->getAssets())
    {
        if (a->type != Asset::Type::Image || a->missing || a->id != name)
            continue;

        // The stream reads the asset's bytes in place without a copy, so they have to stay put
        // until the decoding is done.
        juce::MemoryInputStream in (a->data, false);
        juce::String error;
        const auto img = PoolHelpers::decodeImage (in, error);

        // The first match settles it: a later asset with the same id is not tried when this one
        // fails to decode.
        if (! img.isValid())
            return {};

        // Up or down: the page decides the width, the picture keeps its aspect.
        const auto w = juce::roundToInt (width);
        // A 400 by 300 picture at width 200 gets 300 * 200 / 400 = 150 rows. A very flat one can
        // round to 0, as 1000 by 1 at width 100 does, and then gives a null image.
        const auto h = juce::roundToInt ((float) img.getHeight() * width / (float) img.getWidth());
        return w > 0 && h > 0 ? img.rescaled (w, h, juce::Graphics::highResamplingQuality) : juce::Image();
    }

    return {};
}

//==============================================================================
MarkdownText::MarkdownText (Dialog& dialog, int w, const juce::var& description) : PageBase (dialog, w, description), width (w)
{
    simple_css::writeClassSelectors (*this, { ".markdown" }, true);
    display.getRenderer().setImageProvider (std::make_unique<AssetImageProvider> (&display.getRenderer(), dialog.getState()));
    display.fitHeightToText = true;

    simple_css::setBaseStyle (*this, "width: 100%; height: auto;");
    simple_css::setBaseStyle (display, "width: 100%;");
    addFlexItem (display);

    // The element's own style is the text's: padding and the like go around the markdown.
    if (const auto inlineStyle = getProperties()[simple_css::ComponentPropertyIds::inlineStyle].toString(); inlineStyle.isNotEmpty())
    {
        for (auto* c : getChildren())
            writeInlineStyle (c, inlineStyle);

        // Cleared once the children have it: left in place, a padding would count both around and
        // inside the display.
        writeInlineStyle (this, {});
    }

    // Height 0 for now: it follows from the text, which postInit sets.
    setSize (width, 0);
}

void MarkdownText::resized()
{
    PageBase::resized();
    display.resized();
}

MarkdownRenderer::StyleData MarkdownText::styleFromCss (simple_css::StyleSheet::Collection& css, juce::Component& target)
{
    MarkdownRenderer::StyleData style;
    const auto sheet = css.getForComponent (&target);

    if (sheet == nullptr)
        return style;

    const auto area = target.getLocalBounds().toFloat();
    style.bgColour = sheet->getColourOrGradient (area, { "background-color" }, style.bgColour).colour;
    style.textColour = sheet->getColourOrGradient (area, { "color" }, style.textColour).colour;

    const auto font = sheet->getFont ({}, area);
    style.normalFont = font;
    style.fontSize = font.getHeight();
    style.boldFont = font.boldened();
    style.useSpecialBoldFont = true;

    constexpr float defaultTopMargins[4] = { 29.1f, 24.4f, 19.1f, 5.0f };
    constexpr float defaultBottomMargin = 10.1f;
    bool headlineColourSet = false;
    // Counts the levels that have a rule, so the margins are packed from the front: with only an
    // h2 rule, its margins land in entry 0 and elementType tells the level.
    int numMargins = 0;

    for (int level = 0; level < 4; ++level)
    {
        const auto h = css.getForSelector (&target, simple_css::Selector (simple_css::SelectorType::Type, "h" + juce::String (level + 1)));

        if (h == nullptr)
            continue;

        // The style has one headline colour for all levels; the first level with a rule gives it.
        if (! headlineColourSet)
        {
            style.headlineColour = h->getColourOrGradient (area, { "color" }, style.headlineColour).colour;
            headlineColourSet = true;
        }

        // Sizes are kept as factors of the text size: 32 px over a 16 px font is stored as 2.
        // Without a "font-size" the default factor comes back unchanged.
        const auto size = h->getPixelValue (area, { "font-size" }, style.headlineFontSize[level] * style.fontSize);
        style.headlineFontSize[level] = size / style.fontSize;

        auto& m = style.margins[numMargins++];
        m.elementType = (int) simple_css::ElementType::Headline1 + level;
        m.topMargin = h->getPixelValue (area, { "margin-top" }, defaultTopMargins[level]);
        m.bottomMargin = h->getPixelValue (area, { "margin-bottom" }, defaultBottomMargin);
    }

    return style;
}

void MarkdownText::postInit()
{
    if (! initAndStay())
        return;

    if (auto* root = simple_css::CSSRootComponent::find (this))
        display.getRenderer().setStyleData (styleFromCss (root->css, display));

    auto text = infoObject.getProperty (D::Text, {}).toString();

    // The beginning decides: "${intro}" is loaded as a whole text, while "See ${intro}" has its
    // variable replaced in place. Without a state the text is shown as written.
    if (auto* s = rootDialog.getState())
        text = text.startsWith ("${") ? s->loadText (text, true) : s->replaceVariables (text);

    // The width is set before the text, whose line breaks and height depend on it.
    display.setSize (width, 0);
    display.setMarkdownText (text);
}

juce::Array<std::pair<juce::Identifier, juce::var>> MarkdownText::getDefaultPropertyValues() const
{
    return { Property { D::Text, "### funkyNode" } };
}
} // namespace norvo::multipage::factory
