/*
 * Builds an alert box whose buttons answer through a callback, and shows it over an editor window
 * or on the desktop. Both show functions create the box with new and it later closes itself in
 * answer, so callers keep no ownership. The styling is attached first, since the message part is
 * built with the box's look.
 */
#include "ui/dialogs/MessageBoxWindow.h"

#include "ui/toolkit/dialogs/DialogLookAndFeel.h"

namespace norvo
{
MessageBoxWindow::MessageBoxWindow (const MainController* mc, const juce::String& title, const juce::String& messageText,
                                    int iconType, bool withCancel, Callback onAnswer)
    : juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon), callback (std::move (onAnswer))
{
    styleDialog (*this, mc, ownLookAndFeel);

    message = std::make_unique<MessageWithIcon> (iconType, &getLookAndFeel(), messageText);
    addCustomComponent (message.get());
    addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));

    if (withCancel)
        addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window never enters a modal state, so the buttons answer instead of leaving one.
    for (auto* c : getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            b->onClick = [this, ok = b->getName() == "OK"] { answer (ok); };

    showDarkBackdrop = true;
}

MessageBoxWindow::~MessageBoxWindow()
{
    // The message belongs to this class, so it leaves the alert window before it is freed.
    removeCustomComponent (0);
    message.reset();
    // ownLookAndFeel is destroyed before the base window, which must not still point to it.
    setLookAndFeel (nullptr);
}

MessageBoxWindow* MessageBoxWindow::show (ModalBaseWindow& window, const juce::String& title, const juce::String& messageText,
                                          int iconType, bool withCancel, Callback onAnswer)
{
    auto* box = new MessageBoxWindow (window.getMainControllerForDialogs(), title, messageText, iconType, withCancel, std::move (onAnswer));
    box->showInModalBaseWindow (window.asComponent());

    // If the window did not take the box, nobody can press a button: the callback is moved out,
    // the box freed, and the answer is false.
    if (! box->isShownQuasiModally())
    {
        auto f = std::move (box->callback);
        delete box;

        if (f)
            f (false);

        return nullptr;
    }

    return box;
}

MessageBoxWindow* MessageBoxWindow::showOnDesktop (const MainController* mc, const juce::String& title, const juce::String& messageText,
                                                   int iconType, bool withCancel, Callback onAnswer)
{
    auto* box = new MessageBoxWindow (mc, title, messageText, iconType, withCancel, std::move (onAnswer));

    if (! box->isOnDesktop())
        box->addToDesktop (box->getDesktopWindowStyleFlags());

    box->centreAroundComponent (nullptr, box->getWidth(), box->getHeight());
    box->setVisible (true);
    box->enterModalState (true);
    return box;
}

void MessageBoxWindow::answer (bool ok)
{
    // The box goes first: the callback may open the next one in the same window.
    auto f = std::move (callback);
    // f is a local, so nothing after this line needs the box.
    destroy();

    if (f)
        f (ok);
}
} // namespace norvo
