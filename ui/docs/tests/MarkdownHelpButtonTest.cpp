/*
 * Checks a small help button that attaches itself to another component, and the popup it opens
 * with rendered Markdown. The first test covers placement and lifetime, the next two build the
 * popup content directly and look at its size and painted pixels, and the last clicks the button
 * in a real desktop window while the message loop runs. A button is deleted along with its owner,
 * so where a test holds one in a unique_ptr, the pointer is declared after the owner and destroyed
 * before it.
 */
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/docs/browser/MarkdownHelpButton.h"

#include <gtest/gtest.h>

namespace norvo
{
TEST (MarkdownHelpButtonTest, SitsAboveTheOwnersTopRightAndFollowsIt)
{
    juce::Component parent;
    parent.setSize (500, 300);
    auto owner = std::make_unique<juce::Component>();
    parent.addAndMakeVisible (*owner);
    owner->setBounds (100, 50, 200, 24);

    // The button is watched here, not owned: deleting the owner further down deletes it too, and a
    // smart pointer would then free it a second time.
    juce::Component::SafePointer<MarkdownHelpButton> button (MarkdownHelpButton::createForComponent (owner.get(), "Help"));
    ASSERT_NE (button.getComponent(), nullptr);
    EXPECT_EQ (button->getParentComponent(), &parent);
    // The button's bottom right corner meets the owner's top right corner. The owner ends at x =
    // 100 + 200 = 300 and starts at y = 50, so the 16 pixel square sits at 300 - 16 = 284 and 50 -
    // 16 = 34.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (284, 34, 16, 16));

    owner->setBounds (10, 100, 50, 30);
    // No message loop runs between the move and this check, so the button has to follow at once:
    // 10 + 50 - 16 = 44 and 100 - 16 = 84.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (44, 84, 16, 16));

    owner->setVisible (false);
    EXPECT_FALSE (button->isVisible());
    owner->setVisible (true);
    EXPECT_TRUE (button->isVisible());

    owner.reset();
    EXPECT_EQ (button.getComponent(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST (MarkdownHelpButtonTest, ThePopupShowsTheRenderedTextWithAMarginAndScrollsWhenTall)
{
    juce::Component parent;
    juce::Component owner;
    parent.addAndMakeVisible (owner);
    std::unique_ptr<MarkdownHelpButton> button (MarkdownHelpButton::createForComponent (&owner, "# Help\n\nSome help text.\n\n"));

    auto content = button->createPopupContent();
    auto* help = dynamic_cast<MarkdownHelpButton::MarkdownHelp*> (content.get());
    ASSERT_NE (help, nullptr);
    // The text is laid out 400 pixels wide with a margin of 20 on each side, hence 440 across and
    // h + 40 down.
    const auto h = (int) button->getRenderer()->getHeightForWidth (400.0f, false);
    EXPECT_EQ (help->getWidth(), 440);
    EXPECT_EQ (help->getHeight(), h + 40);

    juce::Image shot (juce::Image::ARGB, help->getWidth(), help->getHeight(), true);
    {
        // The graphics context has its own scope so that its drawing is finished before the pixels
        // are read.
        juce::Graphics g (shot);
        help->paintEntireComponent (g, false);
    }

    // Text pixels inside the margin, the plain background outside it.
    const auto headline = button->getRenderer()->getStyleData().headlineColour;
    int coloured = 0;

    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const auto p = shot.getPixelAt (x, y);
            const auto inMargin = x < 20 || y < 20 || x >= shot.getWidth() - 20 || y >= shot.getHeight() - 20;

            // ASSERT ends the test at the first wrong margin pixel instead of reporting thousands.
            // Text is matched within 30 steps of red and green, because antialiased edges blend
            // into the background.
            if (inMargin)
                ASSERT_EQ (p, juce::Colour (0xFF333333)) << x << "," << y;
            else if (std::abs (p.getGreen() - headline.getGreen()) < 30 && std::abs (p.getRed() - headline.getRed()) < 30)
                ++coloured;
        }

    EXPECT_GT (coloured, 20);

    juce::String tall;

    for (int i = 0; i < 60; ++i)
        tall << "Paragraph " << i << "\n\n";

    std::unique_ptr<MarkdownHelpButton> tallButton (MarkdownHelpButton::createForComponent (&owner, tall));
    auto tallContent = tallButton->createPopupContent();
    // Above the maximum height the popup content is a viewport around the help, not the help
    // itself, so the cast differs from the one for the short text.
    auto* viewport = dynamic_cast<juce::Viewport*> (tallContent.get());
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getHeight(), MarkdownHelpButton::maxPopupHeight);
    EXPECT_GT (viewport->getViewedComponent()->getHeight(), MarkdownHelpButton::maxPopupHeight);
}

TEST (MarkdownHelpButtonTest, ALongHelpTextScrollsToItsEndWithoutAPictureOfItsWholeHeight)
{
    juce::Component parent;
    juce::Component owner;
    parent.addAndMakeVisible (owner);

    juce::String longText;

    for (int i = 0; i < 1000; ++i)
        longText << "Paragraph " << i << " of a help text that goes on for a long while.\n\n";

    std::unique_ptr<MarkdownHelpButton> button (MarkdownHelpButton::createForComponent (&owner, longText));
    auto content = button->createPopupContent();
    auto* viewport = dynamic_cast<juce::Viewport*> (content.get());
    ASSERT_NE (viewport, nullptr);
    auto* help = dynamic_cast<MarkdownHelpButton::MarkdownHelp*> (viewport->getViewedComponent());
    ASSERT_NE (help, nullptr);

    const auto h = (int) button->getRenderer()->getHeightForWidth (400.0f, false);
    // Makes sure the text is long enough for the image check below to mean something.
    ASSERT_GT (h, 20000);
    EXPECT_EQ (help->getHeight(), h + 40);

    // A picture of the whole text would be 400 x h pixels (gigabytes for a long enough text).
    EXPECT_LT (help->img.getHeight(), h / 2);

    // The last lines are still drawn where the viewport shows them.
    const int shown = 200;
    juce::Image shot (juce::Image::ARGB, help->getWidth(), shown, true);
    {
        juce::Graphics g (shot);
        // Moves the component up so that its last 200 rows fall on the image: at a height of 20240
        // the origin is -20040 and component row 20040 lands on image row 0. The clip after it is
        // given in component coordinates, since the origin has already moved.
        g.setOrigin ({ 0, shown - help->getHeight() });
        g.reduceClipRegion (0, help->getHeight() - shown, help->getWidth(), shown);
        help->paintEntireComponent (g, false);
    }

    int drawn = 0;

    // Skips the side margins and the bottom 40 rows, which include the 20 rows of bottom margin.
    for (int y = 0; y < shown - 40; ++y)
        for (int x = 20; x < shot.getWidth() - 20; ++x)
            if (shot.getPixelAt (x, y) != juce::Colour (0xFF333333))
                ++drawn;

    EXPECT_GT (drawn, 50);
}

// The popup stays open until the second click. JUCE closes a call-out box by itself a moment after
// it opens while no window of the process has the keyboard, and a slow loop can open and close it
// between two looks: the window has the keyboard, as the window a user clicks in has.
TEST (MarkdownHelpButtonTest, AClickOpensThePopupAndASecondClosesIt)
{
    juce::Component window;
    window.setBounds (100, 100, 600, 400);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return window.getPeer()->isFocused(); })) << "the window takes the keyboard";

    juce::Component owner;
    window.addAndMakeVisible (owner);
    owner.setBounds (100, 50, 200, 24);
    std::unique_ptr<MarkdownHelpButton> button (MarkdownHelpButton::createForComponent (&owner, "Help text"));

    button->triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return button->getCurrentPopup() != nullptr; }));
    // Closing destroys the box. The safe pointer turns null then, where a raw one would dangle in
    // the checks below.
    juce::Component::SafePointer<juce::Component> popup (button->getCurrentPopup());
    EXPECT_TRUE (dynamic_cast<juce::CallOutBox*> (popup.getComponent()) != nullptr);

    // Past the box's own look at whether the process has the keyboard, 200 ms after it opened.
    brindle::test::runMessageLoopFor (400);
    ASSERT_NE (popup.getComponent(), nullptr) << "the popup closed by itself";

    button->triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return popup == nullptr; }));

    // A button outside any window shows nothing.
    juce::Component loose, looseOwner;
    loose.addAndMakeVisible (looseOwner);
    std::unique_ptr<MarkdownHelpButton> detached (MarkdownHelpButton::createForComponent (&looseOwner, "Help"));
    detached->triggerClick();
    // triggerClick sends the click through the message queue, so without running the loop the next
    // check would pass before the click was handled.
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (detached->getCurrentPopup(), nullptr);

    // The buttons go while their owners and the window still exist.
    button.reset();
    detached.reset();
    window.removeFromDesktop();
}
} // namespace norvo
