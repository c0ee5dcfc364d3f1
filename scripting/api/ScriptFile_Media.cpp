/*
 * Carries audio and MIDI data between script values and files on disk. For audio, AudioData turns
 * the script's buffers or number arrays into channel pointers for a format writer, and loading
 * checks what the header claims before it allocates and hands back buffers. MIDI goes through a
 * NorvoMidiSequence in both directions, with events stamped in ticks. Writers refuse a target that
 * may not be replaced, gather and check their input first, and only then let FileReplacing put the
 * new file in place. Bad input gives false or an undefined value in some methods and a thrown
 * juce::String in others, so callers must expect both.
 */
#include "scripting/api/ScriptFile.h"

#include "base/AudioFileOpening.h"
#include "base/SaturatingCast.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/util/FileReplacing.h"
#include "engine/core/util/FloatSanitizers.h"
#include "engine/core/util/ValueTreeConverters.h"
#include "engine/data/VariantBuffer.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/NorvoMidiSequence.h"
#include "scripting/api/ScriptingMessageHolder.h"

#include <cmath>
#include <deque>
#include <vector>

namespace norvo::ScriptingObjects
{
namespace
{
// WAV, AIFF, FLAC and Ogg Vorbis, in that order.
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager m;
    // The comma expression makes registration part of a static's initialiser, so it runs once, on
    // the first call, even when several threads arrive together. Registering the formats again on
    // each call would add duplicates to the shared manager.
    static const bool registered = (m.registerBasicFormats(), true);
    juce::ignoreUnused (registered);
    return m;
}

// A header may claim any length; more than this many samples over all channels is refused
// rather than allocated.
constexpr juce::int64 maxLoadedSamples = (juce::int64) 1 << 28;
// A limit of its own beside maxLoadedSamples, since a header can name very many channels with
// hardly any samples. At 256 channels the sample limit leaves 2^20 frames for each.
constexpr unsigned int maxLoadedChannels = 256;

// The channels of the script's audio data: float buffers as they are, arrays of numbers
// copied into floats with zero, denormal, infinite and NaN values stored as 0. A mix of
// buffers, arrays and other values, or channels of different lengths, are refused.
struct AudioData
{
    // Tells one channel from several by shape: a buffer or a flat list of numbers is one channel,
    // a list of buffers or arrays has one channel per element. So [0.1, 0.2] gives one channel of
    // length 2, and [[0.1, 0.2], [0.3, 0.4]] gives two. After false, channels may be partly filled
    // and the object must not be used.
    bool read (const juce::var& data)
    {
        if (auto* b = VariantBuffer::getBuffer (data))
            return addBuffer (*b);

        auto* a = data.getArray();

        if (a == nullptr || a->isEmpty())
            return false;

        const auto& first = a->getReference (0);

        if (! VariantBuffer::isBuffer (first) && ! first.isArray())
            return addNumbers (*a);

        for (auto& channel : *a)
        {
            if (auto* b = VariantBuffer::getBuffer (channel))
            {
                if (! addBuffer (*b))
                    return false;
            }
            else if (auto* numbers = channel.getArray())
            {
                if (! addNumbers (*numbers))
                    return false;
            }
            else
            {
                return false;
            }
        }

        return true;
    }

    // The first channel sets the length and each later one must match it. Call this before pushing
    // to channels, because an empty list is how it knows the first channel.
    bool fitsLength (int n)
    {
        if (channels.empty())
            length = n;

        return n == length;
    }

    bool addBuffer (VariantBuffer& b)
    {
        if (! fitsLength (b.getSize()))
            return false;

        // A display's or a pack's samples change on another thread as they are written out:
        // they are written from a copy taken element by element.
        if (b.isWrittenElsewhere() && b.getSize() > 0)
        {
            auto& copy = copies.emplace_back ((size_t) b.getSize());
            b.copySamplesTo (copy.data(), 0, b.getSize());
            channels.push_back (copy.data());
            return true;
        }

        // An empty buffer still counts as a channel, with a null pointer; writeAudioFile therefore
        // passes no pointers to the writer when length is 0.
        channels.push_back (b.getSize() > 0 ? b.getReadPointer() : nullptr);
        return true;
    }

    bool addNumbers (const juce::Array<juce::var>& numbers)
    {
        if (! fitsLength (numbers.size()))
            return false;

        auto& copy = copies.emplace_back ((size_t) numbers.size());

        for (int i = 0; i < numbers.size(); ++i)
        {
            // Sanitizing comes after the narrowing because a value can be ordinary as a double and
            // denormal as a float: 1e-40 is stored as 0.
            copy[(size_t) i] = (float) (double) numbers.getReference (i);
            FloatSanitizers::sanitizeSingle (copy[(size_t) i]);
        }

        channels.push_back (copy.data());
        return true;
    }

    // These point either into the script's own buffers or into copies, so they hold only while
    // both the value given to read and this object live.
    std::vector<const float*> channels;
    // A deque leaves its existing elements in place as it grows, so the sample pointers already
    // handed to channels stay good.
    std::deque<std::vector<float>> copies;
    int length = 0;
};

juce::var bufferOf (const juce::AudioSampleBuffer& audio, int channel)
{
    auto* b = new VariantBuffer (audio.getNumSamples());

    if (audio.getNumSamples() > 0)
        juce::FloatVectorOperations::copy (b->getWritePointer(), audio.getReadPointer (channel), audio.getNumSamples());

    return juce::var (b);
}

// The sequence of a MIDI file, read through the checked reader; null when nothing could be
// read, with the reason when the file's content was refused.
NorvoMidiSequence::Ptr readSequence (const juce::File& file, juce::String& problem)
{
    if (! file.existsAsFile())
        return nullptr;

    juce::MemoryBlock data;

    // The size is tested before loading, so an oversized file is never read into memory; one of
    // exactly the maximum size passes.
    if (file.getSize() > (juce::int64) NorvoMidiSequence::maxMidiFileBytes)
    {
        problem = "it is larger than 64 MB";
        return nullptr;
    }

    if (! file.loadFileAsData (data))
    {
        problem = "it cannot be read";
        return nullptr;
    }

    NorvoMidiSequence::Ptr s (new NorvoMidiSequence());
    const auto r = s->loadFromMidiFileData (data);
    problem = r.getErrorMessage();
    return r.wasOk() ? s : nullptr;
}

juce::var signatureObject (const NorvoMidiSequence::TimeSignature& signature)
{
    // Goes by way of a value tree, the same form writeMidiFile restores a script's signature from,
    // so both directions share the property names.
    const auto tree = signature.exportAsValueTree();
    auto* o = new juce::DynamicObject();

    for (int i = 0; i < tree.getNumProperties(); ++i)
        o->setProperty (tree.getPropertyName (i), tree.getProperty (tree.getPropertyName (i)));

    return juce::var (o);
}
} // namespace

bool ScriptFile::writeAudioFile (const juce::var& data, double sampleRate, int bitDepth) const
{
    AudioData audio;

    if (! mayReplace (file) || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || ! audio.read (data))
        return false;

    // The writers cast the rate and the bytes a second it makes to ints.
    const auto bytesPerFrame = (juce::int64) audio.channels.size() * ((juce::jlimit (8, 64, bitDepth) + 7) / 8);

    // With 24 bits and two channels a frame takes 2 * ((24 + 7) / 8) = 6 bytes, or 288000 bytes a
    // second at 48000 Hz. The product is formed in 64 bits and capped before the cast to int.
    if (! isStorableSampleRate (sampleRate, (int) std::min (bytesPerFrame, (juce::int64) std::numeric_limits<int>::max())))
        throw juce::String ("writeAudioFile: a sample rate of " + juce::String (sampleRate) + " Hz cannot be stored in an audio file");

    auto* format = formats().findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return false;

    return FileReplacing::replaceWithFile (file, [&] (const juce::File& temporary) {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary, 16384);

        if (! stream->openedOk())
            return false;

        // The unique_ptr keeps the stream through this call, since JUCE takes ownership only when
        // it returns a writer; on null the stream is still closed here.
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.channels.size(),
                                                                                  bitDepth, {}, 9));

        if (writer == nullptr)
            return false;

        // The writer owns the stream from here and closes it when it goes.
        stream.release();
        const bool written = audio.length == 0 || writer->writeFromFloatArrays (audio.channels.data(), (int) audio.channels.size(), audio.length);
        // The writer has to go before the lambda returns: its destructor completes the header and
        // closes the temporary file, which FileReplacing can then move over the target.
        writer.reset();
        return written;
    });
}

juce::var ScriptFile::loadAsAudioFile() const
{
    if (! file.existsAsFile())
        throw juce::String ("File " + file.getFullPathName() + " does not exist");

    // The memory stream below reads this block without copying it, so the block is declared first
    // and outlives the reader.
    juce::MemoryBlock data;
    auto opened = file.loadFileAsData (data) ? AudioFileOpening::open (formats(), std::make_unique<juce::MemoryInputStream> (data, false))
                                             : OpenedAudioFile();
    auto* reader = opened.reader.get();

    // A mutated header can claim any channel count or sample width; readers allocate by them.
    if (reader == nullptr || reader->numChannels == 0 || reader->numChannels > maxLoadedChannels || reader->bitsPerSample > 64
        || reader->lengthInSamples * (juce::int64) reader->numChannels > maxLoadedSamples)
        throw juce::String ("File " + file.getFileName() + " can not be opened");

    // An uncompressed file holds no more frames than its bytes make up, whatever its header
    // claims: a cut or lying header gets no buffer of the length it names.
    auto length = reader->lengthInSamples;
    const auto format = reader->getFormatName();

    // 1000 bytes at 16 bits and two channels give at most 1000 * 8 / 32 = 250 frames. Compressed
    // formats are left out, as they hold more frames than their bytes would make up uncompressed.
    if ((format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF")) && reader->bitsPerSample > 0)
        length = juce::jmin (length, (juce::int64) data.getSize() * 8 / ((juce::int64) reader->bitsPerSample * reader->numChannels));

    juce::AudioSampleBuffer audio ((int) reader->numChannels, (int) length);
    // Samples the reader does not fill are then silence, not leftover memory.
    audio.clear();
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    // A mono file comes back as a bare buffer, others as an array of buffers; AudioData::read
    // takes both shapes, so the result can go straight to writeAudioFile.
    if (audio.getNumChannels() == 1)
        return bufferOf (audio, 0);

    juce::Array<juce::var> channels;

    for (int c = 0; c < audio.getNumChannels(); ++c)
        channels.add (bufferOf (audio, c));

    return channels;
}

juce::var ScriptFile::loadAudioMetadata() const
{
    if (! file.existsAsFile())
        return {};

    // Opened from the file itself, not from a loaded block, as only the header data is wanted.
    // Unlike loadAsAudioFile, this gives an undefined value when the file is missing or
    // unreadable.
    const auto opened = AudioFileOpening::open (formats(), file);
    auto* reader = opened.reader.get();

    if (reader == nullptr)
        return {};

    auto* o = new juce::DynamicObject();
    o->setProperty ("SampleRate", reader->sampleRate);
    // The cast is needed because juce::var has no constructor for unsigned integers.
    o->setProperty ("NumChannels", (juce::int64) reader->numChannels);
    o->setProperty ("NumSamples", (juce::int64) reader->lengthInSamples);
    o->setProperty ("BitDepth", (juce::int64) reader->bitsPerSample);
    o->setProperty ("Format", reader->getFormatName());
    o->setProperty ("File", file.getFullPathName());

    auto* metadata = new juce::DynamicObject();

    // Property names must be valid identifiers, so a key with a space in it, for instance, is left
    // out.
    for (auto& key : reader->metadataValues.getAllKeys())
        if (juce::Identifier::isValidIdentifier (key))
            metadata->setProperty (key, reader->metadataValues[key]);

    o->setProperty ("Metadata", juce::var (metadata));
    return juce::var (o);
}

juce::var ScriptFile::loadMidiMetadata() const
{
    juce::String problem;
    auto s = readSequence (file, problem);
    return s != nullptr && s->getNumTracks() > 0 ? signatureObject (s->getTimeSignature()) : juce::var();
}

juce::var ScriptFile::loadAsMidiFile (int trackIndex) const
{
    if (! file.existsAsFile() || file.getFileExtension() != ".mid")
        return {};

    // A file that does not read has no tracks: the answer holds no events.
    juce::String problem;
    auto s = readSequence (file, problem);

    if (s == nullptr)
        s = new NorvoMidiSequence();

    s->setTimestampFormat (NorvoMidiSequence::Ticks);
    // An index outside the tracks falls back to the first: 5 or -1 in a file of three tracks reads
    // track 0.
    s->setCurrentTrackIndex (juce::isPositiveAndBelow (trackIndex, s->getNumTracks()) ? trackIndex : 0);

    juce::Array<juce::var> events;

    for (const auto& e : s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks))
    {
        auto* holder = new ScriptingMessageHolder (getOwningProcessor());
        holder->setMessage (e);
        events.add (juce::var (holder));
    }

    auto* o = new juce::DynamicObject();
    o->setProperty ("TimeSignature", signatureObject (s->getTimeSignature()));
    o->setProperty ("Events", events);
    return juce::var (o);
}

bool ScriptFile::writeMidiFile (const juce::var& eventList, const juce::var& timeSignature) const
{
    auto* list = eventList.getArray();

    if (list == nullptr || ! mayReplace (file))
        return false;

    juce::Array<NorvoEvent> events;

    for (auto& v : *list)
    {
        // Elements that are no message holders are passed over without an error, so a list without
        // any still writes a file, with no events in it.
        if (auto* holder = dynamic_cast<ScriptingMessageHolder*> (v.getObject()))
        {
            events.add (holder->getMessageCopy());

            if (const auto tick = events.getLast().getTimeStamp(); tick > NorvoMidiSequence::lastWritableTick)
                throw juce::String ("writeMidiFile: an event at tick " + juce::String (tick) + " lies past tick "
                                    + juce::String (NorvoMidiSequence::lastWritableTick) + ", the last a MIDI file can hold");
        }
    }

    NorvoMidiSequence::TimeSignature signature;

    if (timeSignature.getDynamicObject() != nullptr)
        signature.restoreFromValueTree (valueTreeFromVar (forWholeWalk (timeSignature), SequenceKeys::TimeSignature));

    // Without a length, the whole quarters up to the last event in the list.
    if (signature.numBars == 0.0 && ! events.isEmpty())
    {
        // With the last event at 2.5 quarters this rounds up to 3, which makes 3 * 4 / (4 * 4) =
        // 0.75 bars in 4/4 and 3 * 8 / (4 * 6) = 1 bar in 6/8. The bar count may thus be a
        // fraction.
        const auto quarters = std::ceil ((double) events.getLast().getTimeStamp() / (double) NorvoMidiSequence::TicksPerQuarter);
        signature.numBars = quarters * signature.denominator / (4.0 * signature.nominator);
    }

    // Bars past the last tick end there.
    const auto ticksPerBar = 4.0 * signature.nominator / signature.denominator * (double) NorvoMidiSequence::TicksPerQuarter;
    signature.numBars = juce::jmin (signature.numBars, (double) NorvoMidiSequence::lastWritableTick / ticksPerBar);

    NorvoMidiSequence::Ptr s (new NorvoMidiSequence());
    s->setTimeSignature (signature);
    s->setTimestampFormat (NorvoMidiSequence::Ticks);
    s->writeEventsToCurrentTrack (events, NorvoMidiSequence::Ticks, 120.0, 44100.0);

    juce::MidiMessageSequence track;
    const auto length = juce::jmin (s->getLengthInTicks(), (double) NorvoMidiSequence::lastWritableTick);

    {
        // The track is copied under the read lock so that the file is written later with no lock
        // held.
        const SpinReadWriteLock::ReadScope sl (s->getLock());

        if (auto* t = s->getCurrentTrackUnlocked())
            track.addSequence (*t, 0.0);
    }

    // Placed at the sequence's length and not at the last event, so silence up to the end of the
    // bars is kept in the file.
    track.addEvent (juce::MidiMessage::endOfTrack(), length);

    juce::MidiFile midi;
    // Must be the resolution the event ticks are counted in, or the file would play at another
    // speed.
    midi.setTicksPerQuarterNote (NorvoMidiSequence::TicksPerQuarter);
    midi.addTrack (track);
    return FileReplacing::replaceWithStream (file, [&midi] (juce::OutputStream& out) { return midi.writeTo (out, 1); });
}
} // namespace norvo::ScriptingObjects
