#include "engine/resources/GlobalServer.h"
#include "tests/support/HeldListenerCall.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace norvo;
using brindle::test::TestHttpServer;

namespace
{
bool waitFor (const std::function<bool()>& f, int timeoutMs = 8000)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; juce::Time::getMillisecondCounter() < end;)
    {
        if (f())
            return true;

        juce::Thread::sleep (10);
    }

    return f();
}

struct Answer
{
    std::atomic<bool> done { false };
    int status = -1;
    juce::var response;
};

class GlobalServerTest : public ::testing::Test
{
protected:
    GlobalServerTest()
    {
        folder.createDirectory();
        server.setInitialised();
    }

    ~GlobalServerTest() override { folder.deleteRecursively(); }

    void request (const juce::String& url, Answer& a, std::function<bool()> valid = {})
    {
        GlobalServer::PendingCallback::Ptr r = new GlobalServer::PendingCallback();
        r->url = juce::URL (url);
        r->isValid = std::move (valid);
        r->callback = [&a] (int status, const juce::var& response) {
            a.status = status;
            a.response = response;
            a.done = true;
        };
        server.addPendingCallback (r);
    }

    GlobalServer::Download::Ptr download (const juce::String& url, const juce::File& target)
    {
        GlobalServer::Download::Ptr d = new GlobalServer::Download (juce::URL (url), target, {}, [] {});
        server.addDownload (d);
        return d;
    }

    static bool sameBytes (const juce::File& f, const juce::MemoryBlock& m)
    {
        // JUCE compares two empty blocks through a null pointer, so sizes go first.
        juce::MemoryBlock content;
        return f.loadFileAsData (content) && content.getSize() == m.getSize() && (m.isEmpty() || content == m);
    }

    juce::File folder { juce::File::createTempFile ("server") };
    GlobalServer server;
};
} // namespace

// JSON answers arrive parsed and text as text (so does JSON nested too deep to read); an unreachable server gives status 0 and the
// time-out message "{}" as an empty object; a request whose script is gone is dropped.
TEST_F (GlobalServerTest, RequestsAnswerWithStatusAndParsedResponse)
{
    TestHttpServer http (true);
    server.setBaseURL (http.url ("/"));

    juce::StreamingSocket closed;
    ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
    const auto unreachable = "http://127.0.0.1:" + juce::String (closed.getBoundPort()) + "/json";
    closed.close();

    Answer json, text, deep, none, dropped;
    request (http.url ("/dropped"), dropped, [] { return false; });
    request (http.url ("/json"), json);
    request (http.url ("/text"), text);
    request (http.url ("/deep"), deep);
    request (unreachable, none);

    ASSERT_TRUE (waitFor ([&] { return json.done && text.done && deep.done && none.done; }));
    EXPECT_EQ (deep.response.toString().length(), 20000);
    EXPECT_EQ (json.status, 200);
    EXPECT_EQ ((int) json.response["a"], 1);
    EXPECT_EQ (text.response.toString(), "hello");
    EXPECT_EQ (none.status, 0);
    EXPECT_TRUE (none.response.isObject());
    EXPECT_FALSE (dropped.done.load());
    EXPECT_EQ (server.getNumPendingCallbacks(), 0);
}

// A partly downloaded file is continued whether or not the server honours "Range", and ends
// byte for byte equal to the source; a complete file ends at once.
TEST_F (GlobalServerTest, ResumedDownloadsEndIdenticalWithOrWithoutRangeSupport)
{
    for (bool honours : { true, false })
    {
        TestHttpServer http (honours);
        server.setBaseURL (http.url ("/"));
        const auto target = folder.getChildFile (honours ? "ranged.bin" : "whole.bin");
        ASSERT_TRUE (target.replaceWithData (http.payload.getData(), 70000));

        auto d = download (http.url ("/data"), target);
        ASSERT_TRUE (waitFor ([&] { return d->isFinished(); })) << honours;
        EXPECT_TRUE ((bool) d->getData()["success"]) << honours;
        EXPECT_TRUE (sameBytes (target, http.payload)) << honours;
        EXPECT_EQ (http.rangeRequests > 0, honours);
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), honours ? 1 : 2)
            << "no temporary file is left";

        auto again = download (http.url ("/data"), target);
        ASSERT_TRUE (waitFor ([&] { return again->isFinished(); }));
        EXPECT_TRUE ((bool) again->getData()["success"]);
        EXPECT_TRUE (sameBytes (target, http.payload));
    }
}

TEST_F (GlobalServerTest, OneDownloadAtATimeAndMissingFilesFail)
{
    TestHttpServer http (true);
    server.setBaseURL (http.url ("/"));
    auto a = download (http.url ("/data"), folder.getChildFile ("a.bin"));
    auto b = download (http.url ("/data"), folder.getChildFile ("b.bin"));
    auto missing = download (http.url ("/nothing"), folder.getChildFile ("c.bin"));

    ASSERT_TRUE (waitFor ([&] { return a->isFinished() && b->isFinished() && missing->isFinished(); }, 15000));
    EXPECT_EQ (http.maxActive.load(), 1);
    EXPECT_TRUE (sameBytes (folder.getChildFile ("a.bin"), http.payload));
    EXPECT_TRUE (sameBytes (folder.getChildFile ("b.bin"), http.payload));
    EXPECT_FALSE ((bool) missing->getData()["success"]);

    server.cleanFinishedDownloads();
    ASSERT_TRUE (waitFor ([&] { return server.getDownloads().isEmpty(); }));
}

// A transfer that meets an error status after its probe keeps no error page as the file: a new
// target is not made, and one that was there stays as it was.
TEST_F (GlobalServerTest, AnErrorStatusLeavesNoFileOrThePreviousOne)
{
    TestHttpServer http (true);
    server.setBaseURL (http.url ("/"));
    const juce::MemoryBlock body ("the real content", 16);

    const struct
    {
        const char* name;
        juce::MemoryBlock before;
        bool exists;
    } cases[] = {
        { "new.bin", {}, false },
        { "empty.bin", {}, true },
        { "partial.bin", juce::MemoryBlock ("the real", 8), true },
    };

    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile (c.name);

        if (c.exists)
        {
            // Writing no bytes would delete the file.
            ASSERT_TRUE (c.before.isEmpty() ? target.create().wasOk() : target.replaceWithData (c.before.getData(), c.before.getSize()));
        }

        // The probe gets the content, the transfer after it the error page.
        const auto path = juce::String ("/flaky-") + c.name;
        http.addFile (path, body, false, 1);
        auto d = download (http.url (path), target);
        ASSERT_TRUE (waitFor ([&] { return d->isFinished(); })) << c.name;
        EXPECT_FALSE ((bool) d->getData()["success"]) << c.name;
        EXPECT_EQ (target.exists(), c.exists) << c.name;

        if (c.exists)
        {
            EXPECT_TRUE (sameBytes (target, c.before)) << c.name;
        }
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary file is left";
}

// An abort removes what the download wrote, and only that: a file that held the first part
// before is left as it was.
TEST_F (GlobalServerTest, AbortRemovesOnlyWhatTheDownloadWrote)
{
    TestHttpServer http (true);
    http.holdLastChunk = true;
    server.setBaseURL (http.url ("/"));

    const auto fresh = folder.getChildFile ("fresh.bin");
    auto d = download (http.url ("/data"), fresh);
    ASSERT_TRUE (waitFor ([&] { return d->isRunning(); }));
    d->abort();
    ASSERT_TRUE (waitFor ([&] { return d->isFinished(); }));
    EXPECT_TRUE ((bool) d->getData()["aborted"]);
    EXPECT_FALSE ((bool) d->getData()["success"]);
    EXPECT_FALSE (fresh.exists());

    const auto partial = folder.getChildFile ("partial.bin");
    ASSERT_TRUE (partial.replaceWithData (http.payload.getData(), 1000));
    auto r = download (http.url ("/data"), partial);
    ASSERT_TRUE (waitFor ([&] { return r->isRunning(); }));
    r->abort();
    ASSERT_TRUE (waitFor ([&] { return r->isFinished(); }));
    EXPECT_TRUE (sameBytes (partial, juce::MemoryBlock (http.payload.getData(), 1000)));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

namespace
{
struct QueueListener : public GlobalServer::Listener
{
    void queueChanged (int) override
    {
        ++heard;

        if (onCall)
            onCall();
    }

    void downloadQueueChanged (int) override
    {
        ++heard;

        if (onCall)
            onCall();
    }

    std::atomic<int> heard { 0 };
    std::function<void()> onCall;
};
} // namespace

// The server's listeners hear a queued request and a queued download on the queueing thread
// (the server thread is not started here). One that an earlier listener's call removes, or that
// removes itself, is not told again; a removal on another thread returns once a call inside the
// listener left it.
// A call sent again while the server thread still waits for its answer goes as a call of its
// own: the one under way is left to the server thread, and both answer in full.
TEST_F (GlobalServerTest, ACallSentAgainWhileItIsUnderWayGoesAsACallOfItsOwn)
{
    TestHttpServer http (true);
    const juce::String answer ("{\"a\": 2}");
    http.addFile ("/held", juce::MemoryBlock (answer.toRawUTF8(), answer.getNumBytesAsUTF8()), true);
    server.setBaseURL (http.url ("/"));

    std::atomic<int> numFullAnswers { 0 }, numAnswers { 0 };
    GlobalServer::PendingCallback::Ptr r = new GlobalServer::PendingCallback();
    r->url = juce::URL (http.url ("/held"));
    r->callback = [&] (int status, const juce::var& response) {
        numFullAnswers += status == 200 && (int) response["a"] == 2 ? 1 : 0;
        ++numAnswers;
    };

    server.addPendingCallback (r);
    ASSERT_TRUE (waitFor ([&] { return http.heldRequests.load() == 1; }));

    // the answer comes in on the server thread while this thread sends the call again
    std::thread releaser ([&] { http.releaseHeld.signal(); });
    const auto sentAgain = server.resendLastCall();
    releaser.join();
    ASSERT_TRUE (sentAgain);

    ASSERT_TRUE (waitFor ([&] { return numAnswers.load() == 2; }));
    EXPECT_EQ (numFullAnswers.load(), 2);
    EXPECT_EQ (r->status, 200);
    EXPECT_EQ ((int) r->response["a"], 2);
}

TEST_F (GlobalServerTest, AListenerIsToldOnlyWhileListedAndItsRemovalWaitsForACallInside)
{
    int n = 0;
    const std::function<void()> queues[] = {
        [&] {
            GlobalServer::PendingCallback::Ptr r = new GlobalServer::PendingCallback();
            r->url = juce::URL ("http://127.0.0.1:9/request" + juce::String (++n));
            server.addPendingCallback (r);
        },
        [&] {
            const auto name = "file" + juce::String (++n);
            const juce::URL url ("http://127.0.0.1:9/" + name);
            server.findOrAddDownload (url, [&] { return new GlobalServer::Download (url, folder.getChildFile (name), {}, [] {}); });
        },
    };

    for (const auto& queue : queues)
    {
        QueueListener remover, removed, selfRemoving;
        server.addListener (&remover);
        server.addListener (&removed);
        server.addListener (&selfRemoving);
        remover.onCall = [&] { server.removeListener (&removed); };
        selfRemoving.onCall = [&] { server.removeListener (&selfRemoving); };

        queue();
        queue();
        EXPECT_EQ (remover.heard.load(), 2);
        EXPECT_EQ (removed.heard.load(), 0) << "the removed listener was told after its removal";
        EXPECT_EQ (selfRemoving.heard.load(), 1);
        server.removeListener (&remover);

        QueueListener held;
        brindle::test::HeldListenerCall call;
        held.onCall = [&] { call.holdHere(); };
        server.addListener (&held);
        EXPECT_EQ (call.removeWhileAWalkIsInside (queue, [&] { server.removeListener (&held); }), brindle::test::HeldListenerCall::Removal::waitedForTheCall);
    }
}

// A server stopped while an answer is still coming in lets go of it at once instead of reading
// it to its end; the request's callback is not called.
TEST_F (GlobalServerTest, AServerStoppedDuringASlowAnswerDoesNotWaitForItsEnd)
{
    TestHttpServer http (false);
    http.holdLastChunk = true;
    Answer slow;

    {
        GlobalServer stopping;
        stopping.setInitialised();
        stopping.setBaseURL (http.url ("/"));

        GlobalServer::PendingCallback::Ptr r = new GlobalServer::PendingCallback();
        r->url = juce::URL (http.url ("/data"));
        r->callback = [&slow] (int, const juce::var&) { slow.done = true; };
        stopping.addPendingCallback (r);
        ASSERT_TRUE (waitFor ([&] { return http.trickles.load() == 1; }));
    }

    EXPECT_EQ (http.tricklesCompleted.load(), 0) << "the stop waited for the whole answer";
    EXPECT_FALSE (slow.done.load());
}

// An answer past the largest a script is handed is not read on: the callback gets the status and
// a text that says so, and the next request is answered as usual.
TEST_F (GlobalServerTest, AnAnswerTooLargeForAScriptIsRefusedWithAText)
{
    TestHttpServer http (true);
    http.addFile ("/huge", juce::MemoryBlock ((size_t) GlobalServer::maxAnswerBytes + 1, true));
    http.addFile ("/limit", juce::MemoryBlock ((size_t) GlobalServer::maxAnswerBytes, true));
    server.setBaseURL (http.url ("/"));

    Answer huge, limit, after;
    request (http.url ("/huge"), huge);
    request (http.url ("/limit"), limit);
    request (http.url ("/json"), after);
    ASSERT_TRUE (waitFor ([&] { return huge.done && limit.done && after.done; }, 60000));

    EXPECT_EQ (huge.status, 200);
    EXPECT_EQ (huge.response.toString(), "The answer is larger than 64 MB");
    EXPECT_EQ (limit.status, 200);
    EXPECT_NE (limit.response.toString(), "The answer is larger than 64 MB");
    EXPECT_EQ ((int) after.response["a"], 1);
}
