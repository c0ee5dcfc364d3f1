#include "engine/resources/GlobalServer.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <thread>

using namespace norvo;

namespace
{
// An HTTP/1.0 server on the loopback address. "/data" is sent slowly in chunks, with or without
// honouring "Range"; "/json", "/text" and "/deep" (nested past any reader's limit) answer at
// once; anything else is a 404.
class TestHttpServer : private juce::Thread
{
public:
    explicit TestHttpServer (bool rangeSupport)
        : juce::Thread ("Test HTTP"), payload (makePayload()), honoursRange (rangeSupport)
    {
        EXPECT_TRUE (socket.createListener (0, "127.0.0.1"));
        startThread();
    }

    ~TestHttpServer() override
    {
        signalThreadShouldExit();
        socket.close();
        stopThread (4000);

        for (auto& t : clients)
            t.join();
    }

    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (socket.getBoundPort()) + path; }

    const juce::MemoryBlock payload;
    std::atomic<int> active { 0 }, maxActive { 0 }, rangeRequests { 0 };
    std::atomic<bool> holdLastChunk { false };
    const bool honoursRange;

private:
    static juce::MemoryBlock makePayload()
    {
        juce::MemoryBlock m (150000);
        juce::Random r (42);

        for (size_t i = 0; i < m.getSize(); ++i)
            m[i] = (char) r.nextInt (256);

        return m;
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (socket.waitForNextConnection());

            if (client == nullptr)
                return;

            clients.emplace_back ([this, c = std::shared_ptr<juce::StreamingSocket> (std::move (client))] { serve (*c); });
        }
    }

    void serve (juce::StreamingSocket& c)
    {
        juce::String request;
        char buffer[1024];

        while (! request.contains ("\r\n\r\n"))
        {
            if (c.waitUntilReady (true, 2000) != 1)
                return;

            const auto n = c.read (buffer, (int) sizeof (buffer), false);

            if (n <= 0)
                return;

            request += juce::String::fromUTF8 (buffer, n);
        }

        const auto path = request.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        const auto range = request.fromFirstOccurrenceOf ("Range: bytes=", false, true).upToFirstOccurrenceOf ("-", false, false);

        if (path == "/json" || path == "/text")
            return send (c, "200 OK", path == "/json" ? "{\"a\": 1}" : "hello", {});

        if (path == "/deep")
            return send (c, "200 OK", juce::String::repeatedString ("[", 20000), {});

        if (path != "/data")
            return send (c, "404 Not Found", "missing", {});

        juce::int64 start = 0;
        juce::String status = "200 OK", extra;

        if (honoursRange && range.isNotEmpty())
        {
            ++rangeRequests;
            start = range.getLargeIntValue();
            const auto size = (juce::int64) payload.getSize();

            if (start >= size)
                return send (c, "416 Range Not Satisfiable", {}, "Content-Range: bytes */" + juce::String (size) + "\r\n");

            status = "206 Partial Content";
            extra = "Content-Range: bytes " + juce::String (start) + "-" + juce::String (size - 1) + "/" + juce::String (size) + "\r\n";
        }

        const auto body = juce::MemoryBlock ((const char*) payload.getData() + start, payload.getSize() - (size_t) start);
        const auto now = ++active;
        maxActive = juce::jmax (maxActive.load(), now);
        sendHeader (c, status, (juce::int64) body.getSize(), extra);

        for (size_t pos = 0; pos < body.getSize(); pos += 16384)
        {
            const auto n = juce::jmin ((size_t) 16384, body.getSize() - pos);

            if (pos + n == body.getSize() && holdLastChunk.load())
            {
                trickle (c, (const char*) body.getData() + pos, n);
                break;
            }

            if (! write (c, (const char*) body.getData() + pos, n))
                break;

            juce::Thread::sleep (10);
        }

        --active;
    }

    // With holdLastChunk set, the last chunk goes out a byte at a time: the download keeps
    // running long enough for the test to abort it, however slowly the test runs.
    void trickle (juce::StreamingSocket& c, const char* data, size_t n)
    {
        for (size_t i = 0; i < n && ! threadShouldExit(); ++i)
        {
            if (! write (c, data + i, 1))
                return;

            juce::Thread::sleep (5);
        }
    }

    // A client that hung up (a probe reads the header only) must not end the test process.
    static bool write (juce::StreamingSocket& c, const char* data, size_t n)
    {
        return ::send (c.getRawSocketHandle(), data, n, MSG_NOSIGNAL) == (ssize_t) n;
    }

    static void sendHeader (juce::StreamingSocket& c, const juce::String& status, juce::int64 length, const juce::String& extra)
    {
        const auto header = "HTTP/1.0 " + status + "\r\nContent-Length: " + juce::String (length) + "\r\n" + extra + "Connection: close\r\n\r\n";
        write (c, header.toRawUTF8(), header.getNumBytesAsUTF8());
    }

    static void send (juce::StreamingSocket& c, const juce::String& status, const juce::String& body, const juce::String& extra)
    {
        sendHeader (c, status, (juce::int64) body.getNumBytesAsUTF8(), extra);
        write (c, body.toRawUTF8(), body.getNumBytesAsUTF8());
    }

    juce::StreamingSocket socket;
    std::vector<std::thread> clients;
};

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
        juce::MemoryBlock content;
        return f.loadFileAsData (content) && content == m;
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
