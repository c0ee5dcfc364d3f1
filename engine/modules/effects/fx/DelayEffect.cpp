#include "engine/modules/effects/fx/DelayEffect.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
const juce::Identifier* parameterIds[] = { &FxKeys::DelayTimeLeft, &FxKeys::DelayTimeRight, &FxKeys::FeedbackLeft,
                                           &FxKeys::FeedbackRight, &FxKeys::LowPassFreq,    &FxKeys::HiPassFreq,
                                           &FxKeys::Mix,           &FxKeys::TempoSync };
constexpr int allParameters[] = { 0, 1, 2, 3, 4, 5, 6, 7 };

// The sync switch first, so that the times are read in the right unit.
constexpr int restoreOrder[] = { 7, 0, 1, 2, 3, 4, 5, 6 };

const juce::Range<float> ranges[] = { { 0.0f, 10000.0f }, { 0.0f, 10000.0f }, { 0.0f, 1.0f },       { 0.0f, 1.0f },
                                      { 20.0f, 20000.0f }, { 20.0f, 20000.0f }, { 0.0f, 1.0f }, { 0.0f, 1.0f } };

// Indices above this are times in milliseconds, not note values.
constexpr int largestIndex = TempoSyncer::numTempos - 1;
} // namespace

DelayEffect::DelayEffect(ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor(mc, id)
{
    for (auto* p : parameterIds)
        addParameterName(*p);

    for (auto& l : lines)
        l.setFadeLength(1024);

    finaliseEffectConstruction();

    if (auto* controller = getMainController())
        controller->addTempoListener(this);
}

DelayEffect::~DelayEffect()
{
    if (auto* controller = getMainController())
        controller->removeTempoListener(this);
}

juce::Identifier DelayEffect::getType() const
{
    return EffectTypeIds::Delay;
}

double DelayEffect::getTempo() const noexcept
{
    const auto* controller = getMainController();
    const double bpm = controller != nullptr ? controller->getBpm() : 120.0;
    return bpm > 0.0 ? bpm : 120.0;
}

double DelayEffect::getSyncedTime(double bpm, int index) noexcept
{
    return TempoSyncer::getTempoFactor(index) * 60.0 / (bpm > 0.0 ? bpm : 120.0) * 1000.0;
}

int DelayEffect::getTempoIndexForTime(double bpm, double milliseconds) noexcept
{
    int best = TempoSyncer::quarterIndex;
    double bestDistance = std::numeric_limits<double>::max();

    for (int i = 0; i < TempoSyncer::numTempos; ++i)
    {
        const double d = std::abs(getSyncedTime(bpm, i) - milliseconds);

        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }

    return best;
}

float DelayEffect::getAttribute(int index) const
{
    switch (index)
    {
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

float DelayEffect::getDefaultValue(int index) const
{
    switch (index)
    {
        case Mix: return 0.5f;
        case TempoSync: return 1.0f;
        default: return juce::isPositiveAndBelow(index, (int) numParameters) ? getAttribute(index) : 0.0f;
    }
}

void DelayEffect::setInternalAttribute(int index, float v)
{
    switch (index)
    {
        case DelayTimeLeft:
        case DelayTimeRight:
            // Only the edited side changes; a time in ms under sync becomes its nearest note.
            if (tempoSync)
                tempoIndex[index] = (int) v > largestIndex ? getTempoIndexForTime(getTempo(), v) : juce::jmax(0, (int) v);
            else
                timeMs[index] = juce::jmax(0.0f, v);

            updateDelayTimes();
            break;
        case FeedbackLeft:
        case FeedbackRight: feedback[index - FeedbackLeft] = v; break;
        case LowPassFreq: lowPassFreq = v; break;
        case HiPassFreq: hiPassFreq = v; break;
        case Mix: mix = v; break;
        case TempoSync:
            tempoSync = v == 1.0f;
            updateDelayTimes();
            break;
        default: break;
    }
}

void DelayEffect::updateDelayTimes() noexcept
{
    const double bpm = getTempo();

    for (int c = 0; c < 2; ++c)
    {
        const double ms = tempoSync ? getSyncedTime(bpm, tempoIndex[c]) : (double) timeMs[c];
        lines[c].setDelayTimeSamples(juce::jmin(ringSize - 1, (int) (ms * 0.001 * lines[c].getSampleRate())));
    }
}

juce::ValueTree DelayEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    fx::exportAttributes(*this, v, parameterIds, allParameters);
    return v;
}

void DelayEffect::restoreFromValueTree(const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree(v);
    fx::restoreAttributes(*this, v, parameterIds, restoreOrder, [this](int i) { return getDefaultValue(i); }, ranges);
}

void DelayEffect::prepareToPlay(double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay(newSampleRate, newBlockSize);

    if (newSampleRate > 0.0)
        for (auto& l : lines)
            l.setSampleRate(newSampleRate);

    updateDelayTimes();
}

void DelayEffect::voicesKilled()
{
    for (auto& l : lines)
        l.clear();
}

// Audio thread.
void DelayEffect::tempoChanged(double newTempo)
{
    if (! tempoSync)
        return;

    for (int c = 0; c < 2; ++c)
        timeMs[c] = (float) getSyncedTime(newTempo, tempoIndex[c]);

    updateDelayTimes();
}

// Audio thread.
void DelayEffect::applyEffect(juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    const int numChannels = juce::jmin(2, buffer.getNumChannels());
    const double m = mix.load();
    const auto dry = (float) juce::jlimit(0.0, 1.0, 2.0 - 2.0 * m);
    const auto wet = (float) juce::jlimit(0.0, 1.0, 2.0 * m);

    for (int c = 0; c < numChannels; ++c)
    {
        float* d = buffer.getWritePointer(c, startSample);
        auto& line = lines[c];
        const float fb = feedback[c].load();

        for (int i = 0; i < n; ++i)
        {
            const float x = d[i];
            const float y = line.processSample(x + line.peek() * fb);
            d[i] = x * dry + y * wet;
        }
    }
}
} // namespace norvo
