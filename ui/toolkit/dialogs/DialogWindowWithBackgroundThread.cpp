#include "ui/toolkit/dialogs/DialogWindowWithBackgroundThread.h"

#include "engine/core/controller/WorkerMessageLock.h"

#include "engine/core/updates/DelayedFunctionCaller.h"
#include "ui/toolkit/dialogs/DialogLookAndFeel.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

namespace norvo
{
namespace
{
void setWidgetColours (juce::Component& c)
{
    c.setColour (buttonBackgroundColourId, juce::Colour (0x00000000));
    c.setColour (widgetGradientTopColourId, juce::Colour (0x66333333));
    c.setColour (widgetGradientBottomColourId, juce::Colour (0xFB111111));
    c.setColour (widgetOutlineColourId, juce::Colour (0x4CFFFFFF));
    c.setColour (widgetTextColourId, juce::Colour (0xFFFFFFFF));

    for (auto* child : c.getChildren())
        setWidgetColours (*child);
}
} // namespace

const juce::String DialogWindowWithBackgroundThread::stillRunningMessage ("The task still runs: it can start again once it has ended");

void DialogWindowWithBackgroundThread::LoadingThread::run()
{
    dialog.run();
    taskDone = true;
    dialog.triggerAsyncUpdate();
}

DialogWindowWithBackgroundThread::DialogWindowWithBackgroundThread (const juce::String& title, ModalBaseWindow* window)
    : juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon)
{
    styleDialog (*this, window != nullptr ? window->getMainControllerForDialogs() : nullptr, ownLookAndFeel);

    juce::Component::SafePointer<DialogWindowWithBackgroundThread> safe (this);

    // A host that kept the focus on its own window would swallow the dialog's Return key. A
    // dialog gone by then leaves the focus where the user has put it since.
    new DelayedFunctionCaller (
        [safe] {
            if (safe != nullptr && safe->isShowing())
                juce::Component::unfocusAllComponents();
        },
        focusTakeDelayMs);

    logFunction = [safe] (const juce::String& message) {
        const norvo::WorkerMessageLock lock (juce::Thread::getCurrentThread());

        if (! lock.lockWasGained())
            return;

        if (auto* d = safe.getComponent(); d != nullptr && ! d->insideLogFunction)
            d->showStatusMessage (message);
    };
}

DialogWindowWithBackgroundThread::~DialogWindowWithBackgroundThread()
{
    // Only reached with a running worker when the dialog was deleted directly instead of through
    // destroy(): the task still uses the dialog, so waiting is the one safe choice left.
    if (worker != nullptr)
        worker->stopThread (-1);

    for (auto& t : retiredWorkers)
        t->stopThread (-1);

    finishCallback = nullptr;
    cancelPendingUpdate();

    // The alert window lays its custom components out again when its look changes.
    for (int i = getNumCustomComponents(); --i >= 0;)
        if (getCustomComponent (i) == progressBar.get())
            removeCustomComponent (i);

    progressBar.reset();
    setLookAndFeel (nullptr);
}

void DialogWindowWithBackgroundThread::addStandardComponents (bool withOkButton, const std::atomic<double>* shownProgress)
{
    for (auto* c : getChildren())
        setWidgetColours (*c);

    addTextEditor ("state", {}, "Status", false);
    getTextEditor ("state")->setReadOnly (true);

    progressBar = std::make_unique<AtomicProgressBar> (shownProgress != nullptr ? *shownProgress : progress);
    progressBar->setSize (300, 24);
    addCustomComponent (progressBar.get());

    if (withOkButton)
        addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));

    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // AlertWindow's own buttons end a modal state the dialog never enters; it listens instead.
    for (auto* name : { "OK", "Cancel" })
        if (auto* b = findButton (name))
        {
            b->onClick = nullptr;
            b->addListener (this);
        }

    for (auto* c : getChildren())
        setWidgetColours (*c);
}

juce::TextButton* DialogWindowWithBackgroundThread::findButton (const juce::String& name) const
{
    for (auto* c : getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getName() == name)
            return b;

    return nullptr;
}

void DialogWindowWithBackgroundThread::showStatusMessage (const juce::String& message)
{
    const norvo::WorkerMessageLock lock (juce::Thread::getCurrentThread());

    if (! lock.lockWasGained())
        return;

    if (auto* e = getTextEditor ("state"))
        e->setText (message, juce::dontSendNotification);

    if (! logFunction || insideLogFunction)
        return;

    // The function may close the dialog or replace itself: it runs from a copy, and the guard
    // is put back only on a dialog that is still there.
    const auto log = logFunction;
    juce::Component::SafePointer<DialogWindowWithBackgroundThread> safe (this);
    insideLogFunction = true;
    log (message);

    if (safe != nullptr)
        safe->insideLogFunction = false;
}

bool DialogWindowWithBackgroundThread::isWorkerRunning() const
{
    return worker != nullptr && worker->isThreadRunning();
}

bool DialogWindowWithBackgroundThread::isBusyInBackground() const
{
    if (isWorkerRunning())
        return true;

    for (auto& t : retiredWorkers)
        if (t->isThreadRunning())
            return true;

    return false;
}

bool DialogWindowWithBackgroundThread::threadShouldExit() const
{
    auto* t = juce::Thread::getCurrentThread();
    return t != nullptr && t->threadShouldExit();
}

void DialogWindowWithBackgroundThread::letWorkerGo()
{
    if (worker == nullptr)
        return;

    worker->signalThreadShouldExit();
    worker->notify();

    if (worker->isThreadRunning())
        retiredWorkers.push_back (std::move (worker));

    worker.reset();
}

bool DialogWindowWithBackgroundThread::isTaskRunning() const
{
    const auto inTask = [] (const std::unique_ptr<LoadingThread>& t) { return t != nullptr && t->isThreadRunning() && ! t->taskDone; };
    return inTask (worker) || std::any_of (retiredWorkers.begin(), retiredWorkers.end(), inTask);
}

bool DialogWindowWithBackgroundThread::runThread()
{
    if (isTaskRunning())
    {
        showStatusMessage (stillRunningMessage);
        return false;
    }

    letWorkerGo();
    cancelled = false;
    prepareTask();
    worker = std::make_unique<LoadingThread> (*this);
    worker->startThread();
    return true;
}

void DialogWindowWithBackgroundThread::buttonClicked (juce::Button* b)
{
    const auto name = b->getName();

    if (name == "OK")
    {
        juce::Component::SafePointer<DialogWindowWithBackgroundThread> safe (this);

        if (worker == nullptr && canStartThread() && safe != nullptr)
            runThread();

        return;
    }

    if (name == "Cancel")
    {
        stopBackgroundWork();
        destroy();
        return;
    }

    resultButtonClicked (name);
}

void DialogWindowWithBackgroundThread::stopBackgroundWork()
{
    cancelled = worker != nullptr;

    if (worker != nullptr)
    {
        worker->signalThreadShouldExit();
        worker->notify();
    }
}

void DialogWindowWithBackgroundThread::handleAsyncUpdate()
{
    if (worker == nullptr || ! worker->taskDone || cancelled)
        return;

    if (discardThreadWhenDone)
    {
        discardThreadWhenDone = false;
        letWorkerGo();
        return;
    }

    // The subclass and the callback may close the dialog or show another in its place: a
    // dialog that went (deleted, or put aside until its worker ended) hears no more.
    juce::Component::SafePointer<DialogWindowWithBackgroundThread> safe (this);
    const auto stillHere = [&safe] { return safe != nullptr && ! safe->cancelled; };

    threadFinished();

    if (! stillHere())
        return;

    // A copy, so the callback may replace itself.
    if (const auto callback = finishCallback)
    {
        callback();

        if (! stillHere())
            return;
    }

    if (destroyWhenFinished)
        destroy();
}
} // namespace norvo
