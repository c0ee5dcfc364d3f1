#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A panel of an interface layout for browsing sample maps: it keeps a sampler id and a list of
    sample names as layout properties and lays its columns out side by side. The tile's own
    seven properties come first in the defaultable list; the floating tiles add them. Message
    thread. */
class SampleMapBrowser : public juce::Component
{
public:
    // The floating tile's own properties come first.
    static constexpr int numTileProperties = 7;

    enum SpecialPanelIds
    {
        SamplerId = numTileProperties,
        SampleList,
        numSpecialPanelIds
    };

    // Colour slots of the panel's colour data.
    enum ColourSlots
    {
        bgColour = 0,
        itemColour1,
        itemColour2,
        numColourSlots
    };

    SampleMapBrowser();
    ~SampleMapBrowser() override;

    static juce::Identifier getPanelTypeId();

    // Both properties are always written, empty ones too.
    juce::var toDynamicObject() const;

    // Missing properties read as their defaults; a list that is not an array reads as empty.
    void fromDynamicObject (const juce::var& object);

    juce::var getDefaultProperty (int index) const;
    int getNumDefaultableProperties() const noexcept { return numSpecialPanelIds; }

    // No id for the tile's own indices or past the list.
    juce::Identifier getDefaultablePropertyId (int index) const;

    juce::Colour getPanelColour (int slot) const;

    void setSamplerId (const juce::String& id) { samplerId = id; }
    juce::String getSamplerId() const { return samplerId; }
    void setSampleList (const juce::StringArray& names) { sampleList = names; }
    juce::StringArray getSampleList() const { return sampleList; }

    void addColumn (std::unique_ptr<juce::Component> column);
    int getNumColumns() const noexcept { return columns.size(); }
    juce::Component* getColumn (int index) const { return columns[index]; }

    void resized() override;

private:
    juce::String samplerId;
    juce::StringArray sampleList;
    juce::OwnedArray<juce::Component> columns;
};
} // namespace norvo
