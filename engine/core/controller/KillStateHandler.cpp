#include "engine/core/controller/KillStateHandler.h"

#include "engine/core/controller/SampleManager.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
using KSH = MainController::KillStateHandler;

KSH::KillStateHandler (MainController& owner) : mc (owner) {}

KSH::~KillStateHandler()
{
    numAudioThreads.store (0);
    numTickets = 0;
}

juce::String KSH::getThreadName (TargetThread t)
{
    switch (t)
    {
        case TargetThread::MessageThread: return "Message Thread";
        case TargetThread::SampleLoadingThread: return "Sample Thread";
        case TargetThread::AudioThread:
        case TargetThread::AudioExportThread: return "Audio Thread";
        case TargetThread::ScriptingThread: return "Scripting Thread";
        case TargetThread::Free: return "Free (unlocked)";
        case TargetThread::numTargetThreads:
        case TargetThread::UnknownThread: break;
    }

    return "Unknown Thread";
}

// Audio thread.
KSH::TargetThread KSH::getCurrentThread() const noexcept
{
    const auto id = std::this_thread::get_id();

    if (isAudioThread (id))
        return TargetThread::AudioThread;

    if (id == sampleLoadingThread.load())
        return TargetThread::SampleLoadingThread;

    if (id == scriptingThread.load())
        return TargetThread::ScriptingThread;

    // The audio thread never comes here. Only the message manager's own test reads its record of
    // the message thread under its lock: a host that drives the event loop rewrites it at every
    // idle call.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        return TargetThread::MessageThread;

    return TargetThread::UnknownThread;
}

bool KSH::isAudioRunning() const noexcept
{
    return initialised.load() && ! stateRestore.load() && state.load() != (int) State::Shutdown;
}

void KSH::setAudioStopped() noexcept
{
    for (auto s : { State::Running, State::FadingOut, State::FadingIn, State::Suspended })
    {
        int expected = (int) s;

        if (state.compare_exchange_strong (expected, (int) State::WaitingForInitialisation))
            break;
    }

    initialised.store (false);
}

//==============================================================================
bool KSH::isAudioThread (std::thread::id id) const noexcept
{
    // The export thread is one for the whole render except while it reports, told apart from the
    // host's threads by its own fields: the list only grows, so no writer moves another's entry.
    if (id != std::thread::id() && id == audioExportThread.load())
        return ! exportThreadReporting.load();

    const int n = getNumAudioThreads();

    for (int i = 0; i < n; ++i)
        if (audioThreads[(size_t) i].load() == id)
            return true;

    return false;
}

// Audio thread. Each thread that registers at once claims a slot of its own; a slot being filled
// holds no id yet, which no reader looks for.
void KSH::addAudioThread (std::thread::id id) noexcept
{
    if (isAudioThread (id) || numAudioThreads.load() >= maxAudioThreads)
        return;

    const int slot = numAudioThreads.fetch_add (1);

    if (slot < maxAudioThreads)
        audioThreads[(size_t) slot].store (id);
}

// Audio thread.
void KSH::registerAudioThread() noexcept
{
    // Known already: the message thread question below takes a mutex, asked once per thread.
    if (isAudioThread (std::this_thread::get_id()))
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        return;

    addAudioThread (std::this_thread::get_id());
}

void KSH::setAudioExportThread (std::thread::id id) noexcept
{
    exportThreadReporting.store (false);
    audioExportThread.store (id);
}

void KSH::setExportThreadReporting (bool isReporting) noexcept
{
    if (isExportThread())
        exportThreadReporting.store (isReporting);
}

//==============================================================================
void KSH::holdExportBlocks()
{
    std::unique_lock<std::mutex> sl (exportBlockLock);
    ++numExportHolds;

    // The export thread is the block itself; a host's audio thread never waits.
    if (! isAudioThread (std::this_thread::get_id()))
        exportBlockChanged.wait (sl, [this] { return ! exportBlockUnderWay; });
}

void KSH::releaseExportBlocks()
{
    {
        const std::lock_guard<std::mutex> sl (exportBlockLock);
        --numExportHolds;
    }

    exportBlockChanged.notify_all();
}

bool KSH::areExportBlocksHeld() const
{
    const std::lock_guard<std::mutex> sl (exportBlockLock);
    return numExportHolds > 0;
}

bool KSH::tryEnterExportBlock()
{
    const std::lock_guard<std::mutex> sl (exportBlockLock);

    if (numExportHolds > 0)
        return false;

    exportBlockUnderWay = true;
    return true;
}

void KSH::leaveExportBlock()
{
    {
        const std::lock_guard<std::mutex> sl (exportBlockLock);
        exportBlockUnderWay = false;
    }

    exportBlockChanged.notify_all();
}

void KSH::waitWhileExportBlocksAreHeld (const std::function<bool()>& shouldStop)
{
    std::unique_lock<std::mutex> sl (exportBlockLock);

    // The stop is asked in slices: the thread's exit signal does not reach this condition.
    while (numExportHolds > 0 && ! shouldStop())
        exportBlockChanged.wait_for (sl, std::chrono::milliseconds (sleepIntervalMs));
}

//==============================================================================
// Audio thread: a writer that holds the flag counts as pending tickets, so this never waits.
bool KSH::ticketsArePending() noexcept
{
    SpinReadWriteLock::TryReadScope sl (ticketLock);

    if (! sl.hasReadAccess())
        return true;

    return numTickets > 0;
}

// Audio thread.
KSH::State KSH::stepAudioState() noexcept
{
    if (! initialised.load())
    {
        // A job run at once while the audio had not started holds a ticket (deferToThread): the
        // first blocks stay silent until it ends. The exchange orders this start against that
        // job's look at the flag, so one of the two sees the other.
        initialised.exchange (true);

        int expected = (int) State::WaitingForInitialisation;
        state.compare_exchange_strong (expected, (int) (ticketsArePending() ? State::Suspended : State::Running));
    }

    const bool pending = ticketsArePending();

    switch ((State) state.load())
    {
        case State::Running:
            if (pending)
                state.exchange ((int) State::FadingOut);
            break;
        case State::FadingOut: state.exchange ((int) State::Suspended); break;
        case State::FadingIn: state.exchange ((int) State::Running); break;
        case State::Suspended:
            if (! pending)
            {
                state.exchange ((int) State::FadingIn);

                // A ticket taken since the look above may have found the audio suspended, its job
                // already running: looked for again after the step shows, it keeps this block out.
                int fading = (int) State::FadingIn;

                if (ticketsArePending())
                    state.compare_exchange_strong (fading, (int) State::Suspended);
            }
            break;
        case State::ShutdownRequested: finishShutdown(); break;
        case State::WaitingForInitialisation:
        case State::Shutdown: break;
    }

    return getState();
}

// Audio thread. Tries the audio lock instead of waiting for it; a busy lock means another try
// at the next block. Inside a host the message loop is not ours, so nothing is posted to end it.
void KSH::finishShutdown() noexcept
{
    auto* chain = mc.getMainAudioChain();

    if (chain != nullptr && chain->hasActiveVoicesOrTail())
        return;

    const juce::ScopedTryLock sl (mc.getLock());

    if (! sl.isLocked())
        return;

    setLockHolder (LockHelpers::Type::AudioLock);

    if (chain != nullptr)
        chain->killAllVoices();

    state.exchange ((int) State::Shutdown);
    clearLockHolder (LockHelpers::Type::AudioLock);
}

//==============================================================================
juce::uint16 KSH::addTicket() noexcept
{
    juce::uint16 t = 0;

    {
        SpinReadWriteLock::WriteScope sl (ticketLock);

        // A full list records nothing more: ticket 0 tells the caller that no suspension holds.
        if (numTickets >= maxTickets)
            return 0;

        t = (juce::uint16) (lastTicket + 1);

        if (t == 0)
            t = 1;

        lastTicket = t;
        tickets[(size_t) numTickets] = t;
        ++numTickets;
    }

    // Writes the start flag back as it stands: the audio's first step (an exchange of the flag)
    // then comes after this and finds the ticket, or came before, and the flag reads started.
    bool notStarted = false;
    initialised.compare_exchange_strong (notStarted, false);
    return t;
}

void KSH::removeTicket (juce::uint16 t) noexcept
{
    if (t == 0)
        return;

    SpinReadWriteLock::WriteScope sl (ticketLock);

    for (int i = 0; i < numTickets; ++i)
    {
        if (tickets[(size_t) i] == t)
        {
            --numTickets;
            tickets[(size_t) i] = tickets[(size_t) numTickets];
            tickets[(size_t) numTickets] = 0;
            return;
        }
    }
}

int KSH::getNumOpenTickets() const noexcept
{
    SpinReadWriteLock::ReadScope sl (ticketLock);
    return numTickets;
}

bool KSH::waitForSuspension (int* timeoutMs) const
{
    const auto t = getCurrentThread();

    if (t != TargetThread::SampleLoadingThread && t != TargetThread::ScriptingThread)
        return false;

    if (getState() == State::Suspended)
    {
        if (timeoutMs != nullptr)
            *timeoutMs = 0;

        return true;
    }

    const int limit = timeoutMs != nullptr ? *timeoutMs / sleepIntervalMs + 10 : defaultWaitSleeps;
    int numSleeps = 0;

    while (isAudioRunning() && state.load() <= (int) State::FadingIn && numSleeps < limit)
    {
        juce::Thread::sleep (sleepIntervalMs);
        ++numSleeps;
    }

    const bool suspended = ! (isAudioRunning() && state.load() < (int) State::Suspended);

    if (timeoutMs != nullptr && suspended)
        *timeoutMs = numSleeps * sleepIntervalMs;

    return suspended;
}

//==============================================================================
bool KSH::deferToThread (Processor* p, SafeFunctionCall::Function job, TargetThread target)
{
    // What a suspension keeps from the host's blocks is kept from the offline renderer's too.
    const auto runHeld = [this, p, &job] {
        const SuspendHelpers::ScopedExportHold hold (&mc);
        job (p);
    };

    if (! isAudioRunning())
    {
        // The host may start its blocks while the job runs: the job's ticket keeps them silent
        // from the first one on, unless they started before it was taken (see addTicket).
        const SuspendHelpers::ScopedTicket ticket (&mc);

        if (! isAudioRunning())
        {
            runHeld();
            return true;
        }
    }

    const auto s = getState();

    // A start under way counts as running: its first block may come before the job ends.
    const bool suspensionNeeded = s == State::Running || s == State::FadingOut || s == State::FadingIn || s == State::WaitingForInitialisation;
    const auto current = getCurrentThread();

    if (current == target && ! suspensionNeeded)
    {
        runHeld();
        return true;
    }

    const bool isWorker = current == TargetThread::SampleLoadingThread || current == TargetThread::ScriptingThread;

    if (isWorker && current == target)
    {
        SuspendHelpers::ScopedTicket ticket (&mc);

        if (waitForSuspension())
        {
            runHeld();
            return true;
        }

        // The audio did not stop in time: the job must not change the tree under it. A job for
        // the sample-loading thread waits in its queue for the next try; the caller learns that
        // it did not run.
    }

    if (target == TargetThread::SampleLoadingThread)
        mc.getSampleManager().addDeferredFunction (p, std::move (job));
    else if (target == TargetThread::ScriptingThread && mc.getScriptingThread() != nullptr)
        mc.getScriptingThread()->addCompileJob (p, std::move (job));

    return false;
}

bool KSH::isAudioThreadGuardActive() const
{
    // While the controller goes down its subclass, which answers for the main chain, is gone.
    // The export thread is never listed, so an offline render with no host thread counts too.
    if (! guardEnabled.load() || (numAudioThreads.load() == 0 && ! isExporting()) || mc.isBeingDeleted())
        return false;

    auto* chain = mc.getMainSynthChain();
    return chain != nullptr && chain->isActiveInTree();
}

//==============================================================================
// Holding is tracked per thread: two threads of one kind (two host audio threads) must not
// count as one holder.
bool KSH::currentThreadHoldsLock (LockHelpers::Type t) const noexcept
{
    return lockHolders[(size_t) t].thread.load() == std::this_thread::get_id();
}

KSH::TargetThread KSH::getLockHolder (LockHelpers::Type t) const noexcept
{
    return (TargetThread) lockHolders[(size_t) t].kind.load();
}

void KSH::setLockHolder (LockHelpers::Type t) const noexcept
{
    auto& h = lockHolders[(size_t) t];
    h.thread.exchange (std::this_thread::get_id());
    h.kind.exchange ((int) getCurrentThread());
}

void KSH::clearLockHolder (LockHelpers::Type t) const noexcept
{
    auto& h = lockHolders[(size_t) t];
    h.kind.exchange ((int) TargetThread::Free);
    h.thread.exchange (std::thread::id());
}

//==============================================================================
namespace SuspendHelpers
{
ScopedTicket::ScopedTicket (MainController* mc) noexcept : owner (mc)
{
    // Taken while the audio has not started too: its first blocks then start suspended.
    if (owner != nullptr)
        ticket = owner->getKillStateHandler().addTicket();
}

ScopedTicket::~ScopedTicket()
{
    release();
}

ScopedTicket::ScopedTicket (ScopedTicket&& other) noexcept
    : owner (std::exchange (other.owner, nullptr)), ticket (std::exchange (other.ticket, (juce::uint16) 0))
{
}

ScopedTicket& ScopedTicket::operator= (ScopedTicket&& other) noexcept
{
    if (this != &other)
    {
        release();
        owner = std::exchange (other.owner, nullptr);
        ticket = std::exchange (other.ticket, (juce::uint16) 0);
    }

    return *this;
}

ScopedExportHold::ScopedExportHold (MainController* mc) : owner (mc)
{
    if (owner != nullptr)
        owner->getKillStateHandler().holdExportBlocks();
}

ScopedExportHold::~ScopedExportHold()
{
    if (owner != nullptr)
        owner->getKillStateHandler().releaseExportBlocks();
}

// A ticket is removed whenever it was opened, also when the engine stopped running meanwhile
// (a state restore or the shutdown): kept, it would silence the audio for good.
void ScopedTicket::release() noexcept
{
    if (owner != nullptr && ticket != 0)
        owner->getKillStateHandler().removeTicket (ticket);

    owner = nullptr;
    ticket = 0;
}
} // namespace SuspendHelpers
} // namespace norvo
