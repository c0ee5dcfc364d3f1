#include "ui/docs/database/Markdown2HtmlConverter.h"

#include "ui/docs/markdown/MarkdownElements.h"

#include <string_view>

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

namespace
{
// Puts the element's link addresses in for its "{LINKn}" placeholders in one pass, escaped for
// the attribute they stand in, so an address is never searched for placeholders itself.
void writeWithLinks (juce::MemoryOutputStream& out, const juce::String& html, const juce::Array<MarkdownParser::HyperLink>& links)
{
    const std::string_view text (html.toRawUTF8(), html.getNumBytesAsUTF8());
    constexpr std::string_view marker ("{LINK");
    size_t written = 0;

    for (auto found = text.find (marker); found != std::string_view::npos; found = text.find (marker, found + 1))
    {
        auto digits = found + marker.size();
        auto end = digits;
        int index = 0;

        while (end < text.size() && end - digits < 9 && text[end] >= '0' && text[end] <= '9')
            index = index * 10 + (text[end++] - '0');

        if (end == digits || end >= text.size() || text[end] != '}' || index >= links.size())
            continue;

        // A place in the page itself keeps its '#', which the HTML path drops with the path's '/'.
        const auto& url = links.getReference (index).url;
        const auto inPage = url.toString (DocumentationLink::Path).isEmpty() && url.anchor.isNotEmpty();
        out.write (text.data() + written, found - written);
        out << MarkdownParser::escapeHtml (url.toString (inPage ? DocumentationLink::AnchorWithHash : DocumentationLink::HtmlPath));
        written = end + 1;
    }

    out.write (text.data() + written, text.size() - written);
}
} // namespace

juce::String Markdown2HtmlConverter::generateHtml() const
{
    juce::MemoryOutputStream html;
    html << header;

    for (auto* e : elements)
        writeWithLinks (html, e->generateHtml(), e->hyperLinks);

    html << footer;
    return html.toUTF8();
}
} // namespace norvo
