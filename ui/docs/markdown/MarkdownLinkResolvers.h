#pragma once

#include "ui/docs/markdown/MarkdownParser.h"

namespace norvo
{
/** Loads the pages of markdown files below a root folder, with plain line ends. */
class MarkdownParser::FileLinkResolver : public MarkdownParser::LinkResolver
{
public:
    explicit FileLinkResolver (const juce::File& rootFolder) : root (rootFolder) {}

    int getPriority() const override { return 1; }
    juce::Identifier getId() const override { return "FileLinkResolver"; }
    juce::String getContent (const DocumentationLink& link) override;
    juce::File getFileToEdit (const DocumentationLink& link) override;
    std::unique_ptr<LinkResolver> clone (MarkdownParser*) const override { return std::make_unique<FileLinkResolver> (root); }

private:
    juce::File root;
};

/** The page of a folder link: the folder's readme, or else a generated list of links to what
    the folder holds, sorted by path. */
class MarkdownParser::FolderTocCreator : public MarkdownParser::LinkResolver
{
public:
    explicit FolderTocCreator (const juce::File& rootFolder) : root (rootFolder) {}

    int getPriority() const override { return 1; }
    juce::Identifier getId() const override { return "FolderTocCreator"; }
    juce::String getContent (const DocumentationLink& link) override;
    std::unique_ptr<LinkResolver> clone (MarkdownParser*) const override { return std::make_unique<FolderTocCreator> (root); }

private:
    juce::File root;
};
} // namespace norvo
