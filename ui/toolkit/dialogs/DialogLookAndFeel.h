#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
class MainController;

/** The look of dialogs and overlays: the controller's global look-and-feel (which the scripted
    look-and-feel fills) when it has one, else an AlertWindowLookAndFeel made into own. Message
    thread. */
juce::LookAndFeel& getDialogLookAndFeel (const MainController* mc, std::unique_ptr<juce::LookAndFeel>& own);

/** Gives the alert window that look and its dark background with white text. */
void styleDialog (juce::AlertWindow& w, const MainController* mc, std::unique_ptr<juce::LookAndFeel>& own);
} // namespace norvo
