/*
 * Registers the functions that scripts call on the engine object and implements its unit
 * conversions, tempo, latency, note name, macro, keyboard and overlay calls. A registered lambda
 * casts the ApiClass back with self, converts the script values to C++ types and then forwards to
 * a method or answers with a constant. Methods reach the running instance through
 * getMainController and fall back to a neutral result when there is none. The quarter-beat
 * conversions meet in getSamplesPerQuarter, which combines the tempo with the sample rate.
 */
#include "scripting/api/ScriptingApiEngine.h"

#include "base/SaturatingCast.h"
#include "scripting/api/AudioRenderer.h"
#include "scripting/api/ScriptingApiEngine_Preview.h"

#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/ResourceHost.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/ScriptBackgroundTask.h"
#include "scripting/api/ScriptErrorHandler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptExpansionHandler.h"
#include "scripting/api/ScriptFFT.h"
#include "scripting/api/ScriptGlobalRoutingManagerReference.h"
#include "scripting/api/ScriptMidiList.h"
#include "scripting/api/ScriptThreadSafeStorage.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "scripting/api/ScriptTimerObject.h"
#include "scripting/api/ScriptUnorderedStack.h"
#include "scripting/api/ScriptUserPresetHandler.h"
#include "scripting/api/ScriptedMacroHandler.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/api/ScriptedMidiAutomationHandler.h"
#include "scripting/api/ScriptingApiDate.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "scripting/api/modulation/ScriptModulationMatrix.h"
#include "scripting/api/ScriptingApiKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
// The cast is unchecked. It holds because the lambdas using it are registered by the Engine
// constructor on the object being built, so they must not be reused for another ApiClass.
Engine& self (ApiClass& c) { return static_cast<Engine&> (c); }

// Conversions that meet no sample rate yet, or leave the numbers, answer 0.
double finiteOrZero (double v) { return std::isfinite (v) ? v : 0.0; }

// "27 Dec 2026" from the compiler's "Dec 27 2026".
juce::String getBuildDate()
{
    const auto parts = juce::StringArray::fromTokens (__DATE__, " ", "");
    return parts.size() == 3 ? juce::String (parts[1].getIntValue()) + " " + parts[0] + " " + parts[2] : juce::String (__DATE__);
}

// Indexed by note number modulo 12. Black keys are spelled with sharps alone, and
// getMidiNoteFromName compares with these spellings, so a flat such as Db3 is not found.
const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
} // namespace

Engine::Engine (Processor* owner) : ScriptingObject (owner), ApiClass (0)
{
    using A = const juce::var*;

    // The number after each name is the argument count, and a lambda may index its argument array
    // only below that number, so the two have to change together. The lambdas capture nothing and
    // get their object through the first parameter. Calls without a result return an empty var.
    addFunction ("getProjectInfo", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getProjectInfo(); });
    addFunction ("allNotesOff", 0, [] (ApiClass& c, A) -> juce::var { self (c).allNotesOff(); return {}; });
    addFunction ("getUptime", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getUptime(); });
    addFunction ("getHostBpm", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getHostBpm(); });
    addFunction ("setHostBpm", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setHostBpm ((double) a[0]); return {}; });
    addFunction ("getCpuUsage", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCpuUsage(); });
    addFunction ("getNumVoices", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getNumVoices(); });
    addFunction ("getMemoryUsage", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getMemoryUsage(); });
    // The -1 given to saturatingInt here and for other indices lies outside the accepted ranges.
    // An argument that comes out as -1 therefore gets "Invalid" here, where 0 would name the first
    // tempo.
    addFunction ("getTempoName", 1, [] (ApiClass&, A a) -> juce::var { return getTempoName (saturatingInt (a[0], -1)); });
    addFunction ("getMilliSecondsForTempo", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getMilliSecondsForTempo (saturatingInt (a[0])); });
    addFunction ("getSamplesForMilliSeconds", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getSamplesForMilliSeconds ((double) a[0]); });
    addFunction ("getMilliSecondsForSamples", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getMilliSecondsForSamples ((double) a[0]); });
    addFunction ("getQuarterBeatsForMilliSeconds", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getQuarterBeatsForMilliSeconds ((double) a[0]); });
    addFunction ("getQuarterBeatsForSamples", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getQuarterBeatsForSamples ((double) a[0]); });
    addFunction ("getSamplesForQuarterBeats", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getSamplesForQuarterBeats ((double) a[0]); });
    addFunction ("getMilliSecondsForQuarterBeats", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getMilliSecondsForQuarterBeats ((double) a[0]); });
    addFunction ("getQuarterBeatsForMilliSecondsWithTempo", 2, [] (ApiClass& c, A a) -> juce::var {
        return self (c).getQuarterBeatsForMilliSecondsWithTempo ((double) a[0], (double) a[1]);
    });
    addFunction ("getQuarterBeatsForSamplesWithTempo", 2, [] (ApiClass& c, A a) -> juce::var {
        return self (c).getQuarterBeatsForSamplesWithTempo ((double) a[0], (double) a[1]);
    });
    addFunction ("getSamplesForQuarterBeatsWithTempo", 2, [] (ApiClass& c, A a) -> juce::var {
        return self (c).getSamplesForQuarterBeatsWithTempo ((double) a[0], (double) a[1]);
    });
    addFunction ("getMilliSecondsForQuarterBeatsWithTempo", 2, [] (ApiClass& c, A a) -> juce::var {
        return self (c).getMilliSecondsForQuarterBeatsWithTempo ((double) a[0], (double) a[1]);
    });
    addFunction ("getGainFactorForDecibels", 1, [] (ApiClass&, A a) -> juce::var { return getGainFactorForDecibels ((double) a[0]); });
    addFunction ("getDecibelsForGainFactor", 1, [] (ApiClass&, A a) -> juce::var { return getDecibelsForGainFactor ((double) a[0]); });
    addFunction ("getFrequencyForMidiNoteNumber", 1, [] (ApiClass&, A a) -> juce::var { return getFrequencyForMidiNoteNumber (saturatingInt (a[0])); });
    addFunction ("getPitchRatioFromSemitones", 1, [] (ApiClass&, A a) -> juce::var { return getPitchRatioFromSemitones ((double) a[0]); });
    addFunction ("getSemitonesFromPitchRatio", 1, [] (ApiClass&, A a) -> juce::var { return getSemitonesFromPitchRatio ((double) a[0]); });
    addFunction ("getSampleRate", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSampleRate(); });
    addFunction ("getBufferSize", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getBufferSize(); });
    // A constant, so the answer does not follow the channel layout of the host.
    addFunction ("getNumPluginChannels", 0, [] (ApiClass&, A) -> juce::var { return 2; });
    addFunction ("setMinimumSampleRate", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).setMinimumSampleRate ((double) a[0]); });
    addFunction ("setMaximumBlockSize", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setMaximumBlockSize (saturatingInt (a[0])); return {}; });
    // The raw pointer turns into a var, which holds a counted reference to the object. Nothing
    // here keeps the new object, so it lives as long as something on the script's side refers to
    // it. The other create functions that return new work the same way.
    addFunction ("createThreadSafeStorage", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::ScriptThreadSafeStorage (self (c).getOwningProcessor()); });
    addFunction ("setLatencySamples", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setLatencySamples (saturatingInt (a[0])); return {}; });
    addFunction ("getLatencySamples", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getLatencySamples(); });
    addFunction ("getMidiNoteName", 1, [] (ApiClass&, A a) -> juce::var { return getMidiNoteName (saturatingInt (a[0], -1)); });
    addFunction ("getMidiNoteFromName", 1, [] (ApiClass&, A a) -> juce::var { return getMidiNoteFromName (a[0].toString()); });
    addFunction ("getMacroName", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getMacroName (saturatingInt (a[0], -1)); });
    addFunction ("getWavetableList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getWavetableList(); });
    addFunction ("setFrontendMacros", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setFrontendMacros (a[0]); return {}; });
    // The colour goes through 64 bits because an opaque ARGB number does not fit an int.
    // 0xFFFF0000 is 4294901760, which would saturate to the largest int and lose the colour;
    // cutting it to 32 bits keeps the pattern and gives -65536. Colours that already arrive
    // negative end up with the same bits.
    addFunction ("setKeyColour", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setKeyColour (saturatingInt (a[0], -1), (int) (juce::uint32) saturatingInt64 (a[1])); return {}; });
    addFunction ("showErrorMessage", 2, [] (ApiClass& c, A a) -> juce::var { self (c).showErrorMessage (a[0].toString(), (bool) a[1]); return {}; });
    addFunction ("showMessage", 1, [] (ApiClass& c, A a) -> juce::var { self (c).showMessage (a[0].toString()); return {}; });
    addFunction ("setLowestKeyToDisplay", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setLowestKeyToDisplay (saturatingInt (a[0])); return {}; });
    addFunction ("getComplexDataReference", 3, [] (ApiClass& c, A a) -> juce::var { return self (c).getComplexDataReference (a[0].toString(), a[1].toString(), saturatingInt (a[2], -1)); });
    addFunction ("openWebsite", 1, [] (ApiClass& c, A a) -> juce::var { self (c).openWebsite (a[0].toString()); return {}; });

    addFunction ("createMessageHolder", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::ScriptingMessageHolder (self (c).getOwningProcessor()); });
    // This and the next three functions share one method and differ in the data type alone, so a
    // change to createAndRegisterData reaches all four.
    addFunction ("createAndRegisterSliderPackData", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createAndRegisterData (ComplexDataType::SliderPack, saturatingInt (a[0], -1)); });
    addFunction ("createAndRegisterTableData", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createAndRegisterData (ComplexDataType::Table, saturatingInt (a[0], -1)); });
    addFunction ("createAndRegisterAudioFile", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createAndRegisterData (ComplexDataType::AudioFile, saturatingInt (a[0], -1)); });
    addFunction ("createAndRegisterRingBuffer", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createAndRegisterData (ComplexDataType::DisplayBuffer, saturatingInt (a[0], -1)); });
    addFunction ("getGlobalRoutingManager", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::GlobalRoutingManagerReference (self (c).getOwningProcessor()); });
    // Fonts come compiled in; loading them from files has nothing to do.
    addFunction ("loadFont", 1, [] (ApiClass&, A) -> juce::var { return {}; });
    addFunction ("loadFontAs", 2, [] (ApiClass&, A) -> juce::var { return {}; });
    addFunction ("loadAudioFileIntoBufferArray", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadAudioFileIntoBufferArray (a[0].toString()); });
    addFunction ("setGlobalFont", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setGlobalFont (a[0].toString()); return {}; });
    addFunction ("extendTimeOut", 1, [] (ApiClass& c, A a) -> juce::var { self (c).extendTimeOut (saturatingInt (a[0])); return {}; });
    addFunction ("getControlRateDownsamplingFactor", 0, [] (ApiClass&, A) -> juce::var { return 1.0; });
    addFunction ("createFixObjectFactory", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createFixObjectFactory (a[0]); });
    // A plug-in does not end its host.
    addFunction ("quit", 0, [] (ApiClass&, A) -> juce::var { return {}; });
    addFunction ("undo", 0, [] (ApiClass& c, A) -> juce::var { self (c).undo(); return {}; });
    addFunction ("redo", 0, [] (ApiClass& c, A) -> juce::var { self (c).redo(); return {}; });
    addFunction ("clearUndoHistory", 0, [] (ApiClass& c, A) -> juce::var { self (c).clearUndoHistory(); return {}; });
    addFunction ("performUndoAction", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).performUndoAction (a[0], a[1]); });
    addFunction ("getExtraDefinitionsInBackend", 0, [] (ApiClass&, A) -> juce::var { return juce::var(); });
    addFunction ("loadAudioFilesIntoPool", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadAudioFilesIntoPool(); });
    addFunction ("clearMidiFilePool", 0, [] (ApiClass& c, A) -> juce::var { self (c).clearMidiFilePool(); return {}; });
    addFunction ("clearSampleMapPool", 0, [] (ApiClass& c, A) -> juce::var { self (c).clearSampleMapPool(); return {}; });
    // Gives an empty value for any two arguments; no directory is read.
    addFunction ("getSampleFilesFromDirectory", 2, [] (ApiClass&, A) -> juce::var { return juce::var(); });
    addFunction ("rebuildCachedPools", 0, [] (ApiClass& c, A) -> juce::var { self (c).rebuildCachedPools(); return {}; });
    addFunction ("loadImageIntoPool", 1, [] (ApiClass& c, A a) -> juce::var { self (c).loadImageIntoPool (a[0].toString()); return {}; });
    addFunction ("createDspNetwork", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createDspNetwork (a[0].toString()); });
    addFunction ("getDspNetworkReference", 2, [] (ApiClass& c, A a) -> juce::var {
        return self (c).getDspNetworkReference (a[0].toString(), a[1].toString());
    });
    addFunction ("createMidiList", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::MidiList (self (c).getOwningProcessor()); });
    addFunction ("createUnorderedStack", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::ScriptUnorderedStack (self (c).getOwningProcessor()); });
    addFunction ("createBackgroundTask", 1, [] (ApiClass& c, A a) -> juce::var {
        return new ScriptingObjects::ScriptBackgroundTask (self (c).getOwningProcessor(), a[0].toString());
    });
    addFunction ("createFFT", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::ScriptFFT (self (c).getOwningProcessor()); });
    addFunction ("createNeuralNetwork", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createNeuralNetwork (a[0]); });
    addFunction ("createBroadcaster", 1, [] (ApiClass& c, A a) -> juce::var { return new ScriptingObjects::ScriptBroadcaster (self (c).getOwningProcessor(), a[0]); });
    addFunction ("dumpAsJSON", 2, [] (ApiClass& c, A a) -> juce::var { self (c).dumpAsJSON (a[0], a[1].toString()); return {}; });
    addFunction ("loadFromJSON", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadFromJSON (a[0].toString()); });
    // Compilation shows no progress bar, so the value has no reader.
    addFunction ("setCompileProgress", 1, [] (ApiClass&, A) -> juce::var { return {}; });
    // The regex functions are static and have no object to ask, so the owning processor is handed
    // in as an argument.
    addFunction ("matchesRegex", 2, [] (ApiClass& c, A a) -> juce::var { return matchesRegex (a[0].toString(), a[1].toString(), self (c).getOwningProcessor()); });
    addFunction ("getRegexMatches", 2, [] (ApiClass& c, A a) -> juce::var {
        return getRegexMatches (a[0].toString(), a[1].toString(), self (c).getOwningProcessor());
    });
    addFunction ("doubleToString", 2, [] (ApiClass&, A a) -> juce::var { return doubleToString ((double) a[0], saturatingInt (a[1])); });
    // Takes the same way through 64 bits as the colour in setKeyColour, so 4294967295 arrives as
    // -1 with all its bits set instead of being saturated.
    addFunction ("intToHexString", 1, [] (ApiClass&, A a) -> juce::var { return intToHexString ((int) (juce::uint32) saturatingInt64 (a[0])); });
    addFunction ("getStringWidth", 4, [] (ApiClass& c, A a) -> juce::var {
        return self (c).getStringWidth (a[0].toString(), a[1].toString(), (float) (double) a[2], (float) (double) a[3]);
    });
    addFunction ("getMasterPeakLevel", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getMasterPeakLevel (saturatingInt (a[0], -1)); });
    addFunction ("getOS", 0, [] (ApiClass&, A) -> juce::var { return "LINUX"; });
    addFunction ("getSystemStats", 0, [] (ApiClass&, A) -> juce::var { return getSystemStats(); });
    addFunction ("getDeviceType", 0, [] (ApiClass&, A) -> juce::var { return "Desktop"; });
    // A fixed area of 1024 by 768 at the origin; the display is not asked.
    addFunction ("getDeviceResolution", 0, [] (ApiClass&, A) -> juce::var { return juce::Array<juce::var> { 0, 0, 1024, 768 }; });
    addFunction ("isPlugin", 0, [] (ApiClass&, A) -> juce::var { return true; });
    addFunction ("getPreloadProgress", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getPreloadProgress(); });
    addFunction ("getPreloadMessage", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getPreloadMessage(); });
    addFunction ("getZoomLevel", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getZoomLevel(); });
    addFunction ("setZoomLevel", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setZoomLevel ((double) a[0]); return {}; });
    addFunction ("setDiskMode", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setDiskMode (saturatingInt (a[0])); return {}; });
    addFunction ("getVersion", 0, [] (ApiClass&, A) -> juce::var { return BRINDLE_VERSION_STRING; });
    addFunction ("getName", 0, [] (ApiClass&, A) -> juce::var { return getProductName(); });
    addFunction ("getFilterModeList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getFilterModeList(); });
    addFunction ("sortWithFunction", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).sortWithFunction (a[0], a[1]); });
    addFunction ("createGlobalScriptLookAndFeel", 0, [] (ApiClass& c, A) -> juce::var { return self (c).createGlobalScriptLookAndFeel(); });
    addFunction ("setAllowDuplicateSamples", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setAllowDuplicateSamples ((bool) a[0]); return {}; });
    addFunction ("isControllerUsedByAutomation", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isControllerUsedByAutomation (saturatingInt (a[0], -1)); });
    // Kept so that older interface scripts still compile; there is no settings window object.
    addFunction ("getSettingsWindowObject", 0, [] (ApiClass&, A) -> juce::var { return juce::var(); });
    addFunction ("getLorisManager", 0, [] (ApiClass&, A) -> juce::var { return juce::var(); });
    addFunction ("createTimerObject", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::TimerObject (self (c).getOwningProcessor()); });
    addFunction ("createTransportHandler", 0, [] (ApiClass& c, A) -> juce::var { return self (c).createTransportHandler(); });
    addFunction ("createErrorHandler", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::ScriptErrorHandler (self (c).getOwningProcessor()); });
    // The handler takes the owner under another base type, so this is a cross-cast that passes
    // null if the owner has no scripting content.
    addFunction ("createUserPresetHandler", 0, [] (ApiClass& c, A) -> juce::var {
        return new ScriptUserPresetHandler (dynamic_cast<ProcessorWithScriptingContent*> (self (c).getOwningProcessor()));
    });
    addFunction ("createMidiAutomationHandler", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::ScriptedMidiAutomationHandler (self (c).getOwningProcessor()); });
    addFunction ("createMacroHandler", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptingObjects::ScriptedMacroHandler (self (c).getOwningProcessor()); });
    addFunction ("getPlayHead", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getPlayHead(); });
    addFunction ("addModuleStateToUserPreset", 1, [] (ApiClass& c, A a) -> juce::var { self (c).addModuleStateToUserPreset (a[0]); return {}; });
    // Both directions run through one method: true steps forwards and false, in the next entry,
    // backwards. The script's argument is passed on as the second flag.
    addFunction ("loadNextUserPreset", 1, [] (ApiClass& c, A a) -> juce::var { self (c).loadUserPresetStep (true, (bool) a[0]); return {}; });
    addFunction ("loadPreviousUserPreset", 1, [] (ApiClass& c, A a) -> juce::var { self (c).loadUserPresetStep (false, (bool) a[0]); return {}; });
    addFunction ("isUserPresetReadOnly", 1, [] (ApiClass&, A) -> juce::var { return false; });
    addFunction ("getExpansionList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getExpansionList(); });
    addFunction ("setCurrentExpansion", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).setCurrentExpansion (a[0].toString()); });
    addFunction ("setUserPresetTagList", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setUserPresetTagList (a[0]); return {}; });
    addFunction ("getCurrentUserPresetName", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentUserPresetName(); });
    addFunction ("getGlobalPitchFactor", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getGlobalPitchFactor(); });
    addFunction ("setGlobalPitchFactor", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setGlobalPitchFactor ((double) a[0]); return {}; });
    addFunction ("saveUserPreset", 1, [] (ApiClass& c, A a) -> juce::var { self (c).saveUserPreset (a[0]); return {}; });
    addFunction ("loadUserPreset", 1, [] (ApiClass& c, A a) -> juce::var { self (c).loadUserPreset (a[0]); return {}; });
    addFunction ("getUserPresetList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getUserPresetList(); });
    addFunction ("isMpeEnabled", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isMpeEnabled(); });
    addFunction ("createExpansionHandler", 0, [] (ApiClass& c, A) -> juce::var { return new ScriptExpansionHandler (self (c).getOwningProcessor()); });
    addFunction ("createModulationMatrix", 1, [] (ApiClass& c, A a) -> juce::var {
        return new ScriptingObjects::ScriptModulationMatrix (self (c).getOwningProcessor(), a[0].toString());
    });
    addFunction ("showYesNoWindow", 3, [] (ApiClass& c, A a) -> juce::var { self (c).showYesNoWindow (a[0].toString(), a[1].toString(), a[2]); return {}; });
    addFunction ("showMessageBox", 3, [] (ApiClass& c, A a) -> juce::var { self (c).showMessageBox (a[0].toString(), a[1].toString(), saturatingInt (a[2], -1)); return {}; });
    // Uses the Date object's function, so both script objects write the same text for the same
    // moment.
    addFunction ("getSystemTime", 1, [] (ApiClass&, A a) -> juce::var { return Date::getSystemTimeISO8601 ((bool) a[0]); });
    addFunction ("getClipboardContent", 0, [] (ApiClass&, A) -> juce::var { return juce::SystemClipboard::getTextFromClipboard(); });
    addFunction ("copyToClipboard", 1, [] (ApiClass&, A a) -> juce::var { juce::SystemClipboard::copyTextToClipboard (a[0].toString()); return {}; });
    addFunction ("isNORVO", 0, [] (ApiClass&, A) -> juce::var { return false; });
    addFunction ("reloadAllSamples", 0, [] (ApiClass& c, A) -> juce::var { self (c).reloadAllSamples(); return {}; });
    addFunction ("decodeBase64ValueTree", 1, [] (ApiClass&, A a) -> juce::var { return decodeBase64ValueTree (a[0].toString()); });
    addFunction ("renderAudio", 2, [] (ApiClass& c, A a) -> juce::var { self (c).renderAudio (a[0], a[1]); return {}; });
    addFunction ("playBuffer", 3, [] (ApiClass& c, A a) -> juce::var { self (c).playBuffer (a[0], a[1], (double) a[2]); return {}; });
    addFunction ("compressJSON", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).compressJSON (a[0]); });
    addFunction ("uncompressJSON", 1, [] (ApiClass&, A a) -> juce::var { return uncompressJSON (a[0].toString()); });
}

Engine::~Engine() = default;

juce::Identifier Engine::getObjectName() const
{
    // Built on the first call and reused after that, so later calls do not look the text up in the
    // identifier pool again. The language makes the first initialization of a local static
    // thread-safe.
    static const juce::Identifier name ("Engine");
    return name;
}

// Looked up anew on each call and not cached. Null means that there is no owner or that the owner
// has no controller; callers have to test for it before using the result.
MainController* Engine::getMainController() const
{
    auto* p = getOwningProcessor();
    return p != nullptr ? p->getMainController() : nullptr;
}

NorvoJavascriptEngine* Engine::getScriptEngine() const
{
    // The owner is known here as a plain Processor, so the script side of it is found with a cast
    // at run time. The result is null for an owner that runs no script and also while a script
    // processor has no engine.
    auto* jp = dynamic_cast<JavascriptProcessor*> (getOwningProcessor());
    return jp != nullptr ? jp->getScriptEngine() : nullptr;
}

//==============================================================================
juce::var Engine::getProjectInfo() const
{
    namespace K = ScriptingApiKeys::ProjectInfo;

    // The object is reference-counted and starts without an owner; the var made in the return
    // statement takes it over. An early return added in between would leak it unless the var were
    // made first.
    auto* o = new juce::DynamicObject();
    o->setProperty (K::Company, BRINDLE_COMPANY_NAME);
    o->setProperty (K::CompanyURL, BRINDLE_COMPANY_URL);
    o->setProperty (K::CompanyCopyright, BRINDLE_COMPANY_COPYRIGHT);
    o->setProperty (K::ProjectName, BRINDLE_PRODUCT_NAME);
    o->setProperty (K::ProjectVersion, BRINDLE_VERSION_STRING);
    o->setProperty (K::EncryptionKey, juce::String());
    o->setProperty (K::NORVOBuild, BRINDLE_FRAMEWORK_VERSION);
    o->setProperty (K::BuildDate, getBuildDate());
    return juce::var (o);
}

void Engine::allNotesOff()
{
    if (auto* mc = getMainController())
        mc->requestAllNotesOff();
}

// Inside a MIDI callback the uptime counts up to the event being processed.
double Engine::getUptime() const
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return 0.0;

    const double uptime = mc->getUptime();
    // Only a script MIDI processor has a message object. For other owners the cast gives null, the
    // event stays null and the plain uptime is returned.
    auto* jmp = dynamic_cast<JavascriptMidiProcessor*> (getOwningProcessor());
    auto* message = jmp != nullptr ? jmp->getMessageObject() : nullptr;
    const auto* e = message != nullptr ? message->constMessageHolder : nullptr;
    const double sr = getSampleRate();

    // The rate is tested together with the event because the time stamp is divided by it below.
    // Without a synth chain getSampleRate answers 0, and the division would give infinity or NaN.
    if (e == nullptr || sr <= 0.0)
        return uptime;

    // The time stamp counts samples, so at 44100 Hz an event at sample 441 adds 0.01 seconds.
    return uptime + (double) e->getTimeStamp() / sr;
}

double Engine::getTempo() const
{
    auto* mc = getMainController();
    const double bpm = mc != nullptr ? mc->getBpm() : 0.0;
    // The result is above zero in every case: no controller, a zero, a negative tempo and NaN all
    // fail the comparison and give 120. Callers such as getMilliSecondsForTempo rely on this when
    // they divide by it.
    return bpm > 0.0 ? bpm : 120.0;
}

double Engine::getHostBpm() const
{
    // Scripts see the fallback as well, so 120 can mean that no tempo is known yet.
    return getTempo();
}

// The user's tempo lives in the global settings, which the controller reads every block.
void Engine::setHostBpm (double bpm)
{
    // The cast gives null for a missing controller as well as for one without global settings, and
    // the call then does nothing. getHostBpm does not read this field but asks the controller, so
    // it returns whatever tempo the controller reports.
    if (auto* settings = dynamic_cast<GlobalSettingManager*> (getMainController()))
        settings->globalBPM.store (bpm);
}

double Engine::getCpuUsage() const
{
    auto* mc = getMainController();
    return mc != nullptr ? (double) mc->getCpuUsage() : 0.0;
}

int Engine::getNumVoices() const
{
    auto* mc = getMainController();
    // A missing chain and a chain of another type both end up as null here and count as 0 voices.
    auto* chain = mc != nullptr ? dynamic_cast<const ModulatorSynth*> (mc->getMainSynthChain()) : nullptr;
    return chain != nullptr ? chain->getNumActiveVoices() : 0;
}

// The product has no expansions, so the project's sample pool holds every loaded sample.
double Engine::getMemoryUsage() const
{
    // The pool is reached step by step, and each step passes a null on to the next, so the single
    // test at the end covers a break anywhere in the chain.
    auto* host = dynamic_cast<ResourceHost*> (getMainController());
    auto* handler = host != nullptr ? host->getProjectFileHandler() : nullptr;
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;
    auto* pool = pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolForType (FileHandlerBase::Samples)) : nullptr;

    if (pool == nullptr)
        return 0.0;

    // Converted to double before dividing so that the fraction survives: 1572864 becomes 1.5.
    return (double) pool->getMemoryUsageForAllSamples() / 1024.0 / 1024.0;
}

//==============================================================================
juce::String Engine::getProductName()
{
    return BRINDLE_PRODUCT_NAME;
}

juce::String Engine::getTempoName (int index)
{
    // The index is checked before the lookup, so -1 or numTempos itself gives "Invalid" and never
    // reaches the table.
    return juce::isPositiveAndBelow (index, TempoSyncer::numTempos) ? TempoSyncer::getTempoName (index) : juce::String ("Invalid");
}

double Engine::getMilliSecondsForTempo (int index) const
{
    const float factor = TempoSyncer::getTempoFactor (index);
    // 60 / bpm is the length of a quarter in seconds, which the factor scales: 120 bpm with a
    // factor of 0.5 gives 0.5 * 0.5 * 1000 = 250 ms. The arithmetic is done in float and widened
    // afterwards, so the result carries float precision, unlike the quarter-beat conversions
    // below.
    return (double) (60.0f / (float) getTempo() * factor * 1000.0f);
}

double Engine::getSampleRate() const
{
    auto* mc = getMainController();
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;
    // 0 stands for an unknown rate. The conversions below test for it or multiply by it, so they
    // answer 0 as well and do not fail.
    return chain != nullptr ? chain->getSampleRate() : 0.0;
}

// Shared by the two latency calls so that both treat a missing controller and a missing host
// processor alike: setting does nothing and reading gives 0.
static juce::AudioProcessor* asHostProcessor (MainController* mc)
{
    return mc != nullptr ? mc->getHostProcessor() : nullptr;
}

void Engine::setLatencySamples (int samples)
{
    // Hosts take no negative latency.
    if (auto* p = asHostProcessor (getMainController()); p != nullptr && samples >= 0)
        p->setLatencySamples (samples);
}

int Engine::getLatencySamples() const
{
    auto* p = asHostProcessor (getMainController());
    return p != nullptr ? p->getLatencySamples() : 0;
}

double Engine::getPositiveSampleRate() const
{
    // Counts a negative rate as 0, so the conversions have a single unusable value to deal with.
    return juce::jmax (0.0, getSampleRate());
}

// The base of the quarter-beat conversions. At 120 bpm a quarter lasts 0.5 seconds, so with a
// tempo factor of 1 and 48000 Hz the result is 24000 samples. Without a sample rate the result is
// 0, which callers must rule out before they divide by it.
double Engine::getSamplesPerQuarter (double bpm) const
{
    // A tempo of exactly 0 would divide by zero and is read as 120 bpm, the same fallback that
    // getTempo uses. Other values go through unchanged, so a negative tempo gives a negative
    // length.
    const double secondsPerQuarter = bpm == 0.0 ? 0.5 : 60.0 / bpm;
    return (double) TempoSyncer::getTempoFactor (TempoSyncer::quarterIndex) * secondsPerQuarter * getPositiveSampleRate();
}

double Engine::getSamplesForMilliSeconds (double ms) const
{
    // 10 ms at 44100 Hz give 441 samples. An infinite input at a rate of 0 would produce NaN,
    // which finiteOrZero turns into 0.
    return finiteOrZero (ms / 1000.0 * getPositiveSampleRate());
}

double Engine::getMilliSecondsForSamples (double samples) const
{
    const double sr = getPositiveSampleRate();
    // The reverse of getSamplesForMilliSeconds: 441 samples at 44100 Hz give 10 ms. The rate is
    // the divisor here, so it needs a test of its own before the division.
    return sr > 0.0 ? finiteOrZero (samples / sr * 1000.0) : 0.0;
}

double Engine::getQuarterBeatsForMilliSeconds (double ms) const
{
    // The four forms without a tempo argument fill in getTempo and leave the work to the WithTempo
    // forms, so both kinds give the same numbers for the same tempo.
    return getQuarterBeatsForMilliSecondsWithTempo (ms, getTempo());
}

double Engine::getQuarterBeatsForSamples (double samples) const
{
    return getQuarterBeatsForSamplesWithTempo (samples, getTempo());
}

double Engine::getSamplesForQuarterBeats (double quarters) const
{
    return getSamplesForQuarterBeatsWithTempo (quarters, getTempo());
}

double Engine::getMilliSecondsForQuarterBeats (double quarters) const
{
    return getMilliSecondsForQuarterBeatsWithTempo (quarters, getTempo());
}

double Engine::getQuarterBeatsForMilliSecondsWithTempo (double ms, double bpm) const
{
    // Converts to samples first and divides by the samples per quarter: 1000 ms at 48000 Hz are
    // 48000 samples, and at 120 bpm that makes 48000 / 24000 = 2 quarters. The rate cancels out in
    // theory, but it has to be known, because with a rate of 0 the answer is 0.
    return getQuarterBeatsForSamplesWithTempo (ms / 1000.0 * getPositiveSampleRate(), bpm);
}

double Engine::getQuarterBeatsForSamplesWithTempo (double samples, double bpm) const
{
    const double q = getSamplesPerQuarter (bpm);
    // The length of a quarter is 0 without a sample rate, and also for an infinite tempo, so it is
    // tested before dividing. The test is for unequal and not for greater, which lets a negative
    // tempo give a negative count.
    return q != 0.0 ? finiteOrZero (samples / q) : 0.0;
}

double Engine::getSamplesForQuarterBeatsWithTempo (double quarters, double bpm) const
{
    // The reverse of the division above: 2 quarters at 120 bpm and 48000 Hz give 48000 samples. An
    // unknown rate needs no separate test, since the product is then 0, or NaN for an infinite
    // input, which becomes 0 too.
    return finiteOrZero (quarters * getSamplesPerQuarter (bpm));
}

double Engine::getMilliSecondsForQuarterBeatsWithTempo (double quarters, double bpm) const
{
    const double sr = getPositiveSampleRate();
    // getSamplesPerQuarter multiplies by the rate and this line divides by it again, so 2 quarters
    // at 120 bpm give 1000 ms at any positive rate. The test keeps an unknown rate from becoming 0
    // / 0.
    return sr > 0.0 ? finiteOrZero (quarters * getSamplesPerQuarter (bpm) / sr * 1000.0) : 0.0;
}

//==============================================================================
double Engine::getGainFactorForDecibels (double dB)
{
    // -100 dB and everything below it count as silence and give exactly 0. NaN fails the
    // comparison and gives 0 too. Multiplying by 0.05 divides by 20, so 20 dB give a factor of 10
    // and -20 dB give 0.1.
    return dB > -100.0 ? std::pow (10.0, dB * 0.05) : 0.0;
}

double Engine::getDecibelsForGainFactor (double gain)
{
    // The logarithm has no finite value for 0 and none at all for negative gains, so these take
    // the floor directly. Very small gains are lifted to the same floor: 0.000001 would be -120 dB
    // and is reported as -100. The limit matches the silence threshold in
    // getGainFactorForDecibels, so the two have to change together.
    return gain > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (gain)) : -100.0;
}

double Engine::getFrequencyForMidiNoteNumber (int noteNumber)
{
    // Equal temperament with note 69 at 440 Hz; note 81 gives 880 and note 57 gives 220. The
    // constants are doubles so that the division keeps its fraction; with integers, the notes
    // within an octave would collapse onto one frequency. Note numbers outside 0..127 are
    // calculated in the same way.
    return 440.0 * std::pow (2.0, (noteNumber - 69.0) / 12.0);
}

double Engine::getPitchRatioFromSemitones (double semitones)
{
    // 12 semitones double the pitch and -12 halve it; 0 gives a ratio of 1.
    return std::pow (2.0, semitones / 12.0);
}

// In semitones, the inverse of getPitchRatioFromSemitones.
double Engine::getSemitonesFromPitchRatio (double ratio)
{
    return 12.0 * std::log2 (ratio);
}

//==============================================================================
int Engine::getBufferSize() const
{
    auto* p = getOwningProcessor();
    // Asked from the owning processor and not, like the sample rate, from the main synth chain, so
    // it needs no controller.
    return p != nullptr ? p->getLargestBlockSize() : 0;
}

bool Engine::setMinimumSampleRate (double rate)
{
    auto* mc = getMainController();
    // The order matters: the controller is tested before it is used, and NaN is turned away before
    // the call, because it compares false with any limit. The script gets false for both cases,
    // otherwise the controller's own answer.
    return mc != nullptr && ! std::isnan (rate) && mc->setMinimumProcessingRate (rate);
}

void Engine::setMaximumBlockSize (int size)
{
    if (auto* mc = getMainController())
        mc->setMaximumBlockSize (size);
}

//==============================================================================
juce::String Engine::getMidiNoteName (int noteNumber)
{
    // Besides limiting the names to MIDI notes, the check keeps the modulo below from giving a
    // negative index into noteNames.
    if (! juce::isPositiveAndBelow (noteNumber, 128))
        return {};

    // Octaves start at -2, so note 0 is C-2, note 60 is C3 (60 / 12 - 2) and note 127 is G8.
    return juce::String (noteNames[noteNumber % 12]) + juce::String (noteNumber / 12 - 2);
}

int Engine::getMidiNoteFromName (const juce::String& name)
{
    // Searches by writing out each name and comparing, so it stays the inverse of getMidiNoteName
    // if the spelling or the octave offset changes. The comparison is exact: "c3" or a name with a
    // space gives -1. The cost is up to 128 temporary strings per call, so results are worth
    // keeping in code that runs often.
    for (int i = 0; i < 128; ++i)
        if (getMidiNoteName (i) == name)
            return i;

    return -1;
}

juce::String Engine::getMacroName (int index) const
{
    auto* mc = getMainController();
    auto* macros = mc != nullptr ? dynamic_cast<const MacroControlBroadcaster*> (mc->getMainSynthChain()) : nullptr;

    // Scripts count macros from 1, so 0 is refused and numMacros is still valid. A missing synth
    // chain takes the same branch and is reported with the same message.
    if (macros == nullptr || index < 1 || index > MacroControlBroadcaster::numMacros)
    {
        reportScriptError (getOwningProcessor(), "Illegal Macro Index");
        return "Undefined";
    }

    // Storage counts from 0, so the script's macro 1 is slot 0.
    return macros->getMacroControlData (index - 1)->getMacroName();
}

void Engine::setFrontendMacros (const juce::var& names)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    auto* list = names.getArray();

    if (list == nullptr)
    {
        // The macros are switched off before the error is reported, so that state is set however
        // the report ends. The names already stored are left as they are.
        mc->setFrontendMacrosEnabled (false);
        reportScriptError (getOwningProcessor(), "Expected an Array of Strings");
        return;
    }

    // An empty array is a valid argument: it switches the macros off without an error, and the
    // loop below then clears all names.
    mc->setFrontendMacrosEnabled (! list->isEmpty());

    // Walks over all slots and not over the list. Slots past the end of the list get an empty
    // name, so none is left over from an earlier, longer list, and surplus entries in the list are
    // ignored. With two names, slots 0 and 1 are named and the rest are blank.
    if (auto* macros = dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain()))
        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            macros->getMacroControlData (i)->setMacroName (i < list->size() ? list->getReference (i).toString() : juce::String());
}

void Engine::setKeyColour (int noteNumber, int colour)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    auto& keyboard = mc->getKeyboardState();

    // The colour arrives as a signed int, and the cast back to unsigned restores its ARGB bits, so
    // -65536 becomes 0xFFFF0000 again. A note outside the keyboard changes no key, but listeners
    // are still sent a change message.
    if (juce::isPositiveAndBelow (noteNumber, CustomKeyboardState::numKeys))
        keyboard.setColourForSingleKey (noteNumber, juce::Colour ((juce::uint32) colour));
    else
        keyboard.sendChangeMessage();
}

void Engine::setLowestKeyToDisplay (int noteNumber)
{
    if (auto* mc = getMainController())
        mc->getKeyboardState().setLowestKeyToDisplay (noteNumber);
}

void Engine::showOverlay (int state, const juce::String& message)
{
    auto* mc = getMainController();

    // A critical message stays once it is shown: later messages of any kind are dropped, including
    // a second critical one, so the first text remains visible. Messages that are not critical may
    // replace one another.
    if (mc == nullptr || mc->getCurrentOverlayState() == OverlayMessageBroadcaster::CriticalCustomErrorMessage)
        return;

    mc->sendOverlayMessage (state, message);
}

void Engine::showErrorMessage (const juce::String& message, bool isCritical)
{
    // The flag does more than pick a look. The critical state is the one showOverlay tests for, so
    // passing true blocks later messages for as long as that state lasts.
    showOverlay (isCritical ? OverlayMessageBroadcaster::CriticalCustomErrorMessage : OverlayMessageBroadcaster::CustomErrorMessage, message);
}

void Engine::showMessage (const juce::String& message)
{
    // Takes the same path as the errors, so an information text cannot cover a critical message
    // but does replace an ordinary error.
    showOverlay (OverlayMessageBroadcaster::CustomInformation, message);
}
} // namespace norvo::ScriptingApi
