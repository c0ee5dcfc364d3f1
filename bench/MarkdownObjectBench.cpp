// An interface script's markdown object laid out at 600 pixels and drawn through its recorded
// action, against juce::TextLayout laying out and drawing the same text as one plain string.
#include "bench/InterfaceHost.h"
#include "scripting/content/MarkdownObject.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr float textWidth = 600.0f;
constexpr int imageHeight = 800;

const juce::String& markdownText()
{
    // Built on the first call and kept, with eight sections numbered 0 to 7, so both benchmarks
    // lay out the same string.
    static const auto text = [] {
        const juce::String paragraph = "Some **bold** words with a [link](/page) and `code`, then plain words that wrap over "
                                       "several lines at the width, with *italic* parts after them.\n\n";
        juce::String t;

        for (int i = 0; i < 8; ++i)
            t << "## Section " << i << "\n\n"
              << paragraph << "- an item\n- another item\n\n";

        return t;
    }();

    return text;
}

// The object as Content.createMarkdownRenderer makes it, on an instance with an interface.
struct MarkdownHost
{
    MarkdownHost() : object (norvo::ScriptingObjects::MarkdownObject::create (*host.content))
    {
        if (auto* md = get())
        {
            md->setText (markdownText());
            // The bounds are x, y, width and height, and they cover exactly the image that the
            // benchmark draws into.
            md->setTextBounds (juce::Array<juce::var> { 0, 0, (int) textWidth, imageHeight });
        }
    }

    // Gives null when the var holds no object or one of another class; the constructor then leaves
    // it without text, and the benchmark has to test for it before using the object.
    norvo::ScriptingObjects::MarkdownObject* get() const { return dynamic_cast<norvo::ScriptingObjects::MarkdownObject*> (object.getObject()); }

    // The order of these members matters. The JUCE initialiser comes first, then the host, whose
    // content the constructor uses to create the object; on destruction the object's reference
    // goes first and the initialiser last.
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::InterfaceHost host { "" };
    juce::var object;
};

void MarkdownObjectLayoutAndDraw (benchmark::State& state)
{
    MarkdownHost m;

    if (m.get() == nullptr)
    {
        state.SkipWithError ("no markdown object");
        return;
    }

    auto* action = m.get()->getMarkdownAction();
    // The cast is unchecked, so this relies on the action's document being a MarkdownDrawDocument.
    auto& renderer = static_cast<norvo::MarkdownDrawDocument*> (action->getDocument())->getRenderer();
    juce::Image img (juce::Image::ARGB, (int) textWidth, imageHeight, true);

    for (auto _ : state)
    {
        {
            // The lock covers only the height pass; the inner scope gives it back before the
            // action draws.
            const juce::ScopedLock sl (action->getLock());
            benchmark::DoNotOptimize (renderer.getHeightForWidth (textWidth, true));
        }

        juce::Graphics g (img);
        action->draw (g);
    }
}
BENCHMARK (MarkdownObjectLayoutAndDraw)->Unit (benchmark::kMicrosecond);

void PlainTextLayoutAndDrawOfTheMarkdown (benchmark::State& state)
{
    // The attributed string is made once outside the loop, so only the layout and the drawing are
    // timed.
    juce::AttributedString s;
    s.append (markdownText(), juce::Font (18.0f), juce::Colours::white);
    s.setWordWrap (juce::AttributedString::byWord);
    juce::Image img (juce::Image::ARGB, (int) textWidth, imageHeight, true);

    for (auto _ : state)
    {
        juce::TextLayout layout;
        layout.createLayout (s, textWidth);
        juce::Graphics g (img);
        layout.draw (g, { 0.0f, 0.0f, textWidth, (float) imageHeight });
    }
}
BENCHMARK (PlainTextLayoutAndDrawOfTheMarkdown)->Unit (benchmark::kMicrosecond);
} // namespace
