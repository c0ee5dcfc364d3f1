#include "engine/data/SimpleRingBuffer.h"
#include "ui/toolkit/panels/WaveformComponent.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
// A module with one waveform of four values, drawn as they are or through a transform.
struct FourValues : public WaveformBroadcaster
{
    bool getWaveformTableValues (int, float const** table, int& numValues, float& normalise) override
    {
        *table = values;
        numValues = 4;
        normalise = 0.5f;
        return true;
    }

    float values[4] { 1.0f, std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f };
};

std::vector<float> ysOf (const juce::Path& p)
{
    std::vector<float> ys;

    for (juce::Path::Iterator it (p); it.next();)
        ys.push_back (it.y1);

    return ys;
}
} // namespace

TEST (WaveformComponent, DrawsOnePointPerPixelAndSilenceForValuesThatAreNoNumber)
{
    FourValues module;
    module.setDisplayInterpolated (false);
    WaveformComponent w (&module, -1);
    w.setSize (4, 42);
    EXPECT_EQ (w.getWaveformIndex(), 0);

    // The normalise factor halves every value: +1 lies halfway up, -1 halfway down.
    EXPECT_EQ (ysOf (w.getPath()), (std::vector<float> { 21.0f, 11.0f, 21.0f, 31.0f, 21.0f, 21.0f }));

    module.setDisplayTransform ([] (float v) { return -v; });
    w.updateFromBroadcaster();
    EXPECT_EQ (ysOf (w.getPath()), (std::vector<float> { 21.0f, 31.0f, 21.0f, 11.0f, 21.0f, 21.0f }));

    // A ring buffer attached instead draws its first channel at full scale.
    WaveformComponent scope;
    scope.setSize (2, 42);
    SimpleRingBuffer::Ptr rb = new SimpleRingBuffer();
    rb->setRingBufferSize (1, 512);
    rb->getReadBuffer().clear();
    rb->getReadBuffer().setSample (0, 0, 1.0f);
    rb->getReadBuffer().setSample (0, 256, -1.0f);
    scope.setEditedObject (rb.get());
    EXPECT_EQ (scope.getNumTableValues(), 512);
    EXPECT_EQ (ysOf (scope.getPath()), (std::vector<float> { 21.0f, 1.0f, 41.0f, 21.0f }));
}
} // namespace norvo
