/*
 * Keeps the custom typefaces, measures text from per-character widths and builds fonts by name.
 * Widths are held for characters 32 to 126 at a font height of 1, so a text's width is a sum
 * scaled once by the font size. They are read on first request, from the font data through
 * FreeType or else from the typeface itself. initDefaultTypeface has to run first, since measuring
 * falls back on defaultTypeface and getFontByName on globalFont.
 */
#include "engine/core/controller/MainController.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/RLottieManager.h"
#include "engine/core/controller/fonts/EmbeddedFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace norvo
{
namespace
{
// The advances at unit height (the face's ascender to descender), as the framework's faces give
// them, read with a library of this call's own.
bool readWidths (const juce::MemoryBlock& data, std::array<float, 128>& widths)
{
    FT_Library library = nullptr;

    if (data.isEmpty() || FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    bool read = false;

    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data.getData()), (FT_Long) data.getSize(), 0, &face) == 0)
    {
        const auto unitHeight = (float) (face->ascender - face->descender);

        // A face whose ascender and descender give no height leaves read false, so getWidths
        // measures through the typeface instead of dividing by zero here.
        if (unitHeight > 0.0f)
        {
            read = true;

            for (FT_ULong c = 32; c < 127; ++c)
            {
                const auto glyph = FT_Get_Char_Index (face, c);

                // Unscaled loading gives the advance in font units, the same units as unitHeight:
                // an advance of 1000 over a height of 2000 is stored as 0.5. A glyph that fails to
                // load keeps the value already in the array.
                if (FT_Load_Glyph (face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) == 0
                    && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
                    widths[(size_t) c] = (float) face->glyph->metrics.horiAdvance / unitHeight;
            }
        }

        FT_Done_Face (face);
    }

    FT_Done_FreeType (library);
    return read;
}
} // namespace

CustomTypeface::CustomTypeface (juce::Typeface::Ptr t, const juce::Identifier& alias, const void* fontData, size_t fontSize)
    : typeface (std::move (t)), id (alias)
{
    // MemoryBlock copies the bytes, so the caller's buffer need not outlive this object.
    if (fontData != nullptr && fontSize > 0)
        widths->fontData = juce::MemoryBlock (fontData, fontSize);
}

const std::array<float, 128>& CustomTypeface::getWidths() const
{
    // call_once lets several threads ask at the same time: one measures, the others wait until the
    // values are complete.
    std::call_once (widths->measured, [this] {
        if (typeface == nullptr || readWidths (widths->fontData, widths->values))
            return;

        // Reached when the font data is missing or unreadable. Measured at height 1, the
        // framework's widths have the same scale as those from FreeType.
        const juce::Font unitFont (typeface);

        for (juce::juce_wchar c = 32; c < 127; ++c)
            widths->values[(size_t) c] = unitFont.withHeight (1.0f).getStringWidthFloat (juce::String::charToString (c));
    });

    return widths->values;
}

juce::String CustomTypeface::getKey() const
{
    if (id.isValid() && id.toString().isNotEmpty())
        return id.toString();

    return typeface != nullptr ? typeface->getName() : juce::String();
}

void MainController::initDefaultTypeface()
{
    auto lato = CompiledTypefaces::getLatoRegular();
    defaultTypeface = CustomTypeface (lato, "Oxygen", EmbeddedFonts::latoRegular, EmbeddedFonts::latoRegularSize);
    globalFont = juce::Font (lato).withHeight (13.0f);
}

void MainController::addCustomTypeface (juce::Typeface::Ptr t, const juce::Identifier& alias, const void* fontData, size_t fontSize)
{
    if (t != nullptr)
        customTypefaces.add (CustomTypeface (std::move (t), alias, fontData, fontSize));
}

// The first entry with this key wins. The raw pointer holds no reference, so it is valid as long
// as something else keeps the typeface.
juce::Typeface* MainController::findTypefaceByName (const juce::String& name) const
{
    for (auto& e : customTypefaces)
        if (e.getKey() == name)
            return e.typeface.get();

    return nullptr;
}

juce::StringArray MainController::getCustomFontNames() const
{
    juce::StringArray names;

    for (auto& e : customTypefaces)
        names.addIfNotAlreadyThere (e.getKey());

    return names;
}

float MainController::measureStringWidth (const juce::String& text, const juce::String& fontName, float fontSize, float kerning) const
{
    const auto* measured = &defaultTypeface;

    for (auto& e : customTypefaces)
    {
        // An entry with an alias is also found by its typeface's own name, which is what a
        // juce::Font gives through getTypefaceName.
        if (e.getKey() == fontName || (e.typeface != nullptr && e.typeface->getName() == fontName))
        {
            measured = &e;
            break;
        }
    }

    const auto& widths = measured->getWidths();

    float sum = 0.0f;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Kerning is a share of the font height, so it is added before scaling: two characters 0.5
        // wide with kerning 0.1 at size 20 give 1.2 * 20 = 24. A character outside 32 to 126 adds
        // the kerning alone.
        sum += (c >= 32 && c < 127 ? widths[(size_t) c] : 0.0f) + kerning;
    }

    return sum * fontSize;
}

float MainController::measureStringWidth (const juce::Font& f, const juce::String& text) const
{
    return measureStringWidth (text, f.getTypefaceName(), f.getHeight(), f.getExtraKerningFactor());
}

namespace
{
constexpr float maxFontHeight = 10000.0f;

// The compiled monospace faces answer for the code font and for the code font of the other
// desktop, so scripts written for either get the same text widths.
juce::Typeface::Ptr findCodeTypeface (const juce::String& name)
{
    if (name == "Source Code Pro" || name == "Menlo")
        return CompiledTypefaces::getCodeRegular();

    if (name == "Source Code Pro Bold" || name == "Menlo Bold")
        return CompiledTypefaces::getCodeBold();

    return nullptr;
}
} // namespace

juce::Font MainController::getFontByName (const juce::String& name, float requestedHeight) const
{
    if (name == "Default")
        return globalFont;

    // A height that is no positive number would reach the glyphs' bounds as NaN: such a text
    // takes the global font's height. One past what a font takes is held there.
    const float height = requestedHeight > 0.0f ? juce::jmin (requestedHeight, maxFontHeight) : globalFont.getHeight();

    if (auto code = findCodeTypeface (name))
        return juce::Font (code).withHeight (height);

    // Aliases are compared with the full name before the style words are cut off, so an alias such
    // as "Lato Bold" gets its own face with no boldening added.
    for (auto& e : customTypefaces)
        if (e.id.isValid() && e.id.toString().isNotEmpty() && e.id.toString() == name)
            return juce::Font (e.typeface).withHeight (height);

    // "Lato Bold Italic" becomes "Lato" with both flags set, and the styles are put back on after
    // the lookup.
    const bool bold = name.contains (" Bold");
    const bool italic = name.contains (" Italic");
    const auto plainName = name.replace (" Bold", "").replace (" Italic", "");

    juce::Font f (plainName, height, juce::Font::plain);

    for (auto& e : customTypefaces)
    {
        if (e.getKey() == plainName)
        {
            f = juce::Font (e.typeface).withHeight (height);
            break;
        }
    }

    if (bold)
        f = f.boldened();

    if (italic)
        f = f.italicised();

    return f;
}
// The caller gets a weak reference; the unique_ptr made here keeps the ownership.
juce::WeakReference<RLottieManager> MainController::getRLottieManager()
{
    // A script's panel asks on the scripting thread, an animation tile on the message thread:
    // both must meet the one manager.
    static std::mutex makeLock;
    const std::lock_guard<std::mutex> sl (makeLock);

    if (rLottieManager == nullptr)
    {
        rLottieManager = std::make_unique<NorvoRLottieManager> (this);
        rLottieManager->setInitResult (juce::Result::ok());
    }

    return rLottieManager.get();
}
} // namespace norvo
