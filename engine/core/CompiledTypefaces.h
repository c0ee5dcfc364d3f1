#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** The typefaces made from the fonts compiled into the library. They belong to the loaded
    library, not to an instance: made once per process, kept until it unloads. */
struct CompiledTypefaces
{
    // Makes the typefaces on the first call; later calls do nothing.
    static void create();

    static juce::Typeface::Ptr getLatoBold();
    static juce::Typeface::Ptr getLatoRegular();

    // The monospace faces that stand for the code font, regular and bold.
    static juce::Typeface::Ptr getCodeRegular();
    static juce::Typeface::Ptr getCodeBold();
};
} // namespace norvo
