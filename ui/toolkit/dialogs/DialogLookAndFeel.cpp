/*
 * Picks the look-and-feel for a dialog and applies it together with fixed colours.
 */
#include "ui/toolkit/dialogs/DialogLookAndFeel.h"

#include "engine/core/controller/MainController.h"
#include "ui/toolkit/lookandfeel/AlertWindowLookAndFeel.h"

namespace norvo
{
juce::LookAndFeel& getDialogLookAndFeel (const MainController* mc, std::unique_ptr<juce::LookAndFeel>& own)
{
    if (auto* global = mc != nullptr ? mc->getGlobalLookAndFeel() : nullptr)
        return *global;

    // Made once and then reused, so a reference returned earlier stays valid as long as own does.
    if (own == nullptr)
        own = std::make_unique<AlertWindowLookAndFeel>();

    return *own;
}

void styleDialog (juce::AlertWindow& w, const MainController* mc, std::unique_ptr<juce::LookAndFeel>& own)
{
    // The window does not own its look, so own must outlive that use.
    w.setLookAndFeel (&getDialogLookAndFeel (mc, own));
    w.setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xFF222222));
    w.setColour (juce::AlertWindow::textColourId, juce::Colour (0xFFFFFFFF));
}
} // namespace norvo
