#include "ui/docs/database/MarkdownContentProcessor.h"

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
} // namespace norvo
