/*
 * Draws one random number at each voice start and returns it, passed through the table when that
 * is switched on. The switch is an atomic that the attribute setter writes and the voice start
 * reads. The table is saved and restored whether or not it is in use, so a shape survives while
 * switched off.
 */
#include "engine/modules/modulators/RandomModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"

namespace norvo
{
namespace
{
constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::UseTable, "Use Table", 0.0f, 1.0f, 0.0f, 0 },
};

static_assert (std::size (attributes) == RandomModulator::numAttributes);
} // namespace

RandomModulator::RandomModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), VoiceStartModulator (mc, id, numVoices, m), LookupTableProcessor (*this, 1),
      random (juce::Time::currentTimeMillis())
{
    addAttributes (attributes);
}

juce::Identifier RandomModulator::getType() const
{
    return ModulatorTypeIds::Random;
}

float RandomModulator::getAttribute (int index) const
{
    // An unknown index answers -1, which neither switch position can produce.
    return index == UseTable ? (useTable ? 1.0f : 0.0f) : -1.0f;
}

void RandomModulator::setInternalAttribute (int index, float value)
{
    if (index == UseTable)
        useTable = value != 0.0f;
}

// Audio thread.
float RandomModulator::calculateVoiceStartValue (const NorvoEvent&)
{
    auto r = random.nextFloat();

    if (auto* table = useTable ? getLookupTable (0) : nullptr)
    {
        // The display gets the number drawn, which is the position on the table's axis, before r
        // is replaced by the table's output.
        table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, r, juce::sendNotificationAsync);
        r = table->getInterpolatedValue (r);
    }

    return r;
}

juce::ValueTree RandomModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    exportAttributes (v, attributes);
    v.setProperty (ModulatorKeys::RandomTableData, holdLookupTable (0)->exportAsBase64(), nullptr);
    return v;
}

void RandomModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
    holdLookupTable (0)->restoreFromBase64 (v.getProperty (ModulatorKeys::RandomTableData).toString());
}
} // namespace norvo
