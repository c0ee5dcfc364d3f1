/*
 * Draws the oscillator's waveform for its display, computed on demand from the last settings
 * instead of from recorded audio. The property object holds the ring buffer at a fixed size, has
 * the provider fill the samples when the buffer is read, and turns them into a path. A changed
 * setting only sends an event through refreshDisplay. Registration has to come before a buffer can
 * build this property object from its class index.
 */
#include "patchgraph/nodes/core/Oscillator.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/RingBufferWriterLink.h"

namespace patchgraph::core
{
namespace
{
using RB = norvo::SimpleRingBuffer;

// One channel of 256 points, whatever is asked; the picture comes from the oscillator.
class OscillatorDisplayObject : public RB::PropertyObject
{
public:
    OscillatorDisplayObject()
    {
        PropertyObject::setProperty (norvo::RingBufferKeys::BufferLength, OscillatorDisplayProvider::displayLength);
        PropertyObject::setProperty (norvo::RingBufferKeys::NumChannels, 1);
    }

    int getClassIndex() const override { return OscillatorDisplayProvider::displayClass; }

    bool validateInt (const juce::Identifier& id, int& value) const override
    {
        const int wanted = id == norvo::RingBufferKeys::NumChannels ? 1 : OscillatorDisplayProvider::displayLength;

        if (id != norvo::RingBufferKeys::NumChannels && id != norvo::RingBufferKeys::BufferLength)
            return true;

        // The value is corrected in place and the result says whether it was right already: a
        // request for 512 points becomes 256 and returns false.
        const bool ok = value == wanted;
        value = wanted;
        return ok;
    }

    void setRingBuffer (RB* b) override
    {
        PropertyObject::setRingBuffer (b);

        if (b != nullptr)
            b->setRingBufferSize (1, OscillatorDisplayProvider::displayLength);
    }

    void transformReadBuffer (juce::AudioSampleBuffer& b) override
    {
        using Provider = OscillatorDisplayProvider;

        // The provider is reached through the writer link for this call only and no pointer to it
        // is kept, because it leaves the buffer when it is destroyed.
        if (auto* rb = getRingBuffer(); rb != nullptr && b.getNumChannels() > 0)
            norvo::RingBufferWriterLink::withWriter<Provider> (*rb, Provider::displayClass, [&b] (Provider& p) {
                p.fillDisplay (b.getWritePointer (0), b.getNumSamples());
            });
    }

    // The signed waveform, one point per sample, filling the bounds.
    juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float>, juce::Rectangle<float> targetBounds, double startValue) const override
    {
        juce::Path p;
        auto* b = getRingBuffer();

        if (b == nullptr)
            return p;

        // Held until the path is complete, as the sample pointer refers to the read buffer itself.
        const juce::ScopedLock sl (b->getReadBufferLock());
        const auto& data = b->getReadBuffer();
        // Only the end of the range counts; drawing starts at sample 0.
        const int n = juce::jmin (sampleRange.getEnd(), data.getNumSamples());

        if (data.getNumChannels() == 0 || n <= 0)
            return p;

        const auto* samples = data.getReadPointer (0);
        p.startNewSubPath (0.0f, (float) startValue);

        // Screen coordinates grow downwards, so the sign is flipped to draw positive samples
        // upwards.
        for (int i = 0; i < n; ++i)
            p.lineTo ((float) i, -samples[i]);

        p.lineTo ((float) (n - 1), 0.0f);

        // A path without width or height cannot be scaled to fit without dividing by zero. The
        // last argument lets both axes stretch independently.
        if (const auto bounds = p.getBounds(); bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
            p.scaleToFit (targetBounds.getX(), targetBounds.getY(), targetBounds.getWidth(), targetBounds.getHeight(), false);

        return p;
    }
};
} // namespace

void OscillatorDisplayProvider::registerDisplayObject()
{
    RB::registerPropertyObjectClass (displayClass, [] { return new OscillatorDisplayObject(); });
}

OscillatorDisplayProvider::~OscillatorDisplayProvider()
{
    // The display draws from this part's settings: it leaves the buffer before they go.
    leaveRingBuffer();
}

void OscillatorDisplayProvider::initialiseRingBuffer (norvo::SimpleRingBuffer* b)
{
    b->setRequestedClassIndex (displayClass);
}

void OscillatorDisplayProvider::setExternalData (const plexo::ExternalData& d, int index)
{
    bindExternalData (d, index);

    if (rb != nullptr)
        rb->refreshPropertyObject();
}

void OscillatorDisplayProvider::fillDisplay (float* out, int numSamples)
{
    // As in the voices, the ratio moves the phase but leaves the corrections' width alone.
    constexpr double increment = 8.0;
    const auto m = mode.load();
    // At ratio 1, 256 points cover 2048 table entries; at ratio 2 the step is 16 and twice as many
    // cycles appear.
    const auto step = increment * displayRatio.load(), offset = displayOffset.load();

    for (int i = 0; i < numSamples; ++i)
        out[i] = waveformValue (m, (double) i * step + offset, increment, displayNoise);
}

void OscillatorDisplayProvider::refreshDisplay() noexcept
{
    // Setters may call this on any thread, so the event is sent asynchronously and nothing is
    // drawn here.
    if (auto* b = rb.get())
        b->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, 0.0, juce::sendNotificationAsync);
}
} // namespace patchgraph::core
