#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace norvo
{
/** Where a documentation database comes from: the folders it is read from, the item generators that
    fill it and the link resolvers and image providers its markdown parsers get. The database, its
    parsers and their resolver classes belong to the documentation layer, which plugs them in
    through the small interfaces below. */
class MarkdownDatabaseHolder
{
public:
    /** A link resolver of the documentation layer; each answers its own priority. */
    class LinkResolver
    {
    public:
        virtual ~LinkResolver() = default;
        virtual int getPriority() const = 0;
    };

    /** An image provider of the documentation layer; each answers its own priority. */
    class ImageProvider
    {
    public:
        virtual ~ImageProvider() = default;
        virtual int getPriority() const = 0;
    };

    /** A markdown parser's content processor. It owns what it is given and keeps both lists in
        descending order of priority; the documentation layer creates the resolver classes. */
    class ContentProcessor
    {
    public:
        virtual ~ContentProcessor();

        void addLinkResolver (std::unique_ptr<LinkResolver> r);
        void addImageProvider (std::unique_ptr<ImageProvider> p);

        /** Deletes the providers, then the resolvers, each last first. */
        void removeAllResolvers();

        /** Called after the holder gave the processor a new set of resolvers and providers. */
        virtual void resolversChanged() {}

        int getNumLinkResolvers() const noexcept { return linkResolvers.size(); }
        LinkResolver* getLinkResolver (int index) const noexcept { return linkResolvers[index]; }
        int getNumImageProviders() const noexcept { return imageProviders.size(); }
        ImageProvider* getImageProvider (int index) const noexcept { return imageProviders[index]; }

        // The holder this processor was registered with, or null.
        MarkdownDatabaseHolder* getDatabaseHolder() const noexcept { return holder.get(); }

        // The parser's own resolver of plain links.
        virtual std::unique_ptr<LinkResolver> createDefaultLinkResolver() = 0;

        // Resolves links from the cached "content.dat" of the folder.
        virtual std::unique_ptr<LinkResolver> createCachedContentResolver (const juce::File& folder) = 0;

        // Serves images from the cached "images.dat" of the folder.
        virtual std::unique_ptr<ImageProvider> createCachedImageProvider (const juce::File& folder) = 0;

    private:
        friend class MarkdownDatabaseHolder;

        juce::WeakReference<MarkdownDatabaseHolder> holder;
        juce::OwnedArray<LinkResolver> linkResolvers;
        juce::OwnedArray<ImageProvider> imageProviders;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ContentProcessor)
    };

    /** Adds items to the database built from markdown files. */
    class ItemGenerator
    {
    public:
        virtual ~ItemGenerator() = default;
    };

    /** The database itself: its items, search data and the reader of the cached files. */
    class Database
    {
    public:
        virtual ~Database() = default;

        virtual void clear() = 0;
        virtual void addItems (ItemGenerator& generator, const juce::File& rootFolder) = 0;
        virtual juce::Result loadCachedContent (const juce::File& contentFile) = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void databaseWasRebuilt() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    static inline const juce::String contentFileName { "content.dat" };

    /** Inserts into a list kept in descending priority, behind the entries of equal priority. */
    template <typename Entry>
    static void insertByPriority (juce::OwnedArray<Entry>& list, std::unique_ptr<Entry> e)
    {
        if (e == nullptr)
            return;

        const auto priority = e->getPriority();
        int low = 0;
        int high = list.size();

        while (low < high)
        {
            const auto mid = (low + high) / 2;

            if (list.getUnchecked (mid)->getPriority() >= priority)
                low = mid + 1;
            else
                high = mid;
        }

        list.insert (low, e.release());
    }

    MarkdownDatabaseHolder() = default;
    virtual ~MarkdownDatabaseHolder();

    // Whether a rebuild under way should stop; a holder that builds on a background thread
    // answers true once that thread is asked to exit.
    virtual bool shouldAbort() const { return false; }

    virtual juce::URL getBaseUrl() const { return {}; }

    // Gives a content processor the resolvers and providers of this holder's documentation.
    virtual void addResolversTo (ContentProcessor& p) = 0;

    // Adds the generators that build the database from markdown files (addItemGenerator).
    virtual void addItemGenerators() = 0;

    virtual juce::File getCachedDocumentationFolder() const = 0;
    virtual juce::File getDocumentationRootFolder() const = 0;

    // True when forced, else when there is no root folder to build from.
    virtual bool usesCachedDatabase() const;

    virtual bool rootFolderExists() const;

    void setForceCachedDatabase (bool shouldForce) noexcept { forceCachedDatabase = shouldForce; }

    // The documentation layer's database; without one the holder's database stays empty.
    void setDatabase (std::unique_ptr<Database> newDatabase);
    Database* getDatabase() const noexcept { return database.get(); }

    void addItemGenerator (std::unique_ptr<ItemGenerator> g);
    int getNumItemGenerators() const noexcept { return itemGenerators.size(); }

    // Registers a processor; once the database was built it gets this holder's resolvers at
    // once. Every rebuild replaces a processor's set with a new one, for the folder read then.
    void addContentProcessor (ContentProcessor* p);
    void removeContentProcessor (ContentProcessor* p);

    void addDatabaseListener (Listener* l);
    void removeDatabaseListener (Listener* l);

    // Reads the database again from the cached files or from the generators, then hands the
    // resolvers to the registered processors. A missing cache file leaves the database empty;
    // a broken one fails with the reader's message.
    juce::Result rebuildDatabase();

private:
    void giveResolversTo (ContentProcessor& p);

    // Destroyed last first: the lists go before the generators, the database last.
    std::unique_ptr<Database> database;
    juce::OwnedArray<ItemGenerator> itemGenerators;
    juce::Array<juce::WeakReference<ContentProcessor>> contentProcessors;
    juce::Array<juce::WeakReference<Listener>> listeners;
    bool forceCachedDatabase = false;
    bool built = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseHolder)
    JUCE_DECLARE_NON_COPYABLE (MarkdownDatabaseHolder)
};
} // namespace norvo
