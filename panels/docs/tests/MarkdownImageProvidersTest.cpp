/*
 * Runs the image providers, link resolvers, icon providers and snapshot code blocks of the
 * markdown parser against real files in a temporary folder and a small HTTP server in the same
 * process. Most tests write known pictures or pages, ask a provider or resolver for a link at a
 * given width, and compare the size and single pixels of what comes back. The web tests depend on
 * the message loop: a first request returns a null image, the download runs in the background, and
 * its end is seen only once the loop is pumped. The icon tests share one process-wide factory
 * list, so they count living instances to follow its lifetime.
 */
#include "tests/support/MessageLoop.h"
#include "tests/support/TestHttpServer.h"
#include "ui/docs/markdown/MarkdownCodeComponent.h"
#include "panels/docs/MarkdownHooks.h"
#include "ui/docs/markdown/MarkdownImage.h"
#include "ui/docs/markdown/MarkdownImageProviders.h"
#include "ui/docs/markdown/MarkdownLinkResolvers.h"
#include "ui/docs/markdown/MarkdownRenderer.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using P = MarkdownParser;

// Encodes a plain orange picture as a complete PNG in memory. Tests tell pictures apart by size
// alone, and the orange lets a later pixel check prove that the picture itself was drawn.
juce::MemoryBlock pngBytes (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    img.clear (img.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (img, out);
    return out.getMemoryBlock();
}

// Owns a folder on disk for the length of a test. The member initialiser picks an unused name
// before the constructor body creates the folder. Tests declare it first, so it is destroyed last,
// after the providers and servers declared below it.
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("markdown-images");
};

// Counts every notice, whatever result it carries. A test can set the counter back to 0 after its
// own parse, so that only later notices show.
struct CountingListener : public MarkdownRenderer::Listener
{
    void markdownWasParsed (const juce::Result&) override { ++calls; }
    int calls = 0;
};

// Compares the whole request target, so a repeated fetch of the same path adds up and a value of 1
// proves that a picture was fetched exactly once.
int requestsFor (const brindle::test::TestHttpServer& server, const juce::String& path)
{
    int n = 0;

    for (const auto& r : server.getRequests())
        n += r.target == path ? 1 : 0;

    return n;
}

// Knows one icon, "box", a square with a hole in the middle; counts its living instances.
struct BoxIcons : public PathFactory
{
    BoxIcons() { ++alive; }
    ~BoxIcons() override { --alive; }

    // An unknown name gives an empty path, which is how a factory says that it has no such icon.
    juce::Path createPath (const juce::String& name) override
    {
        juce::Path p;

        if (name == "box")
        {
            p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
            p.addRectangle (4.0f, 4.0f, 2.0f, 2.0f);
            // Both rectangles run in the same direction, so non-zero winding would fill the inner
            // one too. With the even-odd rule a point inside both is crossed twice and stays
            // clear, which makes the hole from 4 to 6.
            p.setUsingNonZeroWinding (false);
        }

        return p;
    }

    // Shared by all instances, so a test can see how many icon lists exist without reaching into
    // the provider.
    static inline int alive = 0;
};
} // namespace

TEST (MarkdownImageProviderTest, TheBaseDrawsAnEmptyPlaceholderOfTheWidth)
{
    P parser ("");
    P::ImageProvider base (&parser);

    // The link is empty on purpose: the base class looks nothing up and needs only the width. The
    // height stays 40 at any width tested here.
    const auto img = base.getImage ({}, 300.0f);
    ASSERT_TRUE (img.isValid());
    EXPECT_EQ (img.getBounds(), juce::Rectangle<int> (0, 0, 300, 40));
    // The left edge at half height belongs to the black border, while the point five pixels in
    // lies on the grey fill.
    EXPECT_EQ (img.getPixelAt (0, 20), juce::Colours::black);
    EXPECT_EQ (img.getPixelAt (5, 5), juce::Colour (0xFF808080));

    // The word darkens some pixels in the middle and none near the ends.
    int dark = 0;

    // The fill of 0x80 has a brightness of about 0.5 and so stays above the 0.4 mark. Only the
    // darker pixels of the lettering count in this block of 100 by 20 pixels.
    for (int x = 100; x < 200; ++x)
        for (int y = 10; y < 30; ++y)
            dark += img.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;

    EXPECT_GT (dark, 20);
    EXPECT_TRUE (base.getImage ({}, 0.0f).isNull());
}

TEST (MarkdownImageProviderTest, TheLinkSizeNarrowsTheWidth)
{
    struct Case
    {
        const char* extra;
        float expected;
    };

    // The available width is 400. A percentage is taken of it (50% gives 200), a pixel size is
    // capped by it (600px gives 400), and a bare number reads as pixels. No size at all keeps the
    // width, whereas zero or a word that is no number brings it to 0.
    const Case cases[] = { { "50%", 200.0f }, { "600px", 400.0f }, { "120px", 120.0f }, { "300", 300.0f }, { "", 400.0f }, { "0", 0.0f }, { "wide", 0.0f } };

    for (const auto& c : cases)
    {
        DocumentationLink l;
        l.extraString = c.extra;
        // The width goes in by reference and comes out changed, so each case needs its own fresh
        // value.
        float w = 400.0f;
        P::ImageProvider::applyLinkWidth (l, w);
        EXPECT_FLOAT_EQ (w, c.expected) << c.extra;
    }
}

TEST (MarkdownImageProviderTest, FileImagesAreNarrowedNeverWidenedAndStayInsideTheRoot)
{
    TempFolder t;
    const auto root = t.folder.getChildFile ("docs");
    root.getChildFile ("images").createDirectory();
    // At 300 pixels this picture shrinks to 300 by 150, while the 100 pixel one below keeps its
    // own size because bitmaps are not enlarged.
    const auto bigBytes = pngBytes (1000, 500);
    root.getChildFile ("images/big.png").replaceWithData (bigBytes.getData(), bigBytes.getSize());
    const auto small = pngBytes (100, 50);
    root.getChildFile ("images/small.png").replaceWithData (small.getData(), small.getSize());
    // A valid picture one level above the root. Since it could be decoded, a null image for the
    // links that climb to it comes from the root check and not from a bad file.
    t.folder.getChildFile ("secret.png").replaceWithData (small.getData(), small.getSize());

    // A GIF is refused by the decoder, whatever its extension says.
    const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    // The data holds zero bytes, so its length has to come from the array size and not from a
    // string function. The subtracted one is the terminator that the literal adds.
    root.getChildFile ("images/anim.png").replaceWithData (gif, sizeof (gif) - 1);

    P parser ("");
    P::FileBasedImageProvider provider (&parser, root);

    const auto big = provider.getImage ({ root, "/images/big.png" }, 300.0f);
    EXPECT_EQ (big.getBounds(), juce::Rectangle<int> (0, 0, 300, 150));
    EXPECT_EQ (provider.getImage ({ root, "/images/small.png" }, 300.0f).getWidth(), 100);
    // The size after the colon is split from the file name before the lookup: half of 400 leaves
    // 200 pixels.
    EXPECT_EQ (provider.getImage ({ root, "/images/big.png:50%" }, 400.0f).getWidth(), 200);
    EXPECT_TRUE (provider.getImage ({ root, "/images/anim.png" }, 300.0f).isNull());
    EXPECT_TRUE (provider.getImage ({ root, "/images/missing.png" }, 300.0f).isNull());
    // One link climbs from a relative path and the next from a path that starts at the root, so
    // both ways of writing it are covered.
    EXPECT_TRUE (provider.getImage ({ root, "../secret.png" }, 300.0f).isNull());
    EXPECT_TRUE (provider.getImage ({ root, "/../secret.png" }, 300.0f).isNull());
}

TEST (MarkdownImageProviderTest, SvgFilesAreDrawnAtTheWidthButNeverBelowTenPixels)
{
    TempFolder t;
    const auto root = t.folder;
    root.getChildFile ("wide.svg").replaceWithText (R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect x="0" y="0" width="100" height="50" fill="#ff0000"/></svg>)");
    root.getChildFile ("flat.svg").replaceWithText (R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"></svg>)");

    struct Case
    {
        const char* link;
        float width;
        // An empty rectangle stands for a null image, because a null image reports empty bounds.
        juce::Rectangle<int> expected;
    };

    // A drawing has no fixed resolution, so it is enlarged where a bitmap is not: 100 by 50
    // becomes 300 by 150. A width of 4, or a link size of 0, is raised to 10, which gives 10 by 5.
    // A drawing without any area has no aspect to scale by and yields nothing.
    const Case cases[] = { { "/wide.svg", 300.0f, { 0, 0, 300, 150 } }, { "/wide.svg", 4.0f, { 0, 0, 10, 5 } }, { "/wide.svg:50%", 300.0f, { 0, 0, 150, 75 } }, { "/wide.svg:0", 300.0f, { 0, 0, 10, 5 } }, { "/flat.svg", 300.0f, {} }, { "/missing.svg", 300.0f, {} } };

    P parser ("");
    P::FileBasedImageProvider provider (&parser, root);

    for (const auto& c : cases)
    {
        const auto img = provider.getImage ({ root, c.link }, c.width);
        EXPECT_EQ (img.getBounds(), c.expected) << c.link << " at " << c.width;

        if (img.isValid())
        {
            // The red rectangle covers the entire drawing, so a red centre shows that the content
            // was scaled along with the image.
            EXPECT_EQ (img.getPixelAt (img.getWidth() / 2, img.getHeight() / 2), juce::Colours::red) << c.link;
        }
    }
}

TEST (MarkdownImageProviderTest, NoPictureIsLargerThanTheBoundWhateverItsAspectOrTheWidthAsked)
{
    TempFolder t;
    const auto root = t.folder;
    // The height is a million times the width. At 600 pixels wide it would be 600 million high, so
    // the height is cut to the bound and the width, then far below one pixel, is held at 1.
    root.getChildFile ("tall.svg").replaceWithText (R"(<svg xmlns="http://www.w3.org/2000/svg" width="0.001" height="1000"><rect x="0" y="0" width="0.001" height="1000" fill="#ff0000"/></svg>)");
    root.getChildFile ("wide.svg").replaceWithText (R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect x="0" y="0" width="100" height="50" fill="#ff0000"/></svg>)");
    P::GlobalPathProvider::registerFactory ("Box icons", [] { return std::make_unique<BoxIcons>(); });

    P parser ("");
    P::FileBasedImageProvider files (&parser, root);
    P::ImageProvider placeholder (&parser);
    P::GlobalPathProvider icons (&parser);
    // Expected sizes are written in terms of the bound, so the cases still hold when its value
    // changes.
    constexpr auto limit = P::ImageProvider::maxPictureSide;

    struct Case
    {
        const char* what;
        // Kept as a function so that each picture is made inside the loop. The captured providers
        // must therefore outlive the table.
        std::function<juce::Image()> make;
        juce::Rectangle<int> expected;
    };

    // A drawing keeps its aspect: too tall for the bound, it is narrowed.
    const Case cases[] = {
        { "a drawing 0.001 wide and 1000 high at 600 px", [&] { return files.getImage ({ root, "/tall.svg" }, 600.0f); }, { 1, limit } },
        { "a drawing at a million pixels", [&] { return files.getImage ({ root, "/wide.svg" }, 1.0e6f); }, { limit, limit / 2 } },
        { "the placeholder at a million pixels", [&] { return placeholder.getImage ({}, 1.0e6f); }, { limit, 40 } },
        { "an icon at a million pixels", [&] { return icons.getImage (DocumentationLink ({}, "/images/icon_box"), 1.0e6f); }, { limit, limit } },
        { "the placeholder at no real width", [&] { return placeholder.getImage ({}, std::numeric_limits<float>::quiet_NaN()); }, {} },
    };

    // The last case passes a width that is not a number. Every ordered comparison with it is
    // false, so a check for a width of zero or less would not catch it.
    for (const auto& c : cases)
        EXPECT_EQ (c.make().getBounds(), c.expected) << c.what;
}

TEST (MarkdownImageProviderTest, CacheFilesKeepHostsApartAndStayInsideTheFolder)
{
    TempFolder t;
    P parser ("");
    P::URLImageProvider provider (&parser, t.folder.getChildFile ("web"));
    const auto cache = t.folder.getChildFile ("web");
    // Only the parent folder existed until now, so the provider itself has to create its cache
    // folder on construction.
    EXPECT_TRUE (cache.isDirectory());

    // Both addresses share the same path and differ only in the host. A cache file named by path
    // alone would show the picture of one site for the other.
    const auto a = provider.getCacheFile (juce::URL ("https://one.example/img/logo.png"));
    const auto b = provider.getCacheFile (juce::URL ("https://two.example/img/logo.png"));
    EXPECT_NE (a, b);
    EXPECT_TRUE (a.isAChildOf (cache));

    // The parent steps appear plainly, in percent-encoded form and in place of the host.
    for (const auto* text : { "https://one.example/../../x.png", "https://one.example/a/%2e%2e/%2e%2e/x.png", "https://../x.png" })
    {
        const auto f = provider.getCacheFile (juce::URL (text));
        // An empty file means that the provider refuses to cache the address, which is as good an
        // answer here as a file below the folder.
        EXPECT_TRUE (f == juce::File() || f.isAChildOf (cache)) << text << " " << f.getFullPathName();
    }
}

TEST (MarkdownImageProviderTest, AWebImageIsFetchedOnceInTheBackgroundAndAFailureIsTriedAgain)
{
    TempFolder t;
    brindle::test::TestHttpServer server (false);
    server.addFile ("/pic.png", pngBytes (1000, 500));

    // One link has a picture behind it and the other answers 404, so success and failure go
    // through the same layout.
    MarkdownRenderer r ("![pic](" + server.url ("/pic.png") + ")\n\n![gone](" + server.url ("/gone.png") + ")\n\n");
    auto* provider = new P::URLImageProvider (&r, t.folder);
    // The renderer takes ownership, and the raw pointer kept beside it is good only while the
    // renderer holds this provider. It is set before the parse so that the images are asked for
    // through it.
    r.setImageProvider (std::unique_ptr<P::ImageProvider> (provider));
    CountingListener listener;
    r.addListener (&listener);
    r.parse();

    // Nothing blocks: the first layout shows the placeholders.
    const auto before = r.getHeightForWidth (300.0f, false);
    // The layout above is what asked for the pictures, so the downloads must already be under way.
    // The counter is then cleared to leave out the notice of the first parse.
    ASSERT_TRUE (provider->isDownloading());
    listener.calls = 0;

    // The end of a download is handed to the message thread, so a plain sleep here would never see
    // it finish.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! provider->isDownloading(); }, 8000));
    EXPECT_GE (listener.calls, 1);
    // The placeholder is 40 high and the real picture 150 at this width, so the page has to grow
    // once it has been laid out again.
    EXPECT_GT (r.getTotalHeight(), before);

    const DocumentationLink pic ({}, server.url ("/pic.png"));
    const DocumentationLink gone ({}, server.url ("/gone.png"));
    EXPECT_EQ (provider->getImage (pic, 300.0f).getBounds(), juce::Rectangle<int> (0, 0, 300, 150));
    // Layouts and the direct call above all asked for this picture, yet a single request reached
    // the server.
    EXPECT_EQ (requestsFor (server, "/pic.png"), 1);

    // The 404 left nothing behind, so the next request goes out again.
    EXPECT_FALSE (provider->getCacheFile (juce::URL (server.url ("/gone.png"))).exists());
    // The layout that follows a finished download may ask for the missing picture again, so the
    // exact count is not fixed. The check below compares with this value instead.
    const auto goneBefore = requestsFor (server, "/gone.png");
    ASSERT_GE (goneBefore, 1);
    // The call returns a null image and, as a side effect, starts the next attempt.
    EXPECT_TRUE (provider->getImage (gone, 300.0f).isNull());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! provider->isDownloading(); }, 8000));
    EXPECT_EQ (requestsFor (server, "/gone.png"), goneBefore + 1);
    EXPECT_EQ (requestsFor (server, "/pic.png"), 1);

    // Another provider over the same folder, as the next instance has, reads the kept file.
    P other ("");
    // It starts with nothing in memory. Getting the picture on the first call, with no pumping of
    // the loop, shows that it came from the folder.
    P::URLImageProvider fresh (&other, t.folder);
    EXPECT_EQ (fresh.getImage (pic, 300.0f).getBounds(), juce::Rectangle<int> (0, 0, 300, 150));
    EXPECT_FALSE (fresh.isDownloading());
    EXPECT_EQ (requestsFor (server, "/pic.png"), 1);
}

TEST (MarkdownImageProviderTest, AWebPicturePastTheLimitIsNotKept)
{
    TempFolder t;
    brindle::test::TestHttpServer server (false);

    // A whole picture with padding behind it, which the decoder would read.
    auto bytes = pngBytes (10, 10);
    // The flag fills the block with zeros. Together with the small picture the answer exceeds
    // 20000 bytes, twice the limit set below, while the picture alone would fit easily.
    const juce::MemoryBlock padding (20000, true);
    bytes.append (padding.getData(), padding.getSize());
    server.addFile ("/huge.png", bytes);

    P parser ("");
    P::URLImageProvider provider (&parser, t.folder);
    // Set before the first request, since that request starts the download that has to obey it.
    provider.maxPictureBytes = 10000;
    const DocumentationLink link ({}, server.url ("/huge.png"));
    EXPECT_TRUE (provider.getImage (link, 300.0f).isNull());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! provider.isDownloading(); }, 8000));

    // The name can be worked out whether or not the file exists. Both it and its neighbour ending
    // in .part have to be absent, so no partial data remains either.
    const auto kept = provider.getCacheFile (juce::URL (server.url ("/huge.png")));
    EXPECT_FALSE (kept.exists());
    EXPECT_FALSE (juce::File (kept.getFullPathName() + ".part").exists());
    EXPECT_EQ (requestsFor (server, "/huge.png"), 1);
}

// The server holds its answers until released: asking for a picture returns while it waits,
// and a provider that goes stops its downloads where they wait.
TEST (MarkdownImageProviderTest, AWebImageConnectsOffTheMessageThreadAndStopsWhenItsProviderGoes)
{
    TempFolder t;
    brindle::test::TestHttpServer server (false);
    // The last argument makes the server hold its answer until it is released.
    server.addFile ("/held.png", pngBytes (100, 50), true);

    P parser ("");
    auto provider = std::make_unique<P::URLImageProvider> (&parser, t.folder);
    const DocumentationLink link ({}, server.url ("/held.png"));
    EXPECT_TRUE (provider->getImage (link, 300.0f).isNull());
    // With no answer given yet, the call above cannot have waited for the server.
    EXPECT_EQ (server.answeredHeldRequests.load(), 0);
    EXPECT_TRUE (provider->isDownloading());

    // Waits until the request has arrived, so that the provider is destroyed in the middle of a
    // download and not before it has connected.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return server.heldRequests.load() == 1; }, 8000));
    // Worked out now, because the provider that maps addresses to files is gone after the next
    // line.
    const auto kept = provider->getCacheFile (juce::URL (server.url ("/held.png")));
    provider.reset();
    // Still no answer: the destructor came back although the server was holding the request, so it
    // must have cut the download short.
    EXPECT_EQ (server.answeredHeldRequests.load(), 0);
    EXPECT_FALSE (kept.exists());
    EXPECT_FALSE (juce::File (kept.getFullPathName() + ".part").exists());
}

// A page of many web pictures downloads a few at a time, the rest in the order asked.
TEST (MarkdownImageProviderTest, AtMostAFewWebImagesDownloadAtOnceAndEveryOneArrives)
{
    TempFolder t;
    brindle::test::TestHttpServer server (false);
    // Three more than may run at once, so some have to wait for a free place whatever the maximum
    // is.
    constexpr int numPictures = P::URLImageProvider::maxDownloads + 3;

    // Each picture has its own width of 10 plus its index, so one stored under the name of another
    // would show.
    for (int i = 0; i < numPictures; ++i)
        server.addFile ("/p" + juce::String (i) + ".png", pngBytes (10 + i, 10), true);

    P parser ("");
    P::URLImageProvider provider (&parser, t.folder);

    for (int i = 0; i < numPictures; ++i)
        EXPECT_TRUE (provider.getImage (DocumentationLink ({}, server.url ("/p" + juce::String (i) + ".png")), 300.0f).isNull());

    // The excess requests are queued and not counted as running. The wait below then proves that
    // the running ones really reached the server.
    EXPECT_EQ (provider.getNumRunningDownloads(), P::URLImageProvider::maxDownloads);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return server.heldRequests.load() == P::URLImageProvider::maxDownloads; }, 8000));
    // Must come before the next wait, which could not end while the answers are held. This one
    // signal also has to serve the three pictures whose requests go out later.
    server.releaseHeld.signal();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! provider.isDownloading(); }, 8000));

    for (int i = 0; i < numPictures; ++i)
    {
        const auto path = "/p" + juce::String (i) + ".png";
        // All pictures are narrower than 300, so they come back unscaled and the width names the
        // picture.
        EXPECT_EQ (provider.getImage (DocumentationLink ({}, server.url (path)), 300.0f).getWidth(), 10 + i) << path;
        EXPECT_EQ (requestsFor (server, path), 1) << path;
    }
}

// A provider that goes while its download waits for the server, or after the download ended but
// before its end reached the message thread, leaves no part file and no broken picture; a fresh
// provider over the same folder has the picture, fetching it only when it was not yet whole.
TEST (MarkdownImageProviderTest, AProviderDeletedDuringADownloadOrBeforeItsEndArrivesLeavesOnlyWholePictures)
{
    // The held case deletes the provider before any data arrives. The other lets the file be
    // completed first, so only the news of its end is still on the way.
    const struct
    {
        const char* name;
        bool held;
    } cases[] = { { "while the server holds the answer", true }, { "once the picture is written", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder t;
        brindle::test::TestHttpServer server (false);
        server.addFile ("/pic.png", pngBytes (1000, 500), c.held);
        const DocumentationLink pic ({}, server.url ("/pic.png"));

        P parser ("");
        auto provider = std::make_unique<P::URLImageProvider> (&parser, t.folder);
        const auto kept = provider->getCacheFile (juce::URL (server.url ("/pic.png")));
        const juce::File part (kept.getFullPathName() + ".part");
        EXPECT_TRUE (provider->getImage (pic, 300.0f).isNull());
        ASSERT_TRUE (provider->isDownloading());

        // The message thread pumps nothing here, so an ended download's news stays queued.
        const auto until = juce::Time::getMillisecondCounter() + 8000;

        // Polls with a sleep and not with the message loop. Pumping would deliver the end of the
        // download and destroy the very state that the second case needs.
        while ((c.held ? server.heldRequests.load() == 0 : ! kept.existsAsFile()) && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (2);

        ASSERT_TRUE (c.held ? server.heldRequests.load() > 0 : kept.existsAsFile());

        // Deleted before the server is released, so in the held case the download is still waiting
        // at this moment.
        provider = nullptr;
        server.releaseHeld.signal();
        // Gives any news still queued for the deleted provider a chance to be delivered. It must
        // find its receiver gone without touching it.
        brindle::test::runMessageLoopFor (50);

        EXPECT_FALSE (part.exists());
        EXPECT_EQ (kept.existsAsFile(), ! c.held);

        P other ("");
        P::URLImageProvider fresh (&other, t.folder);
        // Taken after the first provider is gone, so the final comparison counts only what the
        // fresh one sends: one request after the held case, none when the file was already whole.
        const auto requestsBefore = requestsFor (server, "/pic.png");

        if (c.held)
        {
            EXPECT_TRUE (fresh.getImage (pic, 300.0f).isNull());
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! fresh.isDownloading(); }, 8000));
        }

        EXPECT_EQ (fresh.getImage (pic, 300.0f).getBounds(), juce::Rectangle<int> (0, 0, 300, 150));
        EXPECT_EQ (requestsFor (server, "/pic.png"), requestsBefore + (c.held ? 1 : 0));
    }
}

TEST (MarkdownLinkResolverTest, FilesLoadWithPlainLineEndsAndFoldersListWhatTheyHold)
{
    TempFolder t;
    const auto root = t.folder;
    // Written with carriage returns, which the resolver has to remove, so that the parser sees the
    // same text whatever system saved the page.
    root.getChildFile ("page.md").replaceWithText ("# Page\r\n\r\nText\r\n");
    const auto guide = root.getChildFile ("guide");
    guide.createDirectory();
    // Created in reverse order, so a list in the right order cannot come from the order of
    // writing. The number prefixes decide it.
    guide.getChildFile ("02-intro.md").replaceWithText ("# Intro\n");
    guide.getChildFile ("01-Start.md").replaceWithText ("# Start\n");
    guide.getChildFile ("README.md").replaceWithText ("");
    const auto other = root.getChildFile ("my-first-steps");
    other.createDirectory();
    other.getChildFile ("Readme.md").replaceWithText ("The readme");

    P::FileLinkResolver files (root);
    // The link carries no extension; the resolver finds page.md by itself.
    EXPECT_EQ (files.getContent ({ root, "/page" }), "# Page\n\nText\n");
    EXPECT_EQ (files.getContent ({ root, "/missing" }), "");
    // An empty string means that this resolver has no answer. A web address gets it too, even
    // though its path ends like a local page.
    EXPECT_EQ (files.getContent ({ root, "https://example.org/page" }), "");

    P::FolderTocCreator toc (root);
    // The folder resolver leaves links to pages alone and answers for folders only. A folder with
    // text in its readme, whatever the case of the file name, is answered with that text.
    EXPECT_EQ (toc.getContent ({ root, "/page" }), "");
    EXPECT_EQ (toc.getContent ({ root, "/my-first-steps" }), "The readme");

    // The empty readme gives no page of its own, and the list leaves it out.
    const auto page = toc.getContent ({ root, "/guide" });
    auto lines = juce::StringArray::fromLines (page);
    lines.removeEmptyStrings();
    // One heading and two entries. The empty README.md would make a fourth line if it were listed.
    ASSERT_EQ (lines.size(), 3) << page;
    EXPECT_EQ (lines[0], "## Content of Guide  ");
    // The first letter is left out of the search, so the check does not depend on how the entry is
    // capitalised.
    EXPECT_TRUE (lines[1].contains ("tart")) << page;
    EXPECT_TRUE (lines[2].contains ("ntro")) << page;

    // A second resolver of a kind the parser holds is dropped.
    P parser ("");
    parser.setLinkResolver (std::make_unique<P::FileLinkResolver> (root));
    // Its root differs on purpose. If it replaced the first one, the page asked for at the end
    // would not be found.
    parser.setLinkResolver (std::make_unique<P::FileLinkResolver> (guide));
    parser.setLinkResolver (std::make_unique<P::FolderTocCreator> (root));
    // Two kinds were added here, so the third resolver is one the parser held from the start. The
    // file resolver still comes first.
    EXPECT_EQ (parser.getNumLinkResolvers(), 3);
    EXPECT_EQ (parser.getLinkResolver (0)->getId().toString(), "FileLinkResolver");
    EXPECT_EQ (parser.getLinkResolver (0)->getContent ({ root, "/page" }), "# Page\n\nText\n");
}

TEST (MarkdownIconProviderTest, IconsComeFromTheSharedFactoriesInASquareOfTheWidth)
{
    P::GlobalPathProvider::registerFactory ("Box icons", [] { return std::make_unique<BoxIcons>(); });
    P parser ("");
    // Registering stores only the means to make a factory; none is built before a provider needs
    // the list.
    EXPECT_EQ (BoxIcons::alive, 0);

    {
        auto first = std::make_unique<P::GlobalPathProvider> (&parser);
        P::GlobalPathProvider second (&parser);
        EXPECT_EQ (BoxIcons::alive, 1) << "one list for every provider";

        struct Case
        {
            const char* link;
            float width;
            int side;
        };

        // The side follows the link size (half of 40 is 20) but is never below 10. An unknown
        // icon, a name without the icon prefix and a web address all give no image.
        const Case cases[] = { { "/images/icon_box", 40.0f, 40 }, { "/images/icon_box:50%", 40.0f, 20 }, { "/images/icon_box:12px", 40.0f, 12 }, { "/images/icon_box", 4.0f, 10 }, { "/images/icon_unknown", 40.0f, 0 }, { "/images/box.png", 40.0f, 0 }, { "https://example.org/images/icon_box", 40.0f, 0 } };

        for (const auto& c : cases)
        {
            const auto img = second.getImage (DocumentationLink ({}, c.link), c.width);
            EXPECT_EQ (img.isValid() ? img.getWidth() : 0, c.side) << c.link;

            if (img.isValid())
            {
                // At a side of 10 the hole spans 4 to 6 and the middle is 5; at 40 it spans 16 to
                // 24 and the middle is 20. The point at x 1 on the same row lies in the solid
                // part.
                const auto mid = c.side / 2;
                EXPECT_EQ (img.getHeight(), c.side) << c.link;
                EXPECT_EQ (img.getPixelAt (1, mid), juce::Colour (0xFF424242)) << c.link;
                EXPECT_EQ (img.getPixelAt (mid, mid).getAlpha(), 0) << c.link << ": the hole stays clear";
            }
        }

        // The provider that created the list goes first, and the other must still be able to draw
        // from it.
        first.reset();
        EXPECT_EQ (BoxIcons::alive, 1);
        EXPECT_TRUE (second.getImage (DocumentationLink ({}, "/images/icon_box"), 20.0f).isValid());
    }

    EXPECT_EQ (BoxIcons::alive, 0) << "the last provider deletes the list";

    // A factory kind registered while providers live reaches them at once, and only once.
    P::GlobalPathProvider provider (&parser);
    // The kind already has this name from the top of the test, so registering it again must not
    // add a second instance to the list in use.
    P::GlobalPathProvider::registerFactory ("Box icons", [] { return std::make_unique<BoxIcons>(); });
    EXPECT_EQ (BoxIcons::alive, 1);
}

TEST (MarkdownIconProviderTest, AHeadlineShowsItsIconBeforeItsTextOrNoIconAtAll)
{
    P::GlobalPathProvider::registerFactory ("Box icons", [] { return std::make_unique<BoxIcons>(); });

    // Carried from the first round to the second: the headline without an icon runs first and
    // gives the text position that the other is measured against.
    float plainTextX = -1.0f;

    for (const auto known : { false, true })
    {
        // White text keeps the headline apart from the dark icon colour in the pixel checks below.
        P::StyleData style;
        style.headlineColour = juce::Colours::white;
        MarkdownRenderer r ("");
        // Has to be in place before the text is set, because the parse looks up the icon.
        r.setImageProvider (std::make_unique<P::GlobalPathProvider> (&r));
        r.setStyleData (style);
        r.setNewText (juce::String ("## ![](/images/icon_") + (known ? "box" : "unknown") + ") Title\n\n");
        auto* h = dynamic_cast<P::Headline*> (r.getElements()[0]);
        ASSERT_NE (h, nullptr);
        const auto height = h->getHeightForWidth (400.0f);

        // The search is used as a ruler: its result is the rectangle of the found word, which
        // tells where the text starts.
        h->searchInContent ("Title");
        ASSERT_EQ (h->searchResults.size(), 1);
        const auto textX = h->searchResults[0].getX();

        if (! known)
        {
            EXPECT_FALSE (h->icon.isValid()) << "no placeholder box for an icon nobody has";
            plainTextX = textX;
            continue;
        }

        ASSERT_TRUE (h->icon.isValid());
        const auto side = h->icon.getWidth();
        EXPECT_EQ (h->icon.getHeight(), side);
        // The bottom margin is part of the headline's height but not of its text. One pixel of
        // tolerance covers the rounding to a whole image size.
        EXPECT_NEAR ((float) side, height - h->bottomMargin, 1.0f) << "as high as the text";
        // The text moves right by the width of the icon and a gap of 10.
        EXPECT_FLOAT_EQ (textX, plainTextX + (float) side + 10.0f);

        juce::Image img (juce::Image::ARGB, 400, (int) height, true);
        {
            juce::Graphics g (img);
            h->draw (g, { 0.0f, 0.0f, 400.0f, height });
        }

        // The icon starts 5 pixels from the left, so x 6 is just inside its solid edge and 5 plus
        // half the side is its centre.
        EXPECT_EQ (img.getPixelAt (6, side / 2), juce::Colour (0xFF424242));
        EXPECT_EQ (img.getPixelAt (5 + side / 2, side / 2).getAlpha(), 0) << "the icon's hole";
    }
}

TEST (MarkdownIconProviderTest, MessageBoxesDrawModuleIconsOnceTheHooksAreInstalled)
{
    // Connects the display type used below to the real renderer, which the cast a few lines down
    // relies on.
    MarkdownHooks::install();
    auto display = MarkdownDisplay::create ("![gain](/images/icon_gain:24px)");
    ASSERT_NE (display, nullptr);
    auto* renderer = dynamic_cast<MarkdownRenderer*> (display.get());
    ASSERT_NE (renderer, nullptr);

    // The link asks for 24 pixels, so the available 300 do not matter: the height is the icon plus
    // the top margin of the element.
    EXPECT_FLOAT_EQ (display->getHeightForWidth (300.0f), 24.0f + renderer->getElements()[0]->getTopMargin());
    auto* image = dynamic_cast<P::ImageElement*> (renderer->getElements()[0]);
    ASSERT_NE (image, nullptr);
    EXPECT_EQ (image->img.getBounds(), juce::Rectangle<int> (0, 0, 24, 24));

    int dark = 0;

    // Counts only the exact icon colour. The placeholder is grey, black and in between, so it
    // could not be mistaken for an icon.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            dark += image->img.getPixelAt (x, y) == juce::Colour (0xFF424242) ? 1 : 0;

    EXPECT_GT (dark, 20) << "the module icon, not the grey placeholder";
}

TEST (MarkdownSnapshotCodeTest, AFloatingTileBlockCanShowThePictureOfItsTile)
{
    TempFolder t;
    const auto png = pngBytes (300, 120);
    t.folder.getChildFile ("images").createDirectory();
    // The file name joins the block type and the tile type in lower case, so "Keyboard" in the
    // code leads to keyboard here.
    t.folder.getChildFile ("images/floating-tile_keyboard.png").replaceWithData (png.getData(), png.getSize());

    const juce::String code = "{\n  \"Type\": \"Keyboard\"\n}";
    P p ("```floating-tile\n" + code + "\n```\n\n");
    p.setImageProvider (std::make_unique<P::FileBasedImageProvider> (&p, t.folder));
    p.parse();
    auto* block = dynamic_cast<P::CodeBlock*> (p.getElements()[0]);
    ASSERT_NE (block, nullptr);
    EXPECT_FALSE (block->useSnapshot) << "the code view is the default";

    // Links name their pages and pictures in lower case.
    const auto imageHtml = juce::String ("<p><img src=\"images/floating-tile_keyboard.png\"></img>\n</p>\n");
    // The HTML shows the picture although the snapshot switch is still off; that switch concerns
    // the component, the image links and the search below.
    EXPECT_EQ (block->generateHtml(), imageHtml);
    EXPECT_TRUE (P::CodeBlock::createCodeHtml (P::CodeBlock::FloatingTile, "{}").startsWith ("<pre><code class=\"language-javascript line-numbers\">"));

    juce::Array<DocumentationLink> links;
    block->addImageLinks (links);
    EXPECT_TRUE (links.isEmpty());

    block->useSnapshot = true;
    auto* snapshot = dynamic_cast<SnapshotMarkdownCodeComponent*> (block->createComponent (600));
    ASSERT_NE (snapshot, nullptr);
    // The picture is 300 wide and is not stretched to the 600 available, so it keeps its height of
    // 120. The block adds 20 to that.
    EXPECT_EQ (snapshot->getPreferredHeight(), 120);
    EXPECT_FLOAT_EQ (block->getHeightForWidth (600.0f), 140.0f);
    EXPECT_FALSE (snapshot->getEditor().isVisible());
    EXPECT_FALSE (snapshot->getExpandButton().isVisible());

    block->addImageLinks (links);
    ASSERT_EQ (links.size(), 1);
    EXPECT_EQ (links[0].toString (DocumentationLink::Path), "/images/floating-tile_keyboard.png");

    juce::Image img (juce::Image::ARGB, 600, 140, true);
    {
        juce::Graphics g (img);
        snapshot->paintEntireComponent (g, false);
    }

    EXPECT_EQ (img.getPixelAt (10, 10), juce::Colours::orange);
    // Just right of the 300 pixel picture, where the component must leave the background clear.
    EXPECT_EQ (img.getPixelAt (310, 10).getAlpha(), 0);

    block->searchInContent ("Keyboard");
    EXPECT_TRUE (block->searchResults.isEmpty()) << "the picture shows no code";

    // Without a picture, or without a type, the snapshot keeps a small empty box.
    for (const auto* missing : { "{\"Type\": \"Unknown\"}", "{}" })
    {
        // The first text names a tile with no picture in the folder, the second names no tile at
        // all.
        SnapshotMarkdownCodeComponent none (P::CodeBlock::FloatingTile, missing, &p, 18.0f);
        EXPECT_EQ (none.getPreferredHeight(), SnapshotMarkdownCodeComponent::minHeight) << missing;
    }

    // A block nested deeper than the reader follows names no picture.
    EXPECT_FALSE (SnapshotMarkdownCodeComponent::getSnapshotLink (juce::String::repeatedString ("[", 100000)).isValid());
}
} // namespace norvo
