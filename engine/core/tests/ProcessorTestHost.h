/*
 * Lets processors run in tests without a full controller, with the test deciding when queued work
 * happens. Work handed to the host runs inside the call or waits in a vector until the test drains
 * it, and what processors report is kept for assertions. The current thread is a plain field, so
 * code that asks the host for its thread can be led down the audio path from any real thread.
 * Small modulators give output that is easy to predict, and a scoped object makes the factory
 * build them, so it must be alive while they are created.
 */
#pragma once

#include "engine/core/dispatch/library/ProcessorHandler.h"
#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/modulation/ModulatorFactoryTypes.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <map>
#include <vector>

namespace norvo::test
{

/** A controller for the processor model: real notification tree, jobs that run at once or
    wait until the test runs them, and records of console messages, guard reports and locks.
*/
class ProcessorTestHost : public ProcessorModelHost
{
public:
    ~ProcessorTestHost() override
    {
        // Set before the chain goes, so that processors asking isBeingDeleted() during their
        // destruction get true. Releasing the chain here, not in member destruction, keeps the
        // records declared after it, such as macroCleanups, alive for calls made on the way down.
        beingDeleted = true;
        mainChain = nullptr;
    }

    MainController* getMainController() noexcept override { return nullptr; }
    dispatch::RootObject& getRootDispatcher() override { return root; }
    dispatch::library::ProcessorHandler& getProcessorHandler() override { return handler; }
    Processor* getMainSynthChain() override { return mainChain.get(); }
    const Processor* getMainSynthChain() const override { return mainChain.get(); }
    bool isBeingDeleted() const override { return beingDeleted; }
    TargetThread getCurrentThread() const override { return currentThread; }
    bool isAudioOrExportThread() const noexcept override { return currentThread == TargetThread::AudioThread; }

    void checkAudioThreadGuard (IllegalAudioThreadOps operation) override
    {
        // A forbidden operation is only recorded and execution goes on, so a test must check
        // guardReports to notice it.
        if (currentThread == TargetThread::AudioThread)
            guardReports.add (getIllegalCallMessage (operation));
    }

    // The result tells whether the job already ran: true after running it inside this call, false
    // when it was held. The requested thread is ignored, and currentThread stays as the test set
    // it.
    bool deferToThread (Processor* p, SafeFunctionCall::Function job, TargetThread) override
    {
        SafeFunctionCall call (p, std::move (job));

        if (holdDeferredJobs)
        {
            deferredJobs.push_back (std::move (call));
            return false;
        }

        call.call();
        return true;
    }

    void dispatchOnMessageThread (Dispatchable* target, Dispatchable::Function job) override
    {
        // Never runs the job inline, even when currentThread is the message thread; it waits for
        // runMessageJobs().
        messageJobs.push_back ({ target, std::move (job) });
    }

    void postConsoleMessage (const juce::String& text, ConsoleLevel level, const Processor*) override
    {
        consoleMessages.add (text);
        lastConsoleLevel = level;
    }

    // No real lock is taken, so this gives no mutual exclusion. lockCounts holds total entries per
    // type, not locks currently held, because exitLock() does not count down. A call with useLock
    // false returns false and leaves no count.
    bool enterLock (LockType type, bool useLock) override
    {
        if (! useLock)
            return false;

        ++lockCounts[(int) type];
        return true;
    }

    void exitLock (LockType) override {}

    void removeMacroConnectionsOf (Processor* p) override { macroCleanups.add (p); }

    //==============================================================================
    void runDeferredJobs()
    {
        // Taking the jobs out first keeps the loop valid if a job defers another one: with
        // holdDeferredJobs still set, the new job lands in the emptied member and waits for the
        // next call.
        auto jobs = std::move (deferredJobs);
        deferredJobs.clear();

        for (auto& j : jobs)
            j.call();
    }

    /** Runs the queued message-thread jobs (and those they queue); returns how many ran. */
    int runMessageJobs()
    {
        int numRun = 0;

        // Repeats until no job is left, so a job that always queues another would never let this
        // return. With two jobs queued, the first of which queues a third, two passes run and the
        // result is 3.
        while (! messageJobs.empty())
        {
            auto jobs = std::move (messageJobs);
            messageJobs.clear();

            for (auto& j : jobs)
            {
                // A job whose target has been deleted since it was queued is dropped and not
                // counted.
                if (auto* target = j.target.get())
                {
                    j.function (target);
                    ++numRun;
                }
            }
        }

        return numRun;
    }

    void flushAsync()
    {
        handler.flush (dispatch::DispatchType::sendNotificationAsyncHighPriority);
        handler.flush (dispatch::DispatchType::sendNotificationAsync);
    }

    struct MessageJob
    {
        juce::WeakReference<Dispatchable> target;
        Dispatchable::Function function;
    };

    // The order of these members matters: root takes the updater's address and handler takes root,
    // so each must be built after the one it uses and is destroyed before it.
    PooledUIUpdater updater;
    dispatch::RootObject root { &updater };
    dispatch::library::ProcessorHandler handler { root };
    std::unique_ptr<Processor> mainChain;

    bool beingDeleted = false;
    // Read at the moment a job is deferred. Clearing it later does not run the jobs already held;
    // that takes runDeferredJobs().
    bool holdDeferredJobs = false;
    TargetThread currentThread = TargetThread::MessageThread;

    std::vector<SafeFunctionCall> deferredJobs;
    std::vector<MessageJob> messageJobs;
    juce::StringArray consoleMessages;
    ConsoleLevel lastConsoleLevel = ConsoleLevel::Normal;
    juce::StringArray guardReports;
    std::map<int, int> lockCounts;
    // Addresses recorded for comparison, not owned; a processor may be gone by the time a test
    // reads them.
    juce::Array<Processor*> macroCleanups;
};

//==============================================================================
/** A voice-start modulator whose value is the note-on's velocity / 127. */
class TestVelocityModulator : public VoiceStartModulator
{
public:
    // Modulation is a virtual base, so the most derived class has to initialise it; the mode is
    // therefore passed both here and to the direct base.
    TestVelocityModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
        : Modulation (m), VoiceStartModulator (mc, id, numVoices, m)
    {
    }

    juce::Identifier getType() const override { return ModulatorTypeIds::Velocity; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    // Velocity 127 gives 1.0 and velocity 64 about 0.504.
    float calculateVoiceStartValue (const NorvoEvent& e) override { return (float) e.getVelocity() / 127.0f; }
};

/** A time-variant modulator that writes its "Level" attribute into every sample. */
class TestLevelModulator : public TimeVariantModulator
{
public:
    TestLevelModulator (ProcessorModelHost* mc, const juce::String& id, Mode m)
        : Modulation (m), TimeVariantModulator (mc, id, m)
    {
        addParameterName ("Level");
    }

    using Processor::addParameterName;

    juce::Identifier getType() const override { return ModulatorTypeIds::LFO; }
    // The index is ignored here and in the setter, so any index reaches level.
    float getAttribute (int) const override { return level; }
    void setInternalAttribute (int, float v) override { level = v; }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = TimeVariantModulator::exportAsValueTree();
        v.setProperty ("Level", level, nullptr);
        return v;
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        TimeVariantModulator::restoreFromValueTree (v);
        // A tree without the property restores 1.0, the same as the field's initial value. The key
        // must match the one written on export.
        level = v.getProperty ("Level", 1.0f);
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        // Touches only the requested range, so samples before startSample keep what they had.
        juce::FloatVectorOperations::fill (getOutputBuffer() + startSample, level, numSamples);
        setBlockUnwritten (false);
    }

    float level = 1.0f;
};

/** An envelope that holds its "Level" attribute while a voice plays. */
class TestEnvelope : public EnvelopeModulator
{
public:
    struct State : ModulatorState
    {
        using ModulatorState::ModulatorState;
        bool playing = false;
    };

    TestEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
        : Modulation (m), EnvelopeModulator (mc, id, numVoices, m)
    {
        addParameterName ("Level");
        // Called from this constructor because createState() is virtual: during the base
        // constructor it would not yet reach the override below, and getTestState() relies on the
        // states being of type State.
        ensureStatesCreated();
    }

    juce::Identifier getType() const override { return ModulatorTypeIds::SimpleEnvelope; }

    // Level is attribute 2; other indices go to the base, and the setter has to split them the
    // same way.
    float getAttribute (int index) const override { return index == 2 ? level : EnvelopeModulator::getAttribute (index); }

    void setInternalAttribute (int index, float v) override
    {
        if (index == 2)
            level = v;
        else
            EnvelopeModulator::setInternalAttribute (index, v);
    }

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override { return std::make_unique<State> (voiceIndex); }

    float startVoice (int voiceIndex) override
    {
        // The voice's state must already exist here, while stopVoice() accepts a missing one.
        getTestState (voiceIndex)->playing = true;
        ++numStarts;
        return level;
    }

    void stopVoice (int voiceIndex) override
    {
        if (auto* s = getTestState (voiceIndex))
            s->playing = false;
    }

    bool isPlaying (int voiceIndex) const override { return getTestState (voiceIndex)->playing; }

    void calculateBlock (int startSample, int numSamples) override
    {
        // There is no release phase: once stopVoice() has cleared the flag, the next block for
        // that voice is filled with 0.
        const auto value = isPlaying (getVoiceBeingRendered()) ? level : 0.0f;
        juce::FloatVectorOperations::fill (getOutputBuffer() + startSample, value, numSamples);
        setBlockUnwritten (false);
    }

    // In monophonic mode the voice index is replaced by -1, so voices 0 and 5 share one state and
    // stopping either clears the flag for both. The unchecked cast holds because createState()
    // makes nothing but State objects.
    State* getTestState (int voiceIndex) const { return static_cast<State*> (getState (isMonophonic() ? -1 : voiceIndex)); }

    float level = 1.0f;
    int numStarts = 0;
};

/** Creates the test modulators under the type ids of a velocity modulator, an LFO and a
    simple envelope for the lifetime of the object; the real modules are created again
    afterwards.
*/
struct ScopedTestModulatorTypes
{
    ModulatorFactoryType::ScopedTypeOverride velocity { ModulatorTypeIds::Velocity, [] (ProcessorModelHost* mc, const juce::String& id, int voices, Modulation::Mode m) -> Modulator* {
                                                           return new TestVelocityModulator (mc, id, voices, m);
                                                       } };

    // The voice count is left unnamed because TestLevelModulator takes none.
    ModulatorFactoryType::ScopedTypeOverride lfo { ModulatorTypeIds::LFO, [] (ProcessorModelHost* mc, const juce::String& id, int, Modulation::Mode m) -> Modulator* {
                                                      return new TestLevelModulator (mc, id, m);
                                                  } };

    ModulatorFactoryType::ScopedTypeOverride envelope { ModulatorTypeIds::SimpleEnvelope, [] (ProcessorModelHost* mc, const juce::String& id, int voices, Modulation::Mode m) -> Modulator* {
                                                           return new TestEnvelope (mc, id, voices, m);
                                                       } };
};

} // namespace norvo::test
