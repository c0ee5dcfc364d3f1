/*
 * Reduces an audio file to one number and sends it to the node's targets. A hand-over copies the
 * samples in prepareToBind, then bindExternalData adopts that copy and triggers the updater, whose
 * callback, measure, analyses the audio and sends the result. A mode change triggers the same
 * updater, so both paths end in measure with the same stored audio, rate and last value. The pitch
 * analysis tracks an estimate across overlapping windows and takes the median.
 */
#include "patchgraph/nodes/control/FileAnalyser.h"

#include "engine/data/PitchDetection.h"

#include <algorithm>
#include <vector>

namespace patchgraph::control
{
file_analyser::file_analyser()
    : templated_mode (NodeIds::file_analyser, ModeNamespaces::file_analysers),
      no_mod_normalisation (NodeIds::file_analyser, {}),
      parameter_node_base (NodeIds::file_analyser)
{
}

file_analyser::~file_analyser() = default;

void file_analyser::initialise (NodeBase* node)
{
    // Bound before the mode callback and the slot, since both can lead to a trigger of this
    // updater.
    updater.bindTo (*node);
    mode.initialise (node);
    mode.setAdditionalCallback ([this] (juce::Identifier, juce::var v) { setMode (v.toString()); });
    slot.initialise (node);
}

void file_analyser::setMode (const juce::String& text)
{
    // The search is case-sensitive and gives -1 for an unknown name; measure then skips the
    // analysis and falls back to the last result.
    modeIndex = getModeNames().indexOf (text, false);

    if (hasAudio)
        updater.triggerAsyncUpdate();
}

namespace
{
bool isReadableFile (const plexo::ExternalData& d)
{
    return d.dataType == plexo::ExternalData::DataType::AudioFile && d.isXYZ == 0 && d.numSamples > 0 && d.numChannels > 0
           && d.data != nullptr;
}

void copyAudio (const plexo::ExternalData& d, juce::AudioBuffer<float>& destination)
{
    const auto* const* channels = static_cast<float* const*> (d.data);
    // Old content is not kept and new memory is not cleared, so the loop has to fill every channel
    // over its full length.
    destination.setSize (d.numChannels, d.numSamples, false, false, false);

    for (int c = 0; c < d.numChannels; ++c)
        destination.copyFrom (c, 0, channels[c], d.numSamples);
}
} // namespace

void file_analyser::prepareToBind (const plexo::ExternalData& d, int)
{
    // The copy grows with the file, so it is made here, before the slot takes the audio lock.
    copiedFrom = nullptr;

    if (! isReadableFile (d))
        return;

    copyAudio (d, copied);
    copiedFrom = d.data;
    copiedLength.store (d.numSamples);
}

void file_analyser::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);

    if (! isReadableFile (d))
        return;

    // The swap adopts the prepared copy without touching a sample under the lock. If pointer,
    // channel count or length differ from what was prepared, the audio is copied here after all.
    if (copiedFrom == d.data && copied.getNumChannels() == d.numChannels && copied.getNumSamples() == d.numSamples)
        std::swap (audio, copied);
    else
        copyAudio (d, audio);

    // After a swap, copied holds the previous file's audio. Without this reset, a second hand-over
    // with no prepareToBind before it could match and swap the old audio back in.
    copiedFrom = nullptr;
    copiedLength.store (d.numSamples);
    sampleRate = d.sampleRate;
    hasAudio = true;
    updater.triggerAsyncUpdate();
}

void file_analyser::measure()
{
    if (! hasAudio)
        return;

    if (modeIndex < 0)
    {
        if (lastValue != 0.0)
            getParameter().send (lastValue);

        return;
    }

    const auto result = analyse (modeIndex, audio, sampleRate);

    // A file without a pitch leaves the last pitch where it was.
    if (modeIndex == Pitch && result == 0.0)
        return;

    lastValue = result;
    getParameter().send (result);
}

double file_analyser::analyse (int m, const juce::AudioBuffer<float>& a, double rate)
{
    switch (m)
    {
        case Peak: return (double) a.getMagnitude (0, a.getNumSamples());
        // Pitch listens to the first channel only, while the peak is taken over all channels.
        case Pitch: return a.getNumChannels() > 0 ? detectPitch (a.getReadPointer (0), a.getNumSamples(), rate) : 0.0;
        case Length: return rate > 0.0 ? (double) a.getNumSamples() * 1000.0 / rate : 0.0;
        default: return 0.0;
    }
}

double file_analyser::detectPitch (const float* samples, int numSamples, double rate)
{
    // Three periods of 50 Hz at the detector's rate, scaled to the file's.
    const auto periodDivisor = rate > 0.0 ? (int) (44100.0 / rate * 50.0) : 0;

    if (periodDivisor <= 0)
        return 0.0;

    // At 44100 Hz the divisor is 50, so w0 is 2646 and the window 4096. At 96000 Hz the divisor
    // truncates to 22, which gives 6013 and 8192.
    const auto w0 = juce::jmax (2, 132300 / periodDivisor);
    const auto window = juce::isPowerOfTwo (w0) ? w0 : juce::nextPowerOfTwo (w0);

    if (window >= numSamples)
        return 0.0;

    constexpr int maxConfidence = 5;
    // The tolerance is relative to b, so the order matters: 200 against 240 is near (0.167), 240
    // against 200 is not (0.2).
    const auto near = [] (double a, double b) { return std::abs (a - b) / b < 0.2; };

    double previous = -1.0;
    int confidence = -1;
    std::vector<double> estimates;

    for (int start = 0; start == 0 || start + window < numSamples; start += window / 2)
    {
        const auto x = norvo::PitchDetection::computeWaveletPitch (samples, start, window);
        double estimate = 0.0;
        bool hasEstimate = true;

        // Octave jumps are corrected from confidence 3 on: with 200 tracked, a reading of 100 is
        // doubled back to 200 and the confidence stays as it was.
        if (x > 0.0)
        {
            if (previous == -1.0)
            {
                estimate = previous = x;
                confidence = 1;
            }
            else if (near (previous, x))
            {
                estimate = previous = x;
                confidence = juce::jmin (confidence + 1, maxConfidence);
            }
            else if (confidence >= 3 && near (previous, 2.0 * x))
                estimate = previous = 2.0 * x;
            else if (confidence >= 3 && near (previous, 0.5 * x))
                estimate = previous = 0.5 * x;
            else if (confidence >= 1)
            {
                // An outlier is replaced by the tracked pitch at the cost of one confidence step.
                // From 1 it falls to 0, so this window is recorded as 0 and a further outlier
                // restarts the tracking.
                estimate = previous;
                --confidence;
            }
            else
            {
                estimate = previous = x;
                confidence = 1;
            }
        }
        else if (previous != -1.0 && confidence >= 1)
        {
            estimate = previous;
            --confidence;
        }
        else
        {
            if (previous != -1.0)
            {
                previous = -1.0;
                confidence = 0;
            }

            hasEstimate = false;
        }

        estimates.push_back (hasEstimate && confidence >= 1 ? estimate * rate / 44100.0 : 0.0);
    }

    // The first window always adds an entry, so the list is not empty. An even count takes the
    // upper middle: 0, 0, 220, 221 gives 220, but 0, 0, 0, 220 gives 0.
    std::sort (estimates.begin(), estimates.end());
    return estimates[estimates.size() / 2];
}
} // namespace patchgraph::control
