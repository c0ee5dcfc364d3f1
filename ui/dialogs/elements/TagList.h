#pragma once

#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage::factory
{
/** A wrapping row of toggle buttons, one per tag of "Items"; the selection is stored under the
    ID as an array of the chosen tags in button order, and each click sends "click". */
class TagList : public Dialog::PageBase, public juce::Button::Listener
{
public:
    TagList (Dialog& dialog, int width, const juce::var& infoObject);
    ~TagList() override;

    void postInit() override;
    void buttonClicked (juce::Button* b) override;
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;

    juce::OwnedArray<juce::TextButton> tagButtons;
};
} // namespace norvo::multipage::factory
