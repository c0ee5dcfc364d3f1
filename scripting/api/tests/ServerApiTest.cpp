/*
 * Runs script code that uses the Server object against an HTTP server started by the test, and
 * compares what the script was told with what that server received. Calls and downloads finish
 * asynchronously: script callbacks put their results into script variables, waitFor() polls those,
 * and the expectations follow once the condition holds. A test sets the base URL before its first
 * call, since the scripts pass sub-addresses. The download tests share a temporary folder and
 * steer timing with the number of allowed downloads and the server's held last chunk. The final
 * test needs no server and looks at the stored callback's code instead.
 */
#include "scripting/api/tests/HostedScriptSupport.h"

#include "base/CheckedJson.h"
#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/TestHttpServer.h"

namespace norvo::test
{
namespace
{
using brindle::test::TestHttpServer;

class ServerApiTest : public HostedScriptTest
{
protected:
    // Runs whether the test passed or stopped at a failed ASSERT, so downloaded files do not pile
    // up in the temporary directory.
    ~ServerApiTest() override { folder.deleteRecursively(); }

    // Evaluated under the script lock, which the scripting thread holds while callbacks run.
    juce::var read (JavascriptProcessor& p, const juce::String& expression)
    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return eval (p, expression);
    }

    // The condition is a script expression, evaluated anew on each check. read() gives the script
    // lock back after each evaluation, so callbacks on the scripting thread can run between two
    // checks. Returns false when the time runs out, which callers turn into a failure.
    bool waitFor (JavascriptProcessor& p, const juce::String& condition, int timeoutMs = 10000)
    {
        return brindle::test::runMessageLoopUntil ([&] { return (bool) read (p, condition); }, timeoutMs);
    }

    // An address at which nothing listens: port 0 lets the system pick a free port, and closing
    // the socket leaves that port without a listener. The number has to be read before close(),
    // while the socket is still bound.
    static juce::String refusedAddress()
    {
        juce::StreamingSocket closed;
        EXPECT_TRUE (closed.createListener (0, "127.0.0.1"));
        const auto port = closed.getBoundPort();
        closed.close();
        return "http://127.0.0.1:" + juce::String (port) + "/";
    }

    // Paths with their queries, in the order the server lists its requests, so back() is the
    // latest one of that method.
    static std::vector<juce::String> targetsOf (const TestHttpServer& http, const juce::String& method)
    {
        std::vector<juce::String> targets;

        for (const auto& r : http.getRequests())
            if (r.method == method)
                targets.push_back (r.target);

        return targets;
    }

    // A file that cannot be read counts as different, so a missing download fails the comparison
    // too.
    static bool sameBytes (const juce::File& f, const juce::MemoryBlock& m)
    {
        juce::MemoryBlock content;
        return f.loadFileAsData (content) && content == m;
    }

    void setBaseURL (JavascriptProcessor& p, const juce::String& url) { eval (p, "Server.setBaseURL(\"" + url + "\");"); }

    // A download of the sub-address into the file, kept in the script as the variable.
    void download (JavascriptProcessor& p, const char* variable, const juce::String& subURL, const juce::File& target)
    {
        // Declared with var at the top level of the script, so later eval() and read() calls reach
        // the download by this name.
        run (p, juce::String ("var ") + variable + " = Server.downloadFile(\"" + subURL + "\", {}, FileSystem.fromAbsolutePath(\"" + target.getFullPathName() + "\"), function() {});");
    }

    // createTempFile() picks an unused name but creates nothing; a test that downloads calls
    // createDirectory() first.
    juce::File folder { juce::File::createTempFile ("downloads") };
};

TEST_F (ServerApiTest, CallsReachTheServerAsBuiltAndAnswerParsed)
{
    TestHttpServer http (true);
    auto& p = addScript ("reg answers = {}; reg queue = [];");

    // Registered before the first call, so that queue[0] records the change to busy.
    run (p, "Server.setServerCallback(function(busy) { queue.push(busy); });");
    setBaseURL (p, http.url ("/"));
    // The non-ASCII letter goes through fromUTF8() because a plain char literal is not read as
    // UTF-8 by juce::String. The last call passes 5 where a function belongs, and the request
    // lists below show that it is never sent.
    run (p, juce::String ("Server.callWithGET(\"json\", {a: 1, b: 2}, function(status, response) { answers.json = [status, response]; });"
                          "Server.callWithGET(\"text\", {}, function(status, response) { answers.text = [status, response]; });"
                          "Server.callWithPOST(\"api\", \"body ")
                + juce::String::fromUTF8 ("\xc3\xa4") + "\", function(status, response) { answers.post = [status, response]; });"
                + "Server.callWithPOST(\"file.json\", {}, function(status, response) { answers.dotted = status; });"
                + "Server.callWithGET(\"json\", {}, 5);");

    // Waiting for the queue to report false as well means the server has run out of work. The
    // request lists checked below are then final, and a request from the call without a function
    // would show up in them.
    ASSERT_TRUE (waitFor (p, "answers.json != undefined && answers.text != undefined && answers.post != undefined && answers.dotted != undefined && queue[queue.length - 1] == false"));
    EXPECT_EQ (juce::JSON::toString (read (p, "answers.json"), true), "[200, {\"a\": 1}]");
    EXPECT_EQ (juce::JSON::toString (read (p, "answers.text"), true), "[200, \"hello\"]");
    EXPECT_EQ (juce::JSON::toString (read (p, "answers.post"), true), "[404, \"missing\"]");
    EXPECT_EQ ((int) read (p, "answers.dotted"), 404);
    EXPECT_TRUE ((bool) read (p, "queue[0]"));

    // Parameters of a GET become the query, and an empty object adds no question mark.
    EXPECT_EQ (targetsOf (http, "GET"), (std::vector<juce::String> { "/json?a=1&b=2", "/text" }));
    // A POST address gets a closing slash unless it ends in a file name: "api" is sent as "/api/",
    // "file.json" stays as it is.
    EXPECT_EQ (targetsOf (http, "POST"), (std::vector<juce::String> { "/api/", "/file.json" }));

    juce::String postBody;

    for (const auto& r : http.getRequests())
        if (r.target == "/api/")
            postBody = r.body;

    // A string given to callWithPOST is the request body itself, sent as UTF-8 without form
    // encoding.
    EXPECT_EQ (postBody, juce::String::fromUTF8 ("body \xc3\xa4"));

    // No server at the address: status 0 and the time-out text, "{}" unless it was changed.
    setBaseURL (p, refusedAddress());
    run (p, "Server.callWithGET(\"json\", {}, function(status, response) { answers.none = [status, response]; });");
    ASSERT_TRUE (waitFor (p, "answers.none != undefined"));
    EXPECT_EQ (juce::JSON::toString (read (p, "answers.none"), true), "[0, {}]");

    // The default text "{}" parses as JSON and arrived as an object. "offline" is no JSON, so the
    // callback gets it as a string, which is why the expected text has quotes around it.
    run (p, "Server.setTimeoutMessageString(\"offline\");"
            "Server.callWithGET(\"json\", {}, function(status, response) { answers.word = [status, response]; });");
    ASSERT_TRUE (waitFor (p, "answers.word != undefined"));
    EXPECT_EQ (juce::JSON::toString (read (p, "answers.word"), true), "[0, \"offline\"]");
}

// An answer is data the script reads for its own use: an object with more names than a stored
// tree's element holds still reaches it as an object; only one past what such data may hold
// reaches it as its text.
TEST_F (ServerApiTest, WideJsonAnswersReachTheScriptAsObjects)
{
    TestHttpServer http (true);

    // Builds {"k0": 0, "k1": 1, ...} with the given number of distinct names. The byte count
    // leaves out the terminating zero, so the served file ends at the brace.
    const auto object = [] (int numNames) {
        juce::StringArray names;

        for (int i = 0; i < numNames; ++i)
            names.add ("\"k" + juce::String (i) + "\": " + juce::String (i));

        const auto text = "{" + names.joinIntoString (", ") + "}";
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    http.addFile ("/wide", object (5000));
    // One name past the limit, the smallest object that must arrive as text.
    http.addFile ("/wider", object (JsonLimits::maxDataPropertiesPerObject + 1));
    // 0 stands for "no answer yet"; the callbacks replace it with the name of a type.
    auto& p = addScript ("reg wide = 0; reg wider = 0;");
    setBaseURL (p, http.url ("/"));

    run (p, "Server.callWithGET(\"wide\", {}, function(status, response) { wide = typeof response; });"
            "Server.callWithGET(\"wider\", {}, function(status, response) { wider = typeof response; });");

    ASSERT_TRUE (waitFor (p, "wide != 0 && wider != 0"));
    EXPECT_EQ (read (p, "wide").toString(), "object");
    EXPECT_EQ (read (p, "wider").toString(), "string");
}

// An answer that never ends holds up no call after it: past the time an answer may take it is
// given up, and its callback hears why.
TEST_F (ServerApiTest, AnAnswerThatNeverEndsIsGivenUpAndTheNextCallIsServed)
{
    TestHttpServer http (true);
    auto& p = addScript ("reg endless = \"\"; reg next = \"\";");
    // Set before the calls are queued. The 300 ms come back as "0.3 s" in the text the callback
    // receives.
    mc.server.setAnswerTimeLimit (300);
    setBaseURL (p, http.url ("/"));

    run (p, "Server.callWithGET(\"endless\", {}, function(status, response) { endless = response; });"
            "Server.callWithGET(\"text\", {}, function(status, response) { next = response; });");

    // Waits for the second call alone: the calls are served in order, so once "next" is filled the
    // endless one has already been given up and its callback has run.
    ASSERT_TRUE (waitFor (p, "next == \"hello\"", 30000));
    EXPECT_EQ (read (p, "endless").toString(), "The answer did not end within 0.3 s");
}

TEST_F (ServerApiTest, OnlineProbesAreSettingsAndTheLastCallIsSentAgain)
{
    TestHttpServer http (true);
    auto& p = addScript ("reg answers = [];");

    // The first probe is refused and the second answers, so isOnline() has to go on past a failed
    // probe.
    mc.server.setOnlineProbes ({ refusedAddress(), http.url ("/text") }, 2000);
    EXPECT_FALSE ((bool) eval (p, "Server.resendLastCall()")) << "no call yet";
    EXPECT_TRUE ((bool) eval (p, "Server.isOnline()"));

    setBaseURL (p, http.url ("/"));
    run (p, "Server.callWithGET(\"text\", {n: 1}, function(status, response) { answers.push(status); });");
    ASSERT_TRUE (waitFor (p, "answers.length == 1"));
    // The repeated call keeps its parameters and its callback: a second status is pushed to
    // answers, and the server sees "/text?n=1" again.
    EXPECT_TRUE ((bool) eval (p, "Server.resendLastCall()"));
    ASSERT_TRUE (waitFor (p, "answers.length == 2"));
    EXPECT_EQ (targetsOf (http, "GET").back(), "/text?n=1");

    // The base URL still points to a running server. With no probe answering, resendLastCall()
    // refuses all the same, so it depends on the online check and not on the address of the call.
    mc.server.setOnlineProbes ({ refusedAddress() }, 500);
    EXPECT_FALSE ((bool) eval (p, "Server.isOnline()"));
    EXPECT_FALSE ((bool) eval (p, "Server.resendLastCall()"));
}

// A pair without a value is dropped from the query: "a=1&b=&c=3" is requested as "a=1&c=3". Asking
// for the same address again returns the download that exists and replaces its callback.
TEST_F (ServerApiTest, DownloadQueriesInTheAddressKeepOnlyFullPairs)
{
    TestHttpServer http (true);
    folder.createDirectory();
    auto& p = addScript ("reg calls = 0;");
    const auto target = folder.getChildFile ("a.bin");

    setBaseURL (p, http.url ("/"));
    run (p, "var file = FileSystem.fromAbsolutePath(\"" + target.getFullPathName() + "\");");
    // The two callbacks add different amounts so that the sum tells them apart: a single run of
    // the first would leave a remainder when divided by 100. The number of runs is left open,
    // hence the check for more than 0 and not for exactly 100.
    run (p, "var d1 = Server.downloadFile(\"data?a=1&b=&c=3\", {}, file, function() { calls += 1; });"
            "var d2 = Server.downloadFile(\"data?a=1&b=&c=3\", {}, file, function() { calls += 100; });");

    const auto d1 = eval (p, "d1"), d2 = eval (p, "d2");
    ASSERT_TRUE (d1.isObject());
    EXPECT_EQ (d1.getObject(), d2.getObject()) << "one download per address";
    EXPECT_EQ (eval (p, "d1.getFullURL()").toString(), http.url ("/data"));
    EXPECT_EQ (eval (p, "Server.getPendingDownloads()").size(), 1);

    ASSERT_TRUE (waitFor (p, "d1.data.finished && d1.getStatusText() == \"Completed\""));
    EXPECT_TRUE ((bool) read (p, "d1.data.success"));
    EXPECT_TRUE (sameBytes (target, http.payload));
    EXPECT_EQ (targetsOf (http, "GET").back(), "/data?a=1&c=3");
    EXPECT_EQ ((int) read (p, "calls") % 100, 0) << "only the second callback is called";
    EXPECT_GT ((int) read (p, "calls"), 0);

    // With parameters the address keeps its text; a folder or no file is no target.
    run (p, "var other = FileSystem.fromAbsolutePath(\"" + folder.getChildFile ("b.bin").getFullPathName() + "\");");
    run (p, "var d3 = Server.downloadFile(\"data?a=1\", {x: 1}, other, function() {});");
    ASSERT_TRUE (waitFor (p, "d3.data.finished"));
    const auto kept = targetsOf (http, "GET").back();
    // Checks both ends of the target and leaves open how the parameter is joined to the query that
    // was already there.
    EXPECT_TRUE (kept.startsWith ("/data?a=1") && kept.endsWith ("x=1")) << kept;

    run (p, "var dir = FileSystem.fromAbsolutePath(\"" + folder.getFullPathName() + "\");");
    EXPECT_TRUE (eval (p, "Server.downloadFile(\"data\", {}, dir, function() {})").isUndefined());
    EXPECT_TRUE (eval (p, "Server.downloadFile(\"data\", {}, \"a.bin\", function() {})").isUndefined());
}

// A download into a file that is there already ends, told, when the server will not continue
// it: the file stays as it was, and the download reads as paused, to be resumed later.
TEST_F (ServerApiTest, ADownloadOntoAFileTheServerWillNotContinueEndsAndKeepsTheFile)
{
    TestHttpServer http (true);
    folder.createDirectory();
    auto& p = addScript ("reg calls = 0;");
    setBaseURL (p, http.url ("/"));

    // Ten bytes longer than what the server has, so there is nothing left at the server with which
    // the file could be continued.
    const auto larger = juce::String::repeatedString ("x", (int) http.payload.getSize() + 10);

    struct Case
    {
        const char* what;
        const char* subURL;
        juce::String before, status;
    };

    // "Completed" in the first row means that the transfer has ended, not that it succeeded;
    // data.success is false in each of the rows. The "?n=1" gives the second row an address of its
    // own, as a repeated address would return the first row's download.
    const Case cases[] = {
        { "no file, an address the server lacks", "nothing", {}, "Completed" },
        { "a file, an address the server lacks", "nothing?n=1", "old", "Paused" },
        { "a file larger than the server's", "data", larger, "Paused" },
    };

    int i = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = folder.getChildFile ("kept" + juce::String (++i) + ".bin");

        if (c.before.isNotEmpty())
        {
            ASSERT_TRUE (target.replaceWithText (c.before));
        }

        // The count is reset in the same script run that starts the download, before its callback
        // can add to it.
        run (p, "calls = 0; var d = Server.downloadFile(\"" + juce::String (c.subURL) + "\", {}, FileSystem.fromAbsolutePath(\""
                    + target.getFullPathName() + "\"), function() { calls += 1; });");
        ASSERT_TRUE (waitFor (p, "d.data.finished && calls > 0"));
        EXPECT_FALSE ((bool) read (p, "d.data.success"));
        EXPECT_EQ (read (p, "d.getStatusText()").toString(), c.status);
        // A missing file reads as an empty string, so one comparison covers the row without a file
        // and the rows whose content must survive.
        EXPECT_EQ (target.existsAsFile() ? target.loadFileAsString() : juce::String(), c.before);
        EXPECT_EQ ((bool) eval (p, "d.resume()"), c.status == "Paused");
    }
}

// A stopped download keeps what arrived and continues from there; a resumed one counts the bytes
// that were present once.
TEST_F (ServerApiTest, StoppedDownloadsResumeToTheSourceBytes)
{
    TestHttpServer http (true);
    // Set before the download starts: with its last chunk held back the transfer cannot complete,
    // which leaves time to stop it halfway and to look at it while it runs.
    http.holdLastChunk = true;
    folder.createDirectory();
    auto& p = addScript();
    const auto target = folder.getChildFile ("paused.bin");

    setBaseURL (p, http.url ("/"));

    // No download may run until the checks of the waiting one are done; the server thread
    // would otherwise start it at any moment.
    run (p, "Server.setNumAllowedDownloads(0);");
    download (p, "d", "data", target);

    EXPECT_EQ (eval (p, "d.getStatusText()").toString(), "Waiting");
    EXPECT_EQ ((double) eval (p, "d.getProgress()"), 0.0);
    EXPECT_FALSE ((bool) eval (p, "d.stop()")) << "not running yet";
    run (p, "Server.setNumAllowedDownloads(1);");

    // Some bytes must have arrived before the stop, or there would be no partial file to continue
    // from. The payload has to be larger than this amount.
    ASSERT_TRUE (waitFor (p, "d.isRunning() && d.getNumBytesDownloaded() >= 16384"));
    EXPECT_FALSE ((bool) eval (p, "d.resume()"));
    EXPECT_TRUE ((bool) eval (p, "d.stop()"));
    // stop() returns before the transfer has wound down, so the file size is not read until the
    // status says "Paused".
    ASSERT_TRUE (waitFor (p, "d.getStatusText() == \"Paused\""));
    EXPECT_TRUE ((bool) read (p, "d.data.finished"));
    EXPECT_FALSE ((bool) read (p, "d.data.success"));
    ASSERT_GT (target.getSize(), 0);
    ASSERT_LT (target.getSize(), (juce::int64) http.payload.getSize());

    // Counted before the resume, so that a higher number later can be put down to the resumed
    // request.
    const int tricklesBefore = http.trickles.load();
    EXPECT_TRUE ((bool) eval (p, "d.resume()"));
    // The total is known once the server has answered the resumed request.
    const auto expectedTotal = (double) http.payload.getSize();
    EXPECT_TRUE (waitFor (p, "d.isRunning() && d.getDownloadSize() == " + juce::String (expectedTotal, 0)));
    // If 20000 of 50000 bytes were on disk, the resumed answer would bring the other 30000, and
    // the size has to read 50000: neither the remainder alone nor a sum that counts the first
    // 20000 twice.
    const auto present = (double) read (p, "d.getDownloadSize()");
    EXPECT_EQ (present, expectedTotal) << "the total counts the bytes present once";

    // Progress and bytes are read one after the other: only once the resumed request trickles
    // its last chunk do they stand still enough to compare.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return http.trickles.load() > tricklesBefore; }, 10000));
    const auto progress = (double) read (p, "d.getProgress()");
    // The two numbers come from separate reads, between which a few bytes may still arrive; the
    // tolerance allows for that.
    EXPECT_NEAR (progress, (double) read (p, "d.getNumBytesDownloaded()") / present, 0.05);

    http.holdLastChunk = false;
    ASSERT_TRUE (waitFor (p, "d.getStatusText() == \"Completed\"", 30000));
    EXPECT_TRUE ((bool) read (p, "d.data.success"));
    EXPECT_TRUE (sameBytes (target, http.payload));
    EXPECT_EQ ((double) read (p, "d.getProgress()"), 1.0);
    // Equal bytes alone could also come from a fresh download; a range request shows that the
    // transfer went on from the part already there.
    EXPECT_GT (http.rangeRequests.load(), 0);
}

// What a script reads in "data" agrees with the status it was just told, however soon after the
// end of the transfer it asks.
TEST_F (ServerApiTest, TheDataAgreesWithTheStatusTheScriptWasTold)
{
    TestHttpServer http (true);
    // Takes the first 3000 bytes of the payload, which must be at least that long. The same number
    // is expected as numDownloaded below.
    http.addFile ("/small", juce::MemoryBlock (http.payload.getData(), 3000));
    folder.createDirectory();
    auto& p = addScript();
    setBaseURL (p, http.url ("/"));

    // A disagreement between status and data would last a moment at the end of a transfer, so the
    // check is repeated. Each round has its own query and file, because a repeated address would
    // hand back the finished download.
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        const auto name = "d" + juce::String (i);
        download (p, name.toRawUTF8(), "small?n=" + juce::String (i), folder.getChildFile (name + ".bin"));
        ASSERT_TRUE (waitFor (p, name + ".getStatusText() == \"Completed\""));
        EXPECT_TRUE ((bool) read (p, name + ".data.finished")) << "told it completed, the data says it runs";
        EXPECT_TRUE ((bool) read (p, name + ".data.success"));
        EXPECT_EQ ((int) read (p, name + ".data.numDownloaded"), 3000);
    }
}

TEST_F (ServerApiTest, AnAbortedDownloadLeavesNoFile)
{
    TestHttpServer http (true);
    // Keeps the second download running until it is aborted; without this it could complete first.
    http.holdLastChunk = true;
    folder.createDirectory();
    auto& p = addScript();
    const auto target = folder.getChildFile ("aborted.bin");

    run (p, "Server.setNumAllowedDownloads(0);");
    setBaseURL (p, http.url ("/"));
    download (p, "d", "data", target);

    // Nothing may run: an abort of a waiting download is reported as an abort at once.
    EXPECT_FALSE ((bool) eval (p, "d.abort()"));
    EXPECT_EQ (eval (p, "d.getStatusText()").toString(), "Aborted");
    // An abort is final, unlike a stop, after which resume() works.
    EXPECT_FALSE ((bool) eval (p, "d.resume()"));

    // Another query makes this a new download; plain "data" still belongs to the aborted one.
    download (p, "e", "data?x=2", folder.getChildFile ("e.bin"));
    run (p, "Server.setNumAllowedDownloads(2);");
    ASSERT_TRUE (waitFor (p, "e.isRunning()"));
    // Returns true here because a transfer was running, whereas the abort of the waiting download
    // returned false although it took effect.
    EXPECT_TRUE ((bool) eval (p, "e.abort()"));
    // The running transfer ends some time after abort() returns, and its partial file is looked
    // for once the data says it has finished.
    ASSERT_TRUE (waitFor (p, "e.data.aborted && e.data.finished"));
    EXPECT_FALSE ((bool) read (p, "e.data.success"));
    EXPECT_FALSE (folder.getChildFile ("e.bin").exists());
    EXPECT_FALSE (target.exists());
}
// Passes that rewrite the script's code reach the server callback, which no variable holds.
TEST_F (ServerApiTest, TheServerCallbackIsRewrittenWithTheScript)
{
    using RO = NorvoJavascriptEngine::RootObject;

    // Counts the literals among the statements it is shown. Returning null offers no replacement,
    // so the code stays as it was.
    struct CountLiterals : public RO::OptimizationPass
    {
        juce::String getPassName() const override { return "Count literals"; }

        script::StatementPtr getOptimizedStatement (RO::Statement*, RO::Statement* child) override
        {
            numLiterals += dynamic_cast<RO::LiteralValue*> (child) != nullptr ? 1 : 0;
            return nullptr;
        }

        int numLiterals = 0;
    };

    auto& p = addScript ("");
    auto& data = p.getScriptEngine()->getRootObject()->getSpecialData();
    // A count taken before the callback is set, so that literals the engine's data already holds
    // do not distort the result.
    CountLiterals before;
    data.applyOptimisationPass (before);

    // The function contains one literal, 17. A difference of 0 would mean that the pass does not
    // reach the callback, and 2 that it visits it twice.
    run (p, "Server.setServerCallback(function(busy) { return 17; });");
    CountLiterals after;
    data.applyOptimisationPass (after);
    EXPECT_EQ (after.numLiterals, before.numLiterals + 1);
}
} // namespace
} // namespace norvo::test
