#pragma once

#include "ui/toolkit/dialogs/MessageWithIcon.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include <functional>
#include <memory>

namespace norvo
{
/** A message box shown quasi-modally over a modal base window, above the dark backdrop: a
    MessageWithIcon with OK, or with OK and Cancel. A plug-in has no modal loop, so the answer
    goes to a callback once a button was pressed, after the box has closed. Message thread. */
class MessageBoxWindow : public juce::AlertWindow, public QuasiModalComponent
{
public:
    using Callback = std::function<void (bool ok)>;

    MessageBoxWindow (ModalBaseWindow& window, const juce::String& title, const juce::String& messageText, int iconType,
                      bool withCancel, Callback onAnswer);
    ~MessageBoxWindow() override;

    /** Shows a box over the window; the callback (may be empty) gets the answer. */
    static MessageBoxWindow* show (ModalBaseWindow& window, const juce::String& title, const juce::String& messageText, int iconType,
                                   bool withCancel, Callback onAnswer);

    /** Answers as if the button of that name ("OK", "Cancel") was pressed. */
    void answer (bool ok);

    MessageWithIcon& getMessage() noexcept { return *message; }

private:
    std::unique_ptr<juce::LookAndFeel> ownLookAndFeel;
    std::unique_ptr<MessageWithIcon> message;
    Callback callback;
};
} // namespace norvo
