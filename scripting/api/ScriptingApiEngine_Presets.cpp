/*
 * Gives scripts the user presets, expansions, global pitch, MPE state and host information. Preset
 * and expansion calls fetch their handler from the controller each time, and do nothing or return
 * an empty value without one. Loading and stepping also need isReadyForPresetLoads to agree;
 * saving does not. Lists from a script become plain strings in textsOf before a handler gets them.
 */
#include "scripting/api/ScriptingApiEngine.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "base/ContainedPath.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "engine/resources/UserPresetHandler.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ScriptExpansionReference.h"
#include "scripting/api/ScriptFile.h"

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
// The property names that a script's object must use in addModuleStateToUserPreset.
const juce::Identifier idKey ("ID"), removedPropertiesKey ("RemovedProperties"), removedChildElementsKey ("RemovedChildElements");

UserPresetHandler* presetsOf (MainController* mc)
{
    auto* host = dynamic_cast<ResourceHost*> (mc);
    return host != nullptr ? host->getUserPresetHandler() : nullptr;
}

ExpansionHandler* expansionsOf (MainController* mc)
{
    auto* host = dynamic_cast<ResourceHost*> (mc);
    return host != nullptr ? host->getExpansionHandler() : nullptr;
}

// Anything but an array, such as a missing property, gives an empty list, so callers can pass
// optional properties unchecked. Other elements are converted: [1, "a"] becomes "1" and "a".
juce::StringArray textsOf (const juce::var& list)
{
    juce::StringArray result;
    juce::Array<juce::var> ordered;

    if (const auto* a = list.getArray())
        for (const auto& v : SharedArrays::forWalk (*a, ordered))
            result.add (v.toString());

    return result;
}

// Script loads stop at shut-down, when nothing may start. While no audio runs (before the first
// block, or after the host stopped processing) they load at once: nothing renders to suspend.
bool isReadyForPresetLoads (MainController& mc)
{
    using State = MainController::KillStateHandler::State;
    // Read once, so both comparisons judge the same state even if another thread changes it in
    // between.
    const auto state = mc.getKillStateHandler().getState();
    return state != State::ShutdownRequested && state != State::Shutdown;
}
} // namespace

juce::var Engine::getPlayHead() const
{
    auto* host = dynamic_cast<ResourceHost*> (getMainController());
    auto* info = host != nullptr ? host->getHostInfoObject() : nullptr;
    // The script gets the host's object itself, not a snapshot of its values.
    return info != nullptr ? juce::var (info) : juce::var();
}

void Engine::addModuleStateToUserPreset (const juce::var& idOrObject)
{
    auto* mc = getMainController();
    auto* presets = presetsOf (mc);

    if (presets == nullptr)
        return;

    auto& states = presets->getModuleStateManager();

    // An empty string is the reset: it drops the modules added so far. An object with an empty ID
    // does not count as one and goes on to the lookup.
    if (idOrObject.isString() && idOrObject.toString().isEmpty())
    {
        states.clear();
        return;
    }

    const auto id = idOrObject.isString() ? idOrObject.toString() : idOrObject[idKey].toString();
    const auto held = holdModuleWithId (mc->getMainSynthChain(), id);
    auto* module = held.getModule();

    // An unknown id is ignored without an error, and the modules added before stay.
    if (module == nullptr)
        return;

    {
        // A preset restore would rebuild a chain's child modules from the stored state; the
        // module's own chains (every module has modulator chains) are part of it while empty.
        const LockHelpers::SafeLock sl (*mc, LockHelpers::Type::IteratorLock);
        juce::Array<juce::WeakReference<Processor>> below;
        Processor::Iterator<Processor>::addRecursive (below, module);

        // One filled chain below the module is enough to refuse it: a synth whose modulator chains
        // are all empty is added, the same synth with a single modulator in one of them is not.
        // The module itself is left out of the test.
        for (auto& p : below)
            if (auto* c = dynamic_cast<Chain*> (p.get()); c != nullptr && p.get() != module && c->getHandler()->getNumProcessors() > 0)
                return;
    }

    // For a plain id the two lookups find no property and both lists are empty; only an object can
    // name parts to leave out.
    states.addModule (id, textsOf (idOrObject[removedPropertiesKey]), textsOf (idOrObject[removedChildElementsKey]));
}

void Engine::loadUserPresetStep (bool next, bool stayInDirectory)
{
    auto* mc = getMainController();

    // The order of the tests matters: presetsOf returns null for a null controller, so a handler
    // found here proves that mc may be dereferenced.
    if (auto* presets = presetsOf (mc); presets != nullptr && isReadyForPresetLoads (*mc))
        presets->stepPreset (next, stayInDirectory);
}

juce::var Engine::getExpansionList() const
{
    juce::Array<juce::var> result;

    // Each call makes new reference objects, so two lists hold different objects for the same
    // expansion.
    if (auto* expansions = expansionsOf (getMainController()))
        for (auto* e : expansions->getListedExpansions())
            result.add (new ScriptExpansionReference (getOwningProcessor(), e));

    return result;
}

bool Engine::setCurrentExpansion (const juce::String& name)
{
    auto* expansions = expansionsOf (getMainController());
    return expansions != nullptr && expansions->setCurrentExpansionByName (name);
}

void Engine::setUserPresetTagList (const juce::var& tags)
{
    // A value that is no array leaves the tags as they are, while an empty array is passed on as
    // an empty list.
    if (auto* presets = presetsOf (getMainController()); presets != nullptr && tags.isArray())
        presets->setPresetTags (textsOf (tags));
}

juce::String Engine::getCurrentUserPresetName() const
{
    auto* presets = presetsOf (getMainController());
    return presets != nullptr ? presets->getCurrentlyLoadedFile().getFileNameWithoutExtension() : juce::String();
}

double Engine::getGlobalPitchFactor() const
{
    auto* mc = getMainController();
    // Turns the frequency ratio back into semitones, the inverse of setGlobalPitchFactor: 2.0
    // gives 12, 1.0 gives 0 and 0.5 gives -12. Without a controller the answer is 0, no shift.
    return mc != nullptr ? 12.0 * std::log2 (mc->getGlobalPitchFactor()) : 0.0;
}

void Engine::setGlobalPitchFactor (double semitones)
{
    auto* mc = getMainController();

    // NaN would pass the clamp and detune every voice of the instance.
    if (mc == nullptr || std::isnan (semitones))
        return;

    // The range is one octave each way: 12 semitones give the ratio 2.0, 7 give about 1.498, and
    // 24 is clamped to 12. Infinity ends at the limits too.
    mc->setGlobalPitchFactor (std::exp2 (juce::jlimit (-12.0, 12.0, semitones) / 12.0));
}

void Engine::saveUserPreset (const juce::var& nameOrFile)
{
    auto* presets = presetsOf (getMainController());

    if (presets == nullptr)
        return;

    if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (nameOrFile.getObject()))
    {
        presets->saveUserPresetFile (f->getFile(), true);
        return;
    }

    const auto name = nameOrFile.toString();

    // A name is a file beside the current preset, never a path to somewhere else.
    if (name.containsAnyOf ("/\\") || name == "..")
        return;

    presets->savePreset (name);
}

void Engine::loadUserPreset (const juce::var& pathOrFile)
{
    auto* mc = getMainController();
    auto* presets = presetsOf (mc);

    if (presets == nullptr || ! isReadyForPresetLoads (*mc))
        return;

    juce::File file;

    if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (pathOrFile.getObject()))
    {
        file = f->getFile();
    }
    else
    {
        const auto path = pathOrFile.toString();

        // Text that starts like an absolute path is used as it stands; JUCE expands "~" to the
        // user's home folder.
        if (path.startsWithChar ('~') || path.startsWithChar ('/'))
        {
            file = juce::File (path);
        }
        else
        {
            // The extension is optional, so "Bass/Deep" finds the same preset with or without it.
            const auto name = path.endsWith (UserPresetFileKeys::fileExtension) ? path : path + UserPresetFileKeys::fileExtension;

            // Other text must resolve to a place inside the user preset folder. The test looks at
            // path, as name already has the extension and can't be empty.
            if (path.isEmpty() || ContainedPath::resolve (getUserPresetDirectory(), name, file, ContainedPath::Access::read).failed())
                return;
        }
    }

    // A missing file or a folder ends the call silently; the script gets no sign that nothing was
    // loaded.
    if (file.existsAsFile())
        presets->loadUserPresetFile (file);
}

juce::var Engine::getUserPresetList() const
{
    juce::Array<juce::var> result;

    for (const auto& name : listUserPresetNames (getUserPresetDirectory()))
        result.add (name);

    return result;
}

bool Engine::isMpeEnabled() const
{
    auto* mc = getMainController();
    auto* learn = mc != nullptr ? mc->getMidiAutomationHandler() : nullptr;
    // Without a controller or an automation handler the answer is false, the same as with MPE
    // switched off.
    return learn != nullptr && learn->getMPEData().isMpeEnabled();
}
} // namespace norvo::ScriptingApi
