/*
 * Maps the parameter calls of a MIDI module onto its script interface's controls, index for index,
 * and saves the control state inside the module's own tree.
 */
#include "scripting/api/ScriptBaseMidiProcessor.h"

#include "scripting/api/AttributeValueSource.h"

namespace norvo
{
ScriptBaseMidiProcessor::ScriptBaseMidiProcessor (ProcessorModelHost* host, const juce::String& id)
    : MidiProcessor (host, id), ProcessorWithScriptingContent (host != nullptr ? host->getMainController() : nullptr)
{
}

ScriptBaseMidiProcessor::~ScriptBaseMidiProcessor()
{
    // Runs here because both bases are still whole; their destructors follow this body.
    releaseContent();
}

float ScriptBaseMidiProcessor::getAttribute (int index) const
{
    // With three controls, indices 0 to 2 pass; -1 and 3 get the fallback.
    if (auto* c = getScriptingContent(); c != nullptr && juce::isPositiveAndBelow (index, c->getNumComponents()))
        return c->getComponentValue (index);

    return 1.0f;
}

void ScriptBaseMidiProcessor::setInternalAttribute (int index, float newValue)
{
    setControlValue (index, newValue, getAttributeValueSource (getMainControllerForContent()));
}

float ScriptBaseMidiProcessor::getDefaultValue (int index) const
{
    if (auto* c = getScriptingContent(); c != nullptr && juce::isPositiveAndBelow (index, c->getNumComponents()))
        return c->getComponentDefaultValue (index);

    // Unlike getAttribute, which answers 1 for the same missing control.
    return 0.0f;
}

juce::Identifier ScriptBaseMidiProcessor::getIdentifierForParameterIndex (int index) const
{
    return getControlIdentifier (index);
}

juce::ValueTree ScriptBaseMidiProcessor::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();

    // Index -1 appends the child after those the base wrote; without an interface none is added.
    if (getScriptingContent() != nullptr)
        v.addChild (exportContent(), -1, nullptr);

    return v;
}

void ScriptBaseMidiProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    // Takes the whole tree, not the child that the export added.
    restoreContent (v);
}
} // namespace norvo
