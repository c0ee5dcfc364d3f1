/*
 * Checks the edit state that a controller hands out to interface editors: its selection, its
 * undoable property edits and its end. The tests build a small scripted interface, change the
 * selection or a property through the state, and read the outcome from the components, the
 * controller and a recording listener. Property changes reach the listener at once, while
 * selection changes arrive later through the message loop, so tests of the latter must run that
 * loop before they count. Two tests then tear the state down, one together with its controller and
 * one by a direct call.
 */
#include "engine/core/controller/MainController.h"
#include "scripting/content/ScriptComponentEditState.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// Records notices so that a test can compare their exact number and order. The component itself is
// not recorded, so one edit of two components leaves two equal entries.
struct CountingListener : public ScriptComponentEditState::EditListener
{
    void scriptComponentSelectionChanged() override { ++selectionChanges; }

    void scriptComponentPropertyChanged (ScriptingApi::Content::ScriptComponent*, const juce::Identifier& id, const juce::var& v) override
    {
        changes.add (id.toString() + "=" + v.toString());
    }

    int selectionChanges = 0;
    juce::StringArray changes;
};

// Writes its name into the log when the function holding it goes.
struct GoneMark
{
    GoneMark (juce::StringArray& l, const char* n) : log (l), name (n) {}
    ~GoneMark() { log.add (name); }

    // Held by reference, so the log has to be alive when the mark goes.
    juce::StringArray& log;
    const char* name;
};

// The undo test relies on B having no text set here, so that its text is the default, "B".
const char* twoKnobs = "const var a = Content.addKnob(\"A\", 0, 0);\n"
                       "const var b = Content.addKnob(\"B\", 0, 0);\n";

class ScriptComponentEditStateTest : public PooledContentTest
{
protected:
    ScriptComponentEditState& state() { return ScriptComponentEditState::getOrCreate (mc); }
};
} // namespace

TEST_F (ScriptComponentEditStateTest, TheControllerKeepsOneStateWhoseSelectionIsTheControllersAndIsToldOnceABurst)
{
    auto& p = addInterface (twoKnobs);
    auto& s = state();
    EXPECT_EQ (&s, &state());

    CountingListener listener;
    s.addEditListener (&listener);
    // Adding the same listener again must not register it twice, or one burst would count as two
    // further down.
    s.addEditListener (&listener);
    EXPECT_EQ (s.getNumEditListeners(), 1);
    int functionCalls = 0;
    s.addSelectionFunction ([&] { ++functionCalls; });

    s.setSelection (component (p, "A"));
    s.addToSelection (component (p, "B"));
    EXPECT_EQ (listener.selectionChanges, 0) << "told later, on the message thread";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.selectionChanges > 0; }));
    // Runs the loop on after the first notice, so that a second one still in the queue would be
    // counted. Without this the count of 1 would prove little.
    brindle::test::runMessageLoopFor (30);
    EXPECT_EQ (listener.selectionChanges, 1);
    EXPECT_EQ (functionCalls, 1);

    EXPECT_EQ (s.getSelection(), (juce::Array<ScriptingApi::Content::ScriptComponent*> { component (p, "A"), component (p, "B") }));
    // The state and the controller share one selection: what went in through the state is read
    // back here from the controller, along with the processor that owns the components.
    EXPECT_EQ (mc.getScriptComponentSelection().getSelection().size(), 2);
    EXPECT_EQ (mc.getScriptComponentSelection().getProcessor(), &p);

    s.setSelection (component (p, "B"));
    EXPECT_EQ (s.getSelection(), (juce::Array<ScriptingApi::Content::ScriptComponent*> { component (p, "B") })) << "alone";
}

TEST_F (ScriptComponentEditStateTest, AnEditOfTheSelectionIsOneStepThatUndoesAndRedoesForEveryComponent)
{
    // A gets a text from the script and B does not, so undo has to bring back two different
    // earlier values.
    auto& p = addInterface (twoKnobs + juce::String ("a.set(\"text\", \"first\");\n"));
    auto& s = state();
    CountingListener listener;
    s.addEditListener (&listener);

    s.setSelection (component (p, "A"));
    s.addToSelection (component (p, "B"));
    s.setPropertyOfSelection ("text", "edited");

    EXPECT_EQ (component (p, "A")->getScriptObjectProperty ("text").toString(), "edited");
    EXPECT_EQ (component (p, "B")->getScriptObjectProperty ("text").toString(), "edited");
    // No message loop has run since the edit, so property changes are told synchronously, once for
    // each selected component.
    EXPECT_EQ (listener.changes.joinIntoString (","), "text=edited,text=edited");

    ASSERT_TRUE (s.undo());
    EXPECT_EQ (component (p, "A")->getScriptObjectProperty ("text").toString(), "first") << "the value before the edit";
    EXPECT_EQ (component (p, "B")->getScriptObjectProperty ("text").toString(), "B") << "its default text";
    EXPECT_FALSE (s.getUndoManager().canUndo()) << "both components were one step";

    ASSERT_TRUE (s.redo());
    EXPECT_EQ (component (p, "B")->getScriptObjectProperty ("text").toString(), "edited");
}

// Run under the address sanitizer this also finds a call into a listener that has gone; the
// plain build checks that nobody is told anything after the teardown began.
TEST_F (ScriptComponentEditStateTest, TheTeardownWithTheControllerTellsNoListenerAndDropsTheFunctionsLastToFirst)
{
    // A controller of its own, as the test destroys it. The fixture's controller lives on and
    // shows at the end that it was not affected.
    auto owner = std::make_unique<PooledController>();
    owner->prepareToPlay (44100.0, 512);
    auto& p = ScriptChainTest::addCompiledInterface (owner->chain->getMidiProcessorChain(), twoKnobs);

    auto& s = ScriptComponentEditState::getOrCreate (*owner);
    CountingListener stays;
    auto goes = std::make_unique<CountingListener>();
    s.addEditListener (&stays);
    s.addEditListener (goes.get());

    juce::StringArray log;
    int functionCalls = 0;
    auto first = std::make_shared<GoneMark> (log, "first");
    auto second = std::make_shared<GoneMark> (log, "second");
    // The mark is moved in, which leaves the function as its sole holder. The name is therefore
    // logged when the function is dropped, not when this scope ends.
    s.addSelectionFunction ([&functionCalls, mark = std::move (first)] { ++functionCalls; });
    s.addSelectionFunction ([&functionCalls, mark = std::move (second)] { ++functionCalls; });

    // With an empty selection this must tell nothing; the count of 1 below belongs to the single
    // setProperty call.
    s.setPropertyOfSelection ("text", "nothing selected");
    s.setSelection (component (p, "A"));
    s.setProperty (*component (p, "A"), "text", "edited");
    ASSERT_EQ (stays.changes.size(), 1);
    // Cleared so that whatever is found at the end was told after this point.
    stays.changes.clear();
    goes.reset();

    // the selection's notice is still pending when the controller goes
    if (auto* t = owner->getScriptingThread())
        t->stopAndFlush();

    // The loop runs on after the controller has gone, which gives the pending selection notice its
    // chance to arrive wrongly.
    owner.reset();
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (stays.selectionChanges, 0);
    EXPECT_TRUE (stays.changes.isEmpty()) << stays.changes.joinIntoString (",");
    EXPECT_EQ (functionCalls, 0);
    EXPECT_EQ (log.joinIntoString (","), "second,first");
    EXPECT_EQ (mc.getScriptComponentSelection().getSelection().size(), 0) << "another instance keeps its own";
}

TEST_F (ScriptComponentEditStateTest, TearingDownTwiceOrAddingAfterwardsDoesNothing)
{
    auto& p = addInterface (twoKnobs);
    auto& s = state();
    CountingListener listener;
    s.setSelection (component (p, "A"));
    destroyScriptEditState (s);
    // The controller still exists, so the reference stays usable and the second call must find
    // nothing left to do.
    destroyScriptEditState (s);

    s.addEditListener (&listener);
    s.addSelectionFunction ([] { FAIL() << "a function added after the teardown ran"; });
    EXPECT_EQ (s.getNumEditListeners(), 0);
    EXPECT_EQ (mc.getScriptComponentSelection().getSelection().size(), 0) << "the teardown released the selection";

    // Selecting after the teardown is allowed, but it must reach neither the listener nor the
    // function that were refused above.
    s.setSelection (component (p, "B"));
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (listener.selectionChanges, 0);
}
} // namespace norvo::test
