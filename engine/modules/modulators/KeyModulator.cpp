/*
 * Turns the number of a starting note into a modulation value by way of an editable lookup table.
 * The table is saved and restored as Base64 text next to the base class state, and its x axis is
 * labelled with note names.
 */
#include "engine/modules/modulators/KeyModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace norvo
{
KeyModulator::KeyModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), VoiceStartModulator (mc, id, numVoices, m), LookupTableProcessor (*this, 1)
{
    getLookupTable (0)->setXTextConverter (getNoteName);
}

juce::Identifier KeyModulator::getType() const
{
    return ModulatorTypeIds::KeyNumber;
}

juce::String KeyModulator::getNoteName (float normalisedNote)
{
    // Rounding matters, since a note divided by 127 and multiplied back can land just below the
    // whole number.
    const int note = juce::roundToInt (normalisedNote * 127.0f);
    return juce::isPositiveAndBelow (note, 128) ? juce::MidiMessage::getMidiNoteName (note, true, true, 3) : juce::String();
}

// Audio thread.
float KeyModulator::calculateVoiceStartValue (const NorvoEvent& noteOn)
{
    // Notes 0 to 127 map to 0 to 1, so note 60 looks up about 0.472.
    const double x = (double) noteOn.getNoteNumber() / 127.0;
    auto* table = getLookupTable (0);

    if (table == nullptr)
        return (float) x;

    // The display position is sent asynchronously, as this runs on the audio thread.
    table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, (float) x, juce::sendNotificationAsync);
    return table->getInterpolatedValue (x);
}

juce::ValueTree KeyModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty (ModulatorKeys::MidiTableData, holdLookupTable (0)->exportAsBase64(), nullptr);
    return v;
}

void KeyModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    holdLookupTable (0)->restoreFromBase64 (v.getProperty (ModulatorKeys::MidiTableData).toString());
}
} // namespace norvo
