#pragma once

#include "panels/FloatingTileContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A bar of icons, one per tile it controls (its siblings, or the tiles whose layout ids
    "IconIds" lists): a click hides or shows that tile. Message thread. */
class VisibilityToggleBar : public juce::Component, public FloatingTileContent
{
public:
    enum ToggleBarPropertyIds
    {
        Alignment = FloatingTileContent::numPropertyIds,
        IconIds,
        numToggleBarPropertyIds
    };

    /** The button for one tile: white while it shows, translucent while hidden. */
    class Icon : public juce::Component, public juce::Button::Listener
    {
    public:
        explicit Icon (FloatingTile* tile);

        void refresh();
        void buttonClicked (juce::Button* b) override;
        void resized() override;

        FloatingTile* getControlledTile() const { return controlledTile.getComponent(); }
        juce::ShapeButton& getButton() noexcept { return button; }

    private:
        juce::Component::SafePointer<FloatingTile> controlledTile;
        bool isShown = true;
        juce::ShapeButton button;
    };

    static constexpr int centred = 36;

    explicit VisibilityToggleBar (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return PanelIds::VisibilityToggleBar; }
    bool showsTitleByDefault() const override { return false; }
    int getFixedSizeHint() const override { return 32; }
    int getHeightHint() const override { return 26; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numToggleBarPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    /** Finds the listed tiles once they are all there, then builds the icons again. */
    void onPropertiesLoaded() override;

    int getNumIcons() const noexcept { return icons.size(); }
    Icon* getIcon (int index) const noexcept { return icons[index]; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void rebuildIcons();
    void addIcon (FloatingTile* tile);

    int alignment = centred;
    juce::StringArray pendingIconIds;
    juce::WeakReference<FloatingTileContainer> parentContainer;
    juce::Array<juce::Component::SafePointer<FloatingTile>> controlledTiles;
    juce::OwnedArray<Icon> icons;
};
} // namespace norvo
