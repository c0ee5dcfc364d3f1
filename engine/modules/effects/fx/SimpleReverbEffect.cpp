#include "engine/modules/effects/fx/SimpleReverbEffect.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
const juce::Identifier* parameterIds[] = { &FxKeys::RoomSize, &FxKeys::Damping, &FxKeys::WetLevel,
                                           &FxKeys::DryLevel, &FxKeys::Width,   &FxKeys::FreezeMode };
constexpr float initialValues[] = { 0.8f, 0.6f, 0.2f, 0.8f, 0.8f, 0.1f };
constexpr int allParameters[] = { 0, 1, 2, 3, 4, 5 };
const juce::Range<float> ranges[] = { { 0.0f, 1.0f }, { 0.0f, 1.0f }, { 0.0f, 1.0f }, { 0.0f, 1.0f }, { 0.0f, 1.0f }, { 0.0f, 1.0f } };
} // namespace

SimpleReverbEffect::SimpleReverbEffect(ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor(mc, id)
{
    for (auto* p : parameterIds)
        addParameterName(*p);

    finaliseEffectConstruction();

    parameters.roomSize = initialValues[RoomSize];
    parameters.damping = initialValues[Damping];
    parameters.wetLevel = initialValues[WetLevel];
    parameters.dryLevel = initialValues[DryLevel];
    parameters.width = initialValues[Width];
    parameters.freezeMode = initialValues[FreezeMode];
    reverb.setParameters(parameters);
}

juce::Identifier SimpleReverbEffect::getType() const
{
    return EffectTypeIds::SimpleReverb;
}

float SimpleReverbEffect::getAttribute(int index) const
{
    switch (index)
    {
        case RoomSize: return parameters.roomSize;
        case Damping: return parameters.damping;
        case WetLevel: return parameters.wetLevel;
        case DryLevel: return parameters.dryLevel;
        case Width: return parameters.width;
        case FreezeMode: return parameters.freezeMode;
        default: return 1.0f;
    }
}

void SimpleReverbEffect::setInternalAttribute(int index, float v)
{
    switch (index)
    {
        case RoomSize: parameters.roomSize = v; break;
        case Damping: parameters.damping = v; break;
        case WetLevel:
            parameters.wetLevel = v;
            parameters.dryLevel = 1.0f - v;
            break;
        case Width: parameters.width = v; break;
        case FreezeMode: parameters.freezeMode = v; break;
        default: break;
    }

    reverb.setParameters(parameters);
}

juce::ValueTree SimpleReverbEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    fx::exportAttributes(*this, v, parameterIds, allParameters);
    return v;
}

void SimpleReverbEffect::restoreFromValueTree(const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree(v);

    // Missing keys keep the values a new reverb starts with, not 0 (which would mute it).
    fx::restoreAttributes(*this, v, parameterIds, allParameters, [](int i) { return initialValues[i]; }, ranges);
}

void SimpleReverbEffect::prepareToPlay(double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay(newSampleRate, newBlockSize);

    if (newSampleRate > 0.0)
        reverb.setSampleRate(newSampleRate);

    reverb.reset();
}

// Audio thread.
void SimpleReverbEffect::applyEffect(juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    reverb.processStereo(buffer.getWritePointer(0, startSample), buffer.getWritePointer(1, startSample), n);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGain(c, startSample, n, 0.5f);
}
} // namespace norvo
