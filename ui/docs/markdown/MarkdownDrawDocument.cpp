/*
 * Parses a text once on construction, then passes measuring and drawing by element index on to the
 * renderer's elements.
 */
#include "ui/docs/markdown/MarkdownDrawDocument.h"

namespace norvo
{
MarkdownDrawDocument::MarkdownDrawDocument (const juce::String& text, MarkdownParser::StringWidthFunction measure)
    : renderer (text, std::move (measure))
{
    renderer.parse();
}

float MarkdownDrawDocument::getHeightForWidth (int element, float width)
{
    // An index that yields no element measures 0 here and in getTopMargin, and drawElement draws
    // nothing for it.
    auto* e = renderer.getElements()[element];
    return e != nullptr ? e->getHeightForWidth (width) : 0.0f;
}

float MarkdownDrawDocument::getTopMargin (int element) const
{
    auto* e = renderer.getElements()[element];
    return e != nullptr ? e->getTopMargin() : 0.0f;
}

void MarkdownDrawDocument::drawElement (int element, juce::Graphics& g, juce::Rectangle<float> area)
{
    if (auto* e = renderer.getElements()[element])
        e->draw (g, area);
}
} // namespace norvo
