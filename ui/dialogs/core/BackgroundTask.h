#pragma once

#include "ui/dialogs/core/Action.h"

namespace norvo::multipage::factory
{
/** An action whose work runs as a job on the state's "Tasks" thread: a row of a label, a
    progress bar and retry and stop buttons. The job outlives the element; a rebuilt page finds
    it again (by "ID", or by the description itself when there is none) and shows whether it
    runs, failed or completed. Message thread, except for the job. */
class BackgroundTask : public Action
{
public:
    class WaitJob : public State::Job
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<WaitJob>;
        using TaskFunction = std::function<juce::Result (WaitJob&)>;

        WaitJob (State& owner, const juce::var& description);

        /** Tests the switch again, runs the task function and shows its outcome. A failure
            returned or thrown ends in abort. The state's thread. */
        juce::Result run() override;

        /** Marks the job failed, logs the message and shows it on the task element with its
            retry button. Any thread; the element is reached on the message thread. */
        juce::Result abort (const juce::String& errorText);

        /** The task element of the first attached dialog whose description is the job's; null
            when there is none. Message thread, or with the message-manager lock held. */
        BackgroundTask* getAttachedTask() const;

        /** The element of the first attached dialog that shows the description, or null. */
        BackgroundTask* getAttachedTask (const juce::var& description) const;

        /** The parameter as text with the job's copy of the values expanded. The job's thread. */
        juce::String readText (const juce::Identifier& key) const;

        /** The text with the job's copy of the values expanded. The job's thread. */
        juce::String expandValues (const juce::String& text) const;

        /** Copies the state's values for the job to read while it runs: the page on screen
            keeps writing the state's own. Message thread, or with its lock held. */
        void takeValues();

        /** Stores a result under the name: in the job's copy at once, and in the state's values
            on the message thread, where the page writes them, so that the page's own writes
            stay. The job's thread, or the message thread. */
        void storeValue (const juce::Identifier& name, const juce::var& value);

        /** The parameter as a file when it expands to a path starting with "~" or "/"; else none. */
        juce::File readFile (const juce::Identifier& key) const;

        /** The asset the "Source" parameter names as "${id}"; null for any other text. */
        Asset::Ptr findSourceAsset() const;

        /** Runs f on the message thread, where the state's scripts run, and waits for it; false
            when the job is asked to stop first (f may still run later: it must hold what it
            needs). At once on the message thread or with its lock held. */
        bool callOnMessageThread (std::function<void()> f);

        /** Calls the function, taking a thrown juce::Result as its outcome. */
        static juce::Result callTask (const TaskFunction& f, WaitJob& job);

        std::atomic<bool> failed { false };
        TaskFunction task;

        /** The description the task function reads its parameters from: the job's own, or a
            child's while a coalesced task runs it. The state's thread while the job runs. */
        juce::var parameters;

        /** The state's values as the job started (or last held the message thread), with what
            it stored since. The job's thread while the job runs. */
        juce::var values;

    private:
        void forEachAttachedTask (std::function<void (BackgroundTask&)> f) const;
    };

    BackgroundTask (Dialog& dialog, int width, const juce::var& infoObject);
    ~BackgroundTask() override;

    void postInit() override;
    bool hasPendingSubmitTask() const override;
    void setActive (bool shouldBeActive) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    WaitJob& getJob() const { return *job; }

    /** Shows or hides the two buttons and lays the row out again. */
    void showButtons (bool showRetry, bool showStop);

    /** What the buttons do; public so that a host can press them. */
    void retry();
    void stop();

    /** The text a stopped task reports. */
    static const juce::String cancelMessage;

    WaitJob::Ptr job;
    bool active = true;
    juce::String labelText;
    simple_css::FlexboxComponent::SimpleTextDisplay* label = nullptr;
    std::unique_ptr<juce::ProgressBar> progressBar;

    /** The bar reads a plain value on the message thread; this copies the job's value, which its
        thread sets, into it. */
    struct ProgressCopy : private juce::Timer
    {
        explicit ProgressCopy (BackgroundTask& t) : task (t) { startTimer (30); }
        void timerCallback() override;
        BackgroundTask& task;
    };

    double barProgress = 0.0;
    std::unique_ptr<ProgressCopy> progressCopy;
    NorvoShapeButton retryButton, stopButton;
    bool finished = false;

private:
    /** The button's plain, hover and pressed colours from the "background" of its sheet. */
    void refreshButtonColours (NorvoShapeButton& b);

    JUCE_DECLARE_WEAK_REFERENCEABLE (BackgroundTask)
};

/** A background task that runs its "Children" one after another as one job with one progress
    bar: child tasks run their task functions inside the job, other child actions run while the
    message thread is locked. */
class CoallascatedTask : public BackgroundTask
{
public:
    CoallascatedTask (Dialog& dialog, int width, const juce::var& infoObject);
    ~CoallascatedTask() override;

    juce::String getDescription() const override { return "CoallascatedTask"; }

    static juce::Result performTaskStatic (WaitJob& job);

    juce::OwnedArray<Action> childActions;
};
} // namespace norvo::multipage::factory
