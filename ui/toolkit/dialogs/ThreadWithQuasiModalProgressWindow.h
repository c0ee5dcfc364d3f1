#pragma once

#include "engine/core/controller/InterfaceSlot.h"
#include "ui/toolkit/dialogs/AtomicProgressBar.h"

#include <atomic>
#include <functional>
#include <memory>

namespace norvo
{
class MainController;

/** A long task queued on the instance and shown, one after the other, inside the editor: its
    own thread, a small alert window with its message and a progress bar that a 100 ms timer
    brings up to date, and a stop request. The task is a function that gets the job to report
    through and to ask whether it should stop.

    The task runs on the job's thread; setProgress() and setStatusMessage() may be called from
    any thread (the message is kept under the job's lock); everything else is message thread. */
class ThreadWithQuasiModalProgressWindow : private juce::Thread, private juce::Timer
{
public:
    using Task = std::function<void (ThreadWithQuasiModalProgressWindow& job)>;

    ThreadWithQuasiModalProgressWindow (const juce::String& title, Task task);

    /** Asks the task to stop and, never killing it, waits for it to end. */
    ~ThreadWithQuasiModalProgressWindow() override;

    void setProgress (double p) noexcept { progress.store (p); }
    void setStatusMessage (const juce::String& m);
    juce::String getStatusMessage() const;

    /** On the task's thread: whether the task should return now. */
    bool shouldStop() const { return threadShouldExit(); }

    /** Asks the task to stop. */
    void stop();

    bool hasStarted() const noexcept { return started; }
    bool hasEnded() const noexcept { return started && taskDone.load(); }

    juce::AlertWindow& getAlertWindow() noexcept { return window; }
    double getShownProgress() const noexcept { return shownProgress; }

    /** The queue of one instance, kept in its controller's slot. */
    class Holder;

    /** The component over the editor's content that shows the current job's window and the
        overall progress of the queue below it. */
    class Overlay;

private:
    friend class Holder;

    void start (std::function<void()> whenEnded);
    void run() override;
    void timerCallback() override;

    Task task;
    juce::AlertWindow window;
    std::atomic<double> progress { 0.0 };
    double shownProgress = 0.0;
    juce::ProgressBar bar { shownProgress };
    juce::CriticalSection messageLock;
    juce::String message;
    std::atomic<bool> taskDone { false };
    bool started = false;
    std::function<void()> onEnded;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ThreadWithQuasiModalProgressWindow)
};

class ThreadWithQuasiModalProgressWindow::Overlay : public juce::Component
{
public:
    explicit Overlay (juce::LookAndFeel* laf);
    ~Overlay() override;

    /** Shows the window (to the front, visible) with the progress bar below it; none hides the
        overlay. */
    void setDialog (juce::AlertWindow* window);

    juce::AlertWindow* getDialog() const noexcept { return dialog.getComponent(); }
    double getOverallProgress() const noexcept { return overallProgress; }

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    friend class Holder;

    int jobsDone = 0, jobsTotal = 0;
    juce::Component::SafePointer<juce::AlertWindow> dialog;
    double overallProgress = 0.0;
    std::unique_ptr<juce::ProgressBar> progressBar;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Overlay)
};

class ThreadWithQuasiModalProgressWindow::Holder : public InterfaceSlot,
                                                   private juce::Button::Listener,
                                                   private juce::AsyncUpdater
{
public:
    Holder();
    ~Holder() override;

    /** The controller's queue, made on first use. */
    static Holder& getFor (MainController& mc);

    /** Queues the job; it starts once the jobs before it ended and an overlay shows it. */
    void addJob (std::unique_ptr<ThreadWithQuasiModalProgressWindow> job);

    /** The editor's overlay; the queue waits while there is none. */
    void setOverlay (Overlay* o);

    /** Stops every running job, hides and resets the overlay and empties the queue. */
    void cancelAll();

    int getNumQueued() const noexcept { return queue.size(); }
    ThreadWithQuasiModalProgressWindow* getCurrentJob() const noexcept { return queue.getFirst(); }

    /** Puts the first job's window on the overlay and counts it. */
    void showNextJob();

private:
    struct WindowDelayer : public juce::Timer
    {
        explicit WindowDelayer (Holder& h) : holder (h) {}
        void timerCallback() override;
        Holder& holder;
    };

    void buttonClicked (juce::Button*) override;
    void handleAsyncUpdate() override;
    void resetOverlay();
    void retireFirstJob();

    juce::OwnedArray<ThreadWithQuasiModalProgressWindow> queue;
    WindowDelayer windowDelayer { *this };
    juce::WeakReference<Overlay> overlay;
    juce::Array<juce::WeakReference<ThreadWithQuasiModalProgressWindow>> runningJobs;
};
} // namespace norvo
