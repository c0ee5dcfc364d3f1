/*
 * Lists the modules that hold data objects of one type, names the objects of the connected module
 * and builds the registry's editor for the one at the chosen index. Both lists and the lookup go
 * through DataObjectsRead with the same type, so a position in the index list and the index of an
 * editor mean the same object. The two small classes only add their panel ids here.
 */
#include "panels/data/ComplexDataEditorPanel.h"

#include "engine/data/DataObjectsRead.h"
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
        if (DataObjectsRead (p).getNumObjects (dataType) > 0)
            ids.add (p.getId());

        return false;
    });

    return ids;
}

juce::StringArray ComplexDataEditorPanel::fillIndexList()
{
    juce::StringArray names;

    auto* module = getConnectedProcessor();

    if (module == nullptr)
        return names;

    for (int i = 0, n = DataObjectsRead (*module).getNumObjects (dataType); i < n; ++i)
        names.add (plexo::ExternalData::typeName ((plexo::ExternalData::DataType) (int) dataType, false) + juce::String (i + 1));

    return names;
}

std::unique_ptr<juce::Component> ComplexDataEditorPanel::createContentComponent (int index)
{
    auto* module = getConnectedProcessor();

    if (module == nullptr)
        return nullptr;

    // Counted under the read; the editor is made after it, as a block that starts meanwhile is skipped.
    const auto shown = DataObjectsRead (*module).holdObject (dataType, index);

    if (shown == nullptr)
        return nullptr;

    // The reference in shown keeps the object alive while its editor is made.
    auto editor = EditorRegistry::createEditor (shown.get());

    // Tested before release(): an editor that is no component is still owned here and gets deleted
    // on return, and a missing one fails the same cast.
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
