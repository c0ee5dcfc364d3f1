/*
 * Clears and loads presets, with the work passed to the sample loading thread through the kill
 * state handler. A load copies the preset tree, clears the old state, restores the modules,
 * compiles the scripts and reconnects the runtime targets, then restores MIDI automation and
 * macros before the interface is told to rebuild. The order matters because later steps work on
 * modules that earlier ones made. clearPreset can also be called alone, and then the notification
 * type decides whether a load message follows.
 */
#include "engine/core/controller/MainController.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/PresetRoot.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/controller/TransportClock.h"
#include "engine/core/dispatch/SlotSender.h"
#include "engine/core/dispatch/library/Processor.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/RuntimeTargetHolder.h"
#include "engine/core/threading/ScriptGlobalsWrite.h"

namespace norvo
{
namespace
{
const juce::Identifier processorTreeType ("Processor");
const juce::Identifier idProperty ("ID");
const juce::Identifier midiAutomationType ("MidiAutomation");
const juce::Identifier visibleState ("Visible");
// The ID given to the root when the preset carries none.
const juce::String defaultChainId ("MainSynthChain");

using Status = SafeFunctionCall::Status;
using KT = MainController::KillStateHandler::TargetThread;

// The module tree of a preset: the tree itself when it is one, else its first such child.
juce::ValueTree findModuleTree (const juce::ValueTree& v)
{
    if (v.hasType (processorTreeType))
        return v;

    return v.getChildWithName (processorTreeType);
}

// Sets the values silently; runClearJob sends one change message for them afterwards.
void setAttributesToDefault (Processor& p, int numAttributes)
{
    for (int i = 0; i < numAttributes; ++i)
        p.setAttribute (i, p.getDefaultValue (i), juce::dontSendNotification);
}
} // namespace

void connectPendingGlobalConnections (Processor* root)
{
    Processor::Iterator<PendingGlobalConnection> iter (root);

    while (auto* g = iter.getNextProcessor())
    {
        // An attempt that fails keeps its text, so a later call can try the connection again;
        // success empties it.
        const auto text = g->getPendingConnection();

        if (text.isNotEmpty())
            g->setPendingConnection (g->connectToGlobalSource (text) ? juce::String() : text);
    }
}

//==============================================================================
void MainController::clearPreset (juce::NotificationType n)
{
    auto* chain = getMainSynthChain();

    Processor::Iterator<Processor> iter (chain);

    processorChangeHandler->sendProcessorChangeMessage (chain, ProcessorChangeHandler::EventType::TreeCleared,
                                                        juce::MessageManager::existsAndIsCurrentThread());

    while (auto* p = iter.getNextProcessor())
    {
        // This loop runs on the calling thread before the clear job is started. A load connects
        // the new holders at its end, in reconnectRuntimeTargets.
        if (auto* holder = dynamic_cast<RuntimeTargetHolder*> (p))
            holder->disconnectRuntimeTargets (this);

        p->clearRebuildMarks();
    }

    auto job = [this, n] (Processor*) { return runClearJob (n); };

    // During deletion, or without a chain to defer on, the job runs in place. It ignores its
    // argument and runClearJob tests the chain itself, so a null chain is accepted.
    if (isBeingDeleted() || chain == nullptr)
        job (chain);
    else
        killStateHandler->deferToThread (chain, job, KT::SampleLoadingThread);
}

SafeFunctionCall::Status MainController::runClearJob (juce::NotificationType n)
{
    const dispatch::ScopedGlobalSuspender suspender (rootDispatcher, "reset main controller");

    if (auto* mpe = getMPEData())
        mpe->reset();

    scriptComponentUndoManager.clearUndoHistory();

    // Emptied wherever the clear runs. A host that renders and deletes the instance on one thread
    // deletes it on what counts as an audio thread, where the script lock is refused; nothing
    // else uses the histories there (the clear runs there only as the instance goes or before it
    // has modules).
    const auto empty = [] (const ScopedUndo& scoped, juce::UndoManager* history) {
        // The history in scope is preferred; the one passed in is the fallback when there is none.
        if (auto* h = scoped.get() != nullptr ? scoped.get() : history)
            h->clearUndoHistory();
    };

    empty (ScopedControlUndo (*this), getControlUndoManager());
    empty (ScopedUndo (&undoManager), &undoManager);

    resetMasterClock();

    if (auto* chain = getMainSynthChain())
    {
        using SI = dispatch::library::Processor::SenderIndex;
        auto& source = chain->getDispatcher();
        const auto async = dispatch::DispatchType::sendNotificationAsync;

        if (auto* root = dynamic_cast<PresetRoot*> (chain))
        {
            root->resetForPresetClear();

            // The icon colour and the macro slots changed.
            source.getSlotSender (SI::NameAndColour)->sendChangeMessage (1, async);
            source.getSlotSender (SI::Other)->sendChangeMessage (1, async);
        }

        // The smaller of the two counts bounds the loop, so a chain with fewer children than
        // internal chains is not asked for a missing one.
        for (int i = 0; i < juce::jmin (chain->getNumInternalChains(), chain->getNumChildProcessors()); ++i)
            if (auto* internalChain = chain->getChildProcessor (i))
                internalChain->setEditorState (visibleState, false);

        setAttributesToDefault (*chain, chain->getNumParameters());
        source.getSlotSender (SI::Other)->sendChangeMessage (2, async);
    }

    // The old scripts still live until their deletion on the message thread, and their runs on
    // the scripting and message threads write the globals under the script lock. This thread
    // holds no engine lock here; the audio is suspended or stopped.
    clearScriptGlobals (*scriptGlobals, [this] (const std::function<void()>& take) {
        const LockHelpers::SafeLock sl (*this, LockHelpers::Type::ScriptLock);
        take();
    });

    // The var holds a reference of its own, so the object outlives the parked pointer at the end
    // of this scope and its release is left to the dispatcher.
    if (auto parked = takeParkedObject())
        lockFreeDispatcher->setObjectToRelease (juce::var (parked.get()));

    // Every key, 0 to 127.
    for (int i = 0; i < CustomKeyboardState::numKeys; ++i)
        keyboardState->setColourForSingleKey (i, juce::Colours::transparentBlack);

    setScriptLookAndFeel (nullptr);
    clearExternalScriptFiles();

    // At the size the host prepared: the last block may have been a short one, and prepared at
    // its size the engine would cut every later block into pieces of it.
    prepareToPlay (getHostSampleRate(), getHostBlockSize());

    processorChangeHandler->sendProcessorChangeMessage (getMainSynthChain(), ProcessorChangeHandler::EventType::TreeRebuilt, false);
    sendNorvoPresetLoadMessage (n);

    return Status::OK;
}

// The members set without a store, such as position and gridIndex, rely on the audio being
// suspended or stopped. internalRunRequested is cleared too, or the next stop of the host could
// start the internal clock on the old preset's request.
void MainController::resetMasterClock()
{
    auto& c = *masterClock;
    c.gridEnabled.store (false);
    c.gridTempoIndex.store (TransportClock::defaultGridTempoIndex);
    c.syncMode.store (TransportClock::InheritFromHost);
    c.position = 0;
    c.samplesToNextGrid = 0;
    c.gridIndex = 0;
    c.nextChangeOffset.store (0);
    c.state.store (TransportClock::Idle);
    c.nextState.store (TransportClock::Idle);
    c.internalRunRequested.store (false);
    c.hostWasPlaying = false;
    c.waitForNextGrid.store (false);
}

//==============================================================================
void MainController::loadPresetInternal (const juce::ValueTree& v)
{
    // createCopy is deep, so edits the caller makes after this call do not reach the deferred job.
    auto copy = v.createCopy();
    killStateHandler->deferToThread (
        getMainSynthChain(), [this, copy] (Processor*) { return runLoadJob (copy); },
        KT::SampleLoadingThread);
}

SafeFunctionCall::Status MainController::runLoadJob (const juce::ValueTree& v)
{
    sampleManager->setPreloadFlag();
    sampleManager->setCurrentPreloadMessage ("Closing...");

    // The clear sends no load message, since the load sends its own once the new modules are
    // there.
    clearPreset (juce::dontSendNotification);

    const SampleManager::ScopedPreloadHoldBack holdBack (*sampleManager);

    const auto t = findModuleTree (v);

    // A host state keeps the learn table beside the module tree rather than inside it.
    auto automation = t.getChildWithName (midiAutomationType);

    if (! automation.isValid() && v != t)
        automation = v.getChildWithName (midiAutomationType);

    // Exports while the modules are built give the preset's table, not the half-built one.
    if (midiAutomationHandler != nullptr)
        midiAutomationHandler->setPendingTree (automation);

    restoreModuleTree (t);

    // Until the host has given a sample rate, the engine is not prepared here.
    if (getHostSampleRate() > 0.0)
    {
        sampleManager->setCurrentPreloadMessage ("Initialising audio...");
        prepareToPlay (getHostSampleRate(), getHostBlockSize());
    }

    if (midiAutomationHandler != nullptr)
    {
        // Read back from the handler rather than taken from automation, so that a table set there
        // while the modules were built is the one restored.
        if (const auto pendingAutomation = midiAutomationHandler->getPendingTree(); pendingAutomation.isValid())
            midiAutomationHandler->restoreFromValueTree (pendingAutomation);

        midiAutomationHandler->setPendingTree ({});
    }

    if (auto* root = dynamic_cast<PresetRoot*> (getMainSynthChain()))
        root->restoreMacrosFromPreset (t);

    sendNorvoPresetLoadMessage (juce::sendNotificationAsync);

    // With no audio running, the progress and the preload flag are settled here; with audio
    // running, this function leaves them as they are.
    if (! killStateHandler->isAudioRunning())
    {
        sampleManager->setPreloadProgress (0.0);
        sampleManager->clearPreloadFlag();
    }

    allNotesOff (true);

    // The old tree's interface script is gone.
    if (defaultPresetSource != nullptr)
        defaultPresetSource->findDefaultInterfaceAgain();

    return Status::OK;
}

void MainController::restoreModuleTree (const juce::ValueTree& moduleTree)
{
    auto* chain = getMainSynthChain();

    if (chain != nullptr)
        chain->setId (moduleTree.getProperty (idProperty, defaultChainId).toString());

    // The flag spans the restore and the pending connections, and is off again before the scripts
    // compile.
    buildingModules = true;
    sampleManager->setCurrentPreloadMessage ("Building modules...");

    if (chain != nullptr)
        chain->restoreFromValueTree (moduleTree);

    // Waits for the whole tree, so that the iteration meets the modules restoreFromValueTree has
    // just made.
    connectPendingGlobalConnections (chain);

    buildingModules = false;
    sampleManager->setCurrentPreloadMessage ("Compiling scripts...");

    {
        Processor::Iterator<CompilableScriptModule> iter (chain);

        while (auto* s = iter.getNextProcessor())
        {
            // Interface updates are held back from the rebuild to the end of the compile. The
            // interface is rebuilt from its data first, so that it is in place when the script
            // compiles.
            s->setInterfaceUpdatesDelayed (true);
            s->rebuildInterfaceFromData();
            s->compileScript();
            s->setInterfaceUpdatesDelayed (false);
        }
    }

    // Comes after the compile loop, so the connections are made with the scripts in their new
    // state.
    reconnectRuntimeTargets (chain);
}

void MainController::reconnectRuntimeTargets (Processor* root)
{
    Processor::Iterator<RuntimeTargetHolder> iter (root);

    while (auto* h = iter.getNextProcessor())
    {
        // Disconnected first, so that a holder already connected does not get a second connection
        // on top.
        h->disconnectRuntimeTargets (this);
        h->connectRuntimeTargets (this);
    }
}

//==============================================================================
void MainController::allNotesOff (bool resetSoftBypass)
{
    // A call with false ends here; the rest resets the soft bypass on the sample loading thread.
    if (! resetSoftBypass)
        return;

    killStateHandler->deferToThread (
        getMainSynthChain(), [this] (Processor* chain) {
            Processor::Iterator<Processor> iter (chain);

            while (auto* p = iter.getNextProcessor())
            {
                auto* s = dynamic_cast<SoftBypassTarget*> (p);

                if (s == nullptr)
                    continue;

                // Read before the reset and captured by value, so the nested job puts back the
                // bypass state the module had.
                const bool bypassed = s->isBypassedForSoftBypass();
                s->resetEffectChainSoftBypass();

                killStateHandler->deferToThread (
                    p, [bypassed] (Processor* target) {
                        if (auto* st = dynamic_cast<SoftBypassTarget*> (target))
                            st->setSoftBypass (bypassed);

                        return Status::OK;
                    },
                    KT::SampleLoadingThread);

                s->resetEffectChainSoftBypass();
            }

            return Status::OK;
        },
        KT::SampleLoadingThread);
}

void MainController::sendNorvoPresetLoadMessage (juce::NotificationType n)
{
    // Nothing is sent while the expansion type is not full, whatever the caller asks for.
    if (n == juce::dontSendNotification || ! isExpansionTypeFull())
        return;

    auto* chain = getMainSynthChain();

    if (chain == nullptr)
        return;

    // The job does not test p, so both ways of running it must pass a module: the direct call uses
    // the chain tested above, the dispatched one tests its cast.
    auto job = [this] (Processor* p) {
        sampleManager->setCurrentPreloadMessage ("Building UI...");
        p->sendRebuildMessage (true);
        sampleManager->setCurrentPreloadMessage ("Done...");
        lockFreeDispatcher->sendPresetLoadMessage();
        return Status::OK;
    };

    if (n == juce::sendNotificationSync)
        job (chain);
    else
        lockFreeDispatcher->dispatchOnMessageThread (chain, [job] (Dispatchable* d) {
            // Done is returned whether or not the cast succeeds.
            if (auto* p = dynamic_cast<Processor*> (d))
                job (p);

            return Dispatchable::Status::Done;
        });
}
} // namespace norvo
