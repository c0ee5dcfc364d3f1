/*
 * Collects the documentation's texts and pictures in two value trees, stores them as compressed
 * cache files, serves them from there and exports the pages as HTML. The order matters:
 * resolveContentRecursive puts the texts into the nodes, createImageTree parses those texts to
 * find the pictures, and writeDataFiles wants both trees. loadDataFiles goes the other way and
 * registers a Resolver and a Provider, which share one loaded tree per file. The crawl may run on
 * a worker thread; it then calls resolvers and image providers under the message lock and stops
 * between steps when the thread is asked to exit.
 */
#include "ui/docs/database/DatabaseCrawler.h"

#include "engine/core/controller/WorkerMessageLock.h"

#include "base/SaturatingCast.h"
#include "base/SvgNumbers.h"
#include "base/TextValidation.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/resources/PoolHelpers.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/database/Markdown2HtmlConverter.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/markdown/MarkdownElements.h"
#include "ui/docs/markdown/MarkdownImageProviders.h"
#include "ui/docs/markdown/MarkdownLinkResolvers.h"

#include <map>
#include <mutex>
#include <vector>

namespace norvo
{
namespace Ids = DocumentationIds;

namespace
{
// One tree per cache file for all its readers, read again when the file's size or time has
// changed, so a reader made after a rebuild or a download sees the new file. Loads happen
// under the lock; a loaded tree is never changed, so readers look things up without it.
class SharedDataFiles
{
public:
    static SharedDataFiles& get()
    {
        static SharedDataFiles instance;
        return instance;
    }

    // Counts a user even when the file is missing or damaged, so each call needs exactly one
    // release. After a failed load the tree is invalid, which makes the next call try again even
    // if the file has not changed.
    juce::ValueTree acquire (const juce::File& f)
    {
        const std::lock_guard<std::mutex> sl (mutex);
        auto& e = entries[f.getFullPathName()];
        ++e.users;

        // Time and size are taken before the file is read. If it is replaced during the load, the
        // older stamp is stored and the next call reads it again.
        const auto modified = f.getLastModificationTime();
        // A missing file counts as -1, which keeps it apart from an existing file of 0 bytes.
        const auto size = f.existsAsFile() ? f.getSize() : (juce::int64) -1;

        if (! e.tree.isValid() || modified != e.modified || size != e.size)
        {
            juce::ValueTree t;

            if (size >= 0 && DatabaseCrawler::readDataFile (f, t).wasOk())
                e.tree = t;
            else
                e.tree = {};

            e.modified = modified;
            e.size = size;
        }

        return e.tree;
    }

    // The last user takes the entry with it, so the cache does not stay in memory without readers.
    // A path without an entry is ignored.
    void release (const juce::File& f)
    {
        const std::lock_guard<std::mutex> sl (mutex);
        const auto it = entries.find (f.getFullPathName());

        if (it != entries.end() && --it->second.users <= 0)
            entries.erase (it);
    }

private:
    struct Entry
    {
        juce::ValueTree tree;
        juce::Time modified;
        juce::int64 size = -1;
        int users = 0;
    };

    std::mutex mutex;
    std::map<juce::String, Entry> entries;
};

// What a visitor tells walkTree after a node: go on below it, leave out its children but go on
// with the rest, or end the whole walk.
enum class Walk
{
    intoChildren,
    pastChildren,
    stop
};

// Depth first, as the tree lists its pages, with a list of its own: a tree in memory may nest
// deeper than the call stack holds.
template <typename Function>
void walkTree (const juce::ValueTree& root, Function&& function)
{
    std::vector<juce::ValueTree> pending { root };

    while (! pending.empty())
    {
        const auto node = std::move (pending.back());
        pending.pop_back();

        const auto next = function (node);

        if (next == Walk::stop)
            return;

        if (next == Walk::intoChildren)
            for (int i = node.getNumChildren(); --i >= 0;)
                pending.push_back (node.getChild (i));
    }
}

// The first match in page order wins if a URL occurs twice. Without a match, or with an invalid
// root, the result is an invalid tree, whose properties read as empty.
juce::ValueTree findByUrl (const juce::ValueTree& root, const juce::String& url)
{
    juce::ValueTree found;

    walkTree (root, [&] (const juce::ValueTree& node) {
        if (node[Ids::URL].toString() != url)
            return Walk::intoChildren;

        found = node;
        return Walk::stop;
    });

    return found;
}

// The first node of the key that gives a picture. An SVG node whose data does not pass as XML
// does not count as a match: the search goes on below it. The drawing is XML from outside, so it
// passes the check of every such text before it is parsed.
juce::Image findImage (const juce::ValueTree& root, const DocumentationLink& link, const juce::String& key, float width)
{
    juce::Image image;

    walkTree (root, [&] (const juce::ValueTree& node) {
        if (node[Ids::URL].toString() != key)
            return Walk::intoChildren;

        const auto* data = node[Ids::Data].getBinaryData();

        // A node with the right key but no data ends the search below it, not the walk: a later
        // node with the same key may still have the picture.
        if (data == nullptr)
            return Walk::pastChildren;

        // The type of the requested link, not anything in the node, decides whether the data is
        // read as a bitmap or as a drawing.
        if (link.type != DocumentationLink::SvgImage)
        {
            image = DatabaseCrawler::decodeImage (*data);
        }
        else
        {
            juce::String error;
            const auto xml = parseCheckedXml (static_cast<const char*> (data->getData()), data->getSize(), error);

            if (xml == nullptr || whySvgCannotBeDrawn (*xml).isNotEmpty())
                return Walk::intoChildren;

            if (const auto drawable = juce::Drawable::createFromSVG (*xml))
                image = MarkdownParser::ImageProvider::drawAtWidth (*drawable, width);
        }

        // Data that cannot be turned into a picture lets the walk go on behind this node.
        return image.isValid() ? Walk::stop : Walk::pastChildren;
    });

    return image;
}
} // namespace

//==============================================================================
DatabaseCrawler::Resolver::Resolver (const juce::File& cacheFolder)
    : file (cacheFolder.getChildFile (MarkdownDatabaseHolder::contentFileName)), tree (SharedDataFiles::get().acquire (file))
{
}

// Leaves file empty, which clone and the destructor take as the sign that there is no shared entry
// to acquire or release.
DatabaseCrawler::Resolver::Resolver (const juce::ValueTree& contentTree) : tree (contentTree)
{
}

// A copy for a file goes through the other constructor and so counts as a user of its own, and it
// sees a newer file if there is one. A copy for a tree in memory refers to the same tree.
std::unique_ptr<MarkdownParser::LinkResolver> DatabaseCrawler::Resolver::clone (MarkdownParser*) const
{
    if (file != juce::File())
        return std::make_unique<Resolver> (file.getParentDirectory());

    return std::make_unique<Resolver> (tree);
}

DatabaseCrawler::Resolver::~Resolver()
{
    // The own handle is dropped before the shared entry is given back.
    tree = {};

    if (file != juce::File())
        SharedDataFiles::get().release (file);
}

// Looks the page up by its path without the anchor. A page that is not in the tree gives an empty
// text, which the crawler's loop takes as a reason to ask the next resolver.
juce::String DatabaseCrawler::Resolver::getContent (const DocumentationLink& link)
{
    return findByUrl (tree, link.toString (DocumentationLink::Path))[Ids::Content].toString();
}

DocumentationLink DatabaseCrawler::Resolver::resolveURL (const DocumentationLink& link)
{
    auto copy = link;

    // Takes over the type stored during the crawl, with 0 for a node without one. A link that is
    // not in the tree comes back unchanged.
    if (const auto node = findByUrl (tree, link.toString (DocumentationLink::Path)); node.isValid())
        copy.type = (DocumentationLink::Type) saturatingInt (node.getProperty (Ids::LinkType, 0));

    return copy;
}

//==============================================================================
DatabaseCrawler::Provider::Provider (MarkdownParser* parser, const juce::File& cacheFolder)
    : ImageProvider (parser), file (cacheFolder.getChildFile (imageFileName)), tree (SharedDataFiles::get().acquire (file))
{
}

std::unique_ptr<MarkdownParser::ImageProvider> DatabaseCrawler::Provider::clone (MarkdownParser* p) const
{
    return std::make_unique<Provider> (p, file.getParentDirectory());
}

DatabaseCrawler::Provider::~Provider()
{
    // No test for an empty file is needed here, unlike in the Resolver: a Provider has no
    // constructor without a cache folder.
    tree = {};
    SharedDataFiles::get().release (file);
}

juce::Image DatabaseCrawler::Provider::getImage (const DocumentationLink& link, float width)
{
    applyLinkWidth (link, width);

    // The width of a page laid out past the int range must not be cast as it is.
    if (getPictureSide (width) <= 0)
        return {};

    // The key has to have the same form as the one addImagesRecursive stores, path and anchor. A
    // drawing is rendered at the width asked for, a bitmap comes in its stored size and is scaled
    // afterwards.
    return scaleToWidth (findImage (tree, link, link.toString (DocumentationLink::PathAnchor), width), width);
}

//==============================================================================
juce::Result DatabaseCrawler::readDataFile (const juce::File& f, juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;

    if (! f.existsAsFile() || ! f.loadFileAsData (bytes))
        return juce::Result::fail ("The documentation file " + f.getFullPathName() + " cannot be read");

    // Expanded into a tree of its own, so the caller's tree keeps its value when the data is
    // damaged.
    juce::ValueTree expanded;
    const auto r = zstd::DefaultCompressor().expand (bytes, expanded);

    if (r.failed())
        return juce::Result::fail ("The documentation file " + f.getFullPathName() + " is damaged: " + r.getErrorMessage());

    tree = expanded;
    return juce::Result::ok();
}

juce::Image DatabaseCrawler::decodeImage (const juce::MemoryBlock& data)
{
    // The stream reads the block in place without copying it, so the block has to stay alive until
    // the picture is decoded.
    juce::MemoryInputStream in (data, false);
    juce::String error;
    return PoolHelpers::decodeImage (in, error);
}

DatabaseCrawler::DatabaseCrawler (MarkdownDatabaseHolder& h) : MarkdownContentProcessor (h)
{
    addSourceReaders();
}

DatabaseCrawler::~DatabaseCrawler() = default;

// Registers the source readers again and, once loadDataFiles has set loadedFolder, those of the
// cache as well. Without the second part a crawler with a loaded cache would no longer find its
// pages after the resolvers are set up anew.
void DatabaseCrawler::resolversChanged()
{
    addSourceReaders();

    if (loadedFolder != juce::File())
    {
        addLinkResolver (std::make_unique<Resolver> (loadedFolder));
        addImageProvider (std::make_unique<Provider> (nullptr, loadedFolder));
    }
}

void DatabaseCrawler::addSourceReaders()
{
    // The root folder is asked for at each call, so a documentation folder that has changed since
    // is picked up here.
    const auto root = getHolder().getDocumentationRootFolder();
    addLinkResolver (std::make_unique<MarkdownParser::FolderTocCreator> (root));
    addLinkResolver (std::make_unique<MarkdownParser::FileLinkResolver> (root));
    addImageProvider (std::make_unique<MarkdownParser::FileBasedImageProvider> (nullptr, root));

    // Headline icons are drawn from the shared icon paths; the cache keeps them as pictures.
    addImageProvider (std::make_unique<MarkdownParser::GlobalPathProvider> (nullptr));
}

void DatabaseCrawler::log (const juce::String& line)
{
    ownLogger.logMessage (line);

    if (auto* l = externalLogger.get())
        l->logMessage (line);
}

// The target is kept as a plain pointer and has to live as long as the crawl reports to it; null
// switches the reports off. numItems is what counts as the whole.
void DatabaseCrawler::setProgressTarget (std::atomic<double>* target, int numItems)
{
    progress = target;
    total = numItems;
}

// The message thread is not asked to stop, so a crawl there runs to its end; on a worker thread
// the exit request is followed.
bool DatabaseCrawler::mayContinue() const
{
    return juce::MessageManager::existsAndIsCurrentThread() || ! juce::Thread::currentThreadShouldExit();
}

void DatabaseCrawler::writeProgress()
{
    // With 50 of 200 items counted this stores 0.25. The test for total > 0 keeps the division
    // from running with zero.
    if (progress != nullptr && total > 0)
        progress->store ((double) counter / (double) total);
}

// Runs the function on the message thread directly, elsewhere under the message lock. False means
// that the function has not run at all, so callers have to stop and must not use its results.
template <typename Function>
bool DatabaseCrawler::callLocked (Function&& f)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        f();
        return true;
    }

    // Gives up when the thread is asked to exit, so a stopThread waiting on the message
    // thread never meets a crawler waiting for that thread.
    const norvo::WorkerMessageLock mml (juce::Thread::getCurrentThread());

    if (! mml.lockWasGained())
        return false;

    f();
    return true;
}

// The node is passed by value, but a value tree is a handle: the properties land in the caller's
// tree.
void DatabaseCrawler::resolveContentRecursive (juce::ValueTree node)
{
    if (! mayContinue())
        return;

    ++counter;
    writeProgress();

    const auto root = getHolder().getDocumentationRootFolder();
    DocumentationLink link (root, node[Ids::URL].toString());
    link.type = (DocumentationLink::Type) saturatingInt (node.getProperty (Ids::LinkType, 0));

    // An anchor is a place within a page and has no text of its own. It has been counted for the
    // progress by now, and nothing below it is visited.
    if (link.anchor.isNotEmpty() || link.type == DocumentationLink::PageAnchor)
        return;

    // Stored relative to the root, so the cache does not depend on where the documentation folder
    // lies on this machine.
    node.setProperty (Ids::FilePath, link.toFile (DocumentationLink::MarkdownSource).getRelativePathFrom (root), nullptr);
    node.setProperty (Ids::LinkType, (int) link.type, nullptr);

    // The list is read under the lock too: a rebuild on the message thread swaps the resolvers
    // between two pages, and a resolver picked before the lock may be gone once it is had.
    for (int i = 0;; ++i)
    {
        if (! mayContinue())
            return;

        bool listed = false;
        juce::String text;

        const auto gotLock = callLocked ([&] {
            // Tells the end of the list apart from a resolver without an answer. With two
            // resolvers, i = 0 may give no text and i = 1 the page; if neither does, i = 2 is not
            // listed and ends the loop.
            listed = i < getNumLinkResolvers();

            if (auto* r = listed ? dynamic_cast<MarkdownParser::LinkResolver*> (getLinkResolver (i)) : nullptr)
                text = r->getContent (link);
        });

        // A crawl that was stopped leaves the page without content and does not count it as
        // unresolved.
        if (! gotLock)
            return;

        if (! listed)
            break;

        if (text.isNotEmpty())
        {
            node.setProperty (Ids::Content, text, nullptr);
            ++resolved;
            break;
        }
    }

    // Tests the node and not the loop's result, so content the node already had counts as well. An
    // unresolved page does not keep its children from being crawled.
    if (! node.hasProperty (Ids::Content))
    {
        log ("Can't resolve URL " + link.toString (DocumentationLink::PathAnchorExtra));
        ++unresolved;
    }

    for (auto c : node)
        resolveContentRecursive (c);
}

// Keeps a tree that is already there, whether built or loaded. The texts have to be in contentTree
// by now, as the pictures are found by parsing them.
void DatabaseCrawler::createImageTree()
{
    if (imageTree.isValid())
        return;

    imageTree = juce::ValueTree (Ids::Images);

    if (progress != nullptr)
        progress->store (0.0);

    // The counter is shared with the pass over the texts; without the reset the progress would go
    // on from where that pass ended.
    counter = 0;
    addImagesRecursive (contentTree);
}

void DatabaseCrawler::addImagesRecursive (const juce::ValueTree& node)
{
    if (! mayContinue())
        return;

    writeProgress();
    ++counter;

    if (const auto content = node[Ids::Content].toString(); content.isNotEmpty())
    {
        auto parser = std::make_unique<MarkdownParser> (content);
        parser->setDatabaseHolder (&getHolder());
        parser->setStyleData (styleData);
        parser->parse();

        juce::Array<DocumentationLink> links;

        for (auto* e : parser->getElements())
            e->addImageLinks (links);

        const auto root = getHolder().getDocumentationRootFolder();
        // Noted in a flag instead of returning from within the loop, so that the parser is still
        // handed to the message thread's side below.
        auto stopped = false;

        for (const auto& l : links)
        {
            if (! mayContinue())
            {
                stopped = true;
                break;
            }

            const DocumentationLink link (root, l.toString (DocumentationLink::PathAnchorExtra));
            const auto key = link.toString (DocumentationLink::PathAnchor);

            // Pictures are kept once for all pages: a logo on ten pages is stored with the first
            // of them. One that could not be loaded leaves no entry, so the next page that uses it
            // tries again.
            if (imageTree.getChildWithProperty (Ids::URL, key).isValid())
                continue;

            juce::Image img;

            const auto gotLock = callLocked ([&] {
                // The first provider with a valid picture ends the loop. It runs as a whole under
                // one lock, so the list cannot change between two providers.
                for (int i = 0; i < getNumImageProviders() && ! img.isValid(); ++i)
                    if (auto* p = dynamic_cast<MarkdownParser::ImageProvider*> (getImageProvider (i)))
                        img = p->getImage (link, 1000.0f);
            });

            if (! gotLock)
            {
                stopped = true;
                break;
            }

            if (! img.isValid())
                continue;

            log ("Writing image " + l.toString (DocumentationLink::PathAnchor));

            juce::ValueTree child (Ids::Image);
            child.setProperty (Ids::URL, key, nullptr);

            // Stored as PNG whatever the source format was, so that decodeImage can read it back.
            if (link.type == DocumentationLink::WebLink || link.type == DocumentationLink::Icon || link.type == DocumentationLink::Image)
            {
                juce::MemoryOutputStream png;
                juce::PNGImageFormat().writeImageToStream (img, png);
                child.setProperty (Ids::Data, png.getMemoryBlock(), nullptr);
            }
            else if (link.type == DocumentationLink::SvgImage)
            {
                // A drawing is kept as its source text and not as the pixels just rendered, so
                // findImage can draw it at any width later. The rendering above serves as proof
                // that it can be drawn.
                juce::MemoryBlock svg;
                const auto f = link.toFile (DocumentationLink::ImageFile);

                if (f.existsAsFile())
                    f.loadFileAsData (svg);

                child.setProperty (Ids::Data, svg, nullptr);
            }

            imageTree.appendChild (child, nullptr);
        }

        // Elements may hold components, which go on the message thread's side of the lock.
        if (! callLocked ([&] { parser.reset(); }))
            juce::MessageManager::callAsync ([p = std::shared_ptr<MarkdownParser> (std::move (parser))] {});

        if (stopped)
            return;
    }

    for (const auto& c : node)
        addImagesRecursive (c);
}

// Does nothing when both trees are there already. The files are read independently: if one is
// unreadable, the other is still taken over.
void DatabaseCrawler::loadDataFiles (const juce::File& folder)
{
    if (contentTree.isValid() && imageTree.isValid())
        return;

    juce::ValueTree t;

    if (readDataFile (folder.getChildFile (MarkdownDatabaseHolder::contentFileName), t).wasOk())
        contentTree = t;

    if (readDataFile (folder.getChildFile (imageFileName), t).wasOk())
        imageTree = t;

    // Remembered so that resolversChanged can register the two cache readers again.
    loadedFolder = folder;
    addLinkResolver (std::make_unique<Resolver> (folder));
    addImageProvider (std::make_unique<Provider> (nullptr, folder));
}

juce::Result DatabaseCrawler::writeDataFiles (const juce::File& folder) const
{
    // Both trees are required before anything is written, so a cache is not stored with just one
    // of its halves.
    if (! contentTree.isValid() || ! imageTree.isValid())
        return juce::Result::fail ("The documentation cache has not been built");

    if (auto r = folder.createDirectory(); r.failed())
        return r;

    const std::pair<juce::String, const juce::ValueTree*> files[] = { { MarkdownDatabaseHolder::contentFileName, &contentTree },
                                                                      { imageFileName, &imageTree } };

    // The files are replaced one after the other; an error at the second leaves the first already
    // renewed.
    for (const auto& [name, tree] : files)
    {
        juce::MemoryBlock bytes;

        if (auto r = zstd::DefaultCompressor().compress (*tree, bytes); r.failed())
            return juce::Result::fail ("The documentation file " + name + " cannot be compressed: " + r.getErrorMessage());

        // A reader never sees a half-written cache: the new file is renamed over the old one.
        const auto target = folder.getChildFile (name);
        // The temporary file lies beside the target, which lets the finished file be moved into
        // place, and it is removed at the end of the scope if the move did not happen.
        const juce::TemporaryFile temp (target);

        if (! temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()) || ! temp.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("The documentation file " + target.getFullPathName() + " cannot be written");
    }

    return juce::Result::ok();
}

bool DatabaseCrawler::writeExportFile (const juce::File& target, const juce::String& text)
{
    // A target from downloaded data that leads out of the export root is refused.
    const auto inside = htmlRoot != juce::File() && target.isAChildOf (htmlRoot);
    // The order of the conditions matters: folders are created only once the target is known to
    // lie below the export root. Lines end in \n on all platforms.
    const auto written = inside && target.getParentDirectory().createDirectory().wasOk() && target.replaceWithText (text, false, false, "\n");

    if (! written)
    {
        ++failedWrites;
        // An empty target has no path to show, so the message names the export root instead.
        log ("ERROR: can't write " + (target == juce::File() ? juce::String ("a page outside ") + htmlRoot.getFullPathName() : target.getFullPathName()));
    }

    return written;
}

void DatabaseCrawler::createHtmlFilesRecursive (const juce::ValueTree& node)
{
    if (progress != nullptr && total > 0)
        progress->store ((double) counter / (double) total);

    ++counter;

    MarkdownDataBase::Item item;
    item.fromValueTree (node);

    // The root item has no page of its own, only children.
    if (! node.getParent().isValid() && item.link.type == DocumentationLink::Invalid)
    {
        for (const auto& c : node)
            createHtmlFilesRecursive (c);

        return;
    }

    // Entries without a page and anchors get no file, and whatever lies below them is not exported
    // either.
    if (item.link.type == DocumentationLink::Invalid || item.link.anchor.isNotEmpty())
        return;

    // Built against the export root instead of the documentation's, so that the file lands there.
    // The type is then taken from the node, as the crawl found it.
    DocumentationLink pageLink (htmlRoot, item.link.toString (DocumentationLink::PathAnchorExtra));
    pageLink.type = (DocumentationLink::Type) saturatingInt (node.getProperty (Ids::LinkType, 0));
    const auto target = pageLink.toFile (DocumentationLink::HtmlFile, htmlRoot);

    Markdown2HtmlConverter converter (database, node[Ids::Content].toString());
    converter.setDatabaseHolder (&getHolder());
    converter.setCreateFooter (getHolder().shouldCreateFooter());
    converter.setLastLink (item.link);

    // Links are resolved from the tree in memory, so the export works before any cache file has
    // been written.
    if (contentTree.isValid())
        converter.setLinkResolver (std::make_unique<Resolver> (contentTree));

    converter.parse();

    // Needs the parsed page, so it comes after parse, and it comes before generateHtml. Links that
    // fail are logged and the page is written all the same.
    for (const auto& message : converter.resolveAllLinks())
        log ("ERROR: " + target.getFullPathName() + " : " + message);

    // Read again for each page; a missing template gives an empty header or footer.
    converter.setHeaderAndFooter (htmlRoot.getChildFile ("template/header.html").loadFileAsString(),
                                  htmlRoot.getChildFile ("template/footer.html").loadFileAsString());

    // The result is not used here: a failed page has been logged and counted in failedWrites, and
    // its children are still exported.
    writeExportFile (target, converter.generateHtml());

    for (const auto& c : node)
        createHtmlFilesRecursive (c);
}

juce::Result DatabaseCrawler::writeJsonDumps()
{
    if (database == nullptr)
        return juce::Result::fail ("The documentation export has no database");

    const auto scripts = htmlRoot.getChildFile ("template/scripts");
    // Written as a script that assigns a variable, in spite of the name toc.json, while the search
    // data is plain JSON.
    const auto toc = "var rootDb = " + juce::JSON::toString (database->getRootItem().toTocJson(), false, 15) + ";\n";
    const auto search = juce::JSON::toString (database->getHtmlSearchDatabaseDump(), false, 15);

    // If the contents cannot be written, the search file is not tried.
    if (! writeExportFile (scripts.getChildFile ("toc.json"), toc) || ! writeExportFile (scripts.getChildFile ("search.json"), search))
        return juce::Result::fail ("The documentation scripts can't be written to " + scripts.getFullPathName());

    return juce::Result::ok();
}
} // namespace norvo
