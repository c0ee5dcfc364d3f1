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
} // namespace

AnalyserEffect::AnalyserEffect(ProcessorModelHost* mc, const juce::String& id)
    : MasterEffectProcessor(mc, id), ProcessorWithStaticExternalData(*this, 0, 0, 0, 1)
{
    addParameterName(FxKeys::PreviewType, "The index of the visualisation type.");
    addParameterName(FxKeys::BufferSize, "The buffer size of the internal ring buffer.");
    ringBuffer = getDisplayBuffer(0);

    if (ringBuffer != nullptr)
        ringBuffer->setRingBufferSize(2, defaultBufferSize, true);

    finaliseEffectConstruction();
}

AnalyserEffect::~AnalyserEffect() = default;

juce::Identifier AnalyserEffect::getType() const
{
    return EffectTypeIds::Analyser;
}

float AnalyserEffect::getAttribute(int index) const
{
    switch (index)
    {
        case PreviewType: return (float) previewType;
        case BufferSize: return ringBuffer != nullptr ? (float) ringBuffer->getBufferLength() : 0.0f;
        default: return -1.0f;
    }
}

void AnalyserEffect::setInternalAttribute(int index, float value)
{
    if (!std::isfinite(value) || ringBuffer == nullptr)
        return;

    if (index == BufferSize)
    {
        ringBuffer->setRingBufferSize(2, (int) juce::jlimit(0.0f, (float) (1 << 24), value), true);
        return;
    }

    if (index != PreviewType || (int) value == previewType)
        return;

    previewType = (int) value;

    if (previewType >= firstPreviewType && previewType <= lastPreviewType)
        ringBuffer->setRequestedClassIndex(displayClassBase - previewType);

    ringBuffer->refreshPropertyObject();
}

juce::ValueTree AnalyserEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    v.setProperty(FxKeys::BufferSize, getAttribute(BufferSize), nullptr);
    v.setProperty(FxKeys::PreviewType, getAttribute(PreviewType), nullptr);
    return v;
}

void AnalyserEffect::restoreFromValueTree(const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree(v);
    setInternalAttribute(BufferSize, (float) v.getProperty(FxKeys::BufferSize, 0.0f));
    setInternalAttribute(PreviewType, (float) v.getProperty(FxKeys::PreviewType, 0.0f));
}

void AnalyserEffect::prepareToPlay(double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay(newSampleRate, newBlockSize);

    if (ringBuffer != nullptr)
        ringBuffer->setSamplerate(newSampleRate);
}

// Audio thread.
void AnalyserEffect::applyEffect(juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (ringBuffer != nullptr && ringBuffer->isActive())
        ringBuffer->write(buffer, startSample, numSamples);
}
} // namespace norvo
