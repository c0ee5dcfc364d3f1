#include "panels/data/ComplexDataEditorPanel.h"

#include "engine/data/EditorRegistry.h"
#include "patchgraph/core/ExternalData.h"
#include "panels/PanelIds.h"

namespace norvo
{
ComplexDataEditorPanel::ComplexDataEditorPanel (FloatingTile* parent, ComplexDataType type)
    : PanelWithProcessorConnection (parent), dataType (type)
{
}

juce::StringArray ComplexDataEditorPanel::fillModuleList()
{
    juce::StringArray ids;

    forEachHeldModule (getRootProcessor(), [this, &ids] (Processor& p) {
        if (auto* holder = dynamic_cast<ProcessorWithExternalData*> (&p); holder != nullptr && holder->getNumDataObjects (dataType) > 0)
            ids.add (p.getId());

        return false;
    });

    return ids;
}

juce::StringArray ComplexDataEditorPanel::fillIndexList()
{
    juce::StringArray names;

    if (auto* holder = dynamic_cast<ProcessorWithExternalData*> (getConnectedProcessor()))
        for (int i = 0; i < holder->getNumDataObjects (dataType); ++i)
            names.add (plexo::ExternalData::typeName ((plexo::ExternalData::DataType) (int) dataType, false) + juce::String (i + 1));

    return names;
}

std::unique_ptr<juce::Component> ComplexDataEditorPanel::createContentComponent (int index)
{
    auto* holder = dynamic_cast<ProcessorWithExternalData*> (getConnectedProcessor());

    if (holder == nullptr || ! juce::isPositiveAndBelow (index, holder->getNumDataObjects (dataType)))
        return nullptr;

    auto editor = EditorRegistry::createEditor (holder->getDataObject (dataType, index));

    if (dynamic_cast<juce::Component*> (editor.get()) == nullptr)
        return nullptr;

    return std::unique_ptr<juce::Component> (dynamic_cast<juce::Component*> (editor.release()));
}

juce::Identifier TableEditorPanel::getPanelTypeId() const
{
    return PanelIds::TableEditor;
}

juce::Identifier SliderPackPanel::getPanelTypeId() const
{
    return PanelIds::SliderPackEditor;
}
} // namespace norvo
