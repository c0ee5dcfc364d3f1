#include "ui/dialogs/core/BackgroundTask.h"

#include "engine/core/controller/WorkerMessageLock.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/core/util/ThreadChecks.h"
#include "ui/dialogs/core/Constants.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/core/Factory.h"
#include "ui/dialogs/elements/Container.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

const juce::String BackgroundTask::cancelMessage ("This action was cancelled by the user");

namespace
{
// The job thread reaches components only with this lock, which gives up once the thread is
// asked to exit, so that a message thread waiting in a stop never waits on it.
struct ComponentTreeLock
{
    ComponentTreeLock() : lock (juce::Thread::getCurrentThread()) {}

    bool held() const { return lock.lockWasGained(); }

    const norvo::WorkerMessageLock lock;
};
} // namespace

//==============================================================================
BackgroundTask::WaitJob::WaitJob (State& owner, const juce::var& description) : Job (&owner, description), parameters (description) {}

juce::String BackgroundTask::WaitJob::readText (const juce::Identifier& key) const
{
    return expandValues (parameters.getProperty (key, {}).toString());
}

juce::String BackgroundTask::WaitJob::expandValues (const juce::String& text) const
{
    return state != nullptr ? expandStateVariables (text, values, *state) : text;
}

void BackgroundTask::WaitJob::takeValues()
{
    values = state != nullptr ? copyVarTree (state->getGlobalState()) : juce::var();
}

void BackgroundTask::WaitJob::storeValue (const juce::Identifier& name, const juce::var& value)
{
    if (auto* o = values.getDynamicObject())
        o->setProperty (name, copyVarTree (value));

    SafeAsyncCall::call<State> (state, [name, value] (State& s) { s.writeValue (s.getGlobalState(), name, value); });
}

juce::File BackgroundTask::WaitJob::readFile (const juce::Identifier& key) const
{
    const auto path = readText (key);

    if (! path.startsWith ("~") && ! path.startsWith ("/"))
        return {};

    return FileHandlerBase::fileFromAbsolutePath (path);
}

Asset::Ptr BackgroundTask::WaitJob::findSourceAsset() const
{
    const auto source = parameters.getProperty (D::Source, {}).toString().trim();

    if (state == nullptr || ! source.startsWith ("${"))
        return nullptr;

    const auto assetId = source.substring (2, source.length() - 1);

    for (auto& a : state->getAssets())
        if (a->id == assetId)
            return a;

    return nullptr;
}

bool BackgroundTask::WaitJob::callOnMessageThread (std::function<void()> f)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || isMessageThreadOrLocked())
    {
        f();
        return true;
    }

    auto done = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync ([f = std::move (f), done] {
        f();
        done->signal();
    });

    // A stop must not wait for a message thread that is busy stopping this very job.
    while (! done->wait (10))
        if (shouldStop())
            return false;

    return true;
}

juce::Result BackgroundTask::WaitJob::callTask (const TaskFunction& f, WaitJob& job)
{
    if (! f)
        return juce::Result::fail ("The task has nothing to do");

    try
    {
        return f (job);
    }
    catch (const juce::Result& thrown)
    {
        return thrown;
    }
}

BackgroundTask* BackgroundTask::WaitJob::getAttachedTask() const
{
    return getAttachedTask (info);
}

BackgroundTask* BackgroundTask::WaitJob::getAttachedTask (const juce::var& description) const
{
    if (state == nullptr)
        return nullptr;

    const auto dialogs = state->getDialogs();

    if (dialogs.isEmpty())
        return nullptr;

    if (auto* d = dynamic_cast<Dialog*> (dialogs.getFirst().getComponent()))
        return dynamic_cast<BackgroundTask*> (d->findPageBaseForInfoObject (description));

    return nullptr;
}

void BackgroundTask::WaitJob::forEachAttachedTask (std::function<void (BackgroundTask&)> f) const
{
    if (state == nullptr)
        return;

    // Always posted, also from the message thread: the element may be in the middle of a
    // click that led here.
    for (const auto& d : state->getDialogs())
    {
        juce::MessageManager::callAsync ([d, f, description = info] {
            if (auto* dialog = dynamic_cast<Dialog*> (d.getComponent()))
                if (auto* t = dynamic_cast<BackgroundTask*> (dialog->findPageBaseForInfoObject (description)))
                    f (*t);
        });
    }
}

juce::Result BackgroundTask::WaitJob::run()
{
    {
        const ComponentTreeLock lock;

        if (! lock.held())
            return juce::Result::fail (cancelMessage);

        takeValues();

        if (auto* t = getAttachedTask())
        {
            // The switch may have changed since the job was queued.
            if (t->eventTrigger != OnCall && t->skipIfStateIsFalse() && ! t->isSwitchedOn())
                return juce::Result::ok();

            state->logMessage (ActionEvent, "Background task: " + t->getDescription());
            t->showButtons (false, true);
        }
    }

    parameters = info;
    const auto r = callTask (task, *this);

    if (r.wasOk())
    {
        setShownProgress (1.0);
        forEachAttachedTask ([] (BackgroundTask& t) {
            t.finished = true;
            t.showButtons (false, false);
        });
        return r;
    }

    // Whoever asked the thread to stop reports it: the stop button aborts with its own text.
    if (shouldStop())
        return r;

    return abort (r.getErrorMessage());
}

juce::Result BackgroundTask::WaitJob::abort (const juce::String& errorText)
{
    failed = true;

    const auto text = errorText.isEmpty() ? juce::String ("Unknown Error") : errorText;

    if (state != nullptr)
        state->logMessage (ProgressMessage, "ERROR: " + errorText);

    forEachAttachedTask ([text] (BackgroundTask& t) {
        t.rootDialog.setCurrentErrorPage (&t);
        t.setModalHelp (text);
        t.showButtons (true, false);
    });

    return juce::Result::fail (text);
}

//==============================================================================
BackgroundTask::BackgroundTask (Dialog& dialog, int width, const juce::var& description)
    : Action (dialog, width, description), retryButton ("retry", nullptr, dialog), stopButton ("stop", nullptr, dialog)
{
    auto* s = dialog.getState();

    if (s != nullptr)
    {
        bool completed = false;

        if (auto found = s->findJob (description, completed))
        {
            job = dynamic_cast<WaitJob*> (found.get());
            finished = job != nullptr && completed;
        }

        if (job == nullptr)
        {
            job = new WaitJob (*s, description);
            s->rememberJob (job.get());
        }
    }

    // Without a state there is nothing to run; the row still shows.
    barProgress = job != nullptr ? job->getShownProgress() : 0.0;
    progressBar = std::make_unique<juce::ProgressBar> (barProgress);

    if (job != nullptr)
        progressCopy = std::make_unique<ProgressCopy> (*this);

    if (const auto emptyText = description.getProperty (D::EmptyText, {}).toString(); emptyText.isNotEmpty())
        progressBar->setTextToDisplay (emptyText);

    retryButton.onClick = [this] { retry(); };
    stopButton.onClick = [this] { stop(); };

    labelText = description.getProperty (D::Text, {}).toString();
    label = &addTextElement ({ ".label" }, labelText);

    if (labelText.isEmpty())
        setChildVisibility (*label, { false, true });

    addFlexItem (*progressBar);
    addFlexItem (retryButton);
    addFlexItem (stopButton);

    if (job != nullptr && job->failed)
    {
        showButtons (true, false);
        dialog.setCurrentErrorPage (this);
    }
    else
    {
        showButtons (false, job != nullptr && s->getCurrentJob() == job.get());
    }

    simple_css::setBaseStyle (*this, "display: flex; width: 100%; height: auto; gap: 10px;");
    simple_css::setBaseStyle (*progressBar, "flex-grow: 1; height: 32px;");
    simple_css::writeClassSelectors (retryButton, { ".retry-button" }, true);
    simple_css::writeClassSelectors (stopButton, { ".stop-button" }, true);

    setSize (width, 0);
}

BackgroundTask::~BackgroundTask() = default;

void BackgroundTask::ProgressCopy::timerCallback()
{
    if (task.job != nullptr)
        task.barProgress = task.job->getShownProgress();
}

void BackgroundTask::showButtons (bool showRetry, bool showStop)
{
    setChildVisibility (retryButton, { showRetry, ! showRetry });
    setChildVisibility (stopButton, { showStop, ! showStop });
    rebuildLayout();
}

void BackgroundTask::postInit()
{
    // A failed job waits for its retry button.
    actionCallback = [this] (Dialog::PageBase*, const juce::var&) {
        if (auto* s = rootDialog.getState(); s != nullptr && job != nullptr && ! finished && ! job->failed && s->getCurrentJob() != job.get())
            return s->addJob (job.get());

        return juce::Result::ok();
    };

    refreshButtonColours (stopButton);
    Action::postInit();
}

bool BackgroundTask::hasPendingSubmitTask() const
{
    return eventTrigger == OnSubmit && ! finished && active;
}

void BackgroundTask::setActive (bool shouldBeActive)
{
    active = shouldBeActive;

    if (! active)
        progressBar->setTextToDisplay ("This step is inactive");
    else
        progressBar->setTextToDisplay (infoObject.getProperty (D::EmptyText, {}).toString());

    label->setEnabled (active);
    progressBar->setEnabled (active);
}

void BackgroundTask::paint (juce::Graphics& g)
{
    FlexboxComponent::paint (g);

    if (job == nullptr)
        return;

    if (const auto message = job->getMessage(); message.isNotEmpty())
        progressBar->setTextToDisplay (message);
}

void BackgroundTask::resized()
{
    refreshButtonColours (retryButton);
    refreshButtonColours (stopButton);
    Action::resized();
}

void BackgroundTask::refreshButtonColours (NorvoShapeButton& b)
{
    auto sheet = getChildSheet (&b);

    if (sheet == nullptr)
        return;

    // A state the sheet gives no background keeps the button's own colour, so that the icon
    // stays visible under a sheet that only places it.
    const auto area = b.getLocalBounds().toFloat();
    const auto own = b.offColour;

    auto colourFor = [&] (int stateFlag, juce::Colour fallback) {
        const auto c = sheet->getColourOrGradient (area, { "background", simple_css::PseudoState (stateFlag) }, fallback);
        return c.hasGradient() ? c.gradient.getColour (0) : c.colour;
    };

    b.setColours (colourFor (0, own.withMultipliedAlpha (0.5f)),
                  colourFor (simple_css::PseudoClass::Hover, own.withMultipliedAlpha (0.8f)),
                  colourFor (simple_css::PseudoClass::Checked, own));
}

void BackgroundTask::retry()
{
    auto* s = rootDialog.getState();

    if (s == nullptr || job == nullptr)
        return;

    // Cleared before the job can run: a run that fails at once sets them again.
    const auto wasFinished = std::exchange (finished, false);
    const bool hadFailed = job->failed.exchange (false);

    if (const auto r = s->addJob (job.get(), true); r.failed())
    {
        finished = wasFinished;
        job->failed = hadFailed;

        // The help is a toggle: the stop's own text goes first.
        if (hasModalHelp())
            setModalHelp ({});

        setModalHelp (r.getErrorMessage());
        showButtons (true, false);
        return;
    }

    rootDialog.setCurrentErrorPage (nullptr);
    showButtons (false, true);
}

void BackgroundTask::stop()
{
    auto* s = rootDialog.getState();

    if (s == nullptr || job == nullptr)
        return;

    s->stopJobs();
    job->abort (cancelMessage);
}

//==============================================================================
CoallascatedTask::CoallascatedTask (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (auto* o = description.getDynamicObject(); o != nullptr && ! o->getProperty (D::Children).isArray())
        o->setProperty (D::Children, juce::Array<juce::var>());

    // The children are built inside this constructor: a description that holds itself, or one
    // nested without end, would build without end.
    thread_local std::vector<const juce::DynamicObject*> building;
    const auto* self = description.getDynamicObject();

    const auto isBuilding = [] (const juce::var& d) { return std::find (building.begin(), building.end(), d.getDynamicObject()) != building.end(); };

    if ((int) building.size() >= Container::maxPageNesting)
    {
        if (auto* s = dialog.getState())
            s->logMessage (ProgressMessage, "ERROR: Coalesced tasks nest deeper than " + juce::String (Container::maxPageNesting)
                                                + " levels: the deeper ones are left out");
    }
    else if (auto* children = description.getProperty (D::Children, {}).getArray())
    {
        building.push_back (self);
        const juce::ScopeGuard leave { [] { building.pop_back(); } };
        const Factory factory;

        for (const auto& child : *children)
        {
            auto info = isBuilding (child) ? nullptr : factory.create (child);

            if (info == nullptr)
                continue;

            auto page = info->create (dialog, width);

            if (auto* action = dynamic_cast<Action*> (page.get()))
            {
                page.release();
                childActions.add (action);
                addFlexItem (*action);
                setChildVisibility (*action, { false, true });
            }
        }
    }

    if (job != nullptr)
        job->task = performTaskStatic;
}

CoallascatedTask::~CoallascatedTask()
{
    for (int i = childActions.size(); --i >= 0;)
        childActions.remove (i);
}

juce::Result CoallascatedTask::performTaskStatic (WaitJob& job)
{
    struct Child
    {
        juce::WeakReference<Action> action;
        juce::var description;
        WaitJob::TaskFunction task;
        bool isTask;
    };

    std::vector<Child> children;

    {
        const ComponentTreeLock lock;

        if (! lock.held())
            return juce::Result::fail (cancelMessage);

        // Inside another coalesced task this one runs on that one's job, with its own
        // description as the parameters: the job's own element would be the outer task.
        auto* owner = dynamic_cast<CoallascatedTask*> (job.getAttachedTask (job.parameters.isObject() ? job.parameters : job.info));

        if (owner == nullptr)
            return juce::Result::fail ("The task's children are not shown");

        for (auto* c : owner->childActions)
        {
            auto* childTask = dynamic_cast<BackgroundTask*> (c);
            const bool hasJob = childTask != nullptr && childTask->job != nullptr;
            children.push_back ({ c, c->infoObject, hasJob ? childTask->job->task : WaitJob::TaskFunction(), childTask != nullptr });
        }
    }

    const auto n = (double) children.size();

    for (size_t i = 0; i < children.size(); ++i)
    {
        const auto& child = children[i];

        if (job.shouldStop())
            return juce::Result::fail (cancelMessage);

        job.getProgress() = (double) i / n;
        job.setMessage (child.description.getProperty (D::Text, {}).toString());

        const auto childId = child.description.getProperty (D::ID, {}).toString();
        const auto* values = job.values.getDynamicObject();

        if (childId.isNotEmpty() && values != nullptr && values->hasProperty (childId))
        {
            if ((bool) values->getProperty (childId) == (bool) child.description.getProperty (D::SkipIfTrue, false))
            {
                job.state->logMessage (ActionEvent, "Skip child action " + childId);
                continue;
            }
        }

        job.state->logMessage (ActionEvent, "Perform child action " + childId);

        if (child.isTask)
        {
            // The child's progress and messages stay off the shared bar, which shows i / n.
            job.reportsProgress = false;
            job.parameters = child.description;
            const auto r = WaitJob::callTask (child.task, job);
            job.reportsProgress = true;
            job.parameters = job.info;

            if (r.failed())
                return r;
        }
        else
        {
            const ComponentTreeLock lock;

            if (! lock.held())
                return juce::Result::fail (cancelMessage);

            if (auto* a = child.action.get())
                a->perform();

            // The action wrote the state's values: the children after it read what it wrote.
            job.takeValues();
        }
    }

    job.setMessage ("Done");
    return juce::Result::ok();
}
} // namespace norvo::multipage::factory
