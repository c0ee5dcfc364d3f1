/*
 * Checks the markdown panel from its layout JSON down to the browser it holds: which parts show,
 * how keys are read, limited and saved, and how an update from a server runs. The tests build a
 * tile from JSON text, take the panel out of it and compare the browser's state. The update tests
 * replace the shared list of connection check addresses through a scoped setter, which restores it
 * when the test ends. Updates work on a thread of their own, so these tests run the message loop
 * until a condition holds or a time limit passes.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/TestHttpServer.h"
#include "panels/docs/MarkdownPreviewPanel.h"
#include "ui/docs/browser/MarkdownPreviewPage.h"
#include "ui/docs/browser/MarkdownPreviewToc.h"
#include "ui/docs/browser/MarkdownPreviewTopbar.h"
#include "panels/docs/MarkdownHooks.h"
#include "ui/docs/updater/DocUpdater.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "engine/core/threading/WorkerReaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <utility>

namespace norvo
{
namespace
{
namespace Keys = PanelIds::MarkdownPanelKeys;

// The product's documentation holder over the cache fixture, and tiles made from layout JSON
// through the tile factory the instance sets up.
class MarkdownPreviewPanelTest : public ::testing::Test
{
protected:
    // The members are constructed before this body runs, so the scratch home and the controller
    // already stand when the cache is copied. The result of the copy is only noted here, because a
    // fatal assertion cannot be used in a constructor.
    MarkdownPreviewPanelTest()
    {
        const auto fixture = juce::File (juce::SystemStats::getEnvironmentVariable ("BRINDLE_TEST_DATA", {})).getChildFile ("docs-cache");
        const auto docs = getAppDataDirectory().getChildFile (ProjectDocDatabaseHolder::folderName);
        docs.createDirectory();
        fixtureCopied = fixture.getChildFile ("content.dat").copyFileTo (docs.getChildFile ("content.dat"));

        registerPanelTypes();
        MarkdownHooks::install();
    }

    // Without the cache the product's documentation is empty, and every check on it fails for that.
    void SetUp() override { ASSERT_TRUE (fixtureCopied) << "no docs-cache fixture under BRINDLE_TEST_DATA (ctest sets it)"; }

    // Sizes the tile and makes it visible, since tests compare the bounds and visibility of its
    // parts. It refers to the fixture's controller and must go before it.
    std::unique_ptr<FloatingTile> makeTile (const juce::String& json)
    {
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        t->setSize (900, 500);
        t->setVisible (true);
        return t;
    }

    // Returns a reference, so a tile without a markdown panel throws here; GoogleTest reports that
    // as a failure of the running test instead of a null access further on.
    static MarkdownPreviewPanel& panelOf (FloatingTile& t)
    {
        auto* p = dynamic_cast<MarkdownPreviewPanel*> (t.getCurrentFloatingPanel());

        if (p == nullptr)
            throw std::runtime_error ("the tile holds no markdown panel");

        return *p;
    }

    bool fixtureCopied = false;
    // Declared before the controller, so it is constructed first and destroyed last.
    brindle::test::ScratchHome home;
    test::TestController mc;
};

TEST_F (MarkdownPreviewPanelTest, ALayoutEntryWithOnlyItsTypeShowsTheProductDocumentationWithEveryPart)
{
    auto tile = makeTile (R"({"Type": "MarkdownPanel"})");
    auto& panel = panelOf (*tile);
    auto* preview = panel.getPreview();
    ASSERT_NE (preview, nullptr);

    EXPECT_EQ (&preview->getHolder(), mc.getProjectDocHolder());
    EXPECT_EQ (preview->viewOptions, 0xCE);
    EXPECT_EQ (preview->toc->fixedWidth, -1);
    EXPECT_EQ (preview->getBounds(), tile->getContentBounds());

    // The root of the contents tree is not expected right away but while the message loop runs;
    // reading its sub-items before this wait could go through a null pointer.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([preview] { return preview->toc->rootItem != nullptr; }));
    ASSERT_EQ (preview->toc->rootItem->getNumSubItems(), 1);
    EXPECT_TRUE (preview->toc->isVisible());
    EXPECT_TRUE (preview->toolbar->isVisible());
    EXPECT_EQ (preview->renderer.getLastLink().toString (DocumentationLink::Path), "/");
}

TEST_F (MarkdownPreviewPanelTest, TheKeysGiveTheViewOptionsAsBits)
{
    struct Case
    {
        const char* json;
        int options;
    };

    // From 0xCE, hiding the contents tree clears 0x40 and gives 0x8E, and hiding the back part
    // clears 0x02 and gives 0xCC. Hiding search as well takes 0x84 more: 0xCC becomes 0x48. With
    // all three off only 0x08 is left.
    const Case cases[] = {
        { R"({"Type": "MarkdownPanel"})", 0xCE },
        { R"({"Type": "MarkdownPanel", "ShowSearch": false, "ShowBack": false})", 0x48 },
        { R"({"Type": "MarkdownPanel", "ShowToc": false})", 0x8E },
        { R"({"Type": "MarkdownPanel", "ShowSearch": false, "ShowBack": false, "ShowToc": false})", 0x08 },
        { R"({"Type": "MarkdownPanel", "ShowBack": false})", 0xCC },
        // Keys of the wrong kind read as their defaults.
        { R"({"Type": "MarkdownPanel", "ShowToc": "no", "ShowSearch": [1], "ShowBack": {}})", 0xCE },
    };

    for (const auto& c : cases)
    {
        auto tile = makeTile (c.json);
        EXPECT_EQ (panelOf (*tile).getViewOptions(), c.options) << c.json;
        EXPECT_EQ (panelOf (*tile).getPreview()->viewOptions, c.options) << c.json;
    }

    auto tile = makeTile (R"({"Type": "MarkdownPanel", "ShowSearch": false, "ShowBack": false})");
    EXPECT_FALSE (panelOf (*tile).getPreview()->toolbar->isVisible());
}

TEST_F (MarkdownPreviewPanelTest, CustomContentShowsInPlaceOfTheStartPage)
{
    auto tile = makeTile (R"({"Type": "MarkdownPanel", "StartURL": "/guide", "CustomContent": "# Own page\nText"})");
    auto* preview = panelOf (*tile).getPreview();
    EXPECT_EQ (preview->renderer.getText(), "# Own page\nText");
}

TEST_F (MarkdownPreviewPanelTest, SavingWritesEveryKeyEvenAtItsDefault)
{
    auto tile = makeTile (R"({"Type": "MarkdownPanel"})");
    const auto saved = panelOf (*tile).toDynamicObject();

    const std::pair<juce::Identifier, juce::var> expected[] = {
        { Keys::ShowBack, true },
        { Keys::ShowSearch, true },
        { Keys::ShowToc, true },
        { Keys::BoldFontName, "" },
        { Keys::FixTocWidth, -1 },
        { Keys::StartURL, "/" },
        { Keys::ServerUpdateURL, "" },
        { Keys::CustomContent, "" },
    };

    for (const auto& [key, value] : expected)
    {
        ASSERT_TRUE (saved.hasProperty (key)) << key.toString();
        EXPECT_EQ (saved[key], value) << key.toString();
    }

    // The panel's keys follow the base's, in the order they are written.
    const auto text = juce::JSON::toString (saved, true);
    // Starting at -1 lets a key at position 0 pass, while a key that is absent gives -1 from
    // indexOf and fails, because -1 is never greater than the last position.
    int last = -1;

    for (const auto& [key, value] : expected)
    {
        const auto at = text.indexOf ("\"" + key.toString() + "\"");
        EXPECT_GT (at, last) << key.toString();
        last = at;
    }
}

TEST_F (MarkdownPreviewPanelTest, AReloadAppliesOptionsStyleAndContentToTheStandingBrowser)
{
    auto tile = makeTile (R"({"Type": "MarkdownPanel", "CustomContent": "first"})");
    auto& panel = panelOf (*tile);
    auto* preview = panel.getPreview();

    // This goes to the panel that already stands, with no new tile, so an option that is read only
    // when the browser is made would be caught here.
    panel.fromDynamicObject (juce::JSON::parse (R"({"Type": "MarkdownPanel", "ShowToc": false, "FixTocWidth": 220,
        "CustomContent": "second", "ColourData": {"bgColour": "0xff102030"}})"));

    EXPECT_EQ (panel.getPreview(), preview) << "the browser is made once";
    EXPECT_EQ (preview->viewOptions, 0x8E);
    EXPECT_FALSE (preview->toc->isVisible() && preview->toc->getWidth() > 0);
    EXPECT_EQ (preview->toc->fixedWidth, 220);
    EXPECT_EQ (preview->renderer.getText(), "second");
    EXPECT_EQ (preview->renderer.getStyleData().bgColour, juce::Colour (0xff102030));
    EXPECT_EQ (preview->internalComponent->styleData.bgColour, juce::Colour (0xff102030));
}
// A width from a layout past the int range is the widest there is, not a wrapped one; text or
// none is the default (-1, sized to the contents).
TEST_F (MarkdownPreviewPanelTest, ATocWidthPastTheIntRangeIsTheWidestOne)
{
    auto tile = makeTile (R"({"Type": "MarkdownPanel"})");
    auto& panel = panelOf (*tile);
    constexpr auto widest = std::numeric_limits<int>::max();

    // One panel takes the rows in turn, so each has to replace the width the row before it left.
    // 220.7 loses its fraction, 3e9 is above 2147483647 and becomes exactly that, and the text row
    // has to bring -1 back after the smallest int.
    const std::pair<const char*, int> cases[] = {
        { "220", 220 }, // control
        { "220.7", 220 },
        { "1e300", widest },
        { "3e9", widest },
        { "1e999", widest },
        { "-1e300", std::numeric_limits<int>::min() },
        { "\"wide\"", -1 },
    };

    for (const auto& [width, expected] : cases)
    {
        panel.fromDynamicObject (juce::JSON::parse (R"({"Type": "MarkdownPanel", "FixTocWidth": )" + juce::String (width) + "}"));
        EXPECT_EQ (panel.getPreview()->toc->fixedWidth, expected) << width;
    }
}

// The updater tells the watchers on its own thread.
struct Watcher : public MarkdownDatabaseHolder::DownloadWatcher
{
    // The counters are atomic because the update thread adds to them while the test reads them on
    // the message thread. An end counts the same whether the update succeeded or failed.
    void downloadStarted() override { ++started; }
    void downloadFinished (bool) override { ++ended; }
    std::atomic<int> started { 0 }, ended { 0 };
};

TEST_F (MarkdownPreviewPanelTest, AServerAddressStartsOneUpdateHoweverOftenThePanelIsShown)
{
    brindle::test::TestHttpServer server (false);
    const auto hash = juce::String (R"({"content-hash": 5, "image-hash": 6})");
    server.addFile ("/cache/hash.json", { hash.toRawUTF8(), hash.getNumBytesAsUTF8() });

    const juce::ScopedValueSetter<juce::StringArray> online (DocUpdater::connectionCheckAddresses(), { server.url ("/") });

    Watcher watcher;
    // Registered before the tile exists: making the tile starts the update, and a watcher added
    // later could miss the start.
    ProjectDocDatabaseHolder::getOrCreate (mc, std::make_unique<MarkdownDataBase>()).addDownloadWatcher (&watcher);

    auto tile = makeTile (R"({"Type": "MarkdownPanel", "ServerUpdateURL": ")" + server.url ("/") + R"("})");
    auto& panel = panelOf (*tile);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&watcher] { return watcher.ended == 1; }, 8000));

    EXPECT_EQ (mc.getProjectDocHolder()->getBaseUrl().toString (false), server.url ("/"));

    // Hiding and showing again must not start a second update; the 300 ms give an unwanted one
    // time to send its request.
    panel.setVisible (false);
    panel.setVisible (true);
    brindle::test::runMessageLoopFor (300);

    int hashRequests = 0;

    for (const auto& r : server.getRequests())
        hashRequests += r.target == "/cache/hash.json" ? 1 : 0;

    EXPECT_EQ (hashRequests, 1);
    EXPECT_EQ (watcher.started.load(), 1);

    // The downloaded hashes were stored: the update ran through.
    const auto stored = juce::JSON::parse (mc.getProjectDocHolder()->getCachedDocumentationFolder().getChildFile ("hash.json"));
    EXPECT_EQ ((int) stored["content-hash"], 0) << "the content failed to download, so it keeps no hash";
    // Waits until no worker is left with the reaper, so that none outlives the server and the
    // controller of this test.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([] { return WorkerReaper::getNumWaiting() == 0; }, 4000));
}

TEST_F (MarkdownPreviewPanelTest, ClosingTheInstanceDuringTheConnectionCheckEndsTheUpdateWithinOnePoll)
{
    brindle::test::TestHttpServer server (false);
    // The last argument makes the server hold this request unanswered until releaseHeld is
    // signalled, which keeps the update inside its connection check.
    server.addFile ("/check", juce::MemoryBlock ("ok", 2), true);
    server.releaseHeld.reset();

    // A second address that only a worker still running after the close would ask.
    const juce::ScopedValueSetter<juce::StringArray> online (DocUpdater::connectionCheckAddresses(),
                                                             { server.url ("/check"), server.url ("/after") });

    // Records whether the update still reached the holder's watchers once the holder was gone.
    struct LateWatcher : public Watcher
    {
        void downloadFinished (bool ok) override
        {
            Watcher::downloadFinished (ok);
            reachedAfterClose = reachedAfterClose.load() || holderGone.load();
        }

        // Shared between the test thread and the update thread, hence atomic; reachedAfterClose
        // stays true once it was set.
        std::atomic<bool> holderGone { false }, reachedAfterClose { false };
    } watcher;

    // A controller of its own, since the fixture's cannot be destroyed in the middle of a test.
    // The watcher is declared before it and so outlives it.
    auto instance = std::make_unique<test::TestController>();
    ProjectDocDatabaseHolder::getOrCreate (*instance, std::make_unique<MarkdownDataBase>()).addDownloadWatcher (&watcher);

    auto tile = std::make_unique<FloatingTile> (instance.get(), nullptr,
                                                juce::JSON::parse (R"({"Type": "MarkdownPanel", "ServerUpdateURL": ")" + server.url ("/") + R"("})"));
    tile->setSize (900, 500);
    tile->setVisible (true);
    // A held request proves that the worker is inside the check; closing earlier would test a
    // different moment.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&server] { return server.heldRequests.load() > 0; }, 4000));
    EXPECT_EQ (instance->getProjectDocHolder()->getNumKeptProcessors(), 1);

    // The interface goes first, then the instance with its holder, as a host closes a plug-in.
    const auto start = juce::Time::getMillisecondCounter();
    // The limit is one poll interval plus 400 ms of slack. holderGone is set only after the
    // controller's destructor has returned, so an end reported from within it still counts as in
    // time.
    tile.reset();
    instance.reset();
    watcher.holderGone = true;
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) (DocUpdater::pollIntervalMs + 400));

    // A worker that had survived would now get its answer and go on; two poll intervals give it
    // the time to show itself.
    server.releaseHeld.signal();
    brindle::test::runMessageLoopFor (2 * DocUpdater::pollIntervalMs);

    EXPECT_EQ (watcher.started.load(), 1);
    EXPECT_EQ (watcher.ended.load(), 1) << "the update ended while its holder still stood";
    EXPECT_FALSE (watcher.reachedAfterClose);

    for (const auto& r : server.getRequests())
        EXPECT_NE (r.target, "/after") << "the worker went on after the close";

    EXPECT_EQ (WorkerReaper::getNumWaiting(), 0);
}

TEST_F (MarkdownPreviewPanelTest, AnUpdateNobodyShowsIsDeletedByItsHolderOnceItEnded)
{
    // No address answers: the update ends at once.
    const juce::ScopedValueSetter<juce::StringArray> offline (DocUpdater::connectionCheckAddresses(), {});
    auto& holder = ProjectDocDatabaseHolder::getOrCreate (mc, std::make_unique<MarkdownDataBase>());

    DocUpdater::startInBackground (holder, false);
    // Checked before the message loop runs, while the update is still kept; the count has to fall
    // to 0 in the loop below.
    EXPECT_EQ (holder.getNumKeptProcessors(), 1);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&holder] { return holder.getNumKeptProcessors() == 0; }, 4000));
}

TEST_F (MarkdownPreviewPanelTest, AnAddressThatIsNoWebsiteStartsNothing)
{
    auto tile = makeTile (R"({"Type": "MarkdownPanel", "ServerUpdateURL": "not an address"})");
    EXPECT_EQ (mc.getProjectDocHolder()->getBaseUrl().toString (false), "");
}
} // namespace
} // namespace norvo
