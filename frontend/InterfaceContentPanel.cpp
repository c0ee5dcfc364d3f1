/*
 * Makes the script's content view at most once and keeps it at the panel's size; a connection that
 * failed can be tried again through connectToScript.
 */
#include "frontend/InterfaceContentPanel.h"

#include "scripting/api/JavascriptMidiProcessor.h"

namespace norvo
{
InterfaceContentPanel::InterfaceContentPanel (MainController& mc) : mainController (mc)
{
    connectToScript();
}

bool InterfaceContentPanel::connectToScript()
{
    if (contentView != nullptr)
        return true;

    auto* front = JavascriptMidiProcessor::getFirstFrontInterfaceProcessor (&mainController);

    if (front == nullptr)
        return false;

    contentView = std::make_unique<ScriptContentComponent> (front);
    addAndMakeVisible (*contentView);
    // A resize that came before the view existed passed it by, so its bounds are set here.
    resized();
    return true;
}

void InterfaceContentPanel::resized()
{
    if (contentView != nullptr)
        contentView->setBounds (getLocalBounds());
}
} // namespace norvo
