#pragma once

#include "ui/docs/markdown/MarkdownParser.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace norvo
{
/** Reads image files below a root folder: PNG and JPEG bitmaps, narrowed to the width, and
    SVG drawings drawn at it. Any thread that lays out. */
class MarkdownParser::FileBasedImageProvider : public MarkdownParser::ImageProvider
{
public:
    FileBasedImageProvider (MarkdownParser* p, const juce::File& rootFolder) : ImageProvider (p), root (rootFolder) {}

    int getPriority() const override { return 1; }
    juce::Identifier getId() const override { return "FileBasedImageProvider"; }
    juce::Image getImage (const DocumentationLink& link, float width) override;
    std::unique_ptr<ImageProvider> clone (MarkdownParser* p) const override { return std::make_unique<FileBasedImageProvider> (p, root); }

    /** A decoded bitmap or drawn SVG file at the width; null when it can't be read. */
    static juce::Image loadImageFile (const juce::File& f, bool isSvg, float width);

private:
    juce::File root;
};

/** Web images, kept in a cache folder under their host and path. A picture not yet there is
    downloaded in the background while the page shows the placeholder; when it arrives the page
    is laid out again. Only a complete picture is kept, so a failed download is tried again the
    next time the page asks. Message thread; the connects and reads run on the downloads' own
    threads, at most maxDownloads at once, the other pictures waiting in the order asked. */
class MarkdownParser::URLImageProvider : public MarkdownParser::ImageProvider
{
public:
    static constexpr int maxDownloads = 4;

    URLImageProvider (MarkdownParser* p, const juce::File& cacheFolder);
    ~URLImageProvider() override;

    int getPriority() const override { return 3; }
    juce::Identifier getId() const override { return "URLImageProvider"; }
    juce::Image getImage (const DocumentationLink& link, float width) override;
    std::unique_ptr<ImageProvider> clone (MarkdownParser* p) const override { return std::make_unique<URLImageProvider> (p, cacheFolder); }

    /** Where the picture of the address is kept: host, then the path with every segment made
        safe, always inside the cache folder. An empty file for an address without a host. */
    juce::File getCacheFile (const juce::URL& url) const;

    bool isDownloading() const noexcept { return ! downloads.empty() || ! waiting.empty(); }
    int getNumRunningDownloads() const noexcept { return (int) downloads.size(); }

    /** A download that grows past this many bytes stops, and nothing of it is kept. Set before
        the first download; each download takes it when it starts. */
    juce::int64 maxPictureBytes = (juce::int64) 16 * 1024 * 1024;

private:
    class Download;

    void startWaitingDownloads();
    void downloadFinished (Download* d);

    juce::File cacheFolder;
    std::vector<std::unique_ptr<Download>> downloads;
    std::deque<std::pair<juce::URL, juce::File>> waiting;
    std::set<juce::String> pending;
    juce::WeakReference<MarkdownParser> owner;

    JUCE_DECLARE_WEAK_REFERENCEABLE (URLImageProvider)

    // Made once, with the provider: JUCE makes a weak reference's shared pointer on first use,
    // which two downloads finishing at once on their own threads would do together.
    const juce::WeakReference<URLImageProvider> self { this };
};

/** Draws named icons ("/images/icon_" links) from the path factories that every provider in
    the process shares, filled in dark grey in a square of the width. The shared list lives
    while a provider does; the factory kinds registered at start-up fill it when it is made.
    Message thread. */
class MarkdownParser::GlobalPathProvider : public MarkdownParser::ImageProvider
{
public:
    using FactoryCreator = std::function<std::unique_ptr<PathFactory>()>;

    explicit GlobalPathProvider (MarkdownParser* p);
    ~GlobalPathProvider() override;

    int getPriority() const override { return 5; }
    juce::Identifier getId() const override { return "GlobalPathProvider"; }
    juce::Image getImage (const DocumentationLink& link, float width) override;

    /** Adds a kind of factory under its id, asked after those added before; a list that exists
        gets one at once. An id registered already changes nothing. */
    static void registerFactory (const juce::String& id, FactoryCreator create);

    /** The shared factories, in the order they were registered. */
    struct SharedData
    {
        ~SharedData();

        juce::OwnedArray<PathFactory> factories;
    };

private:
    SharedData* data;
};
} // namespace norvo
