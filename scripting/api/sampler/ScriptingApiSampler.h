#pragma once

#include "engine/sampler/SoundSelection.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "norvoscript/ScriptingObject.h"

#include <array>

namespace norvo
{
class ModulatorSampler;
class ProcessorWithScriptingContent;

namespace ScriptingApi
{
/** "Sampler": a script's view of one sampler: its round-robin groups, a selection of its
    sounds and their properties, its attributes, its sample map as JSON or text and its
    playback options. Made for a module that is no sampler, every method gives its default.

    The group methods run in MIDI callbacks on the audio thread: they allocate nothing and take
    no lock. Everything else belongs to the scripting thread; jobs that replace sounds run on the
    sample-loading thread with the voices killed, on copies of the script's values.
*/
class Sampler : public ConstScriptingObject
{
public:
    static constexpr int numPropertyIds = 25;

    Sampler (ProcessorWithScriptingContent* owner, ModulatorSampler* sampler);
    ~Sampler() override;

    juce::Identifier getObjectName() const override { return "Sampler"; }
    bool objectDeleted() const override { return ! linkedSampler->isLinked(); }
    bool objectExists() const override { return linkedSampler->isLinked(); }

    /** The 25 sample properties scripts address by index ("ID" first, "NumQuarters" last). */
    static const std::array<juce::Identifier, numPropertyIds>& getSamplePropertyIds();

    /** The property id at a script's index; the empty identifier outside the list. */
    static juce::Identifier getPropertyId (int index);

    /** A "samplemap" tree with one "sample" child per element of the list, each element's
        properties copied and the mapping defaults added where missing; invalid when the list is
        no array. */
    static juce::ValueTree convertJSONListToSampleMap (const juce::var& list);

    /** The sampler held while the result lives; null once it is gone or going. */
    ScriptingObjects::HeldModuleOf<ModulatorSampler> holdSampler() const;

    /** Calls that block their script (an import, a wait for the audio) do not count the time
        against the script's time-out: this adds it to the owner's interpreter, when it has one. */
    static void extendTimeOut (Processor* owner, int milliseconds);

    //==============================================================================
    // Groups. Audio thread too: no allocation, no lock.

    void enableRoundRobin (bool shouldUseRoundRobin);
    void setActiveGroup (int groupIndex);
    int getActiveRRGroup() const;

    /** Only on the audio thread, for a note-on of this block. False when refused: a negative or
        too high group, round robin on, another thread, or the block's 63 records used up. */
    bool setActiveGroupForEventId (int eventId, int groupIndex);

    /** groupIndex is a group, -1 for all 64, an array of groups or a MIDI list (entries other
        than -1 enable their group). */
    void setMultiGroupIndex (const juce::var& groupIndex, bool enabled);

    /** The same for one note-on only: repeated calls for an event add up in its record. */
    bool setMultiGroupIndexForEventId (int eventId, const juce::var& groupIndex, bool enabled);

    /** The group the note-on of this event id plays: on the audio thread the lowest group its
        first record of the block selects; -1, other threads and events without a record give
        the current group. */
    int getActiveRRGroupForEventId (int eventId) const;

    /** The gain voices of the group's sounds start with: -100 dB and below silence it. -1 is the
        current group. Switches group gains on, also for a group outside the amount. */
    void setRRGroupVolume (int groupIndex, int gainInDecibels);

    /** Initialisation code: walks every sound under the sound lock. */
    void refreshRRMap();
    int getRRGroupsForMessage (int noteNumber, int velocity) const;

    //==============================================================================
    // Sounds.

    void selectSounds (const juce::String& pattern);
    int getNumSelectedSounds() const;
    juce::var createSelection (const juce::String& pattern);
    juce::var createSelectionFromIndexes (const juce::var& indexData);

    /** Sound objects for the sounds whose handle makes the function answer a number other than
        0 (with the handle as "this"); the function runs without the sound lock held. */
    juce::var createSelectionWithFilter (const juce::var& filterFunction);
    juce::var createListFromScriptSelection();
    juce::var getSoundProperty (int propertyIndex, int soundIndex) const;
    void setSoundProperty (int soundIndex, int propertyIndex, const juce::var& newValue);

    /** One job over the sounds selected now; later selections do not change it. */
    void setSoundPropertyForSelection (int propertyIndex, const juce::var& newValue);
    void setSoundPropertyForAllSamples (int propertyIndex, const juce::var& newValue);

    /** The buffers of the selected sound at that index (see the sound object's
        loadIntoBufferArray); void for an index that selects nothing. */
    juce::var loadSampleForAnalysis (int soundIndex) const;

    //==============================================================================
    // Microphone positions and attributes.

    int getNumMicPositions() const;
    juce::String getMicPositionName (int channelIndex) const;

    /** Switches the position of that exact name off (purged) or on in every sound, once the
        sampler's pending loading jobs are done; nothing for an unknown name or a sampler with a
        single position (unless its matrix is static). */
    void purgeMicPosition (const juce::String& micName, bool shouldBePurged);

    /** Purges exactly the sounds of the list (sound objects; anything else is skipped) and
        restores every other sound of the sampler, on the sample-loading thread with the voices
        stopped. Sounds the sampler loads later keep their state. */
    void purgeSampleSelection (const juce::var& selection);
    bool isMicPositionPurged (int micIndex) const;
    bool isNoteNumberMapped (int noteNumber) const;
    void setAttribute (int index, float value);

    /** Tells what shows the sampler and its sound pool to update, asynchronously. */
    void refreshInterface();

    /** The reference texts of the current sample-map pool's maps, sorted. Needs no sampler. */
    juce::var getSampleMapList() const;

    //==============================================================================
    // Sample maps.

    /** Replaces the map with the pooled map of the reference, with the voices killed; a text
        that names nothing (or a file that is not there) keeps the current one. */
    void loadSampleMap (const juce::String& reference);
    bool clearSampleMap();
    void loadSampleMapFromJSON (const juce::var& list);

    /** The text must expand to a sample map: anything else keeps the current map and throws
        the script error that says so. */
    void loadSampleMapFromBase64 (const juce::String& text);
    juce::var getSampleMapAsBase64() const;

    /** Writes the map as XML below the project's sample-map folder (through a temporary file);
        false without sounds, for a path that leaves the folder or when the write fails. */
    bool saveCurrentSampleMap (const juce::String& relativePath) const;

    /** Imports on the calling thread and loads the map with the voices killed: void on success,
        else "Line N: ..." for a syntax error, "No sample content" or "Unknown error" (the current
        map stays). */
    juce::var loadSfzFile (const juce::var& file);

    //==============================================================================
    // Playback options.

    static constexpr double minStretchRatio = 0.0625, maxStretchRatio = 2.0;

    void setTimestretchRatio (double ratio);
    void setTimestretchOptions (const juce::var& options);
    juce::var getTimestretchOptions() const;
    juce::var getReleaseStartOptions() const;

    /** A new record for the map and every stream; a stream list another thread writes keeps the
        old one until the next call. Initialisation code: streams read their release audio. */
    void setReleaseStartOptions (const juce::var& options);

    //==============================================================================
    /** The sample-map properties an audio file states itself, "FileName" last; void when no
        format reads it. A WAV loop counts when its end lies after its start. */
    juce::var parseSampleFile (const juce::var& file) const;

    /** A one-sound map (as text) of an audio waveform's content: its "data" file, absolute, cut
        to "rangeStart" and "rangeEnd" where they are not 0; a map without sounds otherwise. */
    juce::var getAudioWaveformContentAsBase64 (const juce::var& description) const;

private:
    using GroupValues = std::array<int, 128>;

    static juce::File fileFromScriptValue (const juce::var& value);
    static void applyGroupIndex (juce::uint64& bits, const juce::var& groupIndex, bool enabled) noexcept;
    bool sendGroupSelection (ModulatorSampler& s, juce::uint64 bits, int eventId) noexcept;
    juce::var createSoundObjects (const juce::ReferenceCountedArray<ModulatorSamplerSound>& sounds);
    ModulatorSamplerSound* getSelectedSound (int index) const;

    // What the methods read through: a script's audio callback too, while a builder may delete
    // the module on another thread. Its sounds share it.
    const ScriptingObjects::SharedLinkedModule linkedSampler;
    SampleSelection scriptSelection;

    // Audio thread: the values handed to the sampler.
    GroupValues groupValues;

    std::array<juce::int8, 128 * 128> rrMap {};
};
} // namespace ScriptingApi
} // namespace norvo
