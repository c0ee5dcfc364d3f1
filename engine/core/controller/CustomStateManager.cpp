#include "engine/core/controller/CustomStateManager.h"

namespace norvo
{
const juce::Identifier UserPresetStateManager::midiAutomationId ("MidiAutomation");
const juce::Identifier UserPresetStateManager::mpeDataId ("MPEData");
const juce::Identifier UserPresetStateManager::customJsonId ("CustomJSON");
const juce::Identifier UserPresetStateManager::modulesId ("Modules");
const juce::Identifier UserPresetStateManager::additionalStatesId ("AdditionalStates");

namespace
{
const juce::Identifier valueProperty ("value");

void fillTree (juce::ValueTree& tree, const juce::var& v);

juce::ValueTree arrayTree (const juce::Identifier& type, const juce::Array<juce::var>& elements)
{
    juce::ValueTree t (type);

    for (auto& e : elements)
    {
        juce::ValueTree child (valueProperty);

        if (e.isObject() || e.isArray())
            fillTree (child, e);
        else
            child.setProperty (valueProperty, e, nullptr);

        t.appendChild (child, nullptr);
    }

    return t;
}

void fillTree (juce::ValueTree& tree, const juce::var& v)
{
    if (auto* a = v.getArray())
    {
        tree = arrayTree (tree.getType(), *a);
        return;
    }

    auto* o = v.getDynamicObject();

    if (o == nullptr)
        return;

    for (auto& nv : o->getProperties())
    {
        if (nv.value.isArray())
        {
            tree.appendChild (arrayTree (nv.name, *nv.value.getArray()), nullptr);
        }
        else if (nv.value.isObject())
        {
            juce::ValueTree child (nv.name);
            fillTree (child, nv.value);
            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (nv.name, nv.value, nullptr);
        }
    }
}
} // namespace

juce::ValueTree CustomStateManager::valueTreeFromVar (const juce::var& v, const juce::Identifier& type)
{
    juce::ValueTree t (type);
    fillTree (t, v);
    return t;
}

juce::var CustomStateManager::valueTreeToVar (const juce::ValueTree& v)
{
    if (v.getNumProperties() == 1 && v.getNumChildren() == 0 && v.hasProperty (valueProperty))
        return v.getProperty (valueProperty);

    // Children all named "value" are the elements of an array.
    const bool isArray = v.getNumProperties() == 0 && v.getNumChildren() > 0
                         && std::all_of (v.begin(), v.end(), [] (const juce::ValueTree& c) { return c.hasType (valueProperty); });

    if (isArray)
    {
        juce::Array<juce::var> elements;

        for (auto c : v)
            elements.add (valueTreeToVar (c));

        return elements;
    }

    auto* o = new juce::DynamicObject();

    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        const auto name = v.getPropertyName (i);
        o->setProperty (name, v.getProperty (name));
    }

    for (auto c : v)
        o->setProperty (c.getType(), valueTreeToVar (c));

    return juce::var (o);
}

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
    const auto state = valueTreeToVar (v);

    if (! state.isObject() && ! state.isArray())
        return;

    for (auto* l : listenerSource())
        l->restoreCustomState (state);
}
} // namespace norvo
