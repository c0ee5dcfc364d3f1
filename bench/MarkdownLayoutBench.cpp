// The parse and layout of a 200 KB page at width 850 (every element asked for its height, as a
// renderer does before drawing) against juce::TextLayout of the same text as one attributed
// string, the layout of one 5,000-character word, and paragraphs of n and 10 n style switches,
// code spans and links, whose time should grow about tenfold.
#include "ui/docs/markdown/MarkdownElements.h"

#include "bench/MarkdownBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{
const juce::String& page()
{
    return norvo::bench::getMarkdownPage();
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

// The argument picks the unit: 0 "**a *b ", 1 "*a*", 2 "`a` ", 3 "[a](/a) ".
void MarkdownParagraphOfManyRuns (benchmark::State& state)
{
    static const char* const units[] = { "**a *b ", "*a*", "`a` ", "[a](/a) " };
    const auto text = juce::String::repeatedString (units[state.range (0)], (int) state.range (1));

    for (auto _ : state)
    {
        norvo::MarkdownParser parser (text);
        parser.parse();
        benchmark::DoNotOptimize (parser.getElements().getFirst()->getHeightForWidth (850.0f));
    }
}
BENCHMARK (MarkdownParagraphOfManyRuns)->ArgsProduct ({ { 0, 1, 2, 3 }, { 3000, 30000 } })->Unit (benchmark::kMillisecond);
} // namespace
