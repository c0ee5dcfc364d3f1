#include "ui/docs/database/MarkdownContentProcessor.h"

#include "ui/docs/database/DatabaseCrawler.h"

namespace norvo
{
MarkdownContentProcessor::MarkdownContentProcessor (MarkdownDatabaseHolder& h) : holder (h)
{
    holder.addContentProcessor (this);
    holder.addDatabaseListener (this);
}

MarkdownContentProcessor::~MarkdownContentProcessor()
{
    // The holder may have gone first; its weak reference tells.
    if (auto* h = getDatabaseHolder())
    {
        h->removeDatabaseListener (this);
        h->removeContentProcessor (this);
    }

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
    return std::make_unique<DatabaseCrawler::Resolver> (contentTree);
}

std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> MarkdownContentProcessor::createCachedImageProvider (const juce::File& folder)
{
    return std::make_unique<DatabaseCrawler::Provider> (nullptr, folder);
}
} // namespace norvo
