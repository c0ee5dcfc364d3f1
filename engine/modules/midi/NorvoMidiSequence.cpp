/*
 * Holds MIDI tracks with a time signature and converts them to and from event lists, MIDI files
 * and value trees. Loading checks the raw bytes, parses them, pairs each note-on with its
 * note-off, rescales times to TicksPerQuarter and then swaps the finished tracks in. A read-write
 * lock guards the tracks and the signature, while the current track and the last played index are
 * atomics. Methods ending in Unlocked expect the caller to hold that lock. New tracks are prepared
 * before the write lock is taken, which keeps the time readers wait short.
 */
#include "engine/modules/midi/NorvoMidiSequence.h"

#include "codec/zstd/ZCompressor.h"
#include "base/Base64Text.h"
#include "base/ContainedPath.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/modules/midi/MidiKeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace norvo
{

namespace
{
// Puts the first byte highest, so the bytes 01 E0 give 480. Four bytes are the most that fit, and
// the caller has to make sure that they lie inside the buffer.
juce::uint32 readBigEndian (const juce::uint8* d, int numBytes) noexcept
{
    juce::uint32 v = 0;

    for (int i = 0; i < numBytes; ++i)
        v = (v << 8) | d[i];

    return v;
}

// Cuts a time down to a whole number in the range an event position can hold. The negated
// comparison also sends NaN to 0, which a plain t <= 0.0 would let through to the integer cast.
int clampTicks (double t) noexcept
{
    if (! (t > 0.0))
        return 0;

    return t >= (double) NorvoEvent::positionMask ? (int) NorvoEvent::positionMask : (int) t;
}

// Whether the writer's rounding puts a time past the last tick a file holds.
bool isPastLastWritableTick (double t) noexcept
{
    return t >= (double) NorvoMidiSequence::lastWritableTick + 0.5;
}

// The events up to the last tick a file holds; a note that starts there or earlier ends there at
// the latest, so none is left without its note-off.
juce::MidiMessageSequence writablePart (const juce::MidiMessageSequence& track)
{
    juce::MidiMessageSequence part, endings;

    for (const auto* e : track)
    {
        if (isPastLastWritableTick (e->message.getTimeStamp()))
            continue;

        part.addEvent (e->message);

        // The note-off itself is skipped by the check above when the loop reaches it, so a copy
        // moved to the last writable tick takes its place.
        if (e->noteOffObject != nullptr && isPastLastWritableTick (e->noteOffObject->message.getTimeStamp()))
            endings.addEvent (e->noteOffObject->message.withTimeStamp (NorvoMidiSequence::lastWritableTick));
    }

    // Added last, they come after every kept event without a search for their place.
    part.addSequence (endings, 0.0);
    return part;
}
} // namespace

// Walks the chunk lengths without parsing events, so a file whose header or tracks claim more
// bytes than exist is refused before the parser sees it. Chunk names other than the header's are
// not compared.
juce::Result NorvoMidiSequence::checkMidiFileStructure (const juce::MemoryBlock& data)
{
    const auto* d = static_cast<const juce::uint8*> (data.getData());
    const size_t size = data.getSize();

    if (size < 14 || std::memcmp (d, "MThd", 4) != 0 || readBigEndian (d + 4, 4) < 6)
        return juce::Result::fail ("not a standard MIDI file");

    const size_t headerSize = 8 + (size_t) readBigEndian (d + 4, 4);
    const auto numTracks = readBigEndian (d + 10, 2);

    if (headerSize > size)
        return juce::Result::fail ("the MIDI file is truncated");

    size_t position = headerSize;

    for (juce::uint32 t = 0; t < numTracks; ++t)
    {
        if (position + 8 > size)
            return juce::Result::fail ("the MIDI file is truncated");

        const size_t chunkSize = readBigEndian (d + position + 4, 4);
        position += 8;

        // Compared with the remaining bytes instead of adding to the position, so a huge length
        // cannot wrap around. The check above guarantees that position is at most size here.
        if (chunkSize > size - position)
            return juce::Result::fail ("the MIDI file is truncated");

        position += chunkSize;
    }

    return juce::Result::ok();
}

// Copies a track and links each note-on to the next note-off of the same channel and key. The
// input must be in time order, since the open notes are tracked in one pass. A note-on that never
// meets a note-off keeps a null noteOffObject, and getEventList and getNoteRectangles skip it.
juce::MidiMessageSequence NorvoMidiSequence::withPairedNotes (const juce::MidiMessageSequence& sortedTrack)
{
    juce::MidiMessageSequence result;
    std::array<juce::MidiMessageSequence::MidiEventHolder*, 16 * 128> open {};

    for (const auto* e : sortedTrack)
    {
        const auto& m = e->message;
        // One slot per channel and key: key 60 is slot 60 on channel 1 and slot 188 on channel 2.
        // Other messages get -1 and are only copied.
        const int key = m.isNoteOnOrOff() ? (m.getChannel() - 1) * 128 + m.getNoteNumber() : -1;

        if (key >= 0 && m.isNoteOn())
        {
            // A key struck again while still open first gets a note-off at the time of the new
            // note-on. With note-ons at 0 and 100 and one note-off at 200, the result is two
            // notes, 0 to 100 and 100 to 200.
            if (auto* before = open[(size_t) key])
                before->noteOffObject = result.addEvent (juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber()).withTimeStamp (m.getTimeStamp()));

            open[(size_t) key] = result.addEvent (m);
            continue;
        }

        auto* added = result.addEvent (m);

        if (key >= 0 && m.isNoteOff() && open[(size_t) key] != nullptr)
        {
            open[(size_t) key]->noteOffObject = added;
            open[(size_t) key] = nullptr;
        }
    }

    return result;
}

// Reads with JUCE's own note-off matching switched off and pairs the notes here instead. The
// target file is replaced only after a successful read, so it keeps its content on failure.
bool NorvoMidiSequence::readMidiFileWithPairs (juce::InputStream& in, juce::MidiFile& file)
{
    juce::MidiFile read;

    if (! read.readFrom (in, false))
        return false;

    juce::MidiFile paired;
    const auto format = read.getTimeFormat();

    // A negative format packs frames per second and ticks per frame into one number. For example,
    // -6360 shifted right by 8 gives -25, so 25 frames, and its low byte gives 40 ticks.
    if (format >= 0)
        paired.setTicksPerQuarterNote (format);
    else
        paired.setSmpteTimeFormat (-(format >> 8), format & 0xff);

    for (int i = 0; i < read.getNumTracks(); ++i)
        paired.addTrack (withPairedNotes (*read.getTrack (i)));

    file = std::move (paired);
    return true;
}

//==============================================================================
juce::ValueTree NorvoMidiSequence::TimeSignature::exportAsValueTree() const
{
    juce::ValueTree v (SequenceKeys::TimeSignature);
    v.setProperty (SequenceKeys::NumBars, numBars, nullptr);
    v.setProperty (SequenceKeys::Nominator, nominator, nullptr);
    v.setProperty (SequenceKeys::Denominator, denominator, nullptr);
    v.setProperty (SequenceKeys::LoopStart, loopStart, nullptr);
    v.setProperty (SequenceKeys::LoopEnd, loopEnd, nullptr);
    v.setProperty (SequenceKeys::Tempo, tempo, nullptr);
    return v;
}

// Missing properties fall back to 4/4, 120 BPM, no bars and the full loop range. Stored values are
// not trusted: a start of 0.9 with an end of 0.4 leaves both at 0.4, and sanitise then limits the
// rest.
void NorvoMidiSequence::TimeSignature::restoreFromValueTree (const juce::ValueTree& v)
{
    numBars = (double) v.getProperty (SequenceKeys::NumBars, 0.0);
    nominator = (double) v.getProperty (SequenceKeys::Nominator, 4.0);
    denominator = (double) v.getProperty (SequenceKeys::Denominator, 4.0);

    loopStart = (double) v.getProperty (SequenceKeys::LoopStart, 0.0);

    if (loopStart > loopEnd)
        loopEnd = loopStart;

    loopEnd = (double) v.getProperty (SequenceKeys::LoopEnd, 1.0);

    if (loopEnd < loopStart)
        loopStart = loopEnd;

    tempo = (double) v.getProperty (SequenceKeys::Tempo, 120.0);
    sanitise();
}

// Rounds to a whole number of at least 1, so divisions by the nominator elsewhere cannot hit zero.
// NaN and infinity become 4.
double NorvoMidiSequence::TimeSignature::limitNominator (double n) noexcept
{
    return std::isfinite (n) ? juce::jlimit (1.0, maxNominator, std::round (n)) : 4.0;
}

// Values below 1 and non-finite ones become 4, which also keeps log2 away from zero and negative
// input. A 7 has a log2 of about 2.8, is floored to 2 and ends as 4.
double NorvoMidiSequence::TimeSignature::limitDenominator (double d) noexcept
{
    if (! std::isfinite (d) || d < 1.0)
        return 4.0;

    // The nearest power of two at or below.
    return juce::jmin (maxDenominator, std::exp2 (std::floor (std::log2 (d))));
}

// Brings every field into its range after values arrive from outside. The finite checks come first
// because clamping does not reliably remove NaN.
void NorvoMidiSequence::TimeSignature::sanitise() noexcept
{
    nominator = limitNominator (nominator);
    denominator = limitDenominator (denominator);
    numBars = std::isfinite (numBars) ? juce::jmax (0.0, numBars) : 0.0;
    tempo = std::isfinite (tempo) ? juce::jlimit (1.0, 1000.0, tempo) : 120.0;
    loopStart = std::isfinite (loopStart) ? juce::jlimit (0.0, 1.0, loopStart) : 0.0;
    loopEnd = std::isfinite (loopEnd) ? juce::jlimit (0.0, 1.0, loopEnd) : 1.0;

    // Runs after both ends are clamped, and the end wins: a range of 0.8 to 0.3 becomes an empty
    // loop at 0.3.
    if (loopStart > loopEnd)
        loopStart = loopEnd;
}

// The step is a fraction of the whole length, so 4 bars in 4/4 give 1 / 16 = 0.0625. Zero means
// that there are no bars to divide.
double NorvoMidiSequence::TimeSignature::getMinimumLoopStep() const noexcept
{
    const double units = numBars * denominator;
    return units > 0.0 && std::isfinite (units) ? 1.0 / units : 0.0;
}

//==============================================================================
NorvoMidiSequence::NorvoMidiSequence() = default;

NorvoMidiSequence::~NorvoMidiSequence()
{
    // Weak references have to turn null before the members are destroyed, or a holder could still
    // reach a half-destroyed sequence.
    masterReference.clear();
}

// At 120 BPM a quarter lasts half a second, which is 24000 samples at 48000 Hz.
double NorvoMidiSequence::getSamplesPerQuarter (double bpm, double sampleRate) noexcept
{
    return TempoSyncer::getSecondsPerQuarter (bpm) * sampleRate;
}

// An explicit length comes first, then the bars of the signature, then the end of the first track.
// The value -1.0 marks the explicit length as unset, so an explicit 0 still counts as a length.
double NorvoMidiSequence::getLengthInQuartersUnlocked() const noexcept
{
    if (explicitLengthInQuarters != -1.0)
        return explicitLengthInQuarters;

    if (signature.numBars != 0.0)
        return signature.getNumQuarters();

    if (auto* first = tracks.getFirst())
        return first->getEndTime() / (double) TicksPerQuarter;

    return 0.0;
}

// Follows the same priority, but without an explicit length or bars it takes the latest end of all
// tracks.
double NorvoMidiSequence::getLengthInTicksUnlocked() const noexcept
{
    if (explicitLengthInQuarters != -1.0 || signature.numBars != 0.0)
        return getLengthInQuartersUnlocked() * (double) TicksPerQuarter;

    double end = 0.0;

    for (auto* t : tracks)
        end = juce::jmax (end, t->getEndTime());

    return end;
}

double NorvoMidiSequence::getLengthInQuarters() const
{
    const SpinReadWriteLock::ReadScope sl (lock);
    return getLengthInQuartersUnlocked();
}

double NorvoMidiSequence::getLengthInTicks() const
{
    const SpinReadWriteLock::ReadScope sl (lock);
    return getLengthInTicksUnlocked();
}

int NorvoMidiSequence::getNumTracks() const
{
    const SpinReadWriteLock::ReadScope sl (lock);
    return tracks.size();
}

// The array returns null for an index out of range, so a sequence without tracks needs no check of
// its own here, but callers must test the result.
const juce::MidiMessageSequence* NorvoMidiSequence::getCurrentTrackUnlocked() const noexcept
{
    return tracks[currentTrackIndex.load()];
}

//==============================================================================
juce::Array<NorvoEvent> NorvoMidiSequence::getEventList (double sampleRate, double bpm, TimestampFormat format,
                                                         bool allChannelMessages) const
{
    juce::Array<NorvoEvent> list;
    const SpinReadWriteLock::ReadScope sl (lock);
    const auto* track = getCurrentTrackUnlocked();

    if (track == nullptr)
        return list;

    if (format == SequenceDefault)
        format = (TimestampFormat) timestampFormat;

    const double samplesPerQuarter = getSamplesPerQuarter (bpm, sampleRate);
    const double length = getLengthInTicksUnlocked();

    const auto toStamp = [&] (double ticks) {
        // Stops one tick before the end, so that no event falls on or after the sequence's length.
        // In a sequence of 3840 ticks, a note-off at 3840 is moved to 3839.
        const double t = juce::jmin (ticks, length - 1.0);
        return clampTicks (format == Samples ? t * samplesPerQuarter / (double) TicksPerQuarter : t);
    };

    list.ensureStorageAllocated (track->getNumEvents() * 3 / 2);
    juce::uint16 nextId = 0;

    for (const auto* holder : *track)
    {
        const auto& m = holder->message;

        // Both halves of a note are added from its note-on, so note-offs met on their own are
        // passed over. The shared id ties the two together; being 16 bits wide, it starts again at
        // 0 after 65536 notes.
        if (m.isNoteOn() && holder->noteOffObject != nullptr)
        {
            NorvoEvent on (m), off (holder->noteOffObject->message);
            on.setEventId (nextId);
            off.setEventId (nextId);
            ++nextId;

            const int start = toStamp (m.getTimeStamp());
            const int end = toStamp (holder->noteOffObject->message.getTimeStamp());

            // Notes that shrink to nothing after clamping and conversion to whole positions are
            // left out. Their id has been used up already, so ids in the list can have gaps.
            if (start == end)
                continue;

            on.setTimeStamp (start);
            off.setTimeStamp (end);
            list.add (on, off);
        }
        else if (m.isController() || m.isPitchWheel()
                 || (allChannelMessages && (m.isAftertouch() || m.isChannelPressure() || m.isProgramChange())))
        {
            NorvoEvent e (m);
            e.setTimeStamp (toStamp (m.getTimeStamp()));
            list.add (e);
        }
    }

    if (list.size() > 1)
    {
        struct ByTime
        {
            static int compareElements (const NorvoEvent& a, const NorvoEvent& b) noexcept
            {
                return a.getTimeStamp() < b.getTimeStamp() ? -1 : (a.getTimeStamp() > b.getTimeStamp() ? 1 : 0);
            }
        } sorter;

        // Each note-off was added right behind its note-on, ahead of events that start in between,
        // so the list needs sorting. The stable sort keeps events of equal time in the order they
        // were added.
        list.sort (sorter, true);
    }

    return list;
}

void NorvoMidiSequence::writeEventsToCurrentTrack (juce::Array<NorvoEvent>& events, TimestampFormat format, double bpm,
                                                   double sampleRate)
{
    writeEventsToTrack (-1, events, format, bpm, sampleRate);
}

// Turns the events into a new track and puts it in place of the given one, where -1 means the
// current track. The caller's events are changed on the way: channel 0 becomes 1 and note-offs
// take over a transposition.
void NorvoMidiSequence::writeEventsToTrack (int trackIndex, juce::Array<NorvoEvent>& events, TimestampFormat format,
                                            double bpm, double sampleRate)
{
    if (format == SequenceDefault)
        format = (TimestampFormat) timestampFormat;

    const double samplesPerQuarter = getSamplesPerQuarter (bpm, sampleRate);
    // The locking getter is called here, before the write scope further down opens. The length is
    // therefore the one from before the replacement.
    const double length = getLengthInTicks();
    auto newTrack = std::make_unique<juce::MidiMessageSequence>();

    for (int i = 0; i < events.size(); ++i)
    {
        auto& e = events.getReference (i);

        if (e.isEmpty())
            continue;

        double t = (double) e.getTimeStamp();

        if (format == Samples)
            t = t / samplesPerQuarter * (double) TicksPerQuarter;

        t = (double) clampTicks (t);

        // MIDI channels run from 1 to 16, and withPairedNotes subtracts 1 to find its slot, so a
        // channel of 0 must not get that far.
        if (e.getChannel() == 0)
            e.setChannel (1);

        // The note-off has to carry the same transposition as its note-on. Otherwise the two
        // messages could name different keys and would not be paired below.
        if (e.isNoteOn() && e.getTransposeAmount() != 0)
        {
            for (int j = 0; j < events.size(); ++j)
            {
                auto& off = events.getReference (j);

                if (off.isNoteOff() && off.getEventId() == e.getEventId())
                {
                    off.setTransposeAmount (e.getTransposeAmount());
                    break;
                }
            }
        }

        auto m = e.toMidiMessage();

        if (m.isSysEx())
            continue;

        // A length of 0 means that nothing limits the track yet, so times are kept instead of all
        // being pulled to 0.
        m.setTimeStamp (length == 0.0 ? t : juce::jmin (t, length));
        newTrack->addEvent (m);
    }

    newTrack->sort();
    *newTrack = withPairedNotes (*newTrack);

    const SpinReadWriteLock::WriteScope sl (lock);
    const int index = trackIndex == -1 ? currentTrackIndex.load() : trackIndex;

    // An index outside the list appends the track, which is also how the first track gets into an
    // empty sequence. The replaced track is deleted while the lock is held, so no reader can still
    // be using it.
    if (juce::isPositiveAndBelow (index, tracks.size()))
        tracks.set (index, newTrack.release(), true);
    else
        tracks.add (newTrack.release());
}

void NorvoMidiSequence::createEmptyTrack()
{
    auto* track = new juce::MidiMessageSequence();
    const SpinReadWriteLock::WriteScope sl (lock);
    tracks.add (track);
    // The new track becomes the current one, and -1 clears the play position, which referred to an
    // event of the former track.
    currentTrackIndex.store (tracks.size() - 1);
    lastPlayedIndex.store (-1);
}

bool NorvoMidiSequence::keepOnlyCurrentTrack()
{
    // Declared before the lock so that it is destroyed after it: the other tracks are freed once
    // the lock has been released.
    juce::OwnedArray<juce::MidiMessageSequence> dropped;
    const SpinReadWriteLock::WriteScope sl (lock);
    const int index = currentTrackIndex.load();

    if (! juce::isPositiveAndBelow (index, tracks.size()))
        return false;

    // Detached without being deleted, so the swap below moves only the remaining tracks out and
    // leaves an empty list to add this one to.
    auto* kept = tracks.removeAndReturn (index);
    dropped.swapWith (tracks);
    tracks.add (kept);
    currentTrackIndex.store (0);
    lastPlayedIndex.store (-1);
    return true;
}

// Builds one row per key in a unit square, with key 127 at the top, and scales it to the target's
// width and height at the end. The target's position is not applied, and an empty target leaves
// the rectangles in the unit square.
juce::RectangleList<float> NorvoMidiSequence::getNoteRectangles (juce::Rectangle<float> target) const
{
    juce::RectangleList<float> list;
    const SpinReadWriteLock::ReadScope sl (lock);
    const double length = getLengthInTicksUnlocked();
    const auto* track = getCurrentTrackUnlocked();

    if (length == 0.0 || track == nullptr)
        return list;

    // Notes of two keys lie in rows of their own and never overlap, so overlapping notes are joined
    // key by key: adding every note to the whole list would test it against all notes before it,
    // and a file of a few hundred thousand notes would hold the message thread for minutes.
    std::array<std::vector<juce::Range<float>>, 128> keys;

    for (const auto* e : *track)
    {
        if (! e->message.isNoteOn() || e->noteOffObject == nullptr)
            continue;

        const auto x = (float) (e->message.getTimeStamp() / length);

        // The track is in time order, so no later note can start inside the length either.
        if (x >= 1.0f)
            break;

        const auto w = (float) (e->noteOffObject->message.getTimeStamp() / length) - x;

        if (w > 0.0f)
            keys[(size_t) (e->message.getNoteNumber() & 0x7F)].push_back ({ x, x + w });
    }

    for (size_t key = 0; key < keys.size(); ++key)
    {
        auto& spans = keys[key];
        std::stable_sort (spans.begin(), spans.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        const auto y = (float) (127 - (int) key) / 128.0f;
        const auto addSpan = [&list, y] (juce::Range<float> r) { list.addWithoutMerging ({ r.getStart(), y, r.getLength(), 1.0f / 128.0f }); };

        for (size_t i = 0; i < spans.size();)
        {
            auto joined = spans[i++];

            // Only real overlaps are joined. Spans 0 to 0.25 and 0.2 to 0.5 become 0 to 0.5, while
            // one starting exactly at 0.5 stays a rectangle of its own.
            while (i < spans.size() && spans[i].getStart() < joined.getEnd())
                joined = joined.withEnd (juce::jmax (joined.getEnd(), spans[i++].getEnd()));

            addSpan (joined);
        }
    }

    if (target.getWidth() > 0.0f && target.getHeight() > 0.0f)
        list.transformAll (juce::AffineTransform::scale (target.getWidth(), target.getHeight()));

    return list;
}

void NorvoMidiSequence::setCurrentTrackIndex (int index)
{
    // A read lock is enough, because the track list is only read and both indices are atomic.
    const SpinReadWriteLock::ReadScope sl (lock);
    setCurrentTrackIndexUnlocked (index);
}

// Switches tracks while keeping the play position in time. An index past the last track is
// ignored, and a negative one selects track 0.
void NorvoMidiSequence::setCurrentTrackIndexUnlocked (int index)
{
    if (index >= tracks.size() || index == currentTrackIndex.load())
        return;

    double lastTime = -1.0;
    const int last = lastPlayedIndex.load();

    if (last != -1)
        if (auto* old = getCurrentTrackUnlocked(); old != nullptr && juce::isPositiveAndBelow (last, old->getNumEvents()))
            lastTime = old->getEventTime (last);

    currentTrackIndex.store (juce::jlimit (0, juce::jmax (0, tracks.size() - 1), index));

    // The event index of the old track means nothing in the new one, so it is looked up again by
    // time: after an event at tick 480, the position is the first event at or after 480. If the
    // old index named no event, the position goes to the end of the new track.
    if (last != -1)
        if (auto* t = getCurrentTrackUnlocked())
            lastPlayedIndex.store (lastTime < 0.0 ? t->getNumEvents() : t->getNextIndexAtTime (lastTime));
}

//==============================================================================
juce::Result NorvoMidiSequence::loadFrom (const juce::MidiFile& file)
{
    // Starts from the present signature, so the loop range survives loading a file.
    auto loaded = getTimeSignature();
    juce::MidiMessageSequence tempos, signatures;
    file.findAllTempoEvents (tempos);
    file.findAllTimeSigEvents (signatures);

    for (const auto* holder : tempos)
    {
        const double secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();
        // The last tempo event wins. A duration close to zero would make the division explode, so
        // it is replaced by a large value that the clamp below turns into 1000 BPM.
        const double bpm = secondsPerQuarter > 0.0001 ? 60.0 / secondsPerQuarter : 600000.0;
        loaded.tempo = juce::jlimit (1.0, 1000.0, bpm);
    }

    loaded.nominator = 4.0;
    loaded.denominator = 4.0;

    if (signatures.getNumEvents() > 0)
    {
        const auto& m = signatures.getEventPointer (signatures.getNumEvents() - 1)->message;

        // The first two bytes are read below, so shorter events are passed over and 4/4 stays.
        if (m.getMetaEventLength() >= 2)
        {
            const auto* d = m.getMetaEventData();
            loaded.nominator = TimeSignature::limitNominator ((double) d[0]);
            // The file stores the denominator as a power of two, so 6/8 arrives as 6 and 3, and 2
            // to the power of 3 gives 8. The exponent is capped at 7, which is 128.
            loaded.denominator = TimeSignature::limitDenominator (std::exp2 ((double) juce::jmin (d[1] & 31, 7)));
        }
    }

    const int timeFormat = file.getTimeFormat();
    // Frame-based files have a negative time format and no ticks per quarter, so their times are
    // taken over unscaled.
    const double scale = timeFormat >= 1 ? (double) TicksPerQuarter / (double) timeFormat : 1.0;
    const auto quartersToBars = [&loaded] (double ticks) {
        // Takes ticks and rounds up to whole quarters before converting to bars. In 3/4, an end at
        // 5.2 quarters becomes 6 quarters, and 6 * 4 * 0.25 / 3 gives 2 bars.
        return std::ceil (ticks / (double) TicksPerQuarter) * loaded.denominator * 0.25 / loaded.nominator;
    };

    juce::OwnedArray<juce::MidiMessageSequence> newTracks;

    // The latest end-of-track of all tracks: a shorter track after a longer one would cut the
    // longer one's notes off. Below 0 while none was seen.
    double endOfTracks = -1.0;

    for (int i = 0; i < file.getNumTracks(); ++i)
    {
        auto track = std::make_unique<juce::MidiMessageSequence> (*file.getTrack (i));

        // Delays add up to times no event position holds, and lengths derived from them overflow.
        if (track->getEndTime() * scale > (double) NorvoEvent::positionMask)
            return juce::Result::fail ("the MIDI file's events run past " + juce::String (NorvoEvent::positionMask) + " ticks");

        // Runs backwards so that deleting an event does not shift those still to be visited.
        for (int e = track->getNumEvents(); --e >= 0;)
        {
            auto& m = track->getEventPointer (e)->message;

            if (m.isSysEx())
                track->deleteEvent (e, false);
            else if (m.isMetaEvent())
            {
                if (m.isEndOfTrackMetaEvent())
                    endOfTracks = juce::jmax (endOfTracks, m.getTimeStamp() * scale);

                track->deleteEvent (e, false);
            }
            else if (scale != 1.0)
                m.setTimeStamp (m.getTimeStamp() * scale);
        }

        // Tracks left empty, such as one holding nothing but tempo events, are dropped. Track
        // numbers here can therefore differ from those in the file.
        if (track->getNumEvents() > 0)
        {
            *track = withPairedNotes (*track);
            newTracks.add (track.release());
        }
    }

    double lastEvent = 0.0;

    for (auto* t : newTracks)
        lastEvent = juce::jmax (lastEvent, t->getEndTime());

    // A marker can lie before the last event of another track, so the later of the two sets the
    // length.
    if (endOfTracks >= 0.0)
        loaded.numBars = quartersToBars (juce::jmax (endOfTracks, lastEvent));

    if (loaded.numBars == 0.0)
        loaded.numBars = quartersToBars (lastEvent);

    const SpinReadWriteLock::WriteScope sl (lock);
    // Everything that can fail is done by now, so a refused file leaves the sequence as it was.
    // The former tracks end up in newTracks, which is destroyed after the lock is released.
    tracks.swapWith (newTracks);
    signature = loaded;
    return juce::Result::ok();
}

NorvoMidiSequence::TimeSignature NorvoMidiSequence::getTimeSignature() const
{
    const SpinReadWriteLock::ReadScope sl (lock);
    return signature;
}

// Both values are fractions of the length, so they are limited to 0 to 1, and a start behind the
// end is pulled back to it.
void NorvoMidiSequence::setLoopRange (double newStart, double newEnd)
{
    const SpinReadWriteLock::WriteScope sl (lock);
    signature.loopStart = newStart;
    signature.loopEnd = newEnd;
    signature.sanitise();
}

void NorvoMidiSequence::setTimeSignature (const TimeSignature& newSignature)
{
    const SpinReadWriteLock::WriteScope sl (lock);
    signature.numBars = newSignature.numBars;
    signature.nominator = newSignature.nominator;
    signature.denominator = newSignature.denominator;
    signature.tempo = newSignature.tempo;
    signature.loopStart = newSignature.loopStart;
    signature.loopEnd = newSignature.loopEnd;
    signature.sanitise();

    // From here on the length is fixed in quarters and takes priority over the bars and the track
    // ends. The bars are then derived from it: 6 quarters in 6/8 give 6 * 8 * 0.25 / 6 = 2.
    explicitLengthInQuarters = signature.getNumQuarters();
    signature.numBars = explicitLengthInQuarters * signature.denominator * 0.25 / signature.nominator;
}

//==============================================================================
juce::MemoryBlock NorvoMidiSequence::writeMidiFile() const
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (TicksPerQuarter);

    {
        // Held only while the tracks are copied into the file; the encoding below works on the
        // copies without blocking writers.
        const SpinReadWriteLock::ReadScope sl (lock);

        for (auto* t : tracks)
        {
            // Tracks that are too long are cut here so that an export still succeeds, whereas
            // writeToTempFile refuses them.
            if (isPastLastWritableTick (t->getEndTime()))
                file.addTrack (writablePart (*t));
            else
                file.addTrack (*t);
        }
    }

    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

// Writes the tracks to a new file in the folder and never picks a name that exists. The chosen
// file is returned through written, which may already be set when a later step fails.
juce::Result NorvoMidiSequence::writeToTempFile (juce::File& written, const juce::File& folder) const
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (TicksPerQuarter);

    {
        const SpinReadWriteLock::ReadScope sl (lock);
        // Bars past the last tick a file holds end there.
        const double barsEnd = juce::jmin (signature.getNumQuarters() * TicksPerQuarter, (double) lastWritableTick);

        for (auto* t : tracks)
        {
            juce::MidiMessageSequence copy;

            for (const auto* e : *t)
            {
                const auto time = e->message.getTimeStamp();

                if (isPastLastWritableTick (time))
                    return juce::Result::fail ("The MIDI sequence " + id.toString().quoted() + " cannot be written: an event at tick "
                                               + juce::String ((juce::int64) std::round (time)) + " lies past tick "
                                               + juce::String (lastWritableTick) + ", the last a MIDI file can hold");

                // An end marker taken over from a loaded file would end the track too early.
                if (! e->message.isEndOfTrackMetaEvent())
                    copy.addEvent (e->message);
            }

            // The end marker goes to the end of the bars, so silence after the last note is kept
            // in the file. Events beyond the bars push it further back.
            const double end = juce::jmax (barsEnd, copy.getEndTime());
            copy.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (end));
            file.addTrack (copy);
        }
    }

    // The id comes from a script or a file: it must not lead out of the folder.
    auto name = juce::File::createLegalFileName (id.toString()).trimCharactersAtStart (". ").trimCharactersAtEnd (". ");

    if (name.isEmpty())
        name = "temp";

    // The folder's path rule, not getChildFile: a name starting with "~" stays in the folder.
    const auto inFolder = [&folder] (const juce::String& fileName) {
        juce::File f;
        ContainedPath::resolve (folder, fileName, f, ContainedPath::Access::write);
        return f;
    };

    written = inFolder (name + ".mid");

    // If "a.mid" and "a (2).mid" exist, the result is "a (3).mid". An empty File does not exist,
    // so the loop also ends when no path was resolved, and the check below reports that.
    for (int n = 2; written.exists(); ++n)
        written = inFolder (name + " (" + juce::String (n) + ").mid");

    if (written == juce::File())
        return juce::Result::fail ("The MIDI file " + name.quoted() + " cannot be written in " + folder.getFullPathName().quoted());

    juce::FileOutputStream out (written, 16384);

    if (out.failedToOpen() || ! file.writeTo (out, 1))
        return juce::Result::fail ("The MIDI file " + written.getFullPathName().quoted() + " cannot be written");

    // The stream buffers up to 16384 bytes, so an error in writing the last of them shows in the
    // status only after the flush.
    out.flush();
    return out.getStatus();
}

// Stores the tracks as a compressed MIDI file in base-64 text. The signature goes into a child
// tree, as the loop range and the number of bars have no place in the written file. If compression
// fails, the tree is returned without the data property.
juce::ValueTree NorvoMidiSequence::exportAsValueTree() const
{
    juce::ValueTree v (SequenceKeys::MidiFile);
    v.setProperty (SequenceKeys::ID, id.toString(), nullptr);

    auto data = writeMidiFile();
    zstd::DefaultCompressor compressor;

    if (compressor.compressInplace (data).wasOk())
        v.setProperty (SequenceKeys::Data, Base64Text::encode (data.getData(), data.getSize()), nullptr);

    v.addChild (getTimeSignature().exportAsValueTree(), -1, nullptr);
    return v;
}

juce::Result NorvoMidiSequence::loadFromMidiFileData (const juce::MemoryBlock& data)
{
    if (const auto r = checkMidiFileStructure (data); r.failed())
        return r;

    juce::MidiFile file;
    // The stream reads the block in place without a copy, so data has to outlive it, which it does
    // within this call.
    juce::MemoryInputStream in (data, false);

    if (! readMidiFileWithPairs (in, file))
        return juce::Result::fail ("not a standard MIDI file");

    return loadFrom (file);
}

void NorvoMidiSequence::restoreFromValueTree (const juce::ValueTree& v)
{
    // The result is dropped, so a caller that has to know about a failure uses the checked
    // version.
    restoreFromValueTreeChecked (v);
}

// Undoes the export in reverse: base-64, decompression, MIDI parsing, then id and signature. A
// failure at any of the first three steps returns before the id is touched, and the message names
// the sequence and the step.
juce::Result NorvoMidiSequence::restoreFromValueTreeChecked (const juce::ValueTree& v)
{
    const auto name = v.getProperty (SequenceKeys::ID).toString();
    const auto fail = [&name] (const juce::String& reason) {
        return juce::Result::fail ("The MIDI sequence " + name.quoted() + " cannot be restored: " + reason);
    };

    juce::MemoryBlock data;

    if (! Base64Text::decode (v.getProperty (SequenceKeys::Data).toString(), data))
        return fail ("its data is not valid base-64");

    try
    {
        // The unpacked size is asked for before anything is unpacked, so oversized data is refused
        // without allocating memory for it. The query throws a string for data it cannot read,
        // which is turned into a failed result below.
        if (zstd::getContentSize (data.getData(), data.getSize()) > maxMidiFileBytes)
            return fail ("its data unpacks to more than 64 MB");
    }
    catch (const juce::String&)
    {
        return fail ("its data is not zstd-compressed");
    }

    zstd::DefaultCompressor compressor;

    if (const auto r = compressor.expandInplace (data); r.failed())
        return fail ("its data cannot be unpacked (" + r.getErrorMessage() + ")");

    if (const auto r = loadFromMidiFileData (data); r.failed())
        return fail (r.getErrorMessage());

    // An Identifier must not be empty, so a tree without a name leaves the present id in place.
    if (name.isNotEmpty())
        id = juce::Identifier (name);

    const auto signatureTree = v.getChildWithName (SequenceKeys::TimeSignature);

    if (signatureTree.isValid())
    {
        TimeSignature restored;
        restored.restoreFromValueTree (signatureTree);
        // Has to follow the loading, which sets a signature of its own from the file. Without a
        // stored child, the one from the file stays.
        setTimeSignature (restored);
    }

    return juce::Result::ok();
}

} // namespace norvo
