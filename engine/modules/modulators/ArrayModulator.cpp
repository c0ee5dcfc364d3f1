#include "engine/modules/modulators/ArrayModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"

namespace norvo
{
ArrayModulator::ArrayModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), VoiceStartModulator (mc, id, numVoices, m), SliderPackProcessor (static_cast<ControlledObject&> (*this))
{
    takePack();

    for (int i = 0; i < numNotes; ++i)
        pack->setValue (i, 1.0f, juce::dontSendNotification);
}

juce::Identifier ArrayModulator::getType() const
{
    return ModulatorTypeIds::ArrayModulator;
}

void ArrayModulator::takePack()
{
    pack = getSliderPack (0);
    pack->setNumSliders (numNotes);
    pack->setRange (0.0, 1.0, 0.001);
}

void ArrayModulator::linkedDataChanged (ComplexDataType t, int)
{
    if (t == ComplexDataType::SliderPack)
        takePack();
}

float ArrayModulator::getSliderValue (int index) const
{
    // One whole read: the index is checked against the very values it reads.
    float v = 0.0f;
    pack->readValue (index, v);
    return v;
}

float ArrayModulator::getAttribute (int index) const
{
    return getSliderValue (index);
}

void ArrayModulator::setInternalAttribute (int index, float value)
{
    pack->setValue (index, value, juce::sendNotificationAsync, false);
}

// Audio thread.
float ArrayModulator::calculateVoiceStartValue (const NorvoEvent& noteOn)
{
    const int n = noteOn.getNoteNumber();
    pack->setDisplayedIndex (n);
    return getSliderValue (n);
}

juce::ValueTree ArrayModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty (ModulatorKeys::SliderPackData, pack->toBase64(), nullptr);
    return v;
}

void ArrayModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    pack->fromBase64 (v.getProperty (ModulatorKeys::SliderPackData).toString());
}
} // namespace norvo
