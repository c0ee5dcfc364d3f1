#pragma once

#include "engine/core/processors/RestorableObject.h"

namespace norvo
{
/** The sampler's time-stretch settings, stored in its state and exchanged with scripts as JSON. */
class TimestretchOptions : public RestorableObject
{
public:
    enum class TimestretchMode
    {
        Disabled = 0,
        VoiceStart,
        TimeVariant,
        TempoSynced,
        numModes
    };

    /** "Disabled", "VoiceStart", "TimeVariant", "TempoSynced". */
    static juce::StringArray getModeNames();

    /** A new object with "Tonality", "SkipLatency", "Mode", "NumQuarters", "PreferredEngine";
        a mode outside the table is written as an empty text. */
    juce::var toJSON() const;

    /** Missing keys take the defaults; a mode name not in the table (case matters) gives -1,
        the tonality is limited to 0 .. 1 and the quarters to 0 .. maxQuarters (no number is 0). */
    void fromJSON (const juce::var& object);

    juce::ValueTree exportAsValueTree() const override;

    /** A tree of another type resets every field. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    TimestretchMode getMode() const noexcept { return (TimestretchMode) mode; }

    // The most quarters a sample may span, as for a sample's own setting.
    static constexpr double maxQuarters = 128.0;

    int mode = 0;
    double tonality = 0.0;
    bool skipLatency = false;
    double numQuarters = 0.0;
    juce::Identifier preferredEngine;
};
} // namespace norvo
