#include "engine/modules/modulators/RandomModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/StoredValues.h"

namespace norvo
{
RandomModulator::RandomModulator(ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation(m), VoiceStartModulator(mc, id, numVoices, m), LookupTableProcessor(*this, 1),
      random(juce::Time::currentTimeMillis())
{
    addParameterName(ModulatorKeys::UseTable);
}

juce::Identifier RandomModulator::getType() const
{
    return ModulatorTypeIds::Random;
}

float RandomModulator::getAttribute(int index) const
{
    return index == UseTable ? (useTable ? 1.0f : 0.0f) : -1.0f;
}

void RandomModulator::setInternalAttribute(int index, float value)
{
    if (index == UseTable)
        useTable = value != 0.0f;
}

// Audio thread.
float RandomModulator::calculateVoiceStartValue(const NorvoEvent&)
{
    auto r = random.nextFloat();

    if (useTable)
    {
        auto* table = getLookupTable(0);
        table->sendComplexDataEvent(ComplexDataUIUpdaterBase::EventType::DisplayPosition, r, juce::sendNotificationAsync);
        r = table->getInterpolatedValue(r);
    }

    return r;
}

juce::ValueTree RandomModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty(ModulatorKeys::UseTable, getAttribute(UseTable), nullptr);
    v.setProperty(ModulatorKeys::RandomTableData, getLookupTable(0)->exportAsBase64(), nullptr);
    return v;
}

void RandomModulator::restoreFromValueTree(const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree(v);
    setInternalAttribute(UseTable, StoredValues::readNumber(v, ModulatorKeys::UseTable, 0.0f));
    getLookupTable(0)->restoreFromBase64(v.getProperty(ModulatorKeys::RandomTableData).toString());
}
} // namespace norvo
