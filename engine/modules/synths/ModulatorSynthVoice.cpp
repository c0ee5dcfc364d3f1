/*
 * Runs the life of one voice, from note start through rendering to its return to the idle state.
 * Starting resets the fades and flags; each block is then calculated into the voice's own buffer,
 * shaped by modulation, script gain and fades, and added to the output. A release or a kill only
 * sets a state, and checkRelease, called after rendering, decides when the voice really ends. The
 * voice reads its modulation values and effect state from the owning generator, to which it
 * reports its end.
 */
#include "engine/modules/synths/ModulatorSynthVoice.h"

#include "engine/modules/synths/ModulatorSynth.h"

#include <cmath>

namespace norvo
{

ModulatorSynthVoice::ModulatorSynthVoice (ModulatorSynth& ownerSynth) : owner (ownerSynth)
{
}

void ModulatorSynthVoice::prepareToPlay (double sampleRate, int blockSize)
{
    setCurrentPlaybackSampleRate (sampleRate);

    // The buffer only grows, so it may be longer than the current block. Voices always render in
    // stereo.
    if (voiceBuffer.getNumSamples() < blockSize)
        voiceBuffer.setSize (2, blockSize, false, true, true);
}

// Audio thread.
void ModulatorSynthVoice::startVoice (const NorvoEvent& e, ModulatorSynthSound* sound)
{
    currentEvent = e;
    currentSound = sound;
    currentNote = e.getTransposedNoteNumber() + transposeAmount;
    active = true;
    released = false;
    killed = false;
    killFadeGain = 1.0f;
    voiceUptime = 0.0;
    uptimeDelta = 0.0;
    pitchFadeFactor = pitchFadeTarget = pitchFadeStep = 1.0;
    pitchFadeSamplesLeft = 0;
    volumeFadeGain = volumeFadeTarget = volumeFadeStep = 1.0;
    volumeFadeSamplesLeft = 0;
}

// Audio thread.
void ModulatorSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int)
{
    // JUCE gives velocity as 0 to 1: 0.8 becomes 101.6 and is rounded to 102. A sound of another
    // class turns into a null pointer in the cast below, so currentSound can be null.
    const auto v = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    startVoice (NorvoEvent (NorvoEvent::Type::NoteOn, (juce::uint8) juce::jlimit (0, 127, midiNoteNumber), v),
                dynamic_cast<ModulatorSynthSound*> (sound));
}

// Audio thread. With tail-off the voice releases as a note-off would; otherwise it ends now.
void ModulatorSynthVoice::stopNote (float, bool allowTailOff)
{
    if (! active)
        return;

    if (allowTailOff)
    {
        // The voice stays active here; checkRelease ends it once the gain chain has run out.
        released = true;
        owner.startVoiceRelease (voiceIndex);
    }
    else
    {
        resetVoice();
    }
}

// Audio thread.
void ModulatorSynthVoice::killVoice() noexcept
{
    // Only marks the voice. The next rendered blocks fade it out, which avoids the click of a
    // sudden stop.
    if (active)
        killed = true;
}

bool ModulatorSynthVoice::isPlayingChannel (int midiChannel) const
{
    return active && currentEvent.getChannel() == midiChannel;
}

// Audio thread. The fade is even on a logarithmic scale: one factor per sample.
static void startGeometricFade (double& value, double& target, double& step, int& samplesLeft,
                                double newTarget, double fadeTimeMs, double sampleRate) noexcept
{
    // At 48000 Hz, 10 ms give 480 samples. A time that rounds to no samples jumps to the target
    // and cancels a running fade.
    const auto numSamples = (int) std::round (juce::jmax (0.0, fadeTimeMs) * 0.001 * sampleRate);
    target = newTarget;

    if (numSamples <= 0)
    {
        value = newTarget;
        samplesLeft = 0;
        return;
    }

    // The fade starts from the present value, so a new one can take over from a running one
    // without a jump. From 1.0 to 0.25 in two samples the step is 0.5, giving 0.5 and then 0.25.
    // Both values must be above zero for the ratio to work.
    step = std::pow (newTarget / value, 1.0 / (double) numSamples);
    samplesLeft = numSamples;
}

// Audio thread.
void ModulatorSynthVoice::startPitchFade (double targetFactor, double fadeTimeMs) noexcept
{
    if (active && targetFactor > 0.0 && std::isfinite (targetFactor))
        startGeometricFade (pitchFadeFactor, pitchFadeTarget, pitchFadeStep, pitchFadeSamplesLeft, targetFactor, fadeTimeMs, getSampleRate());
}

// Audio thread.
void ModulatorSynthVoice::startVolumeFade (double targetGain, double fadeTimeMs) noexcept
{
    // A gain of zero cannot be reached by multiplying, so such a request is ignored and any
    // running fade goes on.
    if (active && targetGain > 0.0 && std::isfinite (targetGain))
        startGeometricFade (volumeFadeGain, volumeFadeTarget, volumeFadeStep, volumeFadeSamplesLeft, targetGain, fadeTimeMs, getSampleRate());
}

// Audio thread.
void ModulatorSynthVoice::applyPitchFade (float* pitchFactors, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        if (pitchFadeSamplesLeft > 0)
        {
            // The last step takes the target itself, so rounding errors do not remain in the held
            // pitch. Each call moves the fade on by numSamples, so it must run just once for each
            // stretch of audio.
            pitchFadeFactor = --pitchFadeSamplesLeft == 0 ? pitchFadeTarget : pitchFadeFactor * pitchFadeStep;
        }

        pitchFactors[i] *= (float) pitchFadeFactor;
    }
}

const float* ModulatorSynthVoice::getPitchValues() const noexcept
{
    return owner.getVoicePitchValues();
}

double ModulatorSynthVoice::getConstantPitchFactor() const noexcept
{
    // The records begin at the gain modulation, hence the subtraction. A pitch fade is not part of
    // this factor; applyPitchFade adds it.
    return (double) owner.getModulationRecords()[ModulatorSynth::PitchModulation - ModulatorSynth::GainModulation].getCurrentValue() * scriptPitch;
}

// Audio thread.
void ModulatorSynthVoice::renderVoiceBuffer (int startSample, int numSamples)
{
    const int numChannels = voiceBuffer.getNumChannels();

    if (numChannels == 0 || startSample + numSamples > voiceBuffer.getNumSamples())
        return;

    // Clearing first means that samples calculateBlock leaves unwritten are silent and not left
    // over from an earlier block.
    voiceBuffer.clear (startSample, numSamples);
    calculateBlock (startSample, numSamples);
    voiceBufferIsClear = false;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* d = voiceBuffer.getWritePointer (c, startSample);

        // Gain values are counted from the start of the block, so they take the same offset as the
        // samples. Without a value per sample, one constant gain serves the whole stretch.
        if (auto* gainValues = owner.getVoiceGainValues())
            juce::FloatVectorOperations::multiply (d, gainValues + startSample, numSamples);
        else
            juce::FloatVectorOperations::multiply (d, owner.getConstantVoiceGain(), numSamples);

        if (scriptGain != 1.0f)
            juce::FloatVectorOperations::multiply (d, scriptGain, numSamples);
    }

    if (volumeFadeSamplesLeft > 0)
    {
        // Samples form the outer loop so that all channels get the same gain at each step. If the
        // fade ends within the block, the remaining samples hold the target.
        for (int i = 0; i < numSamples; ++i)
        {
            if (volumeFadeSamplesLeft > 0)
                volumeFadeGain = --volumeFadeSamplesLeft == 0 ? volumeFadeTarget : volumeFadeGain * volumeFadeStep;

            for (int c = 0; c < numChannels; ++c)
                voiceBuffer.getWritePointer (c)[startSample + i] *= (float) volumeFadeGain;
        }
    }
    else if (volumeFadeGain != 1.0)
    {
        voiceBuffer.applyGain (startSample, numSamples, (float) volumeFadeGain);
    }

    if (! killed)
        return;

    // The gain carries over from block to block. With a factor of 0.99 and blocks of 256 samples
    // it is about 0.0058 after two blocks and 0.0004 after three, which is under the limit in
    // checkRelease.
    float g = killFadeGain;
    const auto factor = getKillFadeFactor();

    for (int i = 0; i < numSamples; ++i)
    {
        g *= factor;

        for (int c = 0; c < numChannels; ++c)
            voiceBuffer.getWritePointer (c)[startSample + i] *= g;
    }

    killFadeGain = g;
}

// Audio thread.
void ModulatorSynthVoice::addVoiceBufferTo (juce::AudioBuffer<float>& output, int startSample, int numSamples) const
{
    // Only channels present on both sides are added: a mono output gets the left channel alone,
    // and further outputs stay untouched.
    const int n = juce::jmin (output.getNumChannels(), voiceBuffer.getNumChannels());

    for (int c = 0; c < n; ++c)
        output.addFrom (c, startSample, voiceBuffer, c, startSample, numSamples);
}

// Audio thread.
void ModulatorSynthVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    renderVoiceBuffer (startSample, numSamples);
    addVoiceBufferTo (output, startSample, numSamples);
}

// Audio thread.
void ModulatorSynthVoice::checkRelease()
{
    if (! active)
        return;

    // Comes before the envelope test, so a killed voice ends at about -60 dB even if its gain
    // chain is still playing.
    if (killed && std::abs (killFadeGain) <= 0.001f)
    {
        resetVoice();
        return;
    }

    if (owner.getGainChain().isPlaying (voiceIndex))
        return;

    // The question goes to the whole effect chain, not to this voice's index, so the voice stays
    // active while any effect there reports a tail.
    if (! owner.getEffectChain().hasTailingEffects())
        resetVoice();
}

// Audio thread.
void ModulatorSynthVoice::resetVoice()
{
    // A second call does nothing, so the owner hears of each ending once.
    if (! active)
        return;

    for (auto* chain : { &owner.getGainChain(), &owner.getPitchChain() })
    {
        chain->stopVoice (voiceIndex);
        chain->reset (voiceIndex);
    }

    owner.getEffectChain().resetVoice (voiceIndex);
    // Runs before the event, sound and note are wiped, so code in it can still read them.
    resetVoiceState();

    currentEvent = {};
    currentSound = nullptr;
    currentNote = -1;
    active = false;
    released = false;
    killed = false;
    retriggerMark = false;
    killFadeGain = 1.0f;
    voiceUptime = 0.0;
    uptimeDelta = 0.0;
    pitchFadeFactor = pitchFadeTarget = pitchFadeStep = 1.0;
    pitchFadeSamplesLeft = 0;
    volumeFadeGain = volumeFadeTarget = volumeFadeStep = 1.0;
    volumeFadeSamplesLeft = 0;
    voiceBuffer.clear();
    voiceBufferIsClear = true;

    // Comes last, so the owner finds the voice already idle and its buffer silent.
    owner.voiceEnded (*this);
}

} // namespace norvo
