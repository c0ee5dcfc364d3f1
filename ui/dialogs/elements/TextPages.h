#pragma once

#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage::factory
{
/** One plain text ("Text") in a text element that carries the element's id and classes. Holds
    no value; its check always passes. */
class SimpleText : public Dialog::PageBase
{
public:
    SimpleText (Dialog& dialog, int width, const juce::var& description);

    void postInit() override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }
};
} // namespace norvo::multipage::factory
