#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brindle::test
{
/** An HTTP/1.0 server on the loopback address, for the tests of everything that reaches web
    servers. "/data" is sent slowly in chunks, with or without honouring "Range"; "/json",
    "/text" and "/deep" (nested past any reader's limit) answer at once, "/endless" never ends, as do the files a test
    adds; anything else is a 404. It keeps every request's line and body. */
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
        releaseHeld.signal();
        signalThreadShouldExit();
        socket.close();
        stopThread (4000);

        for (auto& t : clients)
            t.join();
    }

    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (socket.getBoundPort()) + path; }

    struct Request
    {
        juce::String method, target, body;
    };

    std::vector<Request> getRequests() const
    {
        const std::lock_guard<std::mutex> sl (requestLock);
        return requests;
    }

    /** Makes the path answer these bytes. With held set, each request for it waits until
        releaseHeld is signalled (at most 8 s). With okAnswers at 0 or above, the requests after
        that many get a 500 and an error page instead. */
    void addFile (const juce::String& path, const juce::MemoryBlock& bytes, bool held = false, int okAnswers = -1)
    {
        const std::lock_guard<std::mutex> sl (requestLock);
        files[path] = { bytes, held, okAnswers };
    }

    juce::WaitableEvent releaseHeld { true };
    std::atomic<int> heldRequests { 0 }, answeredHeldRequests { 0 };

    const juce::MemoryBlock payload;
    std::atomic<int> active { 0 }, maxActive { 0 }, rangeRequests { 0 };
    std::atomic<bool> holdLastChunk { false };

    // Requests that reached their held last chunk: their bytes now arrive one every few ms.
    // Completed counts those that came to their last byte while the chunk was held (counted before
    // it goes out, so a client that has read it all sees the count).
    std::atomic<int> trickles { 0 }, tricklesCompleted { 0 };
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

        const auto target = request.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        const auto path = target.upToFirstOccurrenceOf ("?", false, false);
        record (c, request, target);
        const auto range = request.fromFirstOccurrenceOf ("Range: bytes=", false, true).upToFirstOccurrenceOf ("-", false, false);

        if (serveFile (c, path))
            return;

        if (path == "/json" || path == "/text")
            return send (c, "200 OK", path == "/json" ? "{\"a\": 1}" : "hello", {});

        if (path == "/deep")
            return send (c, "200 OK", juce::String::repeatedString ("[", 20000), {});

        if (path == "/endless")
            return sendEndlessly (c);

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

    bool serveFile (juce::StreamingSocket& c, const juce::String& path)
    {
        File f;
        bool failing = false;

        {
            const std::lock_guard<std::mutex> sl (requestLock);
            const auto it = files.find (path);

            if (it == files.end())
                return false;

            failing = it->second.okAnswers >= 0 && it->second.numServed++ >= it->second.okAnswers;
            f = it->second;
        }

        if (failing)
        {
            send (c, "500 Internal Server Error", "<html><body>The server failed</body></html>", {});
            return true;
        }

        if (f.held)
        {
            ++heldRequests;
            releaseHeld.wait (8000);
            ++answeredHeldRequests;
        }

        sendHeader (c, "200 OK", (juce::int64) f.bytes.getSize(), {});
        write (c, (const char*) f.bytes.getData(), f.bytes.getSize());
        return true;
    }

    // The body follows the header, partly read with it already.
    void record (juce::StreamingSocket& c, const juce::String& request, const juce::String& target)
    {
        const auto length = request.fromFirstOccurrenceOf ("Content-Length:", false, true).trim().getIntValue();
        auto body = request.fromFirstOccurrenceOf ("\r\n\r\n", false, false);
        char buffer[1024];

        while ((int) body.getNumBytesAsUTF8() < length && c.waitUntilReady (true, 2000) == 1)
        {
            const auto n = c.read (buffer, (int) sizeof (buffer), false);

            if (n <= 0)
                break;

            body += juce::String::fromUTF8 (buffer, n);
        }

        const std::lock_guard<std::mutex> sl (requestLock);
        requests.push_back ({ request.upToFirstOccurrenceOf (" ", false, false), target, body });
    }

    // With holdLastChunk set, the last chunk goes out a byte at a time: the download keeps
    // running long enough for the test to stop it, however slowly the test runs. Clearing the
    // flag sends the rest at once, so a test that releases it waits for nothing but the client.
    void trickle (juce::StreamingSocket& c, const char* data, size_t n)
    {
        ++trickles;

        for (size_t i = 0; i < n && ! threadShouldExit(); ++i)
        {
            if (! holdLastChunk.load())
            {
                write (c, data + i, n - i);
                return;
            }

            if (i + 1 == n)
                ++tricklesCompleted;

            if (! write (c, data + i, 1))
                return;

            juce::Thread::sleep (5);
        }
    }

    // A client that hung up (a probe reads the header only) must not end the test process. The
    // socket does not block once a request was read from it: a large body goes out as the
    // client takes it.
    static bool write (juce::StreamingSocket& c, const char* data, size_t n)
    {
        while (n > 0)
        {
            const auto sent = ::send (c.getRawSocketHandle(), data, n, MSG_NOSIGNAL);

            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                if (c.waitUntilReady (false, 2000) != 1)
                    return false;

                continue;
            }

            if (sent <= 0)
                return false;

            data += sent;
            n -= (size_t) sent;
        }

        return true;
    }

    // An answer without a length whose bytes keep coming, fast enough for any low-speed limit
    // and too slowly to reach any size limit soon, until the client hangs up.
    void sendEndlessly (juce::StreamingSocket& c)
    {
        const juce::String header = "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n";
        const auto spaces = juce::String::repeatedString (" ", 512);

        if (! write (c, header.toRawUTF8(), header.getNumBytesAsUTF8()))
            return;

        while (! threadShouldExit() && write (c, spaces.toRawUTF8(), spaces.getNumBytesAsUTF8()))
            juce::Thread::sleep (10);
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
    struct File
    {
        juce::MemoryBlock bytes;
        bool held = false;
        int okAnswers = -1;
        int numServed = 0;
    };

    mutable std::mutex requestLock;
    std::vector<Request> requests;
    std::map<juce::String, File> files;
};
} // namespace brindle::test
