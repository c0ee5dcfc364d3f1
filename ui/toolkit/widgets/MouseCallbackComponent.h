#pragma once

#include "ui/toolkit/widgets/MacroControlledComponent.h"
#include "ui/toolkit/widgets/PopupHost.h"
#include "ui/toolkit/widgets/TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class PopupLookAndFeel;

/** The component behind script panels and images: it turns mouse and file-drag events into
    event objects for its listeners (the script), as far as its callback level allows, shows a
    text popup menu, opens the popup its JSON describes, can be dragged inside an allowed area
    and accepts dropped files that match its patterns. A touch held still acts as a right click.
    Each event is a fresh object, so a script that keeps one never sees it change. Message
    thread. */
class MouseCallbackComponent : public juce::Component,
                               public MacroControlledComponent,
                               public TouchAndHoldComponent,
                               public juce::FileDragAndDropTarget
{
public:
    enum CallbackLevel
    {
        NoCallbacks = 0,
        PopupMenuOnly,
        ClicksOnly,
        ClicksAndEnter,
        Drag,
        AllCallbacks,
        numCallbackLevels
    };

    enum class Action
    {
        Moved = 0,
        Dragged,
        Clicked,
        DoubleClicked,
        MouseUp,
        FileMove = 6,
        FileEnter,
        FileExit,
        FileDrop
    };

    enum class EnterState
    {
        Nothing = 0,
        Entered,
        Exited
    };

    /** Gets the event objects; held weakly. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void mouseCallback (const juce::var& event) = 0;
        virtual void fileDropCallback (const juce::var& event) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Keeps a dragged component inside the allowed area; one larger than the area ends on its
        right and bottom edges. */
    class RectangleConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() { masterReference.clear(); }
            virtual void boundsChanged (const juce::Rectangle<int>& newBounds) = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

        void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }

        juce::Rectangle<int> draggingArea;

    private:
        juce::Array<juce::WeakReference<Listener>> listeners;
    };

    explicit MouseCallbackComponent (const juce::String& name = {});
    ~MouseCallbackComponent() override;

    /** "No Callbacks" to "All Callbacks"; with fileLevels "No Callbacks" to "All Callbacks" of files. */
    static juce::StringArray getCallbackLevels (bool fileLevels);
    static juce::String getCallbackLevelName (int level);
    static juce::String getActionName (Action a);

    /** The level of a display name: 0 for an unknown mouse level, -1 for an unknown file level. */
    static int getCallbackLevelFromName (const juce::String& displayName, bool fileLevels);

    void addMouseCallbackListener (Listener* l);
    void removeMouseCallbackListener (Listener* l);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void touchAndHold (juce::Point<int> position) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void updateValue (juce::NotificationType) override { repaint(); }
    RangeMapping::Range getRange() const override { return range; }
    ValueToTextConverter getValueToTextConverter() const override { return {}; }

    /** The popup menu from the items; its choice goes to the listeners as a result object.
        Opens asynchronously; the menu is drawn by the controller's global look-and-feel, or the
        toolkit's popup look without one. */
    void showPopupMenu (const juce::MouseEvent& e);

    /** The object a mouse event gives at the level, its keys in their fixed order. */
    static juce::var createMouseEvent (const juce::Component& c, const juce::MouseEvent& e, int level, Action a,
                                       EnterState state);

    /** The object a popup choice gives: 0 for no choice. */
    static juce::var createPopupResult (bool rightClick, int result, const juce::StringArray& items);

    RectangleConstrainer& getConstrainer() noexcept { return constrainer; }

    int callbackLevel = NoCallbacks;
    int fileCallbackLevel = 0;
    juce::StringArray fileDropPatterns;
    juce::var popupData;
    juce::Point<int> popupPosition;
    juce::Rectangle<int> popupSize;
    RangeMapping::Range range = RangeMapping::makeRange (0.0, 1.0);
    bool enableMidiLearn = false;
    juce::StringArray popupMenuItems;
    bool popupOnRightClick = true;
    bool popupMenuAlign = false;
    bool allowDragging = false;
    int selectedPopupIndex = 0;

private:
    // False when a listener deleted the component inside its call: the caller touches it no more.
    bool sendMessage (const juce::MouseEvent& e, Action a, EnterState state = EnterState::Nothing);
    void sendFileMessage (Action a, const juce::String& file, juce::Point<int> position);

    // The listeners alive now, copied under the lock so that a listener may change the list.
    juce::Array<juce::WeakReference<Listener>> getListeners() const;

    juce::LookAndFeel& getPopupLookAndFeel();

    RectangleConstrainer constrainer;
    juce::ComponentDragger dragger;
    PopupOpener popup;
    std::unique_ptr<PopupLookAndFeel> fallbackPopupLook;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
};

/** A component that adds its own properties to the object a script's mouse callback gets for an
    event inside it. */
class ComponentWithAdditionalMouseProperties
{
public:
    virtual ~ComponentWithAdditionalMouseProperties() = default;

    virtual void addMouseEventProperties (const juce::MouseEvent& e, juce::var& eventObject) = 0;

    /** The event's component, or its nearest parent of this kind, adds to the object. */
    static void addToEventObject (const juce::MouseEvent& e, juce::var& eventObject);
};
} // namespace norvo
