#pragma once

#include "frontend/FrontendProcessor.h"

namespace norvo
{
/** Keeps the interface timers of the instance (those of every module that manages suspendable
    timers, and the controller's own) running only while one of its editors is open. The
    suspension is applied half a second after it is asked for, so an editor that opens again at
    once, or a state restore, finds the timers still running. Message thread. */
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

    bool isSuspensionRequested() const noexcept { return suspendRequested; }
    bool isSuspended() const noexcept { return appliedSuspended; }

    /** Brings the applied state in line with the request. */
    void updateSuspendState();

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

    FrontendProcessor& owner;
    bool suspendRequested = false;
    bool appliedSuspended = false;
    int numOpenEditors = 0;
};
} // namespace norvo
