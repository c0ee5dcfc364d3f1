#include "ui/css/CSSImage.h"

#include "engine/resources/PoolHelpers.h"
#include "ui/css/StylePainter.h"
#include "engine/core/threading/WorkerReaper.h"

namespace norvo::simple_css
{
namespace
{
juce::SpinLock cacheLock;
CSSImage::ImageCache* sharedCache = nullptr;

size_t getPixelBytes (const juce::Image& image)
{
    return (size_t) image.getWidth() * (size_t) image.getHeight() * 4u;
}
} // namespace

CSSImage::ImageCache::Ptr CSSImage::ImageCache::acquire()
{
    const juce::SpinLock::ScopedLockType sl (cacheLock);

    // A cache whose last holder is just deleting it is not handed out again.
    if (sharedCache == nullptr || sharedCache->getReferenceCount() == 0)
        sharedCache = new ImageCache();

    return sharedCache;
}

CSSImage::ImageCache::~ImageCache()
{
    const juce::SpinLock::ScopedLockType sl (cacheLock);

    if (sharedCache == this)
        sharedCache = nullptr;
}

void CSSImage::ImageCache::add (const juce::URL& url, const juce::Image& image)
{
    if (! image.isValid() || find (url).isValid())
        return;

    const auto bytes = getPixelBytes (image);
    entries.push_back ({ url, image, bytes });
    totalBytes += bytes;

    while (totalBytes > maxBytes && entries.size() > 1)
    {
        totalBytes -= entries.front().bytes;
        entries.erase (entries.begin());
    }
}

juce::Image CSSImage::ImageCache::find (const juce::URL& url) const
{
    // By the address text: comparing two URLs compares their post data, through a null pointer
    // when both have none.
    const auto address = url.toString (true);

    for (const auto& e : entries)
        if (e.url.toString (true) == address)
            return e.image;

    return {};
}

CSSImage::LoadThread::LoadThread (CSSImage& o, const juce::URL& u) : juce::Thread ("Load image"), owner (&o), url (u) {}

CSSImage::LoadThread::~LoadThread()
{
    cancelPendingUpdate();
}

juce::Image CSSImage::LoadThread::decode (const juce::MemoryBlock& data)
{
    juce::MemoryInputStream input (data, false);
    juce::String error;
    return PoolHelpers::decodeImage (input, error);
}

void CSSImage::LoadThread::run()
{
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (500);

    if (auto stream = url.createInputStream (options))
    {
        // In blocks, so that an answer that keeps coming neither outlives a stop nor fills the
        // memory: past the bound it is no image.
        juce::MemoryOutputStream data;
        char block[16384];
        bool tooLarge = false;

        while (! threadShouldExit())
        {
            const auto n = stream->read (block, (int) sizeof (block));

            if (n <= 0)
                break;

            if (data.getDataSize() + (size_t) n > maxImageBytes)
            {
                tooLarge = true;
                break;
            }

            data.write (block, (size_t) n);
        }

        if (! threadShouldExit() && ! tooLarge)
            image = decode (data.getMemoryBlock());
    }

    if (! threadShouldExit())
        triggerAsyncUpdate();
}

void CSSImage::LoadThread::handleAsyncUpdate()
{
    auto* o = owner.getComponent();

    if (o == nullptr || o->loadThread.get() != this)
        return;

    o->cache->add (url, image);
    o->setImage (image);
    o->loadThread.reset();
}

CSSImage::CSSImage() : cache (ImageCache::acquire())
{
    setCustomType (*this, Selector (ElementType::Image).name);
}

CSSImage::~CSSImage()
{
    stopLoading();
}

void CSSImage::stopLoading()
{
    if (loadThread == nullptr)
        return;

    loadThread->signalThreadShouldExit();

    // A fetch blocked on the network may outlast the wait: the reaper deletes it once it ended.
    if (! loadThread->waitForThreadToExit (stopWaitMs))
    {
        auto* running = loadThread.get();
        WorkerReaper::keepUntilEnded (std::shared_ptr<LoadThread> (loadThread.release()),
                                      [running] { return ! running->isThreadRunning(); });
    }

    loadThread.reset();
}

void CSSImage::load (const juce::URL& url)
{
    if (auto cached = cache->find (url); cached.isValid())
    {
        stopLoading();
        setImage (cached);
        return;
    }

    stopLoading();
    loadThread = std::make_unique<LoadThread> (*this, url);
    loadThread->startThread (juce::Thread::Priority::normal);
}

void CSSImage::setImage (const juce::Image& newImage)
{
    image = newImage;
    repaint();
}

void CSSImage::paint (juce::Graphics& g)
{
    auto* root = CSSRootComponent::find (this);

    if (root == nullptr)
        return;

    if (auto sheet = root->css.getForComponent (this))
    {
        StylePainter painter (*root, this);
        root->stateWatcher.checkChanges (this, -1, sheet, getPseudoClassState (this));
        // The image drawing paints the box too, fitted to the image; without an image it paints
        // the box over the whole area.
        painter.drawImage (g, image, sheet, getLocalBounds().toFloat(), true);
    }
}
} // namespace norvo::simple_css
