#include "engine/modules/effects/fx/SimpleReverbEffect.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
// The dry level follows the wet level; its own stored value is not applied.
constexpr AttributeSpec attributes[] = {
    { &FxKeys::RoomSize, "Room Size", 0.0f, 1.0f, 0.8f, 0, StoredAs::Number },
    { &FxKeys::Damping, "Damping", 0.0f, 1.0f, 0.6f, 1, StoredAs::Number },
    { &FxKeys::WetLevel, "Wet Level", 0.0f, 1.0f, 0.2f, 2, StoredAs::Number },
    { &FxKeys::DryLevel, "Dry Level", 0.0f, 1.0f, 0.8f, 3, StoredAs::Number },
    { &FxKeys::Width, "Width", 0.0f, 1.0f, 0.8f, 4, StoredAs::Number },
    { &FxKeys::FreezeMode, "Freeze Mode", 0.0f, 1.0f, 0.1f, 5, StoredAs::Number },
};

static_assert (std::size (attributes) == SimpleReverbEffect::numParameters);
} // namespace

SimpleReverbEffect::SimpleReverbEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);

    finaliseEffectConstruction();

    parameters.roomSize = attributes[RoomSize].defaultValue;
    parameters.damping = attributes[Damping].defaultValue;
    parameters.wetLevel = attributes[WetLevel].defaultValue;
    parameters.dryLevel = attributes[DryLevel].defaultValue;
    parameters.width = attributes[Width].defaultValue;
    parameters.freezeMode = attributes[FreezeMode].defaultValue;
    reverb.setParameters (parameters);
}

juce::Identifier SimpleReverbEffect::getType() const
{
    return EffectTypeIds::SimpleReverb;
}

float SimpleReverbEffect::getAttribute (int index) const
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

void SimpleReverbEffect::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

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

    reverb.setParameters (parameters);
}

juce::ValueTree SimpleReverbEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    exportAttributes (v, attributes);
    return v;
}

void SimpleReverbEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Missing keys keep the values a new reverb starts with, not 0 (which would mute it).
    restoreAttributes (v, attributes);
}

void SimpleReverbEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    if (newSampleRate > 0.0)
        reverb.setSampleRate (newSampleRate);

    reverb.reset();
}

// Audio thread.
void SimpleReverbEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    reverb.processStereo (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample), n);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGain (c, startSample, n, 0.5f);
}
} // namespace norvo
