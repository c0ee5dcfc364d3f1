#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norvo
{
/** Fills the widget body: a gradient from the widget's top colour to its bottom colour (brighter
    when highlighted) and, when the area is not empty, a 1-pixel outline. Without a component the
    default widget colours are used. */
void drawWidgetBackground (juce::Graphics& g, int x, int y, int width, int height, juce::Component* c, bool highlighted);

/** Opens the menu at the component, under it or at the mouse position, and hands the chosen
    item id (0 when dismissed) to the callback. Menus never run a modal loop: a plug-in on Linux
    has none that is safe, so the result always arrives later, on the message thread. */
void showPopupMenuAtComponent (juce::PopupMenu& m, juce::Component* target, bool underTheComponent,
                               std::function<void (int)> onResult);

/** The base of the interface's look-and-feel chain: the dark palette of popup menus, and the
    menus, menu bars, combo boxes, tooltips and property labels drawn with it. Message thread. */
class PopupLookAndFeel : public juce::LookAndFeel_V3
{
public:
    PopupLookAndFeel();

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                    int& idealHeight) override;

    void drawMenuBarBackground (juce::Graphics& g, int width, int height, bool isMouseOverBar, juce::MenuBarComponent& bar) override;
    void drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent& bar) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options& options) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    /** Where the box takes its look (a new look, parent or colour): it takes the text colour of
        the panel it sits in here, so its first picture shows it. */
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;

    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent& c) override;

protected:
    juce::Font font;

private:
    static juce::Rectangle<int> getComboBoxTextArea (juce::ComboBox& box);
    static void takePanelTextColour (juce::ComboBox& box);
};
} // namespace norvo
