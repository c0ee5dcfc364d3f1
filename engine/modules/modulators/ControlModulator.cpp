/*
 * Turns matching MIDI messages into a target between 0 and 1 and lets the output glide there block
 * by block. handleNorvoEvent scales a message, sends it through the table, inverts it and stores
 * the result in the atomic targetValue, which calculateBlock passes on to the glide. Setting the
 * default value sends a controller event down the same path, so table and inversion apply to it
 * too. The smoother gets its sample rate in prepareToPlay and its time from the constructor or the
 * attribute.
 */
#include "engine/modules/modulators/ControlModulator.h"

#include "base/SaturatingCast.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

namespace norvo
{
namespace
{
// Export and restore both walk these rows, so an attribute without a row would not be saved.
constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::Inverted, "Inverted", 0.0f, 1.0f, 0.0f, 1 },
    { &ModulatorKeys::UseTable, "Use Table", 0.0f, 1.0f, 0.0f, 0 },
    { &ModulatorKeys::ControllerNumber, "Controller Number", 0.0f, (float) ControlModulator::pitchWheelNumber, 1.0f, 2 },
    { &ModulatorKeys::SmoothTime, "Smooth Time", 0.0f, ModulatorRanges::unbounded, 200.0f, 3 },
    { &ModulatorKeys::DefaultValue, "Default Value", 0.0f, 127.0f, 0.0f, 4 },
};

// Compares the counts only: a row in the wrong place still compiles.
static_assert (std::size (attributes) == ControlModulator::numAttributes);
} // namespace

ControlModulator::ControlModulator (ProcessorModelHost* mc, const juce::String& id, Mode m)
    : Modulation (m), TimeVariantModulator (mc, id, m), LookupTableProcessor (*this, 1)
{
    addAttributes (attributes);

    getLookupTable()->setYTextConverter (floatToPercentText);
    setInputAxisText();

    // The output starts at 1 and the first glide starts there too.
    currentValue = 1.0f;
    smoother.resetTo (currentValue);
    smoother.setSmoothingTime (smoothTime);
    followMpeData (getMainController());
}

juce::Identifier ControlModulator::getType() const
{
    return ModulatorTypeIds::MidiController;
}

void ControlModulator::setInputAxisText()
{
    // Shows the table's input in controller steps: 0.25 is 31.75 and reads 32, and 1 reads 127.
    getLookupTable()->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); });
}

void ControlModulator::linkedDataChanged (ComplexDataType t, int)
{
    // The text converter sits on the table object, so a newly linked table has to be given it
    // again.
    if (t == ComplexDataType::Table)
        setInputAxisText();
}

float ControlModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted ? 1.0f : 0.0f;
        case UseTable: return useTable ? 1.0f : 0.0f;
        case ControllerNumber: return (float) controllerNumber.load();
        case SmoothTime: return smoothTime;
        case DefaultValue: return defaultValue;
        default: return -1.0f;
    }
}

void ControlModulator::setInternalAttribute (int index, float value)
{
    // A value that is not a number, or is infinite, leaves the attribute as it was.
    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case Inverted: inverted = value != 0.0f; break;
        case UseTable: useTable = value != 0.0f; break;
        // Held between 0 and 129, so a stored 200 selects the pitch wheel.
        case ControllerNumber: controllerNumber = juce::jlimit (0, pitchWheelNumber, saturatingCast<int> (value)); break;
        case SmoothTime:
            smoothTime = juce::jmax (0.0f, value);
            smoother.setSmoothingTime (smoothTime);
            break;
        case DefaultValue:
        {
            // The attribute keeps its fraction, but the event carries whole steps: 64.7 reads back
            // as 64.7, while 64 / 127, about 0.504, goes on to table and inversion. The event is
            // on channel 1, which passes the channel check when MPE is on.
            defaultValue = juce::jlimit (0.0f, 127.0f, value);

            // Applied as if the controller had sent it: a controller value, so 127 is the top
            // for aftertouch and the wheel too, whose numbers the controller event carries.
            handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Controller, (juce::uint8) (controllerNumber & 0xff),
                                          (juce::uint8) ((int) defaultValue & 0xff), 1));
            break;
        }
        default: break;
    }
}

juce::ValueTree ControlModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    exportAttributes (v, attributes);

    // Table data is written only while the table is in use, and restoring tests the same flag.
    if (useTable)
        v.setProperty (ModulatorKeys::ControllerTableData, holdLookupTable()->exportAsBase64(), nullptr);

    return v;
}

void ControlModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreAttributes (v, attributes);

    // useTable holds the restored setting only after restoreAttributes, so the table has to come
    // second.
    if (useTable)
        holdLookupTable()->restoreFromBase64 (v.getProperty (ModulatorKeys::ControllerTableData).toString());
}

void ControlModulator::prepareToPlay (double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);
    smoother.prepareToPlay (sampleRate);
}

// Audio thread.
void ControlModulator::handleNorvoEvent (const NorvoEvent& e)
{
    if ((mpeEnabled && e.getChannel() != 1) || e.isNoteOff())
        return;

    // Read once, so that all comparisons below use the same number even if the attribute changes
    // meanwhile.
    const int number = controllerNumber;
    float v;

    // Each source is divided by its own top value so that its maximum gives exactly 1: 127 for
    // controllers and aftertouch, 16383 for the wheel, whose centre 8192 lands just above 0.5. A
    // message that matches nothing returns with the old target in place.
    if (e.isController() && e.getControllerNumber() == number)
        v = (float) e.getControllerValue() / 127.0f;
    else if (e.isAftertouch() && number == aftertouchNumber)
        v = (float) e.getControllerValue() / 127.0f;
    else if (e.isPitchWheel() && number == pitchWheelNumber)
        v = (float) e.getPitchWheelValue() / 16383.0f;
    else
        return;

    float x = juce::jlimit (0.0f, 1.0f, v);

    // The default value's attribute applies it on other threads too.
    if (useTable)
        withLookupTable (0, [&] (SampleLookupTable* table) {
            if (table != nullptr)
            {
                // The display gets the table's input, so this has to happen before x is replaced
                // by the output. Without a table x passes on unchanged.
                table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, x, juce::sendNotificationAsync);
                x = table->getInterpolatedValue (x);
            }
        });

    // Inversion acts on the table's output, not on its input: an output of 0.3 becomes a target of
    // 0.7.
    targetValue = inverted ? 1.0f - x : x;
}

// Audio thread.
void ControlModulator::calculateBlock (int startSample, int numSamples)
{
    // currentValue and the smoother are members, so a glide can run on across block borders.
    glideToTarget (getOutputBuffer() + startSample, numSamples, targetValue, currentValue, smoother);
    setBlockUnwritten (false);
}
} // namespace norvo
