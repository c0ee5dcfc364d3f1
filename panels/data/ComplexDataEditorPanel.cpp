#include "panels/data/ComplexDataEditorPanel.h"

#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/data/EditorRegistry.h"
#include "patchgraph/core/ExternalData.h"
#include "panels/PanelIds.h"

#include <optional>

namespace norvo
{
namespace
{
// A script's linkTo swaps the module's lists of objects under the audio lock on its thread and
// lets the replaced objects go there: read under the same lock, the count and the object are
// whole, and the object is counted before the swap can free it.
template <typename Read>
auto readWhileNotSwapped (ProcessorWithExternalData& holder, Processor& module, Read&& read)
{
    auto* host = module.getModelHost();
    std::optional<ScopedModelLock> audioLock;

    if (host != nullptr)
        audioLock.emplace (*host, ProcessorModelHost::LockType::AudioLock, true);

    return read (holder);
}

ProcessorWithExternalData* holderOf (Processor* module)
{
    return dynamic_cast<ProcessorWithExternalData*> (module);
}

int numObjectsOf (ProcessorWithExternalData& holder, Processor& module, ComplexDataType t)
{
    return readWhileNotSwapped (holder, module, [t] (ProcessorWithExternalData& h) { return h.getNumDataObjects (t); });
}
} // namespace

ComplexDataEditorPanel::ComplexDataEditorPanel (FloatingTile* parent, ComplexDataType type)
    : PanelWithProcessorConnection (parent), dataType (type)
{
}

juce::StringArray ComplexDataEditorPanel::fillModuleList()
{
    juce::StringArray ids;

    forEachHeldModule (getRootProcessor(), [this, &ids] (Processor& p) {
        if (auto* holder = holderOf (&p); holder != nullptr && numObjectsOf (*holder, p, dataType) > 0)
            ids.add (p.getId());

        return false;
    });

    return ids;
}

juce::StringArray ComplexDataEditorPanel::fillIndexList()
{
    juce::StringArray names;

    auto* module = getConnectedProcessor();
    auto* holder = holderOf (module);

    if (holder == nullptr)
        return names;

    for (int i = 0, n = numObjectsOf (*holder, *module, dataType); i < n; ++i)
        names.add (plexo::ExternalData::typeName ((plexo::ExternalData::DataType) (int) dataType, false) + juce::String (i + 1));

    return names;
}

std::unique_ptr<juce::Component> ComplexDataEditorPanel::createContentComponent (int index)
{
    auto* module = getConnectedProcessor();
    auto* holder = holderOf (module);

    if (holder == nullptr)
        return nullptr;

    const auto shown = readWhileNotSwapped (*holder, *module, [this, index] (ProcessorWithExternalData& h) {
        return juce::isPositiveAndBelow (index, h.getNumDataObjects (dataType)) ? ComplexDataUIBase::Ptr (h.getDataObject (dataType, index)) : nullptr;
    });

    if (shown == nullptr)
        return nullptr;

    auto editor = EditorRegistry::createEditor (shown.get());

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
