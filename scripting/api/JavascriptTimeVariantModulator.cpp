/*
 * Runs a monophonic modulator whose block is filled by an active network or, without one, by the
 * script's "processBlock". prepareToPlay readies the base class, the network and the script in
 * that order, and postCompileCallback repeats it for a newly compiled script. On the audio thread
 * calculateBlock asks for the network first, and handleNorvoEvent passes events to the network
 * before the script. The script sees the output through blockBuffer, which is pointed at the
 * modulator's own memory, so nothing is copied back.
 */
#include "scripting/api/JavascriptTimeVariantModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/util/FloatSanitizers.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "scripting/api/ScriptProcessorKeys.h"

namespace norvo
{
namespace
{
// The base classes are built from the host before the constructor's body can check it, so a null
// host becomes a null controller here.
MainController* controllerOf (ProcessorModelHost* mc) { return mc != nullptr ? mc->getMainController() : nullptr; }
} // namespace

JavascriptTimeVariantModulator::JavascriptTimeVariantModulator (ProcessorModelHost* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m), ScriptModuleBase (controllerOf (mc)), TimeVariantModulator (mc, id, m), blockBuffer (new VariantBuffer (0))
{
    addCallback (ScriptCallbackIds::onInit);
    // The second argument names the parameters, split by spaces: this one has two, which
    // prepareToPlay fills as 0 and 1.
    addCallback (ScriptCallbackIds::prepareToPlay, "sampleRate samplesPerBlock");
    addCallback (ScriptCallbackIds::processBlock, "buffer");
    addCallback (ScriptCallbackIds::onNoteOn);
    addCallback (ScriptCallbackIds::onNoteOff);
    addCallback (ScriptCallbackIds::onController);
    addCallback (ScriptCallbackIds::onControl, "number value");

    createContent();
    // Needs createContent before it, as the attributes may come from the content.
    appendAttributes (getNetworkOrContentAttributes());
}

JavascriptTimeVariantModulator::~JavascriptTimeVariantModulator()
{
    // The script goes first, while the objects and the buffer it may refer to are still there.
    releaseScript();
    objects.release();
    blockBufferValue = juce::var();
    blockBuffer = nullptr;
}

juce::Identifier JavascriptTimeVariantModulator::getType() const
{
    return ModulatorTypeIds::ScriptTimeVariantModulator;
}

void JavascriptTimeVariantModulator::registerApiClasses()
{
    objects.registerIn (*this, *this, *scriptEngine);
    registerLibraryLoader (*this);
}

void JavascriptTimeVariantModulator::postCompileCallback()
{
    // The new script has not had its "prepareToPlay" call yet, so the whole preparation runs again
    // with the current rate and block size.
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptTimeVariantModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    TimeVariantModulator::prepareToPlay (sampleRate, samplesPerBlock);
    prepareActiveNetwork (sampleRate, samplesPerBlock, 1);

    // Read after the base class was prepared. With a block size of 0 or no output the buffer keeps
    // what it referred to.
    if (auto* out = getOutputBuffer(); out != nullptr && samplesPerBlock > 0)
        blockBuffer->referToMemory (out, samplesPerBlock);

    blockBufferValue = juce::var (blockBuffer.get());

    if (scriptEngine != nullptr)
    {
        scriptEngine->setCallbackParameter (prepareToPlayCallback, 0, sampleRate);
        scriptEngine->setCallbackParameter (prepareToPlayCallback, 1, samplesPerBlock);
        runCallback (prepareToPlayCallback, false);
    }
}

// Audio thread.
void JavascriptTimeVariantModulator::calculateBlock (int startSample, int numSamples)
{
    // The script's buffer starts at this sample: with startSample 64 and numSamples 32, its index
    // 0 is output sample 64 and its last index is 31.
    auto* values = getOutputBuffer() + startSample;

    {
        // The inner braces end the network use before the script's callback runs.
        const patchgraph::ActiveNetworkUse use (*this, false);

        // While a writer holds the network the block is silent, as the network's own try leaves
        // it; the script's callback never runs in its place.
        if (! use.hasAccess() || use.get() != nullptr)
        {
            setBlockUnwritten (false);
            juce::FloatVectorOperations::clear (values, numSamples);

            if (auto* n = use.get())
            {
                processValues (*n, values, numSamples);
                juce::FloatVectorOperations::clip (values, values, 0.0f, 1.0f, numSamples);
            }

            return;
        }
    }

    // The block is left untouched and its unwritten mark stays as it was. After a failed run this
    // also skips later blocks until lastResult is a success again.
    if (scriptEngine == nullptr || ! isCallbackActive (processBlockCallback) || lastResult.failed())
        return;

    setBlockUnwritten (false);
    blockBuffer->referToMemory (values, numSamples);
    scriptEngine->setCallbackParameter (processBlockCallback, 0, blockBufferValue);
    runCallback (processBlockCallback);

    // Buffer arithmetic can pass float's range; what no float holds reads as a written NaN does.
    FloatSanitizers::sanitizeBuffer (values, numSamples);
}

// Audio thread.
void JavascriptTimeVariantModulator::handleNorvoEvent (const NorvoEvent& e)
{
    // The use ends with this statement, so the script callbacks below run without holding the
    // network.
    if (const patchgraph::ActiveNetworkUse use (*this, false); use.get() != nullptr)
        use.get()->sendEventToVoice (-1, e);

    // Makes the event available to the script's objects; endEvent must follow on every path, so
    // there is no return in between. An event of another type opens and closes without a callback.
    objects.beginEvent (e);

    if (e.isNoteOn())
        runCallback (onNoteOn, false);
    else if (e.isNoteOff())
        runCallback (onNoteOff, false);
    else if (e.isController())
        runCallback (onController, false);

    objects.endEvent();
}

juce::ValueTree JavascriptTimeVariantModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    // Adds to the tree the base class made, which restoreFromValueTree reads back in the same
    // order.
    saveContentAndScript (v);
    return v;
}

void JavascriptTimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreScriptAndContent (v);
}
} // namespace norvo
