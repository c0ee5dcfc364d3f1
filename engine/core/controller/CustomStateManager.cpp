#include "engine/core/controller/CustomStateManager.h"

#include "engine/core/util/ValueTreeConverters.h"

namespace norvo
{
const juce::Identifier UserPresetStateManager::midiAutomationId ("MidiAutomation");
const juce::Identifier UserPresetStateManager::mpeDataId ("MPEData");
const juce::Identifier UserPresetStateManager::customJsonId ("CustomJSON");
const juce::Identifier UserPresetStateManager::modulesId ("Modules");
const juce::Identifier UserPresetStateManager::additionalStatesId ("AdditionalStates");

juce::ValueTree CustomStateManager::exportAsValueTree() const
{
    for (auto* l : listenerSource())
    {
        auto state = l->saveCustomPreset ("Unused");

        if (state.isObject())
            return valueTreeFromVar (state, customJsonId);
    }

    return juce::ValueTree (customJsonId);
}

void CustomStateManager::restoreFromValueTree (const juce::ValueTree& v)
{
    // A tree holding nothing but "value" is how a plain value was stored, which no listener takes.
    if (v.getNumChildren() == 0 && v.getNumProperties() == 1 && v.hasProperty ("value"))
        return;

    juce::var state (new juce::DynamicObject());
    valueTreeToVar (state, v);

    if (! state.isObject() && ! state.isArray())
        return;

    for (auto* l : listenerSource())
        l->restoreCustomState (state);
}
} // namespace norvo
