#pragma once

#include "base/SaturatingCast.h"
#include "engine/core/controller/MPEListenerList.h"
#include "engine/data/SliderCountHandOver.h"
#include "engine/modules/midi/HardcodedScriptProcessor.h"

#include <array>

namespace norvo
{

/** Turns the held keys into a timed sequence of generated notes: one step per timer firing,
    each step the next key (or all keys in chord mode) shifted by octaves and by the step's
    semitone offset, with the step's velocity and length from three slider packs.

    The key lists belong to the audio thread: control, MPE and bypass changes from other
    threads are handed over and applied before the next event.
*/
class Arpeggiator : public HardcodedScriptProcessor,
                    public MPEListenerList::Listener
{
public:
    enum ControlIndex
    {
        BypassButton = 0,
        ResetButton,
        NumStepSlider,
        StepReset,
        StepSkipSlider,
        SortKeysButton,
        SpeedKnob,
        SequenceComboBox,
        OctaveRange,
        Shuffle,
        CurrentValue,
        EnableTie,
        PackBackground,
        SemiToneSliderPack,
        VelocitySliderPack,
        LengthSliderPack,
        ChannelSelector,
        OutputChannelSelector,
        MPEStartChannel,
        MPEEndChannel,
        Hold,
        numInteractiveControls
    };

    enum Mode
    {
        Up = 1,
        Down,
        UpDown,
        DownUp,
        Random,
        Chords
    };

    /** Keys times the five octave copies the range can ask for. */
    static constexpr int maxSequenceEntries = 128 * 5;

    Arpeggiator (ProcessorModelHost* host, const juce::String& id);
    ~Arpeggiator() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Arpeggiator"; }
    juce::String getDescription() const override { return "A arpeggiator module"; }

    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onTimer (int offsetInBuffer) override;
    void onControl (int controlIndex, float newValue) override;
    void onAllNotesOff() override;

    /** Audio thread: applies the handed-over changes first. */
    void processNorvoEvent (NorvoEvent& e) override;

    void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification) override;

    /** From the MPE data; handed to the audio thread. */
    void mpeModeChanged (bool isOn) override;

    bool isPlaying() const noexcept { return playing; }

private:
    using KeyEntry = juce::uint16;

    // A list that never allocates, for the audio thread.
    template <int Capacity>
    struct KeyList
    {
        int size() const noexcept { return num; }
        bool isEmpty() const noexcept { return num == 0; }
        void clear() noexcept { num = 0; }
        void add (KeyEntry e) noexcept
        {
            if (num < Capacity)
                items[(size_t) num++] = e;
        }
        KeyEntry operator[] (int i) const noexcept { return juce::isPositiveAndBelow (i, num) ? items[(size_t) i] : KeyEntry(); }
        int indexOfNote (int note) const noexcept;
        void removeFirstNote (int note) noexcept;
        void sortByNote() noexcept;
        const KeyEntry* begin() const noexcept { return items.data(); }
        const KeyEntry* end() const noexcept { return items.data() + num; }

        std::array<KeyEntry, (size_t) Capacity> items {};
        int num = 0;
    };

    template <int Capacity>
    struct IdList
    {
        void add (juce::uint16 id) noexcept
        {
            if (num < Capacity)
                items[(size_t) num++] = id;
        }
        void clear() noexcept { num = 0; }
        const juce::uint16* begin() const noexcept { return items.data(); }
        const juce::uint16* end() const noexcept { return items.data() + num; }

        std::array<juce::uint16, (size_t) Capacity> items {};
        int num = 0;
    };

    static int noteOf (KeyEntry e) noexcept { return e & 0xFF; }
    static int channelOf (KeyEntry e) noexcept { return e >> 8; }
    static KeyEntry makeEntry (int note, int channel) noexcept { return (KeyEntry) ((note & 0xFF) | (channel << 8)); }

    void applyHandedOverChanges();
    void applyControl (int index, float value);
    bool acceptsChannel (int channel) const noexcept;

    void playStep();
    void startNotes();
    int sendNoteOn (KeyEntry entry);
    bool nextStepIsRest() const;
    void stopSequence();
    void rewind();
    void rewindDirection();
    void reset (bool requestNotesOff);
    void endIdsAfter (int delayInSamples);

    float packValue (int control, int index) const;
    void showStepInPacks();

    int control (int index) const noexcept { return saturatingCast<int> (getControlValue (index)); }

    // A knob set from outside past its range reads as the nearest end: the step and octave walks
    // would otherwise overflow or run on.
    int control (int index, int lowest, int highest) const noexcept { return juce::jlimit (lowest, highest, control (index)); }

    bool consumeInput = true;
    bool mpeEnabled = false;
    int inputChannel = 0;
    int outputChannel = 0;
    double stepSeconds = 1.0;
    const double minStepSeconds = 0.04;
    int minNoteSamples = 0;

    KeyList<128> heldKeys, sortedKeys, latchedKeys;
    KeyList<maxSequenceEntries> sequence, sortedSequence;
    IdList<maxSequenceEntries> pendingNoteIds, chordJoinIds;
    juce::uint16 noteIdStart = 0, noteIdEnd = 0;

    int sequenceIndex = 0;
    int direction = 1;
    int mode = Up;
    bool randomMode = false;
    int step = 0;
    int stepResetCounter = 0;
    KeyEntry currentEntry = 0xFFFF;
    int velocity = 0;
    int lengthSamples = 0;
    bool playing = false;
    bool tied = false;
    bool shufflePhase = false;
    juce::Random random;
    double chordStartTime = 0.0;
    bool hold = false;
    int mpeStartChannel = 2, mpeEndChannel = 16;
    std::array<juce::uint8, 17> pressure {};
    std::array<juce::uint8, 17> slide {};
    std::array<int, 17> glide {};

    // Changes from other threads, taken by the audio thread before its next event.
    std::atomic<juce::uint32> pendingControls { 0 };
    std::atomic<int> pendingMpeMode { -1 };
    std::atomic<bool> pendingBypassReset { false };

    // Last, so that it goes first: its resize reads the packs.
    SliderCountHandOver stepCount;
};

} // namespace norvo
