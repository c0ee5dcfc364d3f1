#pragma once

#include "engine/modules/midi/MidiProcessor.h"
#include "scripting/api/ProcessorWithScriptingContent.h"

namespace norvo
{
/** A MIDI processor with a script interface: its attributes are its interface controls, and its
    state carries their values. */
class ScriptBaseMidiProcessor : public MidiProcessor,
                                public ProcessorWithScriptingContent
{
public:
    ScriptBaseMidiProcessor (ProcessorModelHost* host, const juce::String& id);
    ~ScriptBaseMidiProcessor() override;

    /** Control i's value; 1 without an interface or beyond it. */
    float getAttribute (int index) const override;

    /** Sets control i (and its radio group) and runs its control callback. */
    void setInternalAttribute (int index, float newValue) override;

    float getDefaultValue (int index) const override;
    int getNumParameters() const override { return getNumScriptParameters(); }
    juce::Identifier getIdentifierForParameterIndex (int index) const override;

    /** The processor tree with the "Content" child of the saved control values. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
};
} // namespace norvo
