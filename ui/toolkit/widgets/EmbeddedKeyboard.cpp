// Built without the layer's precompiled header and with JUCE's X headers, for the display JUCE
// opened.
#include "ui/toolkit/widgets/EmbeddedKeyboard.h"

namespace norvo
{
namespace
{
#if JUCE_LINUX
// The embedding protocol's message type and its request for the keyboard.
constexpr const char* embedMessageType = "_XEMBED";
constexpr long requestFocus = 3;

Display* jucesDisplay()
{
    auto* system = juce::XWindowSystem::getInstance();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// The window this one is embedded in, or 0 for one whose parent is the screen's root.
::Window embedderOf (Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;

    if (children != nullptr)
        XFree (children);

    return parent == root ? 0 : parent;
}

::Window keyboardWindow (Display* display)
{
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus (display, &focused, &revert);
    return focused == PointerRoot ? 0 : focused;
}

// Asks the embedder for the keyboard; returns the window that had it, or 0 where the window is no
// embedded one.
unsigned long askEmbedder (juce::ComponentPeer& peer)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return 0;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    const auto embedder = embedderOf (display, window);

    if (embedder == 0)
        return 0;

    const auto holder = keyboardWindow (display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = embedder;
    event.xclient.message_type = XInternAtom (display, embedMessageType, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = requestFocus;
    XSendEvent (display, embedder, False, NoEventMask, &event);
    XFlush (display);
    return holder != 0 ? holder : embedder;
}

bool isEmbedded (juce::ComponentPeer& peer)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return embedderOf (display, (::Window) (juce::pointer_sized_uint) peer.getNativeHandle()) != 0;
}

void giveKeyboardTo (unsigned long window)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes;

    // A window the host has closed meanwhile keeps nothing.
    if (XGetWindowAttributes (display, (::Window) window, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        XSetInputFocus (display, (::Window) window, RevertToParent, CurrentTime);
        XFlush (display);
    }
}
#else
bool isEmbedded (juce::ComponentPeer&)
{
    return false;
}

unsigned long askEmbedder (juce::ComponentPeer&)
{
    return 0;
}

void giveKeyboardTo (unsigned long)
{
}
#endif
} // namespace

EmbeddedKeyboard::EmbeddedKeyboard (juce::Component& windowContent) : content (windowContent)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EmbeddedKeyboard::~EmbeddedKeyboard()
{
    cancelPendingUpdate();
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (openedField != nullptr)
        openedField->removeComponentListener (this);
}

void EmbeddedKeyboard::globalFocusChanged (juce::Component* focused)
{
    if (auto* field = dynamic_cast<juce::TextEditor*> (focused); field != nullptr && ! field->isReadOnly() && content.isParentOf (field))
    {
        if (field != openedField.getComponent())
        {
            endField();
            openField (*field);
        }

        return;
    }

    // A field that stays open keeps asking though the keyboard went to another control of the
    // window meanwhile: a host that hands its window the keyboard back makes the window give it
    // to a control of its choice. The field takes it back once its own loss would have been
    // heard, had it been told of one; so does a label's field that asked for the keys while
    // the window was still without them.
    if (focused != nullptr && content.isParentOf (focused))
        triggerAsyncUpdate();
}

namespace
{
juce::Component* findLabelBeingEdited (juce::Component& c)
{
    if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->isBeingEdited())
        return label->getCurrentTextEditor();

    for (auto* child : c.getChildren())
        if (auto* field = findLabelBeingEdited (*child))
            return field;

    return nullptr;
}
} // namespace

void EmbeddedKeyboard::handleAsyncUpdate()
{
    // A field told of its loss has closed by now, or kept the keys for a window without them.
    auto* field = openedField != nullptr ? openedField.getComponent() : findLabelBeingEdited (content);
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (field != nullptr && field->isShowing() && ! field->hasKeyboardFocus (false) && focused != nullptr && content.isParentOf (focused))
        field->grabKeyboardFocus();
}

void EmbeddedKeyboard::openField (juce::TextEditor& field)
{
    openedField = &field;
    field.addComponentListener (this);
    asks = 0;
    ticks = 0;
    asksForLastField = 0;
    heldBefore = 0;

    if (auto* peer = content.getPeer(); peer == nullptr || ! isEmbedded (*peer))
        return;

    // The embedder's own handling of the keyboard's move comes after this; each tick sees where
    // the keyboard ended up.
    startTimer (answerMs);
}

void EmbeddedKeyboard::componentBeingDeleted (juce::Component& field)
{
    field.removeComponentListener (this);
    openedField = nullptr;
    endField();
}

void EmbeddedKeyboard::checkFieldStillOpen()
{
    if (openedField == nullptr || ! openedField->isShowing())
        endField();
}

void EmbeddedKeyboard::timerCallback()
{
    checkFieldStillOpen();

    if (openedField == nullptr)
        return;

    auto* peer = content.getPeer();

    if (peer == nullptr || asks >= maximumAsks || ++ticks > maximumTicks)
    {
        stopTimer();
        return;
    }

    if (peer->isFocused())
        return;

    // An embedder that let an ask go unanswered (one that hands the keyboard on only between
    // its own windows) leaves the window to take it itself, as a window of its own does.
    if (asks > 0)
        peer->grabFocus();

    if (peer->isFocused())
        return;

    const auto holder = askEmbedder (*peer);

    if (holder == 0)
    {
        // Not embedded, or no display: nobody to ask.
        stopTimer();
        return;
    }

    if (heldBefore == 0)
        heldBefore = holder;

    asksForLastField = ++asks;
}

void EmbeddedKeyboard::endField()
{
    stopTimer();

    if (openedField != nullptr)
        openedField->removeComponentListener (this);

    openedField = nullptr;

    // Only what the embedder gave on asking goes back, and only while this window still has it.
    if (auto* peer = content.getPeer(); heldBefore != 0 && peer != nullptr && peer->isFocused())
        giveKeyboardTo (heldBefore);

    heldBefore = 0;
    asks = 0;
}
} // namespace norvo
