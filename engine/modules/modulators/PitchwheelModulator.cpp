#include "engine/modules/modulators/PitchwheelModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/StoredValues.h"

namespace norvo
{
PitchwheelModulator::PitchwheelModulator(ProcessorModelHost* mc, const juce::String& id, Mode m)
    : Modulation(m), TimeVariantModulator(mc, id, m), LookupTableProcessor(*this, 1)
{
    getLookupTable()->setXTextConverter([](float x) { return juce::String(juce::roundToInt(x * 16384.0f - 8192.0f)); });
    addParameterName(ModulatorKeys::Inverted);
    addParameterName(ModulatorKeys::UseTable);
    addParameterName(ModulatorKeys::SmoothTime);
    currentValue = 0.5f;
    smoother.resetTo(currentValue);
    smoother.setSmoothingTime(smoothTime);
    followMpeData(getMainController());
}

juce::Identifier PitchwheelModulator::getType() const
{
    return ModulatorTypeIds::PitchWheel;
}

float PitchwheelModulator::getDefaultValue(int index) const
{
    return index == SmoothTime ? 200.0f : 0.0f;
}

float PitchwheelModulator::getAttribute(int index) const
{
    switch (index)
    {
    case Inverted: return inverted ? 1.0f : 0.0f;
    case UseTable: return useTable ? 1.0f : 0.0f;
    case SmoothTime: return smoothTime;
    default: return -1.0f;
    }
}

void PitchwheelModulator::setInternalAttribute(int index, float value)
{
    switch (index)
    {
    case Inverted: inverted = value != 0.0f; break;
    case UseTable: useTable = value != 0.0f; break;
    case SmoothTime:
        if (std::isfinite(value))
        {
            smoothTime = juce::jmax(0.0f, value);
            smoother.setSmoothingTime(smoothTime);
        }
        break;
    default: break;
    }
}

juce::ValueTree PitchwheelModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    v.setProperty(ModulatorKeys::UseTable, getAttribute(UseTable), nullptr);
    v.setProperty(ModulatorKeys::Inverted, getAttribute(Inverted), nullptr);
    v.setProperty(ModulatorKeys::SmoothTime, getAttribute(SmoothTime), nullptr);

    if (useTable)
        v.setProperty(ModulatorKeys::PitchwheelTableData, getLookupTable()->exportAsBase64(), nullptr);

    return v;
}

void PitchwheelModulator::restoreFromValueTree(const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree(v);

    for (auto [index, key] : { std::pair { (int)UseTable, ModulatorKeys::UseTable }, { (int)Inverted, ModulatorKeys::Inverted },
                               { (int)SmoothTime, ModulatorKeys::SmoothTime } })
        setInternalAttribute(index, StoredValues::readNumber(v, key, getDefaultValue(index)));

    if (useTable)
        getLookupTable()->restoreFromBase64(v.getProperty(ModulatorKeys::PitchwheelTableData).toString());
}

void PitchwheelModulator::prepareToPlay(double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay(sampleRate, blockSize);
    smoother.prepareToPlay(sampleRate);
}

// Audio thread.
void PitchwheelModulator::handleNorvoEvent(const NorvoEvent& e)
{
    if (!e.isPitchWheel() || (mpeEnabled && e.getChannel() != 1))
        return;

    float w = (float)e.getPitchWheelValue() / 16383.0f;

    if (useTable)
    {
        auto* table = getLookupTable();
        table->sendComplexDataEvent(ComplexDataUIUpdaterBase::EventType::DisplayPosition, w, juce::sendNotificationAsync);
        w = table->getInterpolatedValue(w);
    }

    targetValue = inverted ? 1.0f - w : w;
}

// Audio thread.
void PitchwheelModulator::calculateBlock(int startSample, int numSamples)
{
    glideToTarget(getOutputBuffer() + startSample, numSamples, targetValue, currentValue, smoother);
    setBlockUnwritten(false);
}
} // namespace norvo
