/*
 * Tests the toolbar that adds macro parameters to a container and switches them into edit mode.
 * Adding goes through a name question shown in the fixture's window: a test clicks, fetches the
 * question, answers it and then compares the parameter ids in the value tree. The last test runs
 * the toolbar and freshly built node components against a second thread that adds parameters under
 * the script lock.
 */
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/MacroToolbar.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

namespace patchgraph::test
{
namespace
{
class MacroToolbarTest : public EditorTest
{
protected:
    // Delivers pending messages first, so a question that was just asked for is open by the time
    // it is looked up. Null means that none is open, which the tests also use to check that nobody
    // asks again.
    NameQuestion* question()
    {
        deliver();
        return dynamic_cast<NameQuestion*> (window.getModalComponent());
    }

    // Lists the ids in tree order. It reads the tree and not the container's parameter objects,
    // which are checked separately.
    juce::StringArray parameterIds (NodeBase* n)
    {
        juce::StringArray ids;

        for (auto p : n->getValueTree().getChildWithName (Keys::Parameters))
            ids.add (p[Keys::ID].toString());

        return ids;
    }

    ModalWindow window;
};
} // namespace

// A taken name says "Already there" and asks again, as often as it is given; names differ by
// case; a cancel changes nothing.
TEST_F (MacroToolbarTest, ATakenNameIsRefusedAndAskedAgain)
{
    auto* n = load (makeChain ("root", { withMacros (makeChain ("c", {}), { macro ("Gain", {}) }) }));
    auto* container = n->getNodeWithId ("c");
    MacroToolbar toolbar (container);
    window.addAndMakeVisible (toolbar);
    EXPECT_EQ (toolbar.getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 32, 40));

    // Calls the handler directly instead of triggerClick(), so the click itself need not wait in
    // the message queue.
    toolbar.buttonClicked (&toolbar.getAddButton());
    auto* q = question();
    ASSERT_NE (q, nullptr);
    q->answer ({});
    EXPECT_EQ (question(), nullptr);
    EXPECT_EQ (parameterIds (container), juce::StringArray ({ "Gain" }));

    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        // Only the first round clicks. The refusal opens the next question by itself, so the
        // second round answers that one, and a third is already open when the loop ends.
        if (attempt == 1)
            toolbar.buttonClicked (&toolbar.getAddButton());

        q = question();
        ASSERT_NE (q, nullptr);
        q->answer ("Gain");
        // One message for each refusal: after attempt 2 there are two, the newest at index 1.
        EXPECT_EQ (mc.messages.size(), attempt);
        EXPECT_EQ (mc.messages[attempt - 1], "Already there: The parameter Gain already exists. You need to be more creative.");
    }

    q = question();
    ASSERT_NE (q, nullptr);
    // Differs from "Gain" in case alone, so it is accepted and appended as the second child, which
    // is the one read below.
    q->answer ("gain");
    EXPECT_EQ (parameterIds (container), juce::StringArray ({ "Gain", "gain" }));
    EXPECT_EQ (question(), nullptr);

    const auto added = container->getValueTree().getChildWithName (Keys::Parameters).getChild (1);
    EXPECT_EQ ((double) added[Keys::MaxValue], 1.0);
    EXPECT_EQ ((double) added[Keys::Value], 1.0);
    deliver();
    EXPECT_NE (container->getParameterFromName ("gain"), nullptr) << "the container made the parameter";
}

// The drag toggle puts every macro parameter into edit mode and out again; the layout stacks
// the two buttons as squares.
TEST_F (MacroToolbarTest, TheDragToggleSwitchesEveryMacroIntoEditMode)
{
    auto* n = load (makeChain ("root", { withMacros (makeChain ("c", {}), { macro ("A", {}), macro ("B", {}) }) }));
    auto* container = n->getNodeWithId ("c");
    MacroToolbar toolbar (container);
    toolbar.setSize (32, 91);
    // Squares of 20 at x = 5: the first spans y from 5 to 25, and the second starts 10 below it,
    // at 35.
    EXPECT_EQ (toolbar.getAddButton().getBounds(), juce::Rectangle<int> (5, 5, 20, 20));
    EXPECT_EQ (toolbar.getDragButton().getBounds(), juce::Rectangle<int> (5, 35, 20, 20));

    // Gives one flag per parameter, in order. The cast result is used directly, so the container
    // must hold macro parameters only.
    const auto editing = [container] {
        juce::Array<bool> flags;

        for (int i = 0; i < container->getNumParameters(); ++i)
            flags.add (dynamic_cast<NodeContainer::MacroParameter*> (container->getParameterFromIndex (i))->isEditing());

        return flags;
    };

    ASSERT_EQ (container->getNumParameters(), 2);
    // A real click flips the button's toggle state before the handler runs; the thread test below
    // calls the handler itself and has to set that state first.
    toolbar.getDragButton().triggerClick();
    deliver();
    EXPECT_EQ (editing(), juce::Array<bool> ({ true, true }));
    toolbar.getDragButton().triggerClick();
    deliver();
    EXPECT_EQ (editing(), juce::Array<bool> ({ false, false }));

    MacroToolbar::Factory icons;
    EXPECT_FALSE (icons.createPath ("add").isEmpty());
    EXPECT_FALSE (icons.createPath ("drag").isEmpty());
    EXPECT_FALSE (icons.createPath ("Add").isEmpty()) << "ids are looked up by their slug";
    EXPECT_TRUE (icons.createPath ("unknown").isEmpty());
}

// The registered toolbar gives containers their parameter room.
TEST_F (MacroToolbarTest, TheRegisteredToolbarWidensTheContainer)
{
    registerNodeEditors();
    auto* n = load (makeChain ("root", { withMacros (makeChain ("c", {}), { macro ("A", {}), macro ("B", {}) }) }));
    // The toolbar takes 32 and the two macros 100 each; with the remaining 20 that makes 252.
    EXPECT_EQ (n->getNodeWithId ("c")->getBoundsInCanvas ({}).getWidth(), 32 + 200 + 20);

    // A toolbar whose container went answers into nothing.
    MacroToolbar toolbar (n->getNodeWithId ("c"));
    window.addAndMakeVisible (toolbar);
    toolbar.buttonClicked (&toolbar.getAddButton());
    auto* q = question();
    ASSERT_NE (q, nullptr);
    // Only the container goes. The toolbar and the open question live on, so the answer arrives at
    // a toolbar without a node and must neither fail nor show a message.
    holder.clearAllNetworks();
    q->answer ("C");
    deliver();
    EXPECT_TRUE (mc.messages.isEmpty());
}
// A script's thread adds macro parameters one call at a time while the message thread builds
// and paints the container's knobs and flips the drag switch: once the script is done, a new
// component shows every parameter in order and the switch reaches the ones added.
TEST_F (MacroToolbarTest, ParametersAScriptsThreadAddsMeetTheKnobsAndTheDragSwitchWhole)
{
    auto* n = load (makeChain ("root", { withMacros (makeChain ("c", {}), { macro ("A", {}) }) }));
    auto* container = n->getNodeWithId ("c");
    MacroToolbar toolbar (container);
    window.addAndMakeVisible (toolbar);

    // Ends up as "A", "P0" to "P63", 65 names in the order they are added. It is complete before
    // the thread starts, so both threads can read it without a lock.
    juce::StringArray expected { "A" };

    for (int i = 0; i < 64; ++i)
        expected.add ("P" + juce::String (i));

    std::atomic<bool> shownOnce { false }, done { false };
    std::thread script ([&] {
        // Holds the script back until the message thread has finished one full pass, so that the
        // adding cannot be over before the first component was built.
        while (! shownOnce.load())
            std::this_thread::yield();

        // Starts at 1 because "A" was loaded with the container.
        for (int i = 1; i < expected.size(); ++i)
        {
            // The lock is taken anew for each parameter, which lets the message thread in between
            // two of them.
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            container->getParameterAsVar (expected[i]);
        }

        done = true;
    });

    juce::Image canvas (juce::Image::ARGB, 400, 400, true);
    bool on = false;

    const auto ended = brindle::test::runMessageLoopUntil (
        [&] {
            // Built anew and destroyed in each pass, so construction and painting meet whatever
            // number of parameters exists at that moment.
            DefaultParameterNodeComponent shown (container);
            shown.setSize (400, 400);
            juce::Graphics g (canvas);
            shown.paintEntireComponent (g, false);

            on = ! on;
            // Set without notification, so that the direct call below is the only run of the
            // handler in this pass.
            toolbar.getDragButton().setToggleState (on, juce::dontSendNotification);
            toolbar.buttonClicked (&toolbar.getDragButton());
            shownOnce.store (true);
            return done.load();
        },
        30000);

    // Joined before the assertion: a failed ASSERT leaves the function, and destroying a thread
    // that is still joinable ends the program.
    script.join();
    ASSERT_TRUE (ended);
    deliver();

    DefaultParameterNodeComponent shown (container);
    juce::StringArray names;

    for (auto* s : shown.getSliders())
        names.add (s->getName());

    EXPECT_EQ (names, expected);

    // The number of passes varies, so the switch may have been left on or off. It is set to on
    // explicitly before every parameter is checked.
    toolbar.getDragButton().setToggleState (true, juce::dontSendNotification);
    toolbar.buttonClicked (&toolbar.getDragButton());

    for (int i = 0; i < container->getNumParameters(); ++i)
        EXPECT_TRUE (dynamic_cast<NodeContainer::MacroParameter*> (container->getParameterFromIndex (i))->isEditing()) << i;
}
} // namespace patchgraph::test
