#pragma once

#include "panels/FloatingTileContainer.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/widgets/MouseSideButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The container that shows each tile as one tab, tab i always holding tile i. A dynamic one has
    an add button and a cross on each tab; the tabs' menu renames, copies and pastes a tab as
    JSON, closes, moves and sorts them. A key mapping may cycle through the tabs, and so do the
    mouse's back and forward buttons over the container's own area. Message thread. */
class FloatingTabComponent : public FloatingTileContainer,
                             public juce::TabbedComponent,
                             private MouseSideButtons::Listener
{
public:
    enum TabPropertyIds
    {
        CurrentTab = FloatingTileContainer::numContainerPropertyIds,
        CycleKeyPress,
        numTabPropertyIds
    };

    enum MenuItems
    {
        renameTab = 1,
        exportTab,
        replaceTab,
        closeAllTabs,
        moveToFront,
        sortTabs,
        closeOtherTabs
    };

    /** The cross on a tab: it closes the tab, asking first unless the tab is empty. */
    class CloseButton : public juce::ShapeButton, public juce::Button::Listener
    {
    public:
        CloseButton();
        void buttonClicked (juce::Button* b) override;
    };

    /** Tabs with a rounded top, the current one in the first item colour. */
    class LookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        int getTabButtonBestWidth (juce::TabBarButton& button, int depth) override;
        juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton& button, juce::Rectangle<int>& textArea,
                                                               juce::Component& extra) override;
        void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
        void drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h) override;
    };

    static constexpr int tabBarDepth = 24;

    explicit FloatingTabComponent (FloatingTile* parent);
    ~FloatingTabComponent() override;

    juce::Identifier getPanelTypeId() const override { return PanelIds::Tabs; }
    juce::String getTitleText() const override { return {}; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numTabPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    juce::Rectangle<int> getContainerBounds() const override;
    void refreshLayout() override;
    void componentAdded (FloatingTile* tile) override;
    void componentRemoved (FloatingTile* tile) override;

    /** Appends a tab with an empty panel. */
    void addEmptyTab();

    /** Runs one of the tab menu's items for the tab. */
    void performMenuItem (int item, int tabIndex);

    /** What the tab menu does with its result. It stays open while the tabs may change, so it
        acts on the tab it opened on, wherever that tab is by then, and on none once it is gone. */
    std::function<void (int)> createTabMenuCallback (int tabIndex);

    /** Builds the tab's panel from the clipboard's layout text; a text that is no layout (an
        object, with a "Type" for every tile) changes nothing and shows "JSON Parser Error". */
    bool replaceTabWithJson (int tabIndex, const juce::String& text);

    /** Selects the next tab when the key is the one the cycle key mapping names. */
    bool handleCycleKey (const juce::KeyPress& key);

    /** Forward selects the next tab, back the one before, wrapping round; only with two tabs or
        more and when the press is on the container, not on a tile inside it. */
    void sideButtonPressed (juce::Component& under, bool forward) override;

    juce::Button& getAddButton() noexcept { return addButton; }
    const juce::Identifier& getCycleKeyPress() const noexcept { return cycleKeyPress; }

    void popupMenuClickOnTab (int tabIndex, const juce::String& tabName) override;
    void currentTabChanged (int newIndex, const juce::String& name) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void moveTabAndTile (int from, int to, bool animate);
    void showMessage (const juce::String& title, const juce::String& text) const;

    juce::Identifier cycleKeyPress;
    juce::ShapeButton addButton;
    PopupLookAndFeel popupLookAndFeel;
    LookAndFeel tabLookAndFeel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FloatingTabComponent)
};
} // namespace norvo
