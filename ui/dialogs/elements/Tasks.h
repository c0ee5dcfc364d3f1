#pragma once

#include "ui/dialogs/core/BackgroundTask.h"

namespace norvo::multipage::factory
{
/** Stands in for a long task: "NumTodo" steps (100 when 0) of "WaitTime" ms (30 below 4),
    failing with a lost-connection text at step "FailIndex" (never when 0). */
class DummyWait : public BackgroundTask
{
public:
    DummyWait (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "Dummy Wait"; }

    static juce::Result performTaskStatic (WaitJob& job);

    static const juce::String lostConnectionMessage;
};

/** Calls "Function" (a native function, or the name of a state callback) with the values as
    "this" on the job thread and stores the result under its ID. */
class LambdaTask : public BackgroundTask
{
public:
    LambdaTask (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "Lambda Task"; }

    // The ID holds the result; a stored one must not switch the task off.
    bool skipIfStateIsFalse() const override { return false; }

    static juce::Result performTaskStatic (WaitJob& job);
};

/** Cancels a web stream when the job thread is asked to stop, also while it connects or waits
    for a server that holds its answer back. */
struct CancelStreamOnStop : public juce::Thread::Listener
{
    explicit CancelStreamOnStop (juce::WebInputStream& s);
    ~CancelStreamOnStop() override;

    void exitSignalSent() override { stream.cancel(); }

    juce::WebInputStream& stream;
    juce::Thread* const thread;
};

/** Pauses the job thread, waking early when it is asked to exit. */
void waitOnJobThread (int milliseconds);

/** What a task without its input does so that a dialog can be tried out: about 1.5 s of rising
    progress under the message, then "Done"; a stop fails with the abort text. */
juce::Result simulateWork (BackgroundTask::WaitJob& job, const juce::String& message, const juce::String& abortText);
} // namespace norvo::multipage::factory
