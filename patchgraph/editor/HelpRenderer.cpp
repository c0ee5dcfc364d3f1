/*
 * Paints a node's comment box and its markdown text, taking the parsed display from a cache keyed
 * by colour and text. The box is drawn even where the 10 px margins leave no room for text.
 */
#include "patchgraph/editor/HelpRenderer.h"

#include "patchgraph/core/HelpManager.h"
#include "ui/toolkit/views/MarkdownDisplay.h"

#include <map>

namespace patchgraph::HelpRenderer
{
namespace
{
// Parsing a comment on every paint would be wasted work: the displays are kept by text and
// colour, dropped all at once when too many pile up, and freed before the fonts go at shutdown.
struct DisplayCache : private juce::DeletedAtShutdown
{
    ~DisplayCache() override { clearSingletonInstance(); }

    std::map<juce::String, std::unique_ptr<norvo::MarkdownDisplay>> displays;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DisplayCache)
};

JUCE_IMPLEMENT_SINGLETON (DisplayCache)

norvo::MarkdownDisplay& getDisplay (const juce::String& comment, juce::Colour colour)
{
    auto& cache = DisplayCache::getInstance()->displays;
    // The colour is written into the display's style, so the same text in two colours needs two
    // entries.
    const auto key = colour.toString() + comment;

    if (auto it = cache.find (key); it != cache.end())
        return *it->second;

    // This deletes displays that earlier calls returned, so a returned reference must not be kept
    // across another call.
    if (cache.size() > 64)
        cache.clear();

    auto display = norvo::MarkdownDisplay::create (comment);
    auto style = display->getStyleData();
    style.textColour = colour;
    style.fontSize = 15.0f;
    display->setStyleData (style);
    return *(cache[key] = std::move (display));
}
} // namespace

void render (juce::Graphics& g, NodeBase& node, juce::Rectangle<float> area, bool below)
{
    const auto& help = node.getHelpManager();

    if (help.getComment().isEmpty() || help.isHidden() || help.isCollapsed() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    if (below)
        area.removeFromTop (juce::jmin (area.getHeight(), 10.0f));
    else
        area.removeFromLeft (juce::jmin (area.getWidth(), 10.0f));

    const auto colour = help.getColour();
    // A comment in the default colour gets a black box, though its text keeps that colour.
    const auto box = colour.getARGB() == HelpManager::defaultColour ? juce::Colours::black : colour;
    g.setColour (box.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (area, 2.0f);

    auto& display = getDisplay (help.getComment(), colour);
    const auto text = area.reduced (10.0f);

    if (text.isEmpty())
        return;

    // Text taller than the area is given only the area's height, and the clip region keeps the
    // drawing inside it.
    const auto height = juce::jmin (display.getHeightForWidth (text.getWidth()), text.getHeight());
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (text.toNearestInt());
    display.draw (g, text.withHeight (height));
}
} // namespace patchgraph::HelpRenderer
