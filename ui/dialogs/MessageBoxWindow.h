#pragma once

#include "ui/toolkit/dialogs/MessageWithIcon.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include <functional>
#include <memory>

namespace norvo
{
/** A message box shown quasi-modally over a modal base window, above the dark backdrop, or as a
    modal window of its own on the desktop: a MessageWithIcon with OK, or with OK and Cancel. A
    plug-in has no modal loop, so the answer goes to a callback once a button was pressed, after
    the box has closed. Message thread. */
class MessageBoxWindow : public juce::AlertWindow, public QuasiModalComponent
{
public:
    using Callback = std::function<void (bool ok)>;

    /** Styled with the dialog look of the instance (may be null). */
    MessageBoxWindow (const MainController* mc, const juce::String& title, const juce::String& messageText, int iconType,
                      bool withCancel, Callback onAnswer);
    ~MessageBoxWindow() override;

    /** Shows a box over the window; the callback (may be empty) gets the answer. */
    static MessageBoxWindow* show (ModalBaseWindow& window, const juce::String& title, const juce::String& messageText, int iconType,
                                   bool withCancel, Callback onAnswer);

    /** Shows a box as a window of its own in the middle of the main display, modal to the
        process's other windows, where no editor is there to show it. It deletes itself when
        answered; deleting it earlier drops the answer. */
    static MessageBoxWindow* showOnDesktop (const MainController* mc, const juce::String& title, const juce::String& messageText,
                                            int iconType, bool withCancel, Callback onAnswer);

    /** Answers as if the button of that name ("OK", "Cancel") was pressed. */
    void answer (bool ok);

    MessageWithIcon& getMessage() noexcept { return *message; }

private:
    std::unique_ptr<juce::LookAndFeel> ownLookAndFeel;
    std::unique_ptr<MessageWithIcon> message;
    Callback callback;
};
} // namespace norvo
