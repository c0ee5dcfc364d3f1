#pragma once

#include "engine/core/controller/TempoListener.h"

#include <array>
#include <cmath>

namespace norvo
{
/** Follows the host tempo and transport for tempo-synced stretching. Each voice has an entry
    with the tempo, length and quarters of the sample it plays; the stretch ratio is the host tempo
    over that source tempo. An index picks the entry that starts or renders (-1 addresses all).
    Every call comes on the audio thread, or with the audio stopped. */
template <int NumVoices>
class StretchTempoSyncer : public TempoListener
{
public:
    static constexpr double defaultTempo = 120.0;
    static constexpr double maxRatio = 2.0;

    struct Entry
    {
        double sourceTempo = defaultTempo;
        double length = 0.0;
        double quarters = 0.0;
        int changed = 0;
        float position = 0.0f;
    };

    void tempoChanged (double newTempo) override { hostTempo = newTempo; }

    void onTransportChange (bool isPlaying, double ppqPosition) override
    {
        playing = isPlaying;

        if (playing)
            updatePositions (ppqPosition);
    }

    void onResync (double ppqPosition) override { updatePositions (ppqPosition); }

    /** The host tempo; without a clock (0 or less) the default, so nothing divides by zero. */
    double getHostTempo() const noexcept { return hostTempo > 0.0 ? hostTempo : defaultTempo; }
    bool isPlaying() const noexcept { return playing; }

    /** -1 addresses every entry, anything else the entry of that voice. */
    void setVoiceIndex (int index) noexcept { voiceIndex = index; }
    int getVoiceIndex() const noexcept { return voiceIndex; }

    const Entry& getEntry (int index) const noexcept { return entries[(size_t) juce::jlimit (0, NumVoices - 1, index)]; }

    template <typename F>
    void forEachAddressed (F&& f)
    {
        if (voiceIndex == -1)
        {
            for (auto& e : entries)
                f (e);
        }
        else
        {
            f (entries[(size_t) juce::jlimit (0, NumVoices - 1, voiceIndex)]);
        }
    }

    /** The quarters of a sample that gives none: the power of two nearest to the beats it lasts at
        the host tempo. */
    static double getAutomaticQuarters (double seconds, double bpm) noexcept
    {
        const auto beats = seconds / (60.0 / bpm);
        return beats > 0.0 ? std::pow (2.0, std::round (std::log2 (beats))) : 0.0;
    }

    /** The sample of the addressed entries: its length and rate, and its quarters (0 computes them). */
    void setSource (double lengthInSamples, double sampleRate, double quarters) noexcept
    {
        if (lengthInSamples <= 0.0 || sampleRate <= 0.0)
            return;

        const auto seconds = lengthInSamples / sampleRate;

        if (quarters <= 0.0)
            quarters = getAutomaticQuarters (seconds, getHostTempo());

        if (quarters <= 0.0)
            return;

        forEachAddressed ([&] (Entry& e) {
            e.sourceTempo = 60.0 / (seconds / quarters);
            e.length = lengthInSamples;
            e.quarters = quarters;
        });
    }

    /** The host tempo over the first addressed entry's source tempo, at most 2; the fallback when
        no entry has a tempo. */
    double getRatio (double fallback) noexcept
    {
        double ratio = fallback;
        bool found = false;

        forEachAddressed ([&] (Entry& e) {
            if (! found && e.sourceTempo != 0.0)
            {
                ratio = juce::jmin (maxRatio, getHostTempo() / e.sourceTempo);
                found = true;
            }
        });

        return ratio;
    }

    void markAllChanged() noexcept
    {
        forEachAddressed ([] (Entry& e) { e.changed = 1; });
    }

    bool tempoSync = false;

private:
    void updatePositions (double ppq) noexcept
    {
        forEachAddressed ([ppq] (Entry& e) {
            // An entry that never got a sample has no loop to place the position in.
            if (e.quarters <= 0.0 || e.length <= 0.0)
                return;

            const auto p = (float) std::fmod (std::fmod (ppq, e.quarters) / e.quarters * e.length + e.length, e.length);

            if (p != e.position)
            {
                e.position = p;
                e.changed = 1;
            }
        });
    }

    double hostTempo = defaultTempo;
    bool playing = false;
    int voiceIndex = -1;
    std::array<Entry, (size_t) NumVoices> entries;
};
} // namespace norvo
