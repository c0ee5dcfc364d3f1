/*
 * Hands one voice of a container's envelope on as this module's own block. For each block it looks
 * up the connected source, maps the rendered voice to a source voice, finds that source's record
 * in the container and shapes its samples into the output buffer. Where a step finds nothing to
 * read, the block is filled with the neutral value instead. The voice bits answer isPlaying only
 * while no source is connected; otherwise the source itself decides.
 */
#include "engine/modules/modulators/GlobalEnvelopeModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/ModulatorSynthGroup.h"

namespace norvo
{
GlobalEnvelopeModulator::GlobalEnvelopeModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), GlobalModulatorModule (m, attributesUnderEnvelopeKeys, mc, id, numVoices)
{
    ensureStatesCreated();
}

juce::Identifier GlobalEnvelopeModulator::getType() const
{
    return ModulatorTypeIds::GlobalEnvelopeModulator;
}

bool GlobalEnvelopeModulator::acceptsSource (const Modulator& m) const
{
    // ConnectionUse hands out a source only after this test, which is what makes the static_cast
    // in isPlaying valid.
    return dynamic_cast<const EnvelopeModulator*> (&m) != nullptr;
}

std::unique_ptr<EnvelopeModulator::ModulatorState> GlobalEnvelopeModulator::createState (int voiceIndex) const
{
    return std::make_unique<ModulatorState> (voiceIndex);
}

float GlobalEnvelopeModulator::startVoice (int voiceIndex)
{
    if (isConnected())
        return 0.0f;

    if (juce::isPositiveAndBelow (voiceIndex, (int) playingVoices.size()))
        playingVoices.set ((size_t) voiceIndex);

    return getNeutralValue();
}

void GlobalEnvelopeModulator::stopVoice (int voiceIndex)
{
    // The bit is cleared even while connected, so a voice started before the connection was made
    // does not count as playing once it goes.
    if (juce::isPositiveAndBelow (voiceIndex, (int) playingVoices.size()))
        playingVoices.reset ((size_t) voiceIndex);
}

bool GlobalEnvelopeModulator::isPlaying (int voiceIndex) const
{
    if (const ConnectionUse use (*this); use.getSource() != nullptr)
        return static_cast<EnvelopeModulator*> (use.getSource())->isPlaying (voiceIndex);

    return juce::isPositiveAndBelow (voiceIndex, (int) playingVoices.size()) && playingVoices[(size_t) voiceIndex];
}

int GlobalEnvelopeModulator::getSourceVoiceIndex (int voiceIndex) const noexcept
{
    for (auto* p = getParentProcessor(); p != nullptr; p = p->getParentProcessor())
    {
        if (auto* synth = dynamic_cast<ModulatorSynth*> (p))
        {
            if (auto* group = synth->getGroup())
            {
                // A group restored with no unison voices still plays each note once.
                const int unison = juce::jmax (1, (int) group->getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount));
                // With 4 unison voices, voices 0 to 3 read source voice 0 and voices 4 to 7 read
                // voice 1.
                return voiceIndex / unison;
            }

            break;
        }
    }

    return voiceIndex;
}

// Audio thread.
void GlobalEnvelopeModulator::calculateBlock (int startSample, int numSamples)
{
    auto* out = getOutputBuffer() + startSample;
    setBlockUnwritten (false);

    if (const ConnectionUse use (*this); use.getSource() != nullptr)
    {
        const auto* s = use.getSource();
        const int channel = getSourceVoiceIndex (getVoiceBeingRendered());

        for (auto* r : use.getContainer()->getEnvelopeRecords())
        {
            if (r->modulator.get() != s)
                continue;

            const auto& b = r->buffer;

            // The record must reach the end of this block: from sample 64 with 64 samples it needs
            // at least 128.
            if (juce::isPositiveAndBelow (channel, b.getNumChannels()) && b.getNumSamples() >= startSample + numSamples)
            {
                shapeBlock (out, b.getReadPointer (channel, startSample), numSamples);

                // An empty block leaves out[0] unwritten, so there is no value to show.
                if (numSamples > 0)
                    setDisplayValue (out[0]);

                return;
            }

            break;
        }
    }

    juce::FloatVectorOperations::fill (out, getNeutralValue(), numSamples);
    setDisplayValue (getNeutralValue());
}
} // namespace norvo
