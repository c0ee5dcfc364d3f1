#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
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

        // Resolves links from a content tree held in memory, such as the packed documentation.
        virtual std::unique_ptr<LinkResolver> createContentTreeResolver (const juce::ValueTree& contentTree) = 0;

        // Resolves links to the markdown files below the folder, which is where their pages are edited.
        virtual std::unique_ptr<LinkResolver> createSourceLinkResolver (const juce::File& folder) = 0;

        // Serves the image files below the folder.
        virtual std::unique_ptr<ImageProvider> createSourceImageProvider (const juce::File& folder) = 0;

        // Serves web images, keeping what it downloads in the folder.
        virtual std::unique_ptr<ImageProvider> createWebImageProvider (const juce::File& cacheFolder) = 0;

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

    /** The database itself: its items, search data and the reader of the cached files. A
        rebuild fills a fresh database of the same kind, which then replaces the content of the
        one in use, so readers never see a half-built tree. */
    class Database
    {
    public:
        virtual ~Database() = default;

        // An empty database of the same kind, for a rebuild to fill.
        virtual std::unique_ptr<Database> createEmpty() const = 0;

        // Takes over the content of a finished rebuild; the database's lock is held meanwhile.
        virtual void takeContentFrom (Database& built) = 0;

        virtual void addItems (ItemGenerator& generator, const juce::File& rootFolder) = 0;
        virtual juce::Result loadCachedContent (const juce::File& contentFile) = 0;

        // Reads an item tree in the form of the cached content, pages included.
        virtual juce::Result loadContentTree (const juce::ValueTree& contentTree) = 0;

        // A generator of the items of the markdown files below the folder, for addItems.
        virtual std::unique_ptr<ItemGenerator> createFolderItemGenerator (const juce::File& folder) const = 0;
    };

    /** Told by the documentation updater when it starts and finishes a download. */
    class DownloadWatcher
    {
    public:
        virtual ~DownloadWatcher() = default;
        virtual void downloadStarted() = 0;
        virtual void downloadFinished (bool success) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DownloadWatcher)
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

    MarkdownDatabaseHolder();
    virtual ~MarkdownDatabaseHolder();

    // Whether a rebuild under way should stop: on a thread other than the message thread, once
    // that thread is asked to exit.
    virtual bool shouldAbort() const;

    virtual juce::URL getBaseUrl() const { return {}; }

    // Gives a content processor the resolvers and providers of this holder's documentation.
    virtual void addResolversTo (ContentProcessor& p) = 0;

    // Adds the generators that build the database from markdown files (addItemGenerator).
    virtual void addItemGenerators() = 0;

    virtual juce::File getCachedDocumentationFolder() const = 0;

    // A content tree to read in place of the cached files; none by default.
    virtual juce::ValueTree getEmbeddedContent() const { return {}; }
    virtual juce::File getDocumentationRootFolder() const = 0;

    // True when forced, else when there is no root folder to build from.
    virtual bool usesCachedDatabase() const;

    virtual bool rootFolderExists() const;

    // Any thread: the updater switches it from its worker.
    void setForceCachedDatabase (bool shouldForce) noexcept { forceCachedDatabase.store (shouldForce); }
    bool isForcingCachedDatabase() const noexcept { return forceCachedDatabase.load(); }

    // Whether the pages shown or exported for this database end with a content footer that
    // leads to the next page. Off until set; read by the export on its own thread.
    void setCreateFooter (bool shouldCreate) noexcept { createFooter.store (shouldCreate); }
    bool shouldCreateFooter() const noexcept { return createFooter.load(); }

    // The documentation layer's database; without one the holder's database stays empty.
    void setDatabase (std::unique_ptr<Database> newDatabase);
    Database* getDatabase() const noexcept { return database.get(); }

    // Called from addItemGenerators, which a rebuild runs under the generator lock.
    void addItemGenerator (std::unique_ptr<ItemGenerator> g);

    // How many generators the last rebuild made.
    int getNumItemGenerators() const;

    // Registers a processor; once the database was built it gets this holder's resolvers at
    // once. Every rebuild replaces a processor's set with a new one, for the folder read then.
    void addContentProcessor (ContentProcessor* p);
    void removeContentProcessor (ContentProcessor* p);

    // Keeps a processor that runs on its own over this holder, such as an update nobody shows,
    // until releaseProcessor deletes it. Those still kept are deleted before the holder goes,
    // so their work never reaches a gone holder; a subclass whose overrides that work calls
    // deletes them first in its own destructor (deleteKeptProcessors). Message thread.
    void keepProcessor (std::unique_ptr<ContentProcessor> p);
    void releaseProcessor (ContentProcessor* p);
    void deleteKeptProcessors();
    int getNumKeptProcessors() const noexcept { return keptProcessors.size(); }

    void addDatabaseListener (Listener* l);
    void removeDatabaseListener (Listener* l);

    // Reads the database again from the cached files or from the generators into a fresh tree.
    // On the message thread the new tree replaces the old one at once, the registered processors
    // get their resolvers and the listeners are told; from another thread that hand-over is
    // posted to the message thread, and the call returns once it is done, so the caller reads
    // the new tree. A missing cache file gives an empty database and sets the cache-missing
    // flag; a broken one gives an empty database and fails with the reader's message. A
    // rebuild whose thread is asked to exit before the hand-over keeps the old tree and fails.
    juce::Result rebuildDatabase();

    // Whether the last rebuild wanted the cached files but found no "content.dat".
    bool isCacheMissing() const noexcept { return cacheMissing.load(); }

    // Where a rebuild writes its progress (0 to 1); may be null. It must outlive the rebuilds.
    void setProgressTarget (std::atomic<double>* target) noexcept { progress.store (target); }

    void addDownloadWatcher (DownloadWatcher* w);
    void removeDownloadWatcher (DownloadWatcher* w);

    // Tells every live watcher that a download started or finished with the given success. Any
    // thread; the watchers are told under the list lock, so none may wait for the message thread.
    void notifyDownloadWatchers (bool started, bool success);

private:
    void giveResolversTo (ContentProcessor& p);
    void handOver (Database* fresh);
    void writeProgress (double value) const;

    using ItemGenerators = juce::OwnedArray<ItemGenerator>;

    // Destroyed last first: the lists go before the generators, the database last.
    std::unique_ptr<Database> database;
    // Rebuilds may run on two threads at once: each fills a set of its own under the lock and
    // reads only that one, which it shares with the holder until the next rebuild's replaces it.
    mutable juce::CriticalSection generatorLock;
    std::shared_ptr<ItemGenerators> itemGenerators;
    ItemGenerators* generatorsBeingMade = nullptr;
    // The updater's worker registers and drops its crawlers and tells the watchers while the
    // message thread hands rebuilds over. Held while the lists change and while their entries
    // are equipped or told, so an entry removed on another thread is never reached once its
    // removal returned.
    juce::CriticalSection listLock;
    juce::Array<juce::WeakReference<ContentProcessor>> contentProcessors;
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::Array<juce::WeakReference<DownloadWatcher>> downloadWatchers;
    juce::OwnedArray<ContentProcessor> keptProcessors;
    std::atomic<std::atomic<double>*> progress { nullptr };
    std::atomic<bool> cacheMissing { false };
    std::atomic<bool> forceCachedDatabase { false };
    std::atomic<bool> createFooter { false };
    std::atomic<bool> built { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseHolder)
    JUCE_DECLARE_NON_COPYABLE (MarkdownDatabaseHolder)
};
} // namespace norvo
