#include "engine/core/CompiledTypefaces.h"

#include "engine/core/controller/fonts/EmbeddedFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace norvo
{
namespace
{
// Stands for a compiled-in face and makes the face at its first use. Making the first face of a
// process scans every font of the system, which a process that draws no text (an offline render)
// never needs. The name and style are read from the font's own tables, as the face would read
// them, so fonts are matched by the same names either way. Any thread.
class LazyTypeface : public juce::Typeface
{
public:
    LazyTypeface (const void* fontData, size_t fontSize, const std::pair<juce::String, juce::String>& names)
        : Typeface (names.first, names.second), data (fontData), size (fontSize)
    {
    }

    float getAscent() const override { return face().getAscent(); }
    float getDescent() const override { return face().getDescent(); }
    float getHeightToPointsFactor() const override { return face().getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return face().getStringWidth (text); }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        face().getGlyphPositions (text, glyphs, xOffsets);
    }

    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override { return face().getOutlineForGlyph (glyphNumber, path); }

    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override
    {
        return face().getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }

    // isHinted and isSuitableForFont stay the base's: the faces made from font data keep them too,
    // and a font asks on every change of its height.

    static std::pair<juce::String, juce::String> readNames (const void* fontData, size_t fontSize)
    {
        std::pair<juce::String, juce::String> names;
        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return names;

        FT_Face ftFace = nullptr;

        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (fontData), (FT_Long) fontSize, 0, &ftFace) == 0)
        {
            names = { juce::String (ftFace->family_name), juce::String (ftFace->style_name) };
            FT_Done_Face (ftFace);
        }

        FT_Done_FreeType (library);
        return names;
    }

    juce::Typeface& face() const
    {
        std::call_once (made, [this] {
            // The framework's font list is made with the first face, unguarded: faces made on
            // two threads at once would make it twice.
            static std::mutex making;
            const std::lock_guard<std::mutex> sl (making);
            inner = createSystemTypefaceFor (data, size);
        });

        return *inner;
    }

private:
    const void* data;
    size_t size;
    mutable std::once_flag made;
    mutable juce::Typeface::Ptr inner;
};

juce::Typeface::Ptr compiledIn (const void* data, size_t size)
{
    return new LazyTypeface (data, size, LazyTypeface::readNames (data, size));
}

// Members are made in declaration order. The set goes when JUCE shuts down (the library
// unloads, or the last initialiser of a tool goes), before the statics that count JUCE's
// objects; a later first use makes it again.
struct Typefaces : public juce::DeletedAtShutdown
{
    ~Typefaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr latoBold = compiledIn (EmbeddedFonts::latoBold, EmbeddedFonts::latoBoldSize);
    juce::Typeface::Ptr latoRegular = compiledIn (EmbeddedFonts::latoRegular, EmbeddedFonts::latoRegularSize);
    juce::Typeface::Ptr codeRegular = compiledIn (EmbeddedFonts::codeRegular, EmbeddedFonts::codeRegularSize);
    juce::Typeface::Ptr codeBold = compiledIn (EmbeddedFonts::codeBold, EmbeddedFonts::codeBoldSize);

    JUCE_DECLARE_SINGLETON (Typefaces, false)
};

JUCE_IMPLEMENT_SINGLETON (Typefaces)

const Typefaces& typefaces()
{
    return *Typefaces::getInstance();
}
} // namespace

void CompiledTypefaces::create()
{
    typefaces();
}

void CompiledTypefaces::makeFaces()
{
    const auto& t = typefaces();

    for (const auto* p : { &t.latoBold, &t.latoRegular, &t.codeRegular, &t.codeBold })
        static_cast<const LazyTypeface*> (p->get())->face();
}

juce::Typeface::Ptr CompiledTypefaces::getLatoBold()
{
    return typefaces().latoBold;
}

juce::Typeface::Ptr CompiledTypefaces::getLatoRegular()
{
    return typefaces().latoRegular;
}

juce::Typeface::Ptr CompiledTypefaces::getCodeRegular()
{
    return typefaces().codeRegular;
}

juce::Typeface::Ptr CompiledTypefaces::getCodeBold()
{
    return typefaces().codeBold;
}
} // namespace norvo
