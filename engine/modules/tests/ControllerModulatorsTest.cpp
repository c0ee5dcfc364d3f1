/*
 * Checks how pitch wheel, controller and aftertouch events become a modulator's target value
 * between 0 and 1, and how the rendered output approaches that target. The tests put a modulator
 * in the synth's gain chain, drive it with attributes and events, and read getTargetValue straight
 * away. The smoothing tests also call calculateBlock and compare single output samples. Order
 * matters within a test: attributes, MPE mode and smoother state left by one step still apply to
 * the next expectation.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/modules/modulators/ControlModulator.h"
#include "engine/modules/modulators/PitchwheelModulator.h"

#include <cmath>

using namespace norvo;
using namespace norvo::test;

namespace
{
class ControllerModulatorsTest : public ModulatorTest
{
protected:
    template <class T>
    T* make (const juce::Identifier& type, const juce::String& id)
    {
        auto* m = addModulator<T> (synth->getGainChain(), type, id);
        // The tests read getOutputBuffer() after this, so a modulator given a null buffer must
        // still have one to render into.
        m->setOutputBuffer (nullptr);
        return m;
    }

    // Splits a 14-bit position into two 7-bit data bytes, low one first: 8192 becomes 0 and 64,
    // 16383 becomes 127 and 127. Positions must stay within 0 to 16383.
    static NorvoEvent bend (int position, int channel = 1)
    {
        return NorvoEvent (NorvoEvent::Type::PitchBend, (juce::uint8) (position & 127), (juce::uint8) (position >> 7), (juce::uint8) channel);
    }
};
} // namespace

TEST_F (ControllerModulatorsTest, PitchWheelPositionsMapToZeroToOne)
{
    auto* wheel = make<PitchwheelModulator> (ModulatorTypeIds::PitchWheel, "Wheel");

    // The divisor is 16383, not 16384, so both ends are reached exactly and 8192 lands just above
    // the middle: 8192 / 16383 = 0.500031.
    for (auto [position, expected] : { std::pair { 0, 0.0f }, { 16383, 1.0f }, { 8192, 0.500031f } })
    {
        wheel->handleNorvoEvent (bend (position));
        EXPECT_NEAR (wheel->getTargetValue(), expected, 1e-6f) << position;
    }

    // Inversion is one minus the value: 1 - 0.500031 = 0.499969.
    wheel->setAttribute (PitchwheelModulator::Inverted, 1.0f, juce::dontSendNotification);
    wheel->handleNorvoEvent (bend (8192));
    EXPECT_NEAR (wheel->getTargetValue(), 0.499969f, 1e-6f);

    // MPE on: only the master channel counts.
    wheel->mpeModeChanged (true);
    // Still inverted, so position 0 would give 1 if channel 2 counted; the same position on
    // channel 1 then does.
    wheel->handleNorvoEvent (bend (0, 2));
    EXPECT_NEAR (wheel->getTargetValue(), 0.499969f, 1e-6f);
    wheel->handleNorvoEvent (bend (0, 1));
    EXPECT_EQ (wheel->getTargetValue(), 1.0f);
}

TEST_F (ControllerModulatorsTest, PitchWheelGlidesFromWhereItIsAndSnapsCloseTargets)
{
    auto* wheel = make<PitchwheelModulator> (ModulatorTypeIds::PitchWheel, "Wheel");
    // With no event received the output rests at exactly 0.5, not at the 0.500031 of position
    // 8192.
    wheel->calculateBlock (0, 16);
    EXPECT_EQ (wheel->getOutputBuffer()[15], 0.5f);

    // The first glide leaves the centre smoothly, whatever the smoother held before.
    wheel->handleNorvoEvent (bend (16383));
    wheel->calculateBlock (0, 16);
    // One-pole coefficient for 5 Hz: a sample is (1 - f) times the target plus f times the
    // previous value, here 0.5.
    const float f = std::exp (-juce::MathConstants<float>::twoPi * 5.0f / (float) sampleRate);
    EXPECT_NEAR (wheel->getOutputBuffer()[0], (1.0f - f) * 1.0f + f * 0.5f, 1e-6f);

    // Without smoothing the first sample is already the target, hence the exact comparison.
    wheel->setAttribute (PitchwheelModulator::SmoothTime, 0.0f, juce::dontSendNotification);
    wheel->handleNorvoEvent (bend (0));
    wheel->calculateBlock (0, 16);
    EXPECT_EQ (wheel->getOutputBuffer()[0], 0.0f);

    roundTrip (synth->getGainChain(), *wheel, "Wheel2");
    // A tree without the property brings back the default 200 instead of keeping the 0 set above.
    wheel->restoreFromValueTree (juce::ValueTree ("Processor"));
    EXPECT_EQ (wheel->getAttribute (PitchwheelModulator::SmoothTime), 200.0f);
}

TEST_F (ControllerModulatorsTest, ControllerFollowsItsNumberAftertouchOrTheWheel)
{
    auto* cc = make<ControlModulator> (ModulatorTypeIds::MidiController, "CC");
    const auto controller = [] (int number, int value, int channel = 1) { return NorvoEvent (NorvoEvent::Type::Controller, (juce::uint8) number, (juce::uint8) value, (juce::uint8) channel); };

    cc->handleNorvoEvent (controller (1, 64));
    EXPECT_FLOAT_EQ (cc->getTargetValue(), 64.0f / 127.0f);
    cc->setAttribute (ControlModulator::Inverted, 1.0f, juce::dontSendNotification);
    cc->handleNorvoEvent (controller (1, 64));
    EXPECT_FLOAT_EQ (cc->getTargetValue(), 63.0f / 127.0f);
    cc->setAttribute (ControlModulator::Inverted, 0.0f, juce::dontSendNotification);

    // Numbers past the 0 to 127 controller range pick other sources: 129 the wheel, 128
    // aftertouch. Events from the sources not picked leave the target alone.
    cc->setAttribute (ControlModulator::ControllerNumber, 129.0f, juce::dontSendNotification);
    cc->handleNorvoEvent (bend (8192));
    EXPECT_FLOAT_EQ (cc->getTargetValue(), 8192.0f / 16383.0f);
    cc->handleNorvoEvent (controller (1, 0));
    cc->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Aftertouch, 60, 10));
    EXPECT_FLOAT_EQ (cc->getTargetValue(), 8192.0f / 16383.0f);

    cc->setAttribute (ControlModulator::ControllerNumber, 128.0f, juce::dontSendNotification);
    // The pressure is the second data byte: 127 gives 1, whatever the 60 before it.
    cc->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Aftertouch, 60, 127));
    EXPECT_FLOAT_EQ (cc->getTargetValue(), 1.0f);

    cc->mpeModeChanged (true);
    cc->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Aftertouch, 60, 0, 2));
    EXPECT_FLOAT_EQ (cc->getTargetValue(), 1.0f);
}

TEST_F (ControllerModulatorsTest, ControllerStartsAtOneAndGlidesWithoutAJump)
{
    auto* cc = make<ControlModulator> (ModulatorTypeIds::MidiController, "CC");
    cc->calculateBlock (0, 8);
    EXPECT_EQ (cc->getOutputBuffer()[7], 1.0f);

    // Changing the default moves the target without any event, and the output glides there.
    cc->setAttribute (ControlModulator::DefaultValue, 0.0f, juce::dontSendNotification);
    cc->calculateBlock (0, 8);
    const float f = std::exp (-juce::MathConstants<float>::twoPi * 5.0f / (float) sampleRate);
    EXPECT_NEAR (cc->getOutputBuffer()[0], f, 1e-6f); // from 1 towards 0, not from 0

    cc->setAttribute (ControlModulator::DefaultValue, 127.0f, juce::dontSendNotification);
    EXPECT_EQ (cc->getTargetValue(), 1.0f);

    cc->setAttribute (ControlModulator::UseTable, 1.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::SmoothTime, 50.0f, juce::dontSendNotification);
    roundTrip (synth->getGainChain(), *cc, "CC2");

    // A tree without a controller number keeps following controller 1.
    cc->restoreFromValueTree (juce::ValueTree ("Processor"));
    EXPECT_EQ (cc->getAttribute (ControlModulator::ControllerNumber), 1.0f);
    EXPECT_EQ (cc->getAttribute (ControlModulator::SmoothTime), 200.0f);
}

// The default value is a controller value 0 to 127 whatever the modulator follows: 127 is the
// top of the wheel and of aftertouch as of a controller.
TEST_F (ControllerModulatorsTest, TheDefaultValueIsAControllerValueForTheWheelAndAftertouchToo)
{
    auto* cc = make<ControlModulator> (ModulatorTypeIds::MidiController, "CC");

    // The wheel row with 64 tells the scales apart: 64 / 127 is about 0.504, while 64 / 16383
    // would be about 0.004.
    const struct
    {
        int number;
        float value, target;
    } cases[] = { { 1, 127.0f, 1.0f }, { 128, 127.0f, 1.0f }, { 129, 127.0f, 1.0f }, { 129, 64.0f, 64.0f / 127.0f }, { 129, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        // The source is chosen before the default is set, so each value is applied with its row's
        // source in place.
        cc->setAttribute (ControlModulator::ControllerNumber, (float) c.number, juce::dontSendNotification);
        cc->setAttribute (ControlModulator::DefaultValue, c.value, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (cc->getTargetValue(), c.target) << c.number << " " << c.value;
    }
}
