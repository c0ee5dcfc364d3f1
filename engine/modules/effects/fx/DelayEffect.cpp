/*
 * Delays up to two channels, with one FadingDelayLine per channel, feeds part of the delayed
 * signal back and mixes it with the input. A note index and a millisecond time are kept side by
 * side per channel, and the sync switch picks the one that counts. Setters, tempo changes and
 * prepareToPlay all end in updateDelayTimes, which turns the active pair into sample counts for
 * the lines. applyEffect then works from the lines, the feedback and the mix alone.
 */
#include "engine/modules/effects/fx/DelayEffect.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxKeys.h"

#include <cmath>
#include <utility>

namespace norvo
{
namespace
{
// The times default to note values, as tempo sync is on in a new delay.
constexpr AttributeSpec attributes[] = {
    { &FxKeys::DelayTimeLeft, "Delay Time Left", 0.0f, 10000.0f, 6.0f, 0, StoredAs::Number },
    { &FxKeys::DelayTimeRight, "Delay Time Right", 0.0f, 10000.0f, 5.0f, 1, StoredAs::Number },
    { &FxKeys::FeedbackLeft, "Feedback Left", 0.0f, 1.0f, 0.3f, 2, StoredAs::Number },
    { &FxKeys::FeedbackRight, "Feedback Right", 0.0f, 1.0f, 0.3f, 3, StoredAs::Number },
    { &FxKeys::LowPassFreq, "Low Pass", 20.0f, 20000.0f, 20000.0f, 4, StoredAs::Number },
    { &FxKeys::HiPassFreq, "High Pass", 20.0f, 20000.0f, 40.0f, 5, StoredAs::Number },
    { &FxKeys::Mix, "Mix", 0.0f, 1.0f, 0.5f, 6, StoredAs::Number },
};

// The sync switch is saved last but restored first, so that the times are read in the right unit.
constexpr AttributeSpec syncAttributes[] = {
    { &FxKeys::TempoSync, "Tempo Sync", 0.0f, 1.0f, 1.0f, 0, StoredAs::Number },
};

// Seven rows plus the sync row match the eight parameters. The rows follow the enum order, which
// this check of the count does not prove.
static_assert (std::size (attributes) + std::size (syncAttributes) == DelayEffect::numParameters);

// Indices above this are times in milliseconds, not note values.
constexpr int largestIndex = TempoSyncer::numTempos - 1;
} // namespace

DelayEffect::DelayEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);
    addAttributes (syncAttributes);

    for (auto& l : lines)
        l.setFadeLength (1024);

    finaliseEffectConstruction();

    // Registered as the last step, when the attributes and both lines are set up, since
    // tempoChanged uses them.
    if (auto* controller = getMainController())
        controller->addTempoListener (this);
}

DelayEffect::~DelayEffect()
{
    // The controller was given a plain this pointer, so it has to be taken back before the members
    // go.
    if (auto* controller = getMainController())
        controller->removeTempoListener (this);
}

juce::Identifier DelayEffect::getType() const
{
    return EffectTypeIds::Delay;
}

// Without a controller the tempo is taken as 120 BPM, so synced times still have a value.
double DelayEffect::getTempo() const noexcept
{
    const auto* controller = getMainController();
    return TempoSyncer::getUsableTempo (controller != nullptr ? controller->getBpm() : 120.0);
}

// At 120 BPM a quarter lasts 0.5 s, so a tempo factor of 0.5 gives 0.5 * 0.5 * 1000 = 250 ms.
double DelayEffect::getSyncedTime (double bpm, int index) noexcept
{
    return TempoSyncer::getTempoFactor (index) * TempoSyncer::getSecondsPerQuarter (bpm) * 1000.0;
}

int DelayEffect::getTempoIndexForTime (double bpm, double milliseconds) noexcept
{
    int best = TempoSyncer::quarterIndex;
    double bestDistance = std::numeric_limits<double>::max();

    for (int i = 0; i < TempoSyncer::numTempos; ++i)
    {
        const double d = std::abs (getSyncedTime (bpm, i) - milliseconds);

        // The strict comparison keeps the lower index on a tie. A NaN distance is never smaller,
        // so the quarter stays the result.
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }

    return best;
}

float DelayEffect::getAttribute (int index) const
{
    switch (index)
    {
        // The two times are the first enum values, so the index addresses the arrays directly. The
        // unit of the result depends on the sync switch.
        case DelayTimeLeft:
        case DelayTimeRight: return tempoSync ? (float) tempoIndex[index] : timeMs[index];
        case FeedbackLeft:
        case FeedbackRight: return feedback[index - FeedbackLeft].load();
        case LowPassFreq: return lowPassFreq;
        case HiPassFreq: return hiPassFreq;
        case Mix: return mix.load();
        case TempoSync: return tempoSync ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void DelayEffect::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

    switch (index)
    {
        // Under sync the value is cut to a whole index, so 5.9 selects note 5.
        case DelayTimeLeft:
        case DelayTimeRight:
            // Only the edited side changes; a time in ms under sync becomes its nearest note.
            if (tempoSync)
                tempoIndex[index] = (int) v > largestIndex ? getTempoIndexForTime (getTempo(), v) : juce::jmax (0, (int) v);
            else
                timeMs[index] = juce::jmax (0.0f, v);

            updateDelayTimes();
            break;
        case FeedbackLeft:
        case FeedbackRight: feedback[index - FeedbackLeft] = v; break;
        case LowPassFreq: lowPassFreq = v; break;
        case HiPassFreq: hiPassFreq = v; break;
        case Mix: mix = v; break;
        case TempoSync:
            // After the clamp to 0 .. 1 only exactly 1 turns sync on. Neither pair of times is
            // converted; the lines just follow the other pair.
            tempoSync = v == 1.0f;
            updateDelayTimes();
            break;
        default: break;
    }
}

// At 44100 Hz, 300 ms becomes 0.3 * 44100 = 13230 samples. The cap of 65535 keeps the delay within
// the ring, which at that rate limits it to about 1486 ms.
void DelayEffect::updateDelayTimes() noexcept
{
    const double bpm = getTempo();

    for (int c = 0; c < 2; ++c)
    {
        const double ms = tempoSync ? getSyncedTime (bpm, tempoIndex[c]) : (double) timeMs[c];
        // A host's rate far past any real one gives a count past the int range: a plain cast of it is undefined.
        lines[c].setDelayTimeSamples (juce::jmin (ringSize - 1, saturatingCast<int> (ms * 0.001 * lines[c].getSampleRate())));
    }
}

juce::ValueTree DelayEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, attributes);
    exportAttributes (v, syncAttributes);
    return v;
}

void DelayEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    // A stored time of 6 means note 6 under sync but 6 ms without it, so the switch has to be in
    // place before the times arrive.
    restoreAttributes (v, syncAttributes);
    restoreAttributes (v, attributes);
}

void DelayEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    if (newSampleRate > 0.0)
        for (auto& l : lines)
            l.setSampleRate (newSampleRate);

    // The sample counts depend on the rate, so they are worked out again after the lines have the
    // new one.
    updateDelayTimes();
}

void DelayEffect::voicesKilled()
{
    // Emptying the lines ends the echoes that would otherwise go on circulating through the
    // feedback.
    for (auto& l : lines)
        l.clear();
}

// Audio thread.
void DelayEffect::tempoChanged (double newTempo)
{
    if (! tempoSync)
        return;

    // The synced times are also kept in milliseconds, so turning sync off later carries on from
    // them.
    for (int c = 0; c < 2; ++c)
        timeMs[c] = (float) getSyncedTime (newTempo, tempoIndex[c]);

    updateDelayTimes();
}

// Audio thread.
void DelayEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    if (std::exchange (skipNextBlock, false))
        return;

    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const double m = mix.load();
    // Both signals are at full level at a mix of 0.5. At 0.25 the dry gain is 1 and the wet 0.5;
    // at 0.75 the dry gain is 0.5 and the wet 1.
    const auto dry = (float) juce::jlimit (0.0, 1.0, 2.0 - 2.0 * m);
    const auto wet = (float) juce::jlimit (0.0, 1.0, 2.0 * m);

    for (int c = 0; c < numChannels; ++c)
    {
        float* d = buffer.getWritePointer (c, startSample);
        auto& line = lines[c];
        const float fb = feedback[c].load();

        for (int i = 0; i < n; ++i)
        {
            const float x = d[i];
            // The line's output is read before the new sample goes in; the sum of both is what the
            // line stores.
            const float in = x + line.peek() * fb;

            // A sample that is no number would circle in the feedback loop for good.
            const float y = line.processSample (std::isfinite (in) ? in : 0.0f);
            d[i] = x * dry + y * wet;
        }
    }
}
} // namespace norvo
