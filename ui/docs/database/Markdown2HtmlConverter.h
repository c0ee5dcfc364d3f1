#pragma once

#include "ui/docs/markdown/MarkdownParser.h"

namespace norvo
{
class MarkdownDataBase;

/** One documentation page as HTML: the elements' HTML between a header and a footer, with the
    link placeholders of every element replaced by the HTML paths of its resolved links. */
class Markdown2HtmlConverter : public MarkdownParser
{
public:
    Markdown2HtmlConverter (MarkdownDataBase* database, const juce::String& markdownText);

    void setHeaderAndFooter (const juce::String& newHeader, const juce::String& newFooter);

    /** Resolves the links of every element. An element that cannot resolve one keeps its links
        as parsed; the others still get theirs. Returns the messages of those that failed. */
    juce::StringArray resolveAllLinks();

    juce::String generateHtml() const;

    MarkdownDataBase* getDatabase() const noexcept { return database; }

private:
    juce::String header, footer;
    MarkdownDataBase* database;
};
} // namespace norvo
