/*
 * Copies a block from a time-variant modulator in a global container into this modulator's own
 * buffer. calculateBlock finds the record whose modulator is the connected source and passes its
 * samples through shapeBlock. If there is no source, no matching record or too short a buffer, the
 * block is filled with 1.
 */
#include "engine/modules/modulators/GlobalTimeVariantModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"

namespace norvo
{
GlobalTimeVariantModulator::GlobalTimeVariantModulator (ProcessorModelHost* mc, const juce::String& id, Mode m)
    : Modulation (m), GlobalModulatorModule (m, mc, id)
{
}

juce::Identifier GlobalTimeVariantModulator::getType() const
{
    return ModulatorTypeIds::GlobalTimeVariantModulator;
}

bool GlobalTimeVariantModulator::acceptsSource (const Modulator& m) const
{
    return dynamic_cast<const TimeVariantModulator*> (&m) != nullptr;
}

// Audio thread.
void GlobalTimeVariantModulator::calculateBlock (int startSample, int numSamples)
{
    auto* out = getOutputBuffer() + startSample;
    setBlockUnwritten (false);

    if (const ConnectionUse use (*this); use.getSource() != nullptr)
    {
        const auto* s = use.getSource();

        for (auto* r : use.getContainer()->getTimeVariantRecords())
        {
            if (r->modulator.get() != s)
                continue;

            const auto& b = r->buffer;

            // The source buffer must cover the same range that is written here: a start of 256
            // with 256 samples needs at least 512 samples in it.
            if (b.getNumChannels() > 0 && b.getNumSamples() >= startSample + numSamples)
            {
                shapeBlock (out, b.getReadPointer (0, startSample), numSamples);
                // An empty block has no first sample, so the previous value stays.
                currentValue = numSamples > 0 ? out[0] : currentValue;
                return;
            }

            break;
        }
    }

    juce::FloatVectorOperations::fill (out, 1.0f, numSamples);
    currentValue = 1.0f;
}
} // namespace norvo
