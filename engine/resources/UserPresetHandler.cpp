#include "engine/resources/UserPresetHandler.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "engine/resources/PresetHandler.h"
#include "engine/core/controller/MidiAutomationHandlerBase.h"
#include "engine/core/controller/WeakListenerList.h"
#include "base/NumberLiteralText.h"
#include "base/TextValidation.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/FullInstrumentExpansion.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/PresetScriptLock.h"
#include "engine/resources/ResourceHost.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/UserPresetFileKeys.h"

namespace norvo
{
namespace
{
bool isMarkedHere (const std::atomic<std::thread::id>& marker) noexcept
{
    return marker.load() == std::this_thread::get_id();
}

// Marks the calling thread for its scope; what it marked before comes back after.
struct ScopedThreadMark
{
    explicit ScopedThreadMark (std::atomic<std::thread::id>& m) : marker (m), previous (m.exchange (std::this_thread::get_id())) {}
    ~ScopedThreadMark() { marker.store (previous); }

    std::atomic<std::thread::id>& marker;
    const std::thread::id previous;
};

bool isBuiltInState (const juce::Identifier& id)
{
    return id == UserPresetStateManager::midiAutomationId || id == UserPresetStateManager::mpeDataId
           || id == UserPresetStateManager::customJsonId || id == UserPresetStateManager::modulesId;
}

void collectInterfaceSources (Processor* p, juce::Array<UserPresetInterfaceSource*>& result)
{
    if (p == nullptr)
        return;

    if (auto* s = dynamic_cast<UserPresetInterfaceSource*> (p))
        result.add (s);

    for (int i = 0; i < p->getNumChildProcessors(); ++i)
        collectInterfaceSources (p->getChildProcessor (i), result);
}

} // namespace

juce::Array<juce::File> UserPresetHandler::findPresets (const juce::File& folder, bool recursive) const
{
    // A link back to a folder above is walked once, or each preset would be listed again below it.
    auto list = folder.findChildFiles (juce::File::findFiles, recursive, UserPresetFileKeys::fileWildcard, juce::File::FollowSymlinks::noCycles);
    list = filterPresetFileList (list, expansions != nullptr && expansions->isEnabled()
                                           ? std::optional<juce::StringArray> (expansions->getExpansionNames())
                                           : std::nullopt);

    if (list.size() > 1)
        std::sort (list.begin(), list.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });

    return list;
}

// Consecutive loads merge, so one undo goes back to the state before the first of them.
struct UserPresetHandler::UndoableLoad : public juce::UndoableAction
{
    UndoableLoad (UserPresetHandler& h, juce::File oldF, juce::File newF, juce::ValueTree newP, juce::ValueTree oldP)
        : handler (h), oldPreset (oldP.isValid() ? oldP : h.createUserPresetTree()), newPreset (std::move (newP)),
          oldFile (std::move (oldF)), newFile (std::move (newF))
    {
    }

    bool perform() override
    {
        handler.loadUserPresetFromValueTree (newPreset, oldFile, newFile, false);
        return true;
    }

    bool undo() override
    {
        handler.loadUserPresetFromValueTree (oldPreset, newFile, oldFile, false);
        return true;
    }

    int getSizeInUnits() override { return 10; }

    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
    {
        if (auto* n = dynamic_cast<UndoableLoad*> (next))
            return new UndoableLoad (handler, oldFile, n->newFile, n->newPreset, oldPreset);

        return nullptr;
    }

    UserPresetHandler& handler;
    juce::ValueTree oldPreset, newPreset;
    juce::File oldFile, newFile;
};

UserPresetHandler::UserPresetHandler (MainController& c, MacroControlBroadcaster& m, juce::String productVersion,
                                      ResourceHost* dialogHost)
    : mc (c), macros (m), version (std::move (productVersion)), dialogs (dialogHost)
{
    if (auto* learn = mc.getMidiAutomationHandler())
    {
        addStateManager (learn);
        addStateManager (&learn->getMPEState());
    }

    moduleStates = std::make_unique<ModuleStateManager> (macros.getOwnerChain(), *this);
    addStateManager (moduleStates.get());

    mc.setUserPresetLoader (this);
    mc.setDefaultPresetSource (this);
    mc.setCustomAutomationModel (this);
}

UserPresetHandler::~UserPresetHandler()
{
    messageThreadTarget.clear();
    mc.setCustomAutomationModel (nullptr);
    mc.setDefaultPresetSource (nullptr);
    mc.setUserPresetLoader (nullptr);
    masterReference.clear();
}

void UserPresetHandler::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.add (l);
}

void UserPresetHandler::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        WeakListenerList::removeAll (listeners, l);
    }

    listenerCalls.waitUntilLeft (l, "UserPresetHandler");
}

template <typename F>
void UserPresetHandler::callListeners (F&& f) const
{
    callListenersOutsideLock (listenerLock, listeners, listenerCalls, std::forward<F> (f), [] { return true; });
}

void UserPresetHandler::addStateManager (UserPresetStateManager* m)
{
    const juce::ScopedLock sl (stateManagerLock);
    WeakListenerList::addUnique (stateManagers, m);
}

void UserPresetHandler::removeStateManager (UserPresetStateManager* m)
{
    {
        const juce::ScopedLock sl (stateManagerLock);
        WeakListenerList::removeAll (stateManagers, m);
    }

    stateManagerCalls.waitUntilLeft (m, "UserPresetHandler");
}

void UserPresetHandler::processStateManagers (bool save, juce::ValueTree& preset, const juce::Identifier& id)
{
    {
        const juce::ScopedLock sl (stateManagerLock);
        stateManagers.removeIf ([] (const auto& w) { return w.get() == nullptr; });
    }

    // Saves and loads run on different threads; each calls a manager only while it is registered.
    callListenersOutsideLock (
        stateManagerLock, stateManagers, stateManagerCalls,
        [&] (UserPresetStateManager& m) {
            const auto stateId = m.getUserPresetStateId();

            if (id == UserPresetStateManager::additionalStatesId ? isBuiltInState (stateId) : stateId != id)
                return;

            if (save)
            {
                auto v = m.exportAsValueTree();

                if (v.isValid() && preset.isValid())
                    preset.appendChild (v, nullptr);
            }
            else if (auto child = preset.getChildWithName (stateId); child.isValid())
            {
                m.restoreFromValueTree (child);
            }
            else
            {
                m.resetUserPresetState();
            }
        },
        [] { return true; });
}

juce::File UserPresetHandler::getCurrentlyLoadedFile() const
{
    const juce::ScopedLock sl (fileLock);
    return currentPresetFile;
}

void UserPresetHandler::setCurrentlyLoadedFile (const juce::File& f)
{
    const juce::ScopedLock sl (fileLock);
    currentPresetFile = f;
}

void UserPresetHandler::loadUserPresetFromValueTree (const juce::ValueTree& preset, const juce::File& oldFile,
                                                     const juce::File& newFile, bool undoable)
{
    // An invalid tree would reset the learn table and the MPE data to nothing.
    if (! preset.hasType (UserPresetKeys::Preset))
        return;

    // Held through the script's part of the load (the undo's snapshot, the pre-load function and,
    // without running audio, the whole load), so the load runs whole or not at all.
    const PresetScriptLock scriptLock (mc);

    if (! scriptLock.mayGoOn())
    {
        failLoad (newFile, PresetScriptLock::busyReason());
        return;
    }

    // Refused before an undo step records it.
    if (isMarkedHere (preLoadThread))
    {
        failLoad (newFile, "a pre-load function asked for it while it ran for another load");
        return;
    }

    // One load may follow the restore that asked for it; a chain of them would never end.
    if (isCurrentlyLoadingPreset() && restoringFollowUp)
    {
        failLoad (newFile, "the restore of a load that another restore asked for asked for it");
        return;
    }

    // No step where none is recorded (a thread that renders audio): the load goes on at once.
    if (undoable && useUndoForPresetLoads && ScopedUndo::recordsHere (mc.getControlUndoManager()))
    {
        // No new transaction: loads within one period of the controller's transaction timer merge.
        ScopedControlUndo (mc)->perform (new UndoableLoad (*this, oldFile, newFile, preset, {}));
        return;
    }

    const auto tree = preprocessPresetTree (preset, newFile);

    {
        const juce::ScopedLock sl (fileLock);
        currentPresetFile = newFile;
        pendingPreset = tree;
    }

    // Asked for by a control or a state that the running restore calls: the restore ends with
    // its own preset and then restores this one whole, instead of half inside the other.
    if (isCurrentlyLoadingPreset())
    {
        anotherLoadPending = true;
        return;
    }

    mc.getKillStateHandler().deferToThread (
        mc.getMainSynthChain(),
        [this] (Processor*) {
            runPendingPresetLoad();
            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

juce::Result UserPresetHandler::loadUserPresetFile (const juce::File& f)
{
    return mc.loadUserPresetFile (f);
}

bool UserPresetHandler::isCurrentlyLoadingPreset() const noexcept
{
    return isMarkedHere (loadingThread);
}

void UserPresetHandler::failLoad (const juce::File& file, const juce::String& reason)
{
    const auto error = "Can't load the user preset " + file.getFullPathName() + ": " + reason;

    {
        const juce::ScopedLock sl (fileLock);
        lastRestoreError = error;
    }

    mc.postConsoleMessage (error, ProcessorModelHost::ConsoleLevel::Error, nullptr);
}

void UserPresetHandler::setPresetTags (const juce::StringArray& newTags)
{
    const juce::ScopedLock sl (fileLock);
    presetTags = newTags;
}

juce::StringArray UserPresetHandler::getPresetTags() const
{
    const juce::ScopedLock sl (fileLock);
    return presetTags;
}

juce::String UserPresetHandler::getLastRestoreError() const
{
    const juce::ScopedLock sl (fileLock);
    return lastRestoreError;
}

juce::Array<UserPresetInterfaceSource*> UserPresetHandler::findInterfaceSources() const
{
    juce::Array<UserPresetInterfaceSource*> result;
    LockHelpers::SafeLock sl (mc, LockHelpers::Type::IteratorLock);
    collectInterfaceSources (mc.getMainSynthChain(), result);
    return result;
}

void UserPresetHandler::restoreInterface (const juce::ValueTree& preset)
{
    auto tree = preset;

    for (auto* s : findInterfaceSources())
    {
        if (! s->isFrontInterfaceSource())
            continue;

        try
        {
            processStateManagers (false, tree, UserPresetStateManager::modulesId);

            if (customStateManager != nullptr)
            {
                processStateManagers (false, tree, UserPresetStateManager::customJsonId);
                continue;
            }

            const auto id = s->getInterfaceSourceId();

            for (const auto& c : preset)
            {
                if (c[UserPresetFileKeys::Processor].toString() == id)
                {
                    s->restoreInterfaceValues (c);
                    break;
                }
            }
        }
        catch (const juce::String& error)
        {
            const juce::ScopedLock sl (fileLock);
            lastRestoreError = error;
            mc.postConsoleMessage (error, ProcessorModelHost::ConsoleLevel::Error, nullptr);
        }
    }
}

void UserPresetHandler::runPendingPresetLoad()
{
    const ScopedThreadMark mark (loadingThread);
    lastPresetLoadTime.store (juce::Time::getMillisecondCounter());

    // Released after the listeners were told: the samplers the preset changed preload then.
    const MainController::SampleManager::ScopedPreloadHoldBack holdBack (mc.getSampleManager());

    const bool wasFollowUp = restoringFollowUp;
    bool followUp = false;

    do
    {
        restoringFollowUp = followUp;
        followUp = true;
        anotherLoadPending = false;
        juce::ValueTree tree;

        {
            const juce::ScopedLock sl (fileLock);
            tree = pendingPreset;
            lastRestoreError = {};
        }

        if (mc.isFrontendMacrosEnabled())
            macros.restoreMacrosFromPreset (tree, false);

        restoreInterface (tree);

        processStateManagers (false, tree, UserPresetStateManager::midiAutomationId);
        processStateManagers (false, tree, UserPresetStateManager::mpeDataId);

        if (mc.isFrontendMacrosEnabled())
            macros.loadMacroValuesFromValueTree (tree);

        processStateManagers (false, tree, UserPresetStateManager::additionalStatesId);
        postPresetLoad();
    } while (anotherLoadPending);

    restoringFollowUp = wasFollowUp;
}

juce::ValueTree UserPresetHandler::preprocessPresetTree (const juce::ValueTree& preset, const juce::File& file) const
{
    const ScopedThreadMark mark (preLoadThread);
    auto tree = preset;
    callListeners ([&] (Listener& l) { tree = l.preprocessPresetTree (tree, file); });
    return tree;
}

void UserPresetHandler::postPresetLoad()
{
    mc.dispatchOnMessageThread (this, [] (Dispatchable* d) {
        auto& h = *static_cast<UserPresetHandler*> (d);
        const auto f = h.getCurrentlyLoadedFile();

        h.callListeners ([&f] (Listener& l) { l.presetLoaded (f); });

        // The interface panels rebuild their views for the preset now in place.
        h.mc.getLockFreeDispatcher().sendPresetLoadMessage();
        return Dispatchable::Status::Done;
    });
}

void UserPresetHandler::sendRebuildMessage()
{
    mc.dispatchOnMessageThread (this, [] (Dispatchable* d) {
        static_cast<UserPresetHandler*> (d)->callListeners ([] (Listener& l) { l.presetListUpdated(); });

        return Dispatchable::Status::Done;
    });
}

juce::ValueTree UserPresetHandler::createUserPresetTree()
{
    {
        const juce::ScopedLock sl (fileLock);
        lastSaveError = {};
    }

    // Held while the script's functions and values give their part, so the tree is whole.
    const PresetScriptLock scriptLock (mc);

    if (! scriptLock.mayGoOn())
    {
        const juce::ScopedLock sl (fileLock);
        lastSaveError = PresetScriptLock::busyReason();
        return {};
    }

    UserPresetInterfaceSource* front = nullptr;

    for (auto* s : findInterfaceSources())
        if (front == nullptr && s->isFrontInterfaceSource())
            front = s;

    if (front == nullptr)
        return {};

    juce::ValueTree preset (UserPresetKeys::Preset);

    if (customStateManager != nullptr)
    {
        try
        {
            const ScopedThreadMark mark (gatheringThread);
            processStateManagers (true, preset, UserPresetStateManager::customJsonId);
        }
        catch (const juce::String& error)
        {
            // A preset without the script's data would overwrite a good one with nothing.
            const juce::ScopedLock sl (fileLock);
            lastSaveError = error.isNotEmpty() ? error : juce::String ("the custom preset data could not be made");
            return {};
        }
    }
    else
    {
        auto content = front->exportInterfaceValues();

        if (content.isValid())
        {
            content.setProperty (UserPresetFileKeys::Processor, front->getInterfaceSourceId(), nullptr);
            preset.appendChild (content, nullptr);
        }
    }

    processStateManagers (true, preset, UserPresetStateManager::modulesId);
    processStateManagers (true, preset, UserPresetStateManager::midiAutomationId);
    processStateManagers (true, preset, UserPresetStateManager::mpeDataId);
    preset.setProperty (UserPresetFileKeys::Version, version, nullptr);

    if (expansions != nullptr)
    {
        juce::String required;

        for (const auto& name : expansions->getNamesOfExpansionsInUse())
            required << name << ";";

        if (required.isNotEmpty())
            preset.setProperty (UserPresetFileKeys::RequiredExpansions, required, nullptr);
    }

    if (mc.isFrontendMacrosEnabled())
        macros.saveMacrosToValueTree (preset);

    processStateManagers (true, preset, UserPresetStateManager::additionalStatesId);
    return preset;
}

juce::String UserPresetHandler::getReasonForNoPresetTree() const
{
    const juce::ScopedLock sl (fileLock);
    return lastSaveError.isNotEmpty() ? lastSaveError : juce::String ("there is no front interface");
}

juce::Result UserPresetHandler::saveUserPresetFile (const juce::File& target, bool notify)
{
    // A save over the current preset while none is loaded: a file of no name would be written
    // beside the root folder and then fail to replace nothing.
    if (target.getFullPathName().isEmpty())
        return finishSave (juce::Result::fail ("Can't save the preset: no preset is loaded to save over, give the preset a name"));

    if (isMarkedHere (gatheringThread))
        return finishSave (juce::Result::fail ("Can't save the preset " + target.getFullPathName()
                                               + ": a custom save function asked for it while it gave the data of another save"));

    const auto tree = createUserPresetTree();

    // A script's save runs under the script lock, on the message thread too while the audio is
    // stopped: a question there would follow the one the script asked.
    const bool mayAsk = dialogs != nullptr && target.existsAsFile()
                        && juce::MessageManager::getInstanceWithoutCreating() != nullptr
                        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread()
                        && ! LockHelpers::isLockedBySameThread (mc, LockHelpers::Type::ScriptLock);

    if (! tree.isValid())
    {
        return finishSave (juce::Result::fail ("Can't save the preset " + target.getFullPathName() + ": " + getReasonForNoPresetTree()));
    }

    if (! mayAsk)
        return finishSave (writeUserPresetTree (tree, target, notify));

    // The answer may come at once (no interface) or later, when the user clicked.
    auto outcome = std::make_shared<std::optional<juce::Result>>();

    dialogs->showOkCancelWindow (
        "Confirm overwrite", "Do you want to overwrite the preset? (Press Cancel to keep the existing preset.)", 2,
        [reach = messageThreadTarget.getHandle(), outcome, tree, target, notify] (bool ok) {
            reach.call ([&] (UserPresetHandler& h) {
                *outcome = h.finishSave (ok ? h.writeUserPresetTree (tree, target, notify)
                                            : juce::Result::fail ("The preset " + target.getFullPathName() + " was kept"));
            });
        });

    return outcome->value_or (juce::Result::fail ("The preset " + target.getFullPathName()
                                                  + " is written once the overwrite is confirmed"));
}

juce::Result UserPresetHandler::writeUserPresetTree (const juce::ValueTree& tree, const juce::File& target, bool notify)
{
    const auto notes = readPresetFileNotes (target);
    const auto tags = readPresetFileTags (target);
    auto toWrite = tree.createCopy();

    if (notes.isNotEmpty())
        toWrite.setProperty (UserPresetFileKeys::Notes, notes, nullptr);

    if (! tags.isEmpty())
        toWrite.setProperty (UserPresetFileKeys::Tags, tags.joinIntoString (";"), nullptr);

    auto result = writePresetDocument (toWrite, target);

    // The user asked for the save: a file that could not be written is said, not only logged.
    if (result.failed() && dialogs != nullptr)
        dialogs->showMessageWindow ("Preset not saved", result.getErrorMessage(), PresetHandler::Error);

    if (result.wasOk() && notify)
    {
        {
            const juce::ScopedLock sl (fileLock);
            currentPresetFile = target;
        }

        sendRebuildMessage();
    }

    return result;
}

juce::Result UserPresetHandler::finishSave (juce::Result result)
{
    if (result.failed())
        mc.postConsoleMessage (result.getErrorMessage(), ProcessorModelHost::ConsoleLevel::Error, nullptr);

    const auto current = getCurrentlyLoadedFile();

    callListeners ([&current] (Listener& l) { l.presetSaved (current); });

    return result;
}

void UserPresetHandler::savePreset (const juce::String& name)
{
    // The save waits for the script lock within a bound on the message thread, so the handler's
    // end on another thread, waiting for it, waits for no thread that waits for it in turn.
    new DelayedFunctionCaller (
        [reach = messageThreadTarget.getHandle(), name] {
            reach.call ([&name] (UserPresetHandler& h) {
                auto file = h.getCurrentlyLoadedFile();

                // Without a current preset a new name goes into the preset folder, not beside nothing;
                // a name the browser would refuse is refused here too.
                if (name.isNotEmpty())
                {
                    const auto folder = file == juce::File() ? getUserPresetDirectory() : file.getParentDirectory();

                    if (auto r = resolveNewPresetName (folder, name, UserPresetFileKeys::fileExtension, file); r.failed())
                    {
                        h.finishSave (juce::Result::fail ("Can't save the preset: " + r.getErrorMessage()));
                        return;
                    }
                }

                h.saveUserPresetFile (file, true);
            });
        },
        300);
}

void UserPresetHandler::stepPreset (bool next, bool stayInDirectory)
{
    const auto current = getCurrentlyLoadedFile();
    auto folder = getUserPresetDirectory();

    if (expansions != nullptr)
        if (auto* full = FullInstrumentExpansion::getCurrentFullExpansion (*expansions))
            folder = full->getSubDirectory (FileHandlerBase::UserPresets);

    auto list = findPresets (folder, true);
    const auto expansionFolder = expansions != nullptr && expansions->isEnabled() ? expansions->getExpansionFolder() : juce::File();
    const bool wasInExpansion = expansionFolder != juce::File() && current.isAChildOf (expansionFolder);
    juce::File chosen;

    if (! current.existsAsFile())
    {
        chosen = list.isEmpty() ? juce::File() : list.getFirst();
    }
    else
    {
        if (stayInDirectory)
            list = findPresets (current.getParentDirectory(), false);
        else if (expansions != nullptr && expansions->isEnabled() && ! FullInstrumentExpansion::isExpansionTypeFull())
            for (auto* e : expansions->getListedExpansions())
                list.addArray (findPresets (e->getSubDirectory (FileHandlerBase::UserPresets), true));

        // The one preset of the list is stepped to only from elsewhere: from itself, nothing changes.
        if (list.size() == 1 && list.getFirst() == current)
            return;

        const auto n = list.size();

        if (n > 0)
        {
            const auto i = list.indexOf (current);

            // A preset that is not in the list (saved elsewhere, or deleted) steps in from the
            // list's ends: forward to the first entry, back to the last.
            if (i < 0)
                chosen = next ? list.getFirst() : list.getLast();
            else
                chosen = next ? list[(i + 1) % n] : list[(i == 0 ? n : i) - 1];
        }
    }

    {
        const juce::ScopedLock sl (fileLock);
        currentPresetFile = chosen;
    }

    // A preset of an expansion makes that expansion current; one of the project makes none.
    if (expansions != nullptr && ! FullInstrumentExpansion::isExpansionTypeFull())
    {
        if (expansionFolder != juce::File() && chosen.isAChildOf (expansionFolder))
        {
            for (auto* e : expansions->getListedExpansions())
            {
                if (chosen.isAChildOf (e->getRootFolder()))
                {
                    expansions->setCurrentExpansion (e, juce::sendNotificationAsync);
                    break;
                }
            }
        }
        else if (wasInExpansion)
        {
            expansions->setCurrentExpansion (nullptr, juce::sendNotificationAsync);
        }
    }

    if (chosen.existsAsFile())
        loadUserPresetFile (chosen);
}

void UserPresetHandler::initDefaultPreset (const FileHandlerBase& project, const juce::ValueTree& v)
{
    if (project.getDefaultPresetReference().isEmpty())
        return;

    findDefaultInterfaceAgain();

    juce::ValueTree toLoad;

    {
        const juce::ScopedLock sl (fileLock);

        if (v.isValid())
            defaultPreset = v;

        toLoad = defaultPreset;
    }

    if (toLoad.isValid())
        loadUserPresetFromValueTree (toLoad, getCurrentlyLoadedFile(), {}, false);
}

juce::ValueTree UserPresetHandler::getDefaultPreset() const
{
    const juce::ScopedLock sl (fileLock);
    return defaultPreset;
}

void UserPresetHandler::findDefaultInterfaceAgain()
{
    Processor* front = nullptr;

    for (auto* s : findInterfaceSources())
        if (front == nullptr && s->isFrontInterfaceSource())
            front = dynamic_cast<Processor*> (s);

    const juce::ScopedLock sl (fileLock);
    defaultInterface = front;
}

std::optional<double> UserPresetHandler::getDefaultControlValue (const juce::String& componentName) const
{
    const juce::ScopedLock sl (fileLock);

    if (! defaultPreset.isValid())
        return std::nullopt;

    if (defaultInterface.get() == nullptr)
        return 0.0;

    const auto entry = defaultPreset.getChild (0).getChildWithProperty (UserPresetFileKeys::ControlId, componentName);
    return entry.isValid() ? doubleFromVar (entry[UserPresetFileKeys::ControlValue]) : 0.0;
}

void UserPresetHandler::setCustomDataKeeper (Processor* module)
{
    const juce::ScopedLock sl (keeperLock);
    ModuleJobGate::whileNoJobLooksUp ([&] { customDataKeeper = module; });
}

CustomStateManager* UserPresetHandler::getCustomStateKeptBy (const Processor* module) const
{
    bool kept = false;

    {
        // The keeper may be deleted on another thread: its weak reference is read in the gate.
        const juce::ScopedLock sl (keeperLock);
        ModuleJobGate::whileNoJobLooksUp ([&] { kept = module != nullptr && customDataKeeper.get() == module; });
    }

    return kept ? customStateManager.get() : nullptr;
}

CustomStateManager& UserPresetHandler::enableCustomStateManager()
{
    if (customStateManager == nullptr)
    {
        customStateManager = std::make_unique<CustomStateManager> ([this] (const std::function<bool (CustomStateManager::Listener&)>& f) {
            bool goOn = true;
            callListeners ([&] (Listener& l) { goOn = goOn && f (l); });
        });

        addStateManager (customStateManager.get());
    }

    return *customStateManager;
}

void UserPresetHandler::setCustomAutomationSlots (SlotList newSlots)
{
    SlotTable::Ptr t = new SlotTable();
    t->slots = std::move (newSlots);

    {
        const juce::SpinLock::ScopedLockType sl (slotLock);

        if (slotTable != nullptr)
            retiredSlotTables.add (slotTable);

        slotTable = std::move (t);
    }

    // A retired table gains no readers, so one only the list still holds is free to go.
    for (int i = retiredSlotTables.size(); --i >= 0;)
        if (retiredSlotTables.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
            retiredSlotTables.remove (i);

    // Controls that name a slot attach to the new ones.
    getSlotsBuiltBroadcaster().sendMessage (juce::sendNotificationSync, true);
}

UserPresetHandler::SlotTable::Ptr UserPresetHandler::getSlotTable() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (slotLock);
    return slotTable;
}

CustomAutomationData::Ptr UserPresetHandler::getCustomAutomationData (int index) const noexcept
{
    if (auto t = getSlotTable())
        return t->slots[index];

    return nullptr;
}

int UserPresetHandler::getNumCustomAutomationSlots() const
{
    auto t = getSlotTable();
    return t != nullptr ? t->slots.size() : 0;
}

int UserPresetHandler::getCustomAutomationIndex (const juce::String& id) const
{
    if (auto t = getSlotTable())
        for (auto* s : t->slots)
            if (s->getId() == id)
                return s->getIndex();

    return -1;
}

juce::String UserPresetHandler::getCustomAutomationId (int index) const
{
    auto s = getCustomAutomationData (index);
    return s != nullptr ? s->getId() : juce::String();
}

// Any thread, the audio thread included.
void UserPresetHandler::setCustomAutomationValue (int index, float value)
{
    // Holds the table, not the slot: the table keeps its slots, and its last reference is
    // dropped where setCustomAutomationSlots runs.
    if (auto t = getSlotTable())
    {
        if (auto* s = t->slots.getObjectPointer (index))
        {
            // A learned controller's value, directly or through a macro, is the player's: the
            // slot's host parameter does not send it on.
            if (auto* learn = mc.getMidiAutomationHandler(); learn != nullptr && ! learn->isForwardingToHost())
                s->setValueKeptFromHost (value, dispatch::DispatchType::sendNotificationAsync);
            else
                s->setValue (value, dispatch::DispatchType::sendNotificationAsync);
        }
    }
}

void UserPresetHandler::addSlotValueListener (int slotIndex, ValueListener* l)
{
    if (auto s = getCustomAutomationData (slotIndex))
        s->addValueListener (l);
}

void UserPresetHandler::removeSlotValueListener (int slotIndex, ValueListener* l)
{
    if (auto s = getCustomAutomationData (slotIndex))
        s->removeValueListener (l);
}
} // namespace norvo
