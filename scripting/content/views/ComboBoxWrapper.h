#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/widgets/NvComboBox.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script combo box as a module-bound combo box whose items are numbered from 1 in the
    order of the component's item list: a choice writes the item's number into the script
    module's attribute at the component's index, which sets the value and runs the control
    callback. Where no style sheet or scripted look draws the box, it draws with the wrapper's
    own popup look, which carries the font the font properties name, so the text and the menu
    show it. Message thread. */
class ComboBoxWrapper : public ScriptCreatedComponentWrapper
{
public:
    ComboBoxWrapper (ScriptContentComponent* view, int componentIndex);
    ~ComboBoxWrapper() override;

    void updateComponent() override {}
    void updateComponent (int propertyIndex, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;

    NvComboBox& getComboBox() const noexcept { return *comboBox; }

private:
    // The popup look whose font the wrapper sets.
    struct FontLookAndFeel : public PopupLookAndFeel
    {
        void setFont (const juce::Font& f) { font = f; }
    };

    void updateItems();
    // The base's font rule, for the popup look; a size no font can have keeps the font.
    void updateFont();
    void updateCustomPopup (bool shouldBeOn);

    FontLookAndFeel popupLookAndFeel;
    NvComboBox* comboBox = nullptr;
};
} // namespace norvo::ScriptCreatedComponentWrappers
