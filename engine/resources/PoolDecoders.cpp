/*
 * Decodes audio, sample map, image and MIDI data for the pools and writes a short description of
 * each item into a var's object. The audio and sample map loaders take ownership of a raw stream,
 * decode it and then call their describe method; the MIDI reader borrows its stream. Audio and
 * MIDI problems come back as text, where an empty string means success. The describe methods need
 * only the decoded item and keep no state between calls. The placeholder functions at the end
 * stand apart and draw an image of a bounded size.
 */
#include "engine/resources/PoolHelpers.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/ValueTreeReader.h"
#include "base/AudioFileOpening.h"
#include "base/AudioFileTruncation.h"
#include "base/TextValidation.h"
#include "engine/modules/midi/NorvoMidiSequence.h"
#include "engine/resources/PoolKeys.h"

namespace norvo
{
namespace
{
// A decimal integer from the start of the text (blanks and sign allowed), 0 without digits.
juce::int64 leadingInteger (const juce::String& text)
{
    return text.trimStart().getLargeIntValue();
}

juce::String sizeText (int width, int height)
{
    return juce::String (width) + " px x " + juce::String (height) + " px";
}
} // namespace

juce::String PoolHelpers::loadAudioFileWithMetadata (juce::AudioFormatManager& formats, juce::InputStream* stream,
                                                     juce::AudioBuffer<float>& buffer, juce::var& additionalData)
{
    std::unique_ptr<juce::InputStream> owned (stream);
    // Declared before the reader so that it is destroyed after it: in the memory case this
    // function object keeps alive the block the reader's stream points into.
    AudioFileTruncation::StreamOpener reopen;

    // The truncation check reads the bytes again: a file is opened anew, other streams are kept.
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (stream))
    {
        reopen = [file = fileStream->getFile()] { return file.createInputStream(); };
    }
    else if (owned != nullptr)
    {
        auto bytes = std::make_shared<juce::MemoryBlock>();
        owned->readIntoMemoryBlock (*bytes);
        // The stream refers to the block without copying it. Both it and every reopened stream
        // read the same bytes, which the shared pointer captured by the lambda holds.
        owned = std::make_unique<juce::MemoryInputStream> (*bytes, false);
        reopen = [bytes] { return std::make_unique<juce::MemoryInputStream> (*bytes, false); };
    }

    auto opened = AudioFileOpening::open (formats, std::move (owned));

    if (opened.reader == nullptr)
        return opened.problem;

    auto& reader = opened.reader;

    // Runs before the buffer or the description is touched, so a refused file leaves both as the
    // caller passed them.
    if (auto problem = AudioFileTruncation::find (reopen, *reader); problem.isNotEmpty())
        return problem;

    // The reader counts samples in 64 bits but the buffer takes an int. A longer file is cut at
    // 2147483647 samples and a negative length becomes 0.
    const auto length = (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), reader->lengthInSamples);
    buffer.setSize ((int) reader->numChannels, length);
    reader->read (&buffer, 0, length, 0, true, true);

    describeAudioFile (*reader, additionalData);
    return {};
}

// Turns the reader's text metadata into numbers. All four properties are written whatever the
// source is; a format other than WAV or AIFF gets its sample rate, no loop and positions of 0.
void PoolHelpers::describeAudioFile (const juce::AudioFormatReader& reader, juce::var& additionalData)
{
    namespace MK = AudioMetadataKeys;

    auto& obj = getOrCreateObject (additionalData);
    const auto& meta = reader.metadataValues;

    // Loop ends are the last sample played (the WAV smpl convention), so no position lies past the
    // last sample and the provider's exclusive end never passes the file.
    const auto lastSample = std::max<juce::int64> (0, reader.lengthInSamples - 1);
    auto limited = [lastSample] (const juce::String& text) {
        // Text without digits counts as 0. In a file of 1000 samples "1000" becomes 999 and "-5"
        // becomes 0.
        return (int) juce::jlimit<juce::int64> (0, lastSample, leadingInteger (text));
    };

    int loopStart = 0, loopEnd = 0;
    bool loopEnabled = false;
    const auto source = meta.getValue (MK::MetaDataSource, {});

    if (source == "WAV")
    {
        loopStart = limited (meta.getValue (MK::Loop0Start, "0"));
        loopEnd = limited (meta.getValue (MK::Loop0End, "0"));
        // A missing loop reads as 0 and 0 through the defaults, which this test reports as no
        // loop.
        loopEnabled = loopStart != loopEnd && loopEnd != 0;
    }
    else if (source == "AIFF")
    {
        // The INST chunk's play modes: 0 no looping, 1 forward, 2 forward and backward.
        const auto loopType = leadingInteger (meta.getValue (MK::Loop0Type, "0"));
        loopEnabled = loopType == 1 || loopType == 2;

        // The defaults differ on purpose: a missing loop marker reads as -1 and a cue without an
        // identifier as -2, so two absent values never match.
        const auto startId = leadingInteger (meta.getValue (MK::Loop0StartIdentifier, "-1"));
        const auto endId = leadingInteger (meta.getValue (MK::Loop0EndIdentifier, "-1"));
        const auto numCues = (int) leadingInteger (meta.getValue (MK::NumCuePoints, "0"));

        // AIFF loops name markers instead of positions, so the cue list is searched for both
        // identifiers. An end marker at offset 500 gives a loop end of 499.
        for (int i = 0; i < numCues; ++i)
        {
            const auto index = juce::String (i);
            const auto id = leadingInteger (meta.getValue ("CueLabel" + index + "Identifier", "-2"));
            const auto offset = meta.getValue ("Cue" + index + "Offset", "0");

            // An AIFF end marker sits after the loop's last sample.
            if (id == startId)
                loopStart = limited (offset);
            else if (id == endId)
                loopEnd = limited (juce::String (leadingInteger (offset) - 1));
        }

        // Covers markers that were not found, which leave both at 0, as well as reversed ones. The
        // positions are still reported.
        if (loopStart >= loopEnd)
            loopEnabled = false;
    }

    obj.setProperty (AudioFileKeys::SampleRate, reader.sampleRate);
    obj.setProperty (AudioFileKeys::LoopEnabled, loopEnabled);
    obj.setProperty (AudioFileKeys::LoopStart, loopStart);
    obj.setProperty (AudioFileKeys::LoopEnd, loopEnd);
}

void PoolHelpers::loadSampleMapFile (juce::InputStream* stream, juce::ValueTree& tree, juce::var& additionalData)
{
    // A null stream leaves the tree and the description unchanged.
    if (stream == nullptr)
        return;

    std::unique_ptr<juce::InputStream> owned (stream);

    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (stream))
    {
        juce::String error;

        // The XML is parsed from the file's path and not through the stream. If parsing fails the
        // tree keeps the value it came in with, and that value is described below.
        if (auto xml = parseCheckedXmlFile (fileStream->getFile(), error))
            tree = juce::ValueTree::fromXml (*xml);
    }
    else
    {
        juce::String error;
        tree = ValueTreeReader::read (*stream, error);
    }

    // Lets go of the stream, and with it an open file, before the description is built.
    owned.reset();
    describeSampleMap (tree, additionalData);
}

void PoolHelpers::describeSampleMap (const juce::ValueTree& tree, juce::var& additionalData)
{
    auto& obj = getOrCreateObject (additionalData);
    obj.setProperty (PoolKeys::ID, tree.getProperty (SampleMapKeys::ID));
    obj.setProperty (PoolKeys::RoundRobinGroups, tree.getProperty (SampleMapKeys::RRGroupAmount));
    obj.setProperty (PoolKeys::SampleMode, saturatingInt (tree.getProperty (SampleMapKeys::SaveMode)) == 2 ? "Monolith"
                                                                                                           : "Single files");
    obj.setProperty (PoolKeys::MicPositionsDescription, tree.getProperty (SampleMapKeys::MicPositions));
    obj.setProperty (PoolKeys::Samples, tree.isValid() ? tree.getNumChildren() : 0);
}

void PoolHelpers::describeImage (const juce::Image& image, juce::var& additionalData)
{
    auto& obj = getOrCreateObject (additionalData);
    const auto w = image.getWidth(), h = image.getHeight();
    obj.setProperty (PoolKeys::Size, sizeText (w, h));

    // Half the size is given only when both sides divide evenly: 200 x 100 adds "100 px x 50 px",
    // while 201 x 100 adds nothing.
    if (image.isNull() || (w % 2 == 0 && h % 2 == 0))
        obj.setProperty (PoolKeys::NonRetinaSize, sizeText (w / 2, h / 2));
}

juce::String PoolHelpers::readMidiFile (juce::InputStream& input, juce::MidiFile& file)
{
    file.clear();
    juce::MemoryBlock data;

    // Asks for one byte more than the limit, so a file of exactly the limit passes and a longer
    // one is noticed without being read to its end.
    if (input.readIntoMemoryBlock (data, (juce::int64) NorvoMidiSequence::maxMidiFileBytes + 1) > NorvoMidiSequence::maxMidiFileBytes)
        return "it is larger than 64 MB";

    if (const auto r = NorvoMidiSequence::checkMidiFileStructure (data); r.failed())
        return r.getErrorMessage();

    juce::MemoryInputStream in (data, false);

    if (! NorvoMidiSequence::readMidiFileWithPairs (in, file))
    {
        // Parsing may have filled part of the file before it failed; clearing it keeps the rule
        // that a failure leaves it empty.
        file.clear();
        return "not a standard MIDI file";
    }

    return {};
}

int PoolHelpers::getByteFigure (int rows, int columns) noexcept
{
    // Widened before multiplying, since the product can pass the int range: 2 x 400000000 x 4 is
    // 3200000000, which is returned as 2147483647.
    const auto bytes = (juce::int64) rows * (juce::int64) columns * 4;
    return (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), bytes);
}

void PoolHelpers::describeMidiFile (const juce::String& id, juce::var& additionalData)
{
    getOrCreateObject (additionalData).setProperty (PoolKeys::ID, id);
}

juce::Rectangle<int> getMissingImagePlaceholderBounds (int width, int height) noexcept
{
    // A request for 0 x 5000 gives 1 x 4096, so the image made from it is never empty.
    return { juce::jlimit (1, maxPlaceholderSide, width), juce::jlimit (1, maxPlaceholderSide, height) };
}

juce::Image createMissingImagePlaceholder (int width, int height)
{
    const auto bounds = getMissingImagePlaceholderBounds (width, height);
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff808080));
    g.setColour (juce::Colour (0xff000000));
    g.drawRect (image.getBounds(), 1);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // Keeps the text one pixel inside the border and lets it end in an ellipsis where the image is
    // too narrow.
    g.drawText ("Missing", image.getBounds().reduced (1), juce::Justification::centred, true);
    return image;
}

} // namespace norvo
