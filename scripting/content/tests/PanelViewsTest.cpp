/*
 * Runs script panel calls in a script processor and checks what reaches the C++ side, with small
 * recording listeners in place of real views. Each test creates its components in an onInit
 * script, looks them up by name where it needs them, then evaluates further calls and compares the
 * answers, the recorded data and the console. Cursor records arrive through the message loop, so
 * that test has to pump it after a call. Popup visibility and the answers to drag calls are read
 * straight after the call.
 */
#include "scripting/api/ScriptFile.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/ScriptPathSource.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Panel = ScriptingApi::Content::ScriptPanel;
using Cursor = Panel::MouseCursorInfo;

// Being a DynamicObject lets it travel in a juce::var as the script's h; being a ScriptPathSource
// lets the panel get a path from it.
struct TestPath : public juce::DynamicObject,
                  public ScriptPathSource
{
    TestPath() { path.addTriangle (0.0f, 0.0f, 10.0f, 0.0f, 5.0f, 8.0f); }
    juce::Path getScriptPath() const override { return path; }
    juce::Path path;
};

// A view of the panel: it keeps every cursor record it is sent.
struct CursorView
{
    juce::Array<Cursor> received;
    JUCE_DECLARE_WEAK_REFERENCEABLE (CursorView)
};

// A view that takes internal drags when told to, and keeps what it was offered.
struct DragView : public ScriptingApi::Content::RebuildListener
{
    explicit DragView (bool accept) : accepts (accept) {}
    void contentWasRebuilt() override {}

    bool handleComponentDrag (int action, ScriptingApi::Content::ScriptComponent* dragged, juce::var& data) override
    {
        // One line per offer, so a whole call can be compared as text: action 0 on panel D with x
        // = 1 gives 0 D {"x": 1}.
        offers.add (juce::String (action) + " " + dragged->getName().toString() + " " + juce::JSON::toString (data, true));
        return accepts;
    }

    bool accepts;
    juce::StringArray offers;
};

class PanelViewsTest : public ContentTest
{
protected:
    // The components the script adds exist once this returns, so a test can look them up at once.
    JavascriptMidiProcessor& init (const juce::String& script) { return addScript ({ { CB::onInit, script } }); }
};
} // namespace

// Names, paths with colour and hot spot, and what is wrong with them; the views get each
// record on the UI timer, a new view the current one at once.
TEST_F (PanelViewsTest, SetMouseCursorSendsTheRecordToTheViews)
{
    auto& p = init ("const u = Content.addPanel(\"U\", 0, 0);\n");
    auto* u = dynamic_cast<Panel*> (component (p, "U"));
    ASSERT_NE (u, nullptr);

    CursorView view;
    u->cursorBroadcaster.addListener (view, [] (CursorView& v, Cursor c) { v.received.add (c); });
    ASSERT_EQ (view.received.size(), 1);
    EXPECT_EQ (view.received[0].defaultCursorType, 2);

    // Evaluates one call, with object as the script's h, and waits until exactly one more record
    // is in. The count is taken before the call, and refused arguments must send a record too, or
    // the wait fails.
    const auto send = [&] (const juce::String& call, const juce::var& object = {}) {
        const int before = view.received.size();
        evaluateWith (p, object, call);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view.received.size() == before + 1; })) << call;
        return view.received.getLast();
    };

    auto c = send ("u.setMouseCursor(\"WaitCursor\", 0, [0, 0])");
    EXPECT_EQ (c.defaultCursorType, 3);
    EXPECT_TRUE (c.path.isEmpty());
    EXPECT_EQ (c.colour, 0xFFFFFFFFu);
    EXPECT_EQ (c.hitPoint, juce::Point<float>());

    // Held here because a juce::var alone would delete the object after the first call, and it is
    // used again below.
    juce::ReferenceCountedObjectPtr<TestPath> path (new TestPath());
    // y = 1.0 lies on the far edge, which already counts as outside: the console reports it, yet
    // the point is stored.
    c = send ("u.setMouseCursor(h, 0xFF00FF00, [0.5, 1.0])", juce::var (path.get()));
    EXPECT_EQ (c.defaultCursorType, 3) << "a path leaves the type";
    EXPECT_EQ (c.path.getBounds(), path->path.getBounds());
    EXPECT_EQ (c.colour, 0xFF00FF00u);
    EXPECT_EQ (c.hitPoint, juce::Point<float> (0.5f, 1.0f)) << "kept although outside";
    EXPECT_TRUE (consoleShows ("hitPoint must be within [0, 0, 1, 1] area"));

    // A single number is no point, so the hit point of the previous call stays while the new
    // colour, given as text, is taken.
    c = send ("u.setMouseCursor(h, \"0xFF0000FF\", [0.25])", juce::var (path.get()));
    EXPECT_EQ (c.colour, 0xFF0000FFu);
    EXPECT_EQ (c.hitPoint, juce::Point<float> (0.5f, 1.0f));
    EXPECT_TRUE (consoleShows ("hitPoint must be a [x, y] array"));

    c = send ("u.setMouseCursor(5, 0, [0, 0])");
    EXPECT_EQ (c.colour, 0xFF0000FFu) << "the record stays as it was";
    EXPECT_FALSE (c.path.isEmpty());
    EXPECT_TRUE (consoleShows ("pathIcon is not a path"));

    // An unknown name falls back to type 2, the type before any call, and drops the path.
    c = send ("u.setMouseCursor(\"NoSuchCursor\", 0, [0, 0])");
    EXPECT_EQ (c.defaultCursorType, 2);
    EXPECT_TRUE (c.path.isEmpty());

    CursorView late;
    u->cursorBroadcaster.addListener (late, [] (CursorView& v, Cursor r) { v.received.add (r); });
    ASSERT_EQ (late.received.size(), 1);
    EXPECT_EQ (late.received[0].defaultCursorType, 2);
}

// A popup panel shows only while shown as a popup, and so do the components inside it.
TEST_F (PanelViewsTest, PopupPanelsShowOnlyAsPopups)
{
    auto& p = init ("const pop = Content.addPanel(\"Pop\", 0, 0);\npop.set(\"isPopupPanel\", true);\n"
                    "const plain = Content.addPanel(\"Plain\", 0, 0);\n"
                    "const inner = Content.addPanel(\"Inner\", 0, 0);\ninner.set(\"parentComponent\", \"Pop\");\n");
    auto* pop = component (p, "Pop");
    auto* inner = component (p, "Inner");
    ASSERT_NE (pop, nullptr);
    ASSERT_NE (inner, nullptr);

    EXPECT_TRUE (component (p, "Plain")->isShowing (true));
    // The argument says whether parents count: Inner shows by itself, but not once its hidden
    // parent Pop is included.
    EXPECT_FALSE (pop->isShowing (false));
    EXPECT_TRUE (inner->isShowing (false));
    EXPECT_FALSE (inner->isShowing (true));

    eval (p, "pop.showAsPopup(false)");
    EXPECT_TRUE (pop->isShowing (true));
    EXPECT_TRUE (inner->isShowing (true));

    eval (p, "pop.closeAsPopup()");
    EXPECT_FALSE (pop->isShowing (false));
    EXPECT_FALSE (inner->isShowing (true));
}

// Internal drags go to the first view that takes them; external ones need a path to offer.
TEST_F (PanelViewsTest, DragCallsAnswer)
{
    auto& p = init ("const d = Content.addPanel(\"D\", 0, 0);\n");
    // Views are asked in the order they were added, so last is never reached.
    DragView declining (false), taking (true), last (true);

    for (auto* v : { &declining, &taking, &last })
        content (p).addRebuildListener (v);

    EXPECT_TRUE ((bool) eval (p, "d.startInternalDrag({\"x\": 1})"));
    EXPECT_EQ (declining.offers.joinIntoString ("|"), "0 D {\"x\": 1}");
    EXPECT_EQ (taking.offers.size(), 1);
    EXPECT_TRUE (last.offers.isEmpty());

    // Also empties the list for the next check.
    for (auto* v : { &declining, &taking, &last })
        content (p).removeRebuildListener (v);

    EXPECT_TRUE ((bool) eval (p, "d.startInternalDrag(0)")) << "true without views too";

    // Neither an empty array nor a number yields a path; an array, a plain string and a file
    // object do, even with 0 as the callback.
    EXPECT_FALSE ((bool) eval (p, "d.startExternalFileDrag([], false, function() {})"));
    EXPECT_FALSE ((bool) eval (p, "d.startExternalFileDrag(5, false, function() {})"));
    EXPECT_TRUE ((bool) eval (p, "d.startExternalFileDrag([\"/tmp/a.wav\"], true, function() {})"));
    EXPECT_TRUE ((bool) eval (p, "d.startExternalFileDrag(\"/tmp/a.wav\", false, 0)"));
    EXPECT_TRUE ((bool) evaluateWith (p, juce::var (new ScriptingObjects::ScriptFile (&p, juce::File ("/tmp/a.wav"))), "d.startExternalFileDrag([h], false, 0)"));
    brindle::test::runMessageLoopFor (50);
}
} // namespace norvo::test
