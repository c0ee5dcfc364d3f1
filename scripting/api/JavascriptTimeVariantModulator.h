/*
 * Declares a modulator that joins the scripting side, ScriptModuleBase, with the audio side,
 * TimeVariantModulator. Callbacks are addressed by the enum's values, attributes go through the
 * appended list set up in the constructor, and the buffer members carry the output block into the
 * script.
 */
#pragma once

#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/data/VariantBuffer.h"
#include "scripting/api/ScriptModuleBase.h"
#include "scripting/api/ScriptModulatorObjects.h"

namespace norvo
{
/** The monophonic block modulator whose values come from the one-channel network its script
    activates (limited to 0 ... 1), or else from the script's "processBlock", which writes the
    block in place through a buffer object. */
class JavascriptTimeVariantModulator : public ScriptModuleBase,
                                       public TimeVariantModulator
{
public:
    // The values follow the order of the addCallback calls in the constructor, from 0 to 6, so
    // numCallbacks is 7. A callback inserted in one place must be inserted at the same position in
    // the other.
    enum Callback
    {
        onInit = 0,
        prepareToPlayCallback,
        processBlockCallback,
        onNoteOn,
        onNoteOff,
        onController,
        onControl,
        numCallbacks
    };

    JavascriptTimeVariantModulator (ProcessorModelHost* mc, const juce::String& id, Modulation::Mode m);
    ~JavascriptTimeVariantModulator() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Script Time Variant Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable monophonic modulation signal."; }

    void registerApiClasses() override;
    void postCompileCallback() override;
    int getControlCallbackIndex() const override { return onControl; }

    float getAttribute (int index) const override { return getAppendedAttribute (index); }
    void setInternalAttribute (int index, float newValue) override { setAppendedAttribute (index, newValue); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    // Audio thread.
    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;

private:
    ScriptModulatorObjects objects;
    // Refers to the modulator's output rather than owning samples, and is pointed at the current
    // part of it before each "processBlock" call.
    VariantBuffer::Ptr blockBuffer;
    // The same buffer wrapped for the script, kept so that calculateBlock passes a ready value.
    juce::var blockBufferValue;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptTimeVariantModulator)
};
} // namespace norvo
