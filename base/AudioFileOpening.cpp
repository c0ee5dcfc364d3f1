#include "base/AudioFileOpening.h"

#include "base/ContainedPath.h"
#include "base/SupportedSampleRates.h"

namespace norvo
{
namespace
{
constexpr int chunkName (const char (&name)[5]) noexcept
{
    return (int) ((juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
                  | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24));
}

// The chunks of a RIFF or RF64 WAVE header walked for the extensible format's channel mask, which
// sits 20 bytes into the format chunk. Anything that is not a WAVE header passes.
juce::String findUnreadableMask (juce::InputStream& input)
{
    const auto riff = input.readInt();
    input.readInt();

    if ((riff != chunkName ("RIFF") && riff != chunkName ("RF64")) || input.readInt() != chunkName ("WAVE"))
        return {};

    while (input.getNumBytesRemaining() >= 8)
    {
        const auto type = input.readInt();
        const auto length = (juce::uint32) input.readInt();
        const auto next = input.getPosition() + length + (length & 1);

        if (type == chunkName ("fmt ") && length >= 40 && (juce::uint16) input.readShort() == 0xfffe)
        {
            input.skipNextBytes (18);
            const auto mask = (juce::uint32) input.readInt();

            if ((mask & 0x80000000u) != 0)
                return "its channel mask 0x" + juce::String::toHexString ((juce::int64) mask) + " names no speaker layout";
        }

        if (! input.setPosition (next))
            break;
    }

    return {};
}

juce::String findUntakeableValues (const juce::AudioFormatReader& reader)
{
    // Opened at a rate the engine does not run at, the file would play as silence.
    if (! SupportedSampleRates::contains (reader.sampleRate))
        return "its sample rate of " + juce::String (reader.sampleRate, 1) + " Hz is outside the rates the plug-in runs at, " + SupportedSampleRates::describe();

    // The readers take a count beyond 2^31 frames in a 32-bit field for a negative one.
    if (reader.lengthInSamples < 0)
        return "its header claims a frame count out of range";

    return {};
}

OpenedAudioFile refused (const juce::String& problem)
{
    return { nullptr, problem };
}
} // namespace

OpenedAudioFile AudioFileOpening::open (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return refused ("the file cannot be opened");

    const auto start = stream->getPosition();

    if (auto problem = findUnreadableMask (*stream); problem.isNotEmpty())
        return refused (problem);

    for (auto* format : formats)
    {
        stream->setPosition (start);
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));

        if (reader == nullptr)
            continue;

        stream.release();

        if (auto problem = findUntakeableValues (*reader); problem.isNotEmpty())
            return refused (problem);

        return { std::move (reader), {} };
    }

    return refused ("not an audio file in a known format");
}

OpenedAudioFile AudioFileOpening::open (juce::AudioFormatManager& formats, const juce::File& file)
{
    // A folder opens as a stream that some format readers never finish reading, a pipe waits
    // for a writer for ever.
    if (! file.existsAsFile())
        return refused ("no such file");

    if (! ContainedPath::isRegularFile (file))
        return refused ("not a plain file");

    return open (formats, file.createInputStream());
}
} // namespace norvo
