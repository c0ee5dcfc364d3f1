#pragma once

#include "panels/ProcessorConnection.h"

namespace norvo
{
class WaterfallComponent;

/** The tables of one sound of a wavetable synthesiser as a waterfall; the index picks the
    sound. The displacement lives in the content, so a content made for another sound starts
    with the default. Message thread. */
class WavetableWaterfallPanel : public PanelWithProcessorConnection
{
public:
    enum SpecialPanelIds
    {
        Displacement = PanelWithProcessorConnection::numSpecialPanelIds,
        numSpecialPanelIds
    };

    explicit WavetableWaterfallPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override;
    juce::Identifier getProcessorTypeId() const override;
    bool usesIndexSelector() const override { return true; }

    // The wavetable synthesisers of the tree, depth first.
    juce::StringArray fillModuleList() override;

    // The root note of each sound, note 60 as "C1".
    juce::StringArray fillIndexList() override;

    std::unique_ptr<juce::Component> createContentComponent (int index) override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    WaterfallComponent* getWaterfall() const;

    // The root note's name with middle C in octave 1; empty outside 0 ... 127.
    static juce::String getRootNoteName (int note);
};
} // namespace norvo
