#include "ui/docs/markdown/MarkdownImageProviders.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/resources/PoolHelpers.h"

namespace norvo
{
namespace
{
juce::Image decodeUncached (const juce::File& f)
{
    juce::FileInputStream in (f);

    if (! in.openedOk())
        return {};

    juce::String error;
    return PoolHelpers::decodeImage (in, error);
}

juce::Image decodeFile (const juce::File& f)
{
    const auto hash = f.getFullPathName().hashCode64() ^ f.getLastModificationTime().toMilliseconds() ^ f.getSize();

    if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
        return cached;

    auto img = decodeUncached (f);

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

    return out.containsOnly (".") ? juce::String() : out;
}
} // namespace

juce::Image MarkdownParser::ImageProvider::getImage (const DocumentationLink&, float width)
{
    const auto w = getPictureSide (width);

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

    float size = 0.0f;

    if (extra.containsChar ('%'))
        size = -extra.upToFirstOccurrenceOf ("%", false, false).getFloatValue() / 100.0f;
    else if (extra.contains ("px"))
        size = extra.upToFirstOccurrenceOf ("px", false, false).getFloatValue();
    else
        size = extra.getFloatValue();

    const auto hinted = size > 0.0f ? size : -size * width;
    width = juce::jmin (hinted, width);
}

int MarkdownParser::ImageProvider::getPictureSide (float width) noexcept
{
    return width > 0.0f ? (int) juce::jmin (width, (float) maxPictureSide) : 0;
}

juce::Image MarkdownParser::ImageProvider::scaleToWidth (const juce::Image& img, float width)
{
    const auto side = getPictureSide (width);

    if (side <= 0 || ! img.isValid())
        return {};

    if (img.getWidth() < side)
        return img;

    const auto w = juce::jmax (10, side);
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

    if (h > (float) maxPictureSide)
    {
        h = (float) maxPictureSide;
        w = h / aspect;
    }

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

    if (! isSvg)
        return scaleToWidth (decodeFile (f), width);

    auto drawable = juce::Drawable::createFromImageFile (f);
    return drawable != nullptr ? drawAtWidth (*drawable, width) : juce::Image();
}

juce::Image MarkdownParser::FileBasedImageProvider::getImage (const DocumentationLink& link, float width)
{
    if (link.type == DocumentationLink::WebLink || link.type == DocumentationLink::Icon)
        return {};

    applyLinkWidth (link, width);
    const auto f = link.toFile (DocumentationLink::ImageFile, root);

    // A link that climbs out of the root names nothing.
    if (! f.isAChildOf (root))
        return {};

    return loadImageFile (f, link.type == DocumentationLink::SvgImage, width);
}

//==============================================================================
MarkdownParser::URLImageProvider::URLImageProvider (MarkdownParser* p, const juce::File& folder)
    : ImageProvider (p), cacheFolder (folder), owner (p)
{
    if (! cacheFolder.isDirectory())
        cacheFolder.createDirectory();
}

MarkdownParser::URLImageProvider::~URLImageProvider()
{
    // Stops running downloads before their listener goes.
    downloads.clear();

    for (const auto& p : pending)
        juce::File (p + ".part").deleteFile();

    masterReference.clear();
}

juce::File MarkdownParser::URLImageProvider::getCacheFile (const juce::URL& url) const
{
    auto host = safeSegment (url.getDomain());

    if (host.isEmpty())
        return {};

    if (url.getPort() != 0)
        host << "_" << url.getPort();

    auto f = cacheFolder.getChildFile (host);
    juce::StringArray segments;
    segments.addTokens (url.getSubPath(), "/", "");

    for (const auto& s : segments)
        if (auto safe = safeSegment (s); safe.isNotEmpty())
            f = f.getChildFile (safe);

    if (const auto query = url.getQueryString(); query.isNotEmpty())
        f = f.getSiblingFile (f.getFileName() + safeSegment (query));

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

    if (pending.count (f.getFullPathName()) != 0)
        return {};

    // The download appends to its file: start from an empty one.
    const auto part = juce::File (f.getFullPathName() + ".part");
    part.deleteFile();

    if (! part.create().wasOk())
        return {};

    auto options = juce::URL::DownloadTaskOptions().withListener (this);

    if (auto task = url.downloadToFile (part, options))
    {
        pending.insert (f.getFullPathName());
        downloads.push_back (std::move (task));
    }
    else
        part.deleteFile();

    return {};
}

void MarkdownParser::URLImageProvider::progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total)
{
    if (downloaded <= maxPictureBytes && total <= maxPictureBytes)
        return;

    // On the download's thread, which stops at its next read when told to, and then does not
    // call finished: the end is handled from here, once.
    if (auto* thread = juce::Thread::getCurrentThread(); thread != nullptr && ! thread->threadShouldExit())
    {
        thread->signalThreadShouldExit();
        juce::MessageManager::callAsync ([safe = self, task] {
            if (auto* p = safe.get())
                p->downloadFinished (task);
        });
    }
}

void MarkdownParser::URLImageProvider::finished (juce::URL::DownloadTask* task, bool success)
{
    // On the download's thread: only the file is touched here. The check decodes past the image
    // cache, which would keep a picture under the name of a file about to be renamed.
    const auto part = task->getTargetLocation();
    const auto target = juce::File (part.getFullPathName().dropLastCharacters (5));
    const auto ok = success && ! task->hadError() && task->statusCode() >= 200 && task->statusCode() < 300 && part.getSize() <= maxPictureBytes
                    && decodeUncached (part).isValid();

    if (! ok || ! part.moveFileTo (target))
        part.deleteFile();

    juce::MessageManager::callAsync ([safe = self, task] {
        if (auto* p = safe.get())
            p->downloadFinished (task);
    });
}

void MarkdownParser::URLImageProvider::downloadFinished (juce::URL::DownloadTask* task)
{
    const auto target = task->getTargetLocation().getFullPathName().dropLastCharacters (5);
    pending.erase (target);

    for (auto i = downloads.begin(); i != downloads.end(); ++i)
        if (i->get() == task)
        {
            downloads.erase (i);
            break;
        }

    // What a stopped download wrote is gone once its thread has ended with the task.
    juce::File (target + ".part").deleteFile();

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
    static std::vector<FactoryKind> kinds;
    return kinds;
}
} // namespace

MarkdownParser::GlobalPathProvider::SharedData::~SharedData()
{
    for (int i = factories.size(); --i >= 0;)
        factories.remove (i);
}

MarkdownParser::GlobalPathProvider::GlobalPathProvider (MarkdownParser* p) : ImageProvider (p)
{
    const juce::SpinLock::ScopedLockType sl (sharedPathsLock);

    if (numPathProviders++ == 0)
    {
        sharedPaths = new SharedData();

        for (const auto& k : getFactoryKinds())
            sharedPaths->factories.add (k.create());
    }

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

    for (const auto& k : kinds)
        if (k.id == id)
            return;

    kinds.push_back ({ id, create });

    if (sharedPaths != nullptr)
        sharedPaths->factories.add (create());
}

juce::Image MarkdownParser::GlobalPathProvider::getImage (const DocumentationLink& link, float width)
{
    if (link.type != DocumentationLink::Icon)
        return {};

    applyLinkWidth (link, width);
    const auto side = juce::jmax (10, getPictureSide (width));
    const auto id = link.toString (DocumentationLink::IconName);
    juce::Path path;

    for (auto* f : data->factories)
        if (path = f->createPath (id); ! path.isEmpty())
            break;

    if (path.isEmpty())
        return {};

    juce::Image img (juce::Image::ARGB, side, side, true);
    juce::Graphics g (img);
    const auto square = juce::Rectangle<float> ((float) side, (float) side);
    path.applyTransform (path.getTransformToScaleToFit (square, true, juce::Justification::centred));
    g.setColour (juce::Colour (0xFF424242));
    g.fillPath (path);
    return img;
}
} // namespace norvo
