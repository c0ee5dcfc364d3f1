/*
 * Turns pitch wheel events into a target between 0 and 1 and lets the block output glide towards
 * it. The event handler normalises the wheel, applies the optional table and then the inversion,
 * and leaves the result in one atomic value. The block renderer picks up that value and moves the
 * current value to it through the smoother, which needs the sample rate from prepareToPlay.
 */
#include "engine/modules/modulators/PitchwheelModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

namespace norvo
{
namespace
{
constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::Inverted, "Inverted", 0.0f, 1.0f, 0.0f, 1 },
    { &ModulatorKeys::UseTable, "Use Table", 0.0f, 1.0f, 0.0f, 0 },
    { &ModulatorKeys::SmoothTime, "Smooth Time", 0.0f, ModulatorRanges::unbounded, 200.0f, 2 },
};

// Catches an attribute added to the enum without a row here; it compares the counts, not the
// order.
static_assert (std::size (attributes) == PitchwheelModulator::numAttributes);
} // namespace

PitchwheelModulator::PitchwheelModulator (ProcessorModelHost* mc, const juce::String& id, Mode m)
    : Modulation (m), TimeVariantModulator (mc, id, m), LookupTableProcessor (*this, 1)
{
    // Labels the table's axis in wheel units around the centre: 0 reads -8192, 0.5 reads 0 and
    // 0.25 reads -4096.
    getLookupTable()->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 16384.0f - 8192.0f)); });
    addAttributes (attributes);
    // Value, smoother and target all begin at the wheel's centre, so there is no glide before the
    // first event.
    currentValue = 0.5f;
    smoother.resetTo (currentValue);
    smoother.setSmoothingTime (smoothTime);
    followMpeData (getMainController());
}

juce::Identifier PitchwheelModulator::getType() const
{
    return ModulatorTypeIds::PitchWheel;
}

float PitchwheelModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted ? 1.0f : 0.0f;
        case UseTable: return useTable ? 1.0f : 0.0f;
        case SmoothTime: return smoothTime;
        default: return -1.0f;
    }
}

void PitchwheelModulator::setInternalAttribute (int index, float value)
{
    switch (index)
    {
        case Inverted: inverted = value != 0.0f; break;
        case UseTable: useTable = value != 0.0f; break;
        case SmoothTime:
            // A non-finite time is dropped and the previous one stays; a negative one becomes 0.
            if (std::isfinite (value))
            {
                smoothTime = juce::jmax (0.0f, value);
                smoother.setSmoothingTime (smoothTime);
            }
            break;
        default: break;
    }
}

juce::ValueTree PitchwheelModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    exportAttributes (v, attributes);

    if (useTable)
        v.setProperty (ModulatorKeys::PitchwheelTableData, holdLookupTable()->exportAsBase64(), nullptr);

    return v;
}

void PitchwheelModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreAttributes (v, attributes);

    // Relies on restoreAttributes having set useTable just before, as the table is exported only
    // when in use.
    if (useTable)
        holdLookupTable()->restoreFromBase64 (v.getProperty (ModulatorKeys::PitchwheelTableData).toString());
}

void PitchwheelModulator::prepareToPlay (double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);
    smoother.prepareToPlay (sampleRate);
}

// Audio thread.
void PitchwheelModulator::handleNorvoEvent (const NorvoEvent& e)
{
    if (! e.isPitchWheel() || (mpeEnabled && e.getChannel() != 1))
        return;

    // 16383 is the largest 14-bit value, so the full wheel gives exactly 1 and 8192 gives about
    // 0.50003.
    float w = (float) e.getPitchWheelValue() / 16383.0f;

    if (auto* table = useTable ? getLookupTable() : nullptr)
    {
        table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, w, juce::sendNotificationAsync);
        w = table->getInterpolatedValue (w);
    }

    // Inversion comes after the table: a table result of 0.25 becomes 0.75.
    targetValue = inverted ? 1.0f - w : w;
}

// Audio thread.
void PitchwheelModulator::calculateBlock (int startSample, int numSamples)
{
    glideToTarget (getOutputBuffer() + startSample, numSamples, targetValue, currentValue, smoother);
    setBlockUnwritten (false);
}
} // namespace norvo
