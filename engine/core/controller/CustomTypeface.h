#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <mutex>

namespace norvo
{
/** A typeface the product embeds, with an optional alias and the widths of the printable ASCII
    characters at unit height, so text can be measured without a graphics context. */
struct CustomTypeface
{
    CustomTypeface() = default;

    // With the font's data, the widths are read from the data, so measuring touches nothing a
    // drawing thread uses: the framework loads a typeface's glyphs as they are first asked for,
    // without a lock.
    CustomTypeface (juce::Typeface::Ptr t, const juce::Identifier& alias, const void* fontData = nullptr, size_t fontSize = 0);

    // The alias when there is one, else the typeface's own name.
    juce::String getKey() const;

    /** The widths at unit height, indexed by character; zero outside the printable ASCII range.
        Measured at the first call, since loading each glyph with its kerning costs an instance that
        never measures text (an offline render) much of its start. Any thread: a call made while
        another measures waits for it. Copies share the table. */
    const std::array<float, 128>& getWidths() const;

    juce::Typeface::Ptr typeface;
    juce::Identifier id;

private:
    struct Widths
    {
        std::once_flag measured;
        std::array<float, 128> values {};
        juce::MemoryBlock fontData;
    };

    std::shared_ptr<Widths> widths = std::make_shared<Widths>();
};
} // namespace norvo
