#include "engine/data/Table.h"
#include "engine/data/WaveformBroadcaster.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;

struct FixedWaveform : public WaveformBroadcaster
{
    bool getWaveformTableValues (int, float const** table, int& numValues, float& normalise) override
    {
        *table = values;
        numValues = 4;
        normalise = 1.0f;
        return true;
    }

    float values[4] { 0.0f, 1.0f, 0.0f, -1.0f };
};

struct CountingListener : public WaveformBroadcaster::Listener
{
    void waveformChanged (WaveformBroadcaster&) override { ++count; }
    int count = 0;
};
} // namespace

TEST (WaveformBroadcaster, DataEditsRedrawTheDisplaysButAMovingPlayPositionDoesNot)
{
    SampleLookupTable::Ptr table = new SampleLookupTable();
    FixedWaveform waveform;
    CountingListener display;
    waveform.connectToData (table.get());
    waveform.addWaveformListener (&display);

    // Three ticks of the updater pass without a change.
    table->sendComplexDataEvent (EventType::DisplayPosition, 0.5f, juce::sendNotificationSync);
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (display.count, 0);

    table->sendComplexDataEvent (EventType::ContentEdited, 0, juce::sendNotificationSync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return display.count == 1; }));

    // Several changes between two ticks redraw once.
    waveform.triggerWaveformUpdate();
    waveform.triggerWaveformUpdate();
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (display.count, 2);

    waveform.removeWaveformListener (&display);
    waveform.disconnectFromData (table.get());
    EXPECT_EQ (waveform.getDisplayCount(), 1);
    EXPECT_TRUE (waveform.isDisplayInterpolated());
}
} // namespace norvo
