/*
 * Feeds the audio passing through into a display ring buffer and offers two settings that act on
 * that buffer, a preview type and a length. The audio callback hands each block to the ring while
 * the ring is active and does not alter the samples. The ring pointer is filled in the constructor
 * and replaced whenever a display buffer is linked, so the attribute code and prepareToPlay go
 * through with() and accept a null ring. One attribute table drives registration, export and
 * restore.
 */
#include "engine/modules/effects/fx/AnalyserEffect.h"

#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
// Preview types 2, 3 and 4 carry the goniometer, oscilloscope and spectrum display classes.
constexpr int firstPreviewType = 2, lastPreviewType = 4, displayClassBase = 3005;
constexpr int defaultBufferSize = 8192;

constexpr AttributeSpec attributes[] = {
    { &FxKeys::PreviewType, "Preview Type", 0.0f, (float) lastPreviewType, 1.0f, 1, StoredAs::Number },
    { &FxKeys::BufferSize, "Buffer Size", 0.0f, (float) (1 << 24), (float) defaultBufferSize, 0, StoredAs::Number },
};

// Rows must stand in the order of the Parameters enum, because attributes[BufferSize] is looked up
// by enum value. The assertion catches a missing row, not a swapped one.
static_assert (std::size (attributes) == AnalyserEffect::numParameters);
} // namespace

AnalyserEffect::AnalyserEffect (ProcessorModelHost* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id), ProcessorWithStaticExternalData (*this, 0, 0, 0, 1)
{
    addAttributes (attributes);
    ringBuffer.set (getDisplayBuffer (0));

    if (auto* rb = ringBuffer.get())
        rb->setRingBufferSize (2, defaultBufferSize, true);

    finaliseEffectConstruction();
}

AnalyserEffect::~AnalyserEffect() = default;

void AnalyserEffect::linkedDataChanged (ComplexDataType t, int)
{
    if (t == ComplexDataType::DisplayBuffer)
        ringBuffer.set (getDisplayBuffer (0));
}

juce::Identifier AnalyserEffect::getType() const
{
    return EffectTypeIds::Analyser;
}

float AnalyserEffect::getAttribute (int index) const
{
    switch (index)
    {
        case PreviewType: return (float) previewType.load();
        case BufferSize:
            // The length is not kept in a member: the ring itself is asked, so a newly linked
            // buffer reports its own size, and no buffer reports 0.
            return ringBuffer.with (getModelHost(), [] (SimpleRingBuffer* rb) { return rb != nullptr ? (float) rb->getBufferLength() : 0.0f; });
        default: return -1.0f;
    }
}

void AnalyserEffect::setInternalAttribute (int index, float value)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (value))
        return;

    value = limitToRange (index, value);

    if (! std::isfinite (value))
        return;

    ringBuffer.with (getModelHost(), [&] (SimpleRingBuffer* rb) {
        if (rb == nullptr)
            return;

        if (index == BufferSize)
        {
            // Clamped as a float before the cast, so the int stays within 0 to 16777216. The ring
            // is kept at two channels, as in the constructor.
            rb->setRingBufferSize (2, (int) juce::jlimit (0.0f, attributes[BufferSize].maximum, value), true);
            return;
        }

        // The exchange stores the new type and returns the old one in a single step; choosing the
        // current type again ends here without refreshing the display.
        if (index != PreviewType || previewType.exchange ((int) value) == (int) value)
            return;

        // Chosen on two threads at once, the type and the class it asks for are stored apart: the
        // class follows the type stored last.
        for (int shown = (int) value;;)
        {
            // Type 2 gives class 3003, 3 gives 3002 and 4 gives 3001. Types 0 and 1 leave the
            // requested class as it was.
            if (shown >= firstPreviewType && shown <= lastPreviewType)
                rb->setRequestedClassIndex (displayClassBase - shown);

            rb->refreshPropertyObject();

            if (const int now = previewType.load(); now != shown)
                shown = now;
            else
                break;
        }
    });
}

juce::ValueTree AnalyserEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void AnalyserEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

void AnalyserEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    ringBuffer.with (getModelHost(), [newSampleRate] (SimpleRingBuffer* rb) {
        if (rb != nullptr)
            rb->setSamplerate (newSampleRate);
    });
}

// Audio thread.
void AnalyserEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (auto* rb = ringBuffer.get(); rb != nullptr && rb->isActive())
        rb->write (buffer, startSample, numSamples);
}
} // namespace norvo
