/*
 * Gives a starting voice one value taken from a modulator in a global container.
 * GlobalVoiceStartModulator searches the voice-start records for its source and reads a pending
 * value or the entry stored for the note, while GlobalStaticTimeVariantModulator needs no record
 * and asks its source for the last value. Both pass the result through shapeValue, but return a
 * plain 1 when no source is connected.
 */
#include "engine/modules/modulators/GlobalVoiceStartModulators.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"

namespace norvo
{
GlobalVoiceStartModulator::GlobalVoiceStartModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), GlobalModulatorModule (m, mc, id, numVoices)
{
}

juce::Identifier GlobalVoiceStartModulator::getType() const
{
    return ModulatorTypeIds::GlobalVoiceStartModulator;
}

bool GlobalVoiceStartModulator::acceptsSource (const Modulator& m) const
{
    return dynamic_cast<const VoiceStartModulator*> (&m) != nullptr;
}

// Audio thread.
float GlobalVoiceStartModulator::calculateVoiceStartValue (const NorvoEvent& noteOn)
{
    const ConnectionUse use (*this);

    if (use.getSource() == nullptr)
        return 1.0f;

    // The cast relies on acceptsSource having let through only VoiceStartModulator sources.
    auto* s = static_cast<VoiceStartModulator*> (use.getSource());
    float x = 1.0f;

    for (auto* r : use.getContainer()->getVoiceStartRecords())
    {
        if (r->modulator.get() != s)
            continue;

        // A pending value of -1 means that there is none. Otherwise note 60 reads
        // valuesByNote[60], and a number outside 0 to 127 gives 1 instead of an access past the
        // table.
        if (const auto pending = s->getPendingValue(); pending != -1.0f)
            x = pending;
        else
            x = juce::isPositiveAndBelow (noteOn.getNoteNumber(), 128) ? r->valuesByNote[(size_t) noteOn.getNoteNumber()] : 1.0f;

        break;
    }

    return shapeValue (x, true);
}

//==============================================================================
GlobalStaticTimeVariantModulator::GlobalStaticTimeVariantModulator (ProcessorModelHost* mc, const juce::String& id,
                                                                    int numVoices, Mode m)
    : Modulation (m), GlobalModulatorModule (m, mc, id, numVoices)
{
}

juce::Identifier GlobalStaticTimeVariantModulator::getType() const
{
    return ModulatorTypeIds::GlobalStaticTimeVariantModulator;
}

bool GlobalStaticTimeVariantModulator::acceptsSource (const Modulator& m) const
{
    return dynamic_cast<const TimeVariantModulator*> (&m) != nullptr;
}

// Audio thread.
float GlobalStaticTimeVariantModulator::calculateVoiceStartValue (const NorvoEvent&)
{
    const ConnectionUse use (*this);

    if (use.getSource() == nullptr)
        return 1.0f;

    // The static_cast depends on the type test in acceptsSource above.
    return shapeValue (static_cast<TimeVariantModulator*> (use.getSource())->getLastValue(), true);
}
} // namespace norvo
