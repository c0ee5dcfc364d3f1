/*
 * Holds the style of a text display, its conversion to and from a dynamic object, and the choice
 * of the display that is created. One table pairs each colour's key with its member, and both
 * directions of the conversion walk it. Creation asks a replaceable creator function first and
 * falls back to a plain display, which lays its text out anew for each measurement and each
 * drawing. A creator has to be set before the displays that should come from it are created.
 */
#include "ui/toolkit/views/MarkdownDisplay.h"

#include "base/SaturatingCast.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

#include <cmath>

namespace norvo
{
MarkdownDisplay::StyleData::StyleData()
    : normalFont (juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (13.0f)),
      codeFont (juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (14.0f)),
      headlineFont (14.0f, juce::Font::bold)
{
}

namespace
{
using Field = juce::Colour MarkdownDisplay::StyleData::*;

// The pointer to member lets one loop read or write any of the colours, so a new colour needs only
// a new row. The key is held by reference and must outlive the table.
struct ColourKey
{
    const juce::Identifier& id;
    Field field;
};

// Written in this order; the JSON of stored styles keeps it.
const ColourKey colourKeys[] = {
    { MarkdownStyleKeys::bgColour, &MarkdownDisplay::StyleData::bgColour },
    { MarkdownStyleKeys::codeBgColour, &MarkdownDisplay::StyleData::codeBgColour },
    { MarkdownStyleKeys::linkBgColour, &MarkdownDisplay::StyleData::linkBgColour },
    { MarkdownStyleKeys::textColour, &MarkdownDisplay::StyleData::textColour },
    { MarkdownStyleKeys::codeColour, &MarkdownDisplay::StyleData::codeColour },
    { MarkdownStyleKeys::linkColour, &MarkdownDisplay::StyleData::linkColour },
    { MarkdownStyleKeys::tableHeaderBgColour, &MarkdownDisplay::StyleData::tableHeaderBgColour },
    { MarkdownStyleKeys::tableLineColour, &MarkdownDisplay::StyleData::tableLineColour },
    { MarkdownStyleKeys::tableBgColour, &MarkdownDisplay::StyleData::tableBgColour },
    { MarkdownStyleKeys::headlineColour, &MarkdownDisplay::StyleData::headlineColour },
};

MarkdownDisplay::Creator& getCreator()
{
    // Built on the first call, whether that comes from setting a creator or from creating a
    // display.
    static MarkdownDisplay::Creator creator;
    return creator;
}
} // namespace

void MarkdownDisplay::StyleData::fromDynamicObject (const juce::var& obj, const FontLoader& loadFont)
{
    const auto fontName = obj.getProperty (MarkdownStyleKeys::Font, "default").toString();
    const auto boldName = obj.getProperty (MarkdownStyleKeys::BoldFont, "default").toString();
    // The present value is the default, so an object without this key leaves the flag as it was,
    // unless the bold font below falls back to the built-in one.
    useSpecialBoldFont = (bool) obj.getProperty (MarkdownStyleKeys::UseSpecialBoldFont, useSpecialBoldFont);
    fontSize = limitFontSize ((double) obj.getProperty (MarkdownStyleKeys::FontSize, fontSize), fontSize);

    // Without a loader every name ends in the built-in font. An object that names no font also
    // resets it, unlike the size and the colours, which keep their present values when absent.
    if (fontName == "default" || loadFont == nullptr)
        normalFont = juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (13.0f);
    else
        normalFont = loadFont (fontName);

    if (boldName == "default" || loadFont == nullptr)
    {
        // The built-in bold font always switches the flag on, whatever was read for it above.
        boldFont = juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f);
        useSpecialBoldFont = true;
    }
    else
        boldFont = loadFont (boldName);

    auto* o = obj.getDynamicObject();

    // A value that is no object has still set the fonts to their defaults by now; only the colours
    // are left untouched.
    if (o == nullptr)
        return;

    // Numbers and decimal text, or hexadecimal text after "0x" as descriptions write colours.
    for (const auto& k : colourKeys)
    {
        if (! o->hasProperty (k.id))
            continue;

        const auto& v = o->getProperty (k.id);

        // A plain cast of a double past the 64-bit range is undefined; one that is no number is no colour.
        if (v.isDouble() && ! std::isfinite ((double) v))
            continue;

        const auto isHex = v.isString() && v.toString().trim().startsWithIgnoreCase ("0x");
        // The cast keeps the low 32 bits as ARGB. Opaque black is 4278190080, or 0xFF000000, which
        // is beyond a signed 32-bit number and so is read through 64 bits.
        this->*k.field = juce::Colour ((juce::uint32) (isHex ? v.toString().getHexValue64() : saturatingInt64 (v)));
    }
}

float MarkdownDisplay::StyleData::limitFontSize (double requested, float current) noexcept
{
    // Limited while still a double, before the narrowing to float: 0 becomes 1 and 5000 becomes
    // 1000. Infinity and values that are no number keep the current size.
    return std::isfinite (requested) ? (float) juce::jlimit (1.0, 1000.0, requested) : current;
}

juce::var MarkdownDisplay::StyleData::toDynamicObject (bool hexColours) const
{
    auto* o = new juce::DynamicObject();
    // The var takes a counted reference at once, so the new object is released with the last var
    // that holds it.
    juce::var result (o);

    // Fonts are stored by typeface name alone; their heights are not kept, and the font size is a
    // property of its own.
    o->setProperty (MarkdownStyleKeys::Font, normalFont.getTypefaceName());
    o->setProperty (MarkdownStyleKeys::BoldFont, boldFont.getTypefaceName());
    o->setProperty (MarkdownStyleKeys::FontSize, fontSize);

    for (const auto& k : colourKeys)
    {
        // Widened to 64 bits when stored, so a colour with a high alpha stays a positive number.
        const auto argb = (this->*k.field).getARGB();

        if (hexColours)
            o->setProperty (k.id, juce::String::toHexString ((juce::int64) argb));
        else
            o->setProperty (k.id, (juce::int64) argb);
    }

    o->setProperty (MarkdownStyleKeys::UseSpecialBoldFont, useSpecialBoldFont);
    return result;
}

void MarkdownDisplay::setCreator (Creator newCreator)
{
    getCreator() = std::move (newCreator);
}

std::unique_ptr<MarkdownDisplay> MarkdownDisplay::create (const juce::String& markdownText)
{
    // A creator may also decline a text by returning null, and the plain display then takes over.
    if (auto& c = getCreator())
        if (auto d = c (markdownText))
            return d;

    return std::make_unique<PlainTextDisplay> (markdownText);
}

PlainTextDisplay::PlainTextDisplay (const juce::String& t) : text (t) {}

void PlainTextDisplay::setStyleData (const StyleData& s)
{
    // No layout is cached, so the next measurement or drawing uses the new style without further
    // steps.
    style = s;
}

juce::TextLayout PlainTextDisplay::createLayout (float width) const
{
    juce::AttributedString s;
    // The style's font size replaces the height that the font came with. The text goes in as one
    // run, so any markup in it shows as typed.
    s.append (text, style.normalFont.withHeight (style.fontSize), style.textColour);
    s.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // A width of zero or below, as before a first layout, is raised to 1.
    layout.createLayout (s, juce::jmax (1.0f, width));
    return layout;
}

float PlainTextDisplay::getHeightForWidth (float width)
{
    return createLayout (width).getHeight();
}

void PlainTextDisplay::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Uses the same layout as the height measurement, so the measured height fits as long as the
    // area has the width that was measured.
    createLayout (area.getWidth()).draw (g, area);
}
} // namespace norvo
