#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/SafeFunctionCall.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norvo
{
/** Knows the instance's threads and the audio engine's running state. Workers that change the
    module tree open suspension tickets; while one is open the audio thread fades out over one
    block, stays silent and fades back in after the last one closed. */
class MainController::KillStateHandler
{
public:
    enum class TargetThread : int
    {
        MessageThread = 0,
        SampleLoadingThread = 1,
        AudioThread = 2,
        AudioExportThread = 3,
        ScriptingThread = 4,
        numTargetThreads = 5,
        UnknownThread = 6,
        Free = 7
    };

    enum class State : int
    {
        WaitingForInitialisation = 0,
        Running = 2,
        FadingOut = 3,
        FadingIn = 4,
        Suspended = 5,
        ShutdownRequested = 7,
        Shutdown = 8
    };

    static constexpr int maxAudioThreads = 31;
    static constexpr int maxTickets = 4095;
    static constexpr int sleepIntervalMs = 20;
    static constexpr int defaultWaitSleeps = 60;

    explicit KillStateHandler (MainController& owner);
    ~KillStateHandler();

    KillStateHandler (const KillStateHandler&) = delete;
    KillStateHandler& operator= (const KillStateHandler&) = delete;

    static juce::String getThreadName (TargetThread t);

    // Any thread, the audio thread included; a scan of at most 31 ids, no allocation.
    TargetThread getCurrentThread() const noexcept;

    // Whether blocks are being processed: the first one came, no state restore is under way and
    // the engine is not shut down. While false, jobs run at once and tickets are not opened.
    bool isAudioRunning() const noexcept;

    State getState() const noexcept { return (State) state.load(); }

    /** Message thread: the host processes no blocks from now on (it released its resources).
        Until the next block the audio counts as not running, so jobs that wait for a suspension
        run at once instead of waiting for blocks that never come. */
    void setAudioStopped() noexcept;

    // Set by the plug-in processor when the instance goes away; the audio thread finishes it.
    void requestShutdown() noexcept { state.exchange ((int) State::ShutdownRequested); }

    void setStateRestoreInProgress (bool isRestoring) noexcept { stateRestore.store (isRestoring); }
    bool isStateRestoreInProgress() const noexcept { return stateRestore.load(); }

    //==============================================================================
    // Audio thread: adds the calling thread to the audio threads unless it is the message thread.
    void registerAudioThread() noexcept;

    // Audio thread: one step of the state machine per block. Returns the new state.
    State stepAudioState() noexcept;

    void setSampleLoadingThread (std::thread::id id) noexcept { sampleLoadingThread.store (id); }
    void setScriptingThread (std::thread::id id) noexcept { scriptingThread.exchange (id); }

    // The offline renderer's thread counts as an audio thread while it is set.
    void setAudioExportThread (std::thread::id id) noexcept;
    bool isExporting() const noexcept { return audioExportThread.load() != std::thread::id(); }
    bool isExportThread() const noexcept { return audioExportThread.load() == std::this_thread::get_id(); }

    // The one answer to "does the calling thread render this instance": one of its audio threads,
    // or the export thread for the whole render, its reports too. Any thread: lock-free.
    bool isAudioOrExportThread() const noexcept { return isExportThread() || isAudioThread (std::this_thread::get_id()); }

    // The export thread, while it reports to a script: for that span it is no audio thread, so
    // the work it hands over is queued as any other thread's would be. Elsewhere nothing happens.
    void setExportThreadReporting (bool isReporting) noexcept;

    // The host's threads that registered; the export thread is none of them.
    int getNumAudioThreads() const noexcept { return juce::jmin (numAudioThreads.load(), (int) maxAudioThreads); }

    //==============================================================================
    // The offline renderer's blocks run the modules while a ticket suspends only the host's, and
    // run when no suspension holds at all: the work a suspension guards (every job deferToThread,
    // the sample-loading queue and the compilation queue run) holds them out as well. While a hold
    // is open the renderer starts no block; the hold itself waits for the block under way. The
    // renderer waits for the holds outside the audio lock, so a holder may take it. Holds nest and
    // may come from several threads at once.

    // Returns once the renderer is between blocks. On an audio thread, the export thread included,
    // nothing is waited for: there the caller is the block, or must not wait.
    void holdExportBlocks();
    void releaseExportBlocks();

    // Any thread: whether a hold is open (or waits for the block under way).
    bool areExportBlocksHeld() const;

    // Export thread, before a block: false while a hold is open, and nothing was entered.
    bool tryEnterExportBlock();
    void leaveExportBlock();

    // Export thread, holding no engine lock: returns once no hold is open or the stop asks for it.
    void waitWhileExportBlocksAreHeld (const std::function<bool()>& shouldStop);

    //==============================================================================
    // Numbers wrap from 65,535 to 1; 0 means no ticket.
    juce::uint16 addTicket() noexcept;
    void removeTicket (juce::uint16 ticket) noexcept;
    int getNumOpenTickets() const noexcept;

    // Sample-loading or scripting thread: sleeps until the audio is suspended. Without a timeout
    // it gives up after 60 sleeps of 20 ms; with one after timeout / 20 + 10 sleeps, and writes
    // back the milliseconds it waited. Returns whether the audio is suspended (or not running).
    bool waitForSuspension (int* timeoutMs = nullptr) const;

    //==============================================================================
    // Runs the job at once when nothing renders, or when the caller is the target and the audio
    // is suspended already (or suspends it first, on the sample-loading and scripting threads),
    // with the offline renderer's blocks held out. Otherwise queues it for the target thread.
    // Returns true only when the job ran.
    bool deferToThread (Processor* p, SafeFunctionCall::Function job, TargetThread target);

    // Illegal calls are checked while the module tree is active and an audio thread is known.
    bool isAudioThreadGuardActive() const;
    void setAudioThreadGuardEnabled (bool shouldBeEnabled) noexcept { guardEnabled.store (shouldBeEnabled); }

    //==============================================================================
    // The engine lock holders: which thread (and of which kind) holds each lock.
    bool currentThreadHoldsLock (LockHelpers::Type t) const noexcept;
    TargetThread getLockHolder (LockHelpers::Type t) const noexcept;

private:
    friend struct LockHelpers;
    friend class MainController;

    // Written only by the thread that holds the lock, hence callable through a const handler.
    void setLockHolder (LockHelpers::Type t) const noexcept;
    void clearLockHolder (LockHelpers::Type t) const noexcept;

    bool ticketsArePending() noexcept;
    void finishShutdown() noexcept;
    bool isAudioThread (std::thread::id id) const noexcept;
    void addAudioThread (std::thread::id id) noexcept;

    struct LockHolder
    {
        std::atomic<int> kind { (int) TargetThread::Free };
        std::atomic<std::thread::id> thread {};
    };

    mutable std::array<LockHolder, (size_t) LockHelpers::Type::numLockTypes> lockHolders;

    std::atomic<bool> guardEnabled { true };
    std::atomic<bool> initialised { false };
    std::atomic<bool> stateRestore { false };

    std::array<juce::uint16, maxTickets + 1> tickets {};
    int numTickets = 0;
    juce::uint16 lastTicket = 0;
    mutable SpinReadWriteLock ticketLock;

    std::atomic<int> state { (int) State::WaitingForInitialisation };
    MainController& mc;

    std::atomic<std::thread::id> sampleLoadingThread {};
    std::atomic<std::thread::id> audioExportThread {};
    std::atomic<bool> exportThreadReporting { false };
    std::atomic<std::thread::id> scriptingThread {};

    std::array<std::atomic<std::thread::id>, maxAudioThreads> audioThreads {};
    std::atomic<int> numAudioThreads { 0 };

    mutable std::mutex exportBlockLock;
    std::condition_variable exportBlockChanged;
    int numExportHolds = 0;
    bool exportBlockUnderWay = false;
};

namespace SuspendHelpers
{
/** Keeps the audio suspended for its lifetime; taken before the audio started, its first blocks
    start suspended. Moving hands the ticket on. */
class ScopedTicket
{
public:
    ScopedTicket() noexcept = default;
    explicit ScopedTicket (MainController* mc) noexcept;
    ~ScopedTicket();

    ScopedTicket (ScopedTicket&& other) noexcept;
    ScopedTicket& operator= (ScopedTicket&& other) noexcept;

    ScopedTicket (const ScopedTicket&) = delete;
    ScopedTicket& operator= (const ScopedTicket&) = delete;

    juce::uint16 getTicket() const noexcept { return ticket; }

    // Closes the ticket now instead of at destruction.
    void release() noexcept;

private:
    MainController* owner = nullptr;
    juce::uint16 ticket = 0;
};

/** Holds the offline renderer between two blocks for its lifetime (see holdExportBlocks). */
class ScopedExportHold
{
public:
    explicit ScopedExportHold (MainController* mc);
    ~ScopedExportHold();

    ScopedExportHold (const ScopedExportHold&) = delete;
    ScopedExportHold& operator= (const ScopedExportHold&) = delete;

private:
    MainController* owner;
};

/** A queued task that keeps the audio suspended from the moment it is queued until it is
    destroyed after it ran. */
template <typename TaskType>
struct Suspended
{
    Suspended() = default;
    Suspended (TaskType t, MainController* mc) : task (std::move (t)), ticket (mc) {}

    Suspended (Suspended&&) noexcept = default;
    Suspended& operator= (Suspended&&) noexcept = default;

    TaskType task;
    ScopedTicket ticket;
};
} // namespace SuspendHelpers
} // namespace norvo
