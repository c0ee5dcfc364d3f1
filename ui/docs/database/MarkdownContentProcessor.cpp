/*
 * Ties a processor's lifetime to its registration with the documentation holder and builds the
 * concrete readers that the holder's interface asks for. The factory methods keep nothing: each
 * call returns a new object that the caller owns. DatabaseCrawler derives from this class, so its
 * header can be included here but not in the class's own header.
 */
#include "ui/docs/database/MarkdownContentProcessor.h"

#include "ui/docs/database/DatabaseCrawler.h"
#include "ui/docs/markdown/MarkdownImageProviders.h"
#include "ui/docs/markdown/MarkdownLinkResolvers.h"

namespace norvo
{
MarkdownContentProcessor::MarkdownContentProcessor (MarkdownDatabaseHolder& h) : holder (h)
{
    // Derived parts don't exist yet at this point, so a virtual call made during registration
    // would reach this class's versions, not a subclass's overrides.
    holder.addContentProcessor (this);
    holder.addDatabaseListener (this);
}

MarkdownContentProcessor::~MarkdownContentProcessor()
{
    // The holder may have gone first; its weak reference tells.
    if (auto* h = getDatabaseHolder())
    {
        // Goes through the checked pointer, because the `holder` reference would dangle once the
        // holder is gone.
        h->removeDatabaseListener (this);
        h->removeContentProcessor (this);
    }

    // Stands outside the check so that it runs even without a holder.
    removeAllResolvers();
}

std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> MarkdownContentProcessor::createDefaultLinkResolver()
{
    return std::make_unique<MarkdownParser::DefaultLinkResolver> (nullptr);
}

std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> MarkdownContentProcessor::createCachedContentResolver (const juce::File& folder)
{
    return std::make_unique<DatabaseCrawler::Resolver> (folder);
}

std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> MarkdownContentProcessor::createContentTreeResolver (const juce::ValueTree& contentTree)
{
    // The argument type picks the constructor: a tree is served from memory, a folder from its
    // cache file.
    return std::make_unique<DatabaseCrawler::Resolver> (contentTree);
}

std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> MarkdownContentProcessor::createCachedImageProvider (const juce::File& folder)
{
    // No parser exists yet; clone() takes the one a copy is for.
    return std::make_unique<DatabaseCrawler::Provider> (nullptr, folder);
}

std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> MarkdownContentProcessor::createSourceLinkResolver (const juce::File& folder)
{
    return std::make_unique<MarkdownParser::FileLinkResolver> (folder);
}

std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> MarkdownContentProcessor::createSourceImageProvider (const juce::File& folder)
{
    return std::make_unique<MarkdownParser::FileBasedImageProvider> (nullptr, folder);
}

std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> MarkdownContentProcessor::createWebImageProvider (const juce::File& cacheFolder)
{
    return std::make_unique<MarkdownParser::URLImageProvider> (nullptr, cacheFolder);
}
} // namespace norvo
