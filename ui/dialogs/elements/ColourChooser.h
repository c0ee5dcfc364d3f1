#pragma once

#include "ui/dialogs/elements/LabelledComponent.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace norvo::multipage::factory
{
/** A colour selector whose colour is stored under the "ID" as its ARGB value, an unsigned
    32-bit number held in a 64-bit integer, on every change. Message thread. */
class ColourChooser : public LabelledComponent, public juce::ChangeListener
{
public:
    ColourChooser (Dialog& dialog, int width, const juce::var& infoObject);
    ~ColourChooser() override;

    void resized() override;
    void postInit() override;
    juce::Result applyInfoObject (const juce::var&) override { return juce::Result::ok(); }
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::ColourSelector& getSelector() const { return getComponent<juce::ColourSelector>(); }

private:
    juce::LookAndFeel_V3 laf;
};
} // namespace norvo::multipage::factory
