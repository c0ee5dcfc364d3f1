#pragma once

#include "engine/core/threading/LockfreeQueue.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/resources/UserPresetHandler.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/MessageThreadTicker.h"
#include "scripting/api/ScriptBaseMidiProcessor.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiSynth.h"

#include <atomic>
#include <functional>

namespace norvo
{
/** The MIDI processor that runs a NorvoScript. Its callbacks run synchronously on the audio
    thread while the chain renders the block, or, in deferred mode, on the scripting thread with
    a read-only copy of each event.
*/
class JavascriptMidiProcessor : public ScriptBaseMidiProcessor,
                                public JavascriptProcessor,
                                public UserPresetInterfaceSource
{
public:
    enum Callback
    {
        onInit = 0,
        onNoteOn,
        onNoteOff,
        onController,
        onTimer,
        onControl,
        numCallbacks
    };

    static constexpr int deferredQueueSize = 1023;

    JavascriptMidiProcessor (ProcessorModelHost* host, const juce::String& id);
    ~JavascriptMidiProcessor() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Script Processor"; }
    juce::String getDescription() const override { return "MIDI Processor that allows scripting."; }

    /** Audio thread: no lock, no allocation. */
    void processNorvoEvent (NorvoEvent& e) override;

    /** Runs the callback the current event calls for. */
    void runScriptCallbacks();

    /** Runs onTimer once, unless bypassed, inactive or the last callback failed. */
    void runTimerCallback();

    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }

    void registerApiClasses() override;
    int getControlCallbackIndex() const override { return onControl; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** Switches between synchronous and deferred callbacks (the script's "deferCallbacks"). */
    void deferCallbacks (bool shouldBeDeferred) noexcept { deferred.store (shouldBeDeferred); }
    bool isDeferred() const noexcept { return deferred.load(); }

    void setFrontInterface (bool isFront) noexcept { front = isFront; }
    bool isFront() const noexcept { return front; }

    /** A front interface stores its saved components' values in user presets. */
    bool isFrontInterfaceSource() const override { return front; }
    juce::String getInterfaceSourceId() const override { return getId(); }
    juce::ValueTree exportInterfaceValues() const override;
    void restoreInterfaceValues (const juce::ValueTree& v) override;

    /** Calls f with each script processor of the tree that was made a front interface, in tree
        order, each held as a job while f runs: a builder may delete one on its thread meanwhile,
        and f sees it whole or not at all. Not for the audio thread. */
    static void forEachFrontInterface (MainController* mc, const std::function<void (JavascriptMidiProcessor&)>& f);

    /** Calls f with the first script processor of the tree that was made a front interface,
        held as a job while f runs as forEachFrontInterface holds it; false when there is none.
        What f keeps of it past its return it keeps as a delete listener (a view) or as a weak
        reference read inside the module job gate. Not for the audio thread. */
    static bool forFirstFrontInterface (MainController* mc, const std::function<void (JavascriptMidiProcessor&)>& f);

    ScriptingApi::Message* getMessageObject() const noexcept { return currentMessage.get(); }
    ScriptingApi::Synth* getSynthObject() const noexcept { return currentSynth.get(); }

    /** The event the running MIDI callback works on, or null. */
    const NorvoEvent* getCurrentEvent() const noexcept { return currentEvent; }

    /** Starts or stops the message-thread timer whose ticks hand onTimer to the scripting
        thread in deferred mode (an interval below 1 ms ticks every millisecond). Any thread: the
        timer's own start and stop lock and allocate, so from the audio thread the change goes to
        the message thread, and the interval reads as asked for meanwhile. */
    void startDeferredTimer (int intervalMs) noexcept { changeDeferredTimer (juce::jmax (1, intervalMs)); }
    void stopDeferredTimer() noexcept { changeDeferredTimer (0); }
    int getDeferredTimerIntervalMs() const noexcept;

    /** Takes the deferred events to the scripting thread. Message thread. */
    class DeferredExecutioner : public LockfreeAsyncUpdater
    {
    public:
        explicit DeferredExecutioner (JavascriptMidiProcessor& p) : LockfreeAsyncUpdater (p.getMainController()), parent (p) {}
        ~DeferredExecutioner() override { cancelAndWait(); }

        /** Audio thread. False when the queue is full; the event is then counted. */
        bool addEvent (const NorvoEvent& e) noexcept;

        void handleAsyncUpdate() override;

        int getNumDroppedEvents() const noexcept { return numDropped.load(); }

    private:
        JavascriptMidiProcessor& parent;
        LockfreeQueue<NorvoEvent> queue { (size_t) deferredQueueSize };
        std::atomic<int> numDropped { 0 };
        int numReported = 0;
    };

    DeferredExecutioner& getDeferredExecutioner() noexcept { return executioner; }

private:
    // A start (the interval) or stop (0) of the deferred timer asked for on the audio thread.
    class DeferredTimerChange : public LockfreeAsyncUpdater
    {
    public:
        explicit DeferredTimerChange (JavascriptMidiProcessor& p) : LockfreeAsyncUpdater (p.getMainController()), parent (p) {}
        ~DeferredTimerChange() override { cancelAndWait(); }

        void handleAsyncUpdate() override { parent.applyDeferredTimer (intervalMs.load()); }

        std::atomic<int> intervalMs { 0 };

    private:
        JavascriptMidiProcessor& parent;
    };

    void changeDeferredTimer (int intervalMs) noexcept;
    void applyDeferredTimer (int intervalMs) noexcept;

    // Under the ticker's lock: what it returns hands onTimer over after the lock was left.
    std::function<void()> tickDeferredTimer();
    void runCallback (int index);

    juce::OwnedArray<SnippetDocument> snippets;
    DeferredExecutioner executioner { *this };

    std::atomic<bool> deferred { false };
    bool front = false;

    // Made on the module's thread; the hand-over reads it only inside the module job gate.
    const juce::WeakReference<Processor> ownModule { this };

    // A tick handed over and not yet run or dropped: the ticks meanwhile ask for nothing more.
    const std::shared_ptr<std::atomic<bool>> timerTickQueued = std::make_shared<std::atomic<bool>> (false);

    // The destructor leaves it first: a builder deleting the module on another thread waits for a tick inside.
    const std::shared_ptr<MessageThreadTicker> deferredTimer = MessageThreadTicker::create ([this] { return tickDeferredTimer(); });
    DeferredTimerChange deferredTimerChange { *this };

    NorvoEvent* currentEvent = nullptr;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> currentMessage;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> currentSynth;
};
} // namespace norvo
