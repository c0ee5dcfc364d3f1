#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace norvo
{

/** A multi-track MIDI sequence in ticks of 960 per quarter, with a time signature, a normalised
    loop range and a current track that is played, listed and rewritten.

    Readers of the tracks and indices take the lock for reading (the audio thread only tries it);
    loading and rewriting build the new tracks aside and swap them in under the write lock.
*/
class NorvoMidiSequence : public juce::ReferenceCountedObject,
                          public RestorableObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<NorvoMidiSequence>;

    static constexpr int TicksPerQuarter = 960;

    /** The last tick a written MIDI file holds: its delta times are variable-length numbers of
        at most four bytes (28 bits), and with no tick past this one no delta is either. */
    static constexpr int lastWritableTick = 0x0fffffff;

    /** Stored data larger than this when unpacked is refused. */
    static constexpr size_t maxMidiFileBytes = 64 * 1024 * 1024;

    enum TimestampFormat
    {
        Samples = 0,
        Ticks = 1,
        SequenceDefault = 2
    };

    struct TimeSignature : public RestorableObject
    {
        /** Kept in 1 .. maxNominator beats and a denominator of 1 .. maxDenominator, a power of
            two: a zero numerator or a huge shift would make every length meaningless.
        */
        static constexpr double maxNominator = 64.0;
        static constexpr double maxDenominator = 128.0;

        juce::ValueTree exportAsValueTree() const override;

        /** Missing keys give the defaults; a loop start above the end is moved to it. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        double getNumQuarters() const noexcept { return numBars / denominator * 4.0 * nominator; }

        /** The smallest loop range: one beat unit of one bar, 0 without bars. */
        double getMinimumLoopStep() const noexcept;

        /** Brings numerator, denominator, bars and loop range into their ranges. */
        void sanitise() noexcept;

        static double limitNominator (double n) noexcept;
        static double limitDenominator (double d) noexcept;

        double numBars = 0.0;
        double nominator = 4.0;
        double denominator = 4.0;
        double tempo = 120.0;
        double loopStart = 0.0;
        double loopEnd = 1.0;
    };

    NorvoMidiSequence();
    ~NorvoMidiSequence() override;

    double getLengthInQuarters() const;
    double getLengthInTicks() const;

    /** Samples of one quarter; a tempo of 0 counts as 120 BPM. */
    static double getSamplesPerQuarter (double bpm, double sampleRate) noexcept;

    /** The current track as events: notes with a matched note-off (both with the same id, note-on
        first), controllers and pitch bends. With allChannelMessages, aftertouch and program
        changes are listed too, so a rewrite from the list keeps them.
    */
    juce::Array<NorvoEvent> getEventList (double sampleRate, double bpm, TimestampFormat format,
                                          bool allChannelMessages = false) const;

    /** Replaces the current track by the events (appends one at or past the end). The list's
        channels of 0 become 1, and note-offs take their note-on's transposition.
    */
    void writeEventsToCurrentTrack (juce::Array<NorvoEvent>& events, TimestampFormat format, double bpm, double sampleRate);

    /** The same for the track of the index, or the current one for -1. */
    void writeEventsToTrack (int trackIndex, juce::Array<NorvoEvent>& events, TimestampFormat format, double bpm,
                             double sampleRate);

    void setCurrentTrackIndex (int index);

    /** Appends an empty track and makes it the current one, with nothing played in it yet. */
    void createEmptyTrack();

    /** Drops every track but the current one, which becomes track 0 with nothing played in it
        yet. False, and nothing changed, when there is no current track. */
    bool keepOnlyCurrentTrack();

    /** The notes of the current track as rectangles that never overlap: x and width in parts of
        the length, y = (127 - note) / 128, height 1/128; scaled by the target's width and height
        when both are above 0 (its position is not used). Empty for a sequence of length 0. */
    juce::RectangleList<float> getNoteRectangles (juce::Rectangle<float> target) const;

    /** The same for a caller that holds the lock. */
    void setCurrentTrackIndexUnlocked (int index);
    int getCurrentTrackIndex() const noexcept { return currentTrackIndex.load(); }
    int getNumTracks() const;

    /** Fills signature and tracks from a standard MIDI file; one whose events lie past the last
        position an event can hold is refused with the reason, and the sequence stays as it was. */
    juce::Result loadFrom (const juce::MidiFile& file);

    /** Reads the bytes of a standard MIDI file and loads it; a file that is cut short or no MIDI
        file at all is refused with the reason, and the sequence stays as it was.
    */
    juce::Result loadFromMidiFileData (const juce::MemoryBlock& data);

    /** Whether the bytes hold a MIDI header and every track chunk it announces, whole. The
        dependency's reader drops a chunk that runs past the end without a word, so a cut file
        is checked first: it must be reported, not half loaded. */
    static juce::Result checkMidiFileStructure (const juce::MemoryBlock& data);

    /** Reads a MIDI file whose note-ons are paired with their note-offs in one pass per track: a
        repeated note-on ends the one before it, as the dependency's pairing does, which moves the
        whole track for each and takes minutes for a file of a million note-ons. */
    static bool readMidiFileWithPairs (juce::InputStream& in, juce::MidiFile& file);

    /** The track, sorted by time, with each note-on linked to its note-off in the same one pass. */
    static juce::MidiMessageSequence withPairedNotes (const juce::MidiMessageSequence& sortedTrack);

    /** Copies the signature and fixes the length to it. */
    void setTimeSignature (const TimeSignature& newSignature);

    /** A copy, taken under the lock. */
    TimeSignature getTimeSignature() const;

    /** Under the lock: the signature as it is. */
    const TimeSignature& getTimeSignatureUnlocked() const noexcept { return signature; }

    /** Stores a loop range that keeps start <= end. */
    void setLoopRange (double newStart, double newEnd);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The same, with the reason when the stored data cannot be read; the sequence then stays
        as it was.
    */
    juce::Result restoreFromValueTreeChecked (const juce::ValueTree& v);

    /** The content as a standard MIDI file (type 1, 960 ticks per quarter). Events past
        lastWritableTick are left out, and a note that starts at or before it ends there. */
    juce::MemoryBlock writeMidiFile() const;

    /** Writes the tracks as a standard MIDI file into a new file of the folder (the system's
        temporary folder by default), named after the id made safe for a file name ("temp" when
        nothing is left), with a number in brackets when the name is taken. Each track ends at the
        end of the bars of the signature (at lastWritableTick at the latest), or at its last event
        when that lies later. Returns the file, or a failure when it cannot be written; an event
        past lastWritableTick is refused with its tick, and nothing is written. */
    juce::Result writeToTempFile (juce::File& written, const juce::File& folder = juce::File::getSpecialLocation (juce::File::tempDirectory)) const;

    void setId (const juce::Identifier& newId) { id = newId; }
    juce::Identifier getId() const { return id; }

    void setExplicitLengthInQuarters (double quarters) noexcept { explicitLengthInQuarters = quarters; }
    double getExplicitLengthInQuarters() const noexcept { return explicitLengthInQuarters; }

    int getTimestampFormat() const noexcept { return timestampFormat; }
    void setTimestampFormat (int format) noexcept { timestampFormat = format == Ticks ? Ticks : Samples; }

    SpinReadWriteLock& getLock() const noexcept { return lock; }

    /** Under the lock: the current track, or null. */
    const juce::MidiMessageSequence* getCurrentTrackUnlocked() const noexcept;

    /** Under the lock: the lengths. */
    double getLengthInTicksUnlocked() const noexcept;
    double getLengthInQuartersUnlocked() const noexcept;

    int getLastPlayedIndex() const noexcept { return lastPlayedIndex.load(); }
    void setLastPlayedIndex (int index) noexcept { lastPlayedIndex.store (index); }

private:
    int timestampFormat = Samples;
    TimeSignature signature;
    mutable SpinReadWriteLock lock { true };
    juce::Identifier id;
    juce::OwnedArray<juce::MidiMessageSequence> tracks;
    std::atomic<int> currentTrackIndex { 0 };
    std::atomic<int> lastPlayedIndex { -1 };
    double explicitLengthInQuarters = -1.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NorvoMidiSequence)
};

} // namespace norvo
