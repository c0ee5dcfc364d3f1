#pragma once

#include "panels/FloatingTileContent.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/RLottieComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** "RLottieDevPanel": the animation workbench on the instance's animation manager. Without a
    working manager it shows only the manager's error. Message thread. */
class RLottieFloatingTile : public juce::Component, public FloatingTileContent
{
public:
    explicit RLottieFloatingTile (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return PanelIds::RLottieDevPanel; }
    RLottieDevComponent& getWorkbench() noexcept { return workbench; }

    void resized() override { workbench.setBounds (getLocalBounds()); }

private:
    static RLottieManager* managerOf (FloatingTile* parent);

    RLottieDevComponent workbench;
};
} // namespace norvo
