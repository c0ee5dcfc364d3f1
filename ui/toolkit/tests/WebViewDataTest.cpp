#include "ui/toolkit/tests/FakeWebKit.h"
#include "ui/toolkit/views/WebViewData.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvo::test
{
namespace
{
struct WebRoot
{
    WebRoot()
    {
        root.createDirectory();
        root.getChildFile ("index.html").replaceWithText ("<html></html>");
        root.getChildFile ("style.css").replaceWithText ("body {}");
        root.getChildFile ("logo.PNG").replaceWithText ("png");
        root.getChildFile ("app.js").replaceWithText ("js");
        root.getChildFile ("data.json").replaceWithText ("{}");
        root.getChildFile ("icon.svg").replaceWithText ("<svg/>");
        root.getChildFile ("module.wasm").replaceWithText ("wasm");
        root.getChildFile ("notes.xyz").replaceWithText ("?");
        outside.replaceWithText ("secret");
        outsideDir.createDirectory();
        outsideDir.getChildFile ("x").replaceWithText ("secret");
        root.getChildFile ("link").createSymbolicLink (outside, true);

        data->serverMode = WebViewData::serveResourcesAndFiles;
        data->rootDirectory = root;
        data->setErrorLogger ([this] (const juce::String& e) { errors.add (e); });
    }

    ~WebRoot()
    {
        base.deleteRecursively();
    }

    juce::File base = juce::File::createTempFile ("webroot");
    juce::File root = base.getChildFile ("root");
    juce::File outside = base.getChildFile ("secret.txt");
    juce::File outsideDir = base.getChildFile ("x-dir");
    WebViewData::Ptr data { new WebViewData() };
    juce::StringArray errors;
};
} // namespace

TEST (WebViewDataTest, ServesFilesUnderTheRootTypedByAFixedTable)
{
    WebRoot w;
    w.data->indexFile = "/index.html";

    struct Case
    {
        const char* path;
        const char* mime;
        const char* content;
    };

    const Case cases[] = {
        { "/", "text/html", "<html></html>" },
        { "/style.css?v=2", "text/css", "body {}" },
        { "/logo.PNG", "image/png", "png" },
        { "/app.js", "text/javascript", "js" },
        { "/data.json", "application/json", "{}" },
        { "/icon.svg", "image/svg+xml", "<svg/>" },
        { "/module.wasm", "application/wasm", "wasm" },
        { "/notes.xyz", "application/octet-stream", "?" },
    };

    for (const auto& c : cases)
    {
        const auto r = w.data->fetch (c.path);
        ASSERT_TRUE (r.has_value()) << c.path;
        EXPECT_EQ (r->mimeType, c.mime) << c.path;
        EXPECT_EQ (r->data.toString(), c.content) << c.path;
    }

    EXPECT_TRUE (w.errors.isEmpty());
}

TEST (WebViewDataTest, ASecondRequestComesFromTheCacheAndTheCacheKeepsToItsLimit)
{
    WebRoot w;
    ASSERT_TRUE (w.data->fetch ("/style.css").has_value());
    ASSERT_EQ (w.data->getNumFileReads(), 1);
    w.root.getChildFile ("style.css").replaceWithText ("changed on disk");
    EXPECT_EQ (w.data->fetch ("/style.css")->data.toString(), "body {}");
    EXPECT_EQ (w.data->getNumFileReads(), 1);

    // "body {}" (7) and "<html></html>" (13) fit in 20 bytes; the third file pushes the oldest out.
    w.data->cacheLimitBytes = 20;
    ASSERT_TRUE (w.data->fetch ("/index.html").has_value());
    EXPECT_EQ (w.data->getCachedBytes(), 20u);
    ASSERT_TRUE (w.data->fetch ("/app.js").has_value());
    EXPECT_LE (w.data->getCachedBytes(), 20u);
    EXPECT_EQ (w.data->getNumCached(), 2);
    EXPECT_EQ (w.data->fetch ("/style.css")->data.toString(), "changed on disk") << "the oldest went first";
}

TEST (WebViewDataTest, NothingOutsideTheRootIsRead)
{
    WebRoot w;
    const char* escapes[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E%2Fsecret.txt",
        "/link",
        "/../x-dir/x",
        "//etc/passwd",
        "/%2Fetc/passwd",
        "/sub/../../secret.txt",
    };

    for (const auto* path : escapes)
    {
        const auto r = w.data->fetch (path);
        EXPECT_FALSE (r.has_value()) << path;
    }

    EXPECT_EQ (w.data->getNumFileReads(), 0);
    EXPECT_EQ (w.errors.size(), juce::numElementsInArray (escapes));
}

TEST (WebViewDataTest, StoredResourcesAnswerFirstAndAMissingFileIsReported)
{
    WebRoot w;
    w.data->addResource ("/style.css", { juce::MemoryBlock ("stored", 6), "text/css" });
    EXPECT_EQ (w.data->fetch ("/style.css?x")->data.toString(), "stored");

    EXPECT_FALSE (w.data->fetch ("/missing.js").has_value());
    EXPECT_EQ (w.errors, juce::StringArray ("WebView Resource for /missing.js not found"));

    w.data->serverMode = WebViewData::serveResourcesOnly;
    EXPECT_FALSE (w.data->fetch ("/app.js").has_value()) << "mode 2 reads no files";
    w.data->serverMode = WebViewData::serveNothing;
    EXPECT_FALSE (w.data->fetch ("/style.css").has_value());
}

TEST (WebViewDataTest, AViewReplaysTheDataAndKeepsOneScaleScript)
{
    auto kit = std::make_shared<FakeWebKit>();
    WebViewData::Ptr data (new WebViewData());
    data->kit = kit;
    data->addInitScript ("init();");
    data->evaluate ("a", "s1();");
    data->evaluate ("A", "s2();");
    EXPECT_EQ (data->getPersistentCalls().size(), 1);

    WebViewWrapper wrapper (data);
    wrapper.setSize (400, 300);
    wrapper.refresh();
    auto* view = kit->lastView;
    ASSERT_NE (view, nullptr);

    const auto scripts = view->getInitScripts();
    EXPECT_EQ (scripts[0], "init();");
    EXPECT_TRUE (scripts.joinIntoString ("\n").contains ("s2();"));
    EXPECT_FALSE (scripts.joinIntoString ("\n").contains ("s1();"));

    for (int i = 0; i < 100; ++i)
        wrapper.updateBounds (1.0f + (float) i * 0.01f);

    int scaleScripts = 0;

    for (const auto& s : view->getInitScripts())
        if (s.contains ("zoom"))
            ++scaleScripts;

    EXPECT_EQ (scaleScripts, 1);
    EXPECT_TRUE (view->evaluated[view->evaluated.size() - 1].startsWith ("document.body.style.zoom = 1.9"));

    data->scaleFactorToZoom = false;
    wrapper.updateBounds (1.0f);
    EXPECT_EQ (view->evaluated[view->evaluated.size() - 1], "window.resizeTo(400, 300);");
}

TEST (WebViewDataTest, CallbacksGetUtf8ArgumentsAndAnswerTyped)
{
    auto kit = std::make_shared<FakeWebKit>();
    WebViewData::Ptr data (new WebViewData());
    data->kit = kit;
    juce::StringArray errors;
    data->setErrorLogger ([&errors] (const juce::String& e) { errors.add (e); });

    juce::var received;
    juce::var answer;
    data->addCallback ("call", [&] (const juce::var& args, WebViewData::Answer a) {
        received = args;
        a (answer);
    });

    WebViewWrapper wrapper (data);
    wrapper.refresh();
    auto* view = kit->lastView;
    auto call = [view] (const std::string& json) { return view->call ("call", json); };

    using T = WebViewKit::Value::Type;
    auto* object = new juce::DynamicObject();
    object->setProperty ("x", 1);

    struct Case
    {
        juce::var result;
        T type;
    };

    const Case cases[] = { { 3, T::int64 }, { 3.5, T::float64 }, { juce::String::fromUTF8 ("\xc3\xa9"), T::string }, { juce::var (object), T::json }, { juce::Array<juce::var> { 1, 2 }, T::json } };

    for (const auto& c : cases)
    {
        answer = c.result;
        const auto v = call ("[\"\xc3\xa9\"]");
        ASSERT_TRUE (v->settled && v->value.has_value()) << c.result.toString();
        EXPECT_EQ (v->value->type, c.type);
        EXPECT_EQ (received[0].toString(), juce::String::fromUTF8 ("\xc3\xa9")) << "read as UTF-8, not byte by byte";
    }

    answer = 3;
    EXPECT_EQ (call ("[]")->value->int64, 3);
    answer = 3.5;
    EXPECT_EQ (call ("[]")->value->float64, 3.5);
    answer = juce::String::fromUTF8 ("\xc3\xa9");
    EXPECT_EQ (call ("[]")->value->text, juce::String::fromUTF8 ("\xc3\xa9"));
    answer = juce::var (object);
    EXPECT_EQ (call ("[]")->value->text, "{\"x\": 1}");

    for (const auto& noAnswer : { juce::var (true), juce::var (false), juce::var(), juce::var::undefined() })
    {
        answer = noAnswer;
        const auto v = call ("[]");
        EXPECT_TRUE (v->settled && ! v->value.has_value()) << "a boolean or nothing rejects";
    }

    received = "untouched";
    const auto broken = call ("{not json");
    EXPECT_EQ (received.toString(), "untouched") << "arguments that are no JSON array reach no function";
    EXPECT_TRUE (broken->settled && ! broken->value.has_value());
    EXPECT_EQ (errors, juce::StringArray ("WebView call of call has arguments that are no JSON array"));
}

// The answer may come later from another thread: it settles the promise on the message thread,
// once; one dropped unanswered rejects, and one for a view that was rebuilt meanwhile is dropped.
TEST (WebViewDataTest, AnAnswerFromAnotherThreadSettlesThePromiseOnceOnTheMessageThread)
{
    auto kit = std::make_shared<FakeWebKit>();
    WebViewData::Ptr data (new WebViewData());
    data->kit = kit;

    std::vector<WebViewData::Answer> answers;
    data->addCallback ("later", [&answers] (const juce::var&, WebViewData::Answer a) { answers.push_back (std::move (a)); });

    // The wrapper builds its view through the message loop.
    WebViewWrapper wrapper (data);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return kit->lastView != nullptr; }));
    auto* view = kit->lastView;

    const auto resolved = view->call ("later", "[]");
    const auto dropped = view->call ("later", "[]");
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_FALSE (resolved->settled) << "the promise waits for the answer";

    std::thread other ([&answers] {
        answers[0](juce::var ("done"));
        answers[0](juce::var ("twice"));
        answers[1] = nullptr;
    });
    other.join();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return resolved->settled && dropped->settled; }));
    EXPECT_EQ (resolved->value->text, "done");
    EXPECT_FALSE (dropped->value.has_value());

    const auto stale = view->call ("later", "[]");
    wrapper.refresh();
    answers.back() (juce::var ("late"));
    brindle::test::runMessageLoopFor (50);
    EXPECT_FALSE (stale->settled) << "the view it belonged to is gone";
}
} // namespace norvo::test
