/*
 * Holds a pack of 128 sliders and answers each note start with the slider at the note's number.
 * The constructor and every relink of a slider pack go through takePack, which puts the same size
 * and range on whichever pack is now held. Attribute access and saving reach the pack through the
 * pointer's with and hold, while the note path on the audio thread reads it through get.
 */
#include "engine/modules/modulators/ArrayModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"

namespace norvo
{
ArrayModulator::ArrayModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), VoiceStartModulator (mc, id, numVoices, m), SliderPackProcessor (static_cast<ControlledObject&> (*this))
{
    takePack();

    // An untouched pack gives 1 for every note. Only the constructor fills the values; takePack
    // sets just size and range, so relinking does not write 1 over the linked pack's sliders.
    for (int i = 0; i < numNotes; ++i)
        pack.get()->setValue (i, 1.0f, juce::dontSendNotification);
}

juce::Identifier ArrayModulator::getType() const
{
    return ModulatorTypeIds::ArrayModulator;
}

void ArrayModulator::takePack()
{
    pack.set (getSliderPack (0));
    pack.get()->setNumSliders (numNotes);
    pack.get()->setRange (0.0, 1.0, 0.001);
}

void ArrayModulator::linkedDataChanged (ComplexDataType t, int)
{
    // Other data types are ignored. A linked pack may come with another size, and note numbers up
    // to 127 need a slider each.
    if (t == ComplexDataType::SliderPack)
        takePack();
}

float ArrayModulator::getSliderValue (const SliderPackData& p, int index)
{
    // One whole read: the index is checked against the very values it reads.
    float v = 0.0f;
    p.readValue (index, v);
    return v;
}

float ArrayModulator::getAttribute (int index) const
{
    return pack.with (getModelHost(), [index] (SliderPackData* p) { return getSliderValue (*p, index); });
}

void ArrayModulator::setInternalAttribute (int index, float value)
{
    pack.with (getModelHost(), [index, value] (SliderPackData* p) { p->setValue (index, value, juce::sendNotificationAsync, false); });
}

// Audio thread.
float ArrayModulator::calculateVoiceStartValue (const NorvoEvent& noteOn)
{
    const int n = noteOn.getNoteNumber();
    auto& p = *pack.get();
    p.setDisplayedIndex (n);
    return p.limitToRange (getSliderValue (p, n));
}

juce::ValueTree ArrayModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty (ModulatorKeys::SliderPackData, pack.hold()->toBase64(), nullptr);
    return v;
}

void ArrayModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    pack.hold()->fromBase64 (v.getProperty (ModulatorKeys::SliderPackData).toString());
}
} // namespace norvo
