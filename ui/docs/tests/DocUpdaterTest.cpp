/*
 * Drives the dialog's update from a server against a local test HTTP server, and checks what is
 * fetched, what the cache holds afterwards and what the dialog reports. A typical test writes an
 * old cache, serves hashes and data files, starts the worker and turns the message loop until the
 * finish callback sets the fixture's flag. Only a part whose hash differs is expected to be
 * fetched. Tables of cases that look at the requests use a new server for each case, so its
 * request list starts empty. The last tests hold a reply back to stop, delete or outlive a dialog
 * in the middle of a request.
 */
#include "codec/zstd/ZCompressor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestHttpServer.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/tests/DocsTestSupport.h"
#include "ui/docs/updater/DocUpdater.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
namespace Ids = DocumentationIds;
using L = DocumentationLink;

// A failure is recorded with EXPECT and the bytes are returned all the same: gtest's ASSERT macros
// need a function that returns void, and this one also initialises fields of the fixture.
juce::MemoryBlock compressed (const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (zstd::DefaultCompressor().compress (tree, bytes).wasOk());
    return bytes;
}

// Builds a root with a single page below it. The title goes into the page's text as well, so the
// trees made for Old and New differ, and so do their compressed bytes.
juce::ValueTree contentTree (const juce::String& title)
{
    MarkdownDataBase::Item root;
    root.link = L ({}, "/");
    auto v = root.toValueTree();

    MarkdownDataBase::Item guide;
    guide.link = L ({}, "/guide");
    guide.tocString = title;
    auto g = guide.toValueTree();
    g.setProperty (Ids::LinkType, (int) L::MarkdownFile, nullptr);
    g.setProperty (Ids::Content, "# " + title, nullptr);
    v.appendChild (g, nullptr);
    return v;
}

juce::ValueTree imageTree (int numImages)
{
    juce::ValueTree v (Ids::Images);

    for (int i = 0; i < numImages; ++i)
    {
        juce::ValueTree image (Ids::Image);
        image.setProperty (Ids::URL, "/images/i" + juce::String (i) + ".png", nullptr);
        v.appendChild (image, nullptr);
    }

    return v;
}

// The var takes a counted reference to the new object and frees it at the end. The block holds the
// text without a terminating zero, just as it is served or written to disk.
juce::MemoryBlock hashes (juce::int64 content, juce::int64 image)
{
    auto* o = new juce::DynamicObject();
    o->setProperty (DocUpdater::contentHash, content);
    o->setProperty (DocUpdater::imageHash, image);
    const auto text = juce::JSON::toString (juce::var (o));
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

struct ServerHolder : public test::FolderHolder
{
    using FolderHolder::FolderHolder;
    juce::URL getBaseUrl() const override { return base; }
    juce::URL base;
};

// As the instance's own holder does: what it keeps goes while its overrides still work.
struct InstanceHolder : public ServerHolder
{
    using ServerHolder::ServerHolder;
    // This has to happen in the most derived destructor: once it is through, the base destructors
    // drop the base URL, and a worker that still runs could no longer ask for it.
    ~InstanceHolder() override { deleteKeptProcessors(); }
};

// The worker can be told to stop as Cancel and the dialog's deletion tell it.
struct Updater : public DocUpdater
{
    using DocUpdater::DocUpdater;
    // Only signals and does not wait, so the caller has to turn the message loop until the run has
    // ended. It may be called only while there is a worker.
    void stopWorker() { getWorker()->signalThreadShouldExit(); }
};

class DocUpdaterTest : public ::testing::Test
{
protected:
    // No hash file is served here. Each test adds the one it needs, and the test for a server
    // without hashes relies on its absence.
    DocUpdaterTest()
    {
        holder.base = juce::URL (server.url ("/"));
        server.addFile ("/cache/content.dat", serverContent);
        server.addFile ("/cache/images.dat", serverImages);
    }

    juce::File cacheFile (const juce::String& name) const { return holder.getCachedDocumentationFolder().getChildFile (name); }

    // Writes a complete old cache. The hashes are numbers picked by the test and not computed from
    // the files, so a case can make a part look changed without touching its data.
    void writeLocalCache (juce::int64 contentHash, juce::int64 imageHash)
    {
        cacheFile ("content.dat").getParentDirectory().createDirectory();
        cacheFile ("content.dat").replaceWithData (oldContent.getData(), oldContent.getSize());
        cacheFile ("images.dat").replaceWithData (oldImages.getData(), oldImages.getSize());
        const auto h = hashes (contentHash, imageHash);
        cacheFile ("hash.json").replaceWithData (h.getData(), h.getSize());
    }

    // Expects the dialog to open with the server update already selected, and starts it. A
    // negative limit keeps the dialog's own; zero would be set as a real limit. The finished flag
    // is not cleared here, so a test that starts several runs has to clear it before each one, or
    // the next wait ends at once.
    std::unique_ptr<Updater> startFromServer (juce::int64 maxDownloadBytes = -1)
    {
        auto u = std::make_unique<Updater> (holder, false, false);
        u->destroyWhenFinished = false;

        if (maxDownloadBytes >= 0)
            u->maxDownloadBytes = maxDownloadBytes;

        u->finishCallback = [this] { finished = true; };
        EXPECT_EQ (u->getComboBoxComponent ("action")->getSelectedItemIndex(), DocUpdater::UpdateFromServer);
        u->runThread();
        return u;
    }

    bool wasRequested (const juce::String& target) const { return wasRequested (server, target); }

    static bool wasRequested (const brindle::test::TestHttpServer& s, const juce::String& target)
    {
        for (const auto& r : s.getRequests())
            if (r.target == target)
                return true;

        return false;
    }

    // A case of its own: the old cache with hashes 11 and 22, and a server that has nothing yet.
    std::unique_ptr<brindle::test::TestHttpServer> startCase()
    {
        holder.getCachedDocumentationFolder().deleteRecursively();
        finished = false;
        writeLocalCache (11, 22);
        auto fresh = std::make_unique<brindle::test::TestHttpServer> (false);
        // The holder now points to the server that is returned. The caller has to keep it for the
        // whole run, so it is declared before the dialog and destroyed after it.
        holder.base = juce::URL (fresh->url ("/"));
        return fresh;
    }

    juce::var localHashes() const { return juce::JSON::parse (cacheFile ("hash.json")); }

    test::DocFolder docs { "updater" };
    ServerHolder holder { docs.root };
    brindle::test::TestHttpServer server { false };
    const juce::MemoryBlock oldContent = compressed (contentTree ("Old"));
    const juce::MemoryBlock oldImages = compressed (imageTree (1));
    const juce::MemoryBlock serverContent = compressed (contentTree ("New"));
    const juce::MemoryBlock serverImages = compressed (imageTree (2));
    bool finished = false;
};

// With local hashes 11 and 22, a server that sends 12 and 22 has a new content file only, so
// content.dat is requested and images.dat is not. Without usable local hashes or files, both are
// fetched even though the numbers agree.
TEST_F (DocUpdaterTest, UpdatesFromTheServerAsTheHashesAndTheFilesSay)
{
    struct Case
    {
        const char* name;
        bool localCache;
        bool localHashFile;
        juce::int64 serverContentHash, serverImageHash;
        const char* message;
        bool contentFetched, imageFetched;
    };

    const Case cases[] = {
        { "equal hashes", true, true, 11, 22, "Everything is up to date", false, false },
        { "no local hash file", true, false, 11, 22, "Updated Content and Image blob", true, true },
        { "content hash changed", true, true, 12, 22, "Updated Content blob", true, false },
        { "image hash changed", true, true, 11, 23, "Updated Image blob", false, true },
        { "no local cache", false, true, 11, 22, "Updated Content and Image blob", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        holder.getCachedDocumentationFolder().deleteRecursively();
        finished = false;

        if (c.localCache)
            writeLocalCache (11, 22);

        // A missing hash file is played by one that cannot be parsed. In the case without a local
        // cache nothing was written at all, so there the flag is true merely to leave the empty
        // folder alone.
        if (! c.localHashFile)
            cacheFile ("hash.json").replaceWithText ("not { json");

        brindle::test::TestHttpServer fresh (false);
        holder.base = juce::URL (fresh.url ("/"));
        fresh.addFile ("/cache/hash.json", hashes (c.serverContentHash, c.serverImageHash));
        fresh.addFile ("/cache/content.dat", serverContent);
        fresh.addFile ("/cache/images.dat", serverImages);

        auto u = startFromServer();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 8000));

        EXPECT_EQ (u->getResultMessage(), c.message);
        EXPECT_EQ (u->lastMessageTitle, "Update finished");

        const auto requested = [&fresh] (const juce::String& t) {
            for (const auto& r : fresh.getRequests())
                if (r.target == t)
                    return true;
            return false;
        };

        EXPECT_EQ (requested ("/cache/content.dat"), c.contentFetched);
        EXPECT_EQ (requested ("/cache/images.dat"), c.imageFetched);

        juce::MemoryBlock content;
        cacheFile ("content.dat").loadFileAsData (content);
        EXPECT_EQ (content, c.contentFetched ? serverContent : oldContent);
        EXPECT_FALSE (cacheFile ("temp.dat").exists());

        // After a run without failures the local file holds the server's numbers, including those
        // of a part that was already equal. This is what lets the next run find everything up to
        // date.
        const auto written = localHashes();
        EXPECT_EQ ((juce::int64) written[DocUpdater::contentHash], c.serverContentHash);
        EXPECT_EQ ((juce::int64) written[DocUpdater::imageHash], c.serverImageHash);
    }
}

// The content hash goes from 11 to 12, so content.dat is wanted, while the equal 22 keeps the
// images out of it. The local hash has to stay 11: with 12 written next to the old file, the next
// run would see equal hashes and never replace it.
TEST_F (DocUpdaterTest, AFileThatFailsKeepsTheOldCacheAndItsOldHash)
{
    struct Case
    {
        const char* name;
        bool truncated; // else a 404
        const char* message;
    };

    const Case cases[] = {
        { "truncated", true, "The Content.dat file is corrupt" },
        { "missing on the server", false, "The Content.dat file could not be downloaded: the server answered 404" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fresh = startCase();
        fresh->addFile ("/cache/hash.json", hashes (12, 22));

        if (c.truncated)
            fresh->addFile ("/cache/content.dat", juce::MemoryBlock (serverContent.getData(), serverContent.getSize() / 2));

        auto u = startFromServer();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 8000));

        EXPECT_EQ (u->getResultMessage(), c.message);
        EXPECT_NE (u->getResult() & DocUpdater::Failed, 0);

        juce::MemoryBlock content;
        cacheFile ("content.dat").loadFileAsData (content);
        EXPECT_EQ (content, oldContent) << "the old cache stays byte for byte";
        EXPECT_FALSE (cacheFile ("temp.dat").exists());
        EXPECT_EQ ((juce::int64) localHashes()[DocUpdater::contentHash], 11) << "so the next run fetches it again";
    }
}

TEST_F (DocUpdaterTest, OneFileReplacedAndTheOtherFailedNamesTheFailedFile)
{
    writeLocalCache (11, 22);
    server.addFile ("/cache/hash.json", hashes (12, 23));
    server.addFile ("/cache/images.dat", juce::MemoryBlock ("garbage", 7));

    auto u = startFromServer();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 8000));

    EXPECT_EQ (u->getResult(), 15);
    EXPECT_EQ (u->getResultMessage(), "Updated Content blob\nThe Image.dat file is corrupt");
    // Each part keeps its own hash: the content moves on to 12, while the failed image stays at 22
    // and not at the server's 23, so it still counts as changed in the next run.
    EXPECT_EQ ((juce::int64) localHashes()[DocUpdater::contentHash], 12);
    EXPECT_EQ ((juce::int64) localHashes()[DocUpdater::imageHash], 22);
}

TEST_F (DocUpdaterTest, AServerWithoutHashesCannotBeReached)
{
    writeLocalCache (11, 22);
    auto u = startFromServer();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 8000));
    EXPECT_EQ (u->getResultMessage(), "Can't connect to server");
    EXPECT_FALSE (wasRequested ("/cache/content.dat"));
}

// The same unreadable text has a different effect on each side. Without the server's hashes there
// is nothing to compare with, so the run ends before it asks for a data file; without the local
// ones everything counts as changed and both files are fetched.
TEST_F (DocUpdaterTest, AHashFileNestedPastTheReadersLimitCountsAsNoHashes)
{
    const auto deep = juce::String::repeatedString ("[", 100000);
    const juce::MemoryBlock deepBytes (deep.toRawUTF8(), deep.getNumBytesAsUTF8());

    struct Case
    {
        const char* name;
        bool serverDeep; // else the local file is
        const char* message;
        bool fetched;
    };

    const Case cases[] = {
        { "the server's", true, "Can't connect to server", false },
        { "the local one", false, "Updated Content and Image blob", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fresh = startCase();
        fresh->addFile ("/cache/hash.json", c.serverDeep ? deepBytes : hashes (11, 22));
        fresh->addFile ("/cache/content.dat", serverContent);
        fresh->addFile ("/cache/images.dat", serverImages);

        if (! c.serverDeep)
            cacheFile ("hash.json").replaceWithText (deep);

        auto u = startFromServer();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 8000));
        EXPECT_EQ (u->getResultMessage(), c.message);
        EXPECT_EQ (wasRequested (*fresh, "/cache/content.dat"), c.fetched);
    }
}

TEST_F (DocUpdaterTest, HashesPastSixtyFourBitsCompareAsTheNumbersTheyAre)
{
    // A hash written as an unsigned 64-bit number reads as a double past the int64 range.
    struct Case
    {
        const char* localContentHash;
        const char* message;
        bool fetched;
    };

    // The server sends 20000000000000000000, and the largest int64 is about 9.2e18. Both this
    // number and 30000000000000000000 lie past it, so a comparison after a cast to int64 could not
    // be relied on to tell them apart. The 11 checks a small integer against such a double.
    const Case cases[] = {
        { "20000000000000000000", "Everything is up to date", false },
        { "30000000000000000000", "Updated Content blob", true },
        { "11", "Updated Content blob", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.localContentHash);
        const auto fresh = startCase();
        const juce::String serverText ("{\"content-hash\": 20000000000000000000, \"image-hash\": 22}");
        fresh->addFile ("/cache/hash.json", juce::MemoryBlock (serverText.toRawUTF8(), serverText.getNumBytesAsUTF8()));
        fresh->addFile ("/cache/content.dat", serverContent);
        fresh->addFile ("/cache/images.dat", serverImages);
        cacheFile ("hash.json").replaceWithText ("{\"content-hash\": " + juce::String (c.localContentHash) + ", \"image-hash\": 22}");

        auto u = startFromServer();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 8000));
        EXPECT_EQ (u->getResultMessage(), c.message);
        EXPECT_EQ (wasRequested (*fresh, "/cache/content.dat"), c.fetched);
        EXPECT_FALSE (wasRequested (*fresh, "/cache/images.dat"));
    }
}

TEST_F (DocUpdaterTest, RepliesPastTheirLimitsAreRefusedAndTheOldCacheStays)
{
    // Spaces after the JSON leave it valid, so its size is the only reason to refuse it. If the
    // hashes take 40 bytes, limit + 1 - 40 spaces bring the reply to one byte over the limit.
    auto padded = hashes (12, 22).toString();
    padded += juce::String::repeatedString (" ", DocUpdater::maxHashReplyBytes + 1 - (int) padded.getNumBytesAsUTF8());

    struct Case
    {
        const char* name;
        juce::MemoryBlock hashReply;
        juce::int64 maxDownloadBytes;
        const char* message;
        bool contentFetched;
    };

    // The second case sets the limit one byte below the size of the served file. Its message is
    // compared by its start only, because the text goes on after those words.
    const Case cases[] = {
        { "a hash reply past its limit", juce::MemoryBlock (padded.toRawUTF8(), padded.getNumBytesAsUTF8()), -1, "Can't connect to server", false },
        { "a cache file past the download limit", hashes (12, 22), (juce::int64) serverContent.getSize() - 1,
          "The Content.dat file could not be downloaded: it is larger than ", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fresh = startCase();
        fresh->addFile ("/cache/hash.json", c.hashReply);
        fresh->addFile ("/cache/content.dat", serverContent);

        auto u = startFromServer (c.maxDownloadBytes);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 8000));
        EXPECT_TRUE (u->getResultMessage().startsWith (c.message)) << u->getResultMessage();
        EXPECT_EQ (wasRequested (*fresh, "/cache/content.dat"), c.contentFetched);

        juce::MemoryBlock content;
        cacheFile ("content.dat").loadFileAsData (content);
        EXPECT_EQ (content, oldContent);
        EXPECT_FALSE (cacheFile ("temp.dat").exists());
    }
}

// The server holds the content reply until it is released, so the worker is certain to be waiting
// when it is told to stop. The time allowed is one poll interval plus 400 ms for a slow machine.
TEST_F (DocUpdaterTest, StoppingDuringAHeldDownloadEndsWithinOnePollAndLeavesNoBuffer)
{
    writeLocalCache (11, 22);
    server.addFile ("/cache/hash.json", hashes (12, 22));
    server.addFile ("/cache/content.dat", serverContent, true);
    server.releaseHeld.reset();

    auto u = startFromServer();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return server.heldRequests.load() > 0; }, 4000));

    const auto start = juce::Time::getMillisecondCounter();
    u->stopWorker();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 4000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) (DocUpdater::pollIntervalMs + 400));

    EXPECT_EQ (u->getResultMessage(), "Operation aborted by user");
    EXPECT_FALSE (cacheFile ("temp.dat").exists());

    juce::MemoryBlock content;
    cacheFile ("content.dat").loadFileAsData (content);
    EXPECT_EQ (content, oldContent);
    // Lets the held request on the server end before the fixture destroys the server.
    server.releaseHeld.signal();
}

// The time is taken around the deletion alone, so it includes whatever the destructor waits for.
// No finish callback is set, as the dialog is deleted before its run can complete.
TEST_F (DocUpdaterTest, DestroyingTheDialogDuringAHeldHashRequestLetsItGoWithinOnePoll)
{
    server.addFile ("/cache/hash.json", hashes (12, 22), true);
    server.releaseHeld.reset();

    auto u = std::make_unique<Updater> (holder, false, false);
    u->runThread();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return server.heldRequests.load() > 0; }, 4000));

    // As the window that shows it deletes it: the request is cancelled, not waited for.
    const auto start = juce::Time::getMillisecondCounter();
    u.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) (DocUpdater::pollIntervalMs + 400));
    server.releaseHeld.signal();
}

TEST_F (DocUpdaterTest, AHolderThatGoesDuringAnUpdateStopsTheWorkerBeforeItGoes)
{
    struct Case
    {
        const char* name;
        bool windowClosed; // else the dialog is still shown
    };

    const Case cases[] = { { "after the window closed", true }, { "while the dialog is shown", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.addFile ("/cache/hash.json", hashes (12, 22), true);
        server.releaseHeld.reset();

        auto instance = std::make_unique<InstanceHolder> (docs.root);
        instance->base = holder.base;
        // The dialog deletes itself after destroy, so the test holds it by a pointer that turns
        // null when the component goes. A plain pointer could not show when that happens, and a
        // unique_ptr would delete it a second time.
        juce::Component::SafePointer<Updater> u (new Updater (*instance, false, false));
        u->destroyWhenFinished = false;
        finished = false;
        u->finishCallback = [this] { finished = true; };
        u->runThread();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return server.heldRequests.load() > 0; }, 4000));

        // A closed window keeps the dialog, hidden, until its worker ended.
        if (c.windowClosed)
            u->destroy();

        ASSERT_NE (u.getComponent(), nullptr);
        instance.reset();
        // Checked before the message loop turns again, so the worker must have ended inside the
        // holder's destructor and not some time later. The dialog itself is still there and goes
        // in the wait below.
        EXPECT_FALSE (u->isBusyInBackground()) << "the worker ended before the holder went";

        server.releaseHeld.signal();

        if (! c.windowClosed)
        {
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return finished; }, 4000));
            ASSERT_NE (u.getComponent(), nullptr);
            EXPECT_TRUE (u->lastMessageTitle.isEmpty()) << "nothing is told of the gone holder";
            u->destroy();
        }

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&u] { return u.getComponent() == nullptr; }, 8000));
        // The server is shared by both cases. With the old count left in place, the next case
        // would not wait for its own request to be held.
        server.heldRequests = 0;
    }
}
} // namespace
} // namespace norvo
