/*
 * Runs a script's MIDI and timer callbacks, either directly in the audio call or, when deferred,
 * as tasks on the script thread pool. The direct path points currentEvent and the message object
 * at the chain's event, and runScriptCallbacks chooses the callback by event type. The deferred
 * path queues a copy, handleAsyncUpdate makes a pool task of it, and that task sets the same state
 * around the same runScriptCallbacks. Both paths share currentEvent, currentMessage and
 * lastResult, and put the previous event back when done. Deferred timer ticks reach the pool by
 * their own route, with no more than one waiting to be queued at a time.
 */
#include "scripting/api/JavascriptMidiProcessor.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/debug/DebugLogger.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptProcessorKeys.h"
#include "scripting/api/ScriptingApiColours.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiDate.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiModuleIds.h"
#include "scripting/api/ScriptingApiServer.h"
#include "scripting/api/ScriptingApiSettings.h"
#include "scripting/api/sampler/ScriptingApiSampler.h"
#include "scripting/api/ScriptingApiThreads.h"

namespace norvo
{
// A null host is passed on as a null controller, so later code has to test the controller before
// using it.
JavascriptMidiProcessor::JavascriptMidiProcessor (ProcessorModelHost* host, const juce::String& id)
    : ScriptBaseMidiProcessor (host, id), JavascriptProcessor (host != nullptr ? host->getMainController() : nullptr)
{
    // The position in this list is the callback number: runCallback (onNoteOn) reads
    // snippets[onNoteOn]. Adding or moving a line here means changing the enum in the same way.
    snippets.add (new SnippetDocument (ScriptCallbackIds::onInit));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onNoteOn));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onNoteOff));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onController));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onTimer));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onControl, "number value"));

    createContent();
}

JavascriptMidiProcessor::~JavascriptMidiProcessor()
{
    // First: a delivery or a tick under way on the message thread hands work to this processor.
    executioner.cancelAndWait();
    deferredTimerChange.cancelAndWait();
    deferredTimer->leave();
    // Script code has to stop before the content and the engine it works on are released.
    stopScriptCode();
    releaseContent();
    releaseScriptEngine();
    // The engine was handed these two objects as well, so this processor gives up its own
    // references only after the engine is gone.
    currentMessage = nullptr;
    currentSynth = nullptr;
}

juce::Identifier JavascriptMidiProcessor::getType() const
{
    return MidiTypeIds::ScriptProcessor;
}

JavascriptProcessor::SnippetDocument* JavascriptMidiProcessor::getSnippet (int index)
{
    // An index outside the callbacks, such as -1 or numCallbacks itself, gives null. runCallback
    // makes no such test and needs a valid index.
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[index] : nullptr;
}

const JavascriptProcessor::SnippetDocument* JavascriptMidiProcessor::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[index] : nullptr;
}

void JavascriptMidiProcessor::registerApiClasses()
{
    // Cleared at each registration, so a front role taken in an earlier compilation is not carried
    // over to a script that no longer asks for it.
    front = false;

    scriptEngine->registerApiClass (new ScriptingApi::ModuleIds (getOwnerSynth()));

    // Kept as a member because both event paths set the current event in it. It has to exist
    // before the Synth object below, which takes a pointer to it.
    currentMessage = new ScriptingApi::Message (this, scriptEngine.get());
    scriptEngine->registerApiClass (currentMessage.get());
    scriptEngine->registerApiClass (new ScriptingApi::Engine (this));
    scriptEngine->registerApiClass (new ScriptingApi::Settings (this));
    scriptEngine->registerApiClass (new ScriptingApi::FileSystem (this));

    scriptEngine->registerApiClass (new ScriptingApi::Threads (this, scriptEngine.get()));
    scriptEngine->registerApiClass (new ScriptingApi::Date (this));
    scriptEngine->registerApiClass (new ScriptingApi::Server (this, scriptEngine.get()));
    scriptEngine->registerApiClass (new ScriptingApi::Console (this));
    scriptEngine->registerApiClass (new ScriptingApi::Colours());

    currentSynth = new ScriptingApi::Synth (this, currentMessage.get(), getOwnerSynth());
    scriptEngine->registerApiClass (currentSynth.get());
    registerLibraryLoader (*this);
    // The cast gives null where the owner is not a sampler; the class is registered all the same.
    scriptEngine->registerApiClass (new ScriptingApi::Sampler (this, dynamic_cast<ModulatorSampler*> (getOwnerSynth())));
}

namespace
{
// Null stands for two cases, a module of another type and a script processor that is not a front
// interface.
JavascriptMidiProcessor* asFront (Processor& p)
{
    auto* s = dynamic_cast<JavascriptMidiProcessor*> (&p);
    return s != nullptr && s->isFront() ? s : nullptr;
}

Processor* rootOf (MainController* mc) { return mc != nullptr ? mc->getMainSynthChain() : nullptr; }

// Each front interface in tree order, held as a job while f reads it; f returns true to stop.
bool visitFrontInterfaces (MainController* mc, const std::function<bool (JavascriptMidiProcessor&)>& f)
{
    bool stopped = false;

    forEachHeldModule (rootOf (mc), [&] (Processor& p) {
        auto* s = asFront (p);
        // Any module that is not a front interface gives false, so the walk goes on to the next
        // one.
        stopped = s != nullptr && f (*s);
        return stopped;
    });

    return stopped;
}
} // namespace

void JavascriptMidiProcessor::forEachFrontInterface (MainController* mc, const std::function<void (JavascriptMidiProcessor&)>& f)
{
    // The constant false keeps the walk going to the end of the tree.
    visitFrontInterfaces (mc, [&] (JavascriptMidiProcessor& s) {
        f (s);
        return false;
    });
}

bool JavascriptMidiProcessor::forFirstFrontInterface (MainController* mc, const std::function<void (JavascriptMidiProcessor&)>& f)
{
    // The constant true ends the walk after the first hit, so the result tells whether there was a
    // front interface: with two of them f runs once and the answer is true, with none it is false.
    return visitFrontInterfaces (mc, [&] (JavascriptMidiProcessor& s) {
        f (s);
        return true;
    });
}

//==============================================================================
// Audio thread.
void JavascriptMidiProcessor::processNorvoEvent (NorvoEvent& e)
{
    if (deferred.load())
    {
        // The queue takes a copy, so what the script later does to the event does not reach the
        // chain.
        executioner.addEvent (e);
        // Triggered even if the queue was full, because the same update empties it and reports the
        // loss.
        executioner.triggerAsyncUpdate();
        return;
    }

    const DebugLogger::ScopedPerformanceWarning measurement (this, DebugLogger::Location::ScriptMidiEventCallback);
    auto* message = currentMessage.get();

    if (message == nullptr)
        return;

    // Saved and put back, not just cleared, so that an event handled within another one leaves the
    // outer one in place.
    auto* previous = currentEvent;
    currentEvent = &e;
    message->setNorvoEvent (&e, &e);
    runScriptCallbacks();

    // The event lives in the chain's buffer only for this call.
    message->setNorvoEvent (nullptr, nullptr);
    currentEvent = previous;
}

void JavascriptMidiProcessor::runCallback (int index)
{
    // An inactive snippet leaves lastResult as it was, so an earlier failure still stands for
    // runTimerCallback to see.
    if (snippets[index]->isSnippetActive())
        lastResult = scriptEngine->executeCallback (index);
}

void JavascriptMidiProcessor::runScriptCallbacks()
{
    auto* e = currentEvent;

    if (e == nullptr)
        return;

    // Done before the callback is chosen, so the script finds the key state with this event
    // already in it, and done even if no snippet is active for the event.
    if (currentSynth != nullptr)
        currentSynth->updateKeyState (*e);

    switch (e->getType())
    {
        // This type has no snippet of its own; the message object makes the call.
        case NorvoEvent::Type::AllNotesOff:
            if (currentMessage != nullptr)
                currentMessage->callAllNotesOffCallback();
            return;

        case NorvoEvent::Type::NoteOn: runCallback (onNoteOn); return;
        case NorvoEvent::Type::NoteOff: runCallback (onNoteOff); return;

        case NorvoEvent::Type::Controller:
        case NorvoEvent::Type::PitchBend:
        case NorvoEvent::Type::Aftertouch:
        case NorvoEvent::Type::ProgramChange:
            runCallback (onController);
            return;

        case NorvoEvent::Type::TimerEvent:
            // A timer event carries its timer index in the channel. With index 2 here, an event on
            // channel 1 returns unmarked and stays open to the processor it belongs to.
            if (e->isIgnored() || e->getChannel() != getSynthTimerIndex())
                return;

            runTimerCallback();
            // Marked as used even when runTimerCallback returned early, for example on bypass.
            e->ignoreEvent (true);
            return;

        default: return;
    }
}

void JavascriptMidiProcessor::runTimerCallback()
{
    // The chain's timer event and the deferred tick both end here, so these tests cover both.
    // After a failed callback the timer stays quiet until lastResult holds a success again, which
    // keeps one script error from repeating at each tick.
    if (isBypassed() || ! snippets[onTimer]->isSnippetActive() || lastResult.failed())
        return;

    lastResult = scriptEngine->executeCallback (onTimer);
}

void JavascriptMidiProcessor::changeDeferredTimer (int intervalMs) noexcept
{
    if (isAudioOrExportThread (getModelHost()))
    {
        // The interval is stored before the trigger, so the update finds it. If 50 and then 100
        // are asked for before the update runs, only 100 is left.
        deferredTimerChange.intervalMs.store (intervalMs);
        deferredTimerChange.triggerAsyncUpdate();
        return;
    }

    // A change asked for earlier on the audio thread is older than this one.
    deferredTimerChange.cancelPendingUpdate();
    applyDeferredTimer (intervalMs);
}

void JavascriptMidiProcessor::applyDeferredTimer (int intervalMs) noexcept
{
    // Zero and negative intervals both mean stop.
    if (intervalMs > 0)
        deferredTimer->startTimer (intervalMs);
    else
        deferredTimer->stopTimer();
}

int JavascriptMidiProcessor::getDeferredTimerIntervalMs() const noexcept
{
    // A change still on its way counts as made: with the timer at 100 ms and 20 just asked for on
    // the audio thread, the answer is already 20.
    return deferredTimerChange.isUpdatePending() ? deferredTimerChange.intervalMs.load() : deferredTimer->getTimerInterval();
}

// Hands back the work for the caller to run, or an empty function when there is nothing to queue,
// so the caller has to test it before calling.
std::function<void()> JavascriptMidiProcessor::tickDeferredTimer()
{
    auto* mc = getMainControllerForScript();

    // The controller is tested first, so the mark is not set on a path that makes no task to clear
    // it. The exchange tests and sets in one step, so of two ticks at once only one goes on.
    if (mc == nullptr || timerTickQueued->exchange (true))
        return {};

    // However the task ends (run, dropped, or thrown away with the pool), the mark goes with it.
    auto mark = std::shared_ptr<std::atomic<bool>> (timerTickQueued.get(), [keep = timerTickQueued] (std::atomic<bool>*) { keep->store (false); });

    // Under the script lock on the pool's terms, and only while the module stays whole: a builder
    // may delete it on its thread, holding that lock, while this runs.
    return [mc, module = ownModule, mark] {
        JavascriptThreadPool::getOrCreate (*mc).addTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, module, [mark] (JavascriptProcessor* jp) {
            // Cleared before the callback and not after it, so a tick that falls due while the
            // script runs can be queued.
            mark->store (false);

            if (auto* p = dynamic_cast<JavascriptMidiProcessor*> (jp))
                p->runTimerCallback();

            return juce::Result::ok();
        });
    };
}

//==============================================================================
bool JavascriptMidiProcessor::DeferredExecutioner::addEvent (const NorvoEvent& e) noexcept
{
    if (queue.push (e))
        return true;

    // Only counted here, as this runs on the audio thread; handleAsyncUpdate posts the console
    // message.
    numDropped.fetch_add (1);
    return false;
}

void JavascriptMidiProcessor::DeferredExecutioner::handleAsyncUpdate()
{
    auto* mc = parent.getMainControllerForScript();

    // numDropped only grows, and numReported holds the total at the last message. With 5 dropped
    // and 3 reported the message says 2. Without a controller numReported stays put, so the loss
    // can still be reported later.
    if (const int dropped = numDropped.load(); dropped != numReported && mc != nullptr)
    {
        mc->postConsoleMessage (juce::String (dropped - numReported) + " deferred MIDI event(s) were dropped: the queue was full",
                                ProcessorModelHost::ConsoleLevel::Warning, &parent);
        numReported = dropped;
    }

    NorvoEvent e;

    // Several triggers may fall together into one update, so the queue is emptied completely.
    while (queue.pop (e))
    {
        // These events are taken off the queue and discarded, so the callbacks do not see them in
        // deferred mode.
        if (e.isArtificial() || e.isIgnored() || mc == nullptr)
            continue;

        // The event is captured by value, because the next pop overwrites e before the task may
        // have run.
        JavascriptThreadPool::getOrCreate (*mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &parent,
                                                         [e] (JavascriptProcessor* jp) {
                                                             auto& p = *dynamic_cast<JavascriptMidiProcessor*> (jp);
                                                             // The captured event is const inside the lambda,
                                                             // while runScriptCallbacks needs one it can mark as
                                                             // ignored.
                                                             auto copy = e;
                                                             auto* previous = p.currentEvent;
                                                             p.currentEvent = &copy;

                                                             // The direct path gives the event in both places;
                                                             // here the first is null, since the task holds only
                                                             // a copy and no event in the chain's buffer.
                                                             if (p.currentMessage != nullptr)
                                                                 p.currentMessage->setNorvoEvent (nullptr, &copy);

                                                             // Called directly, because processNorvoEvent would
                                                             // put the event back into the queue while deferred
                                                             // is set.
                                                             p.runScriptCallbacks();

                                                             // The copy ends with this task, so the message
                                                             // object must let go of it first.
                                                             if (p.currentMessage != nullptr)
                                                                 p.currentMessage->setNorvoEvent (nullptr, nullptr);

                                                             p.currentEvent = previous;
                                                             // If no active snippet matched the event, this is
                                                             // still the result of an earlier callback.
                                                             return p.lastResult;
                                                         });
    }
}

//==============================================================================
juce::ValueTree JavascriptMidiProcessor::exportAsValueTree() const
{
    auto v = ScriptBaseMidiProcessor::exportAsValueTree();
    saveScript (v);
    return v;
}

void JavascriptMidiProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    // The compilation the restore asks for reads the script and the values only once both stand.
    const ScopedStateWrite writing (getMainControllerForScript());

    // A state whose script cannot be read leaves the module as it was.
    if (auto r = restoreScript (v); r.failed())
    {
        if (getModelHost() != nullptr)
            getModelHost()->postConsoleMessage (r.getErrorMessage(), ProcessorModelHost::ConsoleLevel::Error, this);

        return;
    }

    // Comes after the script, so that the early return above is taken before the base has changed
    // anything.
    ScriptBaseMidiProcessor::restoreFromValueTree (v);
}
} // namespace norvo
