/*
 * Loads real pages in the native web view and checks calls from page to program, evaluated
 * scripts, missing resources, closing during a load and a missing library. A test writes its pages
 * into a scratch folder, opens a view on the shared WebViewData and runs the message loop until
 * the page calls the bound function report. What the page saw thus arrives as JSON text in
 * reports, and logged problems arrive in errors. The data outlives each view, so a test can close
 * one view and open another on the same callbacks, stored scripts and settings.
 */
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/WindowCapture.h"
#include "ui/toolkit/views/WebViewData.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;

// Starting the page's processes takes a while on a loaded machine.
constexpr int pageTimeoutMs = 30000;

// Pages served from a scratch folder by the native kit, with a function that answers by kind
// and one that reports to the test what the page saw.
class NativeWebViewKitTest : public ::testing::Test
{
protected:
    NativeWebViewKitTest()
    {
        // createTempFile only picks an unused name, so the folder has to be made before pages are
        // written into it.
        root.createDirectory();
        data->serverMode = WebViewData::serveResourcesAndFiles;
        data->rootDirectory = root;
        data->indexFile = "/index.html";
        data->setErrorLogger ([this] (const juce::String& m) {
            errors.add (m);

            // Closes the view from inside the logging of this one missing file, that is, while the
            // view's request is still being handled. The test that closes views during a load uses
            // it.
            if (m.contains ("/close-now.png"))
                closeView();
        });

        // The argument picks the type of the answer. Any other kind gives std::nullopt, which the
        // page sees as a rejected promise.
        data->addCallback ("answer", [] (const juce::var& args, WebViewData::Answer answer) {
            const auto kind = args[0].toString();

            if (kind == "int")
                answer (juce::var (3));
            else if (kind == "float")
                answer (juce::var (3.5));
            else if (kind == "string")
                answer (juce::var ("text"));
            else if (kind == "object")
                answer (juce::JSON::parse ("{\"k\": [1, 2]}"));
            else
                answer (std::nullopt);
        });

        data->addCallback ("report", [this] (const juce::var& args, WebViewData::Answer answer) {
            // The arguments are written on one line as an array, so report('loaded') is recorded
            // as ["loaded"] with its brackets.
            reports.add (juce::JSON::toString (args, true));
            answer (juce::var ("ok"));
        });
    }

    ~NativeWebViewKitTest() override
    {
        // The view goes before the folder, so that no page is still reading files while they are
        // deleted.
        closeView();
        root.deleteRecursively();
    }

    void write (const juce::String& path, const juce::String& text) { root.getChildFile (path).replaceWithText (text); }

    // A view in a window on the display, as the editor shows it.
    void openView()
    {
        window = std::make_unique<juce::Component>();
        window->setSize (400, 300);
        // No style flags, so the window has no title bar and its content starts at its corner.
        window->addToDesktop (0);
        window->setVisible (true);
        view = std::make_unique<WebViewWrapper> (data);
        view->setBounds (window->getLocalBounds());
        window->addAndMakeVisible (*view);
    }

    void closeView()
    {
        // The view goes before the window that is its parent. Resetting an empty pointer does
        // nothing, so this may be called twice, as happens when a test closes its view and the
        // destructor follows.
        view.reset();
        window.reset();
    }

    // Waits for one report that equals the whole text; false means that the time ran out.
    bool waitForReport (const juce::String& text)
    {
        return runMessageLoopUntil ([&] { return reports.contains (text); }, pageTimeoutMs);
    }

    // Waits for a number of reports whatever they say, so that a wrong one fails in a comparison
    // that shows its text and not as a timeout.
    bool waitForReports (int count)
    {
        return runMessageLoopUntil ([&] { return reports.size() >= count; }, pageTimeoutMs);
    }

    // Declared first, so it is in place before the other members are built and goes after them.
    brindle::test::ScratchHome home;
    juce::File root { juce::File::createTempFile ("webroot") };
    WebViewData::Ptr data { new WebViewData() };
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<WebViewWrapper> view;
    juce::StringArray errors, reports;
};

// The script is asked for with a query, so the file app.js is found only if the server leaves
// "?v=2" off.
const juce::String indexPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Own page</title>"
                               "<script src=\"app.js?v=2\"></script></head><body>page</body></html>";

TEST_F (NativeWebViewKitTest, APageCallsAFunctionAndGetsItsAnswerTyped)
{
    write ("index.html", indexPage);
    // Each answer is reported with its type, its JSON text and whether it is an integer, so 3 and
    // 3.5 stay distinguishable although JavaScript calls both "number".
    write ("app.js", "window.addEventListener('load', async function() {\n"
                     "  const out = [];\n"
                     "  for (const k of ['int', 'float', 'string', 'object', 'none']) {\n"
                     "    try { const v = await answer(k); out.push([k, typeof v, JSON.stringify(v), Number.isInteger(v)]); }\n"
                     "    catch (e) { out.push([k, 'rejected']); }\n"
                     "  }\n"
                     "  report(out);\n"
                     "});\n");
    openView();

    ASSERT_TRUE (waitForReports (1)) << errors.joinIntoString ("\n");
    // The outermost brackets are the argument list of report, the next are the page's array, and
    // the third belong to the entry of one kind.
    EXPECT_EQ (reports[0], "[[[\"int\", \"number\", \"3\", true], [\"float\", \"number\", \"3.5\", false], "
                           "[\"string\", \"string\", \"\\\"text\\\"\", false], "
                           "[\"object\", \"object\", \"{\\\"k\\\":[1,2]}\", false], [\"none\", \"rejected\"]]]");
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_EQ (data->getNumFileReads(), 2) << "the index page and its script, the query left off";
}

// The page is drawn inside the editor's window, where the view lies in it.
TEST_F (NativeWebViewKitTest, ThePageShowsInTheWindowWhereTheViewIs)
{
    write ("index.html", "<!DOCTYPE html><html><body style=\"margin: 0; background: rgb(255, 0, 0)\" "
                         "onload=\"report('loaded')\"></body></html>");
    openView();
    view->setBounds (100, 50, 200, 150);
    ASSERT_TRUE (waitForReport ("[\"loaded\"]")) << errors.joinIntoString ("\n");

    // The view covers 100 to 300 across and 50 to 200 down. (200, 125) is its centre and must be
    // red, while (50, 25) and (350, 250) lie outside it on opposite sides and must not be.
    const auto pageShows = [this] {
        const auto image = brindle::test::captureWindow (*window);
        return image.isValid() && image.getPixelAt (200, 125) == juce::Colours::red && image.getPixelAt (50, 25) != juce::Colours::red
               && image.getPixelAt (350, 250) != juce::Colours::red;
    };

    // Polled, because the page reports its load before its pixels are sure to be on the display.
    EXPECT_TRUE (runMessageLoopUntil (pageShows, pageTimeoutMs));
}

TEST_F (NativeWebViewKitTest, AScriptEvaluatesInThePageAndNewPagesReplayIt)
{
    write ("index.html", indexPage);
    write ("app.js", "window.addEventListener('load', function() { report('loaded'); });\n");
    openView();
    ASSERT_TRUE (waitForReport ("[\"loaded\"]")) << errors.joinIntoString ("\n");

    data->evaluate ("probe", "report(document.title, typeof answer, window.location.pathname);");
    // The path is "/" and not "/index.html": the index file is served for the root address.
    ASSERT_TRUE (waitForReport ("[\"Own page\", \"function\", \"/\"]")) << reports.joinIntoString ("\n");

    // A stored script runs in a view built later, once its page has loaded.
    reports.clear();
    // The reports were cleared first, so the wait below can only be met by the new view's page.
    closeView();
    openView();
    EXPECT_TRUE (waitForReport ("[\"Own page\", \"function\", \"/\"]")) << reports.joinIntoString ("\n");
}

// A page's call reaches the bound functions only, by name: anything else it posts is refused.
TEST_F (NativeWebViewKitTest, APageReachesOnlyTheBoundFunctions)
{
    write ("index.html", indexPage);
    // Posts past the bound functions, straight to the channel: a name that was never bound,
    // arguments that are no JSON, a lone string, two numbers, and a bound name in the wrong case.
    // Each must reject its promise, and clearCache must not exist in the page either.
    write ("app.js", "window.addEventListener('load', async function() {\n"
                     "  const channel = window.webkit.messageHandlers.norvo;\n"
                     "  const out = [];\n"
                     "  for (const m of [['clearCache', '[]'], ['answer', 'not json'], 'answer', [1, 2], ['ANSWER', '[\"int\"]']]) {\n"
                     "    try { await channel.postMessage(m); out.push('answered'); } catch (e) { out.push('refused'); }\n"
                     "  }\n"
                     "  report(out, typeof clearCache);\n"
                     "});\n");
    openView();

    ASSERT_TRUE (waitForReports (1)) << errors.joinIntoString ("\n");
    EXPECT_EQ (reports[0], "[[\"refused\", \"refused\", \"refused\", \"refused\", \"refused\"], \"undefined\"]");
    // In this message the name was fine and only the arguments could not be read, so the log names
    // the function.
    EXPECT_TRUE (errors.contains ("WebView call of answer has arguments that are no JSON array")) << errors.joinIntoString ("\n");
}

TEST_F (NativeWebViewKitTest, AMissingResourceIsReportedAndAMissingPageShowsNotFound)
{
    write ("index.html", "<!DOCTYPE html><html><head><title>Own page</title></head><body>"
                         "<img src=\"missing.png\" onerror=\"report('no image')\"></body></html>");
    openView();

    ASSERT_TRUE (waitForReport ("[\"no image\"]")) << errors.joinIntoString ("\n");
    EXPECT_TRUE (errors.contains ("WebView Resource for /missing.png not found")) << errors.joinIntoString ("\n");

    closeView();
    reports.clear();
    data->indexFile = "/gone.html";
    // Stored while no view is open; it runs once the next page has loaded, here the substitute
    // page.
    data->evaluate ("probe", "report(document.title, document.body.innerText);");
    openView();

    ASSERT_TRUE (waitForReports (1)) << errors.joinIntoString ("\n");
    // The page names the address that was asked for, "/", while the log names the file behind it,
    // /gone.html.
    EXPECT_EQ (reports[0], "[\"Not found\", \"/ was not found.\"]");
    EXPECT_TRUE (errors.contains ("WebView Resource for /gone.html not found")) << errors.joinIntoString ("\n");
}

// The editor may go at any moment of a page's load; a view built after it still loads its page.
TEST_F (NativeWebViewKitTest, ClosingTheViewWhileItsPageLoadsLeavesTheNextViewWorking)
{
    juce::String images;

    for (int i = 0; i < 40; ++i)
    {
        // The files exist but hold plain text. They only have to be asked for and served, which
        // keeps the load busy long enough to be interrupted.
        write ("image" + juce::String (i) + ".png", "not really an image");
        images << "<img src=\"image" << i << ".png\">";
    }

    write ("index.html", indexPage);
    // close-now.png is never written, so asking for it logs an error, and the logger closes the
    // view at that point.
    write ("slow.html", "<!DOCTYPE html><html><head><script src=\"app.js\"></script></head><body>" + images
                            + "<img src=\"close-now.png\"></body></html>");
    write ("app.js", "window.addEventListener('load', function() { report('loaded'); });\n");

    enum class Moment
    {
        beforeTheFirstRequest,
        afterTheFirstFile,
        insideARequest
    };

    for (auto moment : { Moment::beforeTheFirstRequest, Moment::afterTheFirstFile, Moment::insideARequest })
    {
        SCOPED_TRACE ((int) moment);
        data->indexFile = "/slow.html";
        // Makes the files be read from disk again in each round; answers from the cache would not
        // raise the count that the second moment waits for.
        data->clearCache();
        const int reads = data->getNumFileReads();
        openView();

        // No message has been handled since openView, so the page has had no chance to ask for
        // anything.
        if (moment == Moment::beforeTheFirstRequest)
            closeView();
        else if (moment == Moment::afterTheFirstFile)
            ASSERT_TRUE (runMessageLoopUntil ([&] { return data->getNumFileReads() > reads; }, pageTimeoutMs));
        else
            ASSERT_TRUE (runMessageLoopUntil ([&] { return view == nullptr; }, pageTimeoutMs));

        // Does the closing for the second moment; for the other two the view is already gone and
        // this does nothing.
        closeView();
        // Gives late replies meant for the closed view time to arrive while no view is there.
        brindle::test::runMessageLoopFor (200);

        // The slow page loads the same app.js and may have reported "loaded" itself, which would
        // otherwise pass for the next view's report.
        reports.clear();
        data->indexFile = "/index.html";
        openView();
        EXPECT_TRUE (waitForReport ("[\"loaded\"]")) << errors.joinIntoString ("\n");
        closeView();
    }
}
// A machine without WebKitGTK still runs everything that shows no page; a view says once why it
// stays empty.
TEST_F (NativeWebViewKitTest, AMissingLibraryIsReportedOnceAndTheViewsStayEmpty)
{
    // Has to be replaced before a view is built. The kit belongs to the data, so both views below
    // share it and its single report.
    data->kit = makeNativeWebViewKit ({ "libnorvo-no-such-webkit.so.0" });

    for (int i = 0; i < 2; ++i)
    {
        openView();
        // The holder appears once the view has tried to build its page, so only after that does a
        // null view mean that the attempt failed.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return view->getNativeHolder() != nullptr; }, pageTimeoutMs));
        EXPECT_EQ (view->getView(), nullptr);
        closeView();
    }

    // Two views were opened, so one error shows that the second kept quiet. The test stops here on
    // a wrong count, as errors[0] is read next.
    ASSERT_EQ (errors.size(), 1) << errors.joinIntoString ("\n");
    EXPECT_TRUE (errors[0].startsWith ("Web views need WebKitGTK (libnorvo-no-such-webkit.so.0), which could not be loaded: ")) << errors[0];
    // This part is the system loader's own text, passed on behind the toolkit's sentence.
    EXPECT_TRUE (errors[0].contains ("libnorvo-no-such-webkit.so.0: cannot open shared object file")) << errors[0];
}
} // namespace
} // namespace norvo::test
