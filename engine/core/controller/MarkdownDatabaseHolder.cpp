#include "engine/core/controller/MarkdownDatabaseHolder.h"

namespace norvo
{
MarkdownDatabaseHolder::ContentProcessor::~ContentProcessor()
{
    masterReference.clear();
}

void MarkdownDatabaseHolder::ContentProcessor::addLinkResolver (std::unique_ptr<LinkResolver> r)
{
    MarkdownDatabaseHolder::insertByPriority (linkResolvers, std::move (r));
}

void MarkdownDatabaseHolder::ContentProcessor::removeAllResolvers()
{
    imageProviders.clear();
    linkResolvers.clear();
}

void MarkdownDatabaseHolder::ContentProcessor::addImageProvider (std::unique_ptr<ImageProvider> p)
{
    MarkdownDatabaseHolder::insertByPriority (imageProviders, std::move (p));
}

//==============================================================================
MarkdownDatabaseHolder::~MarkdownDatabaseHolder()
{
    masterReference.clear();
}

bool MarkdownDatabaseHolder::usesCachedDatabase() const
{
    return forceCachedDatabase || ! rootFolderExists();
}

bool MarkdownDatabaseHolder::rootFolderExists() const
{
    return getDocumentationRootFolder().isDirectory();
}

void MarkdownDatabaseHolder::setDatabase (std::unique_ptr<Database> newDatabase)
{
    database = std::move (newDatabase);
}

void MarkdownDatabaseHolder::addItemGenerator (std::unique_ptr<ItemGenerator> g)
{
    if (g != nullptr)
        itemGenerators.add (g.release());
}

void MarkdownDatabaseHolder::addContentProcessor (ContentProcessor* p)
{
    if (p == nullptr)
        return;

    contentProcessors.removeIf ([] (const auto& w) { return w.get() == nullptr; });

    if (! contentProcessors.contains (p))
        contentProcessors.add (p);

    p->holder = this;

    if (built)
        giveResolversTo (*p);
}

void MarkdownDatabaseHolder::removeContentProcessor (ContentProcessor* p)
{
    contentProcessors.removeIf ([p] (const auto& w) { return w.get() == nullptr || w.get() == p; });
}

void MarkdownDatabaseHolder::addDatabaseListener (Listener* l)
{
    if (l != nullptr && ! listeners.contains (l))
        listeners.add (l);
}

void MarkdownDatabaseHolder::removeDatabaseListener (Listener* l)
{
    listeners.removeIf ([l] (const auto& w) { return w.get() == nullptr || w.get() == l; });
}

void MarkdownDatabaseHolder::giveResolversTo (ContentProcessor& p)
{
    p.removeAllResolvers();
    addResolversTo (p);
    p.resolversChanged();
}

juce::Result MarkdownDatabaseHolder::rebuildDatabase()
{
    const auto useCache = usesCachedDatabase();
    const auto rootFolder = useCache ? getCachedDocumentationFolder() : getDocumentationRootFolder();

    itemGenerators.clear();
    addItemGenerators();

    auto result = juce::Result::ok();

    if (database != nullptr)
    {
        database->clear();

        if (useCache)
        {
            const auto contentFile = rootFolder.getChildFile (contentFileName);

            if (contentFile.existsAsFile())
                result = database->loadCachedContent (contentFile);
        }
        else
        {
            for (auto* g : itemGenerators)
            {
                if (shouldAbort())
                    return juce::Result::fail ("The documentation rebuild was cancelled");

                database->addItems (*g, rootFolder);
            }
        }
    }

    built = true;

    for (int i = 0; i < contentProcessors.size(); ++i)
        if (auto* p = contentProcessors[i].get())
            giveResolversTo (*p);

    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners[i].get())
            l->databaseWasRebuilt();

    return result;
}
} // namespace norvo
