/*
 * Builds one large markdown text on first use and hands the same string to every caller, so that
 * benchmarks using it work on identical input and pay for the building once.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace norvo::bench
{
/** A 200 KB markdown page of every block kind, made once. */
inline const juce::String& getMarkdownPage()
{
    static const auto page = [] {
        const juce::String paragraph = "Some **bold** text with a [link](/scripting/page) and `code`, then plain words that wrap over "
                                       "several lines of the page at its width, with *italic* parts and more words after them.\n\n";
        const juce::String blocks = "# A headline\n" + paragraph + "- an item\n- another item with [a link](/x)\n\n1. first\n2. second\n\n"
                                    + "> a comment line\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint a = 0;\n```\n\n";
        juce::String p;

        // The size is checked before a round is appended, so the page ends with a whole round, at
        // or just past 204,800 bytes.
        while (p.getNumBytesAsUTF8() < 200 * 1024)
            p << blocks << paragraph;

        return p;
    }();

    return page;
}
} // namespace norvo::bench
