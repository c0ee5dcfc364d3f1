#pragma once

#include "engine/modules/control/MacroControlledObject.h"
#include "ui/toolkit/lookandfeel/NumberTag.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The on-screen half of a module-bound widget: the number badge that shows the macro slot
    driving the widget's attribute, kept over the whole widget, and the controller's global
    look-and-feel. Message thread; a connection may be announced from any thread, and the
    badge and the widget follow it on the message thread only. */
class MacroControlledComponent : public MacroControlledObject
{
public:
    /** The widget is the component this object is a base of; the badge becomes its hidden child.
        A value widget draws with the controller's global look-and-feel once bound. */
    MacroControlledComponent (juce::Component& widget, bool isValueWidget);
    ~MacroControlledComponent() override;

    /** Binds the attribute and gives the badge (and a value widget) the controller's global
        look-and-feel and the bound widget colours. */
    void setup (Processor* p, int attributeIndex, const juce::String& name) override;

    /** Handled on the message thread: from any other thread it is posted there first. */
    void macroConnectionChanged (int slotIndex, Processor* p, int index, bool wasAdded) override;

    NumberTag& getNumberTag() noexcept { return numberTag; }

    /** The controller's global look-and-feel, or null without a module or before the interface
        set one. */
    juce::LookAndFeel* getGlobalLookAndFeel() const;

    /** Whether the widget may be used: its enabled flag, and no read-only slot drives it. */
    bool isEditable() const;

protected:
    void macroIndexChanged (int newIndex) override;

    /** The badge over the whole widget; the widgets call it from their resized(). */
    void placeNumberTag();

    /** Takes the badge off the widget and gives the widget its look back. A widget whose own
        overrides hear a change of its children or look calls this first in its destructor, while
        the members those overrides use still stand; done once, later calls do nothing. */
    void releaseWidget();

private:
    void showSlot (int newIndex);

    // At once on the message thread, else posted there and dropped once the widget is gone.
    void callOnMessageThread (std::function<void()> f);

    void setWidgetColours (bool bound);

    juce::Component& widget;
    const bool isValueWidget;
    // Made here on the message thread, so other threads only copy it.
    juce::WeakReference<juce::Component> widgetReference;
    NumberTag numberTag;
    bool widgetReleased = false;
};
} // namespace norvo
