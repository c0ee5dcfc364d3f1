#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace norvo
{
/** Why an audio file holds less than its reader reports. The readers fill what is missing with
    silence and report success: a damaged header overstates the length, a cut Ogg stream ends early
    without saying so and a damaged Ogg page is skipped.

    Any thread but the audio thread: it reads the file again, in part or whole. */
struct AudioFileTruncation
{
    /** Opens the file's bytes again from their start, as often as the check needs them. */
    using StreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

    /** The reason in one line ("its header claims 40000 samples, the file holds 20000", "its last
        Ogg page is cut short", ...), or an empty string when the file holds what the reader reports
        or the format gives no way to tell. */
    static juce::String find (const StreamOpener& open, const juce::AudioFormatReader& reader);
};
} // namespace norvo
