/*
 * Turns the value of one macro control into a smoothed modulation signal. Choosing a macro index
 * registers the MacroValue attribute with the macro broadcaster, and values arriving there pass
 * through the optional table into targetValue. calculateBlock then glides from the current value
 * to that target, so a macro movement reaches the output over the smoothing time and not as a
 * jump.
 */
#include "engine/modules/modulators/MacroModulator.h"

#include "base/SaturatingCast.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

namespace norvo
{
namespace
{
const juce::String connectionName { "Macro Modulator" };

// "MacroValue" is the input of the macro connection, never stored.
constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::MacroIndex, "Macro Index", -1.0f, (float) (MacroControlBroadcaster::numMacros - 1), -1.0f, 1 },
    { &ModulatorKeys::SmoothTime, "Smooth Time", 0.0f, ModulatorRanges::unbounded, 200.0f, 2 },
    { &ModulatorKeys::UseTable, "Use Table", 0.0f, 1.0f, 0.0f, 0 },
    { &ModulatorKeys::MacroValue, "Macro Value", 0.0f, 1.0f, 1.0f },
};

// The attribute ids start at 0 here, so the table needs exactly one entry for each of them.
static_assert (std::size (attributes) == MacroModulator::numAttributes);
} // namespace

MacroModulator::MacroModulator (ProcessorModelHost* mc, const juce::String& id, Mode m)
    : Modulation (m), TimeVariantModulator (mc, id, m), LookupTableProcessor (static_cast<ControlledObject&> (*this), 1)
{
    addAttributes (attributes);

    // The output starts at 1 and the first glide starts there too.
    currentValue = 1.0f;
    smoother.resetTo (currentValue);
    smoother.setSmoothingTime (smoothTime);

    setup (this, MacroValue, getId());
}

MacroModulator::~MacroModulator() = default;

juce::Identifier MacroModulator::getType() const
{
    return ModulatorTypeIds::MacroModulator;
}

float MacroModulator::getAttribute (int index) const
{
    switch (index)
    {
        case MacroIndex: return (float) macroIndex.load();
        case SmoothTime: return smoothTime;
        case UseTable: return useTable ? 1.0f : 0.0f;
        // The incoming value is not kept, only the target made from it, possibly by the table; a
        // constant equal to the declared default is returned instead.
        case MacroValue: return 1.0f;
        default: return -1.0f;
    }
}

void MacroModulator::setInternalAttribute (int index, float value)
{
    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case MacroIndex: addToMacroController (saturatingCast<int> (value, -1)); break;
        case SmoothTime:
            smoothTime = juce::jmax (0.0f, value);
            smoother.setSmoothingTime (smoothTime);
            break;
        // Takes effect with the next MacroValue, as only that case computes the target.
        case UseTable: useTable = value != 0.0f; break;
        case MacroValue:
        {
            // Clamped before the lookup, so the table and its position display get an input within
            // 0..1.
            const auto input = juce::jlimit (0.0f, 1.0f, value);

            withLookupTable (0, [&] (SampleLookupTable* table) {
                if (useTable && table != nullptr)
                {
                    targetValue = table->getInterpolatedValue (input);
                    table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, input,
                                                 juce::sendNotificationAsync);
                }
                else
                {
                    // Past 0..1 as with the table: a modulation of 1e30 is no sound.
                    targetValue = input;
                }
            });

            break;
        }
        default: break;
    }
}

void MacroModulator::addToMacroController (int newMacroIndex)
{
    // Any index outside the existing macros means no connection and is stored as -1.
    if (! juce::isPositiveAndBelow (newMacroIndex, MacroControlBroadcaster::numMacros))
        newMacroIndex = -1;

    // Setting the current index again leaves the existing connection untouched.
    if (newMacroIndex == macroIndex.load())
        return;

    macroIndex = newMacroIndex;
    auto* b = getMacroBroadcaster();

    if (b == nullptr)
        return;

    // The old connection goes before the new one is added, so that moving from macro 2 to macro 5
    // does not leave both driving the value. With -1 the removal is all that happens.
    b->removeConnectionsOfProcessor (this);
    b->sendMacroChangeMessage();

    if (newMacroIndex != -1)
        b->addControlledParameter (newMacroIndex, getId(), MacroValue, connectionName, {}, RangeMapping::makeRange (0.0, 1.0));
}

juce::ValueTree MacroModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    exportAttributes (v, attributes);
    v.setProperty (ModulatorKeys::MacroTableData, holdLookupTable()->exportAsBase64(), nullptr);
    return v;
}

void MacroModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreAttributes (v, attributes);

    holdLookupTable()->restoreFromBase64 (v.getProperty (ModulatorKeys::MacroTableData).toString());
}

void MacroModulator::prepareToPlay (double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);
    // The smoothing time is given as a duration, so the smoother needs the sample rate to spread
    // it over samples.
    smoother.prepareToPlay (sampleRate);
}

// Audio thread.
void MacroModulator::calculateBlock (int startSample, int numSamples)
{
    // The current value and the smoother are members, so a glide longer than one block carries on
    // in the next.
    glideToTarget (getOutputBuffer() + startSample, numSamples, targetValue, currentValue, smoother);
    setBlockUnwritten (false);
}
} // namespace norvo
