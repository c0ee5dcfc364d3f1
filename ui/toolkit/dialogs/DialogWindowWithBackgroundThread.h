#pragma once

#include "ui/toolkit/dialogs/AtomicProgressBar.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace norvo
{
/** The base of the task dialogs: an alert window with a status field, a progress bar and OK and
    Cancel. OK runs the subclass's task on a worker thread; when it ends, the subclass hears it on
    the message thread and the dialog closes itself. Cancel asks the worker to stop and closes
    the dialog at once; the worker is never killed: the dialog stays alive, hidden, until its
    thread ended, and the subclass hears nothing of the cancelled task.

    Message thread, except run() (the worker), showStatusMessage() and progress (any thread). The
    worker reaches the message thread only through showStatusMessage(), which gives up when the
    worker is asked to stop, and the update after the task. */
class DialogWindowWithBackgroundThread : public juce::AlertWindow,
                                         public QuasiModalComponent,
                                         private juce::Button::Listener,
                                         private juce::AsyncUpdater
{
public:
    /** The window gives the dialog its controller: the controller's global look-and-feel draws it
        when there is one, else an AlertWindowLookAndFeel of its own. */
    DialogWindowWithBackgroundThread (const juce::String& title, ModalBaseWindow* window);
    ~DialogWindowWithBackgroundThread() override;

    /** How long after it opens the dialog takes the focus from the window that kept it. */
    static constexpr int focusTakeDelayMs = 200;

    /** Adds the status field, the progress bar, OK (optional) and Cancel after the subclass's own
        controls, and gives all of them the dialog's widget colours. The bar shows progress, or
        the given value (which must outlive the dialog). */
    void addStandardComponents (bool withOkButton = true, const std::atomic<double>* shownProgress = nullptr);

    /** Any thread: shows the text in the status field and hands it to logFunction. Dropped while
        the message thread cannot be locked for the worker (it is being stopped). */
    void showStatusMessage (const juce::String& message);

    /** Starts the task on a new worker and answers true. While a task still runs (also one
        that was asked to stop and ignores it) it refuses, shows stillRunningMessage and
        answers false: two runs would share the dialog's data. */
    bool runThread();

    bool isBusyInBackground() const override;

    /** The status a second run shows while the task still runs. */
    static const juce::String stillRunningMessage;

    /** Where status texts go as well; by default into this dialog while it exists, so code that
        keeps a copy may call it after the dialog closed. */
    std::function<void (const juce::String&)> logFunction;

    /** 0 to 1; the worker writes it, the bar shows it. */
    std::atomic<double> progress { 0.0 };

    bool destroyWhenFinished = true;

    /** Called on the message thread after threadFinished(), unless that closed the dialog. It
        may close the dialog or replace itself. */
    std::function<void()> finishCallback;

    /** When set, the next end of the task only lets the worker go. */
    bool discardThreadWhenDone = false;

    /** Message thread: whether a worker exists and has not ended. */
    bool isWorkerRunning() const;

    juce::TextButton* findButton (const juce::String& name) const;

protected:
    /** The task, on the worker thread; it should return soon after threadShouldExit(). */
    virtual void run() = 0;

    /** On the message thread after the task ended by itself. It may close the dialog or show
        another in its place; nothing of the dialog is used after that. */
    virtual void threadFinished() = 0;

    virtual void resultButtonClicked (const juce::String& /*buttonName*/) {}

    /** Asked when OK is pressed; false leaves the dialog open and idle. */
    virtual bool canStartThread() { return true; }

    /** On the thread that starts the worker, just before it starts. The dialog stays editable
        while the task runs, so a task copies what it reads of the dialog's controls here. */
    virtual void prepareTask() {}

    /** On the worker: whether the task was asked to stop. */
    bool threadShouldExit() const;

    /** The dialog goes while its task runs (cancelled, closed with its window or replaced):
        the task is asked to stop and its end is heard by no one. */
    void stopBackgroundWork() override;

    juce::Thread* getWorker() const noexcept { return worker.get(); }

private:
    class LoadingThread : public juce::Thread
    {
    public:
        LoadingThread (DialogWindowWithBackgroundThread& d) : juce::Thread (d.getName()), dialog (d) {}
        void run() override;

        /** Set once the task returned, before the dialog hears of it. */
        std::atomic<bool> taskDone { false };

    private:
        DialogWindowWithBackgroundThread& dialog;
    };

    void buttonClicked (juce::Button* b) override;
    void handleAsyncUpdate() override;

    /** Asks the worker to stop and lets it end on its own, never waiting for it. */
    void letWorkerGo();

    /** Whether a worker, the current one or one let go, is still inside the task. */
    bool isTaskRunning() const;

    std::unique_ptr<juce::LookAndFeel> ownLookAndFeel;
    std::unique_ptr<AtomicProgressBar> progressBar;
    std::unique_ptr<LoadingThread> worker;
    std::vector<std::unique_ptr<LoadingThread>> retiredWorkers;
    bool insideLogFunction = false;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogWindowWithBackgroundThread)
};
} // namespace norvo
