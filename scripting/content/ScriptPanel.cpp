/*
 * Keeps the state of a script's panel and turns script calls into drawing, timer calls, popups,
 * images, animation and child panels. A repaint request normally queues one low-priority job on
 * the script thread pool; the job runs the paint routine on the graphics object, flushes the
 * recorded drawing, and a separate asynchronous message tells the views. Several threads read this
 * state, so the paint routine, images, animation, cursor, child list and parent link sit behind
 * short locks, and old values are mostly swapped out so that they are freed after unlocking. The
 * popup list belongs to the content and changes together with the panels' shown flags. Child
 * panels form a tree, where a parent holds its children counted and each child keeps a link back
 * that must be cut when either side goes.
 */
#include "scripting/content/ScriptPanel.h"
#include "scripting/api/WholeWalk.h"

#include "base/NestedValueRelease.h"
#include "base/SaturatingCast.h"
#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/util/CheckedClone.h"
#include "engine/modules/control/MacroControlledObject.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/content/ContentImagePool.h"
#include "scripting/content/ScriptPathSource.h"
#include "engine/resources/GlobalSettingManager.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptFile.h"
#include "norvoscript/ApiClass.h"
#include "scripting/content/ScriptComponentTypes.h"

#include <cmath>
#include <optional>

namespace norvo::ScriptingApi
{
namespace
{
using Args = juce::var::NativeFunctionArgs;
using KT = MainController::KillStateHandler::TargetThread;

// A script may pass fewer arguments than a method reads. A missing one comes back as void, so
// reading index 2 of a two-argument call never goes past the array.
juce::var arg (const Args& a, int index)
{
    return index < a.numArguments ? a.arguments[index] : juce::var();
}

MainController::SampleManager& sampleManagerOf (Content& c)
{
    return c.getMainController()->getSampleManager();
}

// Four numbers, each taken as an int; the text names what is wrong.
juce::Rectangle<int> intRectangleFrom (const juce::var& v, juce::String& error)
{
    const auto* list = v.getArray();

    if (list == nullptr)
    {
        error = "Rectangle data is not an array";
        return {};
    }

    if (list->size() != 4)
    {
        error = "Rectangle array needs 4 elements";
        return {};
    }

    // The caller tells success from failure by the text, so an earlier one is wiped. The list [10,
    // 20, 100, 50] gives x 10, y 20, width 100 and height 50; a failure above returns an empty
    // rectangle.
    error = {};
    return { saturatingInt ((*list)[0]), saturatingInt ((*list)[1]), saturatingInt ((*list)[2]), saturatingInt ((*list)[3]) };
}

// Whether the panel is below the parent, a child of it or of one of its children.
bool hasBelow (const Content::ScriptPanel& parent, const Content::ScriptPanel& panel)
{
    // Searches depth first. getChildPanels hands out a counted copy, so no child lock is held on
    // the way down and the children stay alive while they are searched. A panel does not count as
    // below itself.
    for (auto* child : parent.getChildPanels())
        if (child == &panel || hasBelow (*child, panel))
            return true;

    return false;
}

// Sets an object or array value and runs the panel's callback, both ways.
struct PanelValueUndoAction : public juce::UndoableAction
{
    PanelValueUndoAction (Content::ScriptComponent& p, const juce::var& o, const juce::var& n)
        : panel (&p), oldValue (o), newValue (n) {}

    bool perform() override { return apply (newValue); }
    bool undo() override { return apply (oldValue); }
    int getSizeInUnits() override { return 10; }

    // The value is set before changed() runs the callback, so the callback reads the new one. The
    // answer is always true: an undo manager that gets false from an undo throws its whole history
    // away.
    bool apply (const juce::var& v)
    {
        // Counted for the call as well: a listener of the value may drop the history with it.
        const Content::ScriptComponent::Ptr p (panel);
        p->setValue (v);
        p->changed();
        return true;
    }

    // Counted: the script lets go of its panels on its own thread, and a weak reference read
    // here would race with its clear there.
    Content::ScriptComponent::Ptr panel;
    juce::var oldValue, newValue;
};
} // namespace

// Also works without a main controller: the tick then gets a null updater and the cursor
// broadcaster is not switched to lock-free updates.
Content::ScriptPanel::ScriptPanel (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y),
      PreloadListener (sampleManagerOf (owner)),
      repaintNotifier (*this, &owner.getUpdateDispatcher()),
      tick (*this, owner.getMainController() != nullptr ? owner.getMainController()->getGlobalUIUpdater() : nullptr)
{
    namespace K = ContentKeys;
    setDefaultProperty (K::borderSize, 2.0);
    setDefaultProperty (K::borderRadius, 6.0);
    setDefaultProperty (K::opaque, false);
    setDefaultProperty (K::allowDragging, 0);
    setDefaultProperty (K::allowCallbacks, "No Callbacks");
    setDefaultProperty (K::popupMenuItems, juce::String());
    setDefaultProperty (K::popupOnRightClick, true);
    setDefaultProperty (K::popupMenuAlign, false);
    setDefaultProperty (K::selectedPopupIndex, -1);
    setDefaultProperty (K::stepSize, 0.0);
    setDefaultProperty (K::enableMidiLearn, false);
    setDefaultProperty (K::holdIsRightClick, true);
    setDefaultProperty (K::isPopupPanel, false);
    setDefaultProperty (K::bufferToImage, false);

    setDefaultProperty (K::width, 100);
    setDefaultProperty (K::height, 50);
    setDefaultProperty (K::saveInPreset, false);
    setDefaultProperty (K::isPluginParameter, false);
    setDefaultProperty (K::textColour, (juce::int64) 0x23FFFFFF);
    setDefaultProperty (K::itemColour, (juce::int64) 0x30000000);
    setDefaultProperty (K::itemColour2, (juce::int64) 0x30000000);

    graphics = new ScriptingObjects::GraphicsObject (owner.getProcessor(), this);
    dataObject = new juce::DynamicObject();
    // The property and the member share one object. What the script writes into data therefore
    // lands in dataObject, and resetCallbacks can empty it in place without setting the property
    // again.
    setProperty (K::data, juce::var (dataObject.get()));

    if (auto* mc = owner.getMainController())
        cursorBroadcaster.enableLockFreeUpdate (mc->getGlobalUIUpdater());

    setReachCheck ([] (const ScriptComponent& c) { return static_cast<const ScriptPanel&> (c).isReachedByItsScript(); });
    registerPanelMethods();
    // Inside a constructor the virtual call resolves to this class's version, so linkedTo is
    // switched off here along with the base's properties.
    deactivateDefaultProperties();
    initConnectionsFromTree();
}

Content::ScriptPanel::~ScriptPanel()
{
    // First: a call's look-up of "this" reads the panel's reach.
    leaveCallsThis();

    // The script lets go of its panels on its own thread: a tick or a debugger's read inside
    // this panel ends first.
    debugTarget.clear();
    tick.leave();
    // A script variable may still hold the graphics object after the panel is gone, as the paint
    // job passes it counted. Its pointer back to the panel must not outlive the panel.
    graphics->setParent (nullptr);

    // No word to the parent: a parent lets go of its children only in its own end, and
    // removeFromParent tells it before then. Here the children leave their place in this panel.
    for (auto* child : getChildPanels())
    {
        // A script may hold a child longer than its parent. With the link cut, getParentPanel
        // answers null there instead of reaching for a panel that has ended.
        child->setParentLink (nullptr);
        child->leavePlace();
    }

    stopTimer();
    timerRoutine.reset();
    loadingCallback.reset();
    mouseRoutine.reset();
    exchangePaintRoutine ({});
    unloadAllImages();

    // The sample manager keeps a plain registration of this listener, so it is taken back exactly
    // when setLoadingCallback made one. listensToPreload is the record of that.
    if (listensToPreload && getContent() != nullptr)
        sampleManagerOf (*getContent()).removePreloadListener (this);

    repaintNotifier.cancelDispatch();

    // The data a script left may nest deeper than recursion could free; data a script still
    // holds stays whole.
    removeProperty (ContentKeys::data);
    juce::var data (dataObject.get());
    // The member gives up its count before the release, and the property did so above. The local
    // is then the last holder unless a script keeps the object as well.
    dataObject = nullptr;
    releaseNestedValue (data);
}

void Content::ScriptPanel::deactivateDefaultProperties()
{
    ScriptComponent::deactivateDefaultProperties();
    // Added after the base has filled its list; a repeated call leaves a single entry.
    deactivatedProperties.addIfNotAlreadyThere (ContentKeys::linkedTo);
}

juce::StringArray Content::ScriptPanel::getOptionsFor (const juce::Identifier& id) const
{
    if (id == ContentKeys::allowCallbacks)
        return getMouseCallbackLevels();

    return ScriptComponent::getOptionsFor (id);
}

const juce::StringArray& Content::ScriptPanel::getMouseCallbackLevels()
{
    // Built once on first use and kept for the whole run, so the reference stays valid. The
    // default the constructor sets for allowCallbacks must be spelled exactly like one of these
    // entries.
    static const juce::StringArray levels { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };
    return levels;
}

std::optional<juce::Range<double>> Content::ScriptPanel::getRestoredValueRange() const
{
    // A panel that is no plugin parameter reports no range for a restored value; its value may be
    // an object or an array, as setPanelValueWithUndo shows.
    if (! (bool) getScriptObjectProperty (ContentKeys::isPluginParameter))
        return {};

    return ScriptComponent::getRestoredValueRange();
}

void Content::ScriptPanel::resetValueToDefault()
{
    const auto f = (float) (double) getScriptObjectProperty (ContentKeys::defaultValue);
    // isnormal is false for zero, NaN, the infinities and denormals, and each of them becomes 0.0.
    // A default of 0.5 stays 0.5, while 1e-40 is below the smallest normal float and resets to 0.
    setValue (std::isnormal (f) ? (double) f : 0.0);
    repaint();
}

void Content::ScriptPanel::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);

    // The base has stored the new value by now, so both sizes are read back from the properties. A
    // change of one dimension thus passes the animation the new value together with the other,
    // current one.
    if (id == ContentKeys::width || id == ContentKeys::height)
        if (auto a = getAnimation())
            a->setSize (saturatingInt (getScriptObjectProperty (ContentKeys::width)), saturatingInt (getScriptObjectProperty (ContentKeys::height)));
}

void Content::ScriptPanel::resetCallbacks()
{
    ScriptComponent::resetCallbacks();
    exchangePaintRoutine ({});
    timerRoutine.reset();
    // Goes through the setter instead of emptying the slot, because the setter also takes the
    // panel off the sample manager's listeners.
    setLoadingCallback ({});
    mouseRoutine.reset();
    clearReleasingNestedValues (*dataObject);
    stopTimer();
}

void Content::ScriptPanel::preRecompileCallback()
{
    ScriptComponent::preRecompileCallback();
    timerRoutine.reset();
    // Here just the slot is emptied: the registration with the sample manager and listensToPreload
    // both stay. A later setLoadingCallback with a function finds the two in step and does not
    // register twice; until then preloadStateChanged finds nothing to call. The paint routine and
    // the data also survive this step, unlike in resetCallbacks.
    loadingCallback.reset();
    mouseRoutine.reset();
    stopTimer();
}

void Content::ScriptPanel::sendRepaintMessage()
{
    ScriptComponent::sendRepaintMessage();
    repaint();
}

bool Content::ScriptPanel::checkOwnReferences (CheckState& state, const juce::Identifier& id)
{
    const juce::var self (this);

    // The panel holds these two values itself, so a cycle back to the panel could run through
    // either. For each one the link from the panel is recorded first and the value is then
    // followed under its child id; the first false ends the whole check.
    for (const auto& [childName, held] : { std::pair<const char*, juce::var> { "data", juce::var (dataObject.get()) }, { "popupData", popupData } })
    {
        if (! mayHoldReferences (held))
            continue;

        const auto childId = makeChildId (id, childName, true);

        if (! recordReference (self, id, held, childId, state) || ! checkValue (state, held, childId))
            return false;
    }

    return true;
}

void Content::ScriptPanel::startTimer (int milliseconds)
{
    // Zero and negative intervals become 1 ms, which is due at each tick. startTimer therefore
    // never stores less than 1, and the -1 from stopTimer cannot be mistaken for an interval.
    interval = juce::jmax (1, milliseconds);
    // Counting starts now, so the first call comes one interval later and not at the first tick.
    // It is set before updateTick, which may start the ticks.
    tick.lastCall = juce::Time::getMillisecondCounterHiRes();
    updateTick();
}

void Content::ScriptPanel::stopTimer()
{
    interval = -1;
    updateTick();
}

void Content::ScriptPanel::suspendTimer (bool shouldBeSuspended)
{
    // exchange returns the former state, so suspending twice or resuming twice changes nothing.
    // Without this check a repeated call would move lastCall forward and put off the next timer
    // call.
    if (suspended.exchange (shouldBeSuspended) == shouldBeSuspended)
        return;

    // Time spent suspended does not count towards the interval: after resuming, a full interval
    // passes before the next call.
    tick.lastCall = juce::Time::getMillisecondCounterHiRes();
    updateTick();
}

void Content::ScriptPanel::updateTick()
{
    // The one place that switches the ticks on or off. It must run after each change of the
    // interval or the suspended flag, since it goes by the state it finds.
    tick.startOrStop (isTimerRunning());
}

void Content::ScriptPanel::PanelTick::timerCallback()
{
    // Half a tick early counts as due: a 30 ms interval then runs at every 30 ms tick.
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // With ticks 30 ms apart, an interval of 40 is due from 25 ms on and runs at the tick at 30.
    // An interval of 50 is due from 35 ms, skips that tick and runs at 60.
    if (now - lastCall < panel.interval - PooledUIUpdater::intervalMs / 2)
        return;

    // Set to the present time, not moved on by one interval, so a long stall leads to one late
    // call and no burst to catch up. It comes before the call, so a startTimer inside the function
    // has the last word.
    lastCall = now;
    panel.timerCallback();
}

void Content::ScriptPanel::timerCallback()
{
    // Keeps hold of the content for the length of the call, as the timer function may run while
    // the script's side is being taken down.
    const HeldContent c (*this);

    if (auto routine = timerRoutine.getCallable(); routine != nullptr && c && c->getProcessor() != nullptr)
        routine->call (nullptr, 0);
}

void Content::ScriptPanel::preloadStateChanged (bool isPreloading)
{
    // Runs after the manager's call, which the panel's end under the script lock waits for: the
    // function may need that lock. The holder finds the module and the engine gone by itself.
    if (auto callback = loadingCallback.getCallable())
        juce::MessageManager::callAsync ([callback, isPreloading] { callback->callWithBool (isPreloading); });
}

//==============================================================================
void Content::ScriptPanel::repaint()
{
    const HeldContent c (*this);
    auto* mc = c ? c->getMainController() : nullptr;
    // Queuing a paint and sending messages is done directly on the message, scripting and sample
    // loading threads. Other threads, such as the audio thread, just ask the dispatcher, which
    // calls internalRepaint later. Without a controller the caller is treated as the message
    // thread.
    const auto thread = mc != nullptr ? mc->getKillStateHandler().getCurrentThread() : KT::MessageThread;

    if (thread == KT::MessageThread || thread == KT::ScriptingThread || thread == KT::SampleLoadingThread)
        internalRepaint();
    else
        repaintNotifier.requestDispatch();
}

void Content::ScriptPanel::RepaintNotifier::handleDispatch()
{
    panel.internalRepaint();
}

float Content::ScriptPanel::getPaintScale (float globalScaleFactor, bool highResolution)
{
    // The scale never exceeds 2. A global factor of 1.5 gives 3.0 in high resolution, which is cut
    // to 2.0; without high resolution it stays 1.5.
    return juce::jmin (2.0f, globalScaleFactor * (highResolution ? 2.0f : 1.0f));
}

bool Content::ScriptPanel::hasPixels (double width, double height, float scale)
{
    // Looks at the size after scaling: a width of 0.1 at scale 2 is 0.2 and leaves no whole pixel,
    // so there is nothing to paint. A zero or negative side fails in the same way.
    return saturatingCast<int> (width * scale) > 0 && saturatingCast<int> (height * scale) > 0;
}

bool Content::ScriptPanel::shouldPaint() const
{
    auto* c = getContent();

    if (c == nullptr || ! c->controlCallbacksEnabled.load())
        return false;

    // A panel the script no longer reaches is on its way out, though a view may still hold it for
    // a moment.
    if (! isReachedByItsScript())
        return false;

    auto* settings = dynamic_cast<const GlobalSettingManager*> (c->getMainController());
    // A controller without global settings counts as a scale factor of 1. The scale matters here
    // for the pixel test alone.
    const auto scale = getPaintScale (settings != nullptr ? (float) settings->getGlobalScaleFactor() : 1.0f, c->useHighResolutionForPanels);
    return isShowing (true) && hasPixels (getScriptObjectProperty (ContentKeys::width), getScriptObjectProperty (ContentKeys::height), scale);
}

juce::Result Content::ScriptPanel::runPaintJob (JavascriptProcessor* p)
{
    auto* engine = p != nullptr ? p->getScriptEngine() : nullptr;
    // A counted copy taken under the paint lock: the script may replace or remove the routine
    // meanwhile, and this job still finishes with the one it began with. No engine, no routine or
    // a hidden panel is not an error and answers ok.
    const auto routine = getPaintRoutine();

    if (engine == nullptr || ! routine.isObject() || ! shouldPaint())
        return juce::Result::ok();

    // A paint routine gets less time than the script's other callbacks, but only while it runs
    // and only on this thread: a background task may run the same engine meanwhile.
    std::optional<NorvoJavascriptEngine::ScopedRunLimit> limit;

    if (! p->isInsideOnInit())
        limit.emplace (juce::RelativeTime::seconds (paintTimeLimitSeconds));

    // The arguments hold "this" by reference: it must outlive them.
    const juce::var self (this);
    juce::var g (graphics.get());
    const Args args (self, &g, 1);
    auto result = juce::Result::ok();
    engine->callFunctionWithErrorHandling (routine, args, &result);
    // The limit ends with the routine, so handing over the recorded drawing below does not run
    // under it.
    limit.reset();

    // What was drawn before an error is shown all the same.
    graphics->getRecordingHandler().flush();
    return result;
}

void Content::ScriptPanel::internalRepaint()
{
    // Counts each request, including those that queue no paint because one is already waiting.
    numRepaints.fetch_add (1);
    const HeldContent c (*this);
    auto* mc = c ? c->getMainController() : nullptr;
    auto* script = c ? dynamic_cast<JavascriptProcessor*> (c->getProcessor()) : nullptr;

    // A paint already queued draws the newest state: repaints before it runs ask for nothing more.
    if (mc != nullptr && script != nullptr && ! usesFixedImage && hasPaintRoutine() && ! paintQueued->exchange (true))
    {
        // Whichever way the job ends (run, dropped by a full queue or an audio thread, thrown
        // away with the pool), the mark goes with it, so a later repaint queues again.
        auto mark = std::shared_ptr<std::atomic<bool>> (paintQueued.get(), [keep = paintQueued] (std::atomic<bool>*) { keep->store (false); });

        // Held counted: a view may let the panel's last other reference go on the message thread
        // while the job runs here. A paint still queued when the interface goes paints nothing,
        // as the interface's end drops the routine.
        JavascriptThreadPool::getOrCreate (*mc).addTask (
            JavascriptThreadPool::Task::LowPriorityCallbackExecution, getModuleReference(), [panel = Ptr (this), mark, mc] (JavascriptProcessor* p) {
                // Cleared before the routine runs: a repaint it asks for queues another paint.
                mark->store (false);

                // Reported here, not handed to the pool: a failed task would drop the module's
                // other callbacks of the pass, and every other panel's paint with them.
                if (const auto r = panel->runPaintJob (p); r.failed())
                    mc->postConsoleMessage (r.getErrorMessage(), ProcessorModelHost::ConsoleLevel::Error, dynamic_cast<const Processor*> (p));

                return juce::Result::ok();
            });
    }

    // Sent whether or not a paint was queued. A panel with a fixed image or without a paint
    // routine queues nothing, yet its views still have to hear of the repaint.
    repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true);
}

void Content::ScriptPanel::setShownAsPopup (bool shouldBeShown)
{
    // Changes the flag and tells the views, but leaves the content's popup list alone.
    // addPanelPopup writes the flag itself, under the lock of that list.
    shownAsPopup = shouldBeShown;
    tellShownAsPopup();
}

void Content::ScriptPanel::tellShownAsPopup()
{
    // Whether a child shows can depend on its parents, and shouldPaint skips a paint while the
    // panel is hidden. The children therefore need a new paint when this panel opens.
    repaintChildPanels();
    getChangeBroadcaster().sendAsynchronousChangeMessage();
}

bool Content::ScriptPanel::isShowing (bool checkParents) const
{
    if (! ScriptComponent::isShowing (checkParents))
        return false;

    // The popup flag matters just for panels marked as popup panels: those stay hidden until
    // opened, while an ordinary panel shows whatever the flag says.
    return ! (bool) getScriptObjectProperty (ContentKeys::isPopupPanel) || isShownAsPopup();
}

Content::ScriptPanel::MouseCursorInfo Content::ScriptPanel::getMouseCursor() const
{
    const juce::SpinLock::ScopedLockType sl (cursorLock);
    return mouseCursorInfo;
}

void Content::ScriptPanel::setMouseCursor (const juce::var& icon, const juce::var& colour, const juce::var& hitPoint)
{
    juce::String error;
    // Works on a copy, so readers never see a half-changed cursor. The path case overwrites the
    // path, the colour and a well-formed hit point and keeps the rest; the string case starts from
    // an empty description, so a path set earlier disappears.
    auto info = getMouseCursor();

    if (auto* path = dynamic_cast<ScriptPathSource*> (icon.getObject()))
    {
        info.path = path->getScriptPath();
        info.colour = getColourValueFromVar (colour);

        if (const auto* pair = hitPoint.getArray(); pair != nullptr && pair->size() == 2)
        {
            const juce::Point<float> p ((float) (double) (*pair)[0], (float) (double) (*pair)[1]);
            info.hitPoint = p;

            // The hit point is relative to the icon's size. The right and bottom edges lie outside
            // for contains, so [0.5, 0.5] passes and [1, 1] is reported.
            if (! juce::Rectangle<float> (1.0f, 1.0f).contains (p))
                error = "hitPoint must be within [0, 0, 1, 1] area";
        }
        else
        {
            error = "hitPoint must be a [x, y] array";
        }
    }
    else if (icon.isString())
    {
        info = {};
        info.defaultCursorType = ScriptButton::getStandardCursorIndex (icon.toString());
    }
    else
    {
        error = "pathIcon is not a path";
    }

    {
        // The lock covers the assignment alone. It is a spin lock, so reporting the error and
        // sending the message wait until it is free again.
        const juce::SpinLock::ScopedLockType sl (cursorLock);
        mouseCursorInfo = info;
    }

    if (auto* c = getContent(); c != nullptr && error.isNotEmpty())
        c->reportScriptError (error);

    cursorBroadcaster.sendMessage (juce::sendNotificationAsync, info);
}

bool Content::ScriptPanel::startExternalFileDrag (const juce::var& files, const juce::var& finishCallback)
{
    juce::StringArray paths;
    juce::Array<juce::var> ordered;

    // A single value is treated as a list of one. File objects give their full path and non-empty
    // strings are taken as they are; anything else is skipped without a word, and if nothing
    // remains the answer is false.
    for (const auto& f : files.isArray() ? SharedArrays::forWalk (*files.getArray(), ordered) : juce::Array<juce::var> { files })
    {
        if (auto* file = ScriptingObjects::ScriptFile::fromVar (f))
            paths.add (file->getFile().getFullPathName());
        else if (f.isString() && f.toString().isNotEmpty())
            paths.add (f.toString());
    }

    if (paths.isEmpty())
        return false;

    // The drag has to start on the message thread, so true means that it was asked for, not that
    // it took place. The finish function is made here on the caller's thread, before the message
    // is posted. The false tells the target that the files may not be moved.
    juce::MessageManager::callAsync ([paths, finish = createExternalDragFinish (finishCallback)] {
        juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, nullptr, finish);
    });

    return true;
}

std::function<void()> Content::ScriptPanel::createExternalDragFinish (const juce::var& finishCallback)
{
    auto* c = getContent();

    if (c == nullptr || dynamic_cast<WeakCallbackHolder::CallableObject*> (finishCallback.getObject()) == nullptr)
        return {};

    // Shared because a std::function must be copyable, which a lambda owning a unique_ptr is not.
    std::shared_ptr<WeakCallbackHolder> holder (makeHolder (finishCallback, 0, "externalDragFinish", false));

    // Counted: a view's last count may end on the message thread while the task reads the panel
    // on the script's thread, and so may the holder's weak "this".
    return [holder, module = juce::WeakReference<Processor> (c->getProcessor()), panel = Ptr (this)] {
        // The finish function may run long after the drag began. The job keeps the module in place
        // while it is looked up and the task is added; if it has gone, getModule gives nothing and
        // the function ends quietly.
        const ModuleJobGate::ScopedJob job (module);
        auto* script = dynamic_cast<JavascriptProcessor*> (job.getModule());
        auto* mc = script != nullptr ? job.getModule()->getModelHost()->getMainController() : nullptr;

        if (mc == nullptr)
            return;

        // Whether the script still reaches the panel is read on the script's thread, where it
        // takes panels off and clears its content.
        JavascriptThreadPool::getOrCreate (*mc)
            .addTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, script, [holder, panel] (JavascriptProcessor*) {
                return panel->isReachedByItsScript() ? holder->callSync (nullptr, 0) : juce::Result::ok();
            });
    };
}

bool Content::ScriptPanel::startInternalDrag (const juce::var& dragData)
{
    if (auto* c = getContent())
    {
        // The views copy the data; checked here, where the script hears of it.
        juce::var checked;

        // The views get this checked copy, not the script's own object. Data that cannot be copied
        // is reported under the panel's name and no view is asked.
        if (const auto r = cloneChecked (forWholeWalk (dragData), checked, "the drag data"); r.failed())
        {
            c->reportScriptError (getName().toString() + ": " + r.getErrorMessage());
            return true;
        }

        juce::var answer;
        c->askViewsAboutDrag (0, this, checked, answer);
    }

    return true;
}

void Content::ScriptPanel::setPanelValueWithUndo (const juce::var& oldValue, const juce::var& newValue)
{
    auto* c = getContent();

    if (c == nullptr || c->getMainController() == nullptr)
        return;

    // Objects and arrays do not fit a control event, which carries floats, so one of them on
    // either side is enough to choose the action that keeps whole values. Going from 0.5 to an
    // array takes that way too.
    const auto isComplex = [] (const juce::var& v) { return v.isObject() || v.isArray(); };
    const ScopedControlUndo history (*c->getMainController());

    if (isComplex (oldValue) || isComplex (newValue))
    {
        if (history.get() != nullptr)
            history->perform (new PanelValueUndoAction (*this, oldValue, newValue));
        else
            PanelValueUndoAction (*this, oldValue, newValue).perform();

        return;
    }

    int index = 0;

    // The control event names its component by index and not by pointer. A panel the content does
    // not list runs the index up to the count, and the call ends without a change.
    while (index < c->getNumComponents() && c->getComponent (index) != this)
        ++index;

    if (index == c->getNumComponents())
        return;

    // The event takes the new value first and the old one second, the reverse of this method's
    // arguments. Without a history the new value is still applied, just with no step to undo.
    if (history.get() != nullptr)
        history->perform (new MacroControlledObject::UndoableControlEvent (c->getProcessor(), index, saturatingFloat ((double) newValue), saturatingFloat ((double) oldValue)));
    else if (auto* p = c->getProcessor())
        MacroControlledObject::UndoableControlEvent::applyWithoutStep (*p, index, saturatingFloat ((double) newValue));
}

//==============================================================================
void Content::ScriptPanel::setAnimation (const juce::String& jsonText)
{
    // Stays null for empty text and for data that does not load. The swap below then removes the
    // animation shown so far, so passing an empty string is the way to clear it.
    std::shared_ptr<RLottieAnimation> newAnimation;
    auto* c = getContent();

    if (jsonText.isNotEmpty() && c != nullptr && c->getMainController() != nullptr)
    {
        auto lottieManager = c->getMainController()->getRLottieManager();
        newAnimation = std::make_shared<RLottieAnimation> (lottieManager.get(), jsonText);

        if (newAnimation->isLoaded())
        {
            newAnimation->setScaleFactor (2.0f);
            newAnimation->setSize (saturatingInt (getScriptObjectProperty (ContentKeys::width)), saturatingInt (getScriptObjectProperty (ContentKeys::height)));
        }
        else
        {
            c->reportScriptError (getName().toString() + ": the animation data is no Lottie animation");
            newAnimation.reset();
        }
    }

    {
        // The new animation was parsed before the lock. After the swap newAnimation holds the
        // former one, which is let go at the end of the method, once the lock is free.
        const juce::SpinLock::ScopedLockType sl (animationLock);
        std::swap (animation, newAnimation);
    }

    if (animation != nullptr)
    {
        animation->setFrame (0);
        updateAnimationData();
        repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true);
    }

    callAnimationListeners ([] (AnimationListener& l) { l.animationChanged(); });
}

void Content::ScriptPanel::setAnimationFrame (int frame)
{
    // Holds its own count on the animation, so a setAnimation on another thread cannot free it
    // between setting the frame and updating the data.
    if (auto a = getAnimation())
    {
        a->setFrame (frame);
        updateAnimationData();
        repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true);
    }
}

juce::var Content::ScriptPanel::getAnimationData()
{
    updateAnimationData();
    return animationData;
}

void Content::ScriptPanel::updateAnimationData()
{
    // Made once and then overwritten in place, so an object the script got from an earlier
    // getAnimationData keeps showing the current frame. Without an animation it reads inactive,
    // with zero frames and a frame rate of 0.0.
    if (! animationData.isObject())
        animationData = new juce::DynamicObject();

    const auto a = getAnimation();
    auto* d = animationData.getDynamicObject();
    d->setProperty ("active", a != nullptr && a->isValid());
    d->setProperty ("currentFrame", a != nullptr ? a->getCurrentFrame() : 0);
    d->setProperty ("numFrames", a != nullptr ? a->getNumFrames() : 0);
    d->setProperty ("frameRate", a != nullptr ? a->getFrameRate() : 0.0);
}

std::shared_ptr<RLottieAnimation> Content::ScriptPanel::getAnimation() const
{
    const juce::SpinLock::ScopedLockType sl (animationLock);
    return animation;
}

void Content::ScriptPanel::addAnimationListener (AnimationListener* l)
{
    const juce::SpinLock::ScopedLockType sl (animationLock);
    animationListeners.addIfNotAlreadyThere (l);
}

void Content::ScriptPanel::removeAnimationListener (AnimationListener* l)
{
    const juce::SpinLock::ScopedLockType sl (animationLock);
    animationListeners.removeAllInstancesOf (l);
    // Weak references whose listener has been deleted read as null; they are swept out here so
    // that the list does not grow with dead entries.
    animationListeners.removeAllInstancesOf (nullptr);
}

template <typename F>
void Content::ScriptPanel::callAnimationListeners (F&& f)
{
    juce::Array<juce::WeakReference<AnimationListener>> listeners;

    {
        const juce::SpinLock::ScopedLockType sl (animationLock);
        // Calls go out from a copy, without the spin lock: a listener may add or remove itself
        // while it is called. Each weak reference is looked up just before its call, so one
        // deleted earlier in the loop is passed over.
        listeners = animationListeners;
    }

    for (auto& l : listeners)
        if (auto* listener = l.get())
            f (*listener);
}

//==============================================================================
void Content::ScriptPanel::loadImage (const juce::String& referenceText, const juce::String& prettyName)
{
    auto* c = getContent();

    if (c == nullptr)
        return;

    const auto ref = ContentImagePool::makeReference (*c, referenceText);

    {
        const juce::SpinLock::ScopedLockType sl (imageLock);

        for (const auto& e : loadedImages)
            if (e.prettyName == prettyName && e.image && e.image.getRef() == ref)
                return;
    }

    // Loaded between the two locks, as reading an image may take long and readers would spin
    // meanwhile. The list may have changed by the time the lock is taken again, so the name is
    // searched for once more below.
    auto entry = ContentImagePool::load (*c, ref);

    if (! entry)
    {
        c->reportScriptError ("Image " + referenceText + " not found. ");
        return;
    }

    const juce::SpinLock::ScopedLockType sl (imageLock);

    for (auto& e : loadedImages)
    {
        // A name stands for one image. Loading a.png as "bg" and then b.png as "bg" leaves a
        // single entry with b.png; loading the same reference again under its name ends further
        // up.
        if (e.prettyName == prettyName)
        {
            // The old handle leaves with `entry`, after the lock is gone.
            std::swap (e.image, entry);
            return;
        }
    }

    loadedImages.push_back ({ std::move (entry), prettyName });
}

void Content::ScriptPanel::unloadAllImages()
{
    // Declared before the lock, so it is destroyed after it: the image handles are let go while
    // readers can already enter again.
    std::vector<LoadedImage> released;
    const juce::SpinLock::ScopedLockType sl (imageLock);
    released.swap (loadedImages);
}

bool Content::ScriptPanel::isImageLoaded (const juce::String& prettyName) const
{
    const juce::SpinLock::ScopedLockType sl (imageLock);

    for (const auto& e : loadedImages)
        if (e.prettyName == prettyName)
            return true;

    return false;
}

juce::Image Content::ScriptPanel::getLoadedImage (const juce::String& prettyName) const
{
    const juce::SpinLock::ScopedLockType sl (imageLock);

    for (const auto& e : loadedImages)
        if (e.prettyName == prettyName)
            if (auto* data = e.image.getData())
                return *data;

    return {};
}

void Content::ScriptPanel::setImage (const juce::String& prettyName, int xOffset, int yOffset)
{
    exchangePaintRoutine ({});
    // From here on internalRepaint queues no paint jobs, until setPaintRoutine clears the flag
    // again.
    usesFixedImage = true;

    const auto image = getLoadedImage (prettyName);
    const double w = (double) getScriptObjectProperty (ContentKeys::width);
    const double h = (double) getScriptObjectProperty (ContentKeys::height);
    juce::Rectangle<int> slice;

    if (xOffset != 0 && yOffset != 0)
    {
        if (auto* c = getContent())
            c->reportScriptError ("Can't offset both dimensions. Either x or y must be 0");
    }
    else if (image.isValid() && w > 0.0 && h > 0.0)
    {
        // The strip has the panel's proportions; a panel without area has none.
        const double ratio = h / w;

        if (xOffset == 0)
        {
            // The strip takes the full image width in the panel's proportions. For a panel of 100
            // by 50 and an image of 200 by 400 the ratio is 0.5 and the strip is 100 high; an
            // offset of 350 is pulled back to 300, so the last full strip shows.
            const int stripHeight = saturatingCast<int> (ratio * image.getWidth());
            slice = { 0, std::min (yOffset, image.getHeight() - stripHeight), image.getWidth(), stripHeight };
        }
        else
        {
            // The same for strips side by side: an image of 400 by 100 with ratio 0.5 gives a
            // strip 200 wide, and an offset of 300 is pulled back to 200.
            const int stripWidth = saturatingCast<int> (image.getHeight() / ratio);
            slice = { std::min (xOffset, image.getWidth() - stripWidth), 0, stripWidth, image.getHeight() };
        }

        // Cuts off what lies outside the image. An image of 200 by 60 with a strip height of 100
        // starts at -40, and what remains is y 0 with height 60. Negative offsets are trimmed in
        // the same way.
        slice = slice.getIntersection (image.getBounds());
    }

    auto strip = slice.isEmpty() ? juce::Image() : image.getClippedImage (slice);

    auto& handler = graphics->getRecordingHandler();
    // The fixed image is drawn through the same recording as a paint routine's output, as one
    // action that replaces what was recorded before. With an empty slice the action carries an
    // invalid image.
    handler.clearRecording();
    handler.addDrawAction (new ScriptedDrawActions::drawImageWithin (strip, { 0.0f, 0.0f, (float) w, (float) h }, juce::RectanglePlacement::centred));
    handler.flush();

    {
        const juce::SpinLock::ScopedLockType sl (imageLock);
        std::swap (fixedImage, strip);
    }

    repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true);
}

juce::Rectangle<int> Content::ScriptPanel::getGraphicsArea() const
{
    return { 0, 0, saturatingInt (getScriptObjectProperty (ContentKeys::width)), saturatingInt (getScriptObjectProperty (ContentKeys::height)) };
}

juce::Image Content::ScriptPanel::getFixedImage() const
{
    const juce::SpinLock::ScopedLockType sl (imageLock);
    return fixedImage;
}

//==============================================================================
int Content::ScriptPanel::getNumChildElements() const
{
    // An entry kept after its panel went reads void; one read while it goes holds up its end.
    juce::ReferenceCountedArray<DebugInformationBase> entries;
    auto* owner = getContent();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    // The debugger reads on the message thread what the script writes on its own: each entry
    // reads under the script lock, and the data as a copy its texts and children come from; while
    // a script holds the lock, an entry shows what it read last, at first what was read as it was
    // made, so that an entry made just before the script took the lock shows its value, not void.
    using Read = juce::var (*) (const ScriptPanel&);
    auto add = [&] (const char* entryName, Read read, const juce::var& readAsMade) {
        auto last = std::make_shared<LastScriptRead<juce::var>>();
        last->readWith ([] (const std::function<void()>& readNow) { readNow(); return true; }, [&] { return readAsMade; });
        entries.add (new LambdaValueInformation (
            [target = debugTarget.getHandle(), read, mc, last] {
                juce::var value;
                // The entry reaches the panel through the target's handle and holds no count on
                // it. When the panel has gone the call does not run and the value stays void.
                target.call ([&] (ScriptPanel& p) { value = last->read (mc, [&] { return read (p); }); });
                return value;
            },
            juce::Identifier (entryName), juce::Identifier ("%PARENT%"), 2, {}, {}));
    };

    // The readers capture nothing and fit a plain function pointer, so an entry can keep one
    // without keeping the panel. The panel is passed in at each read.
    const Read readData = [] (const ScriptPanel& p) { return createDisplayCopy (juce::var (p.dataObject.get())); };
    const Read readChildPanels = [] (const ScriptPanel& p) {
        juce::Array<juce::var> panels;

        for (auto* c : p.getChildPanels())
            panels.add (juce::var (c));

        return juce::var (panels);
    };
    const Read readPaintRoutine = [] (const ScriptPanel& p) { return p.getPaintRoutine(); };

    juce::var data, childPanelsRead, paintRoutineRead;

    // The three values are read under one hold of the script lock, so they belong together. If the
    // lock is not had, the list of the last successful call stays in place and its size is the
    // answer, which keeps getChildElement in step.
    if (! readUnderScriptLock (mc, [&] {
            if (! dataObject->getProperties().isEmpty())
                data = readData (*this);

            if (! getChildPanels().isEmpty())
                childPanelsRead = readChildPanels (*this);

            if (getPaintRoutine().isObject())
                paintRoutineRead = readPaintRoutine (*this);
        }))
    {
        const juce::SpinLock::ScopedLockType sl (debugEntriesLock);
        return debugEntries.size();
    }

    if (! data.isVoid())
        add ("data", readData, data);

    if (! childPanelsRead.isVoid())
        add ("childPanels", readChildPanels, childPanelsRead);

    if (! paintRoutineRead.isVoid())
        add ("paintRoutine", readPaintRoutine, paintRoutineRead);

    const std::pair<SharedCallbackSlot::Holder, const char*> callbacks[] = {
        { timerRoutine.get(), "timerCallback" },
        { mouseRoutine.get(), "mouseCallback" },
        { loadingCallback.get(), "loadingCallback" },
        { fileDropRoutine.get(), "fileCallback" },
    };

    for (const auto& [holder, memberName] : callbacks)
        if (holder != nullptr && ! holder->isEmpty())
            entries.add (holder->createDebugInformation (juce::Identifier (memberName)));

    // The list let go of is released outside the lock.
    const int num = entries.size();
    {
        // The count was taken before the swap, as entries holds the former list afterwards.
        const juce::SpinLock::ScopedLockType sl (debugEntriesLock);
        debugEntries.swapWith (entries);
    }
    return num;
}

DebugInformationBase::Ptr Content::ScriptPanel::getChildElement (int index)
{
    const juce::SpinLock::ScopedLockType sl (debugEntriesLock);
    // An index out of range gives null. The result is counted, so the debugger can keep an entry
    // while a later getNumChildElements replaces the list.
    return debugEntries[index];
}

juce::var Content::ScriptPanel::getPaintRoutine() const
{
    const juce::SpinLock::ScopedLockType sl (paintLock);
    return paintRoutine;
}

void Content::ScriptPanel::exchangePaintRoutine (juce::var f)
{
    // Worked out first, because after the swap f holds the former routine. That one is let go when
    // the method returns, outside the lock, where freeing a script function can do no harm to
    // waiting readers.
    const bool set = f.isObject();
    {
        const juce::SpinLock::ScopedLockType sl (paintLock);
        std::swap (paintRoutine, f);
    }
    paintRoutineSet = set;
}

juce::ReferenceCountedArray<Content::ScriptPanel> Content::ScriptPanel::getChildPanels() const
{
    const juce::SpinLock::ScopedLockType sl (childLock);
    return childPanels;
}

Content::ScriptPanel* Content::ScriptPanel::addChildPanel()
{
    auto* c = getContent();

    if (c == nullptr)
        return nullptr;

    // Set before the child is published: its views read it on the message thread.
    Ptr child = new ScriptPanel (*c, {}, 4, 5);
    child->childPanel = true;
    child->setParentLink (this);

    {
        const juce::SpinLock::ScopedLockType sl (childLock);
        childPanels.add (child);
    }

    // Sent once the child is in the list and the lock is free, so a listener that asks for the
    // child panels finds the new one and does not wait on the lock.
    sendSubComponentChangeMessage (child.get(), true);
    return child.get();
}

bool Content::ScriptPanel::isReachedByItsScript() const
{
    auto* c = getContent();

    if (c == nullptr)
        return false;

    if (! isChildPanel())
        return c->getComponentIndex (this) >= 0;

    // Looked for from the content down, where the script reaches its panels from.
    for (int i = 0; i < c->getNumComponents(); ++i)
        if (auto* top = dynamic_cast<ScriptPanel*> (c->getComponent (i)); top != nullptr && hasBelow (*top, *this))
            return true;

    return false;
}

bool Content::ScriptPanel::removeFromParent()
{
    // Taken counted, so the parent outlives this method even if the script lets go of it
    // meanwhile.
    const auto parent = getParentPanel();

    if (parent == nullptr)
        return false;

    // The parent's list may hold the last count of this panel. Without this one, removeObject
    // below could delete the panel in the middle of its own method, and under the parent's lock.
    Ptr keepAlive (this);

    {
        const juce::SpinLock::ScopedLockType sl (parent->childLock);

        if (! parent->childPanels.contains (this))
            return false;
    }

    // The views hear of it while the panel is still linked and listed. The link and the popup
    // entry go next and the list entry last.
    parent->sendSubComponentChangeMessage (this, false);
    setParentLink (nullptr);
    leavePlace();

    {
        const juce::SpinLock::ScopedLockType sl (parent->childLock);
        parent->childPanels.removeObject (this);
        parent->childPanels.minimiseStorageOverheads();
    }

    return true;
}

Content::ScriptPanel::Ptr Content::ScriptPanel::getParentPanel() const
{
    const juce::SpinLock::ScopedLockType sl (parentLock);
    return parentPanel;
}

void Content::ScriptPanel::setParentLink (ScriptPanel* parent)
{
    const juce::SpinLock::ScopedLockType sl (parentLock);
    parentPanel = parent;
}

void Content::ScriptPanel::leavePlace()
{
    if (auto* c = getContent())
        c->leavePopupList (*this);

    // The children stay in this panel's list and lose just their link upwards, so getParentPanel
    // answers null for them from now on.
    for (auto* child : getChildPanels())
        child->setParentLink (nullptr);
}

void Content::ScriptPanel::repaintWithCreatedPanels()
{
    repaint();

    for (auto* child : getChildPanels())
        child->repaintWithCreatedPanels();
}

void Content::ScriptPanel::suspendPanelTimers (bool shouldBeSuspended)
{
    suspendTimer (shouldBeSuspended);

    for (auto* child : getChildPanels())
        child->suspendPanelTimers (shouldBeSuspended);
}

void Content::addPanelPopup (ScriptPanel* panel, bool closeOthers)
{
    juce::ReferenceCountedArray<ScriptPanel> closed;

    {
        const juce::ScopedLock sl (popupLock);

        // Showing B with closeOthers while A and B are listed moves both into closed. A's flag is
        // cleared, B is skipped and listed again, and A and B are both told below. A null panel
        // with closeOthers simply closes what is open.
        if (closeOthers)
            closed.swapWith (popupPanels);

        // The flags change with the list, so a show on another thread closes what it listed or
        // is closed with it, never left shown out of the list.
        for (auto* other : closed)
            if (other != panel)
                other->shownAsPopup = false;

        if (panel != nullptr)
        {
            popupPanels.addIfNotAlreadyThere (panel);
            panel->shownAsPopup = true;
        }
    }

    // Outside the lock: the panels tell their views, and the last count of a closed one may go here.
    for (auto* other : closed)
        if (other != panel)
            other->tellShownAsPopup();

    if (panel != nullptr)
        panel->tellShownAsPopup();
}

void Content::leavePopupList (const ScriptPanel& panel)
{
    // Declared outside the locked block: if the list held the panel's last count, the panel ends
    // after the lock is free and not inside it.
    ScriptPanel::Ptr left;

    {
        const juce::ScopedLock sl (popupLock);

        if (const auto i = popupPanels.indexOf (&panel); i >= 0)
        {
            left = popupPanels[i];
            popupPanels.remove (i);
        }
    }
}

//==============================================================================
void Content::ScriptPanel::setPaintRoutine (const juce::var& f)
{
    exchangePaintRoutine (f);
    // Takes the panel back from a fixed image, so internalRepaint queues paint jobs again.
    usesFixedImage = false;

    // While onInit runs the views paint when they are built.
    auto* c = getContent();

    if (c == nullptr || c->allowComponentCreation)
        return;

    if (dynamic_cast<WeakCallbackHolder::CallableObject*> (f.getObject()) != nullptr)
        repaint();

    // Told of a removed routine too, so they stop showing its drawing.
    callAnimationListeners ([] (AnimationListener& l) { l.paintRoutineChanged(); });
}

void Content::ScriptPanel::setLoadingCallback (const juce::var& f)
{
    auto* c = getContent();
    auto holder = makeHolder (f, 1, "loadingCallback", true);
    const bool callable = holder != nullptr && ! holder->isEmpty();
    // The slot is filled before the panel registers below, so a preload change that comes in
    // straight after the registration finds its function.
    loadingCallback.set (callable ? SharedCallbackSlot::Holder (std::move (holder)) : nullptr);

    // Swapping one function for another, or clearing twice, leaves the registration as it is. It
    // changes just when the panel goes from having a function to having none or the other way
    // round.
    if (c == nullptr || callable == listensToPreload)
        return;

    if (callable)
        sampleManagerOf (*c).addPreloadListener (this);
    else
        sampleManagerOf (*c).removePreloadListener (this);

    listensToPreload = callable;
}

std::unique_ptr<WeakCallbackHolder> Content::ScriptPanel::makeHolder (const juce::var& f, int numArgs, const char* sourceName, bool highPriority)
{
    auto* c = getContent();

    if (c == nullptr)
        return {};

    auto holder = std::make_unique<WeakCallbackHolder> (c->getProcessor(), c->getEngine(), f, numArgs);
    // The holder counts the function, so an inline function that the script stores nowhere else
    // stays alive as long as the callback is set.
    holder->keepCountedReference();
    holder->setThisLookup (lookUpThisOfCalls());
    holder->registerAsSource (nullptr, sourceName);

    if (highPriority)
        holder->markHighPriority();

    return holder;
}

void Content::ScriptPanel::registerPanelMethods()
{
    const auto add = [this] (const char* methodName, auto f) {
        // The lambda keeps no panel; it takes the one from the call's "this". A method carried
        // over to an object that is not a panel therefore answers void and touches nothing.
        setMethod (methodName, [f] (const Args& a) -> juce::var {
            if (auto* p = dynamic_cast<ScriptPanel*> (a.thisObject.getObject()))
                return f (*p, a);

            return {};
        });
    };

    add ("repaint", [] (ScriptPanel& p, const Args&) { p.repaint(); return juce::var(); });
    add ("repaintImmediately", [] (ScriptPanel& p, const Args&) { p.repaint(); return juce::var(); });
    add ("setPaintRoutine", [] (ScriptPanel& p, const Args& a) {
        // Comes before the change: setting a callback makes and frees objects, which the audio
        // thread must not do. The other callback setters below keep the same order.
        p.refuseOnAudioThread ("setPaintRoutine");
        p.setPaintRoutine (arg (a, 0));
        return juce::var();
    });
    add ("setImage", [] (ScriptPanel& p, const Args& a) {
        p.setImage (arg (a, 0).toString(), saturatingInt (arg (a, 1)), saturatingInt (arg (a, 2)));
        return juce::var();
    });
    add ("loadImage", [] (ScriptPanel& p, const Args& a) {
        p.loadImage (arg (a, 0).toString(), arg (a, 1).toString());
        return juce::var();
    });
    add ("unloadAllImages", [] (ScriptPanel& p, const Args&) {
        p.unloadAllImages();
        return juce::var();
    });
    add ("isImageLoaded", [] (ScriptPanel& p, const Args& a) { return juce::var (p.isImageLoaded (arg (a, 0).toString())); });
    add ("setMouseCallback", [] (ScriptPanel& p, const Args& a) {
        p.refuseOnAudioThread ("setMouseCallback");
        p.mouseRoutine.set (p.makeHolder (arg (a, 0), 1, "mouseCallback", true));
        return juce::var();
    });
    add ("setLoadingCallback", [] (ScriptPanel& p, const Args& a) {
        p.refuseOnAudioThread ("setLoadingCallback");
        p.setLoadingCallback (arg (a, 0));
        return juce::var();
    });
    add ("setTimerCallback", [] (ScriptPanel& p, const Args& a) {
        p.refuseOnAudioThread ("setTimerCallback");
        p.timerRoutine.set (p.makeHolder (arg (a, 0), 0, "timerCallback", false));
        return juce::var();
    });
    add ("setFileDropCallback", [] (ScriptPanel& p, const Args& a) {
        p.refuseOnAudioThread ("setFileDropCallback");
        // The level and the extensions are written before the routine, so whoever finds the new
        // function also finds the settings that belong to it.
        p.fileDropLevelName = arg (a, 0).toString();
        p.fileDropExtensions = arg (a, 1).toString();
        p.fileDropRoutine.set (p.makeHolder (arg (a, 2), 1, "fileDropCallback", true));
        return juce::var();
    });
    add ("startTimer", [] (ScriptPanel& p, const Args& a) {
        p.startTimer (saturatingInt (arg (a, 0)));
        return juce::var();
    });
    add ("stopTimer", [] (ScriptPanel& p, const Args&) {
        p.stopTimer();
        return juce::var();
    });
    add ("setDraggingBounds", [] (ScriptPanel& p, const Args& a) {
        p.dragBounds = arg (a, 0);
        return juce::var();
    });
    add ("setPopupData", [] (ScriptPanel& p, const Args& a) {
        p.popupData = arg (a, 0);
        juce::String error;
        // The popup data is already stored when the rectangle is checked. A bad rectangle leaves
        // an empty area, and the script then gets the error.
        p.popupArea = intRectangleFrom (arg (a, 1), error);

        if (error.isNotEmpty())
            throwError (error);

        return juce::var();
    });
    add ("showAsPopup", [] (ScriptPanel& p, const Args& a) {
        // The content keeps the list of open popups, and the first argument says whether the
        // others close. Without a content there is no list, and just the panel's own flag is set.
        if (auto* c = p.getContent())
            c->addPanelPopup (&p, (bool) arg (a, 0));
        else
            p.setShownAsPopup (true);

        return juce::var();
    });
    add ("closeAsPopup", [] (ScriptPanel& p, const Args&) { p.setShownAsPopup (false); return juce::var(); });
    add ("setIsModalPopup", [] (ScriptPanel& p, const Args& a) { p.isModalPopup = (bool) arg (a, 0); return juce::var(); });
    add ("isVisibleAsPopup", [] (ScriptPanel& p, const Args&) { return juce::var (p.isShownAsPopup()); });
    add ("addChildPanel", [] (ScriptPanel& p, const Args&) { return juce::var (p.addChildPanel()); });
    add ("removeFromParent", [] (ScriptPanel& p, const Args&) { return juce::var (p.removeFromParent()); });
    add ("getChildPanelList", [] (ScriptPanel& p, const Args&) {
        juce::Array<juce::var> list;

        for (auto* child : p.getChildPanels())
            list.add (juce::var (child));

        return juce::var (list);
    });
    add ("setAnimation", [] (ScriptPanel& p, const Args& a) {
        p.setAnimation (arg (a, 0).toString());
        return juce::var();
    });
    add ("setAnimationFrame", [] (ScriptPanel& p, const Args& a) {
        p.setAnimationFrame (saturatingInt (arg (a, 0)));
        return juce::var();
    });
    add ("getAnimationData", [] (ScriptPanel& p, const Args&) { return p.getAnimationData(); });
    add ("setMouseCursor", [] (ScriptPanel& p, const Args& a) {
        p.setMouseCursor (arg (a, 0), arg (a, 1), arg (a, 2));
        return juce::var();
    });
    // The finish function is the script's third argument; the second is not read.
    add ("startExternalFileDrag", [] (ScriptPanel& p, const Args& a) { return juce::var (p.startExternalFileDrag (arg (a, 0), arg (a, 2))); });
    add ("startInternalDrag", [] (ScriptPanel& p, const Args& a) { return juce::var (p.startInternalDrag (arg (a, 0))); });
    add ("setPanelValueWithUndo", [] (ScriptPanel& p, const Args& a) {
        p.setPanelValueWithUndo (arg (a, 0), arg (a, 1));
        return juce::var();
    });
    add ("getParentPanel", [] (ScriptPanel& p, const Args&) {
        if (auto parent = p.getParentPanel())
            return juce::var (parent.get());

        return juce::var();
    });
}
} // namespace norvo::ScriptingApi
