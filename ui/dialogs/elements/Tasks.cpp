/*
 * Runs stoppable work on a job thread and reports progress, a result or a failure text through the
 * WaitJob. The task constructors only install a static function in the job, so the work takes its
 * input from the job and not from the page. The simulated loops ask shouldStop before each short
 * pause, which lets a stop end them early.
 */
#include "ui/dialogs/elements/Tasks.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/KeptAnswer.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

void waitOnJobThread (int milliseconds)
{
    // A thread that juce::Thread did not start has no object to wait on; it sleeps the full time
    // and cannot be woken.
    if (auto* t = juce::Thread::getCurrentThread())
        t->wait (milliseconds);
    else
        juce::Thread::sleep (milliseconds);
}

juce::Result simulateWork (BackgroundTask::WaitJob& job, const juce::String& message, const juce::String& abortText)
{
    job.setMessage (message);

    for (int step = 0; step < 30; ++step)
    {
        if (job.shouldStop())
            return juce::Result::fail (abortText);

        // Progress runs from 0 to 29/30 here; the full 1.0 is set after the last pause.
        job.getProgress() = step / 30.0;
        waitOnJobThread (50);
    }

    job.getProgress() = 1.0;
    job.setMessage ("Done");
    return juce::Result::ok();
}

//==============================================================================
const juce::String DummyWait::lostConnectionMessage ("**Lost connection**.  \nPlease ensure that your internet connection is stable and click "
                                                     "the retry button to resume the download process.");

DummyWait::DummyWait (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (job != nullptr)
        job->task = performTaskStatic;
}

juce::Result DummyWait::performTaskStatic (WaitJob& job)
{
    const auto& p = job.parameters;
    auto n = saturatingInt (p.getProperty (D::NumTodo, 0));
    auto waitTime = saturatingInt (p.getProperty (D::WaitTime, 0));
    auto failIndex = saturatingInt (p.getProperty (D::FailIndex, 0));

    if (n == 0)
        n = 100;

    if (waitTime < 4)
        waitTime = 30;

    // No step is numbered below zero: a task without a failing step never fails.
    if (failIndex == 0)
        failIndex = -1;

    for (int i = 0; i < n; ++i)
    {
        if (job.shouldStop())
            return juce::Result::fail ("aborted");

        // Dividing by n - 1 lets the last step reach 1.0: with n = 100, step 99 gives 99/99. The
        // jmax keeps a single step from dividing by zero.
        job.getProgress() = (double) i / (double) juce::jmax (n - 1, 1);
        waitOnJobThread (waitTime);

        // Tested after the pause, so the failing step has shown its progress first. Steps count
        // from 0: index 3 fails in the fourth, and an index of n or more does not fail.
        if (i == failIndex)
            return juce::Result::fail (lostConnectionMessage);
    }

    return juce::Result::ok();
}

//==============================================================================
LambdaTask::LambdaTask (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (job != nullptr)
        job->task = performTaskStatic;
}

juce::Result LambdaTask::performTaskStatic (WaitJob& job)
{
    const auto function = job.parameters.getProperty (D::Function, {});
    const auto idText = job.parameters.getProperty (D::ID, {}).toString();
    auto* s = job.state;

    // The page writes its own values on the message thread meanwhile: the function gets the
    // job's copy as its "this", and its result reaches the page through storeValue.
    const juce::var::NativeFunctionArgs args (job.values, nullptr, 0);

    std::function<juce::var()> callable;

    // Anything that is not a native function is taken by its text as the name of a state callback.
    if (function.isMethod())
    {
        if (auto f = function.getNativeFunction())
            callable = [f, args] { return f (args); };
    }
    else
    {
        callable = [s, name = function.toString(), args] {
            juce::var result;
            s->callEventCallback (name, args, &result);

            // a call kept for later gives no answer here
            return KeptAnswer::of (result) != nullptr ? juce::var() : result;
        };
    }

    if (! callable)
        return simulateWork (job, "Empty lambda, simulating...", "aborted");

    s->logMessage (ActionEvent, "Call lambda " + idText);

    const auto result = callable();

    // The ID is tested before the Identifier is made, as an Identifier must not be empty.
    if (! result.isUndefined() && idText.isNotEmpty())
        job.storeValue (juce::Identifier (idText), result);

    // The function's return value does not decide the outcome: the task succeeds whatever it
    // gives.
    return juce::Result::ok();
}
//==============================================================================
CancelStreamOnStop::CancelStreamOnStop (juce::WebInputStream& s) : stream (s), thread (juce::Thread::getCurrentThread())
{
    // Create this on the job thread, after the stream: it listens to the thread it is built on and
    // must be destroyed before the stream it refers to.
    if (thread != nullptr)
        thread->addListener (this);
}

CancelStreamOnStop::~CancelStreamOnStop()
{
    if (thread != nullptr)
        thread->removeListener (this);
}
} // namespace norvo::multipage::factory
