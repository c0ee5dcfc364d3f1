/*
 * Runs long tasks one after the other, each on a thread of its own, and shows the current one
 * inside the editor. A job enters the Holder's queue, an async update puts its window on the
 * overlay and starts its thread, and the job's timer carries progress and message from the thread
 * to the window. Once the task has returned, that timer calls back into the Holder, which retires
 * the job and takes the next. The queue and the overlay have no lock and belong to the message
 * thread; what the task shares with them is atomic or locked.
 */
#include "ui/toolkit/dialogs/ThreadWithQuasiModalProgressWindow.h"

#include "engine/core/threading/WorkerReaper.h"

namespace norvo
{
ThreadWithQuasiModalProgressWindow::ThreadWithQuasiModalProgressWindow (const juce::String& title, Task t)
    : juce::Thread (title), task (std::move (t)), window (title, {}, juce::MessageBoxIconType::NoIcon)
{
    bar.setSize (300, 24);
    window.addCustomComponent (&bar);
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The queue listens to the button; the window never enters a modal state to leave.
    for (auto* c : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            b->onClick = nullptr;
}

// The wait has no time limit, because run() uses members that go right after this body. The
// progress bar is such a member too, and it is taken out of the window while both still exist.
ThreadWithQuasiModalProgressWindow::~ThreadWithQuasiModalProgressWindow()
{
    stopTimer();
    stopThread (-1);
    window.removeCustomComponent (window.getNumCustomComponents() - 1);
    masterReference.clear();
}

void ThreadWithQuasiModalProgressWindow::setStatusMessage (const juce::String& m)
{
    const juce::ScopedLock sl (messageLock);
    message = m;
}

juce::String ThreadWithQuasiModalProgressWindow::getStatusMessage() const
{
    const juce::ScopedLock sl (messageLock);
    return message;
}

void ThreadWithQuasiModalProgressWindow::stop()
{
    // The exit flag alone does not wake a thread that sleeps in a wait, so it is notified as well.
    signalThreadShouldExit();
    notify();
}

void ThreadWithQuasiModalProgressWindow::start (std::function<void()> whenEnded)
{
    // The callback is called from the timer and not from the thread, so even a task that returns
    // at once is reported on the message thread, at a later 100 ms tick.
    onEnded = std::move (whenEnded);
    started = true;
    startThread (juce::Thread::Priority::normal);
    startTimer (100);
    window.setMessage (getStatusMessage());
}

void ThreadWithQuasiModalProgressWindow::run()
{
    if (task)
        task (*this);

    // Set last, also for an empty task. From here on the timer may report the end although the
    // thread itself is still on its way out.
    taskDone = true;
}

void ThreadWithQuasiModalProgressWindow::timerCallback()
{
    // The bar holds a reference to shownProgress and reads it on the message thread, so the atomic
    // is copied here rather than letting the task write the plain double.
    shownProgress = progress.load();
    window.setMessage (getStatusMessage());

    if (! taskDone)
        return;

    // Stopping the timer first makes the callback come once per job.
    stopTimer();

    if (onEnded)
        onEnded();
}

ThreadWithQuasiModalProgressWindow::Overlay::Overlay (juce::LookAndFeel* laf)
{
    setLookAndFeel (laf);
    progressBar = std::make_unique<juce::ProgressBar> (overallProgress);
    progressBar->setOpaque (true);
    setDialog (nullptr);
}

ThreadWithQuasiModalProgressWindow::Overlay::~Overlay()
{
    removeAllChildren();
    progressBar.reset();
    setLookAndFeel (nullptr);
    masterReference.clear();
}

// Detaches the former window without deleting it, since it belongs to its job. With null the
// overlay ends up hidden and without children.
void ThreadWithQuasiModalProgressWindow::Overlay::setDialog (juce::AlertWindow* w)
{
    toFront (false);
    setVisible (w != nullptr);
    dialog = w;
    removeAllChildren();

    if (w != nullptr)
    {
        w->toFront (false);
        addAndMakeVisible (w);
        addAndMakeVisible (*progressBar);
    }

    resized();
}

void ThreadWithQuasiModalProgressWindow::Overlay::resized()
{
    auto* d = dialog.getComponent();

    if (d == nullptr)
        return;

    // In a 1000 x 600 overlay a 400 x 150 dialog lies at 300, 225, and the bar at 300, 395 with
    // the dialog's width.
    d->setCentrePosition (getLocalBounds().getCentre());
    progressBar->setBounds (d->getX(), d->getBottom() + 20, d->getWidth(), 24);
}

ThreadWithQuasiModalProgressWindow::Holder::Holder() = default;

ThreadWithQuasiModalProgressWindow::Holder::~Holder()
{
    // A delayed show or a pending update must not reach a Holder that is gone, so both are stopped
    // before the jobs are retired.
    windowDelayer.stopTimer();
    cancelPendingUpdate();
    cancelAll();
    runningJobs.clear();
    overlay = nullptr;
}

ThreadWithQuasiModalProgressWindow::Holder& ThreadWithQuasiModalProgressWindow::Holder::getFor (MainController& mc)
{
    if (auto* h = dynamic_cast<Holder*> (InterfaceSlot::get (mc, InterfaceSlot::Kind::progressQueue)))
        return *h;

    auto h = std::make_unique<Holder>();
    auto& result = *h;
    InterfaceSlot::set (mc, InterfaceSlot::Kind::progressQueue, std::move (h));
    return result;
}

void ThreadWithQuasiModalProgressWindow::Holder::addJob (std::unique_ptr<ThreadWithQuasiModalProgressWindow> job)
{
    if (job == nullptr)
        return;

    queue.add (job.release());

    // With other jobs in front no update is needed here, as the end of the job before triggers
    // one.
    if (queue.size() == 1)
        triggerAsyncUpdate();
}

void ThreadWithQuasiModalProgressWindow::Holder::setOverlay (Overlay* o)
{
    overlay = o;

    // A job that already runs comes onto a new editor once the editor has been laid out.
    if (auto* job = queue.getFirst(); job != nullptr && job->hasStarted())
        windowDelayer.startTimer (50);
    else if (job != nullptr)
        triggerAsyncUpdate();
}

void ThreadWithQuasiModalProgressWindow::Holder::showNextJob()
{
    auto* o = overlay.get();
    auto* job = queue.getFirst();

    if (o == nullptr || job == nullptr)
        return;

    // The total grows with jobs that arrive late. Three queued jobs show 0, 1/3 and 2/3; if a
    // fourth comes in while the second runs, the third is shown with 2 done and 2 queued, so the
    // total becomes 4 and the bar stands at 0.5.
    o->jobsTotal = juce::jmax (o->jobsTotal, o->jobsDone + queue.size());
    o->overallProgress = o->jobsTotal > 0 ? (double) o->jobsDone / (double) o->jobsTotal : 0.0;
    ++o->jobsDone;

    for (auto* c : job->window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
        {
            // A job shown again on a new overlay already has this listener; JUCE ignores the
            // second add.
            b->addListener (this);
            break;
        }

    o->setDialog (&job->window);
}

void ThreadWithQuasiModalProgressWindow::Holder::WindowDelayer::timerCallback()
{
    holder.showNextJob();
    stopTimer();
}

void ThreadWithQuasiModalProgressWindow::Holder::buttonClicked (juce::Button*)
{
    // Cancel drops the whole queue, not just the job whose window was clicked.
    cancelAll();
}

void ThreadWithQuasiModalProgressWindow::Holder::cancelAll()
{
    for (auto& j : runningJobs)
        if (auto* job = j.get())
            job->stop();

    runningJobs.clear();

    // The window leaves the overlay before its job can be deleted below.
    resetOverlay();

    while (! queue.isEmpty())
        retireFirstJob();
}

void ThreadWithQuasiModalProgressWindow::Holder::resetOverlay()
{
    if (auto* o = overlay.get())
    {
        o->setDialog (nullptr);
        o->overallProgress = 0.0;
        o->jobsDone = 0;
        o->jobsTotal = 0;
    }
}

void ThreadWithQuasiModalProgressWindow::Holder::retireFirstJob()
{
    std::shared_ptr<ThreadWithQuasiModalProgressWindow> job (queue.removeAndReturn (0));
    auto* raw = job.get();
    raw->stopTimer();
    // The callback captures the Holder, which a job with a slow task can outlive.
    raw->onEnded = nullptr;

    // A task that does not stop at once keeps its job alive until it returns.
    WorkerReaper::keepUntilEnded (job, [raw] { return ! raw->isThreadRunning(); });
}

void ThreadWithQuasiModalProgressWindow::Holder::handleAsyncUpdate()
{
    // Jobs that ended leave the queue before the next one is shown.
    while (queue.getFirst() != nullptr && queue.getFirst()->hasEnded())
        retireFirstJob();

    auto* job = queue.getFirst();

    // Ended jobs were retired above even without an overlay. The next one waits until setOverlay()
    // triggers another update.
    if (overlay == nullptr)
        return;

    if (job == nullptr)
    {
        resetOverlay();
        return;
    }

    // A running job is left alone; its own end triggers the next update.
    if (job->hasStarted())
        return;

    showNextJob();
    runningJobs.add (job);
    job->start ([this] { triggerAsyncUpdate(); });
}
} // namespace norvo
