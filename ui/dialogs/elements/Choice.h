#pragma once

#include "ui/dialogs/elements/LabelledComponent.h"
#include "ui/toolkit/widgets/NvComboBox.h"

namespace norvo::multipage::factory
{
/** A drop-down of the "Items" that stores the pick under its "ID" as the item's text, its index
    or its item id (index + 1), as "ValueMode" says ("Text", "Index", "ID"; another text stores
    nothing), and sends "change" on every pick. Message thread. */
class Choice : public LabelledComponent
{
public:
    Choice (Dialog& dialog, int width, const juce::var& infoObject);

    void postInit() override;
    juce::Result applyInfoObject (const juce::var& info) override;
    juce::Result checkGlobalState (juce::var) override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;

    SubmenuComboBox& getComboBox() const { return getComponent<SubmenuComboBox>(); }

    /** 0 text, 1 index, 2 id, -1 none. */
    int valueMode = 0;
    bool custom = false;

private:
    /** Tells whether the choice is still there after the write. */
    bool writeValue();
};
} // namespace norvo::multipage::factory
