#pragma once

#include "panels/FloatingTileContent.h"
#include "panels/frontend/settings/CustomSettingsWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The settings window in a tile: its properties choose the rows shown and the zoom factors
    offered; the window is sized to its rows and scrolls vertically. Message thread. */
class CustomSettingsWindowPanel : public juce::Component, public FloatingTileContent
{
public:
    static inline const juce::Identifier panelTypeId { "CustomSettings" };

    // The row flags, then ScaleFactorList, after the base properties.
    static constexpr int firstRowProperty = numPropertyIds;
    static constexpr int scaleFactorListProperty = firstRowProperty + CustomSettingsWindow::numRows;

    explicit CustomSettingsWindowPanel (FloatingTile* parent);
    ~CustomSettingsWindowPanel() override;

    juce::Identifier getPanelTypeId() const override { return panelTypeId; }
    bool showsTitleByDefault() const override { return false; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return scaleFactorListProperty + 1; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    // Null for a panel made without an instance.
    CustomSettingsWindow* getWindow() const noexcept { return window.get(); }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void resized() override;

private:
    std::unique_ptr<juce::LookAndFeel> scriptedLookAndFeel;
    juce::Viewport viewport;
    std::unique_ptr<CustomSettingsWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSettingsWindowPanel)
};
} // namespace norvo
