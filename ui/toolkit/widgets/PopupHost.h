#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Where a widget's JSON popup description turns into a shown popup. A widget looks for the
    nearest parent component that is a PopupHost; the floating tiles are one, a test stands in
    with its own. Message thread. */
class PopupHost
{
public:
    /** Marks the components that hold shown popups: a widget inside one opens no further popup. */
    class Popup
    {
    public:
        virtual ~Popup() = default;
    };

    virtual ~PopupHost() = default;

    /** Shows the popup the data describes, attached to the component, with its top left at the
        position (relative to the component) and the size; returns the component shown, or null
        when the data describes nothing the host can show. */
    virtual juce::Component* showPopup (juce::Component& attachedTo, const juce::var& popupData,
                                        juce::Point<int> position, juce::Rectangle<int> size) = 0;

    /** Closes the popup attached to the component, if one is open. */
    virtual void closePopup (juce::Component& attachedTo) = 0;

    /** The host above the component, or null. */
    static PopupHost* findFor (juce::Component& c) { return c.findParentComponentOfClass<PopupHost>(); }

    /** Whether the component lies inside a shown popup. */
    static bool isInsidePopup (juce::Component& c) { return c.findParentComponentOfClass<Popup>() != nullptr; }
};

/** The popup a widget opened from its JSON description: opened on one press, closed on the
    next. Message thread. */
class PopupOpener
{
public:
    /** Opens or closes the popup for the component; nothing inside another popup, nothing
        without data that holds an object or without a host. */
    void toggle (juce::Component& owner, const juce::var& popupData, juce::Point<int> position, juce::Rectangle<int> size)
    {
        if (! popupData.isObject() || PopupHost::isInsidePopup (owner))
            return;

        auto* host = PopupHost::findFor (owner);

        if (host == nullptr)
            return;

        if (currentPopup != nullptr)
        {
            host->closePopup (owner);
            currentPopup = nullptr;
            return;
        }

        currentPopup = host->showPopup (owner, popupData, position, size);
    }

    bool isOpen() const noexcept { return currentPopup != nullptr; }

private:
    juce::Component::SafePointer<juce::Component> currentPopup;
};
} // namespace norvo
