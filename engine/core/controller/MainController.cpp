#include "engine/core/controller/MainController.h"

#include "engine/core/controller/BetweenMessages.h"
#include "engine/core/controller/CodeHandler.h"
#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/controller/InterfaceSlot.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/MarkdownDatabaseHolder.h"
#include "engine/core/controller/MessageThreadCalls.h"
#include "engine/core/controller/PluginBypassHandler.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "engine/core/controller/RLottieManager.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/controller/TransportClock.h"
#include "engine/core/neural/NeuralNetwork.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/threading/ScriptGlobalsWrite.h"
#include "engine/core/threading/ThreadEnd.h"
#include "base/TextValidation.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace norvo
{
namespace
{
// Message thread only.
MainController* mostRecentController = nullptr;

// The controllers standing, each with a number of its own, as an address may be taken again.
struct StandingControllers
{
    // Recursive: a call may end its own controller or another.
    std::recursive_mutex lock;
    std::unordered_map<const MainController*, juce::uint64> numbers;
    juce::uint64 lastNumber = 0;
};

StandingControllers& standingControllers()
{
    static StandingControllers standing;
    return standing;
}
} // namespace

void callOnMessageThreadLater (MainController& mc, std::function<void (MainController&)> f)
{
    auto& standing = standingControllers();
    juce::uint64 number = 0;

    {
        const std::lock_guard<std::recursive_mutex> sl (standing.lock);
        const auto found = standing.numbers.find (&mc);

        if (found == standing.numbers.end() || ! f)
            return;

        number = found->second;
    }

    juce::MessageManager::callAsync ([target = &mc, number, f = std::move (f)] {
        auto& s = standingControllers();
        const std::lock_guard<std::recursive_mutex> sl (s.lock);

        if (const auto found = s.numbers.find (target); found != s.numbers.end() && found->second == number)
            f (*target);
    });
}

void leaveMessageThreadCalls (MainController& mc)
{
    auto& standing = standingControllers();
    const std::lock_guard<std::recursive_mutex> sl (standing.lock);
    standing.numbers.erase (&mc);
}

MainController::MainController()
    : masterClock (std::make_unique<TransportClock>())
{
    {
        auto& standing = standingControllers();
        const std::lock_guard<std::recursive_mutex> sl (standing.lock);
        standing.numbers[this] = ++standing.lastNumber;
    }

    pluginBypassHandler = std::make_unique<PluginBypassHandler> (*this);
    console = std::make_unique<CodeHandler> (*this);
    // The dispatcher asks the kill-state handler from its first timer call on.
    killStateHandler = std::make_unique<KillStateHandler> (*this);
    lockFreeDispatcher = std::make_unique<LockFreeDispatcher> (*this);
    sampleManager = std::make_unique<SampleManager> (*this);
    debugLogger = std::make_unique<DebugLogger> (*this);
    processorChangeHandler = std::make_unique<ProcessorChangeHandler> (*this);
    keyboardState = std::make_unique<CustomKeyboardState>();
    neuralNetworks = std::make_unique<NeuralNetwork::Factory>();

    initDefaultTypeface();

    lastPosition.resetToDefault();

    // Room for the sub-blocks' MIDI, so that splitting a block allocates nothing.
    splitterMidi.ensureSize (2048);
    subBlockMidi.ensureSize (2048);

    mostRecentController = this;

    controlUndoManager.addChangeListener (&undoEditWatch);
    sampleManager->startLoadingThread();
}

MainController::~MainController()
{
    beingDeleted.store (true);
    mostRecentController = nullptr;
    leaveMessageThreadCalls (*this);

    // The interface's background tasks stop before the services they use go.
    InterfaceSlot::releaseAll (*this);

    notifyControlledObjectsOfShutdown();

    // A plug-in stops these on the message thread and may delete the instance on another, whose
    // touch of the history's listener list would race with the message thread walking it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        controlUndoManager.removeChangeListener (&undoEditWatch);

    stopTimer();
    shutdownBackgroundThreads();

    // The sample manager's queued jobs close their tickets on the kill-state handler.
    sampleManager.reset();

    // Message-thread jobs may own modules that were removed: they go while the handlers that a
    // module's destructor asks still exist.
    lockFreeDispatcher->clearQueueWithoutCalling();

    previewCallback = {};
    previewBuffer.setSize (0, 0);

    masterReference.clear();

    // a script may have left a chain nested deeper than recursion could free in the globals
    clearScriptGlobals (*scriptGlobals);
}

juce::CriticalSection& MainController::getLock() const
{
    if (debugLogger != nullptr && debugLogger->isLogging() && juce::MessageManager::existsAndIsCurrentThread()
        && audioLock.tryEnter())
    {
        debugLogger->setLastLockStackTrace (juce::SystemStats::getStackBacktrace());
        audioLock.exit();
    }

    return audioLock;
}

MainController::ScriptingThread& MainController::getOrCreateScriptingThread (
    const std::function<std::unique_ptr<ScriptingThread>()>& create)
{
    const juce::ScopedLock sl (scriptingThreadCreationLock);

    if (scriptingThread == nullptr)
        scriptingThread = create();

    return *scriptingThread;
}

void MainController::shutdownBackgroundThreads()
{
    if (scriptingThread != nullptr)
        scriptingThread->stopAndFlush();

    if (sampleManager != nullptr)
        sampleManager->stopLoadingThread (5000);

    // The scripting thread, which starts renders, is stopped: no render comes after these.
    const std::lock_guard<std::mutex> sl (renderThreadLock);

    for (auto* t : renderThreads)
        stopThreadWithoutKilling (*t, 1000);
}

void MainController::addRenderThread (juce::Thread& t)
{
    const std::lock_guard<std::mutex> sl (renderThreadLock);

    if (std::find (renderThreads.begin(), renderThreads.end(), &t) == renderThreads.end())
        renderThreads.push_back (&t);
}

void MainController::removeRenderThread (juce::Thread& t)
{
    const std::lock_guard<std::mutex> sl (renderThreadLock);
    renderThreads.erase (std::remove (renderThreads.begin(), renderThreads.end(), &t), renderThreads.end());
}

void MainController::setMidiAutomationHandler (std::unique_ptr<MidiAutomationHandlerBase> handler)
{
    midiAutomationHandler = std::move (handler);
}

MPEListenerList* MainController::getMPEData() const noexcept
{
    return midiAutomationHandler != nullptr ? &midiAutomationHandler->getMPEData() : nullptr;
}

MainController* MainController::getMostRecentController() noexcept
{
    return mostRecentController;
}

void MainController::beginUndoTransaction()
{
    // The history is kept under the script lock (ScopedControlUndo). The timer's boundary waits
    // for no script: while the lock is busy this step joins the next one.
    const juce::ScopedTryLock sl (scriptLock);

    if (sl.isLocked())
        controlUndoManager.beginNewTransaction();
}

void MainController::stopMessageThreadCallbacks()
{
    leaveMessageThreadCalls (*this);
    lockFreeDispatcher->leave();
    processorChangeHandler->cancelDelivery();

    // The message thread walks the history's listeners in a change message's delivery, and a
    // timer stopped on another thread may still be called there, its callback begun already: off
    // the message thread these stop between its messages, so neither is under way as they stop.
    const BetweenMessages betweenMessages;
    controlUndoManager.removeChangeListener (&undoEditWatch);

    // A change message still on its way would walk a history's listeners while the deleting
    // thread destroys it.
    for (auto* history : std::initializer_list<juce::UndoManager*> { &controlUndoManager, &undoManager, &scriptComponentUndoManager })
        history->dispatchPendingMessages();

    // The on-screen keyboard's change messages, the same way.
    keyboardState->dispatchPendingMessages();

    stopTimer();
    suspendedTimerInterval = 0;
    debugLogger->endWritePeriod();
    // For good: only its constructor starts it, so no resume brings the ticks back while the
    // deleting thread destroys its clients.
    globalUIUpdater.stopTimer();
    engineUpdater.stopTimer();
    // Its own timer redraws what was drawn while a script was busy.
    globalLookAndFeel.reset();
}

// A boundary with no edit since the last one lets the timer rest until the next edit.
void MainController::timerCallback()
{
    beginUndoTransaction();

    if (! std::exchange (editSinceBoundary, false))
        stopTimer();
}

void MainController::undoHistoryChanged()
{
    editSinceBoundary = true;

    if (! ownTimerSuspended && ! isTimerRunning() && ! beingDeleted.load())
        startTimer (transactionPeriodMs);
}

void MainController::suspendOwnTimer (bool shouldBeSuspended)
{
    ownTimerSuspended = shouldBeSuspended;

    if (shouldBeSuspended)
    {
        if (isTimerRunning())
        {
            suspendedTimerInterval = getTimerInterval();
            stopTimer();
        }
    }
    else if (suspendedTimerInterval > 0 || editSinceBoundary)
    {
        startTimer (juce::jmax (transactionPeriodMs, std::exchange (suspendedTimerInterval, 0)));
    }
}

juce::CriticalSection& MainController::getSampleLock() const noexcept
{
    return sampleManager->getSampleLock();
}

juce::Result MainController::loadUserPresetFile (const juce::File& f)
{
    auto fail = [this, &f] (const juce::String& reason) {
        const auto text = "Can't load the user preset " + f.getFullPathName() + ": " + reason;
        console->postConsoleMessage (text, CodeHandler::Error, nullptr);
        return juce::Result::fail (text);
    };

    if (! f.existsAsFile())
        return fail ("the file does not exist");

    juce::String xmlError;
    auto xml = parseCheckedXmlFile (f, xmlError);

    if (xml == nullptr)
        return fail ("it is not an XML file: " + xmlError);

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return fail ("its content is not a preset");

    if (userPresetLoader == nullptr)
        return fail ("there is no user-preset handler");

    userPresetLoader->loadUserPresetFromValueTree (tree, userPresetLoader->getCurrentlyLoadedFile(), f, true);
    return juce::Result::ok();
}

bool MainController::isInsideAudioRendering() const noexcept
{
    return insideCallback.load() && callbackThread.load() == std::this_thread::get_id();
}

//==============================================================================
ProcessorModelHost::TargetThread MainController::getCurrentThread() const
{
    using KT = KillStateHandler::TargetThread;

    switch (killStateHandler->getCurrentThread())
    {
        case KT::MessageThread: return TargetThread::MessageThread;
        case KT::SampleLoadingThread: return TargetThread::SampleLoadingThread;
        case KT::AudioThread:
        case KT::AudioExportThread: return TargetThread::AudioThread;
        case KT::ScriptingThread: return TargetThread::ScriptingThread;
        case KT::numTargetThreads:
        case KT::UnknownThread:
        case KT::Free: break;
    }

    return TargetThread::Free;
}

bool MainController::isAudioOrExportThread() const noexcept
{
    return killStateHandler->isAudioOrExportThread();
}

// Reported to the console, the only place an audio thread can write to without waiting.
void MainController::checkAudioThreadGuard (IllegalAudioThreadOps operation)
{
    if (killStateHandler->isAudioThreadGuardActive() && killStateHandler->isAudioOrExportThread())
        console->postConsoleMessage (getIllegalCallMessage (operation), CodeHandler::Error, nullptr);
}

bool MainController::deferToThread (Processor* p, SafeFunctionCall::Function job, TargetThread target)
{
    return killStateHandler->deferToThread (p, std::move (job), (KillStateHandler::TargetThread) (int) target);
}

void MainController::dispatchOnMessageThread (Dispatchable* target, Dispatchable::Function job)
{
    lockFreeDispatcher->dispatchOnMessageThread (target, std::move (job));
}

void MainController::postConsoleMessage (const juce::String& text, ConsoleLevel level, const Processor* source)
{
    console->postConsoleMessage (text, level == ConsoleLevel::Error ? CodeHandler::Error : CodeHandler::Message, source);
}

bool MainController::enterLock (LockType type, bool useLock)
{
    return useLock && LockHelpers::enterChecked (*this, (LockHelpers::Type) (int) type) != nullptr;
}

void MainController::exitLock (LockType type)
{
    const auto t = (LockHelpers::Type) (int) type;
    LockHelpers::exit (*this, t, t == LockHelpers::Type::IteratorLock ? iteratorLock : audioLock);
}
} // namespace norvo
