#pragma once

#include "ui/docs/database/MarkdownContentProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace norvo
{
class MarkdownDataBase;

/** Builds the trees of the documentation cache from the markdown sources: the content tree
    (the item tree with every page's markdown text, "content.dat") and the image tree (every
    image the pages show, "images.dat"). Runs on a worker thread; resolvers and providers are
    asked only under the message-manager lock, which gives up once the thread is asked to exit. */
class DatabaseCrawler : public MarkdownContentProcessor
{
public:
    /** Where the crawler's log lines go, held by weak reference; the base drops them. */
    class Logger
    {
    public:
        virtual ~Logger() = default;
        virtual void logMessage (const juce::String&) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Logger)
    };

    /** Pages from a cached "content.dat". Readers of the same file share one tree, read again
        when the file has changed since. Any thread. */
    class Resolver : public MarkdownParser::LinkResolver
    {
    public:
        explicit Resolver (const juce::File& cacheFolder);

        /** Pages from a content tree in memory, such as the packed documentation. */
        explicit Resolver (const juce::ValueTree& contentTree);
        ~Resolver() override;

        int getPriority() const override { return 4; }
        juce::Identifier getId() const override { return "CompressedDatabaseResolver"; }
        juce::String getContent (const DocumentationLink& link) override;

        /** The link with the type stored for its page; unchanged when there is none. */
        DocumentationLink resolveURL (const DocumentationLink& link) override;

        std::unique_ptr<LinkResolver> clone (MarkdownParser*) const override;

    private:
        juce::File file;
        juce::ValueTree tree;
    };

    /** Images from a cached "images.dat", shared per file as the resolver's pages are. */
    class Provider : public MarkdownParser::ImageProvider
    {
    public:
        Provider (MarkdownParser* parser, const juce::File& cacheFolder);
        ~Provider() override;

        int getPriority() const override { return 4; }
        juce::Identifier getId() const override { return "DatabaseImageProvider"; }
        juce::Image getImage (const DocumentationLink& link, float width) override;
        std::unique_ptr<ImageProvider> clone (MarkdownParser* p) const override;

    private:
        juce::File file;
        juce::ValueTree tree;
    };

    static inline const juce::String imageFileName { "images.dat" };

    /** Expands a cache file into its tree; the message names the file and what is wrong. */
    static juce::Result readDataFile (const juce::File& f, juce::ValueTree& tree);

    /** A bitmap of the image cache, which may come from a server, read by the checked decoder;
        null when it is no whole PNG or JPEG image. */
    static juce::Image decodeImage (const juce::MemoryBlock& data);

    explicit DatabaseCrawler (MarkdownDatabaseHolder& holder);
    ~DatabaseCrawler() override;

    /** Keeps the crawler's own readers of the sources after the holder's set. */
    void resolversChanged() override;

    void setLogger (Logger* l) { externalLogger = l; }
    void log (const juce::String& line);

    /** Where the passes write their progress (0 to 1), for this many items; may be null. */
    void setProgressTarget (std::atomic<double>* target, int numItems);

    /** Starts the content tree from the database's items: an "Item" node per item. */
    void setContentTree (const juce::ValueTree& tree) { contentTree = tree; }
    const juce::ValueTree& getContentTree() const noexcept { return contentTree; }
    const juce::ValueTree& getImageTree() const noexcept { return imageTree; }

    /** Stores every page's markdown below the node; nodes of anchors and what lies below them
        are left alone. */
    void resolveContentRecursive (juce::ValueTree node);

    /** Collects the images of every page into a new image tree, once. */
    void createImageTree();
    void addImagesRecursive (const juce::ValueTree& node);

    /** Reads both cache files of a folder, unless both trees are there already, and serves
        pages and images from them. */
    void loadDataFiles (const juce::File& folder);

    /** Writes both trees as "content.dat" and "images.dat" into the folder, each renamed over
        the old file once it is complete. Fails, writing nothing, before both trees are built. */
    juce::Result writeDataFiles (const juce::File& folder) const;

    /** Where the HTML export reads "template/header.html" and "template/footer.html" and
        writes its pages and scripts; nothing is written outside it. */
    void setHtmlRootFolder (const juce::File& folder) { htmlRoot = folder; }

    /** The database whose items the export links to and dumps. */
    void setDatabase (MarkdownDataBase* db) noexcept { database = db; }

    /** Writes the page of every node below this one that names a page; a node of an anchor
        and what lies below it write nothing. Failed writes are logged and counted. */
    void createHtmlFilesRecursive (const juce::ValueTree& node);

    /** Writes the table of contents ("template/scripts/toc.json") and the search index
        ("template/scripts/search.json") of the database below the HTML root folder. */
    juce::Result writeJsonDumps();

    int getNumFailedWrites() const noexcept { return failedWrites; }

    int getNumResolved() const noexcept { return resolved; }
    int getNumUnresolved() const noexcept { return unresolved; }
    void resetCounters() noexcept { counter = resolved = unresolved = 0; }

private:
    bool mayContinue() const;
    void writeProgress();
    void addSourceReaders();
    bool writeExportFile (const juce::File& target, const juce::String& text);

    // Runs the call on the message thread's side of the lock; false when the worker was asked
    // to exit before it got the lock.
    template <typename Function>
    bool callLocked (Function&& f);

    std::atomic<double>* progress = nullptr;
    int total = 0;
    int counter = 0;
    MarkdownLayout::StyleData styleData;
    juce::WeakReference<Logger> externalLogger;
    Logger ownLogger;
    juce::ValueTree contentTree;
    juce::ValueTree imageTree;
    juce::File loadedFolder;
    juce::File htmlRoot;
    MarkdownDataBase* database = nullptr;
    int resolved = 0;
    int unresolved = 0;
    int failedWrites = 0;
};
} // namespace norvo
