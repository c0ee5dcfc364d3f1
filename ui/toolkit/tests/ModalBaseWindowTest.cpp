/*
 * Checks how dialogs live in a modal base window: replacing each other, sharing a backdrop,
 * closing on a click, staying centred, and what happens without such a window. The tests create
 * most dialogs with new and hand them to a TestModalWindow, which deletes them. A bool passed to
 * TestDialog turns true when the dialog is deleted, so a test can ask about it without touching
 * the dead pointer. Input goes in through clickAt, and deliverPosted then runs the work that a
 * click left for later.
 */
#include "ui/toolkit/tests/DialogTestSupport.h"

namespace norvo::test
{
namespace
{
// JUCE calls onClick once for a completed click, so a press that something above the button takes
// leaves the count unchanged.
struct CountingButton : public juce::TextButton
{
    CountingButton()
    {
        onClick = [this] { ++clicks; };
    }
    int clicks = 0;
};
} // namespace

TEST (ModalBaseWindowTest, ASecondDialogReplacesTheFirstAndKeepsTheBackdrop)
{
    TestModalWindow window;
    bool firstDeleted = false, secondDeleted = false;

    auto* first = new TestDialog (&firstDeleted);
    first->showDarkBackdrop = true;
    first->showInModalBaseWindow (&window);
    // Kept to compare addresses later: the second dialog must find this same backdrop, not an
    // equal new one.
    auto* backdrop = window.getBackdrop();
    ASSERT_NE (backdrop, nullptr);
    EXPECT_EQ (backdrop->getBounds(), window.getLocalBounds());
    EXPECT_EQ (first->getBounds().getCentre(), window.getLocalBounds().getCentre());

    auto* second = new TestDialog (&secondDeleted, 300, 120);
    second->showInModalBaseWindow (&window);
    EXPECT_TRUE (firstDeleted);
    EXPECT_FALSE (secondDeleted);
    EXPECT_EQ (window.getModalComponent(), second);
    EXPECT_EQ (window.getBackdrop(), backdrop);

    // Away from the dialog only the backdrop is seen over the empty window.
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true);
    const auto pixel = image.getPixelAt (5, 5);
    const auto expected = juce::Colour (ModalBaseWindow::DarkBackdrop::colour);
    EXPECT_EQ (pixel.getAlpha(), expected.getAlpha());

    // The snapshot stores colours multiplied by their alpha, and reading them back divides again,
    // so each channel may be off by one through rounding. Alpha itself is stored as it is and is
    // compared exactly above.
    for (const auto& [got, want] : { std::pair (pixel.getRed(), expected.getRed()), std::pair (pixel.getGreen(), expected.getGreen()),
                                     std::pair (pixel.getBlue(), expected.getBlue()) })
        EXPECT_NEAR ((int) got, (int) want, 1);

    // destroy deletes the dialog before it returns, so nothing has to be delivered before the
    // checks, and second must not be used after it.
    second->destroy();
    EXPECT_TRUE (secondDeleted);
    EXPECT_EQ (window.getBackdrop(), nullptr);
    EXPECT_EQ (window.getModalComponent(), nullptr);
}

TEST (ModalBaseWindowTest, TheBackdropSwallowsAClickOnAButtonBelow)
{
    TestModalWindow window;
    CountingButton below;
    window.addAndMakeVisible (below);
    below.setBounds (10, 10, 80, 30);

    // The point (30, 20) lies in the button, which spans 10 to 90 across and 10 to 40 down. This
    // first click proves that the same point would hit it later.
    clickAt (window, { 30.0f, 20.0f });
    ASSERT_EQ (below.clicks, 1) << "the button takes clicks while nothing covers it";

    bool deleted = false;
    auto* dialog = new TestDialog (&deleted);
    dialog->showDarkBackdrop = true;
    dialog->showInModalBaseWindow (&window);

    clickAt (window, { 30.0f, 20.0f });
    // Closing on a click is posted work, so it must get its chance to run before the check that
    // the dialog stayed.
    deliverPosted();
    EXPECT_EQ (below.clicks, 1);
    EXPECT_FALSE (deleted) << "a dialog that did not ask for it stays";
}

TEST (ModalBaseWindowTest, CloseOnClickDeletesTheDialogOnlyAfterTheClick)
{
    TestModalWindow window;
    bool deleted = false;
    auto* dialog = new TestDialog (&deleted);
    dialog->showDarkBackdrop = true;
    dialog->closeOnBackdropClick = true;
    dialog->showInModalBaseWindow (&window);

    // A point near the corner misses the centred dialog and lands on the backdrop.
    clickAt (window, { 5.0f, 5.0f });
    EXPECT_FALSE (deleted) << "the backdrop is still handling its click";
    EXPECT_NE (window.getBackdrop(), nullptr);

    deliverPosted();
    EXPECT_TRUE (deleted);
    EXPECT_EQ (window.getBackdrop(), nullptr);
    EXPECT_EQ (window.getModalComponent(), nullptr);
}

TEST (ModalBaseWindowTest, ResizingKeepsTheBackdropCoveringAndTheDialogCentred)
{
    TestModalWindow window;
    auto* dialog = new TestDialog (nullptr, 200, 100);
    dialog->showDarkBackdrop = true;
    dialog->showInModalBaseWindow (&window);

    // Even sizes leave no half pixels in the centring: a 300 x 300 window puts the 200 x 100
    // dialog at (50, 100), and 1000 x 200 puts it at (400, 50).
    for (const auto& size : { juce::Point (800, 500), juce::Point (300, 300), juce::Point (1000, 200) })
    {
        window.setSize (size.x, size.y);
        EXPECT_EQ (window.getBackdrop()->getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
        EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (size.x / 2 - 100, size.y / 2 - 50, 200, 100));
    }
}

TEST (ModalBaseWindowTest, WithoutAWindowAboveNothingHappensAndTheCallerKeepsTheDialog)
{
    juce::Component plain;
    plain.setSize (300, 300);
    bool deleted = false;
    {
        // The dialog can live on the stack here only because nobody takes it over; a window that
        // owned it would delete it a second time.
        TestDialog dialog (&deleted);
        dialog.showDarkBackdrop = true;
        dialog.showInModalBaseWindow (&plain);
        EXPECT_FALSE (dialog.isShownQuasiModally());
        EXPECT_EQ (dialog.getParentComponent(), nullptr);
        EXPECT_EQ (plain.getNumChildComponents(), 0);
    }
    EXPECT_TRUE (deleted);
}

TEST (ModalBaseWindowTest, ADialogMovedAwayFromItsWindowIsStillDeletedByIt)
{
    TestModalWindow window;
    juce::Component elsewhere;
    bool deleted = false;
    auto* dialog = new TestDialog (&deleted);
    dialog->showInModalBaseWindow (&window);
    // Adding the dialog to another parent takes it out of the window's children, so the window has
    // to know its dialog by more than its child list.
    elsewhere.addAndMakeVisible (dialog);

    dialog->destroy();
    EXPECT_TRUE (deleted);
    EXPECT_EQ (window.getModalComponent(), nullptr);
    EXPECT_EQ (elsewhere.getNumChildComponents(), 0);
}
} // namespace norvo::test
