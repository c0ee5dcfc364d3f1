/*
 * Turns mouse input, long touches and file drags over a component into property objects for weakly
 * held listeners. The mouse handlers compare callbackLevel with what their event needs and go
 * through sendMessage; file drags go through sendFileMessage and the separate fileCallbackLevel. A
 * press is tried as the popup menu first, then sent as a click, then used to toggle the popup
 * described by popupData. A menu choice comes back later through the same mouseCallback as the
 * mouse events. mouseDown starts touch and drag state that mouseUp ends, and a listener may delete
 * the component during a click, so sendMessage reports whether it survived.
 */
#include "ui/toolkit/widgets/MouseCallbackComponent.h"

#include "ui/toolkit/WeakListeners.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/lookandfeel/PopupMenuMarkup.h"

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
// Halves go to the even neighbour.
int roundToEven (float v)
{
    // Follows the current floating-point rounding mode, to nearest even by default: 2.5 gives 2
    // and 3.5 gives 4.
    return (int) std::nearbyint (v);
}

// The lowest fileCallbackLevel that lets an action through; the numbers are positions in the file
// list of getCallbackLevels. Level 2, "Drop & Hover", passes enter, exit and drop but not move.
int getFileLevelNeeded (MouseCallbackComponent::Action a)
{
    using A = MouseCallbackComponent::Action;

    switch (a)
    {
        case A::FileMove: return 3;
        case A::FileEnter:
        case A::FileExit: return 2;
        case A::FileDrop: return 1;
        // Mouse actions fall out of the switch to the largest int, a level no setting goes beyond,
        // so sendFileMessage drops them.
        case A::Moved:
        case A::Dragged:
        case A::Clicked:
        case A::DoubleClicked:
        case A::MouseUp: break;
    }

    return std::numeric_limits<int>::max();
}
} // namespace

void MouseCallbackComponent::RectangleConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                                                const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    // An empty area means no limit: the bounds pass unchanged, but the listeners still hear them.
    if (draggingArea.getWidth() > 0 && draggingArea.getHeight() > 0)
    {
        // The left and top limits come before the right and bottom ones, so the later pair wins
        // when both cannot hold. With an area from 0 to 100 and a width of 120, x is first raised
        // to 0 and then lowered to -20, which puts the right edge at 100.
        bounds.setX (juce::jmax (bounds.getX(), draggingArea.getX()));
        bounds.setY (juce::jmax (bounds.getY(), draggingArea.getY()));
        bounds.setY (juce::jmin (bounds.getY(), draggingArea.getBottom() - bounds.getHeight()));
        bounds.setX (juce::jmin (bounds.getX(), draggingArea.getRight() - bounds.getWidth()));
    }

    // Called after the clamping, so listeners get the bounds the component is about to take.
    callStillListedListeners (listeners, [&bounds] (auto& l) { l.boundsChanged (bounds); });
}

//==============================================================================
MouseCallbackComponent::MouseCallbackComponent (const juce::String& name) : juce::Component (name), MacroControlledComponent (static_cast<juce::Component&> (*this), false) {}

// Defined here because the header only forward-declares PopupLookAndFeel, and the unique_ptr needs
// the complete type to delete it.
MouseCallbackComponent::~MouseCallbackComponent() = default;

// The position of a name is its level, so the order must match CallbackLevel and, for files, the
// numbers in getFileLevelNeeded.
juce::StringArray MouseCallbackComponent::getCallbackLevels (bool fileLevels)
{
    if (fileLevels)
        return { "No Callbacks", "Drop Only", "Drop & Hover", "All Callbacks" };

    return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };
}

int MouseCallbackComponent::getCallbackLevelFromName (const juce::String& displayName, bool fileLevels)
{
    // The match is case-sensitive and takes display names such as "Clicks Only", which gives 2;
    // the identifiers from getCallbackLevelName are not in these lists.
    const auto i = getCallbackLevels (fileLevels).indexOf (displayName);
    return i != -1 ? i : (fileLevels ? -1 : 0);
}

juce::String MouseCallbackComponent::getCallbackLevelName (int level)
{
    static const juce::StringArray names { "NoCallbacks", "PopupMenuOnly", "ClicksOnly", "ClicksAndEnter", "Drag", "AllCallbacks" };
    // StringArray returns an empty string for an index out of range, so an unknown level gives an
    // empty name.
    return names[level];
}

juce::String MouseCallbackComponent::getActionName (Action a)
{
    static const juce::StringArray names { "Moved", "Dragged", "Clicked", "DoubleClicked", "MouseUp" };
    // Covers the mouse actions alone; a file action lies past the end of the list and gives an
    // empty string.
    return names[(int) a];
}

void MouseCallbackComponent::addMouseCallbackListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void MouseCallbackComponent::removeMouseCallbackListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

// A listener that has been deleted stays in the list as a null reference, so callers test each
// entry before using it. Iterating over the copy also means no lock is held while a listener runs.
juce::Array<juce::WeakReference<MouseCallbackComponent::Listener>> MouseCallbackComponent::getListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners;
}

//==============================================================================
juce::var MouseCallbackComponent::createMouseEvent (const juce::Component& c, const juce::MouseEvent& e, int level,
                                                    Action a, EnterState state)
{
    auto* obj = new juce::DynamicObject();
    // The var shares ownership of the object from here on, so each early return below hands it
    // over without a leak.
    juce::var event (obj);

    // The object grows in tiers: empty below ClicksOnly, buttons, position and modifiers from
    // there, hover from ClicksAndEnter, and the drag values from Drag.
    if (level < ClicksOnly)
        return event;

    obj->setProperty ("clicked", a == Action::Clicked);
    obj->setProperty ("doubleClick", a == Action::DoubleClicked);
    // Enter, exit and move are sent as Moved, so passing over the component with the right button
    // held is not reported as a right click.
    obj->setProperty ("rightClick", e.mods.isRightButtonDown() && a != Action::Moved);
    obj->setProperty ("mouseUp", a == Action::MouseUp);
    obj->setProperty ("mouseDownX", roundToEven (e.mouseDownPosition.x));
    obj->setProperty ("mouseDownY", roundToEven (e.mouseDownPosition.y));
    obj->setProperty ("x", e.x);
    obj->setProperty ("y", e.y);
    obj->setProperty ("shiftDown", e.mods.isShiftDown());
    obj->setProperty ("cmdDown", e.mods.isCommandDown());
    obj->setProperty ("altDown", e.mods.isAltDown());
    obj->setProperty ("ctrlDown", e.mods.isCtrlDown());

    if (level < ClicksAndEnter)
        return event;

    // False for an exit alone: clicks, drags and releases report true, even when the mouse has
    // left the component.
    obj->setProperty ("hover", state != EnterState::Exited);

    if (level < Drag)
        return event;

    // Whole pixels towards 0: less than a pixel past the left or top edge still counts as inside.
    const auto px = (int) e.position.x, py = (int) e.position.y;
    // The far edges are exclusive: at a width of 100, x 99.9 truncates to 99 and is inside, while
    // 100 is outside.
    const bool inside = px >= 0 && px < c.getWidth() && py >= 0 && py < c.getHeight();
    const auto offset = e.position - e.mouseDownPosition;
    const int dx = roundToEven (offset.x), dy = roundToEven (offset.y);

    obj->setProperty ("insideDrag", inside ? 1 : 0);
    obj->setProperty ("drag", a == Action::Dragged);
    // Depends on the distance from the press and not on the action, so the release after a drag
    // reports true as well. An offset of 0.5 rounds to 0 and does not count.
    obj->setProperty ("isDragOnly", dx != 0 || dy != 0);
    obj->setProperty ("dragX", dx);
    obj->setProperty ("dragY", dy);
    return event;
}

juce::var MouseCallbackComponent::createPopupResult (bool rightClick, int result, const juce::StringArray& items)
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("rightClick", rightClick);
    obj->setProperty ("result", result);
    // Results are one-based, so 2 picks items[1]; a result beyond the list gives an empty text.
    obj->setProperty ("itemText", result > 0 ? items[result - 1] : juce::String());
    return juce::var (obj);
}

bool MouseCallbackComponent::sendMessage (const juce::MouseEvent& e, Action a, EnterState state)
{
    // Nothing was sent, so no listener can have deleted the component and the caller may go on.
    if (callbackLevel <= NoCallbacks)
        return true;

    // A fresh object each time: a script may still hold the previous one.
    const auto event = createMouseEvent (*this, e, callbackLevel, a, state);
    // Watches for deletion during the loop. The loop itself runs on a copied list and touches no
    // member, so it can finish even if the component goes.
    const juce::Component::SafePointer<MouseCallbackComponent> self (this);

    for (auto& l : getListeners())
        if (auto* listener = l.get())
            listener->mouseCallback (event);

    if (self == nullptr)
        return false;

    repaint();
    return true;
}

//==============================================================================
void MouseCallbackComponent::mouseDown (const juce::MouseEvent& e)
{
    // With MIDI learn on, a right press ends here: no touch, drag, menu or event follows.
    if (enableMidiLearn && e.mods.isRightButtonDown())
        return;

    startTouch (e);

    if (allowDragging)
    {
        // Records where the component was grabbed, which dragComponent needs in mouseDrag. The
        // component stays in front until mouseUp.
        dragger.startDraggingComponent (this, e);
        setAlwaysOnTop (true);
    }

    if (callbackLevel <= NoCallbacks)
        return;

    // The menu opens on the right button when popupOnRightClick is set, and on other buttons when
    // it is not. It takes the whole press, so no click event is sent; PopupMenuOnly is already
    // enough for it.
    if (! popupMenuItems.isEmpty() && popupOnRightClick == e.mods.isRightButtonDown())
    {
        showPopupMenu (e);
        return;
    }

    // Below ClicksOnly the event is skipped and the popup still toggles. A false result means a
    // listener deleted the component, so popup and its data must not be touched.
    if (callbackLevel >= ClicksOnly && ! sendMessage (e, Action::Clicked))
        return;

    popup.toggle (*this, popupData, popupPosition, popupSize);
}

void MouseCallbackComponent::mouseDrag (const juce::MouseEvent& e)
{
    setDragDistance ((float) e.getDistanceFromDragStart());

    if (allowDragging)
        dragger.dragComponent (this, e, &constrainer);

    // The result can be ignored here and in the handlers below, because nothing uses the component
    // after the call.
    if (callbackLevel >= Drag)
        sendMessage (e, Action::Dragged);
}

void MouseCallbackComponent::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();

    if (allowDragging)
        setAlwaysOnTop (false);

    if (callbackLevel >= ClicksOnly)
        sendMessage (e, Action::MouseUp);
}

void MouseCallbackComponent::mouseMove (const juce::MouseEvent& e)
{
    if (callbackLevel >= AllCallbacks)
        sendMessage (e, Action::Moved);
}

void MouseCallbackComponent::mouseEnter (const juce::MouseEvent& e)
{
    // Enter and exit share the Moved action and differ in the state, which sets the hover
    // property.
    if (callbackLevel >= ClicksAndEnter)
        sendMessage (e, Action::Moved, EnterState::Entered);
}

void MouseCallbackComponent::mouseExit (const juce::MouseEvent& e)
{
    if (callbackLevel >= ClicksAndEnter)
        sendMessage (e, Action::Moved, EnterState::Exited);
}

void MouseCallbackComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (callbackLevel >= ClicksOnly)
        sendMessage (e, Action::DoubleClicked);
}

void MouseCallbackComponent::touchAndHold (juce::Point<int> position)
{
    if (enableMidiLearn)
        return;

    const auto at = position.toFloat();
    const auto now = juce::Time::getCurrentTime();
    // A stand-alone event with the right button set, so it is reported as a right click. Its
    // position and its press position are the same point, so the drag offset is 0.
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at,
                              juce::ModifierKeys::rightButtonModifier, juce::MouseInputSource::defaultPressure,
                              juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                              juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, this, this,
                              now, at, now, 1, false);

    if (callbackLevel <= NoCallbacks)
        return;

    // The hold counts as a right click, so a menu set for the other button stays closed and the
    // listeners get a click instead.
    if (! popupMenuItems.isEmpty() && popupOnRightClick)
        showPopupMenu (e);
    else if (callbackLevel >= ClicksOnly)
        sendMessage (e, Action::Clicked);
}

//==============================================================================
juce::LookAndFeel& MouseCallbackComponent::getPopupLookAndFeel()
{
    if (auto* laf = getGlobalLookAndFeel())
        return *laf;

    // Made on first use and kept as a member, because the menu opens asynchronously and draws
    // after this call has returned.
    if (fallbackPopupLook == nullptr)
        fallbackPopupLook = std::make_unique<PopupLookAndFeel>();

    return *fallbackPopupLook;
}

void MouseCallbackComponent::showPopupMenu (const juce::MouseEvent& e)
{
    auto& laf = getPopupLookAndFeel();
    juce::Array<int> ticked;

    // selectedPopupIndex is one-based with 0 for none, while the markup ticks by position: 3 ticks
    // position 2.
    if (selectedPopupIndex > 0)
        ticked.add (selectedPopupIndex - 1);

    juce::PopupMenu m;
    PopupMenuMarkup::buildPopupMenuFromMarkup (m, popupMenuItems, ticked, &laf);
    m.setLookAndFeel (&laf);

    const bool rightClick = e.mods.isRightButtonDown();
    // The button state and the items are copied into the callback, which runs after the event has
    // gone and perhaps after popupMenuItems has changed.
    const auto items = popupMenuItems;
    juce::Component::SafePointer<MouseCallbackComponent> self (this);

    showPopupMenuAtComponent (m, this, popupMenuAlign, [self, rightClick, items] (int result) {
        if (auto* c = self.getComponent())
        {
            // Closing the menu without a choice also reaches the listeners, with result 0 and an
            // empty text.
            const auto event = createPopupResult (rightClick, result, items);

            for (auto& l : c->getListeners())
                if (auto* listener = l.get())
                    listener->mouseCallback (event);
        }
    });
}

//==============================================================================
bool MouseCallbackComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Accepts one file at a time, which is what lets the drag handlers below read files[0].
    if (fileCallbackLevel <= 0 || fileDropPatterns.isEmpty() || files.size() != 1)
        return false;

    // One match is enough. Case is ignored and the pattern is held against the whole string, so
    // "*.wav" accepts "/samples/Kick.WAV".
    for (const auto& pattern : fileDropPatterns)
        if (files[0].matchesWildcard (pattern, true))
            return true;

    return false;
}

void MouseCallbackComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    sendFileMessage (Action::FileEnter, files[0], { x, y });
}

void MouseCallbackComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    sendFileMessage (Action::FileMove, files[0], { x, y });
}

void MouseCallbackComponent::fileDragExit (const juce::StringArray& files)
{
    // An exit carries no position, so x and y are reported as 0.
    sendFileMessage (Action::FileExit, files[0], {});
}

void MouseCallbackComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    sendFileMessage (Action::FileDrop, files[0], { x, y });
}

void MouseCallbackComponent::sendFileMessage (Action a, const juce::String& file, juce::Point<int> position)
{
    if (fileCallbackLevel < getFileLevelNeeded (a))
        return;

    auto* obj = new juce::DynamicObject();
    juce::var event (obj);
    obj->setProperty ("x", position.x);
    obj->setProperty ("y", position.y);
    // A drop still counts as hovering; only the exit reports false.
    obj->setProperty ("hover", a != Action::FileExit);
    obj->setProperty ("drop", a == Action::FileDrop);
    obj->setProperty ("fileName", file);

    for (auto& l : getListeners())
        if (auto* listener = l.get())
            listener->fileDropCallback (event);
}

void ComponentWithAdditionalMouseProperties::addToEventObject (const juce::MouseEvent& e, juce::var& eventObject)
{
    // Starts at the event's own component and stops at the first match, so an outer owner adds
    // nothing once an inner one has.
    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
    {
        if (auto* owner = dynamic_cast<ComponentWithAdditionalMouseProperties*> (c))
        {
            owner->addMouseEventProperties (e, eventObject);
            return;
        }
    }
}
} // namespace norvo
