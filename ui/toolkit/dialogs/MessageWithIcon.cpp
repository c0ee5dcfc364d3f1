/*
 * Builds and paints the content of a message box. The constructor settles the style and the icon,
 * then measures the message to fix the component's size. Painting goes through LookAndFeelMethods,
 * taken from the parent alert window's look or from the built-in defaults. The default icons are
 * drawn from font glyphs on first use and kept in JUCE's image cache.
 */
#include "ui/toolkit/dialogs/MessageWithIcon.h"

namespace norvo
{
namespace
{
constexpr int iconWidth = 74;
constexpr int iconHeight = 82;

juce::Image drawIcon (const juce::String& glyph, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, iconWidth, iconHeight, true);
    juce::Graphics g (image);
    const juce::Font font (64.0f, juce::Font::bold);

    juce::Path p;
    juce::GlyphArrangement ga;
    // The glyph is turned into a path so that the same shape can be both stroked and filled.
    ga.addFittedText (font, glyph, 0.0f, 0.0f, (float) iconWidth, (float) iconHeight, juce::Justification::centred, 1);
    ga.createPath (p);

    // The soft outline: a wide, faint stroke under the glyph.
    g.setColour (colour.withAlpha ((juce::uint8) 0x40));
    g.strokePath (p, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.fillPath (p);
    return image;
}

juce::Image getEmbeddedIcon (int type)
{
    static const char* const glyphs[] = { "i", "!", "?", "X" };

    // Each kind in its own colour: an error's mark must not read as a good outcome.
    static const juce::uint32 colours[] = { 0xFF90FFB0, 0xFFFFC060, 0xFF90C8FF, 0xFFFF6A60 };

    // Guards both arrays, which are indexed by type; any other value gets a null image.
    if (type < MessageWithIcon::information || type > MessageWithIcon::error)
        return {};

    // One key per type, so the four icons stay apart in the cache that the whole process shares.
    const auto hash = (juce::int64) 0x4d455349434f4e00 + type;

    if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
        return cached;

    auto image = drawIcon (glyphs[type], juce::Colour (colours[type]));
    juce::ImageCache::addImageToCache (image, hash);
    return image;
}
} // namespace

MarkdownDisplay::StyleData MessageWithIcon::LookAndFeelMethods::getStyleData()
{
    MarkdownDisplay::StyleData s;
    s.fontSize = 14.0f;
    s.textColour = juce::Colour (0xCCFFFFFF);
    return s;
}

juce::Image MessageWithIcon::LookAndFeelMethods::createIcon (int type)
{
    return getEmbeddedIcon (type);
}

void MessageWithIcon::LookAndFeelMethods::paintMessage (MessageWithIcon& m, juce::Graphics& g)
{
    // Asked again at each paint, so an overridden createIcon is what gets drawn, not the icon
    // stored in the constructor.
    const auto image = createIcon (m.getIconType());

    if (image.isValid())
        g.drawImageAt (image, 0, 0);

    g.setColour (juce::Colour (0xFF999999));
    // The text starts where the icon ends, limited to the component's width: at width 50 with a 74
    // wide icon, x is 50 and the text gets width 0, never a negative one.
    const auto x = (float) juce::jmin (m.getWidth(), image.isValid() ? image.getWidth() : 0);
    m.getDisplay().draw (g, { x, 0.0f, (float) m.getWidth() - x, (float) m.getHeight() });
}

MessageWithIcon::MessageWithIcon (int type, juce::LookAndFeel* laf, const juce::String& message)
    : display (MarkdownDisplay::create (message)), iconType (type)
{
    icon = getEmbeddedIcon (type);

    auto style = defaultMethods.getStyleData();

    if (laf != nullptr)
    {
        style.normalFont = laf->getAlertWindowFont();
        style.codeFont = laf->getAlertWindowTitleFont();
    }

    // Such a look replaces the whole style, including the two fonts set just above.
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (laf))
    {
        style = m->getStyleData();
        icon = m->createIcon (type);
    }

    // Must come before getHeightForWidth below, so that the height is measured with the final
    // fonts.
    display->setStyleData (style);

    const auto font = style.normalFont.withHeight (style.fontSize);
    // Measured on the raw message, markdown marks included: a width of 200 gives 230, a width of
    // 900 is held at 600.
    textWidth = juce::jmin (maxTextWidth, juce::roundToInt (font.getStringWidthFloat (message)) + textPadding);
    const auto textHeight = juce::roundToInt (display->getHeightForWidth ((float) textWidth));

    // A text area of 230 by 40 beside the 74 by 82 icon gives a component of 304 by 82.
    if (icon.isValid())
        setSize (textWidth + icon.getWidth(), juce::jmax (icon.getHeight(), textHeight));
    else
        setSize (textWidth, textHeight);
}

void MessageWithIcon::paint (juce::Graphics& g)
{
    // Looked up at paint time, so it follows the window's current look, which may differ from the
    // laf given to the constructor.
    auto* window = findParentComponentOfClass<juce::AlertWindow>();

    if (auto* m = window != nullptr ? dynamic_cast<LookAndFeelMethods*> (&window->getLookAndFeel()) : nullptr)
        m->paintMessage (*this, g);
    else
        defaultMethods.paintMessage (*this, g);
}
} // namespace norvo
