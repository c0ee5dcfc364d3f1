/*
 * Checks the script's web view from both ends: what a script's calls send to the page, and what a
 * page's calls and file requests get back. Most of the tests run on a fake kit that records the
 * scripts a view runs and lets a test play the page's part; the last two load real pages from a
 * scratch folder on the native kit. The page state returned by getData() joins the two ends: it
 * holds callbacks, remembered calls and the index file, and outlives both the script component and
 * the views. Script calls reach that state or a view with some delay, so tests wait for a result
 * before comparing it.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "scripting/content/ScriptWebView.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/toolkit/tests/FakeWebKit.h"

#include <nlohmann/json.hpp>

namespace norvo::test
{
namespace
{
using WebView = ScriptingApi::Content::ScriptWebView;
using brindle::test::runMessageLoopUntil;

// An interface with a web view "Page" whose data builds its views on the fake kit.
class WebViewTest : public PooledContentTest
{
protected:
    // Null when the script made no component of this name or one of another type. The name is the
    // one the page script below uses.
    WebView* webView (JavascriptMidiProcessor& p) { return dynamic_cast<WebView*> (component (p, "Page")); }

    // A view of the page, built and replayed as the interface would.
    FakeWebKit::FakeView* openView (WebView& w)
    {
        // The kit has to be in the page state before the wrapper is built, since the wrapper gets
        // its view from there.
        w.getData()->kit = kit;
        // Cleared first, so that the wait below ends with the new view and not with one opened
        // earlier.
        kit->lastView = nullptr;
        // The wrapper stays in the list until the fixture goes, which keeps the view behind the
        // returned pointer in use for the whole test.
        views.push_back (std::make_unique<WebViewWrapper> (w.getData()));
        return runMessageLoopUntil ([this] { return kit->lastView != nullptr; }) ? kit->lastView : nullptr;
    }

    // The last script the view ran, once it has run that many.
    static juce::String lastEvaluated (FakeWebKit::FakeView& v, int count)
    {
        // The count is a total from the view's beginning, including scripts run while it was
        // opened. Callers read the size once after openView and count on from there.
        runMessageLoopUntil ([&] { return v.evaluated.size() >= count; });
        return v.evaluated[count - 1];
    }

    // One block on an audio thread: from then on the message thread queues scripting tasks.
    void startAudio()
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;
        audio.run ([&] { mc.processBlockInChunks (buffer, midi); });
    }

    WorkerThread audio;
    std::shared_ptr<FakeWebKit> kit = std::make_shared<FakeWebKit>();
    // Declared after the kit and therefore destroyed before it, so the wrappers go while the
    // fixture still holds the kit.
    std::vector<std::unique_ptr<WebViewWrapper>> views;
};

// Other scripts are appended to this line, which is why they can use wv without declaring it.
const juce::String page = "const wv = Content.addWebView(\"Page\", 0, 0);\n";

// The text between "name(" and ");", read back as JSON by a reader of its own.
nlohmann::json argumentOf (const juce::String& script, const juce::String& name)
{
    // Cutting from the first "name(" to the last ");" keeps an argument whole even if it contains
    // such text itself. Anything that isn't one valid JSON value makes the parser throw, which
    // fails the test.
    const auto inner = script.fromFirstOccurrenceOf (name + "(", false, false).upToLastOccurrenceOf (");", false, false);
    return nlohmann::json::parse (inner.toStdString());
}
} // namespace

TEST_F (WebViewTest, ANewWebViewHasItsOwnDefaults)
{
    auto& p = addInterface (page);
    auto* w = webView (p);
    ASSERT_NE (w, nullptr);

    EXPECT_EQ ((int) w->getScriptObjectProperty (ContentKeys::width), 200);
    EXPECT_EQ ((int) w->getScriptObjectProperty (ContentKeys::height), 100);
    EXPECT_FALSE ((bool) w->getScriptObjectProperty (ContentKeys::saveInPreset));
    EXPECT_FALSE ((bool) w->getScriptObjectProperty (ContentKeys::enableCache));
    EXPECT_TRUE ((bool) w->getScriptObjectProperty (ContentKeys::enablePersistence));
    EXPECT_TRUE ((bool) w->getScriptObjectProperty (ContentKeys::scaleFactorToZoom));
    EXPECT_FALSE ((bool) w->getScriptObjectProperty (ContentKeys::enableDebugMode));

    // These properties have no use for the script here: they are deactivated, while the background
    // colour checked afterwards stays open.
    for (const auto* id : { &ContentKeys::saveInPreset, &ContentKeys::isPluginParameter, &ContentKeys::text, &ContentKeys::automationID })
        EXPECT_TRUE (w->isPropertyDeactivated (*id)) << id->toString();

    EXPECT_FALSE (w->isPropertyDeactivated (ContentKeys::bgColour));
    // The property reads false at this point, yet the page state says true. The two meet only when
    // the property is set, so a reset() before that keeps the page state.
    EXPECT_TRUE (w->getData()->enableCache) << "the page state starts with caching on until the property is set";
}

// A text argument reaches the page as one string literal, whatever it holds; one that is a
// complete literal already goes as it is; one that holds itself goes nowhere.
TEST_F (WebViewTest, CallFunctionHandsThePageOneLiteralPerArgument)
{
    auto& p = addInterface (page);
    auto* w = webView (p);
    ASSERT_NE (w, nullptr);
    auto* view = openView (*w);
    ASSERT_NE (view, nullptr);
    // Opening the view may already have run scripts in it, so the count starts from here and not
    // from zero.
    const int before = view->evaluated.size();

    struct Case
    {
        juce::var argument;
        const char* script;
    };

    const Case exact[] = {
        { 5, "update(5);" },
        { 2.5, "update(2.5);" },
        { true, "update(true);" },
        { "abc", "update(\"abc\");" },
        { "", "update(\"\");" },
        { "\"already\"", "update(\"already\");" },
        { "\"esc\\u0041\\\"ped\"", "update(\"esc\\u0041\\\"ped\");" },
    };

    int count = before;

    for (const auto& c : exact)
    {
        w->callFunction ("update", c.argument);
        EXPECT_EQ (lastEvaluated (*view, ++count), c.script) << c.argument.toString();
    }

    // Texts that must be quoted and escaped. Some only look like a literal: one begins and ends
    // with quotation marks but has code between them, one never closes, and one holds \q, which is
    // no JSON escape. U+2028, written here as its UTF-8 bytes, counts as a line end in older
    // JavaScript.
    const char* hostile[] = {
        "say \"hi\"",
        "back\\slash",
        "</script><script>alert(1)</script>",
        "\"a\" + alert(1) + \"b\"",
        "\"open",
        "line\nbreak\ttab",
        "\xe2\x80\xa8 separator",
        "\"\\q\"",
    };

    for (const auto* text : hostile)
    {
        // The bytes have to be read as UTF-8, because one of the texts isn't ASCII.
        const auto original = juce::String::fromUTF8 (text);
        w->callFunction ("update", original);
        const auto script = lastEvaluated (*view, ++count);

        // What the escaping looks like is left open; reading the argument back must give the
        // original text.
        EXPECT_EQ (argumentOf (script, "update").get<std::string>(), original.toStdString()) << script;
        // Inside an HTML page this sequence would end the script element even within a string, so
        // it must not appear literally.
        EXPECT_FALSE (script.contains ("</script")) << script;
    }

    w->callFunction ("update", juce::JSON::parse ("[1, {\"k\": \"v\"}]"));
    // Compared as values, since the spacing of the written JSON doesn't matter.
    EXPECT_EQ (argumentOf (lastEvaluated (*view, ++count), "update"), nlohmann::json::parse ("[1, {\"k\": \"v\"}]"));

    // One that holds itself is refused with the error and never reaches the page.
    ScriptChainTest::execute (p, "var o = {\"k\": 1};\no.me = [o];\nwv.callFunction(\"update\", o);\nwv.callFunction(\"after\", 1);", "0");
    EXPECT_TRUE (consoleShows ("Page: the argument of update refers to itself"));
    EXPECT_EQ (lastEvaluated (*view, ++count), "after(1);");
    // The object holds itself through an array. Two calls were made and one script was added, so
    // the refused call left nothing behind, and the call after it still went out.
    EXPECT_EQ (view->evaluated.size(), count);
}

TEST_F (WebViewTest, RemembersOneCallPerNameWhateverItsCase)
{
    auto& p = addInterface (page + "wv.evaluate(\"a\", \"s1();\");\nwv.evaluate(\"A\", \"s2();\");\n"
                                   "wv.callFunction(\"update\", 1);\nwv.callFunction(\"UPDATE\", 2);\n");
    auto* w = webView (p);
    ASSERT_NE (w, nullptr);
    auto data = w->getData();
    // The calls enter the page state after the script has run, so their number is awaited before
    // the contents are read.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return data->getPersistentCalls().size() == 2; }));

    const auto calls = data->getPersistentCalls();
    // The ids "a" and "A" share one entry and the later code replaces the earlier. A function call
    // is kept under the function's name, with the code spelled as in the last call: "UPDATE(2);".
    EXPECT_EQ (calls["a"], "s2();");
    EXPECT_EQ (calls["update"], "UPDATE(2);");

    auto* view = openView (*w);
    ASSERT_NE (view, nullptr);
    // A view opened later gets the remembered calls as init scripts. The replaced s1() must not
    // come back there.
    const auto replayed = view->getInitScripts().joinIntoString ("\n");
    EXPECT_TRUE (replayed.contains ("s2();") && replayed.contains ("UPDATE(2);"));
    EXPECT_FALSE (replayed.contains ("s1();"));

    // Without persistence the code runs in the views there are and is not kept.
    w->setScriptObjectPropertyWithChangeMessage (ContentKeys::enablePersistence, false);
    // Read after the property change, so that exactly the next script is waited for.
    const int before = view->evaluated.size();
    w->evaluate ("b", "s3();");
    EXPECT_EQ (lastEvaluated (*view, before + 1), "s3();");
    EXPECT_FALSE (data->getPersistentCalls().containsKey ("b"));
}

// A page's call runs the bound function on the scripting thread; what it returns settles the
// promise: objects, arrays, texts and numbers resolve, booleans and nothing reject (the
// language's literal true is the number 1; a comparison gives a boolean).
TEST_F (WebViewTest, ABoundFunctionRunsAsAScriptingTaskAndSettlesThePagePromise)
{
    // The first argument picks the kind of result. For "none" no branch applies and the function
    // ends without returning anything.
    auto& p = addInterface (page + "wv.bindCallback(\"answer\", function(args)\n{\n"
                                   "    var kind = args[0];\n"
                                   "    if (kind == \"object\") return { \"thread\": Threads.getCurrentThreadName(), \"arg\": args[1] };\n"
                                   "    if (kind == \"array\") return [1, 2];\n"
                                   "    if (kind == \"string\") return \"text\";\n"
                                   "    if (kind == \"number\") return 4.5;\n"
                                   "    if (kind == \"boolean\") return kind == \"boolean\";\n"
                                   "    if (kind == \"self\") return this.getId();\n"
                                   "});\n");
    auto* w = webView (p);
    ASSERT_NE (w, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getData()->getCallbacks().size() == 1; }));
    auto* view = openView (*w);
    ASSERT_NE (view, nullptr);
    // Started once the callback is bound and the view is open, so the calls below are made with
    // audio running and have to go through the scripting queue.
    startAudio();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    using T = WebViewKit::Value::Type;

    struct Case
    {
        const char* arguments;
        // Tells whether the promise resolves. The type and the JSON after it are compared only in
        // that case.
        bool resolves;
        T type;
        const char* json;
    };

    const Case cases[] = {
        { "[\"array\"]", true, T::json, "[1, 2]" },
        { "[\"string\"]", true, T::string, "\"text\"" },
        { "[\"number\"]", true, T::float64, "4.5" },
        { "[\"self\"]", true, T::string, "\"Page\"" },
        { "[\"boolean\"]", false, T::json, "" },
        { "[\"none\"]", false, T::json, "" },
    };

    for (const auto& c : cases)
    {
        // The call returns at once with an object that is filled in later; settled turns true on
        // resolving as well as on rejecting.
        const auto call = view->call ("answer", c.arguments);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return call->settled; })) << c.arguments;
        // A value means resolved, and its absence means rejected.
        ASSERT_EQ (call->value.has_value(), c.resolves) << c.arguments;

        if (! c.resolves)
            continue;

        EXPECT_EQ (call->value->type, c.type);
        const auto expected = nlohmann::json::parse (c.json);

        // A string result carries the bare text, while the table writes it as a JSON literal with
        // quotation marks. The expected side is therefore parsed first.
        if (c.type == T::string)
            EXPECT_EQ (call->value->text.toStdString(), expected.get<std::string>());
        else if (c.type == T::float64)
            EXPECT_EQ (call->value->float64, expected.get<double>());
        else
            EXPECT_EQ (nlohmann::json::parse (call->value->text.toStdString()), expected);
    }

    // Kept out of the table because its answer names the thread the function ran on. The é goes
    // out and back as UTF-8, so an encoding slip in either direction would show.
    const auto call = view->call ("answer", "[\"object\", \"\xc3\xa9\"]");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return call->settled; }));
    ASSERT_TRUE (call->value.has_value());
    const auto answer = nlohmann::json::parse (call->value->text.toStdString());
    EXPECT_EQ (answer["thread"], MainController::KillStateHandler::getThreadName (MainController::KillStateHandler::TargetThread::ScriptingThread).toStdString());
    EXPECT_EQ (answer["arg"], "\xc3\xa9");

    // Arguments that can't be parsed still settle the promise. The page gets a rejection rather
    // than waiting forever, and the console names the function.
    const auto broken = view->call ("answer", "{no json");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return broken->settled; }));
    EXPECT_FALSE (broken->value.has_value());
    EXPECT_TRUE (consoleShows ("WebView call of answer has arguments that are no JSON array"));
}

TEST_F (WebViewTest, ServesTheIndexFileAndNothingOutsideItsFolder)
{
    // JUCE only makes up an unused name here. Creating the site folder below creates this folder
    // along with it.
    const auto base = juce::File::createTempFile ("web-page");
    const auto root = base.getChildFile ("site");
    root.createDirectory();
    root.getChildFile ("index.html").replaceWithText ("<p>page</p>");
    // Lies next to the site folder, exactly where "/../x" leads. The file exists, so the refusal
    // below comes from its place and not from its absence.
    base.getChildFile ("x").replaceWithText ("secret");

    // The second call passes a text that is no file object. The index file set by the first must
    // stay in force.
    auto& p = addInterface (page + "wv.setIndexFile(FileSystem.fromAbsolutePath(\"" + root.getChildFile ("index.html").getFullPathName() + "\"));\n"
                                                                                                                                           "wv.setIndexFile(\"not a file\");\n");
    auto* w = webView (p);
    ASSERT_NE (w, nullptr);
    auto* view = openView (*w);
    ASSERT_NE (view, nullptr);

    EXPECT_EQ (w->getData()->indexFile, "/index.html");
    // The bare root path is answered with the index file.
    const auto index = view->options.fetchResource ("/");
    ASSERT_TRUE (index.has_value());
    EXPECT_EQ (index->data.toString(), "<p>page</p>");

    EXPECT_FALSE (view->options.fetchResource ("/../x").has_value());
    EXPECT_TRUE (consoleShows ("WebView Resource for /../x lies outside the root folder"));

    base.deleteRecursively();
}

// The product's embedded page keeps its source: the script names only its index file.
TEST_F (WebViewTest, AnEmbeddedPageTakesOnlyTheIndexFileName)
{
    // Created under the component's name before there is an interface. The web view added below
    // under the same name uses this state, so the server mode is already in place when its script
    // runs.
    auto data = WebViewData::getOrCreate (mc, "Page");
    ASSERT_NE (data, nullptr);
    data->serverMode = WebViewData::serveResourcesOnly;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // The test never creates start.html: in this mode the name is taken over without the file
    // being read.
    addInterface (page + "wv.setIndexFile(FileSystem.fromAbsolutePath(\"" + folder.getChildFile ("start.html").getFullPathName() + "\"));\n");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return data->indexFile == "/start.html"; }));
    EXPECT_EQ (data->serverMode, WebViewData::serveResourcesOnly);
    // Outside this mode the file's folder would become the root. Here it must stay unset.
    EXPECT_EQ (data->rootDirectory, juce::File());
}

// The page state outlives the component: a recompiled script finds its callbacks and calls,
// and a call into the old script's function rejects once that script is gone.
TEST_F (WebViewTest, ARecreatedComponentKeepsThePageState)
{
    auto& p = addInterface (page + "wv.bindCallback(\"f\", function(args) { return 1; });\nwv.evaluate(\"id\", \"kept();\");\n");
    // Held beyond the recompile, so that the state found afterwards can be compared with this one
    // by address.
    auto data = webView (p)->getData();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return data->getCallbacks().size() == 1 && data->getPersistentCalls().size() == 1; }));

    // The new script binds and evaluates nothing. Whatever the state holds afterwards comes from
    // the old one.
    p.getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent (page);
    ASSERT_TRUE (ScriptChainTest::compile (p).r.wasOk());
    // Looked up again because compiling replaces the components; a pointer from before must not be
    // used.
    auto* again = webView (p);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getData().get(), data.get());
    EXPECT_EQ (data->getPersistentCalls()["id"], "kept();");
    ASSERT_EQ (data->getCallbacks().size(), 1u);

    auto* view = openView (*again);
    ASSERT_NE (view, nullptr);
    // The entry for "f" is still there, but its function belonged to the old script. The call must
    // settle all the same, as a rejection.
    const auto call = view->call ("f", "[]");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return call->settled; }));
    EXPECT_FALSE (call->value.has_value()) << "the old script's function is gone";

    // Binding "f" again replaces its entry, even without a function, and "F" adds a second.
    // Remembered calls differ in this: their names ignore case.
    again->bindCallback ("f", juce::var());
    again->bindCallback ("F", juce::var());
    runMessageLoopUntil ([&] { return data->getCallbacks().size() == 2; });
    EXPECT_EQ (data->getCallbacks().size(), 2u) << "one entry per name, names in exact case";
}

TEST_F (WebViewTest, ResetEmptiesThePageStateOnlyOnceCachingIsOff)
{
    // The script's own reset() runs with caching still on, and the callback and the call are
    // expected to be there afterwards.
    auto& p = addInterface (page + "wv.bindCallback(\"f\", function(args) { return 1; });\nwv.evaluate(\"id\", \"kept();\");\nwv.reset();\n");
    auto* w = webView (p);
    auto data = w->getData();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return data->getCallbacks().size() == 1 && data->getPersistentCalls().size() == 1; }));
    // Gives the state a third kind of content, so the reset below has something to clear in each.
    data->addInitScript ("init();");

    // Setting the property carries the value into the page state, and from then on reset() has an
    // effect.
    w->setScriptObjectPropertyWithChangeMessage (ContentKeys::enableCache, false);
    w->reset();
    // The emptying doesn't happen within the call, so it is awaited before the rest is compared.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return data->getCallbacks().empty(); }));
    EXPECT_EQ (data->getPersistentCalls().size(), 0);
    EXPECT_TRUE (data->getInitScripts().isEmpty());
    EXPECT_FALSE (data->enableCache);
}
} // namespace norvo::test

namespace norvo::test
{
// A rebuilt page finds its connections in its stored tree; setting them up rewrites that tree,
// so each value must be read before it is replaced (a use of freed memory otherwise).
TEST_F (WebViewTest, ARebuiltPageSetsUpTheConnectionsItsTreeHolds)
{
    // The names point at modules and controls that don't exist. The connections are stored all the
    // same, which is enough for the rebuilt component to find them.
    const auto setup = page + "wv.set(\"processorId\", \"NoSuchModule\");\nwv.set(\"parameterId\", \"Gain\");\n"
                              "wv.set(\"macroControl\", \"Macro 2\");\nwv.set(\"linkedTo\", \"NoSuchControl\");\n";
    auto& p = addInterface (setup);
    ASSERT_NE (webView (p), nullptr);

    // The second script sets none of these properties, so the values read below can only come from
    // the stored tree.
    p.getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent (page);
    ASSERT_TRUE (ScriptChainTest::compile (p).r.wasOk());
    auto* again = webView (p);
    ASSERT_NE (again, nullptr);

    EXPECT_EQ (again->getScriptObjectProperty (ContentKeys::processorId).toString(), "NoSuchModule");
    EXPECT_EQ (again->getScriptObjectProperty (ContentKeys::parameterId).toString(), "Gain");
    EXPECT_EQ (again->getScriptObjectProperty (ContentKeys::macroControl).toString(), "Macro 2");
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// The interface's page on the native kit, its files in a scratch folder: the page calls the
// script's "double", and the script's "result" keeps what the page hands it.
class NativeWebViewTest : public ContentViewTest
{
protected:
    NativeWebViewTest()
    {
        root.createDirectory();
        // On load the page calls double(21), waits for the 42 and reports "answer 42". The image
        // is left out of the folder on purpose, to bring about the console line for a file not
        // found.
        root.getChildFile ("index.html")
            .replaceWithText ("<!DOCTYPE html><html><head><script>\n"
                              "window.addEventListener('load', function() { double(21).then(function(v) { result('answer ' + v); }); });\n"
                              "function show(x) { result('shown ' + JSON.stringify(x)); }\n"
                              "</script></head><body><img src=\"missing.png\"></body></html>");

        juce::String images;

        // A page's load event waits for its images, even broken ones. Forty of them keep the page
        // asking for files long enough for the view to be closed in between.
        for (int i = 0; i < 40; ++i)
        {
            root.getChildFile ("image" + juce::String (i) + ".png").replaceWithText ("not really an image");
            images << "<img src=\"image" << i << ".png\">";
        }

        root.getChildFile ("slow.html").replaceWithText ("<!DOCTYPE html><html><body onload=\"result('slow page loaded')\">" + images + "</body></html>");
    }

    ~NativeWebViewTest() override
    {
        // The view goes first, as it may still be reading from the folder deleted next.
        contentView.reset();
        root.deleteRecursively();
    }

    // The statement ends in ";" and a line break. A caller that needs a bare expression has to cut
    // them off.
    juce::String setIndex (const juce::String& name) const
    {
        return "wv.setIndexFile(FileSystem.fromAbsolutePath(\"" + root.getChildFile (name).getFullPathName() + "\"));\n";
    }

    juce::String interfaceShowing (const juce::String& name) const
    {
        return "Content.makeFrontInterface(400, 300);\n"
               "const wv = Content.addWebView(\"Page\", 0, 0);\n"
               "wv.set(\"width\", 400);\nwv.set(\"height\", 300);\n"
               + setIndex (name)
               + "wv.bindCallback(\"double\", function(args) { return args[0] * 2; });\n"
                 "var pageSaid = [];\n"
                 "wv.bindCallback(\"result\", function(args) { pageSaid.push(args[0]); });\n";
    }

    // Starting the page's processes takes a while on a loaded machine.
    bool pageSays (const juce::String& text)
    {
        // Splits the log into its entries and looks for an exact match, so "answer 42" isn't found
        // in "answer 420". No quote characters are given, which keeps the quotation marks in
        // reported JSON; a text with "|" in it could not be found.
        return runMessageLoopUntil ([&] { return juce::StringArray::fromTokens (eval (module(), "pageSaid.join(\"|\")").toString(), "|", "").contains (text); }, 30000);
    }

    brindle::test::ScratchHome home;
    const juce::File root { juce::File::createTempFile ("web-page") };
};
} // namespace

TEST_F (NativeWebViewTest, APageCallsAScriptFunctionAndAScriptCallRunsInThePage)
{
    showInterface (interfaceShowing ("index.html"));
    deliverUpdates();

    ASSERT_TRUE (pageSays ("answer 42"));
    EXPECT_TRUE (consoleShows ("WebView Resource for /missing.png not found"));

    // The object goes to the page as an argument, and the page sends back its own JSON.stringify
    // of it, which writes no spaces.
    eval (module(), "wv.callFunction(\"show\", {\"k\": [1, 2]})");
    EXPECT_TRUE (pageSays ("shown {\"k\":[1,2]}"));
}

// The editor goes while its page is still asking for files; the view shown next loads its own.
TEST_F (NativeWebViewTest, ClosingTheEditorWhileThePageLoadsLeavesTheNextOneWorking)
{
    showInterface (interfaceShowing ("slow.html"));
    deliverUpdates();
    auto* w = dynamic_cast<ScriptingApi::Content::ScriptWebView*> (shownContent().getComponentWithName ("Page"));
    ASSERT_NE (w, nullptr);
    auto data = w->getData();

    // One file read proves that loading has begun. Closing the view earlier would test nothing.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return data->getNumFileReads() > 0; }, 30000));
    contentView.reset();
    // Answers still under way get time to arrive while there is no view to take them.
    brindle::test::runMessageLoopFor (200);

    // Evaluated as an expression, hence without the closing semicolon.
    eval (module(), setIndex ("index.html").upToLastOccurrenceOf (";", false, false));
    deliverUpdates();
    // The new view must not be built before the index file has changed, or it would load the slow
    // page again.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return data->indexFile == "/index.html"; }));
    // Built by hand over the same module, so the script, its callbacks and pageSaid carry on, and
    // the answer has to come from the page this view loads.
    contentView = std::make_unique<ScriptContentComponent> (interfaceModule);
    contentView->setSize (400, 300);
    EXPECT_TRUE (pageSays ("answer 42"));
}
} // namespace norvo::test
