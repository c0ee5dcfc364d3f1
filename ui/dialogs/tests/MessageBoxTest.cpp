/*
 * Checks the size and look of a message with its icon, and how a message box returns its answer.
 * The layout tests build MessageWithIcon alone, without a window, and read its widths, heights and
 * pixels. The answer tests open the box with MessageBoxWindow::show inside a TestModalWindow,
 * press a button or a key and let the message loop deliver the result. That result reaches the
 * caller through the callback, while the return value of show is just the box, or null when there
 * is nowhere to show it.
 */
#include "ui/dialogs/MessageBoxWindow.h"
#include "ui/toolkit/tests/DialogTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// The message's own width in the style's font: the code under test measures nothing here.
int measuredWidth (const juce::String& text)
{
    // A default style is used, like the one a message has when it gets no look and feel. The
    // height of 14 has to match the box's own text, or the expected widths below are off.
    const MarkdownDisplay::StyleData style;
    return juce::roundToInt (style.normalFont.withHeight (14.0f).getStringWidthFloat (text));
}

// The font size, colour and icon size all differ from the built-in ones, so the test can tell that
// each came from here.
struct RedIcons : public juce::LookAndFeel_V4, public MessageWithIcon::LookAndFeelMethods
{
    MarkdownDisplay::StyleData getStyleData() override
    {
        MarkdownDisplay::StyleData s;
        s.fontSize = 20.0f;
        s.textColour = juce::Colours::red;
        return s;
    }

    juce::Image createIcon (int) override { return juce::Image (juce::Image::ARGB, 10, 12, true); }
};
} // namespace

TEST (MessageBoxTest, TheTextIsAsWideAsItsWordsPlusThirtyAndAtMostSixHundred)
{
    struct Case
    {
        juce::String text;
        int iconType;
        int expectedTextWidth;
        int iconWidth;
    };

    // repeatedString is static, so the string it is called on adds nothing: the text is "word "
    // 200 times, 1000 characters, far wider than the limit of 600.
    const auto longText = juce::String ("word ").repeatedString ("word ", 200);
    // The whole box is the text's width plus the icon's. A word measuring 40 would give 70 for the
    // text and 144 for the box; type 7 has no icon and adds 0.
    const Case cases[] = {
        { "Hello", MessageWithIcon::information, measuredWidth ("Hello") + 30, 74 },
        { "Samples imported", MessageWithIcon::error, measuredWidth ("Samples imported") + 30, 74 },
        { longText, MessageWithIcon::warning, 600, 74 },
        { "No icon", 7, measuredWidth ("No icon") + 30, 0 },
    };

    for (const auto& c : cases)
    {
        MessageWithIcon m (c.iconType, nullptr, c.text);
        EXPECT_EQ (m.getTextWidth(), c.expectedTextWidth) << c.text.substring (0, 20);
        EXPECT_EQ (m.getWidth(), c.expectedTextWidth + c.iconWidth);
        EXPECT_EQ (m.getIcon().isValid(), c.iconWidth > 0);

        if (c.iconWidth > 0)
        {
            EXPECT_EQ (m.getIcon().getWidth(), 74);
            EXPECT_EQ (m.getIcon().getHeight(), 82);
            EXPECT_GE (m.getHeight(), 82);
        }
    }

    MessageWithIcon wrapped (MessageWithIcon::warning, nullptr, longText);
    EXPECT_GT (wrapped.getHeight(), 82) << "a long text wraps below the icon's height";
}

TEST (MessageBoxTest, WithoutIconTheTextStartsAtTheLeftEdge)
{
    MessageWithIcon m (7, nullptr, "WWWW");
    const auto image = m.createComponentSnapshot (m.getLocalBounds(), true);
    bool inkNearLeft = false;

    // The first six columns are enough: with the icon's 74 pixels still reserved they would stay
    // transparent.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < 6; ++x)
            inkNearLeft = inkNearLeft || image.getPixelAt (x, y).getAlpha() > 0;

    EXPECT_TRUE (inkNearLeft);
}

TEST (MessageBoxTest, ALookAndFeelWithTheMethodsChangesStyleAndIcon)
{
    RedIcons laf;
    MessageWithIcon m (MessageWithIcon::question, &laf, "Hi");
    EXPECT_EQ (m.getDisplay().getStyleData().fontSize, 20.0f);
    EXPECT_EQ (m.getDisplay().getStyleData().textColour, juce::Colours::red);
    EXPECT_EQ (m.getIcon().getWidth(), 10);
}

TEST (MessageBoxTest, AnOkCancelBoxAnswersThroughItsCallbackAfterItClosed)
{
    // Both buttons are tried, so a callback that gave a fixed answer would fail one of the rounds.
    for (const bool pressOk : { true, false })
    {
        TestModalWindow window;
        std::optional<bool> answer;
        bool closedFirst = false;

        auto* box = MessageBoxWindow::show (window, "Confirm overwrite", "Overwrite?", MessageWithIcon::question, true, [&] (bool ok) {
            // Whether the box has already gone can only be seen from inside the callback; after
            // the message loop has run it would be gone in either order.
            closedFirst = window.getModalComponent() == nullptr;
            answer = ok;
        });

        ASSERT_NE (box, nullptr);
        EXPECT_EQ (window.getModalComponent(), box);
        EXPECT_NE (window.getBackdrop(), nullptr);
        EXPECT_EQ (box->getName(), "Confirm overwrite");

        juce::Button* button = nullptr;

        for (auto* c : box->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getName() == (pressOk ? "OK" : "Cancel"))
                button = b;

        ASSERT_NE (button, nullptr);
        button->triggerClick();
        // The wait has to succeed before the answer is read, because an empty optional must not be
        // dereferenced.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return answer.has_value(); }));
        EXPECT_EQ (*answer, pressOk);
        EXPECT_TRUE (closedFirst);
    }
}

TEST (MessageBoxTest, ReturnAnswersOkAndEscapeCancelsAQuestion)
{
    struct Case
    {
        bool withCancel;
        int key;
        std::optional<bool> expected; // empty: the key leaves the box open
    };

    const Case cases[] = {
        { false, juce::KeyPress::returnKey, true },
        { true, juce::KeyPress::returnKey, true },
        { true, juce::KeyPress::escapeKey, false },
        { false, juce::KeyPress::escapeKey, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.withCancel ? "question, key " : "message, key ") + juce::String (c.key));
        TestModalWindow window;
        std::optional<bool> answer;
        auto* box = MessageBoxWindow::show (window, "Title", "Text", MessageWithIcon::question, c.withCancel,
                                            [&] (bool ok) { answer = ok; });
        ASSERT_NE (box, nullptr);

        juce::StringArray buttons;

        for (auto* child : box->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                buttons.add (b->getName());

        // The joined names check the number of buttons and their order in one comparison.
        EXPECT_EQ (buttons.joinIntoString (","), c.withCancel ? "OK,Cancel" : "OK");
        EXPECT_EQ (box->getNumCustomComponents(), 1);
        EXPECT_EQ (box->getCustomComponent (0), &box->getMessage());

        static_cast<juce::Component*> (box)->keyPressed (juce::KeyPress (c.key));
        // Waiting for an answer would not do here, since Escape on a plain message never gives
        // one. The posted messages are run instead and the result is compared as it is.
        deliverPosted();
        EXPECT_EQ (answer, c.expected);
        // The box is gone exactly when an answer was given.
        EXPECT_EQ (window.getModalComponent() == nullptr, c.expected.has_value());
    }
}

TEST (MessageBoxTest, WithoutAWindowToShowInTheAnswerIsCancel)
{
    struct Orphan : public ModalBaseWindow
    {
    } orphan;

    std::optional<bool> answer;
    // The callback has already run when show returns: no message loop turns between this call and
    // the check below.
    EXPECT_EQ (MessageBoxWindow::show (orphan, "t", "x", 0, true, [&] (bool ok) { answer = ok; }), nullptr);
    ASSERT_TRUE (answer.has_value());
    EXPECT_FALSE (*answer);
}
} // namespace norvo::test
