#pragma once

#include "engine/core/controller/SampleManager.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/resources/SharedPoolBase.h"
#include "scripting/api/RepaintablePanel.h"
#include "scripting/content/ScriptComponent.h"
#include "norvoscript/SharedCallbackSlot.h"
#include "scripting/content/graphics/GraphicsObject.h"
#include "norvoscript/CyclicReferenceCheckBase.h"
#include "norvoscript/DebugInformation.h"
#include "ui/toolkit/RLottieAnimation.h"

#include <atomic>

namespace norvo
{
class JavascriptProcessor;
} // namespace norvo

namespace norvo::ScriptingApi
{
/** The free-form component: the script paints it, hears its timer, mouse, loading and file-drop
    events, shows it as a popup and gives it child panels at run time. */
class Content::ScriptPanel : public Content::ScriptComponent,
                             public MainController::SampleManager::PreloadListener,
                             public RepaintablePanel,
                             public DebugableObjectBase,
                             public GraphicsParent,
                             public NorvoJavascriptEngine::CyclicReferenceCheckBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptPanel>;

    /** The cursor the views show over the panel: a standard cursor, or a path with its colour
        and hot spot (each 0 to 1 of the path's area). */
    struct MouseCursorInfo
    {
        int defaultCursorType = 2;
        juce::Path path;
        juce::uint32 colour = 0xFFFFFFFF;
        juce::Point<float> hitPoint;
    };

    /** The views that show the animation or the paint routine's drawing; told on the thread
        that set them. */
    class AnimationListener
    {
    public:
        virtual ~AnimationListener() = default;
        virtual void animationChanged() = 0;
        virtual void paintRoutineChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (AnimationListener)
    };

    ScriptPanel (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptPanel() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptPanel; }
    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    juce::Identifier getInstanceName() const override { return getName(); }

    /** The debugger's entries, in this order and each only where it has something to show: the
        data object, the child panels, the paint routine, then the timer, mouse, loading and file
        callbacks. Rebuilt each time the debugger asks for the count. Message thread. */
    int getNumChildElements() const override;
    DebugInformationBase::Ptr getChildElement (int index) override;

    /** A popup panel ("isPopupPanel") shows only while it is shown as a popup. */
    bool isShowing (bool checkParents) const override;
    bool isAutomatable() const override { return true; }
    bool keepsTextValues() const override { return true; }

    /** A panel's number is the script's own unless the panel is a host parameter. */
    std::optional<juce::Range<double>> getRestoredValueRange() const override;
    void deactivateDefaultProperties() override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;

    /** The mouse-callback levels of "allowCallbacks", from "No Callbacks" to "All Callbacks". */
    static const juce::StringArray& getMouseCallbackLevels();
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    void resetCallbacks() override;
    void preRecompileCallback() override;

    /** The views hear of it, and the paint routine runs again for them. */
    void sendRepaintMessage() override;

    /** The self-reference check walks the panel's data object and its popup data. */
    void prepareCycleCheck() override {}
    bool checkOwnReferences (CheckState& state, const juce::Identifier& id) override;

    /** The script's timer, served by the instance's pooled UI tick: it runs at the first tick
        after each interval, so intervals below the tick's run once per tick. It remembers its
        interval while suspended. Any thread; the tick follows on the message thread. */
    void startTimer (int milliseconds);
    void stopTimer();
    void suspendTimer (bool shouldBeSuspended);
    bool isTimerRunning() const noexcept { return interval > 0 && ! suspended; }
    bool isSuspended() const noexcept { return suspended; }
    int getTimerInterval() const noexcept { return interval; }

    void timerCallback();
    void preloadStateChanged (bool isPreloading) override;

    /** Audio and unknown threads queue the repaint (an atomic store and a dispatcher request);
        the message, scripting and loading threads repaint at once. */
    void repaint();
    void repaintPanel() override { repaint(); }

    /** Hands a run of the paint routine to the scripting thread, which publishes its recording
        to the views, and tells the views. */
    virtual void internalRepaint();
    int getNumRepaints() const noexcept { return numRepaints.load(); }

    /** The paint job: runs the paint routine when the panel is still shown by a content whose
        onInit finished, is showing and has a size at the paint scale, then publishes what it
        drew, also after an error. The routine gets paintTimeLimitSeconds. Scripting thread, or
        the message thread while the engine is not running. */
    juce::Result runPaintJob (JavascriptProcessor* p);

    /** Whether the paint job would paint now. */
    bool shouldPaint() const;

    /** The pixel scale a paint job checks sizes at: the global scale factor, doubled with high
        resolution for panels, at most 2. */
    static float getPaintScale (float globalScaleFactor, bool highResolution);

    /** Whether a panel of that size has a pixel in each direction at the scale. */
    static bool hasPixels (double width, double height, float scale);

    static constexpr double paintTimeLimitSeconds = 5.0;

    juce::var getPaintRoutine() const;

    /** The one Graphics object the paint routine gets at every repaint, for the panel's life. */
    ScriptingObjects::GraphicsObject& getGraphics() noexcept { return *graphics; }

    juce::Image getGraphicsImage (const juce::String& imageName) const override { return getLoadedImage (imageName); }
    juce::Rectangle<int> getGraphicsArea() const override;
    juce::String getGraphicsParentName() const override { return getName().toString(); }
    bool isUsingFixedImage() const noexcept { return usesFixedImage.load(); }

    /** Whether a paint routine is set; for threads other than the script's, which must not read the routine itself. */
    bool hasPaintRoutine() const noexcept { return paintRoutineSet.load(); }

    /** Adds the pooled image under the pretty name; the same name again with the same reference
        changes nothing, with another reference the name gets that image. A reference the pools
        cannot find is reported and changes nothing. */
    void loadImage (const juce::String& referenceText, const juce::String& prettyName);
    void unloadAllImages();
    bool isImageLoaded (const juce::String& prettyName) const;

    /** The image loaded under the pretty name, or a null image. Any thread. */
    juce::Image getLoadedImage (const juce::String& prettyName) const;

    /** Shows one strip of a loaded image instead of the paint routine: the strip has the panel's
        proportions and starts at the offset (clamped to the image's end) along the film strip's
        one direction. Both offsets set, an unknown name or a panel without area show nothing. */
    void setImage (const juce::String& prettyName, int xOffset, int yOffset);

    /** The strip setImage cut out (null when it shows nothing), which it also publishes as the
        Graphics object's only action, drawn into the panel with its proportions kept. Any thread. */
    juce::Image getFixedImage() const;

    bool isShownAsPopup() const noexcept { return shownAsPopup.load(); }
    void setShownAsPopup (bool shouldBeShown);
    bool isModal() const noexcept { return isModalPopup; }
    const juce::var& getPopupData() const noexcept { return popupData; }
    juce::Rectangle<int> getPopupArea() const noexcept { return popupArea; }
    const juce::var& getDragBounds() const noexcept { return dragBounds; }
    const juce::String& getFileDropLevel() const noexcept { return fileDropLevelName; }
    const juce::String& getFileDropExtensions() const noexcept { return fileDropExtensions; }

    /** A Lottie animation text replaces the animation (at the panel's size, scale 2, frame 0);
        an empty text removes it. A text that is no animation is reported and leaves none. The
        listeners hear of it either way. */
    void setAnimation (const juce::String& jsonText);

    /** Below 0 gives frame 0, past the end the number of frames; nothing without animation. */
    void setAnimationFrame (int frame);

    /** "active", "currentFrame", "numFrames" and "frameRate", refreshed; one object reused. */
    juce::var getAnimationData();

    /** Any thread: the animation a view renders, kept alive while it does; null without one. */
    std::shared_ptr<RLottieAnimation> getAnimation() const;

    void addAnimationListener (AnimationListener* l);
    void removeAnimationListener (AnimationListener* l);

    /** A copy: the script sets the record on its thread while the views read it on theirs. */
    MouseCursorInfo getMouseCursor() const;

    /** A standard cursor by name (an unknown name gives the normal cursor), or a path source
        with its colour and hot spot [x, y], each in 0 up to 1. What is wrong is reported: a hot
        spot that is no pair keeps the old one, one outside the area is kept all the same, and
        any other icon keeps the whole record. The record is sent in every case. */
    void setMouseCursor (const juce::var& icon, const juce::var& colour = {}, const juce::var& hitPoint = {});

    /** The views' cursor: a new listener gets the current record at once, later changes come
        on the pooled UI timer. */
    LambdaBroadcaster<MouseCursorInfo> cursorBroadcaster;

    /** Offers the files (a path text or an array of them) to other applications, for copying,
        from the message thread; once the drag ends there the finish function runs (see
        createExternalDragFinish). False, and nothing started, without a path. */
    bool startExternalFileDrag (const juce::var& files, const juce::var& finishCallback);

    /** Script thread: the job the message thread runs when an external drag ends. It holds
        nothing of the panel, which the script may let go of on its thread meanwhile: it looks
        the module up as a job on it and hands the function to the script's thread, where it
        runs with the panel as "this" if the panel is still there. Empty for no function. */
    std::function<void()> createExternalDragFinish (const juce::var& finishCallback);

    /** Offers the data to the interface views until one takes the drag; always true. */
    bool startInternalDrag (const juce::var& dragData);

    /** Objects and arrays change through an undoable action that also runs the callback; numbers
        through the control undo event of the module's attribute. */
    void setPanelValueWithUndo (const juce::var& oldValue, const juce::var& newValue);

    /** Any thread: the caller keeps the holder it got alive while the script sets another. */
    SharedCallbackSlot::Holder getTimerCallback() const { return timerRoutine.get(); }
    SharedCallbackSlot::Holder getLoadingCallback() const { return loadingCallback.get(); }
    bool isListeningToPreload() const noexcept { return listensToPreload; }
    SharedCallbackSlot::Holder getMouseCallback() const { return mouseRoutine.get(); }
    SharedCallbackSlot::Holder getFileDropCallback() const { return fileDropRoutine.get(); }

    /** Views read the children under this lock; the script changes them under it. */
    juce::SpinLock& getChildLock() noexcept { return childLock; }
    juce::ReferenceCountedArray<ScriptPanel> getChildPanels() const;

    /** Any thread: the panel this one was added to, counted, while that panel keeps its place
        (in its content's list, or among its own parent's children); none from then on. */
    Ptr getParentPanel() const;
    bool isChildPanel() const noexcept { return childPanel; }

    ScriptPanel* addChildPanel();
    bool removeFromParent();

    /** By what holds the panel in its place (its content's list, its parent), before it lets go:
        the panel may go on any thread from then on, so its children's links to it end here. */
    void leavePlace();

    /** Whether the panel is in its content's list, or below a panel that is, a child of it or of
        one of its children. The script's thread, or the message thread while no script runs. */
    bool isReachedByItsScript() const;

    /** Repaints the panel and, below it, every panel that addChildPanel made. */
    void repaintWithCreatedPanels();

    /** The panel's timer and its children's follow the module's suspension. */
    void suspendPanelTimers (bool shouldBeSuspended);

private:
    struct RepaintNotifier : public UpdateDispatcher::Listener
    {
        RepaintNotifier (ScriptPanel& p, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), panel (p) {}
        juce::ReferenceCountedObject* getOwnerToKeep() override { return &panel; }
        void handleDispatch() override;
        ScriptPanel& panel;
    };

    void registerPanelMethods();

    // Tells the views and child panels that the popup flag changed; outside the content's popup lock.
    void tellShownAsPopup();
    friend class Content;
    std::unique_ptr<WeakCallbackHolder> makeHolder (const juce::var& f, int numArgs, const char* sourceName, bool highPriority);
    void setPaintRoutine (const juce::var& f);
    void setLoadingCallback (const juce::var& f);

    MouseCursorInfo mouseCursorInfo;
    mutable juce::SpinLock cursorLock;
    juce::String fileDropExtensions, fileDropLevelName;
    std::atomic<bool> shownAsPopup { false };
    bool isModalPopup = false;
    std::atomic<bool> usesFixedImage { false };
    juce::var popupData;
    juce::Rectangle<int> popupArea;
    // The debugger reads the routine on the message thread while the script sets it.
    mutable juce::SpinLock paintLock;
    juce::var paintRoutine;
    std::atomic<bool> paintRoutineSet { false };
    void exchangePaintRoutine (juce::var f);
    SharedCallbackSlot timerRoutine, loadingCallback, mouseRoutine, fileDropRoutine;

    juce::var dragBounds;
    bool listensToPreload = false;

    // A child's link is read on the script's threads while its parent may go on another, where a
    // weak reference would be cleared under the read: the parent ends its children's links under
    // their lock as it leaves its place, while it is still held there, so a link read under the
    // lock counts a parent that is whole.
    mutable juce::SpinLock parentLock;
    ScriptPanel* parentPanel = nullptr;
    void setParentLink (ScriptPanel* parent);
    mutable juce::SpinLock childLock;
    juce::ReferenceCountedArray<ScriptPanel> childPanels;
    bool childPanel = false;

    template <typename F>
    void callAnimationListeners (F&& f);
    void updateAnimationData();

    mutable juce::SpinLock animationLock;
    std::shared_ptr<RLottieAnimation> animation;
    juce::var animationData;
    juce::Array<juce::WeakReference<AnimationListener>> animationListeners;

    struct LoadedImage
    {
        ImagePool::ManagedEntryPtr image;
        juce::String prettyName;
    };

    // Views read the images while the script changes them: the lock guards only moves of
    // handles, what they let go of is released outside it.
    mutable juce::SpinLock imageLock;
    std::vector<LoadedImage> loadedImages;
    juce::Image fixedImage;

    ScriptingObjects::GraphicsObject::Ptr graphics;
    juce::DynamicObject::Ptr dataObject;
    // Listed again by each count while another thread may read or list them.
    mutable juce::SpinLock debugEntriesLock;
    mutable juce::ReferenceCountedArray<DebugInformationBase> debugEntries;

    // The debugger's entries outlive the panel and read it on the message thread, while the
    // script may let it go on its own; cleared first by the destructor.
    LockedTarget<ScriptPanel> debugTarget { *this };
    RepaintNotifier repaintNotifier;
    std::atomic<int> numRepaints { 0 };

    struct PanelTick : public PooledUIUpdater::SimpleTimer
    {
        PanelTick (ScriptPanel& p, PooledUIUpdater* u) : SimpleTimer (u, false), panel (p) {}
        void timerCallback() override;

        ScriptPanel& panel;
        std::atomic<double> lastCall { 0.0 };
    };

    void updateTick();

    // The script starts and stops the timer from its own thread; the tick reads them.
    std::atomic<int> interval { -1 };
    std::atomic<bool> suspended { false };
    PanelTick tick;
    // Set while a paint job waits in the scripting pool; shared with the job, which may outlive the panel.
    const std::shared_ptr<std::atomic<bool>> paintQueued = std::make_shared<std::atomic<bool>> (false);
};
} // namespace norvo::ScriptingApi
