// The parse and layout of a 200 KB page at width 850 (every element asked for its height, as a
// renderer does before drawing) against juce::TextLayout of the same text as one attributed
// string, and the layout of one 5,000-character word.
#include "ui/docs/markdown/MarkdownElements.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String makePage()
{
    const juce::String paragraph = "Some **bold** text with a [link](/scripting/page) and `code`, then plain words that wrap over "
                                   "several lines of the page at its width, with *italic* parts and more words after them.\n\n";
    const juce::String blocks = "# A headline\n" + paragraph + "- an item\n- another item with [a link](/x)\n\n1. first\n2. second\n\n"
                                + "> a comment line\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint a = 0;\n```\n\n";
    juce::String page;

    while (page.getNumBytesAsUTF8() < 200 * 1024)
        page << blocks << paragraph;

    return page;
}

const juce::String& page()
{
    static const auto p = makePage();
    return p;
}

void MarkdownParseAndLayoutPage (benchmark::State& state)
{
    for (auto _ : state)
    {
        norvo::MarkdownParser parser (page());
        parser.parse();
        float height = 0.0f;

        for (auto* e : parser.getElements())
            height += e->getHeightForWidth (850.0f);

        benchmark::DoNotOptimize (height);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * page().getNumBytesAsUTF8());
}
BENCHMARK (MarkdownParseAndLayoutPage)->Unit (benchmark::kMillisecond);

void PlainAttributedStringLayoutPage (benchmark::State& state)
{
    juce::AttributedString s;
    s.append (page(), juce::Font (18.0f), juce::Colours::white);
    s.setWordWrap (juce::AttributedString::byWord);

    for (auto _ : state)
    {
        juce::TextLayout layout;
        layout.createLayout (s, 850.0f);
        benchmark::DoNotOptimize (layout.getHeight());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * page().getNumBytesAsUTF8());
}
BENCHMARK (PlainAttributedStringLayoutPage)->Unit (benchmark::kMillisecond);

void MarkdownLayoutOneLongWord (benchmark::State& state)
{
    juce::AttributedString s;
    s.append ("a " + juce::String::repeatedString ("w", 5000), juce::Font (18.0f), juce::Colours::white);

    for (auto _ : state)
    {
        norvo::MarkdownLayout l (s, 850.0f);
        benchmark::DoNotOptimize (l.getHeight());
    }
}
BENCHMARK (MarkdownLayoutOneLongWord)->Unit (benchmark::kMicrosecond);
} // namespace
