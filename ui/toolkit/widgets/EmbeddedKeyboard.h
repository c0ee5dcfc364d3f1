#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Asks for the keyboard for a window that lives inside another program's window (a plug-in's
    editor in a host's) while one of its text fields is open. Such a window holds the display's
    keyboard only while its embedder lets it: a host that moves the keyboard between its own
    windows can take it back right after the field took it, and the typed keys then go to the
    host. While a field of the component is open and the keyboard is elsewhere, the embedder is
    asked for it, a few times at most; once the field ends, the keyboard goes back to the window
    the embedder had given it to. A window of its own on the desktop is left alone.

    Every window, embedded or not, keeps the keys with its open field when it hears late that
    it has the keyboard back (the click that opened the field brought it): the toolkit then
    hands them to the control that had them when the window lost them, without a word to the
    field, which would stay open and deaf.
    Message thread. */
class EmbeddedKeyboard : private juce::FocusChangeListener,
                         private juce::ComponentListener,
                         private juce::Timer,
                         private juce::AsyncUpdater
{
public:
    explicit EmbeddedKeyboard (juce::Component& windowContent);
    ~EmbeddedKeyboard() override;

    /** How often one opened field asks, and how long the embedder has to answer each time. */
    static constexpr int maximumAsks = 6;
    static constexpr int answerMs = 40;

    /** Whether a field that has just lost the keyboard lost it with its whole window, to another
        window or program, rather than to another control. Such a field stays open: the keys come
        back with the window, and an embedder takes the keyboard for a moment as it hands it on. */
    static bool keyboardLeftTheWindow (juce::Component& field)
    {
        auto* peer = field.getPeer();
        return juce::Component::getCurrentlyFocusedComponent() == nullptr && peer != nullptr && ! peer->isFocused();
    }

    /** Whether a field that hears now of its loss of the keyboard stays open: the keyboard left
        with its whole window, or is back in the field already. The loss is heard late, through
        the field's message queue, and the window may have had the keyboard back meanwhile. */
    static bool fieldKeepsItsKeys (juce::Component& field)
    {
        return field.hasKeyboardFocus (false) || keyboardLeftTheWindow (field);
    }

    /** How many ticks one opened field watches the keyboard at most. */
    static constexpr int maximumTicks = 50;

    /** What happened for the field opened last, for the tests. */
    int getAsksForLastField() const noexcept { return asksForLastField; }

private:
    void globalFocusChanged (juce::Component* focused) override;
    void componentVisibilityChanged (juce::Component&) override { checkFieldStillOpen(); }
    void componentParentHierarchyChanged (juce::Component&) override { checkFieldStillOpen(); }
    void componentBeingDeleted (juce::Component& field) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void openField (juce::TextEditor& field);
    void checkFieldStillOpen();
    void endField();

    juce::Component& content;
    // As a component: while it is deleted it is no text editor any more.
    juce::Component::SafePointer<juce::Component> openedField;
    // The window that had the keyboard when the embedder was first asked for it, as an X id.
    unsigned long heldBefore = 0;
    int asks = 0;
    int ticks = 0;
    int asksForLastField = 0;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedKeyboard)
};
} // namespace norvo
