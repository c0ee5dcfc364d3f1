/*
 * Plays single-cycle tables by moving a phase through one table of the current sound, and copies
 * the chosen table for waveform displays. A WavetableSound cuts a sample buffer into equal tables
 * once, when it is made. Voices read the synth's atomic table position at the start of each
 * rendered stretch, so a change made on another thread is heard from the next one on. Bank files
 * are only read into names and trees here, while setWavetables swaps the playing sounds under the
 * audio lock and then tells the displays.
 */
#include "engine/modules/synths/WavetableSynth.h"

#include "base/TextCipher.h"
#include "base/ValueTreeReader.h"
#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

WavetableSound::WavetableSound (const juce::AudioSampleBuffer& source, int length, int root, float reversedValue)
    : tableLength (juce::jmax (0, length)), rootNote (root), reversed (reversedValue)
{
    // Integer division drops an incomplete last table: 5000 samples at a length of 2048 give two
    // tables and leave 904 samples out. A length of 0 or less gives no tables.
    numTables = tableLength > 0 ? source.getNumSamples() / tableLength : 0;
    data.setSize (juce::jlimit (1, 2, source.getNumChannels()), juce::jmax (1, numTables * tableLength));
    data.clear();

    for (int c = 0; c < juce::jmin (data.getNumChannels(), source.getNumChannels()); ++c)
        data.copyFrom (c, 0, source, c, 0, numTables * tableLength);

    for (int t = 0; t < numTables; ++t)
    {
        float peak = 0.0f;

        // The peak covers both channels, so a display of the first channel stays below full height
        // where the second one is louder.
        for (int c = 0; c < data.getNumChannels(); ++c)
            peak = juce::jmax (peak, data.getMagnitude (c, t * tableLength, tableLength));

        peaks.add (peak);
    }
}

//==============================================================================
namespace
{
constexpr AttributeSpec attributes[] = {
    { &SynthKeys::TableIndexValue, "Table Index", 0.0f, 1.0f, 0.0f, 0 },
};

// Keeps one row for each parameter this class adds; a parameter without a row would be neither
// exported nor restored.
static_assert ((int) std::size (attributes)
               == WavetableSynth::numWavetableSynthParameters - (int) WavetableSynth::TableIndexValue);

class WavetableVoice : public ModulatorSynthVoice
{
public:
    WavetableVoice (WavetableSynth& s) : ModulatorSynthVoice (s), synth (s) {}

    // Audio thread.
    void calculateBlock (int startSample, int numSamples) override
    {
        auto* sound = dynamic_cast<WavetableSound*> (getCurrentSound());

        if (sound == nullptr || sound->getNumTables() == 0 || getSampleRate() <= 0.0)
            return;

        // Five tables at a position of 0.6 give 2.4, so table 2 plays. There is no blending
        // between neighbouring tables.
        const int table = juce::roundToInt (synth.getTableIndexValue() * (float) (sound->getNumTables() - 1));
        const double hertz = juce::MidiMessage::getMidiNoteInHertz (getCurrentlyPlayingNote());
        // Table samples per output sample before modulation: note 69 is 440 Hz, and 440 * 2048 /
        // 44100 is about 20.4 for a table of 2048 samples at 44.1 kHz. The sound's root note takes
        // no part in it.
        constantUptimeDelta = hertz * (double) sound->getTableLength() / getSampleRate();

        const auto& data = sound->getData();
        const int length = sound->getTableLength();
        const int offset = juce::jlimit (0, sound->getNumTables() - 1, table) * length;
        const float* tableL = data.getReadPointer (0, offset);
        const float* tableR = data.getReadPointer (sound->isStereo() ? 1 : 0, offset);

        auto* left = voiceBuffer.getWritePointer (0, startSample);
        auto* right = voiceBuffer.getWritePointer (1, startSample);
        const double tableLength = (double) length;
        const float* pitchValues = getPitchValues();
        const double constantPitch = getConstantPitchFactor();
        const double scriptPitchValue = getScriptPitchValue();

        for (int i = 0; i < numSamples; ++i)
        {
            // The phase stays within the table, so no division is needed per sample.
            const int i0 = (int) voiceUptime;
            // The last sample blends into the first of the same table, not into the table that
            // follows it in the buffer.
            const int i1 = i0 + 1 < length ? i0 + 1 : 0;
            const float alpha = (float) (voiceUptime - (double) i0);

            left[i] = tableL[i0] + alpha * (tableL[i1] - tableL[i0]);
            right[i] = tableR[i0] + alpha * (tableR[i1] - tableR[i0]);

            uptimeDelta = constantUptimeDelta * (pitchValues != nullptr ? (double) pitchValues[startSample + i] * scriptPitchValue : constantPitch);
            voiceUptime += uptimeDelta;

            // A loop and not a single subtraction, since at a high pitch one step can be longer
            // than the whole table.
            while (voiceUptime >= tableLength)
                voiceUptime -= tableLength;

            if (voiceUptime < 0.0)
                voiceUptime = 0.0;
        }
    }

private:
    WavetableSynth& synth;
};
} // namespace

WavetableSynth::WavetableSynth (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    addAttributes (attributes);
    finishChainSetup();

    for (int i = 0; i < juce::jmin (numVoices, maxVoices); ++i)
        addModulatorSynthVoice (new WavetableVoice (*this));
}

WavetableSynth::~WavetableSynth()
{
    // displays read the tables this synthesiser owns
    stopWaveformUpdates();
}

juce::Identifier WavetableSynth::getType() const
{
    return SynthTypeIds::WavetableSynth;
}

float WavetableSynth::getAttribute (int index) const
{
    return index == TableIndexValue ? tableIndex.load() : ModulatorSynth::getAttribute (index);
}

void WavetableSynth::setInternalAttribute (int index, float newValue)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (newValue))
        return;

    newValue = limitToRange (index, newValue);

    if (index == TableIndexValue)
    {
        tableIndex.store (juce::jlimit (0.0f, 1.0f, newValue));
        triggerWaveformUpdate();
    }
    else
        ModulatorSynth::setInternalAttribute (index, newValue);
}

juce::ValueTree WavetableSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void WavetableSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

namespace
{
const juce::Identifier bankType ("WavetableBank");
const juce::Identifier bankProduct ("ProductName");
const juce::Identifier bankEnciphered ("Enciphered");
const juce::Identifier tableType ("Wavetable");
const juce::Identifier tableName ("ID");
} // namespace

juce::Array<WavetableSynth::BankEntry> WavetableSynth::readBankNames (juce::InputStream& input, const juce::String& productName,
                                                                      const juce::String& key)
{
    juce::String error;
    const auto bank = ValueTreeReader::read (input, error);
    juce::Array<BankEntry> entries;

    if (! bank.hasType (bankType))
        return entries;

    const auto stored = bank[bankProduct].toString();
    // An enciphered name needs a key: the cipher would read an empty one as a zero byte.
    const auto product = ! (bool) bank[bankEnciphered] ? stored : (key.isEmpty() ? juce::String() : TextCipher::decrypt (stored, key));

    // An empty name is refused before the comparison, so an enciphered bank read without a key
    // cannot match a caller whose product name is empty too.
    if (product.isEmpty() || product != productName)
        return entries;

    for (const auto& table : bank)
        if (table.hasType (tableType))
            entries.add ({ table[tableName].toString(), table });

    return entries;
}

void WavetableSynth::setWavetables (const juce::ReferenceCountedArray<WavetableSound>& newSounds)
{
    ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);

    // calculateBlock reads at the phase before it wraps it, so a voice that went on from a longer
    // old table would read past the end of a shorter new one. The voices are therefore stopped and
    // reset before the sounds change.
    killAllVoices();

    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*> (v)->resetVoice();

    clearSounds();

    for (auto* s : newSounds)
        addSound (s);

    triggerWaveformUpdate();
}

float WavetableSynth::getDisplayTablePosition() const noexcept
{
    return tableIndex.load();
}

float WavetableSynth::getReversed() const noexcept
{
    auto* first = dynamic_cast<WavetableSound*> (sounds.getFirst().get());
    return first != nullptr ? first->getReversed() : 0.0f;
}

WavetableSynth::DisplayData WavetableSynth::getDisplayData() const
{
    DisplayData d;
    {
        const juce::ScopedLock sl (lock);

        for (const auto& s : sounds)
            d.sounds.add (dynamic_cast<WavetableSound*> (s));
    }

    const auto t = getDisplayTablePosition();
    const auto r = d.sounds.isEmpty() || d.sounds.getFirst() == nullptr ? 0.0f : d.sounds.getFirst()->getReversed();
    // With r = 0 this is t, with r = 1 it is 1 - t: a position of 0.25 shows at 0.75 for a
    // reversed bank.
    d.position = (1.0f - r) * t + (1.0f - t) * r;
    return d;
}

bool WavetableSynth::getWaveformTableValues (int displayIndex, float const** table, int& numValues, float& normalise)
{
    *table = nullptr;
    // The outputs are set before the first early return, so a display that asks while there is no
    // table gets a null pointer and a count of 0.
    numValues = 0;
    normalise = 1.0f;

    if (displayIndex != 0)
        return false;

    const auto d = getDisplayData();
    const WavetableSound::Ptr sound = d.sounds.isEmpty() ? nullptr : d.sounds.getFirst();

    if (sound == nullptr || sound->getNumTables() == 0 || sound->getTableLength() == 0)
        return false;

    const int length = sound->getTableLength();
    // The table the voices play; a reversed bank only turns the waterfall's order around.
    const auto position = getDisplayTablePosition();
    const int t = juce::jlimit (0, sound->getNumTables() - 1, juce::roundToInt (position * (float) (sound->getNumTables() - 1)));
    const auto* source = sound->getData().getReadPointer (0, t * length);
    // The copy lives in a member, so the pointer handed out holds until the next call assigns it
    // again, even if the sound is released in between.
    displayTable.assign (source, source + length);

    const auto peak = sound->getPeak (t);
    *table = displayTable.data();
    numValues = length;
    // A silent table has a peak of 0 and keeps the factor 1 instead of dividing by zero; a peak of
    // 0.5 gives 2.
    normalise = peak > 0.0f ? 1.0f / peak : 1.0f;
    return false;
}

} // namespace norvo
