#include "engine/core/controller/CustomStateManager.h"

#include "engine/core/util/ValueTreeConverters.h"

namespace norvo
{
const juce::Identifier UserPresetStateManager::midiAutomationId ("MidiAutomation");
const juce::Identifier UserPresetStateManager::mpeDataId ("MPEData");
const juce::Identifier UserPresetStateManager::customJsonId ("CustomJSON");
const juce::Identifier UserPresetStateManager::modulesId ("Modules");
const juce::Identifier UserPresetStateManager::additionalStatesId ("AdditionalStates");

namespace
{
// A plain value (a number, text or bool) has no tree form of its own, so it is stored as this one
// property; an object's tree would need a member of this name and nothing else to look the same.
const juce::Identifier plainValueId ("_plainValue");

bool isPlainValue (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool() || v.isString();
}
} // namespace

juce::ValueTree CustomStateManager::exportAsValueTree() const
{
    juce::var plain, object;

    walkListeners ([&] (Listener& l) {
        auto state = l.saveCustomPreset ("Unused");

        if (state.isObject())
        {
            object = state;
            return false;
        }

        if (plain.isVoid() && isPlainValue (state))
            plain = state;

        return true;
    });

    if (object.isObject())
        return valueTreeFromVar (object, customJsonId);

    juce::ValueTree tree (customJsonId);

    if (! plain.isVoid())
        tree.setProperty (plainValueId, plain, nullptr);

    return tree;
}

void CustomStateManager::restoreFromValueTree (const juce::ValueTree& v)
{
    juce::var state;

    if (v.getNumChildren() == 0 && v.getNumProperties() == 1 && v.hasProperty (plainValueId))
    {
        state = varFromNumericText (v.getProperty (plainValueId));
    }
    else
    {
        state = juce::var (new juce::DynamicObject());
        valueTreeToVar (state, v);
    }

    walkListeners ([&state] (Listener& l) {
        l.restoreCustomState (state);
        return true;
    });
}
} // namespace norvo
