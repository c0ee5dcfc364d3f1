#pragma once

#include "engine/data/ComplexDataFactory.h"
#include "norvoscript/ApiClass.h"
#include "norvoscript/ScriptingObject.h"

#include <memory>

namespace norvo
{
class AudioRenderer;
class MainController;
class NorvoJavascriptEngine;

namespace ScriptingApi
{
/** "Engine": the instance as a whole as scripts see it: project information, tempo and time
    conversions, audio settings, voices and memory, macro names, the keyboard and overlay
    messages. The methods run on the calling script's thread and take no lock. */
class Engine : public ScriptingObject,
               public ApiClass
{
public:
    explicit Engine (Processor* owner);
    ~Engine() override;

    juce::Identifier getObjectName() const override;

    juce::var getProjectInfo() const;
    void allNotesOff();
    double getUptime() const;
    double getHostBpm() const;
    void setHostBpm (double bpm);
    double getCpuUsage() const;
    int getNumVoices() const;
    double getMemoryUsage() const;

    static juce::String getTempoName (int index);

    /** The product's name, as "getName" gives it and banks are checked against. */
    static juce::String getProductName();
    double getMilliSecondsForTempo (int index) const;

    double getSamplesForMilliSeconds (double ms) const;
    double getMilliSecondsForSamples (double samples) const;
    double getQuarterBeatsForMilliSeconds (double ms) const;
    double getQuarterBeatsForSamples (double samples) const;
    double getSamplesForQuarterBeats (double quarters) const;
    double getMilliSecondsForQuarterBeats (double quarters) const;
    double getQuarterBeatsForMilliSecondsWithTempo (double ms, double bpm) const;
    double getQuarterBeatsForSamplesWithTempo (double samples, double bpm) const;
    double getSamplesForQuarterBeatsWithTempo (double quarters, double bpm) const;
    double getMilliSecondsForQuarterBeatsWithTempo (double quarters, double bpm) const;

    static double getGainFactorForDecibels (double dB);
    static double getDecibelsForGainFactor (double gain);
    static double getFrequencyForMidiNoteNumber (int noteNumber);
    static double getPitchRatioFromSemitones (double semitones);
    static double getSemitonesFromPitchRatio (double ratio);

    double getSampleRate() const;
    int getBufferSize() const;
    bool setMinimumSampleRate (double rate);
    void setMaximumBlockSize (int size);

    /** The latency the plug-in reports to its host; 0 and no effect outside a plug-in. An
        unchanged value tells nobody. */
    void setLatencySamples (int samples);
    int getLatencySamples() const;

    static juce::String getMidiNoteName (int noteNumber);
    static int getMidiNoteFromName (const juce::String& name);

    juce::String getMacroName (int index) const;
    void setFrontendMacros (const juce::var& names);
    void setKeyColour (int noteNumber, int colour);
    void setLowestKeyToDisplay (int noteNumber);
    void showErrorMessage (const juce::String& message, bool isCritical);
    void showMessage (const juce::String& message);

    /** Steps of the instance's control undo history, which scripts and the interface's controls
        share. undo and redo post the step to the message thread (the history has not changed when
        they return); a step of a transaction named "%SCRIPT_TRANSACTION%" is taken at once. */
    void undo();
    void redo();
    void clearUndoHistory();

    /** Puts a script step into the history and performs it (see ScriptUndoableAction); false
        while the history undoes or redoes, or when the function cannot be called. From an audio
        thread the step is performed later on the message thread. */
    bool performUndoAction (const juce::var& thisObject, const juce::var& undoAction);

    /** A new factory of fixed-layout objects for the layout the description gives; a bad
        description still gives one, whose error text says why it makes nothing. */
    juce::var createFixObjectFactory (const juce::var& layoutData);

    /** The instance's script look-and-feel object, made (and made the instance's) on first use;
        every script module of the instance gets the same one. Asking again clears its error
        latch, as a recompiled onInit does. */
    juce::var createGlobalScriptLookAndFeel();

    /** A script object of the owning module's own data of that kind at the index, made when
        missing; void for a negative index. */
    juce::var createAndRegisterData (ComplexDataType type, int index);

    /** A script object of the data of the kind named ("Table", "SliderPack", "AudioFile",
        "DisplayBuffer") that the module of that id holds at the index; void when there is none. */
    juce::var getComplexDataReference (const juce::String& typeName, const juce::String& moduleId, int index) const;

    /** The owning module's network of that id, made when missing; it becomes the active one. */
    juce::var createDspNetwork (const juce::String& id);

    /** The network of that id of the module with that id, anywhere in the instance; void when
        no module has one. */
    juce::var getDspNetworkReference (const juce::String& processorId, const juce::String& id) const;

    /** A handle of the instance's neural network of that id (taken as text), made when
        missing; an empty id is refused. */
    juce::var createNeuralNetwork (const juce::var& id);

    /** Renders the message holders of the array offline and reports { channels, finished,
        progress } to the function; a new render stops the previous one. Nothing is rendered
        (and the function never called) without events or before the master chain is prepared. */
    void renderAudio (const juce::var& events, const juce::var& callback);

    /** Plays a float buffer, or an array of one or two, through the instance's preview and
        reports (playing, progress) to the function. A rate of 0 or less is the master chain's. */
    void playBuffer (const juce::var& buffers, const juce::var& callback, double sampleRate);

    //==============================================================================
    // The machine, text tools, pools, dialogs and data coding. Off the audio thread.

    /** The names of the wavetables the first wavetable synthesiser can load: the bank's when a
        bank file exists (the current expansion's before the project's), else those of the single
        wavetable files; void without such a synthesiser. */
    juce::var getWavetableList() const;

    /** Opens an http or https address in the browser 300 ms later; other schemes are refused. */
    void openWebsite (const juce::String& url);
    static bool isOpenableWebAddress (const juce::String& url);

    /** Moves the running script's time-out later; a negative or zero amount changes nothing. */
    void extendTimeOut (int milliseconds);

    /** A relative name lives in the project's user-preset folder and may not leave it. */
    void dumpAsJSON (const juce::var& object, const juce::String& fileName);
    juce::var loadFromJSON (const juce::String& fileName);

    /** Whether the text holds a match; false for a pattern that does not compile or a search
        that gave up, with the reason on the caller's console. */
    static bool matchesRegex (const juce::String& text, const juce::String& pattern, const Processor* caller = nullptr);

    /** Every group of every match in one flat list; void without a match, undefined for a
        pattern that does not compile or a search that gave up, with the reason on the caller's
        console. An empty match steps one character on. */
    static juce::var getRegexMatches (const juce::String& text, const juce::String& pattern, const Processor* caller = nullptr);

    static juce::String doubleToString (double value, int digitsAfterComma);
    static juce::String intToHexString (int value);
    double getStringWidth (const juce::String& text, const juce::String& fontName, float fontSize, float fontSpacing) const;

    double getMasterPeakLevel (int channel) const;
    static juce::var getSystemStats();
    double getPreloadProgress() const;
    juce::String getPreloadMessage() const;
    void setAllowDuplicateSamples (bool shouldAllow);
    int isControllerUsedByAutomation (int controllerNumber) const;

    /** Copies of the pooled channels, one buffer each; void when the pool has no such file. */
    juce::var loadAudioFileIntoBufferArray (const juce::String& reference);
    juce::var loadAudioFilesIntoPool() const;

    /** Empties what the project's sample-map or MIDI-file pool has loaded and tells its listeners;
        entries that modules hold stay alive with them. */
    void clearSampleMapPool() const;
    void clearMidiFilePool() const;

    /** Empties the sample-map and MIDI-file pools and reads all their embedded items again,
        telling the listeners of both steps. */
    void rebuildCachedPools() const;

    /** Reads the embedded images whose reference matches the id (a wildcard: "*" is all of
        them) into the project's image pool again and tells its listeners. */
    void loadImageIntoPool (const juce::String& id) const;

    /** Becomes the instance's font on the message thread, where the interface draws. */
    void setGlobalFont (const juce::String& fontName);

    void showMessageBox (const juce::String& title, const juce::String& markdownMessage, int type);

    /** The answer (true for OK) reaches the function later, on the scripting thread. */
    void showYesNoWindow (const juce::String& title, const juce::String& markdownMessage, const juce::var& callback);

    void reloadAllSamples();

    /** The tree of a Base64 text as XML: GZIP, zstd or plain binary trees; "" for anything else. */
    static juce::String decodeBase64ValueTree (const juce::String& text);

    /** The one-line JSON with a closing zero byte, zstd-compressed, as Base64 text; undefined
        when the compressor fails. */
    juce::var compressJSON (const juce::var& value) const;
    static juce::var uncompressJSON (const juce::String& text);

    /** User presets, module states in presets, expansions and the global pitch. Names and
        paths that would leave the preset folder ("..", or separators in a name to save under)
        are refused, and nothing loads before the instance processed its first block. */
    void addModuleStateToUserPreset (const juce::var& idOrObject);
    void loadUserPresetStep (bool next, bool stayInDirectory);
    juce::var getExpansionList() const;
    bool setCurrentExpansion (const juce::String& name);
    void setUserPresetTagList (const juce::var& tags);
    juce::String getCurrentUserPresetName() const;
    double getGlobalPitchFactor() const;
    void setGlobalPitchFactor (double semitones);
    void saveUserPreset (const juce::var& nameOrFile);
    void loadUserPreset (const juce::var& pathOrFile);
    juce::var getUserPresetList() const;
    bool isMpeEnabled() const;
    juce::var getPlayHead() const;

    /** Settings.getZoomLevel, setZoomLevel and setDiskMode under their old names: each posts a
        notice to the console that says so, then does the work. */
    double getZoomLevel() const;
    void setZoomLevel (double zoom);
    void setDiskMode (int mode);

    /** A new object with the filter modes' numbers by name. */
    juce::var getFilterModeList() const;

    /** Sorts the array's own elements in place (stable) by the sign of what the function gives
        for each pair. False, and the array left alone, when the value is no array or the
        function is nothing callable; an error of the function ends the call. */
    bool sortWithFunction (const juce::var& arrayValue, const juce::var& function);

    /** A handler of the instance's musical clock for the calling script. */
    juce::var createTransportHandler() const;

    class PreviewHandler;

private:
    MainController* getMainController() const;

    // The engine of the owning script module, for the callbacks the methods keep.
    NorvoJavascriptEngine* getScriptEngine() const;

    // The tempo of the last block, 120 while it is not positive.
    double getTempo() const;

    // The master chain's rate, 0 before it was prepared.
    double getPositiveSampleRate() const;

    // Samples per quarter at a tempo; a tempo of exactly 0 counts as 120.
    double getSamplesPerQuarter (double bpm) const;

    void showOverlay (int state, const juce::String& message);

    void stepThroughUndoHistory (bool isUndo);

    std::unique_ptr<PreviewHandler> previewHandler;
    std::unique_ptr<AudioRenderer> currentRenderer;
};
} // namespace ScriptingApi
} // namespace norvo
