#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** The separable blend modes that script images and blending layers composite with. Any thread,
    one destination image at a time. */
struct ImageBlendModes
{
    enum Mode
    {
        Normal = 0,
        Lighten,
        Darken,
        Multiply,
        Average,
        Add,
        Subtract,
        Difference,
        Negation,
        Screen,
        Exclusion,
        Overlay,
        SoftLight,
        HardLight,
        ColorDodge,
        ColorBurn,
        LinearDodge,
        LinearBurn,
        LinearLight,
        VividLight,
        PinLight,
        HardMix,
        Reflect,
        Glow,
        Phoenix,
        numModes
    };

    /** "Normal" to "Phoenix", in the order of the modes. */
    static const juce::StringArray& getNames();

    /** The mode of that exact name, or -1. */
    static int indexOf (const juce::String& name) { return getNames().indexOf (name); }

    /** Composites the source over the destination with the mode (source-over, where the mode's
        mix counts as far as both pixels cover each other). The destination must be an ARGB
        image; the source is read from its top-left corner over the common area. */
    static void blend (juce::Image& destination, const juce::Image& source, Mode mode, float opacity);
};
} // namespace norvo
