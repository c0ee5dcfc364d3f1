/*
 * Stores a sampler id and a list of sample names as layout properties and places its columns side
 * by side. toDynamicObject() writes what fromDynamicObject() reads back, under the same ids.
 * Adding a column and resizing the panel run the same layout, which shares the width equally.
 */
#include "ui/panels/SampleMapBrowser.h"

#include "ui/panels/PanelIds.h"

namespace norvo
{
SampleMapBrowser::SampleMapBrowser() = default;

SampleMapBrowser::~SampleMapBrowser()
{
    columns.clear();
}

juce::Identifier SampleMapBrowser::getPanelTypeId()
{
    return PanelIds::SampleMapBrowser;
}

juce::var SampleMapBrowser::toDynamicObject() const
{
    // Reference-counted: the returned var keeps it alive, so nothing here deletes it.
    auto* o = new juce::DynamicObject();
    juce::Array<juce::var> names;

    for (const auto& s : sampleList)
        names.add (s);

    o->setProperty (PanelIds::SamplerId, samplerId);
    o->setProperty (PanelIds::SampleList, names);
    return juce::var (o);
}

void SampleMapBrowser::fromDynamicObject (const juce::var& object)
{
    samplerId = object.getProperty (PanelIds::SamplerId, getDefaultProperty (SamplerId)).toString();
    sampleList.clear();

    if (const auto* names = object.getProperty (PanelIds::SampleList, {}).getArray())
        for (const auto& n : *names)
            sampleList.add (n.toString());
}

juce::var SampleMapBrowser::getDefaultProperty (int index) const
{
    switch (index)
    {
        case SamplerId: return juce::String();
        case SampleList: return juce::Array<juce::var>();
        default: return {};
    }
}

juce::Identifier SampleMapBrowser::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case SamplerId: return PanelIds::SamplerId;
        case SampleList: return PanelIds::SampleList;
        default: return {};
    }
}

juce::Colour SampleMapBrowser::getPanelColour (int slot) const
{
    switch (slot)
    {
        // The cast picks the overload that takes alpha from 0 to 255 rather than from 0 to 1.
        case bgColour: return juce::Colours::black.withAlpha ((juce::uint8) 0xf7);
        case itemColour2: return juce::Colour (0xff90ffb1);
        default: return juce::Colours::transparentBlack;
    }
}

void SampleMapBrowser::addColumn (std::unique_ptr<juce::Component> column)
{
    if (column == nullptr)
        return;

    addAndMakeVisible (*column);
    // The array owns the column from here on; the component tree only refers to it.
    columns.add (column.release());
    resized();
}

void SampleMapBrowser::resized()
{
    if (columns.isEmpty())
        return;

    // Whole pixels: three columns in a width of 300 get 100 each, so they start at 3, 103 and 203
    // and are 94 wide. A remainder stays free at the right.
    const auto a = getWidth() / columns.size();

    for (int i = 0; i < columns.size(); ++i)
        columns[i]->setBounds (3 + i * a, 3, juce::jmax (a - 6, 0), juce::jmax (getHeight() - 6, 0));
}
} // namespace norvo
