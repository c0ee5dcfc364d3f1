#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;

// What each kind of listener makes of an event's value.
struct TableHeard : public Table::Listener
{
    void graphHasChanged (int index) override { point = index; }
    void displayIndexChanged (float p) override { position = p; }
    int point = 7;
    float position = 7.0f;
};

struct PackHeard : public SliderPackData::Listener
{
    void sliderPackChanged (SliderPackData*, int index) override { changed = index; }
    void displayedIndexChanged (SliderPackData*, int index) override { shown = index; }
    int changed = 7;
    int shown = 7;
};

struct BufferHeard : public MultiChannelAudioBuffer::Listener
{
    void bufferWasLoaded() override {}
    void bufferWasModified() override {}
    void sampleIndexChanged (int i) override { index = i; }
    int index = 7;
};

struct OutsideValue
{
    double sent;
    float position; // as a table's ruler and the display value keep it
    int index;      // as a sample index
    int slider;     // as a slider or point index, where -1 is none
};
} // namespace

// Positions come from scripts and modules as doubles; one past float's or int's range, or NaN,
// must reach the listeners as a number they can draw at, never through an undefined cast.
TEST (OutsideEventValues, ListenersHearANumberTheyHold)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto fmax = std::numeric_limits<float>::max();
    constexpr auto imax = std::numeric_limits<int>::max();
    constexpr auto imin = std::numeric_limits<int>::min();

    const OutsideValue cases[] = {
        { 0.25, 0.25f, 0, 0 }, // the control: an ordinary value passes unchanged
        { 3.0, 3.0f, 3, 3 },
        { nan, 0.0f, 0, -1 },
        { 1e39, fmax, imax, imax },
        { -1e39, -fmax, imin, imin },
        { 1e300, fmax, imax, imax },
        { std::numeric_limits<double>::infinity(), fmax, imax, imax },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sent);

        SampleLookupTable::Ptr table = new SampleLookupTable();
        TableHeard t;
        table->addEventListener (&t);
        // A synchronous change repeats the display value after it, so it goes first.
        table->sendComplexDataEvent (EventType::ContentEdited, c.sent, juce::sendNotificationSync);
        table->sendComplexDataEvent (EventType::DisplayPosition, c.sent, juce::sendNotificationSync);
        EXPECT_EQ (t.position, c.position);
        EXPECT_EQ (table->getLastDisplayValue(), c.position);
        EXPECT_EQ (t.point, c.slider);
        table->removeEventListener (&t);

        SliderPackData::Ptr pack = new SliderPackData();
        PackHeard p;
        p.connectToSliderPack (pack.get());
        // A synchronous change repeats the display value after it, so it goes first.
        pack->sendComplexDataEvent (EventType::ContentEdited, c.sent, juce::sendNotificationSync);
        pack->sendComplexDataEvent (EventType::DisplayPosition, c.sent, juce::sendNotificationSync);
        EXPECT_EQ (p.shown, c.slider);
        EXPECT_EQ (p.changed, c.slider);
        p.connectToSliderPack (nullptr);

        MultiChannelAudioBuffer::Ptr buffer = new MultiChannelAudioBuffer();
        BufferHeard b;
        buffer->addEventListener (&b);
        buffer->sendComplexDataEvent (EventType::DisplayPosition, c.sent, juce::sendNotificationSync);
        EXPECT_EQ (b.index, c.index);
        buffer->removeEventListener (&b);
    }
}
} // namespace norvo
