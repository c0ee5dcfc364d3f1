#pragma once

#include "ui/css/CSSRootComponent.h"

namespace norvo::simple_css
{
/** A component that shows one image styled as an "img" element: its box and the image fitted
    into it come from its style sheet. Images named by a URL load on a "Load image" thread and
    are kept in a cache shared by every image and frame alive. Message thread, but for the load
    thread's own run. */
class CSSImage : public juce::Component
{
public:
    /** Decoded images of URLs, oldest out beyond a byte budget; failures are not kept. One for
        the process while anyone holds it; a spin lock guards its use count. Message thread for
        the entries. */
    class ImageCache : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ImageCache>;

        /** The shared cache, made when nobody holds it. */
        static Ptr acquire();

        /** Keeps a decoded image unless one is kept for the URL already; a null image is not kept. */
        void add (const juce::URL& url, const juce::Image& image);

        /** The image kept for the URL, or a null image. */
        juce::Image find (const juce::URL& url) const;

        int getNumEntries() const { return (int) entries.size(); }

        /** The budget in bytes of decoded pixels. */
        size_t maxBytes = 64u * 1024u * 1024u;

        ~ImageCache() override;

    private:
        ImageCache() = default;

        struct Entry
        {
            juce::URL url;
            juce::Image image;
            size_t bytes;
        };

        std::vector<Entry> entries;
        size_t totalBytes = 0;
    };

    /** Fetches and decodes one URL off the message thread. The thread owns its URL and image;
        its result reaches the component only while the component exists. */
    class LoadThread : public juce::Thread, private juce::AsyncUpdater
    {
    public:
        LoadThread (CSSImage& owner, const juce::URL& url);
        ~LoadThread() override;

        void run() override;

        /** The decoded bytes (PNG, JPEG or GIF, told by the data), or a null image for anything
            else or a damaged file. */
        static juce::Image decode (const juce::MemoryBlock& data);

        /** The largest answer read as an image; a longer one gives none. */
        static constexpr size_t maxImageBytes = 64u * 1024u * 1024u;

    private:
        void handleAsyncUpdate() override;

        juce::Component::SafePointer<CSSImage> owner;
        const juce::URL url;
        juce::Image image;
    };

    CSSImage();
    ~CSSImage() override;

    void paint (juce::Graphics& g) override;

    /** Shows the cached image of the URL at once, else starts a thread that fetches it. */
    void load (const juce::URL& url);

    void setImage (const juce::Image& newImage);
    const juce::Image& getImage() const noexcept { return image; }
    bool isLoading() const noexcept { return loadThread != nullptr; }

    /** How long the component waits for a running load to stop before leaving it to end alone. */
    static constexpr int stopWaitMs = 100;

private:
    void stopLoading();

    juce::Image image;
    ImageCache::Ptr cache;
    std::unique_ptr<LoadThread> loadThread;

    JUCE_DECLARE_NON_COPYABLE (CSSImage)
};
} // namespace norvo::simple_css
