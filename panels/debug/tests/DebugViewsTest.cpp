/*
 * Opens the viewers that the script debugger offers for a variable and checks what they show while
 * the script goes on. The usual path is to compile a script, find the variable's debug entry by
 * name, let the entry create its popup, cast that to the expected viewer, stop its timer and tick
 * it by hand. Error messages are caught by a controller that stores them, so that a test can wait
 * for one. The threaded tests let a second thread change the object behind a viewer, and make
 * their final check after joining it and ticking once more.
 */
#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "norvoscript/DebugViewRegistry.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"
#include "panels/JSONEditor.h"
#include "panels/FloatingTile.h"
#include "panels/debug/BroadcasterDisplay.h"
#include "panels/debug/BroadcasterMap.h"
#include "panels/debug/BroadcasterMapItems.h"
#include "panels/debug/DebugViews.h"
#include "panels/debug/FFTDebugComponent.h"
#include "panels/debug/StackViewer.h"
#include "panels/debug/TaskViewer.h"
#include "patchgraph/editor/GlobalRoutingViewer.h"
#include "ui/toolkit/panels/ModuleConnectedPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace norvo::test
{
namespace
{
// The image starts transparent, so the alpha of a pixel measures what was painted on it. The stack
// viewer's test relies on this for exact values such as 13 and 5.
juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// Keeps message windows as "title: text" in the order they come, so the size of the list tells how
// many errors there have been and the index tells which one is meant.
struct MessageKeepingController : public PooledController
{
    void showMessageWindow (const juce::String& title, const juce::String& text, int) override { messages.add (title + ": " + text); }

    juce::StringArray messages;
};

// The interface scripts of these tests run on an instance that keeps its message windows.
class DebugViewsTest : public ::testing::Test
{
protected:
    // Has to run before a script is compiled: scripts need the module creators and the content
    // factory, and their variables need the registered views to offer a popup.
    DebugViewsTest()
    {
        ScriptModuleCreators::registerAll();
        ScriptingApi::Content::installFactory();
        mc.prepareToPlay (44100.0, 512);
        registerDebugViews();
    }

    ~DebugViewsTest() override
    {
        // The scripting thread is stopped while the controller and the popup still exist, so no
        // job left in its queue runs into members that are being destroyed.
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();

        // The factory is static and would outlive the fixture. An empty one takes back what the
        // constructor installed.
        ProcessorWithScriptingContent::setContentFactory ({});
    }

    JavascriptMidiProcessor& addInterface (const juce::String& onInit)
    {
        // The new module goes into the instance's MIDI chain, so a test may call this more than
        // once and gets another interface beside the first.
        return ScriptChainTest::addCompiledInterface (mc.chain->getMidiProcessorChain(), onInit);
    }

    static ScriptingApi::Content::ScriptComponent* component (JavascriptMidiProcessor& p, const char* name)
    {
        return dynamic_cast<ScriptingApi::Content*> (p.getScriptingContent())->getComponentWithName (name);
    }

    // Walks the list afresh on each call, because a recompile can change the entries. Null entries
    // are skipped, the first match wins, and an unknown name gives null.
    static DebugInformationBase::Ptr entryNamed (JavascriptProcessor& p, const juce::String& name)
    {
        for (int i = 0; i < p.getNumDebugListEntries(); ++i)
            if (auto e = p.getDebugListEntry (i); e != nullptr && e->getNameText() == name)
                return e;

        return nullptr;
    }

    juce::MouseEvent clickOn (juce::Component& c) const
    {
        const auto now = juce::Time::getCurrentTime();
        // A left click at the origin with a click count of 2, so the same event serves for opening
        // a popup and for onDoubleClick.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, {}, now, 2, false);
    }

    // The pop-up the debugger gets for the script's variable.
    std::unique_ptr<juce::Component> popupOf (JavascriptProcessor& p, const juce::String& name)
    {
        auto e = entryNamed (p, name);
        // EXPECT and not ASSERT, since ASSERT returns without a value and can't be used in a
        // function that has to return one. The null check below therefore has to follow.
        EXPECT_NE (e, nullptr) << name;
        return e != nullptr ? e->createPopupComponent (clickOn (debugger), &debugger) : nullptr;
    }

    // The viewer of the script's "stack", its timer stopped so that the test ticks it; the popup
    // member owns it.
    fixobj::Stack::Viewer* stoppedStackViewerOf (JavascriptProcessor& p)
    {
        // Replaces the popup of an earlier call and destroys it, so a viewer returned before must
        // not be used any more.
        shownPopup = popupOf (p, "stack");
        // Null if the popup is missing or of another type. Callers assert on the result before
        // they use it.
        auto* v = dynamic_cast<fixobj::Stack::Viewer*> (shownPopup.get());

        if (v != nullptr)
            v->stop();

        return v;
    }

    // Puts a new text in the onInit callback and compiles it. The return type is void so that
    // ASSERT can be used, but a failure leaves this function alone and not the test that called
    // it.
    static void recompile (JavascriptMidiProcessor& p, const juce::String& onInit)
    {
        p.getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent (onInit);
        const auto r = ScriptChainTest::compile (p);
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    MessageKeepingController mc;
    juce::Component debugger;
    // Declared last and therefore destroyed first, while the debugger component and the controller
    // that the viewer refers to still exist.
    std::unique_ptr<juce::Component> shownPopup;
};

// The same object is inserted twice with a different a in between. Insert stores the values and
// not the object, so the two elements hold 1 and 2. Three of the twenty slots or more stay free
// for tests that add elements.
const char* stackScript = "const var f = Engine.createFixObjectFactory({\"a\": 0, \"b\": 0.5, \"c\": false});\n"
                          "const var stack = f.createStack(20);\n"
                          "const var o = f.create();\n"
                          "o.a = 1; stack.insert(o);\n"
                          "o.a = 2; stack.insert(o);\n";

// The highlight of the first member's cell in the first row, as the painted alpha of a pixel off
// the text.
int litAlphaOfFirstCell (fixobj::Stack::Viewer& v)
{
    // The header takes the height of one row, so the first element starts one row down. Two pixels
    // in from the corner of the cell is clear of its text.
    return paintOf (v).getPixelAt (fixobj::Stack::Viewer::indexColumnWidth + 2, fixobj::Stack::Viewer::rowHeight + 2).getAlpha();
}
} // namespace

// Follows one highlight from full to nothing by its number and by its painted alpha, then lights
// it again with a new value.
TEST_F (DebugViewsTest, AStackViewerShowsTheUsedRowsAndLightsAChangeThatFadesOverTwentyTicks)
{
    auto& p = addInterface (stackScript);
    auto popup = popupOf (p, "stack");
    auto* v = dynamic_cast<fixobj::Stack::Viewer*> (popup.get());
    ASSERT_NE (v, nullptr);

    EXPECT_EQ (v->getName(), "FixObjectStack Viewer");
    // 384 is 16 x 24, less than the stack's twenty rows would take, so the viewer does not grow
    // with the size of the stack.
    EXPECT_EQ (v->getBounds(), juce::Rectangle<int> (332, 384)) << "three columns, sixteen of twenty rows";
    EXPECT_EQ (v->getPreferredWidth(), 332);
    EXPECT_EQ (v->getPreferredHeight(), 384);
    EXPECT_TRUE (v->isTimerRunning()) << "it ticks with the instance's UI updater";

    // counted by hand from here
    v->stop();
    // The first tick compares with the defaults of the members, which is why a counts as changed
    // in both used rows and b does not.
    v->timerCallback();

    const auto& rows = v->getRows();
    ASSERT_EQ (rows.size(), 20u);
    EXPECT_TRUE (rows[0].used);
    EXPECT_TRUE (rows[1].used);
    EXPECT_FALSE (rows[2].used);
    EXPECT_EQ (rows[1].values[0], juce::var (2));
    EXPECT_FLOAT_EQ (rows[0].highlights[0], 1.0f) << "a changed from its default";
    EXPECT_FLOAT_EQ (rows[0].highlights[1], 0.0f) << "b kept its default";

    const auto lit = litAlphaOfFirstCell (*v);

    // Ten steps of 0.05 bring the highlight from 1 to a half, and ten more to 0. The checks allow
    // a small difference because the steps add up rounding errors.
    for (int i = 0; i < 10; ++i)
        v->timerCallback();

    EXPECT_NEAR (rows[0].highlights[0], 0.5f, 1.0e-4f);
    const auto half = litAlphaOfFirstCell (*v);

    for (int i = 0; i < 10; ++i)
        v->timerCallback();

    EXPECT_NEAR (rows[0].highlights[0], 0.0f, 1.0e-4f);
    const auto faded = litAlphaOfFirstCell (*v);

    EXPECT_GT (lit, half);
    EXPECT_GT (half, faded);
    EXPECT_EQ (faded, 13) << "a used cell without highlight";
    // Counts rows of 24 from the top: the header, the two used ones, then two pixels into the
    // third element's row. The horizontal position is that of the first member's cell.
    EXPECT_EQ (paintOf (*v).getPixelAt (34, 24 * 3 + 2).getAlpha(), 5) << "a row not in use";

    // The variable rows is a reference into the viewer, so it shows the state after the next tick
    // without being fetched again.
    ScriptChainTest::eval (p, "stack[0].a = 7");
    v->timerCallback();
    EXPECT_FLOAT_EQ (rows[0].highlights[0], 1.0f);
    EXPECT_EQ (rows[0].values[0], juce::var (7));
}

TEST_F (DebugViewsTest, AViewFindsTheNewObjectAfterARecompileAndNothingOnceTheVariableIsGone)
{
    auto& p = addInterface (stackScript);
    auto* v = stoppedStackViewerOf (p);
    ASSERT_NE (v, nullptr);

    // The recompile makes a new stack with three inserts in place of two, so a viewer that held on
    // to the old one would show two used rows.
    recompile (p, juce::String (stackScript) + "o.a = 3; stack.insert(o);\n");
    v->timerCallback();
    // Both sides are the same address if the viewer looked its object up again under the
    // variable's name.
    EXPECT_EQ (v->getObject(), dynamic_cast<DebugableObjectBase*> (ScriptChainTest::eval (p, "stack").getObject()));
    EXPECT_TRUE (v->getRows()[2].used) << "the new stack has three elements in use";

    // A script that compiles but no longer declares the variable, which leaves the viewer with
    // nothing to find.
    recompile (p, "const var other = 1;");
    v->timerCallback();
    EXPECT_EQ (v->getObject(), nullptr);
    EXPECT_TRUE (v->getRows()[2].used) << "the last rows stay";
}

TEST_F (DebugViewsTest, TaskAndFFTViewsComeAtTheirSizesAndTheFFTSaysWhenItsSpectrumIsOff)
{
    auto& p = addInterface ("const var task = Engine.createBackgroundTask(\"worker\");\n"
                            "const var fft = Engine.createFFT();\n");

    auto taskPopup = popupOf (p, "task");
    auto* task = dynamic_cast<ScriptingObjects::ScriptBackgroundTask::TaskViewer*> (taskPopup.get());
    ASSERT_NE (task, nullptr);
    EXPECT_EQ (task->getName(), "Task Viewer");
    EXPECT_EQ (task->getBounds(), juce::Rectangle<int> (500, 200));
    // The button takes the lowest 24 pixels over the full width: 200 - 24 gives the y of 176.
    EXPECT_EQ (task->getCancelButton().getBounds(), juce::Rectangle<int> (0, 176, 500, 24));
    EXPECT_EQ (paintOf (*task).getPixelAt (12, 12).getARGB(), 0xffddddddu) << "the bar's rounded start at no progress";

    auto fftPopup = popupOf (p, "fft");
    auto* fft = dynamic_cast<ScriptingObjects::ScriptFFT::FFTDebugComponent*> (fftPopup.get());
    ASSERT_NE (fft, nullptr);
    EXPECT_EQ (fft->getName(), "FFT Display");
    EXPECT_EQ (fft->getBounds(), juce::Rectangle<int> (500, 500));

    // the text lies in a band across the middle and nowhere else
    auto inkIn = [] (const juce::Image& image, juce::Rectangle<int> area) {
        // Counts the pixels in the area with an alpha above 0, which serves both to find the text
        // and to show that a region is empty.
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return n;
    };

    const auto disabled = paintOf (*fft);
    // The view is 500 high, so the band from 240 to 260 lies around its middle. More than 50
    // painted pixels there count as text.
    EXPECT_GT (inkIn (disabled, { 150, 240, 200, 20 }), 50);
    EXPECT_EQ (inkIn (disabled, { 0, 0, 480, 230 }), 0);

    // Switching the spectrum on takes the text away. As nothing has been transformed yet, the same
    // band is empty.
    ScriptChainTest::eval (p, "fft.setEnableSpectrum2D(true)");
    EXPECT_EQ (inkIn (paintOf (*fft), { 150, 240, 200, 20 }), 0) << "no text, and no spectrum yet";
}

// A compile holds the debug list for writing until it ends: the task view's cancel then does not
// wait for it on the message thread (the compile replaces the task), and reaches the task after.
TEST_F (DebugViewsTest, ACancelDuringACompileDoesNotWaitForItAndOneAfterReachesTheTask)
{
    auto& p = addInterface ("const var task = Engine.createBackgroundTask(\"worker\");\n");
    auto popup = popupOf (p, "task");
    auto* v = dynamic_cast<ScriptingObjects::ScriptBackgroundTask::TaskViewer*> (popup.get());
    ASSERT_NE (v, nullptr);

    {
        // If the cancel did wait, the lock would stay held for good, since release() comes after
        // the click on this same thread. The watchdog puts a limit of 30 seconds on that.
        const brindle::test::DeadlockWatchdog watchdog ("a cancel while the list is written", std::chrono::seconds (30));
        brindle::test::HeldElsewhere compile ([&] (const brindle::test::HeldElsewhere::Hold& hold) {
            // Taken on another thread, because a juce::ReadWriteLock lets the thread that holds it
            // for writing read as well, and the click would then meet no obstacle.
            const juce::ScopedWriteLock sl (p.getDebugListLock());
            hold();
        });

        // Calls the handler directly, so it has run when this line returns. A triggered click
        // would be posted and might arrive after the release.
        v->getCancelButton().onClick();
        compile.release();
    }

    // With the lock free again the same handler reaches the task, which the script sees as a
    // request to abort.
    v->getCancelButton().onClick();
    EXPECT_TRUE ((bool) ScriptChainTest::eval (p, "task.shouldAbort()"));
}

TEST_F (DebugViewsTest, ValuesOpenAsJSONUnderTheirKindAndAValueThatHoldsItselfOpens)
{
    auto& p = addInterface ("var list = [1, 2];\n"
                            "var object = {\"x\": 1};\n"
                            "var number = 4;\n"
                            "var a = {};\n"
                            "a.self = a;\n"
                            "var mixed = [Engine.createMidiList(), Buffer.create(4)];\n");

    // One variable and the title its viewer must carry. A null title means that the value opens no
    // viewer, as for the plain number.
    struct Case
    {
        const char* variable;
        const char* title;
    };

    const Case cases[] = { { "list", "Show Array: list" }, { "object", "Show Object: object" }, { "number", nullptr }, { "a", "Show Object: a" } };

    for (const auto& c : cases)
    {
        // Adds the variable's name to a failure inside the loop, which would otherwise not tell
        // which case it was.
        SCOPED_TRACE (c.variable);
        auto popup = popupOf (p, c.variable);

        if (c.title == nullptr)
        {
            EXPECT_TRUE (popup == nullptr);
            continue;
        }

        auto* editor = dynamic_cast<JSONEditor*> (popup.get());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getName(), c.title);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (500, 500));
    }

    auto selfPopup = popupOf (p, "a");
    auto* self = dynamic_cast<JSONEditor*> (selfPopup.get());
    ASSERT_NE (self, nullptr);
    // The writer puts a marker where the object would start over. Without one, a value that
    // contains itself would have no end as text.
    EXPECT_TRUE (self->getDocument().getAllContent().contains ("<cycle>"));

    auto mixedPopup = popupOf (p, "mixed");
    auto* mixed = dynamic_cast<JSONEditor*> (mixedPopup.get());
    ASSERT_NE (mixed, nullptr);
    // Fetches the same element the editor has shown, so its name and value can be compared without
    // spelling them out. The var also keeps the object alive while the plain pointer is in use.
    const auto list = ScriptChainTest::eval (p, "mixed[0]");
    auto* midiList = dynamic_cast<DebugableObjectBase*> (list.getObject());
    ASSERT_NE (midiList, nullptr);
    const auto text = mixed->getDocument().getAllContent();
    EXPECT_TRUE (text.contains (midiList->getDebugName() + ": " + midiList->getDebugValue())) << text;
    EXPECT_TRUE (text.contains ("Buffer (size: 4)")) << text;

    // Breaks the cycle. The object holds a reference to itself, so its count would not reach zero
    // and it would not be freed.
    ScriptChainTest::eval (p, "a.self = 0");
}

TEST_F (DebugViewsTest, ADoubleClickSelectsTheComponentAloneButNotInsideAModulePanel)
{
    auto& p = addInterface ("var knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "var button = Content.addButton(\"Button\", 0, 50);\n");
    auto& selection = mc.getScriptComponentSelection();

    // A component that counts as a module's panel because it also derives from
    // ModuleConnectedPanel. The child placed in it is where the second double click comes from.
    struct ModulePanel : public juce::Component,
                         public ModuleConnectedPanel
    {
        juce::String getConnectedProcessorId() const override { return "Interface"; }
    } panel;

    juce::Component inner;
    panel.addAndMakeVisible (inner);

    // The button is selected beforehand, so a selection of size 1 afterwards shows that the double
    // click replaced it and did not add the knob to it.
    selection.add (component (p, "Button"));
    entryNamed (p, "knob")->onDoubleClick (clickOn (debugger), &debugger);
    ASSERT_EQ (selection.getSelection().size(), 1);
    EXPECT_EQ (selection.getSelection()[0].get(), static_cast<juce::ReferenceCountedObject*> (component (p, "Knob")));
    EXPECT_EQ (selection.getProcessor(), static_cast<Processor*> (&p));

    // The entry is the button's, but the event comes from a child of the module panel. The knob is
    // still selected, so the double click changed nothing.
    entryNamed (p, "button")->onDoubleClick (clickOn (inner), &inner);
    ASSERT_EQ (selection.getSelection().size(), 1);
    EXPECT_EQ (selection.getSelection()[0].get(), static_cast<juce::ReferenceCountedObject*> (component (p, "Knob")))
        << "a module panel's debugger edits no interface";
}
// Takes one display through its parts in turn: the texts of the rows, the switch of a target, a
// typed value that is sent, two texts that fail, and a target that is removed.
TEST_F (DebugViewsTest, ABroadcasterViewHasARowPerTargetAndReadsTypedValuesOffTheMessageThread)
{
    auto& p = addInterface ("const var b = Engine.createBroadcaster({\"id\": \"b\", \"args\": [\"x\", \"y\"]});\n"
                            "Globals.got = [];\n"
                            "b.addListener(\"first\", \"one\", function(x, y) { Globals.got = [x, y]; });\n"
                            "b.addListener(\"second\", \"two\", function(x, y) {});\n"
                            "b.addListener({\"k\": 1}, \"three\", function(x, y) {});\n");

    auto popup = popupOf (p, "b");
    auto* d = dynamic_cast<ScriptingObjects::ScriptBroadcaster::Display*> (popup.get());
    ASSERT_NE (d, nullptr);
    d->stop();

    EXPECT_EQ (d->getBounds(), juce::Rectangle<int> (400, 144)) << "28 for each of three rows and 60";
    ASSERT_EQ (d->getRows().size(), 3);
    juce::StringArray texts;

    for (auto* r : d->getRows())
        texts.add (r->getTargetText());

    // Sorted, so the comparison does not depend on the order of the rows. The check of the switch
    // below does rely on row 1 belonging to target 1.
    texts.sort (false);
    EXPECT_EQ (texts.joinIntoString ("|"), "first|second|{\"k\": 1}") << "a text as it is, an object as JSON";

    auto* b = dynamic_cast<ScriptingObjects::ScriptBroadcaster*> (d->getObject());
    ASSERT_NE (b, nullptr);
    auto* second = dynamic_cast<ScriptingObjects::ScriptBroadcaster::TargetBase*> (b->getTargets()[1].get());
    ASSERT_NE (second, nullptr);
    // A triggered click is posted as a message, so the loop has to run before its effect can be
    // seen.
    d->getRows()[1]->getEnableButton().triggerClick();
    brindle::test::runMessageLoopFor (50);
    EXPECT_FALSE (second->enabled.load());

    // The notification goes out inside this call, as if the text had been typed and confirmed. The
    // reading itself happens on another thread, hence the wait. Globals.got starts as an empty
    // array, so a size of 2 can't come from before.
    d->getValueLabel().setText ("1, 2", juce::sendNotificationSync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ScriptChainTest::eval (p, "Globals.got").size() == 2; }));
    EXPECT_EQ (ScriptChainTest::eval (p, "Globals.got"), juce::var (juce::Array<juce::var> { 1, 2 }));

    d->timerCallback();
    EXPECT_EQ (d->getValueLabel().getText(), "1, 2");

    // An expression that ends in an open bracket can't be read, so the outcome is a message and
    // the last values stay as they were.
    d->getValueLabel().setText ("1, (", juce::sendNotificationSync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.messages.size() == 1; }));
    EXPECT_TRUE (mc.messages[0].startsWith ("Error at evaluating input: ")) << mc.messages[0];
    EXPECT_EQ (b->getLastValues(), (juce::Array<juce::var> { 1, 2 })) << "nothing was sent";

    // A text that runs for ever is read off the message thread and stopped at a bound.
    d->getValueLabel().setText ("(function() { while (true) {} })()", juce::sendNotificationSync);
    EXPECT_EQ (mc.messages.size(), 1) << "the message thread did not wait for the text";
    // The endless text ends with its time bound and not by itself, so this wait gets a limit of
    // its own.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.messages.size() == 2; }, 10000));
    EXPECT_TRUE (mc.messages[1].startsWith ("Error at evaluating input: ")) << mc.messages[1];
    EXPECT_EQ (b->getLastValues(), (juce::Array<juce::var> { 1, 2 }));

    ScriptChainTest::eval (p, "b.removeListener(\"two\")");
    d->timerCallback();
    EXPECT_EQ (d->getRows().size(), 2);
    // Two rows of 28 and 60 for the rest make 116, down from 144: the tick changes the height
    // along with the rows.
    EXPECT_EQ (d->getHeight(), 28 * 2 + 60);
}

// The script sorts the stack, or removes and inserts its second element, on its own thread while
// the viewer ticks: every tick reads each used row's element and the count of used rows whole, and
// the last one shows both values in use.
TEST_F (DebugViewsTest, AStackViewerTickingWhileTheScriptChangesTheStackReadsItWhole)
{
    using Rows = std::vector<fixobj::Stack::Viewer::Row>;

    // what a tick may show: the first row in use with one of the two values, the second with one
    // of them or the default of a slot just emptied (its count and its bytes are read apart), the
    // third not in use
    const auto aShownState = [] (const Rows& rows) {
        // The first member is a, which the script set to 1 and 2 in the two elements. Both are
        // read as integers, so the default of an emptied slot comes out as 0.
        const auto a = (int) rows[0].values[0], b = (int) rows[1].values[0];
        return rows[0].used && ! rows[2].used && (a == 1 || a == 2) && (b == 0 || b == 1 || b == 2);
    };

    // Two ways of changing the stack from outside. Sorting ignores the second argument, while the
    // other change needs an object to put back after the removal.
    const std::function<void (fixobj::Stack&, const juce::var&)> changes[] = {
        [] (fixobj::Stack& s, const juce::var&) { s.sort(); },
        [] (fixobj::Stack& s, const juce::var& second) {
            // Between these two calls the stack has one element in use, and a tick that falls
            // there is the reason why b may be 0 in the check above.
            s.removeElement (1);
            s.insert (second);
        },
    };

    for (const auto& change : changes)
    {
        auto& p = addInterface (stackScript);
        auto* v = stoppedStackViewerOf (p);
        ASSERT_NE (v, nullptr);
        auto* stack = dynamic_cast<fixobj::Stack*> (v->getObject());
        ASSERT_NE (stack, nullptr);
        // The script's o still has the a of 2 from its last line, so inserting it restores the
        // element that was removed.
        const auto second = ScriptChainTest::eval (p, "o");

        std::atomic<bool> done { false };
        std::thread script ([&] {
            for (int i = 0; i < 2000; ++i)
                change (*stack, second);

            done = true;
        });

        int ticks = 0, wrongTicks = 0;

        // The second condition makes sure of one tick even if the thread finishes before the loop
        // is first tested.
        while (! done.load() || ticks == 0)
        {
            v->timerCallback();
            ++ticks;
            // Wrong ticks are counted and reported once at the end, together with the total, which
            // keeps a failure from filling the output.
            wrongTicks += aShownState (v->getRows()) ? 0 : 1;
        }

        script.join();
        // The writer has ended, so this tick sees a stack at rest, and the stricter check that the
        // second row is in use can be made.
        v->timerCallback();
        EXPECT_EQ (wrongTicks, 0) << "of " << ticks;

        const auto& rows = v->getRows();
        EXPECT_TRUE (aShownState (rows) && rows[1].used);
        // Compared without order, since sorting may leave the two values either way round.
        EXPECT_EQ (std::multiset<int> ({ (int) rows[0].values[0], (int) rows[1].values[0] }), (std::multiset<int> { 1, 2 }));
    }
}

// The script removes targets on its own thread while the view refreshes and paints its rows: the
// rows end with the one target that stays.
TEST_F (DebugViewsTest, ABroadcasterViewWhoseTargetsTheScriptRemovesOnItsThreadEndsWithTheOnesThatStay)
{
    // One listener that stays and forty that go make the 41 rows checked below. The names of the
    // forty are numbered so that the thread can remove them one at a time.
    auto& p = addInterface ("const var b = Engine.createBroadcaster({\"id\": \"b\", \"args\": [\"x\"]});\n"
                            "b.addDelayedListener(100000, \"kept\", \"kept\", function(x) {});\n"
                            "for (i = 0; i < 40; i++) b.addListener(\"gone\" + i, \"gone\" + i, function(x) {});\n");

    auto popup = popupOf (p, "b");
    auto* d = dynamic_cast<ScriptingObjects::ScriptBroadcaster::Display*> (popup.get());
    ASSERT_NE (d, nullptr);
    d->stop();
    ASSERT_EQ (d->getRows().size(), 41);

    auto* b = dynamic_cast<ScriptingObjects::ScriptBroadcaster*> (d->getObject());
    ASSERT_NE (b, nullptr);
    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < 40; ++i)
            b->removeListener ("gone" + juce::String (i));

        done = true;
    });

    while (! done.load())
    {
        d->timerCallback();

        for (auto* r : d->getRows())
        {
            // The result is not looked at: the call is there because it reads the target while the
            // other thread may be taking it away.
            r->getTargetText();
            // The width is at least 1, because an image needs an area and a row may not have been
            // laid out yet.
            juce::Image image (juce::Image::ARGB, r->getWidth() > 0 ? r->getWidth() : 1, ScriptingObjects::ScriptBroadcaster::Display::rowHeight, true);
            juce::Graphics g (image);
            r->paintEntireComponent (g, true);
        }
    }

    script.join();
    d->timerCallback();
    // ASSERT, as the next line reads the first row and must not do so on an empty list.
    ASSERT_EQ (d->getRows().size(), 1);
    EXPECT_EQ (d->getRows()[0]->getTargetText(), "kept");
}

// Each typed text is read on a thread of its own, which may be done before its starter is; every
// text typed in a row reaches the broadcaster.
TEST_F (DebugViewsTest, ABroadcasterRowShowsATargetObjectThatHoldsItself)
{
    // The object is added as the target after it was made to contain itself, so the row has to
    // turn a cycle into text.
    auto& p = addInterface ("const var b = Engine.createBroadcaster({\"id\": \"b\", \"args\": [\"x\"]});\n"
                            "var o = {\"k\": 1};\n"
                            "o.self = o;\n"
                            "b.addListener(o, \"loop\", function(x) {});\n");

    auto popup = popupOf (p, "b");
    auto* d = dynamic_cast<ScriptingObjects::ScriptBroadcaster::Display*> (popup.get());
    ASSERT_NE (d, nullptr);
    d->stop();
    ASSERT_EQ (d->getRows().size(), 1);

    const auto text = d->getRows()[0]->getTargetText();
    EXPECT_TRUE (text.contains ("\"k\": 1")) << text;
    EXPECT_TRUE (text.contains ("<cycle>")) << text;

    // Without this the object would go on holding a reference to itself and would not be freed.
    ScriptChainTest::eval (p, "o.self = 0");
}

// The script changes a target object on its own thread under the script lock while the view
// refreshes its rows: every text shown is the object as the script left it at some step, and the
// last refresh shows its last value.
TEST_F (DebugViewsTest, ABroadcasterRowShowsATargetObjectTheScriptChangesOnItsThreadWholeAndEndsAtItsLastValue)
{
    auto& p = addInterface ("const var b = Engine.createBroadcaster({\"id\": \"b\", \"args\": [\"x\"]});\n"
                            "var o = {\"k\": 0};\n"
                            "b.addListener(o, \"changed\", function(x) {});\n");

    auto popup = popupOf (p, "b");
    auto* d = dynamic_cast<ScriptingObjects::ScriptBroadcaster::Display*> (popup.get());
    ASSERT_NE (d, nullptr);
    d->stop();
    ASSERT_EQ (d->getRows().size(), 1);

    // The k of a row's text, -1 for a text that is no such object.
    const auto kOf = [] (const juce::String& text) {
        // Parsing a broken text gives a value without an object, so it ends as -1 and is counted
        // as never written.
        const auto v = juce::JSON::parse (text);
        return v.getDynamicObject() != nullptr && v.hasProperty ("k") ? (int) v["k"] : -1;
    };
    constexpr int numWrites = 600;

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int k = 1; k <= numWrites; ++k)
        {
            // Held around the whole write, so a reader that takes the same lock sees k before or
            // after it. The lock is re-entrant, so eval may take it again on this thread.
            const juce::ScopedLock sl (mc.getScriptLock());
            ScriptChainTest::eval (p, "o.k = " + juce::String (k));
        }

        done = true;
    });

    int unwritten = 0;

    while (! done.load())
    {
        d->timerCallback();
        const int k = kOf (d->getRows()[0]->getTargetText());
        // Accepts 0 for the start and 1 to 600 for the writes. Which of them a refresh meets
        // depends on timing, so the exact value is checked just once, after the join.
        unwritten += k >= 0 && k <= numWrites ? 0 : 1;
    }

    script.join();
    d->timerCallback();
    EXPECT_EQ (unwritten, 0) << "a text the script never wrote";
    EXPECT_EQ (kOf (d->getRows()[0]->getTargetText()), numWrites);
}

// A broadcaster "b" whose one listener puts what it hears in Globals.got.
const char* const listeningBroadcasterScript = "const var b = Engine.createBroadcaster({\"id\": \"b\", \"args\": [\"x\"]});\n"
                                               "Globals.got = 0;\n"
                                               "b.addListener(\"first\", \"one\", function(x) { Globals.got = x; });\n";

TEST_F (DebugViewsTest, ABroadcasterViewSendsEveryTextTypedInARow)
{
    auto& p = addInterface (listeningBroadcasterScript);

    auto popup = popupOf (p, "b");
    auto* d = dynamic_cast<ScriptingObjects::ScriptBroadcaster::Display*> (popup.get());
    ASSERT_NE (d, nullptr);
    d->stop();

    // Starts at 1 because Globals.got starts at 0, so even the first wait can't pass on the old
    // value. The next text is set once the last one has arrived.
    for (int i = 1; i <= 50; ++i)
    {
        d->getValueLabel().setText (juce::String (i), juce::sendNotificationSync);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) ScriptChainTest::eval (p, "Globals.got") == i; })) << i;
    }
}

// A text typed while another still reads is read after it; a view closed while a text reads
// joins its reader before it goes (the read stops itself at its bound), and what that read
// finds is sent nowhere.
TEST_F (DebugViewsTest, ABroadcasterViewReadsTextsInTurnAndJoinsItsReaderBeforeItGoes)
{
    // On Linux this directory has one subdirectory per thread of the process, so their number is
    // the count of running threads. The test depends on that platform.
    const auto numThreads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    const juce::String endless ("(function() { while (true) {} })()");

    auto& p = addInterface (listeningBroadcasterScript);

    auto popup = popupOf (p, "b");
    auto* d = dynamic_cast<ScriptingObjects::ScriptBroadcaster::Display*> (popup.get());
    ASSERT_NE (d, nullptr);
    d->stop();

    // The framework's timer thread, which the waits below start, runs from now on.
    bool timed = false;
    juce::Timer::callAfterDelay (1, [&] { timed = true; });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return timed; }));
    // The number to come back to, taken with the view open but before a text has started a reader.
    const auto idle = numThreads();

    // Both texts are set without a wait between them, so the 7 has to queue behind a text that
    // ends just at its bound.
    d->getValueLabel().setText (endless, juce::sendNotificationSync);
    d->getValueLabel().setText ("7", juce::sendNotificationSync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) ScriptChainTest::eval (p, "Globals.got") == 7; }, 10000));
    EXPECT_EQ (mc.messages.size(), 1) << "the endless text was read first";
    EXPECT_TRUE (mc.messages[0].startsWith ("Error at evaluating input: ")) << mc.messages[0];

    // The count is polled because the reader may still be finishing after it has delivered the 7.
    // The second part needs a view without a reader.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return numThreads() == idle; }, 10000)) << "the reader ends with its texts";
    mc.messages.clear();
    d->getValueLabel().setText (endless, juce::sendNotificationSync);
    d->getValueLabel().setText ("8", juce::sendNotificationSync);
    // Destroys the view while the endless text is being read. The plain pointer d is invalid from
    // here on and is not used again.
    popup.reset();
    // Compared at once, with no message loop in between, so the thread must have ended inside the
    // destructor.
    EXPECT_EQ (numThreads(), idle) << "the reader was joined";

    // Whatever the reader posted came before this.
    ASSERT_TRUE (brindle::test::deliverPostedMessages());
    EXPECT_TRUE (mc.messages.isEmpty()) << "the endless text's failure went nowhere";
    // The 7 from the first part is still there: neither the text being read nor the 8 waiting
    // behind it was sent.
    EXPECT_EQ ((int) ScriptChainTest::eval (p, "Globals.got"), 7) << "the text queued behind it was dropped";
}

TEST_F (DebugViewsTest, TheRoutingManagersObjectOpensTheGlobalRoutingViewerWithTheScriptsCables)
{
    // The cable is made by the script before the viewer is opened, so the viewer has to list one
    // that already exists.
    auto& p = addInterface ("const var rm = Engine.getGlobalRoutingManager();\n"
                            "const var cable = rm.getCable(\"lfo\");\n");

    auto popup = popupOf (p, "rm");
    auto* viewer = dynamic_cast<patchgraph::routing::GlobalRoutingManager::DebugComponent*> (popup.get());
    ASSERT_NE (viewer, nullptr);
    EXPECT_EQ (viewer->getName(), "Global Routing Viewer");
    EXPECT_EQ (viewer->getBounds(), juce::Rectangle<int> (500, 300));
    ASSERT_EQ (viewer->getCableItems().size(), 1);
    // Compared as a beginning, since the item's text may go on after the name.
    EXPECT_TRUE (viewer->getCableItems()[0]->getText().startsWith ("lfo")) << viewer->getCableItems()[0]->getText();
}

TEST_F (DebugViewsTest, ABroadcasterViewOpensItsMapInTheFloatingTileItSitsIn)
{
    auto& p = addInterface ("const var b = Engine.createBroadcaster({\"id\": \"b\", \"args\": [\"x\", \"y\"]});\n"
                            "b.addListener([1, 2], \"values\", function(x, y) {});\n");

    auto popup = popupOf (p, "b");
    auto* d = dynamic_cast<ScriptingObjects::ScriptBroadcaster::Display*> (popup.get());
    ASSERT_NE (d, nullptr);

    // The display has no parent yet, so there is no tile to open the map in. The loop runs
    // afterwards because a triggered click is posted.
    d->getMapButton().triggerClick();
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (d->getParentComponent(), nullptr) << "outside a tile the button opens nothing";

    FloatingTile root (nullptr, nullptr, juce::JSON::parse (R"({"Type":"Spacer"})"));
    root.setSize (1000, 800);
    // Makes the tile the parent of the display, which the popup pointer goes on owning.
    root.addAndMakeVisible (*d);
    // The display is 400 wide; less the margin of 4 and the button's 20 this puts the button at x
    // 376.
    EXPECT_EQ (d->getMapButton().getBounds(), juce::Rectangle<int> (400 - 4 - 20, 4, 20, 20)) << "at the right end of the header";

    d->getMapButton().triggerClick();
    // The click is handled from the message loop, so the popup is waited for and not expected
    // right after the call.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return root.getCurrentPopup() != nullptr; }));
    auto* map = dynamic_cast<BroadcasterMap*> (root.getCurrentPopup()->getContent());
    ASSERT_NE (map, nullptr);
    ASSERT_EQ (map->getColumns().size(), 1);
    EXPECT_EQ (map->getColumns()[0]->getTitle(), "Script Callback: values");
    EXPECT_NE (dynamic_cast<PrimitiveArrayDisplay*> (map->getColumns()[0]->getBodies()[0].get()), nullptr);
    // The tile is declared after the popup and is destroyed first, so the display is taken out of
    // it while both still exist.
    root.removeChildComponent (d);
}
} // namespace norvo::test
