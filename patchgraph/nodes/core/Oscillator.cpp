#include "patchgraph/nodes/core/Oscillator.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph::core
{
namespace
{
using RB = norvo::SimpleRingBuffer;

// One channel of 256 points, whatever is asked; the picture comes from the oscillator.
class OscillatorDisplayObject : public RB::PropertyObject
{
public:
    explicit OscillatorDisplayObject (RB::WriterBase* w) : PropertyObject (w)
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
        if (auto* p = dynamic_cast<OscillatorDisplayProvider*> (getWriter()); p != nullptr && b.getNumChannels() > 0)
            p->fillDisplay (b.getWritePointer (0), b.getNumSamples());
    }
};
} // namespace

void OscillatorDisplayProvider::registerDisplayObject()
{
    RB::registerPropertyObjectClass (displayClass, [] (RB::WriterBase* w) { return new OscillatorDisplayObject (w); });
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
    const auto m = mode.load();
    const auto step = 8.0 * displayRatio.load(), offset = displayOffset.load();

    for (int i = 0; i < numSamples; ++i)
        out[i] = waveformValue (m, (double) i * step + offset, step, displayNoise);
}

void OscillatorDisplayProvider::refreshDisplay() noexcept
{
    if (auto* b = rb.get())
        b->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, 0.0, juce::sendNotificationAsync);
}
} // namespace patchgraph::core
