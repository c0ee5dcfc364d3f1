// The test framework first: this file sees JUCE's X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "ui/toolkit/widgets/EmbeddedKeyboard.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowInput.h"

namespace norvo::test
{
// A field opened in an embedded window whose host takes the keyboard straight back: the window
// asks its embedder for it, takes it itself when the ask goes unanswered, the field gets the
// keys again, and once the field ends the keyboard goes back to the host's window.
TEST (EmbeddedKeyboardTest, AnOpenFieldGetsTheKeyboardBackFromItsEmbedderAndHandsItBackWhenItEnds)
{
    // A host's window that embeds the component's.
    brindle::test::ForeignWindow host;
    ASSERT_TRUE (host.exists());

    juce::Component content;
    juce::TextEditor field;
    content.setSize (400, 300);
    content.addAndMakeVisible (field);
    field.setBounds (10, 10, 120, 24);
    const EmbeddedKeyboard keyboard (content);
    content.addToDesktop (0, (void*) (juce::pointer_sized_uint) host.id());
    content.setVisible (true);
    ASSERT_NE (content.getPeer(), nullptr);
    const auto window = (unsigned long) (juce::pointer_sized_uint) content.getPeer()->getNativeHandle();

    host.takeKeyboard();
    field.grabKeyboardFocus();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return field.hasKeyboardFocus (false); })) << "the field opens with the keys";

    host.takeKeyboard();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return brindle::test::hasKeyboardWithin (window) && field.hasKeyboardFocus (false); }, 5000))
        << "the keyboard is in 0x" << juce::String::toHexString ((juce::int64) host.keyboard());
    EXPECT_GE (host.asksForTheKeyboard(), 1) << "the embedder is asked before the window takes it";

    field.setVisible (false);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return host.keyboard() == host.id(); }))
        << "the keyboard is in 0x" << juce::String::toHexString ((juce::int64) host.keyboard());
    content.removeFromDesktop();
}
} // namespace norvo::test
