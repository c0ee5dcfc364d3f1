#include "ui/panels/InterfaceContentPanel.h"

#include "scripting/api/JavascriptMidiProcessor.h"

namespace norvo
{
InterfaceContentPanel::InterfaceContentPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    connectToScript();
}

bool InterfaceContentPanel::connectToScript()
{
    if (contentView != nullptr)
        return true;

    auto* mc = getMainController();
    auto* front = mc != nullptr ? JavascriptMidiProcessor::getFirstFrontInterfaceProcessor (mc) : nullptr;

    if (front == nullptr)
        return false;

    contentView = std::make_unique<ScriptContentComponent> (front);
    addAndMakeVisible (*contentView);
    resized();
    return true;
}

void InterfaceContentPanel::resized()
{
    if (contentView != nullptr)
        contentView->setBounds (getLocalBounds());
}
} // namespace norvo
