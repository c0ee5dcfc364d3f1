#include "ui/docs/database/Markdown2HtmlConverter.h"

#include "ui/docs/markdown/MarkdownElements.h"

namespace norvo
{
Markdown2HtmlConverter::Markdown2HtmlConverter (MarkdownDataBase* db, const juce::String& markdownText)
    : MarkdownParser (markdownText), database (db)
{
}

void Markdown2HtmlConverter::setHeaderAndFooter (const juce::String& newHeader, const juce::String& newFooter)
{
    header = newHeader;
    footer = newFooter;
}

juce::StringArray Markdown2HtmlConverter::resolveAllLinks()
{
    juce::StringArray errors;

    for (auto* e : elements)
    {
        try
        {
            e->resolveLinks();
        }
        catch (const juce::String& message)
        {
            errors.add (message);
        }
    }

    return errors;
}

juce::String Markdown2HtmlConverter::generateHtml() const
{
    juce::String html (header);

    for (auto* e : elements)
    {
        auto s = e->generateHtml();

        for (int i = 0; i < e->hyperLinks.size(); ++i)
            s = s.replace ("{LINK" + juce::String (i) + "}", e->hyperLinks.getReference (i).url.toString (DocumentationLink::HtmlPath));

        html << s;
    }

    html << footer;
    return html;
}
} // namespace norvo
