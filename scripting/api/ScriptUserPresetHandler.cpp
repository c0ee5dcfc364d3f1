/*
 * Gives interface scripts their functions for user presets and passes the preset handler's events
 * on to functions that the script has set. The constructor registers the script methods and makes
 * the object a listener of the handler; the destructor ends that. A load reaches the script
 * through preprocessPresetTree, which may replace the preset tree, through restoreCustomState for
 * the custom data, and through presetLoaded. The synchronous calls share callCustom, which takes
 * the script lock and throws a juce::String when the function fails. Script functions sit in
 * shared slots that are set on one thread and read on others, so readers take a local copy before
 * they test and use it.
 */
#include "scripting/api/ScriptUserPresetHandler.h"

#include "base/SaturatingCast.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/util/CheckedClone.h"
#include "engine/core/util/ValueTreeConverters.h"
#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/PresetScriptLock.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/ObjectCallback.h"
#include "scripting/api/PresetComponentSource.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/UserPresetObjectKeys.h"
#include "scripting/api/UserPresetPreprocessor.h"
#include "scripting/api/ModuleHandler.h"

namespace norvo
{
namespace
{
// The functions are registered by this class's own constructor, so the object handed back to them
// is of this type and the downcast needs no runtime check.
ScriptUserPresetHandler& self (ApiClass& c) { return static_cast<ScriptUserPresetHandler&> (c); }
using A = const juce::var*;

// The argument of the two post functions. A preset that has no file on disk, such as one loaded
// from memory, passes undefined, so a script has to test its argument before it uses it as a file.
juce::var fileArgument (Processor* owner, const juce::File& f)
{
    if (f.getFullPathName().isEmpty() || ! f.existsAsFile())
        return {};

    return new ScriptingObjects::ScriptFile (owner, f);
}
} // namespace

// A null owner is allowed: the processor is then null, getHandler() finds nothing, and the methods
// fall back to their empty results.
ScriptUserPresetHandler::ScriptUserPresetHandler (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, 0)
{
    // Paired with removeListener() in the destructor. If no handler is found here, the object
    // still answers script calls but hears of no load or save.
    if (auto* h = getHandler())
        h->addListener (this);

    // The number after the name is the count of arguments, and the lambda reads a[0] up to that
    // count minus one, so the two have to change together. The lambdas capture nothing and reach
    // the object through self() or registering().
    addFunction ("isOldVersion", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isOldVersion (a[0].toString()); });
    addFunction ("isInternalPresetLoad", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isInternalPresetLoad(); });
    addFunction ("isCurrentlyLoadingPreset", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isCurrentlyLoadingPreset(); });
    addFunction ("setPostCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptUserPresetHandler> (c, "setPostCallback").setPostCallback (a[0]); return {}; });
    addFunction ("setPostSaveCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptUserPresetHandler> (c, "setPostSaveCallback").setPostSaveCallback (a[0]); return {}; });
    addFunction ("setPreCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptUserPresetHandler> (c, "setPreCallback").setPreCallback (a[0]); return {}; });
    addFunction ("setEnableUserPresetPreprocessing", 2, [] (ApiClass& c, A a) -> juce::var {
        self (c).setEnableUserPresetPreprocessing ((bool) a[0], (bool) a[1]);
        return {};
    });
    addFunction ("setCustomAutomation", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setCustomAutomation (a[0]); return {}; });
    addFunction ("setUseCustomUserPresetModel", 3, [] (ApiClass& c, A a) -> juce::var {
        self (c).setUseCustomUserPresetModel (a[0], a[1], (bool) a[2]);
        return {};
    });
    addFunction ("attachAutomationCallback", 3, [] (ApiClass& c, A a) -> juce::var {
        ApiHelpers::registering<ScriptUserPresetHandler> (c, "attachAutomationCallback").attachAutomationCallback (a[0].toString(), a[1], a[2]);
        return {};
    });
    addFunction ("clearAttachedCallbacks", 0, [] (ApiClass& c, A) -> juce::var { self (c).clearAttachedCallbacks(); return {}; });
    addFunction ("getAutomationIndex", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getAutomationIndex (a[0].toString()); });
    addFunction ("setAutomationValue", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).setAutomationValue (saturatingInt (a[0], -1), (double) a[1]); });
    addFunction ("updateAutomationValues", 3, [] (ApiClass& c, A a) -> juce::var {
        self (c).updateAutomationValues (a[0], a[1], (bool) a[2]);
        return {};
    });
    addFunction ("updateSaveInPresetComponents", 1, [] (ApiClass& c, A a) -> juce::var { self (c).updateSaveInPresetComponents (a[0]); return {}; });
    addFunction ("updateConnectedComponentsFromModuleState", 0, [] (ApiClass& c, A) -> juce::var {
        self (c).updateConnectedComponentsFromModuleState();
        return {};
    });
    addFunction ("setUseUndoForPresetLoading", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setUseUndoForPresetLoading ((bool) a[0]); return {}; });
    addFunction ("createObjectForSaveInPresetComponents", 0, [] (ApiClass& c, A) -> juce::var {
        return self (c).createObjectForSaveInPresetComponents();
    });
    addFunction ("createObjectForAutomationValues", 0, [] (ApiClass& c, A) -> juce::var { return self (c).createObjectForAutomationValues(); });
    addFunction ("getSecondsSinceLastPresetLoad", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSecondsSinceLastPresetLoad(); });
    addFunction ("checkPresetName", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).checkPresetName (a[0].toString()); });
    addFunction ("resetToDefaultUserPreset", 0, [] (ApiClass& c, A) -> juce::var { self (c).resetToDefaultUserPreset(); return {}; });
    addFunction ("runTest", 0, [] (ApiClass& c, A) -> juce::var { self (c).runTest(); return {}; });
}

ScriptUserPresetHandler::~ScriptUserPresetHandler()
{
    // Released first, while the other members still exist, because these objects listen to slots
    // that belong to the handler and can outlive this one.
    attachedCallbacks.clear();

    if (auto* h = getHandler())
        h->removeListener (this);
}

// Looked up again at each call instead of being stored. Each step of the chain from processor to
// controller to host can be null, so callers test the result.
UserPresetHandler* ScriptUserPresetHandler::getHandler() const
{
    auto* p = getOwningProcessor();
    auto* host = p != nullptr ? dynamic_cast<ResourceHost*> (p->getMainController()) : nullptr;
    return host != nullptr ? host->getUserPresetHandler() : nullptr;
}

// Null when the processor has no script content or when its content does not offer the preset
// component interface; callers treat both alike.
PresetComponentSource* ScriptUserPresetHandler::getComponents() const
{
    auto* owner = dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor());
    return owner != nullptr ? dynamic_cast<PresetComponentSource*> (owner->getScriptingContent()) : nullptr;
}

// Indices 0 and 1 match the count of 2 from getNumChildElements(); another index gives null. The
// callback is copied out of its slot before the null test, so a script that replaces it meanwhile
// cannot take it away between test and use.
DebugInformationBase::Ptr ScriptUserPresetHandler::getChildElement (int index)
{
    // the script sets the functions on its own thread, under the script lock
    const auto entryOf = [this] (LastScriptRead<DebugInformationBase::Ptr>& last, const SharedCallbackSlot& slot, const char* name) {
        auto* p = getOwningProcessor();
        return last.read (p != nullptr ? p->getMainController() : nullptr, [&slot, name]() -> DebugInformationBase::Ptr {
            const auto callback = slot.get();
            return callback != nullptr ? callback->createDebugInformation (name) : nullptr;
        });
    };

    if (index == 0)
        return entryOf (preCallbackEntry, preCallback, "preCallback");

    if (index == 1)
        return entryOf (postCallbackEntry, postCallback, "postCallback");

    return nullptr;
}

//==============================================================================
bool ScriptUserPresetHandler::isOldVersion (const juce::String& version) const
{
    // The product's version goes in first and the version in question second; swapping them would
    // turn the answer round. Without a handler the answer is false.
    auto* h = getHandler();
    return h != nullptr && ExpansionHandler::isNewerVersion (h->getProductVersion(), version);
}

bool ScriptUserPresetHandler::isInternalPresetLoad() const
{
    auto* h = getHandler();
    return h != nullptr && h->isInternalPresetLoad();
}

bool ScriptUserPresetHandler::isCurrentlyLoadingPreset() const
{
    auto* h = getHandler();
    return h != nullptr && h->isCurrentlyLoadingPreset();
}

double ScriptUserPresetHandler::getSecondsSinceLastPresetLoad() const
{
    auto* h = getHandler();
    const juce::uint32 last = h != nullptr ? h->getLastPresetLoadTime() : 0;
    // The subtraction is unsigned and stays right when the 32-bit millisecond counter wraps. With
    // a last load at 4294967000 and a counter of 704 now, the difference is 296 + 704 = 1000 ms,
    // so the result is 1.0.
    return (double) (juce::uint32) (juce::Time::getMillisecondCounter() - last) / 1000.0;
}

juce::String ScriptUserPresetHandler::checkPresetName (const juce::String& name) const
{
    // Uses the same name resolution that yields a target file, but keeps just the verdict: the
    // file is dropped and the error text, if there is one, is returned.
    juce::File target;
    const auto r = resolveNewPresetName (getUserPresetDirectory(), name, UserPresetFileKeys::fileExtension, target);
    return r.failed() ? r.getErrorMessage() : juce::String();
}

// Each of these three setters prepares the function for one argument and replaces what its slot
// held. Code that reads the slots tests for null, so an unset function is skipped without an
// error.
void ScriptUserPresetHandler::setPreCallback (const juce::var& f) { preCallback.set (SharedCallbackSlot::share (makeObjectCallback (*this, f, 1, "preCallback"))); }
void ScriptUserPresetHandler::setPostCallback (const juce::var& f) { postCallback.set (SharedCallbackSlot::share (makeObjectCallback (*this, f, 1, "postCallback"))); }
void ScriptUserPresetHandler::setPostSaveCallback (const juce::var& f) { postSaveCallback.set (SharedCallbackSlot::share (makeObjectCallback (*this, f, 1, "postSaveCallback"))); }

void ScriptUserPresetHandler::setEnableUserPresetPreprocessing (bool shouldProcess, bool shouldUnpack)
{
    // Both flags are read when the next load starts. preprocessPresetTree copies them before it
    // calls the script, so a change made inside the pre-load function counts from the following
    // load on. The unpack flag has no effect while preprocessing is off.
    enablePreprocessing = shouldProcess;
    unpackComplexData = shouldUnpack;
}

// With the third argument the interface module also keeps the data in its own state, so that a
// recompile or a restore of the module tree finds it again.
void ScriptUserPresetHandler::setUseCustomUserPresetModel (const juce::var& loadFunction, const juce::var& saveFunction, bool keepAcrossRecompiles)
{
    // Both functions are prepared before anything is stored. If one of them is unusable, the
    // previous pair and the handler's data model stay as they were, so a load function is not left
    // with a save function from another call.
    auto load = makeObjectCallback (*this, loadFunction, 1, "customLoadCallback");
    auto save = makeObjectCallback (*this, saveFunction, 1, "customSaveCallback");
    auto* h = getHandler();

    if (! load.has_value() || ! save.has_value() || h == nullptr)
        return;

    // Stored before the custom model is switched on, so that a save or load that uses the model
    // from then on finds both functions.
    customLoadCallback.set (SharedCallbackSlot::share (std::move (load)));
    customSaveCallback.set (SharedCallbackSlot::share (std::move (save)));
    h->enableCustomStateManager();
    h->setCustomDataKeeper (keepAcrossRecompiles ? getOwningProcessor() : nullptr);
}

void ScriptUserPresetHandler::setUseUndoForPresetLoading (bool shouldUseUndo)
{
    if (auto* h = getHandler())
        h->setUseUndoForPresetLoads (shouldUseUndo);
}

//==============================================================================
juce::var ScriptUserPresetHandler::createObjectForSaveInPresetComponents() const
{
    // Exports the component values as a plain object that a script can keep or edit;
    // updateSaveInPresetComponents() takes the same form back.
    auto* owner = dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor());
    auto* content = owner != nullptr ? owner->getScriptingContent() : nullptr;

    if (content == nullptr)
        return {};

    auto tree = content->exportValues();

    // A ValueTree is a handle to shared data, so removing the property from the loop's copy
    // changes the exported tree itself. The type is left out because it is looked up again on the
    // way back.
    for (auto child : tree)
        child.removeProperty (UserPresetObjectKeys::type, nullptr);

    juce::var result (new juce::DynamicObject());
    valueTreeToVar (result, tree);
    return result;
}

void ScriptUserPresetHandler::updateSaveInPresetComponents (const juce::var& data)
{
    // The way back from createObjectForSaveInPresetComponents(). Both the content and its
    // component interface are needed: one restores the values, the other supplies the types that
    // the object lacks.
    auto* owner = dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor());
    auto* content = owner != nullptr ? owner->getScriptingContent() : nullptr;
    auto* components = getComponents();

    if (content == nullptr || components == nullptr)
        return;

    auto tree = valueTreeFromVar (forWholeWalk (data), UserPresetObjectKeys::Content);

    for (auto child : tree)
    {
        // The type comes from the current component with that id, not from the script's data. If
        // the lookup gives undefined, the child keeps what it has and is still handed to the
        // restore.
        const auto type = components->getPresetComponentType (child[UserPresetObjectKeys::id].toString());

        if (! type.isUndefined())
            child.setProperty (UserPresetObjectKeys::type, type, nullptr);
    }

    content->restoreControlValuesFromPreset (tree);
}

void ScriptUserPresetHandler::updateConnectedComponentsFromModuleState()
{
    if (auto* components = getComponents())
        components->updateComponentsFromModuleConnections();
}

void ScriptUserPresetHandler::resetToDefaultUserPreset()
{
    auto* h = getHandler();

    if (h == nullptr)
        return;

    // The default preset's values are loaded under the file that is current now, so that file is
    // passed through instead of an empty one. Without a valid default preset nothing happens.
    if (const auto preset = h->getDefaultPreset(); preset.isValid())
        h->loadUserPresetFromValueTree (preset, h->getCurrentlyLoadedFile(), {}, false);
}

//==============================================================================
juce::var ScriptUserPresetHandler::callCustom (const SharedCallbackSlot& slot, const juce::var& argument)
{
    // Shared by the pre-load function and the custom load and save functions. An unset slot
    // returns undefined, which is no error; a busy lock or a failing script throws a juce::String.
    // saveCustomPreset lets that text through to its caller, while the other callers catch it.
    auto* p = getOwningProcessor();
    const auto callback = slot.get();

    if (callback == nullptr || p == nullptr || p->getMainController() == nullptr)
        return {};

    // Taken after the null tests because it needs the controller, and kept until the function
    // returns, so that the result is also copied under the lock.
    const PresetScriptLock lock (*p->getMainController());

    // A preset's save or load holds the lock already: this is the host's state save or restore,
    // which may drop the error, so it is said here too.
    if (! lock.mayGoOn())
    {
        p->getMainController()->postConsoleMessage ("A preset function of the interface script did not run: " + PresetScriptLock::busyReason(),
                                                    ProcessorModelHost::ConsoleLevel::Error, p);
        throw PresetScriptLock::busyReason();
    }

    // The call may free this object (its callback holds it for the call only): from here on
    // only what lives on this stack is read.
    juce::var result;
    const auto r = callback->callSync (&argument, 1, &result);

    // A failure becomes an exception so that callers can tell it from a function that ran and
    // returned nothing.
    if (r.failed())
        throw r.getErrorMessage();

    // what the script hands back is walked whole (a tree, a JSON text): the dialog's values,
    // which another thread writes, in a copy taken in their order
    return forWholeWalk (result);
}

// Returns the tree that the load goes on with. There are three cases: without a pre-load function
// the preset passes unchanged; without preprocessing the script sees the file and the preset still
// passes unchanged; with preprocessing the script gets an object, and what it holds after the call
// is written back into a preset tree.
juce::ValueTree ScriptUserPresetHandler::preprocessPresetTree (const juce::ValueTree& preset, const juce::File& file)
{
    fileBeingLoaded = file.getFullPathName();

    // callCustom would accept an empty slot too, but returning here spares the preset the
    // conversion to an object and back.
    if (preCallback.get() == nullptr)
        return preset;

    // The function may let go of this object (its last variable dropped, or its module compiled
    // again at once): nothing of it is read once the function returned.
    const bool preprocessing = enablePreprocessing;
    const bool unpack = unpackComplexData;
    // The script changes this object in place and its return value is ignored, so the variable has
    // to live on until applyPresetObject reads it. Both conversions get the same unpack value;
    // otherwise complex data would be unpacked on one way and not packed again on the other.
    auto argument = preprocessing ? UserPresetPreprocessor::createPresetObject (preset, unpack)
                                  : juce::var (new ScriptingObjects::ScriptFile (getOwningProcessor(), file));

    try
    {
        callCustom (preCallback, argument);
    }
    catch (const juce::String&)
    {
        // The load goes on with what the function made of the object before it stopped.
    }

    // Also reached after a caught error. If the lock was refused, the script never saw the object,
    // and it is applied just as it was built.
    return preprocessing ? UserPresetPreprocessor::applyPresetObject (preset, argument, unpack) : preset;
}

void ScriptUserPresetHandler::presetLoaded (const juce::File& f)
{
    // The local keeps the callback alive for the call even if the script sets another one at that
    // moment.
    if (const auto callback = postCallback.get())
        callback->callWithSingleArgument (fileArgument (getOwningProcessor(), f));
}

void ScriptUserPresetHandler::presetSaved (const juce::File& f)
{
    if (const auto callback = postSaveCallback.get())
        callback->callWithSingleArgument (fileArgument (getOwningProcessor(), f));
}

juce::var ScriptUserPresetHandler::saveCustomPreset (const juce::String& presetName)
{
    // Errors are not caught here, unlike in restoreCustomState(), so that the saving code learns
    // that the custom data could not be produced. Without a save function the result is undefined.
    return callCustom (customSaveCallback, presetName);
}

void ScriptUserPresetHandler::restoreCustomState (const juce::var& state)
{
    try
    {
        // The script gets a deep copy, so whatever it changes in the object or its nested arrays
        // does not reach the caller's state.
        callCustom (customLoadCallback, state.clone());
    }
    catch (const juce::String&)
    {
        // The script reported its own error; the rest of the preset still loads.
    }
}

//==============================================================================
void ScriptUserPresetHandler::runTest()
{
    // Collects the report line by line and posts it at the end. A missing handler or controller
    // ends the test silently, but missing components do not: the sections on slots and module
    // states still have something to show.
    auto* p = getOwningProcessor();
    auto* h = getHandler();
    auto* components = getComponents();

    if (p == nullptr || p->getMainController() == nullptr || h == nullptr)
        return;

    const juce::String indent ("|        ");
    juce::StringArray report;
    const auto moduleIds = h->getModuleStateManager().getModuleIds();
    // Zero when there is no component source, which also keeps the loops below from using the null
    // pointer.
    const int numComponents = components != nullptr ? components->getNumPresetComponents() : 0;
    int numSaved = 0;

    for (int i = 0; i < numComponents; ++i)
        numSaved += components->getPresetComponentInfo (i).savedInPreset ? 1 : 0;

    report.add ("| ====================== USER PRESET TEST ================== |");
    report.add ("| Stats: ");
    report.add (indent + "isCustomModel: " + (h->isUsingCustomDataModel() ? "true" : "false"));
    report.add (indent + "isCustomAutomation: " + (h->getNumCustomAutomationSlots() > 0 ? "true" : "false"));
    report.add (indent + "numSaveInPreset: " + juce::String (numSaved));
    report.add (indent + "totalComponents: " + juce::String (numComponents));
    report.add (indent + "automationSlots: " + juce::String (h->getNumCustomAutomationSlots()));
    report.add (indent + "moduleStates: " + juce::String (moduleIds.size()));
    report.add ("| ========================================================== |");
    report.add ("Testing persistency of connected components...");

    for (int i = 0; i < numComponents; ++i)
    {
        const auto info = components->getPresetComponentInfo (i);

        if (info.connectedModuleId.isEmpty())
            continue;

        // The two warnings are independent. A component that is connected to a module with its own
        // saved state and does not have saveInPreset enabled gets both.
        if (! info.savedInPreset)
            report.add ("WARNING: " + info.id + " is connected to a processor but does not have saveInPreset enabled");

        if (moduleIds.contains (info.connectedModuleId))
            report.add ("WARNING: " + info.id + " is connected to a processor that is restored with a module state.");
    }

    report.add ("...done");

    if (h->isUsingCustomDataModel())
    {
        report.add ("Test custom data consistency...");

        // Saves, loads what was saved, and saves again: a model that keeps its data gives the same
        // result twice. The script's real functions run, so side effects of its load function do
        // happen. Both saves use the same name, so that a name stored in the data makes no
        // difference.
        try
        {
            const auto first = callCustom (customSaveCallback, "test_save");
            callCustom (customLoadCallback, first);
            const auto second = callCustom (customSaveCallback, "test_save");
            // Checked before the data is written as text; if one of them is refused, the
            // comparison is skipped.
            throwIfNotCloneable (first, "the saved data");
            throwIfNotCloneable (second, "the saved data");

            // The comparison is by text with up to 15 decimal places, so 0.5 and 0.500001 count as
            // different. The same properties in another order do too, since JSON is written in the
            // order in which they are stored.
            if (juce::JSON::toString (first, false, 15) != juce::JSON::toString (second, false, 15))
                report.add ("WARNING: Data inconsistency detected");
        }
        catch (const juce::String& error)
        {
            // A failure ends just the custom data test; the module states below are still
            // reported.
            report.add ("WARNING: " + error);
        }
    }

    report.add ("| ============== Module State Information ================== |");

    for (const auto& id : moduleIds)
        report.add ("Module State for " + id + "\n" + h->getModuleStateManager().exportModuleState (id).toXmlString());

    report.add ("| ========================================================== |");
    // Joined into one message, so that output from elsewhere cannot land between the lines of the
    // report.
    p->getMainController()->postConsoleMessage (report.joinIntoString ("\n"), ProcessorModelHost::ConsoleLevel::Normal, p);
}
} // namespace norvo
