#pragma once

#include "frontend/FrontendProcessor.h"

namespace norvo
{
/** Keeps the interface timers of the instance (those of every module that manages suspendable
    timers, the controller's own and its pooled UI updater) running only while one of its editors
    is open. The
    suspension is applied half a second after it is asked for, so an editor that opens again at
    once, or a state restore, finds the timers still running. Editors open and close on the message
    thread; a host may restore the state on a thread of its own, so the request and the applied
    state change under the updater's lock (taken before the module iterator's). */
class FrontendProcessor::SuspendUpdater : private juce::Timer
{
public:
    static constexpr int suspendDelayMs = 500;

    explicit SuspendUpdater (FrontendProcessor& owner);
    ~SuspendUpdater() override;

    /** The first editor to open resumes the timers at once. */
    void editorOpened();

    /** When the last editor closes, the timers are suspended after the delay. */
    void editorClosed();

    int getNumOpenEditors() const noexcept { return numOpenEditors; }

    /** Asks for the suspension; it is applied after the delay unless cancelled before. */
    void requestSuspension();

    bool isSuspensionRequested() const noexcept { return suspendRequested.load(); }
    bool isSuspended() const noexcept { return appliedSuspended.load(); }

    /** Brings the applied state in line with the request. */
    void updateSuspendState();

    /** For good, as the instance goes: no tick runs from here on and no request starts one. It
        returns once a tick under way on the message thread left. */
    void close();

    /** A state restore runs with the timers going: a pending or applied suspension is lifted for
        the scope and asked for again when it ends. */
    class ScopedResume
    {
    public:
        explicit ScopedResume (SuspendUpdater& u);
        ~ScopedResume();

        ScopedResume (const ScopedResume&) = delete;
        ScopedResume& operator= (const ScopedResume&) = delete;

    private:
        SuspendUpdater& updater;
        const bool wasRequested;
    };

private:
    void timerCallback() override;

    /** Lifts a requested suspension at once; true when there was one. */
    bool liftForRestore();

    FrontendProcessor& owner;
    juce::CriticalSection lock;
    std::atomic<bool> suspendRequested { false };
    std::atomic<bool> appliedSuspended { false };
    bool closed = false;
    int numOpenEditors = 0;
};
} // namespace norvo
