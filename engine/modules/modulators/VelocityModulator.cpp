/*
 * Scales a note-on's velocity to 0..1, then inverts it, looks it up in the table and converts it
 * from decibels, in that fixed order and each step only while its switch is on. The switches are
 * atomics that the setters write and the voice start reads. The table pointer is taken at
 * construction and again when linked table data changes.
 */
#include "engine/modules/modulators/VelocityModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"

#include <cmath>

namespace norvo
{
namespace
{
constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::Inverted, "Inverted", 0.0f, 1.0f, 0.0f, 1 },
    { &ModulatorKeys::UseTable, "Use Table", 0.0f, 1.0f, 0.0f, 0 },
    { &ModulatorKeys::DecibelMode, "Decibel Mode", 0.0f, 1.0f, 0.0f, 2 },
};

// Compares the counts only: a new attribute without a row fails here, rows in another order do
// not.
static_assert (std::size (attributes) == VelocityModulator::numAttributes);
} // namespace

VelocityModulator::VelocityModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), VoiceStartModulator (mc, id, numVoices, m), LookupTableProcessor (*this, 1)
{
    addAttributes (attributes);
    takeTable();
}

juce::Identifier VelocityModulator::getType() const
{
    return ModulatorTypeIds::Velocity;
}

void VelocityModulator::takeTable()
{
    table.set (getLookupTable (0));

    // The converter is set on the table object, so a newly linked table needs it again. It labels
    // x as a velocity: 0.25 reads 32.
    if (auto* t = table.get())
        t->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); });
}

void VelocityModulator::linkedDataChanged (ComplexDataType t, int)
{
    if (t == ComplexDataType::Table)
        takeTable();
}

float VelocityModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted ? 1.0f : 0.0f;
        case UseTable: return useTable ? 1.0f : 0.0f;
        case DecibelMode: return decibelMode ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void VelocityModulator::setInternalAttribute (int index, float value)
{
    switch (index)
    {
        case Inverted: inverted = value == 1.0f; break;
        case UseTable: useTable = value == 1.0f; break;
        case DecibelMode: decibelMode = value >= 0.5f; break;
        default: break;
    }
}

// Audio thread.
float VelocityModulator::calculateVoiceStartValue (const NorvoEvent& noteOn)
{
    auto v = (float) noteOn.getVelocity() / 127.0f;

    if (inverted)
        v = 1.0f - v;

    // With no table held, v passes on unshaped.
    if (auto* t = useTable ? table.get() : nullptr)
    {
        // Sent before v is overwritten, as the display marks the table's input.
        t->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, v, juce::sendNotificationAsync);
        v = t->getInterpolatedValue (v);
    }

    if (decibelMode)
    {
        // 0.94 gives -6 dB, a gain of about 0.5. Zero gives -100 dB, which becomes true silence
        // instead of 0.00001.
        const auto db = v * 100.0f - 100.0f;
        v = db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
    }

    return v;
}

juce::ValueTree VelocityModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    exportAttributes (v, attributes);

    if (const auto t = useTable ? table.hold() : nullptr)
        v.setProperty (ModulatorKeys::VelocityTableData, t->exportAsBase64(), nullptr);

    return v;
}

void VelocityModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreAttributes (v, attributes);

    // Comes after the attributes, since the restored switch decides whether the curve is read.
    if (const auto t = useTable ? table.hold() : nullptr)
        t->restoreFromBase64 (v.getProperty (ModulatorKeys::VelocityTableData).toString());
}
} // namespace norvo
