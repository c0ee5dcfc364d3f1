#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace norvo::render
{
// The number of sample frames an audio file really holds, which a damaged header may overstate:
// the readers fill what is missing with silence and report success. -1 when the format gives no
// way to tell (the header is then taken as it is).
juce::int64 countAvailableFrames (const juce::File& file, const juce::AudioFormatReader& reader);
} // namespace norvo::render
