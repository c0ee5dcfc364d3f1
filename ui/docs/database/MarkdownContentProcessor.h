#pragma once

#include "ui/docs/markdown/MarkdownParser.h"

namespace norvo
{
/** The base of what shows, checks or exports the documentation database: registered with its
    holder for as long as it lives, told when the database was rebuilt, and given the holder's
    link resolvers and image providers anew after every rebuild. Created and destroyed on one
    thread; the holder keeps it by weak reference. */
class MarkdownContentProcessor : public MarkdownDatabaseHolder::ContentProcessor,
                                 public MarkdownDatabaseHolder::Listener
{
public:
    explicit MarkdownContentProcessor (MarkdownDatabaseHolder& h);
    ~MarkdownContentProcessor() override;

    void databaseWasRebuilt() override {}

    /** A default resolver without a parser, which each parser's copy is made after. */
    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createDefaultLinkResolver() override;

    /** The readers of the folder's cached "content.dat" and "images.dat". */
    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createCachedContentResolver (const juce::File& folder) override;
    std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> createCachedImageProvider (const juce::File& folder) override;
    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createContentTreeResolver (const juce::ValueTree& contentTree) override;

    /** The readers of a folder of markdown and image files, and the downloader of web images. */
    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createSourceLinkResolver (const juce::File& folder) override;
    std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> createSourceImageProvider (const juce::File& folder) override;
    std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> createWebImageProvider (const juce::File& cacheFolder) override;

    /** A link on its way to the processor's pages; passes it unchanged. */
    virtual DocumentationLink filterLink (const DocumentationLink& link) { return link; }

    MarkdownDatabaseHolder& getHolder() const noexcept { return holder; }

private:
    MarkdownDatabaseHolder& holder;

    JUCE_DECLARE_NON_COPYABLE (MarkdownContentProcessor)
};
} // namespace norvo
