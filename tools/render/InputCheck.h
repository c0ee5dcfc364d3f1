#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace norvo::render
{
// Why a file holds less audio than its reader reports, or an empty string when it holds it all
// (or the format gives no way to tell). The readers fill what is missing with silence and report
// success: a damaged header overstates the length, and a cut Ogg stream ends early without saying so.
juce::String findTruncation (const juce::File& file, const juce::AudioFormatReader& reader);
} // namespace norvo::render
