// A renderer's layout of a 200 KB page at 850 pixels, its full paint (every element asked to
// draw into one screen), and its paint of one screen after a scroll (only the visible elements
// draw), against juce::TextLayout laying out and drawing the same text as one attributed string.
#include "ui/docs/markdown/MarkdownRenderer.h"

#include "bench/MarkdownBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr float pageWidth = 850.0f;
constexpr int screenHeight = 600;

struct Page
{
    Page() : renderer (norvo::bench::getMarkdownPage())
    {
        renderer.parse();
        height = renderer.getHeightForWidth (pageWidth, true);
    }

    // Code blocks make their code views on the message thread.
    const juce::ScopedJuceInitialiser_GUI gui;
    norvo::MarkdownRenderer renderer;
    float height = 0.0f;
};

// Every element keeps its layout per width, so a pass at the width it has is nearly free: one
// pixel narrower each other time makes every pass lay the whole page out, as a resize does.
void MarkdownRendererLayout (benchmark::State& state)
{
    Page p;
    int i = 0;

    for (auto _ : state)
        benchmark::DoNotOptimize (p.renderer.getHeightForWidth (pageWidth - (float) (++i % 2), true));
}
BENCHMARK (MarkdownRendererLayout)->Unit (benchmark::kMillisecond);

void MarkdownRendererForcedPassAtTheSameWidth (benchmark::State& state)
{
    Page p;

    for (auto _ : state)
        benchmark::DoNotOptimize (p.renderer.getHeightForWidth (pageWidth, true));
}
BENCHMARK (MarkdownRendererForcedPassAtTheSameWidth)->Unit (benchmark::kMillisecond);

void MarkdownRendererFullPaint (benchmark::State& state)
{
    Page p;
    juce::Image img (juce::Image::ARGB, (int) pageWidth, screenHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (img);
        p.renderer.draw (g, { 0.0f, 0.0f, pageWidth, p.height }, {});
    }
}
BENCHMARK (MarkdownRendererFullPaint)->Unit (benchmark::kMillisecond);

void MarkdownRendererScrollPaint (benchmark::State& state)
{
    Page p;
    juce::Image img (juce::Image::ARGB, (int) pageWidth, screenHeight, true);
    int y = 0;

    {
        juce::Graphics g (img);
        p.renderer.draw (g, { 0.0f, 0.0f, pageWidth, p.height }, { 0, 0, (int) pageWidth, screenHeight });
    }

    for (auto _ : state)
    {
        // One screen further down each time, as a scrolled viewport paints it.
        y = (y + screenHeight) % juce::jmax (1, (int) p.height - screenHeight);
        juce::Graphics g (img);
        g.setOrigin (0, -y);
        p.renderer.draw (g, { 0.0f, 0.0f, pageWidth, p.height }, { 0, y, (int) pageWidth, screenHeight });
        benchmark::DoNotOptimize (p.renderer.getNumElementsDrawn());
    }
}
BENCHMARK (MarkdownRendererScrollPaint)->Unit (benchmark::kMillisecond);

juce::AttributedString plainPage()
{
    juce::AttributedString s;
    s.append (norvo::bench::getMarkdownPage(), juce::Font (18.0f), juce::Colours::white);
    s.setWordWrap (juce::AttributedString::byWord);
    return s;
}

void PlainTextLayoutOfThePage (benchmark::State& state)
{
    const auto s = plainPage();

    for (auto _ : state)
    {
        juce::TextLayout layout;
        layout.createLayout (s, pageWidth);
        benchmark::DoNotOptimize (layout.getHeight());
    }
}
BENCHMARK (PlainTextLayoutOfThePage)->Unit (benchmark::kMillisecond);

void PlainTextPaintOfThePage (benchmark::State& state)
{
    juce::TextLayout layout;
    layout.createLayout (plainPage(), pageWidth);
    juce::Image img (juce::Image::ARGB, (int) pageWidth, screenHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (img);
        layout.draw (g, { 0.0f, 0.0f, pageWidth, layout.getHeight() });
    }
}
BENCHMARK (PlainTextPaintOfThePage)->Unit (benchmark::kMillisecond);
} // namespace
