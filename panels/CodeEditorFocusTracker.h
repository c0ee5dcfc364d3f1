#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class MainController;

/** Tells the controller which code editor (a TextInsertionTarget) inside a window last took the
    focus, so that panels elsewhere in the window (a pool table's double click) insert text
    where the user was typing. The root tile of a window owns one. Message thread. */
class CodeEditorFocusTracker : private juce::FocusChangeListener
{
public:
    CodeEditorFocusTracker (MainController& mc, juce::Component& window);
    ~CodeEditorFocusTracker() override;

    /** Inserts the text into the controller's last active code editor; false without one. */
    static bool insertIntoLastActiveEditor (MainController* mc, const juce::String& text);

private:
    void globalFocusChanged (juce::Component* focused) override;

    MainController& mc;
    juce::Component& window;
};
} // namespace norvo
