/*
 * Measures distances between strong extrema, then averages sample pairs to halve the signal and
 * measures again, until two consecutive levels agree on a period. estimatePitch checks the range
 * and makes it mono, then hands it to computeWaveletPitch, which works as if at 44.1 kHz; the
 * result is scaled to the real rate afterwards. A result of 0 means no pitch in both methods.
 */
#include "engine/data/PitchDetection.h"

#include <cmath>
#include <vector>

namespace norvo
{
namespace
{
constexpr double detectorRate = 44100.0;
constexpr int maxLevel = 5;

// Doubles from 1 up to the last power that fits, n itself included: 1000 gives 512, 512 stays 512,
// and 0 or less gives 0.
int largestPowerOfTwoBelow (int n)
{
    int p = 1;

    while (p * 2 <= n)
        p *= 2;

    return n > 0 ? p : 0;
}
} // namespace

double PitchDetection::computeWaveletPitch (const float* samples, int startIndex, int sampleCount)
{
    const auto N = largestPowerOfTwoBelow (sampleCount);

    if (samples == nullptr || startIndex < 0 || N == 0)
        return 0.0;

    std::vector<float> work (samples + startIndex, samples + startIndex + N);
    std::vector<int> histogram ((size_t) N), minima, maxima;
    minima.reserve ((size_t) N);
    maxima.reserve ((size_t) N);

    double sum = 0.0;
    float maxValue = 0.0f, minValue = 0.0f;

    for (auto s : work)
    {
        sum += s;
        maxValue = juce::jmax (maxValue, s);
        minValue = juce::jmin (minValue, s);
    }

    const auto dc = sum / N;
    // Taken once, like dc, from the full signal and kept for the later levels: averaging pairs
    // leaves the mean as it is.
    const auto amplitudeThreshold = 0.75 * juce::jmax ((double) maxValue - dc, -((double) minValue - dc));

    double previousModeDistance = -1.0;
    int n = N;

    for (int level = 0;; ++level)
    {
        // Smallest gap between extrema and half width of the histogram window, in samples of this
        // level: 14 at level 0, then 7, 3, 1, 0 and 0.
        const auto delta = (int) (detectorRate / ((double) (1 << level) * 3000.0));

        if (n <= 2)
            return 0.0;

        minima.clear();
        maxima.clear();
        double previousDV = -1000.0;
        int lastMin = -1000000, lastMax = -1000000;
        bool findMin = false, findMax = false;

        for (int i = 2; i < n; ++i)
        {
            const auto s = (double) work[(size_t) i] - dc;
            const auto s1 = (double) work[(size_t) i - 1] - dc;
            const auto dv = s - s1;

            // A zero crossing arms the search for one extremum, so ripples within the same half
            // wave add no second one.
            if (s1 >= 0.0 && s < 0.0)
                findMin = true;
            else if (s1 <= 0.0 && s > 0.0)
                findMax = true;

            if (previousDV > -1000.0)
            {
                const bool loudEnough = std::abs (s) >= amplitudeThreshold;

                // The slope turned at i - 1, but i is stored; the shift is the same for each
                // extremum and cancels in the distances.
                if (findMin && previousDV < 0.0 && dv >= 0.0 && loudEnough && i > lastMin + delta)
                {
                    minima.push_back (i);
                    lastMin = i;
                    findMin = false;
                }

                if (findMax && previousDV > 0.0 && dv <= 0.0 && loudEnough && i > lastMax + delta)
                {
                    maxima.push_back (i);
                    lastMax = i;
                    findMax = false;
                }
            }

            previousDV = dv;
        }

        if (minima.empty() && maxima.empty())
            return 0.0;

        std::fill (histogram.begin(), histogram.end(), 0);

        for (const auto* list : { &minima, &maxima })
        {
            const auto& l = *list;

            for (size_t k = 0; k < l.size(); ++k)
                for (size_t step = 1; step <= 2 && k + step < l.size(); ++step)
                    ++histogram[(size_t) std::abs (l[k] - l[k + step])];
        }

        int bestValue = -1, bestDistance = -1;

        for (int d = 0; d < n; ++d)
        {
            int total = 0;

            for (int j = juce::jmax (0, d - delta); j <= juce::jmin (n - 1, d + delta); ++j)
                total += histogram[(size_t) j];

            // The first of equal totals stays, unless the tie lies at exactly twice its distance,
            // which then takes over.
            if (total > bestValue)
            {
                bestValue = total;
                bestDistance = d;
            }
            else if (total == bestValue && d == 2 * bestDistance)
                bestDistance = d;
        }

        double weighted = 0.0;
        int count = 0;

        for (int j = juce::jmax (0, bestDistance - delta); j <= juce::jmin (N - 1, bestDistance + delta); ++j)
        {
            if (const auto c = histogram[(size_t) j]; c > 0)
            {
                weighted += (double) j * c;
                count += c;
            }
        }

        const auto mode = count > 0 ? weighted / count : 0.0;

        // A level without any distance between its extrema (a single peak and trough) gives a
        // mode of 0, which is no period: agreeing with it would give an infinite pitch.
        if (previousModeDistance > 0.0 && std::abs (2.0 * mode - previousModeDistance) <= 2.0 * delta)
            return detectorRate / (std::pow (2.0, level - 1) * previousModeDistance);

        if (level == maxLevel)
            return 0.0;

        // Halving turns a period of 100 into 50 one level on, so 2 * 50 agrees with 100 and level
        // 1 returns 44100 / (1 * 100) = 441 Hz.
        previousModeDistance = mode;

        // Slot i is written only after the pairs before it were read, so halving in place
        // overwrites nothing still needed.
        for (int i = 0; i < n / 2; ++i)
            work[(size_t) i] = (work[(size_t) (2 * i)] + work[(size_t) (2 * i + 1)]) * 0.5f;

        n /= 2;
    }
}

double PitchDetection::estimatePitch (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate)
{
    if (numSamples <= 0 || startSample < 0 || startSample + numSamples > buffer.getNumSamples() || buffer.getNumChannels() == 0)
        return 0.0;

    std::vector<float> mono ((size_t) numSamples);
    const auto* left = buffer.getReadPointer (0, startSample);

    if (buffer.getNumChannels() == 2)
    {
        const auto* right = buffer.getReadPointer (1, startSample);

        for (int i = 0; i < numSamples; ++i)
            mono[(size_t) i] = (left[i] + right[i]) * 0.5f;
    }
    else
        std::copy (left, left + numSamples, mono.begin());

    const auto pitch = computeWaveletPitch (mono.data(), 0, numSamples);
    // At 88200 Hz a period of 100 samples comes back as 441 and is scaled by 2 to 882 Hz.
    return pitch > 0.0 ? pitch * sampleRate / detectorRate : 0.0;
}
} // namespace norvo
