#pragma once

#include "engine/data/WaveformBroadcaster.h"
#include "engine/modules/synths/ModulatorSynth.h"

#include <vector>

namespace norvo
{

/** One wavetable of a bank: a run of single-cycle tables of equal length, one or two channels. */
class WavetableSound : public ModulatorSynthSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WavetableSound>;

    /** Table t starts at sample t × tableLength; trailing samples of a shorter table are dropped. */
    WavetableSound (const juce::AudioSampleBuffer& data, int tableLength, int rootNote = 60, float reversed = 0.0f);

    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }

    int getNumTables() const noexcept { return numTables; }
    int getTableLength() const noexcept { return tableLength; }
    bool isStereo() const noexcept { return data.getNumChannels() > 1; }
    float getReversed() const noexcept { return reversed; }
    int getRootNote() const noexcept { return rootNote; }
    float getPeak (int tableIndex) const noexcept { return peaks[tableIndex]; }

    const juce::AudioSampleBuffer& getData() const noexcept { return data; }

private:
    juce::AudioSampleBuffer data;
    int tableLength = 0;
    int numTables = 0;
    int rootNote = 60;
    float reversed = 0.0f;
    juce::Array<float> peaks;
};

/** A sound generator that plays single-cycle tables at the note's pitch. The table position
    attribute picks the table of the current sound; waveform displays show that table of the
    first sound.
*/
class WavetableSynth : public ModulatorSynth, public WaveformBroadcaster
{
public:
    enum Parameters
    {
        TableIndexValue = numModulatorSynthParameters,
        numWavetableSynthParameters
    };

    WavetableSynth (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~WavetableSynth() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Wavetable Synthesiser"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** One wavetable of a bank file: its name first, then what it stores. */
    struct BankEntry
    {
        juce::String name;
        juce::ValueTree data;
    };

    /** The wavetables of a bank file ("wavetables.nwm"), in the bank's order. The bank names the
        product it was made for, enciphered with a key when it is flagged so: a bank of another
        product, an enciphered one read without a key, or data that is no bank gives none. */
    static juce::Array<BankEntry> readBankNames (juce::InputStream& input, const juce::String& productName,
                                                 const juce::String& key);

    /** Replaces the sounds with the bank's wavetables; not on the audio thread. */
    void setWavetables (const juce::ReferenceCountedArray<WavetableSound>& newSounds);

    /** The displayed table position, 0 ... 1: the attribute's value while no voice plays. */
    float getDisplayTablePosition() const noexcept;

    /** The reversed value of the first wavetable, 0 or 1. */
    float getReversed() const noexcept;

    float getTableIndexValue() const noexcept { return tableIndex.load(); }

    /** What a display shows: the sounds (null where a sound is no wavetable) and the table
        position, reversed with the bank. */
    struct DisplayData
    {
        juce::ReferenceCountedArray<WavetableSound> sounds;
        float position = 0.0f;
    };

    /** Copies the sound list under the sound lock, so a bank loaded on another thread cannot
        free a sound while a display reads it. Message thread. */
    DisplayData getDisplayData() const;

    /** The first channel of the first sound's displayed table, copied so that a bank loaded
        meanwhile frees nothing a display reads; normalised to the table's peak. Message thread. */
    bool getWaveformTableValues (int displayIndex, float const** table, int& numValues, float& normalise) override;

private:
    std::vector<float> displayTable;

    std::atomic<float> tableIndex { 0.0f };
};

} // namespace norvo
