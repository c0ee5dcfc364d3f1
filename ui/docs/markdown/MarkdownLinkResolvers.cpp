/*
 * Turns a documentation link into markdown text read from disk: a file's own content or, for a
 * folder, its readme or a generated page of links. An empty string means there is no text for the
 * link, and MarkdownParser::resolveLinkText then asks the next resolver.
 */
#include "ui/docs/markdown/MarkdownLinkResolvers.h"

namespace norvo
{
juce::File MarkdownParser::FileLinkResolver::getFileToEdit (const DocumentationLink& link)
{
    if (link.type == DocumentationLink::WebLink || link.type == DocumentationLink::Icon)
        return {};

    return link.toFile (DocumentationLink::MarkdownSource, root);
}

juce::String MarkdownParser::FileLinkResolver::getContent (const DocumentationLink& link)
{
    const auto f = getFileToEdit (link);
    return f.existsAsFile() ? f.loadFileAsString().replace ("\r\n", "\n") : juce::String();
}

juce::String MarkdownParser::FolderTocCreator::getContent (const DocumentationLink& link)
{
    if (link.type != DocumentationLink::Folder)
        return {};

    // An empty readme would leave the folder without a page: list what it holds instead.
    if (const auto readme = link.toFile (DocumentationLink::MarkdownSource, root); readme.existsAsFile())
        if (auto text = readme.loadFileAsString().replace ("\r\n", "\n"); text.trim().isNotEmpty())
            return text;

    const auto folder = DocumentationLink::resolveFile (root, link.url, 1);

    if (! folder.isDirectory())
        return {};

    const auto path = link.toString (DocumentationLink::Path);
    juce::String page;
    page << "## Content of " << DocumentationLink::prettifyName (path.fromLastOccurrenceOf ("/", false, false)) << "  \n";

    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    // Sorting by path without regard to case makes the page independent of the order in which the
    // file system lists.
    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    for (const auto& c : children)
    {
        // A readme that gets this far is blank, so a link to it would lead nowhere.
        if (c.getFileNameWithoutExtension().equalsIgnoreCase ("readme"))
            continue;

        // The parser turns two blanks into a line feed, which keeps one entry per line.
        page << DocumentationLink (link.root, c.getRelativePathFrom (root)).toString (DocumentationLink::MarkdownReference) << "  \n";
    }

    return page;
}
} // namespace norvo
