/*
 * Finds the picture a link names and returns it for the width the layout asks for, from files
 * below a root, from a cache of web pictures or from icon paths. The file, web and icon providers
 * answer a link of a type they don't serve with a null image. For a web picture not yet cached,
 * getImage queues a download and returns null; the download's thread writes and checks the file,
 * then reports on the message thread, where the provider frees the slot and has the page laid out
 * again. The queue, the running downloads and the pending names belong to the message thread, so
 * they have no lock. Icon factories are shared by all icon providers and counted under a spin
 * lock.
 */
#include "ui/docs/markdown/MarkdownImageProviders.h"

#include "base/NumberLiteralText.h"
#include "base/SvgNumbers.h"
#include "base/TextValidation.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/resources/PoolHelpers.h"

#include <mutex>

namespace norvo
{
namespace
{
juce::Image decodeUncached (const juce::File& f)
{
    juce::FileInputStream in (f);

    if (! in.openedOk())
        return {};

    // The error text is dropped; a null image is all that callers learn of a failure.
    juce::String error;
    return PoolHelpers::decodeImage (in, error);
}

juce::Image decodeFile (const juce::File& f)
{
    // Time and size are part of the key, so a file replaced under the same name is decoded afresh
    // instead of being answered with the old picture.
    const auto hash = f.getFullPathName().hashCode64() ^ f.getLastModificationTime().toMilliseconds() ^ f.getSize();

    if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
        return cached;

    auto img = decodeUncached (f);

    // A failed decode is not stored, so the next call reads the file again.
    if (img.isValid())
        juce::ImageCache::addImageToCache (img, hash);

    return img;
}

// Keeps letters, digits, '.', '-' and '_'; names made only of dots are refused.
juce::String safeSegment (const juce::String& s)
{
    juce::String out;

    for (auto c : s)
        out << (juce::CharacterFunctions::isLetterOrDigit (c) || c == '.' || c == '-' || c == '_' ? juce::String::charToString (c) : juce::String ("_"));

    // Separators have become underscores by now, and ".." comes back empty, so a segment can
    // neither add a folder level nor climb one. "a b.png" gives "a_b.png".
    return out.containsOnly (".") ? juce::String() : out;
}
} // namespace

juce::Image MarkdownParser::ImageProvider::getImage (const DocumentationLink&, float width)
{
    const auto w = getPictureSide (width);

    // A width of zero or less has no room for an image, so the result is null.
    if (w <= 0)
        return {};

    juce::Image img (juce::Image::ARGB, w, 40, true);
    juce::Graphics g (img);
    g.fillAll (juce::Colour (0xFF808080));
    g.setColour (juce::Colours::black);
    g.drawRect (0, 0, w, 40, 1);
    g.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
    g.drawText ("Empty", 0, 0, w, 40, juce::Justification::centred, true);
    return img;
}

void MarkdownParser::ImageProvider::applyLinkWidth (const DocumentationLink& link, float& width)
{
    const auto extra = link.extraString.trim();

    if (extra.isEmpty())
        return;

    const auto percent = extra.containsChar ('%');
    const auto number = doubleFromText (percent ? extra.upToFirstOccurrenceOf ("%", false, false)
                                                : extra.upToFirstOccurrenceOf ("px", false, false));

    // "nan" and numbers past a float read as numbers too; a width hint is never one of them.
    if (! std::isfinite (number))
        return;

    // The sign carries the unit: a percentage is held as a negative fraction, pixels as a positive
    // number. The limits are applied while the number is still a double.
    const auto size = percent ? -(float) juce::jlimit (-1.0e4, 1.0e4, number) / 100.0f : (float) juce::jlimit (-1.0e6, 1.0e6, number);
    const auto hinted = size > 0.0f ? size : -size * width;
    // The hint can narrow the picture but not widen it past the layout. At width 600, "50%"
    // becomes -0.5 and then 300; "300px" at width 200 stays 200.
    width = juce::jmin (hinted, width);
}

int MarkdownParser::ImageProvider::getPictureSide (float width) noexcept
{
    // NaN fails the comparison and gives 0. The limit comes before the cast, so an infinite or
    // huge width is cut to maxPictureSide instead of overflowing the int.
    return width > 0.0f ? (int) juce::jmin (width, (float) maxPictureSide) : 0;
}

juce::Image MarkdownParser::ImageProvider::scaleToWidth (const juce::Image& img, float width)
{
    const auto side = getPictureSide (width);

    if (side <= 0 || ! img.isValid())
        return {};

    // A picture narrower than the width keeps its own size; it is not enlarged.
    if (img.getWidth() < side)
        return img;

    const auto w = juce::jmax (10, side);
    // Keeps the proportions: 1000 by 500 at width 400 gives 500 / 2.5 = 200. A flat picture of
    // 2000 by 10 would come to 2 and is raised to 10.
    const auto h = juce::jmax (10, (int) ((float) img.getHeight() / ((float) img.getWidth() / juce::jmin (width, (float) maxPictureSide))));
    return img.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
}

juce::Image MarkdownParser::ImageProvider::drawAtWidth (juce::Drawable& drawable, float width)
{
    // A drawing without width would divide by zero.
    const auto bounds = drawable.getDrawableBounds();

    if (bounds.isEmpty() || ! std::isfinite (bounds.getWidth()) || ! std::isfinite (bounds.getHeight()))
        return {};

    const auto aspect = bounds.getHeight() / bounds.getWidth();
    auto w = (float) juce::jmax (10, getPictureSide (width));
    auto h = w * aspect;

    // For a tall drawing the height is the limit, and the width is worked back from it to keep the
    // aspect.
    if (h > (float) maxPictureSide)
    {
        h = (float) maxPictureSide;
        w = h / aspect;
    }

    // A very flat drawing can round down to nothing: 1000 by 1 at width 400 is 0.4 high, so each
    // side is at least one pixel.
    juce::Image img (juce::Image::ARGB, juce::jmax (1, (int) w), juce::jmax (1, (int) h), true);
    juce::Graphics g (img);
    drawable.drawWithin (g, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::centred, 1.0f);
    return img;
}

//==============================================================================
juce::Image MarkdownParser::FileBasedImageProvider::loadImageFile (const juce::File& f, bool isSvg, float width)
{
    if (! f.existsAsFile())
        return {};

    // The cache holds the bitmap at full size and the scaling is done on each call, so one decode
    // serves every width.
    if (! isSvg)
        return scaleToWidth (decodeFile (f), width);

    // A drawing is XML from outside: it passes the check of every such text before it is parsed,
    // and one whose numbers cannot be placed is none.
    juce::String error;
    const auto xml = parseCheckedXmlFile (f, error);
    const auto drawable = xml != nullptr && whySvgCannotBeDrawn (*xml).isEmpty() ? juce::Drawable::createFromSVG (*xml) : nullptr;
    return drawable != nullptr ? drawAtWidth (*drawable, width) : juce::Image();
}

juce::Image MarkdownParser::FileBasedImageProvider::getImage (const DocumentationLink& link, float width)
{
    if (link.type == DocumentationLink::WebLink || link.type == DocumentationLink::Icon)
        return {};

    // width is this call's own copy, so the hint does not reach the caller.
    applyLinkWidth (link, width);
    const auto f = link.toFile (DocumentationLink::ImageFile, root);

    // A link that climbs out of the root names nothing.
    if (! f.isAChildOf (root))
        return {};

    return loadImageFile (f, link.type == DocumentationLink::SvgImage, width);
}

//==============================================================================
// One picture fetched on a thread of its own: the connect waits on the server, so it never runs
// on the message thread, and a stop cancels the stream wherever it waits.
class MarkdownParser::URLImageProvider::Download : private juce::Thread
{
public:
    Download (const juce::WeakReference<URLImageProvider>& p, const juce::URL& u, const juce::File& partFile, juce::int64 maxBytes)
        : juce::Thread ("Web image"), part (partFile), provider (p), url (u), maxPictureBytes (maxBytes)
    {
        // The thread starts last because run reads the fields set above it.
        startThread();
    }

    ~Download() override
    {
        // The flag must be set before the lock is taken. fetch checks it under the same lock
        // before it publishes its stream, so either fetch sees the flag and does not connect, or
        // the stream is found here and cancelled.
        signalThreadShouldExit();

        {
            const std::lock_guard<std::mutex> sl (streamLock);

            if (stream != nullptr)
                stream->cancel();
        }

        // Waits without a time limit, since the thread uses the fields of this object until it
        // ends.
        stopThread (-1);
    }

    const juce::File part;

private:
    void run() override
    {
        // Drops ".part", so "a.png.part" becomes "a.png". The rename is the last step after the
        // fetch and the trial decode, so a file under the final name has passed both.
        const auto target = juce::File (part.getFullPathName().dropLastCharacters (5));

        // Only the file is touched here. The check decodes past the image cache, which would
        // keep a picture under the name of a file about to be renamed.
        if (! fetch() || ! decodeUncached (part).isValid() || ! part.moveFileTo (target))
            part.deleteFile();

        // When stopped, the destructor is waiting for this thread and the object is about to go,
        // so nothing is posted.
        if (threadShouldExit())
            return;

        // The weak reference is asked on the message thread. While the provider lives, this
        // download is still in its list, because only downloadFinished or the provider's
        // destructor takes it out; the captured pointer is good whenever the provider is found.
        juce::MessageManager::callAsync ([safe = provider, this] {
            if (auto* p = safe.get())
                p->downloadFinished (this);
        });
    }

    bool fetch()
    {
        // The stream is a local of this thread; the member pointer only lends it to the destructor
        // for cancelling.
        juce::WebInputStream in (url, false);

        {
            const std::lock_guard<std::mutex> sl (streamLock);

            if (threadShouldExit())
                return false;

            stream = &in;
        }

        // Runs without the lock. Holding it during a blocked read would keep the destructor from
        // reaching the stream to cancel it.
        const auto ok = copyTo (in);
        // The pointer is withdrawn under the lock before the stream is destroyed, so the
        // destructor cannot cancel one that is gone.
        const std::lock_guard<std::mutex> sl (streamLock);
        stream = nullptr;
        return ok;
    }

    bool copyTo (juce::WebInputStream& in)
    {
        // Refuses early when the server announces too much. An unknown length is -1 and passes,
        // which is why the loop counts the bytes as well.
        if (! in.connect (nullptr) || in.getStatusCode() < 200 || in.getStatusCode() >= 300 || in.getTotalLength() > maxPictureBytes)
            return false;

        juce::FileOutputStream out (part);

        if (! out.openedOk())
            return false;

        constexpr int bufferSize = 32768;
        juce::HeapBlock<char> buffer (bufferSize);
        juce::int64 total = 0;

        while (! threadShouldExit() && ! in.isExhausted())
        {
            const auto n = in.read (buffer, bufferSize);

            if (n <= 0)
                break;

            // Counted before writing, so the block that crosses the limit is not written.
            total += n;

            if (total > maxPictureBytes || ! out.write (buffer, (size_t) n))
                return false;
        }

        // Pushes out the buffered rest, so that a failure of the last write shows in the status
        // below.
        out.flush();
        // The loop also ends on a stop or a failed read; only a stream read to its end without an
        // error counts. The file closes on return, before run decodes and renames it.
        return ! threadShouldExit() && in.isExhausted() && ! in.isError() && out.getStatus().wasOk();
    }

    const juce::WeakReference<URLImageProvider> provider;
    const juce::URL url;
    const juce::int64 maxPictureBytes;
    std::mutex streamLock;
    // Not null only while fetch has a live stream; read and written under streamLock.
    juce::WebInputStream* stream = nullptr;
};

MarkdownParser::URLImageProvider::URLImageProvider (MarkdownParser* p, const juce::File& folder)
    : ImageProvider (p), cacheFolder (folder), owner (p)
{
    if (! cacheFolder.isDirectory())
        cacheFolder.createDirectory();
}

MarkdownParser::URLImageProvider::~URLImageProvider()
{
    // Stops running downloads before their provider goes.
    downloads.clear();

    // The threads have ended, so nothing writes these files any more. Names still waiting have no
    // part file yet, and deleting a missing one does no harm.
    for (const auto& p : pending)
        juce::File (p + ".part").deleteFile();

    // Calls already posted by finished threads now find no provider and do nothing.
    masterReference.clear();
}

juce::File MarkdownParser::URLImageProvider::getCacheFile (const juce::URL& url) const
{
    auto host = safeSegment (url.getDomain());

    if (host.isEmpty())
        return {};

    // Servers on different ports of one host get separate folders.
    if (url.getPort() != 0)
        host << "_" << url.getPort();

    auto f = cacheFolder.getChildFile (host);
    juce::StringArray segments;
    segments.addTokens (url.getSubPath(), "/", "");

    for (const auto& s : segments)
        if (auto safe = safeSegment (s); safe.isNotEmpty())
            f = f.getChildFile (safe);

    // The query becomes part of the file name, so "a.png?v=1" and "a.png?v=2" are kept apart.
    if (const auto query = url.getQueryString(); query.isNotEmpty())
        f = f.getSiblingFile (f.getFileName() + safeSegment (query));

    // An address with only a host would name the host's folder itself, which cannot hold a
    // picture, so it gives an empty file as well.
    return f.isAChildOf (cacheFolder) && f != cacheFolder.getChildFile (host) ? f : juce::File();
}

juce::Image MarkdownParser::URLImageProvider::getImage (const DocumentationLink& link, float width)
{
    if (link.type != DocumentationLink::WebLink)
        return {};

    juce::URL url (link.toString (DocumentationLink::PathAnchor));
    const auto f = getCacheFile (url);

    if (f == juce::File())
        return {};

    if (f.existsAsFile())
        return scaleToWidth (decodeFile (f), width);

    // The same picture used twice on a page, or asked for again by a new layout, starts just one
    // download.
    if (pending.count (f.getFullPathName()) != 0)
        return {};

    // The key is the final path without ".part"; the places that erase it cut those five
    // characters to get the same text.
    pending.insert (f.getFullPathName());
    waiting.emplace_back (url, juce::File (f.getFullPathName() + ".part"));
    startWaitingDownloads();
    return {};
}

void MarkdownParser::URLImageProvider::startWaitingDownloads()
{
    while ((int) downloads.size() < maxDownloads && ! waiting.empty())
    {
        // Copies the pair, because pop_front destroys the entry.
        const auto [url, part] = waiting.front();
        waiting.pop_front();

        // The download writes a new file of its own: start from an empty one.
        part.deleteFile();

        // Creating the file also makes the missing host and path folders above it.
        if (part.create().wasOk())
        {
            downloads.push_back (std::make_unique<Download> (self, url, part, maxPictureBytes));
        }
        else
        {
            part.deleteFile();
            // Forgetting the name lets a later getImage ask for the picture again.
            pending.erase (part.getFullPathName().dropLastCharacters (5));
        }
    }
}

void MarkdownParser::URLImageProvider::downloadFinished (Download* d)
{
    // Taken as a copy, since d is deleted by the erase below.
    const auto target = d->part.getFullPathName().dropLastCharacters (5);
    pending.erase (target);

    for (auto i = downloads.begin(); i != downloads.end(); ++i)
        if (i->get() == d)
        {
            // Destroys the download and waits for its thread, which has nothing left to do after
            // posting this call. The iterator is invalid afterwards, hence the break.
            downloads.erase (i);
            break;
        }

    startWaitingDownloads();

    // A failed download does not trigger a layout, which would ask for the same address again at
    // once. After a good one, the image element still has no picture and so asks again.
    if (juce::File (target).existsAsFile())
        if (auto* p = owner.get())
            p->elementSizesChanged();
}

//==============================================================================
namespace
{
struct FactoryKind
{
    juce::String id;
    MarkdownParser::GlobalPathProvider::FactoryCreator create;
};

// Guards the count of providers and the making and deleting of the shared list.
juce::SpinLock sharedPathsLock;
MarkdownParser::GlobalPathProvider::SharedData* sharedPaths = nullptr;
int numPathProviders = 0;

std::vector<FactoryKind>& getFactoryKinds()
{
    // The kinds stay when the last provider goes, so a list made later is filled with them again.
    static std::vector<FactoryKind> kinds;
    return kinds;
}
} // namespace

MarkdownParser::GlobalPathProvider::SharedData::~SharedData()
{
    // Deletes the factories in reverse order of registration.
    for (int i = factories.size(); --i >= 0;)
        factories.remove (i);
}

MarkdownParser::GlobalPathProvider::GlobalPathProvider (MarkdownParser* p) : ImageProvider (p)
{
    const juce::SpinLock::ScopedLockType sl (sharedPathsLock);

    // The first provider makes the list, and later ones only raise the count. With two providers
    // the count runs 1, 2, 1, 0, and the list goes at 0.
    if (numPathProviders++ == 0)
    {
        sharedPaths = new SharedData();

        for (const auto& k : getFactoryKinds())
            sharedPaths->factories.add (k.create());
    }

    // Stays valid for the life of this provider, which is included in the count.
    data = sharedPaths;
}

MarkdownParser::GlobalPathProvider::~GlobalPathProvider()
{
    const juce::SpinLock::ScopedLockType sl (sharedPathsLock);

    if (--numPathProviders == 0)
    {
        delete sharedPaths;
        sharedPaths = nullptr;
    }
}

void MarkdownParser::GlobalPathProvider::registerFactory (const juce::String& id, FactoryCreator create)
{
    const juce::SpinLock::ScopedLockType sl (sharedPathsLock);
    auto& kinds = getFactoryKinds();

    // The first creator registered under an id is kept, so repeating a registration does not add a
    // second factory.
    for (const auto& k : kinds)
        if (k.id == id)
            return;

    kinds.push_back ({ id, create });

    // Providers already made point at this same list, so they find the new factory without being
    // told.
    if (sharedPaths != nullptr)
        sharedPaths->factories.add (create());
}

juce::Image MarkdownParser::GlobalPathProvider::getImage (const DocumentationLink& link, float width)
{
    if (link.type != DocumentationLink::Icon)
        return {};

    applyLinkWidth (link, width);
    // A width of zero or less still gives an icon of 10 by 10.
    const auto side = juce::jmax (10, getPictureSide (width));
    const auto id = link.toString (DocumentationLink::IconName);
    juce::Path path;

    // The first factory that knows the name wins, so an earlier registration hides a later one
    // with the same icon.
    for (auto* f : data->factories)
        if (path = f->createPath (id); ! path.isEmpty())
            break;

    if (path.isEmpty())
        return {};

    juce::Image img (juce::Image::ARGB, side, side, true);
    juce::Graphics g (img);
    const auto square = juce::Rectangle<float> ((float) side, (float) side);
    // Keeps the proportions: a path of 100 by 50 in a square of 40 becomes 40 by 20, with 10 free
    // above and below.
    path.applyTransform (path.getTransformToScaleToFit (square, true, juce::Justification::centred));
    g.setColour (juce::Colour (0xFF424242));
    g.fillPath (path);
    return img;
}
} // namespace norvo
