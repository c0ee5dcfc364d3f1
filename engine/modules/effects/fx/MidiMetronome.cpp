/*
 * Mixes a decaying click into the buffer at the beats of a connected player's sequence.
 * connectToPlayer looks up a module by id and keeps it twice, as a weak reference that tells
 * whether it still exists and as the player interface the audio thread calls. Settings arrive
 * through setInternalAttribute into atomics, and applyEffect reads them together with the player's
 * position. Between blocks the click lives in gain, angle, angleDelta and lastBeat, which
 * stopClick returns to the idle state. On restore, the player must already be in the main synth
 * chain's tree, since the lookup happens right then.
 */
#include "engine/modules/effects/fx/MidiMetronome.h"

#include "base/SaturatingCast.h"

#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/effects/fx/ScopedProcessingLock.h"

namespace norvo
{
namespace
{
constexpr AttributeSpec attributes[] = {
    { &FxKeys::Enabled, "Enabled", 0.0f, 1.0f, 0.0f, 0, StoredAs::Number },
    { &FxKeys::Volume, "Volume", -100.0f, 24.0f, -12.0f, 1, StoredAs::Number },
    { &FxKeys::NoiseAmount, "Noise Amount", 0.0f, 1.0f, 0.5f, 2, StoredAs::Number },
};

// Only the count is checked here; the rows must also stand in the order of the enum.
static_assert (std::size (attributes) == MidiMetronome::numParameters);

// Gain factor per sample, so the click halves about every 577 samples whatever the sample rate.
constexpr float decay = 0.9988f;

// Depth-first, the root first. The core helper of the same job is not linked into this layer:
// its object file clashes with the effects' own silence check.
Processor* findModule (Processor* root, const juce::String& id)
{
    if (root == nullptr || root->getId() == id)
        return root;

    for (int i = 0; i < root->getNumChildProcessors(); ++i)
        if (auto* found = findModule (root->getChildProcessor (i), id))
            return found;

    return nullptr;
}
} // namespace

MidiMetronome::MidiMetronome (ProcessorModelHost* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id), random (juce::Random::getSystemRandom().nextInt64())
{
    addAttributes (attributes);
    applyDeclaredDefaults (attributes);

    finaliseEffectConstruction();
}

juce::Identifier MidiMetronome::getType() const
{
    return EffectTypeIds::MidiMetronome;
}

float MidiMetronome::getAttribute (int index) const
{
    switch (index)
    {
        case Enabled: return enabled ? 1.0f : 0.0f;
        // The atomic holds a linear gain; the parameter itself is in decibels, so both directions
        // convert.
        case Volume: return fx::gainToDecibels (volume.load());
        case NoiseAmount: return noiseAmount.load();
        default: return 0.0f;
    }
}

void MidiMetronome::setInternalAttribute (int index, float value)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (value))
        return;

    value = limitToRange (index, value);

    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case Enabled: enabled = value > 0.5f; break;
        case Volume: volume = fx::decibelsToGain (value); break;
        case NoiseAmount: noiseAmount = juce::jlimit (0.0f, 1.0f, value); break;
        default: break;
    }
}

void MidiMetronome::connectToPlayer (const juce::String& playerId)
{
    Processor* found = nullptr;

    if (playerId.isNotEmpty())
        if (auto* host = getModelHost())
            found = findModule (host->getMainSynthChain(), playerId);

    // A null pointer casts to null, so an empty id, an unknown id and a module that is no player
    // all end as a disconnect.
    auto* p = dynamic_cast<MetronomePlayer*> (found);
    const fx::ScopedProcessingLock pl (*this);
    player = p;
    playerModule = p != nullptr ? found : nullptr;
    sendOtherChangeMessage (ContentChanged);
}

juce::ValueTree MidiMetronome::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    auto* p = playerModule.get();
    v.setProperty (FxKeys::PlayerID, p != nullptr ? p->getId() : juce::String(), nullptr);
    exportAttributes (v, attributes);
    return v;
}

void MidiMetronome::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    connectToPlayer (v.getProperty (FxKeys::PlayerID, juce::String()).toString());
    restoreAttributes (v, attributes);
}

void MidiMetronome::stopClick() noexcept
{
    // No real beat is -1, so playback that resumes on the same beat clicks again.
    lastBeat = -1;
    angleDelta = 0.0;
    gain = 0.0f;
}

// Audio thread.
void MidiMetronome::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (! enabled || playerModule.get() == nullptr || player == nullptr)
        return;

    const auto pos = player->getMetronomePosition();

    // Without a sequence the last meter is kept. The floor of 1 also keeps the modulo below from
    // dividing by zero.
    if (pos.hasSequence)
    {
        numerator = juce::jmax (1, (int) pos.numerator);
        denominator = juce::jmax (1, (int) pos.denominator);
    }

    if (! pos.playing || ! pos.hasSequence)
    {
        stopClick();
        return;
    }

    const auto p = std::isfinite (pos.playbackPosition) ? std::fmod (pos.playbackPosition, 1.0) : 0.0;
    // Quarters become beats of the denominator: 8 quarters in 4/4 at p = 0.5 give 4 * 0.25 * 4 =
    // beat 4, the first of the second bar.
    const auto beatPosition = denominator * 0.25 * (pos.lengthInQuarters * p);

    // A length that is not a number has no beats; a plain cast of one or of a beat past the int
    // range is undefined.
    if (! std::isfinite (beatPosition))
    {
        stopClick();
        return;
    }

    const auto b = saturatingCast<juce::int64> (std::floor (beatPosition));

    if (b == -1)
    {
        stopClick();
        return;
    }

    // The position is read once per call, so a new beat sounds from startSample. Comparing for a
    // difference also catches a jump back to the start.
    if (b >= 0 && b != lastBeat)
    {
        gain = 1.0f;
        angle = 0.0;
        // Radians per sample: at 44100 Hz about 1404 Hz on the first beat of a bar and 702 Hz on
        // the others.
        angleDelta = b % numerator == 0 ? 0.2 : 0.1;
        lastBeat = b;
    }
    else if (gain == 0.0f)
        return;

    const auto noise = noiseAmount.load();
    const auto vol = volume.load();
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        gain *= decay;
        const auto r = random.nextFloat() - 0.5f; // centred, so the click adds no offset
        // NoiseAmount fades from pure sine at 0 to pure noise at 1, both under the same envelope.
        const auto s = ((1.0f - noise) * gain * (float) std::sin (angle) + r * gain * noise) * vol;
        angle += angleDelta;

        for (int c = 0; c < numChannels; ++c)
            buffer.getWritePointer (c)[i] += s;
    }
}
} // namespace norvo
