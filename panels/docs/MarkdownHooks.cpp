/*
 * Connects the markdown renderer to its users by handing each of them a function to call later, so
 * install itself renders nothing. Of the two local functions, one builds a parsed display that its
 * caller owns, the other a renderer that lives just long enough to measure a height.
 */
#include "panels/docs/MarkdownHooks.h"

#include "patchgraph/core/HelpManager.h"
#include "panels/docs/MarkdownEditorPanel.h"
#include "panels/docs/MarkdownPreviewPanel.h"
#include "ui/docs/markdown/MarkdownImageProviders.h"
#include "ui/docs/markdown/MarkdownRenderer.h"
#include "scripting/content/MarkdownObject.h"

namespace norvo
{
namespace
{
std::unique_ptr<MarkdownDisplay> createRenderedDisplay (const juce::String& text)
{
    auto r = std::make_unique<MarkdownRenderer> (text);
    // The provider has to be in place before parse, where image links are met.
    r->setImageProvider (std::make_unique<MarkdownParser::GlobalPathProvider> (r.get()));
    r->parse();
    return r;
}

float layoutNodeHelp (const juce::String& comment, juce::Colour colour, MarkdownDatabaseHolder* holder, float width)
{
    MarkdownRenderer r (comment);
    // Comes before setStyleData, because that call already parses and the comment's links may need
    // the database.
    r.setDatabaseHolder (holder);

    auto style = r.getStyleData();
    style.textColour = colour;
    style.fontSize = MarkdownHooks::nodeHelpFontSize;
    r.setStyleData (style); // parses the comment with this style
    return r.getHeightForWidth (width, true);
}
} // namespace

void MarkdownHooks::install()
{
    MarkdownDisplay::setCreator (createRenderedDisplay);
    patchgraph::HelpManager::setLayoutFunction (layoutNodeHelp);
    ScriptMarkdownSource::setFactory (ScriptingObjects::MarkdownObject::create);
    MarkdownParser::GlobalPathProvider::registerFactory ("Processor Icons", [] { return std::make_unique<ChainBarPathFactory>(); });
    MarkdownPreviewPanel::registerPanelType();
    NorvoMarkdownPreview::setEditorTabFactory (MarkdownEditorPanel::openInTabs);
}
} // namespace norvo
