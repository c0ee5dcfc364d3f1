/*
 * Gives each starting voice the value the script's "onVoiceStart" returns. startVoice resets the
 * voice's script gain and pitch, runs the callback and stores its result as the pending value
 * before the base class starts the voice. Events reach the script through the objects member,
 * which also leads to the owner synth. If the callback fails, a neutral value that depends on the
 * modulation mode takes the result's place.
 */
#include "scripting/api/JavascriptVoiceStartModulator.h"

#include "base/SaturatingCast.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/ScriptProcessorKeys.h"

#include <cmath>

namespace norvo
{
namespace
{
MainController* controllerOf (ProcessorModelHost* mc) { return mc != nullptr ? mc->getMainController() : nullptr; }
} // namespace

JavascriptVoiceStartModulator::JavascriptVoiceStartModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m), ScriptModuleBase (controllerOf (mc)), VoiceStartModulator (mc, id, numVoices, m)
{
    // The order matches the Callback enum, whose values pick the callback later: onVoiceStart is 1
    // and is added second.
    addCallback (ScriptCallbackIds::onInit);
    addCallback (ScriptCallbackIds::onVoiceStart, "voiceIndex");
    addCallback (ScriptCallbackIds::onVoiceStop, "voiceIndex");
    addCallback (ScriptCallbackIds::onController);
    addCallback (ScriptCallbackIds::onControl, "number value");

    createContent();
}

JavascriptVoiceStartModulator::~JavascriptVoiceStartModulator()
{
    // Before the objects, which the script may still refer to.
    releaseScript();
    objects.release();
}

juce::Identifier JavascriptVoiceStartModulator::getType() const
{
    return ModulatorTypeIds::ScriptVoiceStartModulator;
}

void JavascriptVoiceStartModulator::registerApiClasses()
{
    objects.registerIn (*this, *this, *scriptEngine);
}

//==============================================================================
juce::Identifier JavascriptVoiceStartModulator::getIdentifierForParameterIndex (int index) const
{
    return getControlIdentifier (index);
}

int JavascriptVoiceStartModulator::getParameterIndexForIdentifier (const juce::Identifier& id) const
{
    // The look-up needs the non-const handler, hence the cast; it compares by the identifier's
    // text.
    return const_cast<JavascriptVoiceStartModulator*> (this)->getContentParameterHandler().findParameterIndex (id.toString());
}

juce::ValueTree JavascriptVoiceStartModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    saveContentAndScript (v);
    return v;
}

void JavascriptVoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreScriptAndContent (v);
}

//==============================================================================
float JavascriptVoiceStartModulator::getNeutralValue() const noexcept
{
    const auto m = getMode();
    // Gain is multiplied, so 1 changes nothing there; in the other modes 0 is taken as the value
    // without effect.
    return m == Modulation::GainMode || m == Modulation::GainLikeMode ? 1.0f : 0.0f;
}

// Audio thread.
void JavascriptVoiceStartModulator::handleNorvoEvent (const NorvoEvent& e)
{
    objects.beginEvent (e);

    // Notes run no callback here: the script hears of them through startVoice and stopVoice.
    if (e.getType() == NorvoEvent::Type::Controller)
        runCallback (onController, false);

    objects.endEvent();
}

// Audio thread.
void JavascriptVoiceStartModulator::startVoice (int voiceIndex)
{
    // Without an active callback no pending value is set here, and the voice goes straight to the
    // base class.
    if (isCallbackActive (onVoiceStart) && scriptEngine != nullptr)
    {
        // The script's voice gain and pitch start from neutral for every new voice.
        if (auto* owner = objects.getOwnerSynth(); owner != nullptr && voiceIndex < owner->getNumVoices())
        {
            // A negative index passes the check above and is raised to voice 0, while the script
            // still gets the index as it came.
            if (auto* v = owner->getModulatorSynthVoice (juce::jmax (voiceIndex, 0)))
            {
                // Must come before the callback, or it would wipe out the gain and pitch the
                // script sets there.
                v->setScriptGainValue (1.0f);
                v->setScriptPitchValue (1.0);
            }
        }

        scriptEngine->setCallbackParameter (onVoiceStart, 0, voiceIndex);

        juce::var result;
        runCallback (onVoiceStart, false, &result);

        // The error stays in the last result; the voice sounds as if the modulator were not there,
        // as it does for a result that is no number: the chain would keep it for the voice's life.
        const auto value = (double) result;
        // In gain mode a result of 0.5 is kept as 0.5, while an infinite result or a failed call
        // gives 1.0.
        setPendingValue (lastResult.wasOk() && std::isfinite (value) ? saturatingFloat (value) : getNeutralValue());
    }

    VoiceStartModulator::startVoice (voiceIndex);
}

// Audio thread.
void JavascriptVoiceStartModulator::stopVoice (int voiceIndex)
{
    // The reverse of startVoice: the base class stops the voice first, then the script hears of
    // it, and whatever the callback returns is not read.
    VoiceStartModulator::stopVoice (voiceIndex);

    if (isCallbackActive (onVoiceStop) && scriptEngine != nullptr)
    {
        scriptEngine->setCallbackParameter (onVoiceStop, 0, voiceIndex);
        runCallback (onVoiceStop, false);
    }
}
} // namespace norvo
