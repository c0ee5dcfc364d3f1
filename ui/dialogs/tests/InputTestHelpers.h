#pragma once

#include "ui/dialogs/elements/TextInput.h"
#include "ui/dialogs/tests/DialogShellFixture.h"

namespace norvo::test
{
/** Puts the dialog's window on the desktop, so that its fields can take the keyboard focus. */
inline void putOnDesktop (ShownDialog& d)
{
    d.root.addToDesktop (0);
    d.root.setVisible (true);
}

/** Focuses the field's editor; false when it never got the focus. */
inline bool focus (multipage::factory::TextInput& input)
{
    auto& editor = input.getEditor();
    return brindle::test::runMessageLoopUntil ([&] { return (editor.grabKeyboardFocus(), editor.hasKeyboardFocus (false)); });
}

/** A key as the window delivers it: the field's key listeners first, then the editor. */
inline bool press (multipage::factory::TextInput& input, const juce::KeyPress& key)
{
    auto& editor = input.getEditor();

    if (input.navigator.keyPressed (key, &editor))
        return true;

    return editor.keyPressed (key);
}

inline void type (multipage::factory::TextInput& input, const juce::String& text)
{
    for (auto c : text)
        press (input, juce::KeyPress ((int) c, 0, c));
}

inline const juce::KeyPress returnKey { juce::KeyPress::returnKey }, escapeKey { juce::KeyPress::escapeKey },
    downKey { juce::KeyPress::downKey }, upKey { juce::KeyPress::upKey }, tabKey { juce::KeyPress::tabKey };
} // namespace norvo::test
