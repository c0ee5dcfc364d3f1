/*
 * Runs a stereo reverb whose settings are held as atomics and reach the reverb through a changed
 * flag. A setter stores its value first and raises the flag after it; the next rendered block
 * takes the flag down and copies the whole set into the reverb. Setting the wet level also writes
 * the dry level, so the two add up to 1. Saving and restoring go through the attribute table.
 */
#include "engine/modules/effects/fx/SimpleReverbEffect.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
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

// The constructor reads the rows by parameter index, so the table needs one row for each enum
// entry, in the enum's order.
static_assert (std::size (attributes) == SimpleReverbEffect::numParameters);
} // namespace

SimpleReverbEffect::SimpleReverbEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);

    finaliseEffectConstruction();

    // The values start at 0 and get their defaults here. The reverb is then set directly, as the
    // changed flag starts out false.
    for (int i = 0; i < numParameters; ++i)
        values[(size_t) i].store (attributes[i].defaultValue);

    reverb.setParameters (getParameters());
}

// Each value is loaded on its own, so a set read during a change can mix old and new values. The
// flag raised after the change makes the next block read it again.
juce::Reverb::Parameters SimpleReverbEffect::getParameters() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = values[RoomSize].load();
    p.damping = values[Damping].load();
    p.wetLevel = values[WetLevel].load();
    p.dryLevel = values[DryLevel].load();
    p.width = values[Width].load();
    p.freezeMode = values[FreezeMode].load();
    return p;
}

juce::Identifier SimpleReverbEffect::getType() const
{
    return EffectTypeIds::SimpleReverb;
}

float SimpleReverbEffect::getAttribute (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numParameters) ? values[(size_t) index].load() : 1.0f;
}

void SimpleReverbEffect::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    // Clamping has to come before the dry level is derived: an unclamped wet level of 1.4 would
    // give a dry level of -0.4.
    v = limitToRange (index, v);

    switch (index)
    {
        case RoomSize:
        case Damping:
        case Width:
        case FreezeMode: values[(size_t) index].store (v); break;
        case WetLevel:
            values[WetLevel].store (v);
            // A wet level of 0.3 gives a dry level of 0.7. DryLevel itself falls to the default
            // case and changes nothing.
            values[DryLevel].store (1.0f - v);
            break;
        default: return;
    }

    settingsChanged.store (true);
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

    // Without a valid rate the reverb keeps the one it had.
    if (newSampleRate > 0.0)
        reverb.setSampleRate (newSampleRate);

    reverb.reset();
}

// Audio thread.
void SimpleReverbEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    // The flag is cleared before the values are read, so a change that arrives during the copy
    // raises it again for the next block.
    if (settingsChanged.exchange (false))
        reverb.setParameters (getParameters());

    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);
    reverb.processStereo (l, r, n);
    fx::resetIfNotFinite (reverb, l, r, n);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGain (c, startSample, n, 0.5f);
}
} // namespace norvo
