#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** The typefaces made from the fonts compiled into the library. They belong to the loaded
    library, not to an instance: made once per process, kept until it unloads. */
struct CompiledTypefaces
{
    // Makes the typefaces on the first call; later calls do nothing. Each face is read from its
    // font data at its first use (from any thread), or by makeFaces().
    static void create();

    // Reads every face now. An editor calls it before it draws: the framework's own faces, made
    // on the message thread as it draws, share an unguarded font list with these.
    static void makeFaces();

    static juce::Typeface::Ptr getLatoBold();
    static juce::Typeface::Ptr getLatoRegular();

    // The monospace faces that stand for the code font, regular and bold.
    static juce::Typeface::Ptr getCodeRegular();
    static juce::Typeface::Ptr getCodeBold();
};
} // namespace norvo
