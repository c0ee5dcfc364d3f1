/*
 * Tests how documentation gets from Markdown and cache files into a tree of items, pages and
 * pictures, and how that path treats damaged, oversized and deeply nested input. The builders at
 * the top make trees, PNGs and drawings and write them compressed as content.dat or images.dat,
 * which a holder's rebuild or the readers over the same folder then take in. The rebuild tests run
 * other threads beside the message thread, which must pump messages for a worker's rebuild to be
 * handed over. The crawler tests go the other way, from Markdown files to the two cache trees.
 */
#include "base/TextValidation.h"
#include "base/ValueTreeReader.h"
#include "codec/zstd/ZCompressor.h"
#include "tests/support/MessageLoop.h"
#include "ui/docs/database/DatabaseCrawler.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/markdown/MarkdownImageProviders.h"
#include "ui/docs/tests/DocsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace norvo
{
namespace
{
namespace Ids = DocumentationIds;
using Item = MarkdownDataBase::Item;
using L = DocumentationLink;
using test::DocFolder;
using test::FolderHolder;

// Has to return void, as an ASSERT macro leaves the function it stands in with a plain return. A
// failure here therefore ends this helper and marks the test as failed, but the calling test runs
// on.
void writeDataFile (const juce::File& f, const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zstd::DefaultCompressor().compress (tree, bytes).wasOk());
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
}

juce::ValueTree page (const juce::String& url, const juce::String& title, const juce::String& content)
{
    Item item;
    item.link = L ({}, url);
    item.tocString = title;
    auto v = item.toValueTree();
    // The item was given no link type, so the node is marked as a Markdown page by hand and its
    // text is added beside the item's own properties. The cast stores the enum as a plain int.
    v.setProperty (Ids::LinkType, (int) L::MarkdownFile, nullptr);
    v.setProperty (Ids::Content, content, nullptr);
    return v;
}

juce::ValueTree contentTree (const juce::String& title)
{
    Item root;
    root.link = L ({}, "/");
    auto v = root.toValueTree();
    v.appendChild (page ("/guide", title, "# " + title + "\nThe guide"), nullptr);
    v.getChild (0).appendChild (page ("/guide/setup", "Setup", "# Setup\nPlug it in"), nullptr);
    return v;
}

juce::MemoryBlock pngOf (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    img.clear (img.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (img, out);
    return out.getMemoryBlock();
}

juce::ValueTree imageNode (const juce::String& url, const juce::MemoryBlock& data)
{
    juce::ValueTree v (Ids::Image);
    v.setProperty (Ids::URL, url, nullptr);
    v.setProperty (Ids::Data, data, nullptr);
    return v;
}

// Sizes come as text so that a test can write numbers without an area, such as "0", or numbers
// past any 64-bit integer, such as "192233720368547758085". The same text goes into the viewBox,
// so the drawing has the proportions of its stated size.
juce::MemoryBlock svgOf (const juce::String& width, const juce::String& height)
{
    const juce::String text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height
                              + "\"><rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height + "\" fill=\"blue\"/></svg>";
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The product's kind of holder: only ever the cached files of its folder.
struct CacheHolder : public MarkdownDatabaseHolder
{
    // The database is set before the first rebuild, which fills it. root() relies on it being a
    // MarkdownDataBase.
    explicit CacheHolder (juce::File f) : cache (std::move (f)) { setDatabase (std::make_unique<MarkdownDataBase>()); }

    void addResolversTo (ContentProcessor& p) override
    {
        p.addLinkResolver (p.createCachedContentResolver (cache));
        p.addImageProvider (p.createCachedImageProvider (cache));
    }

    // Empty because usesCachedDatabase() answers true: the items of this holder come from
    // content.dat, not from walking a folder.
    void addItemGenerators() override {}
    juce::File getCachedDocumentationFolder() const override { return cache; }
    juce::File getDocumentationRootFolder() const override { return cache; }
    bool usesCachedDatabase() const override { return true; }

    // Hands out a copy of the whole tree. A caller may index into the result within one
    // expression, but a reference kept into it would outlive the copy.
    Item root() const { return dynamic_cast<MarkdownDataBase*> (getDatabase())->getRootItem(); }

    juce::File cache;
};

struct Processor : public MarkdownContentProcessor
{
    using MarkdownContentProcessor::MarkdownContentProcessor;

    // Index 0 is the cache's reader because CacheHolder adds one resolver and one provider. The
    // casts give null for an object of another kind, so a test checks the pointer before using it.
    MarkdownParser::LinkResolver* resolver() const { return dynamic_cast<MarkdownParser::LinkResolver*> (getLinkResolver (0)); }
    MarkdownParser::ImageProvider* provider() const { return dynamic_cast<MarkdownParser::ImageProvider*> (getImageProvider (0)); }
};
} // namespace

TEST (DocumentationItemTreeTest, RoundTripsTheTreeFormWithItsDefaults)
{
    Item root;
    root.link = L ({}, "/");
    root.link.type = L::Folder;

    Item opaque;
    opaque.link = L ({}, "/guide");
    opaque.link.type = L::MarkdownFile;
    opaque.tocString = "Guide";
    opaque.keywords = { "Guide", "Start" };
    opaque.description = "Where to begin";
    opaque.colour = juce::Colour (0xFF3366CC);
    opaque.icon = "/images/icon_guide";
    opaque.alwaysOpen = true;
    opaque.index = 3;
    opaque.deltaWeight = 5;
    opaque.absoluteWeight = 50;

    Item anchored;
    anchored.link = L ({}, "/guide#first-steps");
    anchored.tocString = "First Steps";
    // Children are copied in, so this one has to go into its parent before the parent goes into
    // root. Added later, it would be missing from root's copy.
    opaque.addChild (anchored);
    root.addChild (opaque);

    Item plain;
    plain.link = L ({}, "/other");
    plain.tocString = "Other";
    root.addChild (plain);

    auto v = root.toValueTree();
    EXPECT_EQ (v.getType(), Ids::Item);
    EXPECT_EQ (v.getChild (0)[Ids::Colour].toString(), "ff3366cc");
    EXPECT_EQ (v.getChild (1)[Ids::Colour].toString(), "0");
    EXPECT_EQ (v.getChild (0)[Ids::Keywords].toString(), "Guide;Start");
    EXPECT_EQ (v.getChild (0).getChild (0)[Ids::URL].toString(), "/guide#first-steps");

    // A child without a link type takes its parent's; unknown keys are ignored.
    v.getChild (0).getChild (0).removeProperty (Ids::LinkType, nullptr);
    v.getChild (0).getChild (0).setProperty ("Unknown", 42, nullptr);

    Item back;
    back.fromValueTree (v);

    ASSERT_EQ (back.children.size(), 2u);
    const auto& g = back.children[0];
    EXPECT_EQ (g.tocString, "Guide");
    EXPECT_EQ (g.keywords, juce::StringArray ({ "Guide", "Start" }));
    EXPECT_EQ (g.description, "Where to begin");
    EXPECT_EQ (g.colour, juce::Colour (0xFF3366CC));
    EXPECT_EQ (g.icon, "/images/icon_guide");
    EXPECT_TRUE (g.alwaysOpen);
    EXPECT_EQ (g.index, 3);
    EXPECT_EQ (g.deltaWeight, 5);
    EXPECT_EQ (g.absoluteWeight, 50);
    EXPECT_EQ (g.link.type, L::MarkdownFile);
    EXPECT_EQ (g.parent, &back);
    EXPECT_EQ (g.weight, 90);

    ASSERT_EQ (g.children.size(), 1u);
    EXPECT_EQ (g.children[0].link.type, L::MarkdownFile);
    EXPECT_EQ (g.children[0].link.toString (L::PathAnchor), "/guide#first-steps");
    // A child's weight is its parent's absolute weight plus its delta weight, less 10: 50 + 5 - 10
    // = 45. The page's own weight field reads 90 above, so its absolute weight of 50 shows up in
    // what it hands down and not in that field.
    EXPECT_EQ (g.children[0].weight, 45);
    // g lies in the vector of back, so this pointer has to fit the place where the page finally
    // rests, not some earlier copy made while the tree was read.
    EXPECT_EQ (g.children[0].parent, &g);

    const auto& p = back.children[1];
    EXPECT_EQ (p.colour.getARGB(), 0u);
    EXPECT_TRUE (p.keywords.isEmpty());
    // -1 means that no index was given. That keeps 0 free as a real index, which the sorting test
    // uses for the item that comes first.
    EXPECT_EQ (p.index, -1);
    EXPECT_EQ (p.absoluteWeight, -1);
    EXPECT_FALSE (p.alwaysOpen);

    // A tree with nothing but its type reads as a default item.
    Item bare;
    bare.fromValueTree (juce::ValueTree (Ids::Item));
    EXPECT_EQ (bare.link.type, L::Unresolved);
    EXPECT_EQ (bare.index, -1);
    EXPECT_TRUE (bare.children.empty());
}

TEST (DocumentationItemTreeTest, ChildrenSortByIndexFirstThenByTitleInNaturalOrderIgnoringCase)
{
    struct Child
    {
        const char* title;
        int index;
    };

    // Items with index -1 come after the indexed ones, although -1 is the smaller number: First
    // (0), Later (5), then the other three by title. Natural order compares runs of digits as
    // numbers, so "guide 2" precedes "Guide 10", where a comparison by character would put the 1
    // before the 2.
    const Child children[] = { { "Guide 10", -1 }, { "Later", 5 }, { "guide 2", -1 }, { "Apple", -1 }, { "First", 0 } };

    Item root;

    for (const auto& c : children)
    {
        Item i;
        i.tocString = c.title;
        i.index = c.index;
        root.addChild (i);
    }

    root.sortChildren();

    juce::StringArray order;

    for (const auto& c : root.children)
        order.add (c.tocString);

    EXPECT_EQ (order.joinIntoString ("|"), "First|Later|Apple|guide 2|Guide 10");
}

TEST (DocumentationItemTreeTest, WeightsOfADownloadedTreeStayInTheIntsRange)
{
    // A page's weight adds its parent's weights up; a downloaded cache may name any numbers.
    constexpr auto top = std::numeric_limits<int>::max();
    constexpr auto bottom = std::numeric_limits<int>::min();

    struct Case
    {
        // A var rather than an int, so that a case can hold a double such as 1.0e30. No int can
        // take that number, and it has to end at the nearest end of the range.
        juce::var absoluteWeight, deltaWeight;
        // The last case shows the plain sums: 80 + 5 = 85 for the page, and 85 - 10 = 75 for the
        // section below it. In the first case the section still gets the largest int, not that
        // number less 10, so the limit has to apply to the whole sum and not to its first part.
        int searchWeight, grandchildWeight;
    };

    const Case cases[] = {
        { top, top, top, top },
        { 1.0e30, 1.0e30, top, top },
        { bottom, bottom, bottom, bottom },
        { -1.0e30, -1.0e30, bottom, bottom },
        { 80, 5, 85, 75 },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree root (Ids::Item);
        root.setProperty (Ids::URL, "/", nullptr);
        root.setProperty (Ids::TocString, "Root", nullptr);

        juce::ValueTree page (Ids::Item);
        page.setProperty (Ids::URL, "/page", nullptr);
        page.setProperty (Ids::TocString, "Page", nullptr);
        page.setProperty (Ids::AbsoluteWeight, c.absoluteWeight, nullptr);
        page.setProperty (Ids::DeltaWeight, c.deltaWeight, nullptr);

        juce::ValueTree section (Ids::Item);
        section.setProperty (Ids::URL, "/page/section", nullptr);
        section.setProperty (Ids::TocString, "Section", nullptr);

        page.appendChild (section, nullptr);
        root.appendChild (page, nullptr);

        MarkdownDataBase database;
        ASSERT_TRUE (database.loadContentTree (root).wasOk());
        const auto tree = database.getRootItem();
        ASSERT_EQ (tree.children.size(), 1u);
        ASSERT_EQ (tree.children[0].children.size(), 1u);

        EXPECT_EQ (tree.children[0].getSearchWeight(), c.searchWeight) << c.absoluteWeight.toString();
        EXPECT_EQ (tree.children[0].children[0].weight, c.grandchildWeight) << c.absoluteWeight.toString();

        const auto dump = database.getHtmlSearchDatabaseDump();
        // The page and the section give one entry each and the root gives none, so the page comes
        // first.
        ASSERT_EQ (dump.size(), 2);
        EXPECT_EQ ((int) dump[0]["weight"], c.searchWeight) << c.absoluteWeight.toString();
    }
}

TEST (DocumentationCacheTest, CacheFilesAreReadBackIntoTheDatabaseAndItsReaders)
{
    DocFolder d ("cache");
    writeDataFile (d.root.getChildFile ("content.dat"), contentTree ("Guide"));

    juce::ValueTree images (Ids::Images);
    images.appendChild (imageNode ("/images/wide.png", pngOf (1200, 600)), nullptr);
    images.appendChild (imageNode ("/images/small.png", pngOf (200, 100)), nullptr);
    images.appendChild (imageNode ("/images/shape.svg", svgOf ("100", "50")), nullptr);
    images.appendChild (imageNode ("/images/flat.svg", svgOf ("0", "50")), nullptr);
    images.appendChild (imageNode ("/images/huge.svg", svgOf ("100", "192233720368547758085")), nullptr);
    writeDataFile (d.root.getChildFile ("images.dat"), images);

    CacheHolder holder (d.root);
    Processor processor (holder);
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    EXPECT_FALSE (holder.isCacheMissing());

    ASSERT_EQ (holder.root().children.size(), 1u);
    EXPECT_EQ (holder.root().children[0].tocString, "Guide");
    EXPECT_EQ (holder.root().children[0].children[0].tocString, "Setup");

    auto* r = processor.resolver();
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->getId(), juce::Identifier ("CompressedDatabaseResolver"));
    EXPECT_EQ (r->getContent (L ({}, "/guide/setup")), "# Setup\nPlug it in");
    // The anchor plays no part in finding the text: #intro is no headline of this page, and still
    // the whole page comes back.
    EXPECT_EQ (r->getContent (L ({}, "/guide/setup#intro")), "# Setup\nPlug it in");
    EXPECT_EQ (r->getContent (L ({}, "/missing")), "");
    EXPECT_EQ (r->resolveURL (L ({}, "/guide")).type, L::MarkdownFile);
    EXPECT_EQ (r->resolveURL (L ({}, "/missing")).type, L::Unresolved);

    auto* p = processor.provider();
    ASSERT_NE (p, nullptr);

    // The part after the colon sets the size within the width given. 50% of 600 is 300, so the
    // 1200 x 600 picture becomes 300 x 150, while the 200 x 100 picture is not enlarged to 300. A
    // width of 4px is raised to 10, and the height, which would be 2, is raised to 10 as well. A
    // drawing may grow: 100 x 50 fills the width of 300 and becomes 300 x 150.
    struct Case
    {
        const char* link;
        float width;
        int expectedWidth, expectedHeight;
    };

    // A zero width, or a drawing without width, gives no image rather than a division by zero;
    // a drawing whose numbers cannot be placed gives none either.
    const Case cases[] = {
        { "/images/wide.png:50%", 600.0f, 300, 150 },
        { "/images/small.png:50%", 600.0f, 200, 100 },
        { "/images/wide.png:4px", 400.0f, 10, 10 },
        { "/images/shape.svg", 300.0f, 300, 150 },
        { "/images/wide.png", 0.0f, 0, 0 },
        { "/images/flat.svg", 300.0f, 0, 0 },
        { "/images/huge.svg", 300.0f, 0, 0 },
        { "/images/none.png", 300.0f, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto img = p->getImage (L ({}, c.link), c.width);
        EXPECT_EQ (img.getWidth(), c.expectedWidth) << c.link;
        EXPECT_EQ (img.getHeight(), c.expectedHeight) << c.link;
    }
}

TEST (DocumentationCacheTest, APictureOfTheCacheIsCheckedAndBoundedBeforeItIsShown)
{
    DocFolder d ("cache");
    juce::ValueTree images (Ids::Images);
    images.appendChild (imageNode ("/images/tall.svg", svgOf ("0.001", "1000")), nullptr);
    images.appendChild (imageNode ("/images/damaged.png", test::damaged (pngOf (40, 20))), nullptr);
    images.appendChild (imageNode ("/images/whole.png", pngOf (40, 20)), nullptr);
    writeDataFile (d.root.getChildFile ("images.dat"), images);

    DatabaseCrawler::Provider provider (nullptr, d.root);
    // Scaled to a width of 600, this drawing of 0.001 x 1000 would be 600 million pixels high. The
    // height is held at maxPictureSide, and the width, a millionth of the height, comes out as 1
    // rather than 0, so there is still an image.
    EXPECT_EQ (provider.getImage (L ({}, "/images/tall.svg"), 600.0f).getBounds(), juce::Rectangle<int> (1, MarkdownParser::ImageProvider::maxPictureSide));
    // A checksum that does not match gives no picture at all, not the part that could be decoded.
    EXPECT_TRUE (provider.getImage (L ({}, "/images/damaged.png"), 600.0f).isNull());
    EXPECT_EQ (provider.getImage (L ({}, "/images/whole.png"), 600.0f).getBounds(), juce::Rectangle<int> (40, 20));

    // A page laid out past any width still shows the picture; one that is no width shows none.
    EXPECT_EQ (provider.getImage (L ({}, "/images/whole.png"), 1.0e30f).getBounds(), juce::Rectangle<int> (40, 20));
    EXPECT_EQ (provider.getImage (L ({}, "/images/whole.png"), std::numeric_limits<float>::infinity()).getBounds(), juce::Rectangle<int> (40, 20));
    // NaN compares false with every number. A check that asks for width > 0 turns it away, while
    // one that looks for width <= 0 would let it through.
    EXPECT_TRUE (provider.getImage (L ({}, "/images/whole.png"), std::numeric_limits<float>::quiet_NaN()).isNull());
}

// The XML reader and the drawing read nested elements by calling themselves: a drawing of the
// cache or of the documentation's folder passes the check every XML text from outside passes, or
// shows no picture. A drawing whose groups use themselves is still drawn once; one whose parts
// use each other without end, or place a used part past the limit, is none.
TEST (DocumentationCacheTest, ADrawingIsReadOnlyWithinTheXmlBounds)
{
    // Each group lies one level below the last, so the rect is levels + 1 below the svg element.
    // With maxDepth - 1 groups it is exactly maxDepth below and still has to be shown.
    const auto nested = [] (int levels) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">" + juce::String::repeatedString ("<g>", levels)
               + "<rect width=\"10\" height=\"10\" fill=\"red\"/>" + juce::String::repeatedString ("</g>", levels) + "</svg>";
    };

    const struct
    {
        const char* url;
        juce::String svg;
        bool shown;
    } cases[] = {
        { "/images/at-the-bound.svg", nested (XmlLimits().maxDepth - 1), true },
        { "/images/deep.svg", nested (100000), false },
        { "/images/self-expanding.svg", "<!DOCTYPE svg [ <!ENTITY x \"&x;x;x;x;x;x;x;x;x;x;x;x;\"> ]><svg width=\"10\" height=\"10\">&x;</svg>", false },
        { "/images/self-expanding-2.svg", "<!DOCTYPE svg [ <!ENTITY x \"&;x;x;x;x;x;x;x;x;x;x;x;\"> ]><svg width=\"10\" height=\"10\">&x;</svg>", false },
        { "/images/named-type.svg", "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>", true },
        { "/images/self-using.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\"><g id=\"a\"><rect width=\"10\" height=\"10\"/><use xlink:href=\"#a\"/></g></svg>", true },
        { "/images/mutually-using.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\"><defs><g id=\"a\"><use xlink:href=\"#b\"/></g><g id=\"b\"><use xlink:href=\"#a\"/></g></defs><rect width=\"10\" height=\"10\"/><use xlink:href=\"#a\"/></svg>", true },
        { "/images/used-past-the-limit.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\"><defs><rect id=\"r\" width=\"1e6\" height=\"5\"/><use id=\"u\" transform=\"scale(1e3)\" xlink:href=\"#r\"/></defs><use transform=\"scale(1e3)\" xlink:href=\"#u\"/></svg>", false },
        { "/images/use-chain-without-end.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/><use id=\"a\" xlink:href=\"#a\"/></svg>", false },
        { "/images/malformed.svg", juce::String::fromUTF8 ("<svg width=\"10\" height=\"\xff\"/>", 29), false },
    };

    DocFolder d ("cache");
    juce::ValueTree images (Ids::Images);
    ASSERT_TRUE (d.root.getChildFile ("images").createDirectory().wasOk());

    for (const auto& c : cases)
    {
        images.appendChild (imageNode (c.url, juce::MemoryBlock (c.svg.toRawUTF8(), c.svg.getNumBytesAsUTF8())), nullptr);
        // The same text goes into images.dat and into a file, so the cached and the file-based
        // provider have to agree on each case. The leading slash is dropped because getChildFile
        // would take "/images/..." for an absolute path where such paths begin with a slash.
        ASSERT_TRUE (d.root.getChildFile (juce::String (c.url).substring (1)).replaceWithData (c.svg.toRawUTF8(), c.svg.getNumBytesAsUTF8()));
    }

    writeDataFile (d.root.getChildFile ("images.dat"), images);
    DatabaseCrawler::Provider cached (nullptr, d.root);
    MarkdownParser::FileBasedImageProvider files (nullptr, d.root);

    for (auto* provider : std::initializer_list<MarkdownParser::ImageProvider*> { &cached, &files })
        for (const auto& c : cases)
            EXPECT_EQ (provider->getImage (L ({}, c.url), 100.0f).isValid(), c.shown) << provider->getId().toString() << " " << c.url;
}

// A tree in memory may nest past what the call stack holds; the readers find its pages and
// pictures all the same.
TEST (DocumentationCacheTest, PagesAndPicturesAreFoundHoweverDeepTheTreeNests)
{
    // Far more levels than a call per level could pass through on a usual stack, joined in pieces
    // short enough for calls nested a thousand deep.
    constexpr int levels = 100000, piece = 1000;
    std::vector<juce::ValueTree> chain;

    for (int i = 0; i < levels; ++i)
        chain.push_back (page (i == 0 ? "/" : "/level" + juce::String (i), "Level", ""));

    // The page to be found hangs below the last level, so a search has to walk the whole chain.
    // The levels above it have empty texts and cannot give "# Bottom".
    chain.back().appendChild (page ("/bottom", "Bottom", "# Bottom"), nullptr);

    // A child added is checked against every level above its parent, and every level below it is
    // told of its new parent by a call inside the last: pieces of the chain are joined top down.
    for (int i = 1; i < levels; ++i)
        if (i % piece != 0)
            chain[(size_t) i - 1].appendChild (chain[(size_t) i], nullptr);

    // The loop above left out each i divisible by 1000, so levels 0 to 999, 1000 to 1999 and so on
    // are still separate chains. Going down from the join of chain[999] and chain[1000], the news
    // of a new parent passes through one piece at a time. Going up from the bottom, it would pass
    // through everything already joined below.
    for (int i = piece; i < levels; i += piece)
        chain[(size_t) i - 1].appendChild (chain[(size_t) i], nullptr);

    {
        // The block ends the resolver before the tree it was given is taken apart.
        DatabaseCrawler::Resolver resolver (chain.front());
        EXPECT_EQ (resolver.getContent (L ({}, "/bottom")), "# Bottom");
        EXPECT_EQ (resolver.getContent (L ({}, "/missing")), "");
        EXPECT_EQ (resolver.resolveURL (L ({}, "/bottom")).type, L::MarkdownFile);
    }

    // The tree's own release calls itself once per level, and a removal tells every level above:
    // it goes piece by piece from the bottom up.
    for (int i = (levels - 1) / piece * piece; i > 0; i -= piece)
        chain[(size_t) i - 1].removeAllChildren (nullptr);

    // From the bottom up, each node has lost its own children by the time it is cut from its
    // parent. When the vector goes, it releases single nodes and no release sets off a chain of
    // others.
    for (auto i = chain.rbegin(); i != chain.rend(); ++i)
        i->removeAllChildren (nullptr);

    // The reader of the cache files bounds their nesting, a node's properties counting one level
    // below it: a picture as deep as it reads is found.
    DocFolder d ("cache");
    juce::ValueTree images (Ids::Images);
    // A second handle to the same root node, not a copy: what is appended through it shows up in
    // images.
    auto parent = images;

    // Adds defaultMaxDepth - 2 nodes, one inside the other. The picture's node then lies
    // defaultMaxDepth - 1 levels below the root, and its properties, counted one further down,
    // exactly defaultMaxDepth.
    for (int i = 2; i < TreeLimits::defaultMaxDepth; ++i)
    {
        parent.appendChild (juce::ValueTree (Ids::Images), nullptr);
        parent = parent.getChild (0);
    }

    parent.appendChild (imageNode ("/images/deepest.png", pngOf (40, 20)), nullptr);
    writeDataFile (d.root.getChildFile ("images.dat"), images);

    DatabaseCrawler::Provider provider (nullptr, d.root);
    EXPECT_EQ (provider.getImage (L ({}, "/images/deepest.png"), 600.0f).getBounds(), juce::Rectangle<int> (40, 20));
}

TEST (DocumentationCacheTest, AFixtureMadeByTheCommandLineToolReads)
{
    const auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("BRINDLE_TEST_DATA", {})).getChildFile ("docs-cache");
    ASSERT_TRUE (folder.getChildFile ("content.dat").existsAsFile()) << "BRINDLE_TEST_DATA names no folder with the cache fixture";

    // The fixture is read where it lies, once through a holder's database and once through a
    // resolver alone, so both ways into content.dat are covered.
    CacheHolder holder (folder);
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    ASSERT_EQ (holder.root().children.size(), 1u);
    EXPECT_EQ (holder.root().children[0].tocString, "Fixture Guide");

    DatabaseCrawler::Resolver r (folder);
    EXPECT_EQ (r.getContent (L ({}, "/guide/setup")), "# Setup\nPlug it in");
}

TEST (DocumentationCacheTest, EachFileHasItsOwnTreeReadAgainWhenItChanges)
{
    DocFolder a ("a"), b ("b");
    writeDataFile (a.root.getChildFile ("content.dat"), contentTree ("Alpha"));
    writeDataFile (b.root.getChildFile ("content.dat"), contentTree ("Beta"));

    // Both readers live at once over files of the same name and layout. Trees kept by file name
    // alone would answer one folder's guide with the other's.
    DatabaseCrawler::Resolver first (a.root), second (b.root);
    EXPECT_EQ (first.getContent (L ({}, "/guide")), "# Alpha\nThe guide");
    EXPECT_EQ (second.getContent (L ({}, "/guide")), "# Beta\nThe guide");

    // A reader made after the file was replaced sees the new file; the old one keeps its tree.
    const auto f = a.root.getChildFile ("content.dat");
    writeDataFile (f, contentTree ("Gamma, a longer title"));
    // Two quick writes may carry the same time where the file system keeps it coarsely, so the
    // time is moved on by five seconds. The longer title changes the content's length as well.
    f.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));

    DatabaseCrawler::Resolver third (a.root);
    EXPECT_EQ (third.getContent (L ({}, "/guide")), "# Gamma, a longer title\nThe guide");
    EXPECT_EQ (first.getContent (L ({}, "/guide")), "# Alpha\nThe guide");

    // A folder without the file gives nothing until the file appears.
    DocFolder c ("c");
    DatabaseCrawler::Resolver empty (c.root);
    EXPECT_EQ (empty.getContent (L ({}, "/guide")), "");
    writeDataFile (c.root.getChildFile ("content.dat"), contentTree ("Late"));
    DatabaseCrawler::Resolver late (c.root);
    EXPECT_EQ (late.getContent (L ({}, "/guide")), "# Late\nThe guide");
}

TEST (DocumentationCacheTest, ABrokenCacheGivesTheMessageAndAnEmptyDatabaseAndIsLeftAsItWas)
{
    DocFolder d ("cache");
    const auto f = d.root.getChildFile ("content.dat");
    writeDataFile (f, contentTree ("Guide"));

    CacheHolder holder (d.root);
    // Builds from the good file first, so that the empty tree expected after each failure shows
    // that the old items were dropped, not that none had ever been read.
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    ASSERT_EQ (holder.root().children.size(), 1u);

    juce::MemoryBlock whole;
    ASSERT_TRUE (f.loadFileAsData (whole));

    const juce::MemoryBlock garbage ("not a compressed tree at all", 28);

    // The first case is a real file cut in half, which still begins as it should; the second is
    // plain text throughout.
    for (const auto& broken : { juce::MemoryBlock (whole.getData(), whole.getSize() / 2), garbage })
    {
        ASSERT_TRUE (f.replaceWithData (broken.getData(), broken.getSize()));

        const auto r = holder.rebuildDatabase();
        ASSERT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains ("content.dat")) << r.getErrorMessage();
        EXPECT_TRUE (holder.root().children.empty());
        // A file that is there but cannot be read does not count as missing. After the deletion
        // below isCacheMissing() turns true, and the rebuild then succeeds with nothing to read.
        EXPECT_FALSE (holder.isCacheMissing());

        juce::MemoryBlock after;
        ASSERT_TRUE (f.loadFileAsData (after));
        EXPECT_EQ (after, broken);
    }

    ASSERT_TRUE (f.deleteFile());
    EXPECT_TRUE (holder.rebuildDatabase().wasOk());
    EXPECT_TRUE (holder.isCacheMissing());
}

// Two documentation folders, "First" with a page and "Second" without, and a holder built
// from the first.
struct TwoFolders
{
    TwoFolders()
    {
        first.write ("Readme.md", "---\nkeywords: First\n---\n# First\n");
        first.write ("Page.md", "---\nkeywords: Page\n---\n## Inside\n");
        second.write ("Readme.md", "---\nkeywords: Second\n---\n# Second\n");
        database = holder.buildDatabase();
        // An EXPECT, because the ASSERT macros return from their function and cannot be used in a
        // constructor. The tests follow this pointer without another check.
        EXPECT_NE (database, nullptr);
    }

    // The order of the members matters. The holder is initialised from first.root, so the folders
    // come before it, and as members are destroyed in reverse, the holder goes before its folders
    // are deleted. The database belongs to the holder.
    DocFolder first { "first" }, second { "second" };
    FolderHolder holder { first.root };
    MarkdownDataBase* database = nullptr;
};

TEST (DocumentationRebuildTest, ACancelledRebuildKeepsTheOldTreeAndLookupsRunDuringRebuilds)
{
    TwoFolders f;
    // The names bind to the members of TwoFolders in the order of their declaration, so a change
    // of that order has to be followed here.
    auto& [first, second, holder, database] = f;
    ASSERT_EQ (database->getRootItem().children[0].tocString, "First");

    struct Worker : public juce::Thread
    {
        Worker (MarkdownDatabaseHolder& h, bool cancel) : juce::Thread ("rebuild"), holder (h), cancelFirst (cancel) {}

        void run() override
        {
            // The request to stop is set before the rebuild begins, so whether the rebuild sees it
            // does not depend on the timing of the threads.
            if (cancelFirst)
                signalThreadShouldExit();

            result = holder.rebuildDatabase();

            // Read on the worker straight after the rebuild returns. The test looks at result and
            // titlesOnReturn after the thread has ended, so neither needs a lock.
            for (const auto& item : dynamic_cast<MarkdownDataBase*> (holder.getDatabase())->getFlatList())
                titlesOnReturn.add (item.tocString);
        }

        MarkdownDatabaseHolder& holder;
        bool cancelFirst;
        juce::Result result = juce::Result::ok();
        juce::StringArray titlesOnReturn;
    };

    // Changed while no worker runs, since addItemGenerators reads the folder during a rebuild and
    // nothing guards it.
    holder.folder = second.root;

    {
        Worker cancelled (holder, true);
        cancelled.startThread();
        // This wait pumps no messages, so a cancelled rebuild has to end without the message
        // thread. The loop runs afterwards, giving a tree that was handed over by mistake the time
        // to arrive before the old title is checked.
        ASSERT_TRUE (cancelled.waitForThreadToExit (5000));
        brindle::test::runMessageLoopFor (50);
        EXPECT_TRUE (cancelled.result.failed());
        EXPECT_EQ (database->getRootItem().children[0].tocString, "First");
    }

    // Another thread looks things up while a worker rebuilds and the message thread hands over.
    std::atomic<bool> done { false };
    std::atomic<int> lookups { 0 };
    std::thread reader ([&] {
        while (! done)
        {
            const auto list = database->getFlatList();
            // The headline Inside exists in the first folder alone, so the two lookups cover an
            // entry that goes away with the swap and a list that is filled before and after it.
            const auto link = database->getLink ("/page#inside");
            lookups += (list.isEmpty() ? 0 : 1) + (link.isValid() ? 1 : 0);
        }
    });

    // The reader is under way before the rebuild starts: on a busy machine it may get its first
    // turn only after a rebuild has ended.
    if (! brindle::test::runMessageLoopUntil ([&] { return lookups.load() > 0; }, 5000))
    {
        // The reader is stopped and joined before FAIL returns from the test, because destroying a
        // std::thread that is still joinable ends the program.
        done = true;
        reader.join();
        FAIL() << "the reader found nothing to look up";
    }

    Worker rebuild (holder, false);
    rebuild.startThread();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! rebuild.isThreadRunning(); }, 5000));
    done = true;
    reader.join();

    // The worker read the new tree as soon as its rebuild returned, as an update crawling it does.
    EXPECT_TRUE (rebuild.result.wasOk());
    // The empty title is that of the root, which the flat list puts first.
    EXPECT_EQ (rebuild.titlesOnReturn, juce::StringArray ({ "", "Second" }));
    EXPECT_GT (lookups.load(), 0);
    EXPECT_EQ (database->getRootItem().children[0].tocString, "Second");
}

TEST (DocumentationRebuildTest, AnotherThreadCopiesTheWholeTreeWhileRebuildsAreHandedOver)
{
    TwoFolders f;
    auto& [first, second, holder, database] = f;

    // As an update copies the tree on its worker to crawl it.
    std::atomic<bool> done { false };
    std::atomic<int> copies { 0 }, broken { 0 };
    std::thread reader ([&] {
        while (! done)
        {
            const auto root = database->getRootItem();
            const auto title = root.children.empty() ? juce::String() : root.children[0].tocString;
            const auto numPages = root.children.empty() ? 0 : (int) root.children[0].children.size();
            // The first folder gives First with one page below it, the second gives Second with
            // none. Another pair, such as Second with one page, or no chapter at all, means that
            // the copy was taken while the tree was changing.
            const auto whole = (title == "First" && numPages == 1) || (title == "Second" && numPages == 0);
            broken += whole ? 0 : 1;
            ++copies;
        }
    });

    // Pairs of hand-overs, ending on the first folder, until the reader has copied beside them:
    // on a loaded machine its thread may start only after many rebuilds.
    for (int pair = 0; pair < 20 || (copies.load() < 20 && pair < 100000); ++pair)
    {
        // Second comes before first, so the last check finds First however many pairs were needed.
        for (const auto* folder : { &second, &first })
        {
            holder.folder = folder->root;
            ASSERT_TRUE (holder.rebuildDatabase().wasOk());
        }
    }

    done = true;
    reader.join();

    EXPECT_GE (copies.load(), 20);
    EXPECT_EQ (broken.load(), 0) << "a copy caught a tree halfway through its hand-over";
    EXPECT_EQ (database->getRootItem().children[0].tocString, "First");
}

TEST (DatabaseCrawlerTest, StoresPagesAndTheirImagesOnce)
{
    DocFolder d ("docs");
    d.write ("Readme.md", "---\nkeywords: Docs\n---\n# Docs\n## Overview\n");
    d.write ("First.md", "---\nkeywords: First\n---\n# First\n![pic](/images/pic.png)\n## Section\n");
    // Both pages show pic.png, but it has to be stored once: three links lead to two nodes in the
    // image tree.
    d.write ("Second.md", "---\nkeywords: Second\n---\n# Second\n![pic](/images/pic.png)\n![drawing](/images/shape.svg)\n");
    const auto png = pngOf (40, 20);
    d.root.getChildFile ("images").createDirectory();
    d.root.getChildFile ("images/pic.png").replaceWithData (png.getData(), png.getSize());
    const auto svg = svgOf ("100", "50");
    d.root.getChildFile ("images/shape.svg").replaceWithData (svg.getData(), svg.getSize());

    FolderHolder holder (d.root);
    holder.setDatabase (std::make_unique<MarkdownDataBase>());
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());

    struct Lines : public DatabaseCrawler::Logger
    {
        void logMessage (const juce::String& s) override { lines.add (s); }
        juce::StringArray lines;
    } lines;

    DatabaseCrawler crawler (holder);
    crawler.setLogger (&lines);

    auto tree = database->getRootItem().toValueTree();
    Item gone;
    gone.link = L ({}, "/gone");
    // Adds a page that the folder does not have, to see that the crawler counts and logs it and
    // still fills in the others.
    tree.getChild (0).appendChild (gone.toValueTree(), nullptr);
    tree.getChild (0).getChild (tree.getChild (0).getNumChildren() - 1).removeProperty (Ids::LinkType, nullptr);

    std::atomic<double> progress { 0.0 };
    crawler.setProgressTarget (&progress, database->getFlatList().size());
    crawler.setContentTree (tree);
    // The tree handed out here is a handle to the crawler's own nodes, so the texts it finds are
    // written into the tree that is read below.
    crawler.resolveContentRecursive (crawler.getContentTree());

    const auto docs = crawler.getContentTree().getChild (0);
    const auto first = docs.getChildWithProperty (Ids::URL, "/first");
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first[Ids::FilePath].toString(), "First.md");
    EXPECT_TRUE (first[Ids::Content].toString().contains ("# First"));
    EXPECT_EQ ((int) first[Ids::LinkType], (int) L::MarkdownFile);

    // An anchor's node gets no page of its own.
    const auto section = first.getChild (0);
    ASSERT_TRUE (section.isValid());
    EXPECT_FALSE (section.hasProperty (Ids::Content));
    EXPECT_FALSE (section.hasProperty (Ids::FilePath));

    const auto missing = docs.getChildWithProperty (Ids::URL, "/gone");
    EXPECT_FALSE (missing.hasProperty (Ids::Content));
    // An absent property reads as 0 too, so this holds whether a failed lookup writes its type or
    // leaves it out.
    EXPECT_EQ ((int) missing[Ids::LinkType], 0);
    EXPECT_EQ (crawler.getNumUnresolved(), 1);
    EXPECT_TRUE (lines.lines.contains ("Can't resolve URL /gone"));
    EXPECT_GT (progress.load(), 0.0);

    crawler.createImageTree();
    const auto images = crawler.getImageTree();
    EXPECT_EQ (images.getType(), Ids::Images);
    ASSERT_EQ (images.getNumChildren(), 2) << images.toXmlString();

    const auto pic = images.getChildWithProperty (Ids::URL, "/images/pic.png");
    ASSERT_NE (pic[Ids::Data].getBinaryData(), nullptr);
    const auto decoded = juce::ImageFileFormat::loadFrom (pic[Ids::Data].getBinaryData()->getData(), pic[Ids::Data].getBinaryData()->getSize());
    EXPECT_EQ (decoded.getWidth(), 40);

    const auto shape = images.getChildWithProperty (Ids::URL, "/images/shape.svg");
    ASSERT_NE (shape[Ids::Data].getBinaryData(), nullptr);
    EXPECT_EQ (*shape[Ids::Data].getBinaryData(), svg);

    // What the crawler made reads back through the cache readers.
    const auto cache = d.root.getChildFile ("cache");
    writeDataFile (cache.getChildFile ("content.dat"), crawler.getContentTree());
    writeDataFile (cache.getChildFile ("images.dat"), images);

    DatabaseCrawler reader (holder);
    const auto before = reader.getNumLinkResolvers();
    reader.loadDataFiles (cache);
    reader.loadDataFiles (cache);
    // Loading twice may raise the count by one and not by two: the second load must not leave a
    // second resolver over the same folder.
    EXPECT_EQ (reader.getNumLinkResolvers(), before + 1);
    EXPECT_EQ (reader.getContentTree().getChild (0)[Ids::TocString].toString(), "Docs");

    DatabaseCrawler::Provider provider (nullptr, cache);
    EXPECT_EQ (provider.getImage (L ({}, "/images/pic.png"), 300.0f).getWidth(), 40);
}

TEST (DatabaseCrawlerTest, HeadlineIconsAreStoredAsPicturesOfTheSharedIcons)
{
    struct GearIcons : public PathFactory
    {
        juce::Path createPath (const juce::String& name) override
        {
            juce::Path p;

            // The link /images/icon_gear asks for the name gear. Another name gets an empty path.
            if (name == "gear")
                p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);

            return p;
        }
    };

    MarkdownParser::GlobalPathProvider::registerFactory ("Gear icons", [] { return std::make_unique<GearIcons>(); });

    DocFolder d ("docs");
    d.write ("Readme.md", "---\nkeywords: Docs\n---\n# Docs\n");
    d.write ("Tools.md", "---\nkeywords: Tools\n---\n## ![](/images/icon_gear) Tools\nText\n");

    FolderHolder holder (d.root);
    holder.setDatabase (std::make_unique<MarkdownDataBase>());
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());

    DatabaseCrawler crawler (holder);
    crawler.setContentTree (database->getRootItem().toValueTree());
    crawler.resolveContentRecursive (crawler.getContentTree());
    crawler.createImageTree();

    // A headline asks for its icon at 256 pixels.
    const auto icon = crawler.getImageTree().getChildWithProperty (Ids::URL, "/images/icon_gear");
    ASSERT_TRUE (icon.isValid()) << crawler.getImageTree().toXmlString();
    const auto* data = icon[Ids::Data].getBinaryData();
    ASSERT_NE (data, nullptr);
    const auto decoded = juce::ImageFileFormat::loadFrom (data->getData(), data->getSize());
    // The path is 10 by 10 units, so the size of the stored picture comes from the size asked for
    // and not from the path.
    EXPECT_EQ (decoded.getBounds(), juce::Rectangle<int> (256, 256));
}

// A rebuild the message thread runs while a worker crawls swaps the crawler's resolvers: the
// worker never asks one that went with the swap, and every page still finds its text.
TEST (DatabaseCrawlerTest, ResolversSwappedByARebuildDuringACrawlAreNeverAskedOnceGone)
{
    DocFolder d ("docs");

    for (int i = 0; i < 6; ++i)
        d.write ("Page" + juce::String (i) + ".md", "---\nkeywords: Page " + juce::String (i) + "\n---\n# Page " + juce::String (i) + "\n");

    // The first resolver knows no page, and asks the message thread for a rebuild each time;
    // the second answers every page and notes whether it is still one the holder gave.
    struct Resolvers
    {
        // Guards live, which the worker reads while the message thread adds and removes resolvers.
        // The counters are atomic and need no lock.
        std::mutex lock;
        std::set<const void*> live;
        std::atomic<int> askedWhenGone { 0 }, posted { 0 }, rebuilds { 0 };
        // Posts the rebuilds; goes before the holder they rebuild.
        brindle::test::PostedMarker* rebuilding = nullptr;
    };

    struct Answering : public MarkdownParser::LinkResolver
    {
        explicit Answering (Resolvers& r) : resolvers (r)
        {
            const std::lock_guard<std::mutex> sl (resolvers.lock);
            resolvers.live.insert (this);
        }

        ~Answering() override
        {
            const std::lock_guard<std::mutex> sl (resolvers.lock);
            resolvers.live.erase (this);
        }

        // Lower than the 100 of Rebuilding, which is therefore asked first. This one gives the
        // text after a rebuild has been posted.
        int getPriority() const override { return 90; }
        juce::Identifier getId() const override { return "Answering"; }

        juce::String getContent (const DocumentationLink& link) override
        {
            // Held for the whole answer, so a destructor on another thread waits until the look
            // into live is over.
            const std::lock_guard<std::mutex> sl (resolvers.lock);

            if (resolvers.live.count (this) == 0)
                ++resolvers.askedWhenGone;

            // The text is made from the link alone, so collect can check that each page got the
            // answer to its own url.
            return "# " + link.toString (DocumentationLink::PathAnchor);
        }

        Resolvers& resolvers;
    };

    struct SwapHolder : public FolderHolder
    {
        SwapHolder (juce::File f, Resolvers& r) : FolderHolder (std::move (f)), resolvers (r) {}

        void addResolversTo (ContentProcessor& p) override
        {
            struct Rebuilding : public MarkdownParser::LinkResolver
            {
                explicit Rebuilding (SwapHolder& h) : holder (h) {}
                int getPriority() const override { return 100; }
                juce::Identifier getId() const override { return "Rebuilding"; }

                juce::String getContent (const DocumentationLink&) override
                {
                    // Counted before the rebuild is posted, so rebuilds cannot run ahead of
                    // posted.
                    ++holder.resolvers.posted;
                    // The function refers to the holder and not to this resolver, because the
                    // rebuild it runs replaces the resolver that posted it.
                    holder.resolvers.rebuilding->post ([&h = holder] {
                        h.rebuildDatabase();
                        ++h.resolvers.rebuilds;
                    });

                    return {};
                }

                SwapHolder& holder;
            };

            // Each call makes a fresh pair, so a processor owns its resolvers and a swap destroys
            // the old ones.
            p.addLinkResolver (std::make_unique<Rebuilding> (*this));
            p.addLinkResolver (std::make_unique<Answering> (resolvers));
        }

        Resolvers& resolvers;
    };

    Resolvers resolvers;
    SwapHolder holder (d.root, resolvers);
    brindle::test::PostedMarker rebuilding;
    resolvers.rebuilding = &rebuilding;
    holder.setDatabase (std::make_unique<MarkdownDataBase>());
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());

    DatabaseCrawler crawler (holder);
    // Puts the crawler among the processors whose resolvers a rebuild swaps. Without that its
    // first resolvers would stay and the swap would go untested.
    holder.addContentProcessor (&crawler);
    crawler.setContentTree (database->getRootItem().toValueTree());

    std::atomic<bool> done { false };
    std::thread worker ([&] {
        crawler.resolveContentRecursive (crawler.getContentTree());
        done = true;
    });

    // The result is kept and asserted after the join, since returning from the test here would
    // destroy a thread that is still joinable.
    const auto ended = brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 20000);
    worker.join();
    // The posted functions refer to the holder and the counters, so they must have run before
    // these go. The worker has ended, so posted no longer grows.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return resolvers.rebuilds == resolvers.posted; }, 20000));
    ASSERT_TRUE (ended);

    // Without a single rebuild the zero below would prove nothing.
    EXPECT_GT (resolvers.rebuilds.load(), 0);
    EXPECT_EQ (resolvers.askedWhenGone.load(), 0);
    EXPECT_EQ (crawler.getNumUnresolved(), 0);

    juce::StringArray pages;
    std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& node) {
        if (node.hasProperty (Ids::Content))
        {
            pages.add (node[Ids::URL].toString());
            EXPECT_EQ (node[Ids::Content].toString(), "# " + node[Ids::URL].toString());
        }

        for (const auto& c : node)
            collect (c);
    };

    collect (crawler.getContentTree());

    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (pages.contains ("/page" + juce::String (i))) << pages.joinIntoString (",");
}

TEST (DatabaseCrawlerTest, AWorkerAskedToStopGivesUpTheMessageLock)
{
    DocFolder d ("docs");

    for (int i = 0; i < 50; ++i)
        d.write ("Page" + juce::String (i) + ".md", "---\nkeywords: Page " + juce::String (i) + "\n---\nText\n");

    FolderHolder holder (d.root);
    holder.setDatabase (std::make_unique<MarkdownDataBase>());
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());

    DatabaseCrawler crawler (holder);

    struct Worker : public juce::Thread
    {
        Worker (DatabaseCrawler& c, juce::ValueTree t) : juce::Thread ("crawl"), crawler (c), tree (std::move (t)) {}

        void run() override
        {
            started.signal();

            while (! threadShouldExit())
            {
                // Each round crawls a copy, so it starts from nodes without text and the worker's
                // own tree stays as it was.
                crawler.setContentTree (tree.createCopy());
                crawler.resolveContentRecursive (crawler.getContentTree());
            }
        }

        DatabaseCrawler& crawler;
        juce::ValueTree tree;
        juce::WaitableEvent started;
    } worker (crawler, database->getRootItem().toValueTree());

    worker.startThread();
    ASSERT_TRUE (worker.started.wait (5000));

    // The message thread waits here, pumping nothing, while the worker wants its lock.
    EXPECT_TRUE (worker.stopThread (5000));
}
} // namespace norvo
