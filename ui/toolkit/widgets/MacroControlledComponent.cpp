/*
 * Shows on a widget which macro slot controls it, by a number tag laid over it, and gives value
 * widgets a matching look and colours. Binding goes through setup(); slot changes arrive through
 * macroIndexChanged() and are moved to the message thread before they touch the widget.
 * releaseWidget() takes the tag off again, from the destructor at the latest.
 */
#include "ui/toolkit/widgets/MacroControlledComponent.h"

#include "engine/core/controller/MainController.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

namespace norvo
{
MacroControlledComponent::MacroControlledComponent (juce::Component& w, bool valueWidget)
    : widget (w), isValueWidget (valueWidget), widgetReference (&w)
{
    if (isValueWidget)
        setWidgetColours (false);

    // The tag covers the widget, so clicks have to pass through it. It is added hidden, and
    // showSlot() makes it visible.
    numberTag.setInterceptsMouseClicks (false, false);
    widget.addChildComponent (numberTag);
}

MacroControlledComponent::~MacroControlledComponent()
{
    releaseWidget();
}

void MacroControlledComponent::releaseWidget()
{
    // The destructor calls this too; the flag keeps the widget from being touched again after an
    // earlier release.
    if (widgetReleased)
        return;

    widgetReleased = true;
    widget.removeChildComponent (&numberTag);

    if (isValueWidget)
        widget.setLookAndFeel (nullptr);
}

juce::LookAndFeel* MacroControlledComponent::getGlobalLookAndFeel() const
{
    const auto job = holdProcessor();
    auto* p = job.getModule();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return mc != nullptr ? mc->getGlobalLookAndFeel() : nullptr;
}

void MacroControlledComponent::setup (Processor* p, int attributeIndex, const juce::String& name)
{
    MacroControlledObject::setup (p, attributeIndex, name);

    if (auto* laf = getGlobalLookAndFeel())
        numberTag.setLookAndFeel (laf);

    if (isValueWidget)
    {
        widget.setLookAndFeel (getGlobalLookAndFeel());
        setWidgetColours (true);
    }
}

void MacroControlledComponent::macroConnectionChanged (int slotIndex, Processor* p, int index, bool wasAdded)
{
    // The module is only compared with the widget's own, so a raw pointer may travel.
    callOnMessageThread ([this, slotIndex, p, index, wasAdded] {
        MacroControlledObject::macroConnectionChanged (slotIndex, p, index, wasAdded);
    });
}

bool MacroControlledComponent::isEditable() const
{
    return enabled && ! isReadOnly();
}

void MacroControlledComponent::placeNumberTag()
{
    numberTag.setBounds (widget.getLocalBounds());
}

void MacroControlledComponent::setWidgetColours (bool bound)
{
    // Colours are ARGB: the outline's 0x4C is 76 of 255, about 30 percent opacity. An unbound
    // widget keeps its own background and text colours.
    if (bound)
        widget.setColour (buttonBackgroundColourId, juce::Colour (0x00000000));

    widget.setColour (widgetGradientTopColourId, juce::Colour (0x66333333));
    widget.setColour (widgetGradientBottomColourId, juce::Colour (0xFB111111));
    widget.setColour (widgetOutlineColourId, juce::Colour (0x4CFFFFFF));

    if (bound)
        widget.setColour (widgetTextColourId, juce::Colour (0xFFFFFFFF));
}

void MacroControlledComponent::macroIndexChanged (int newIndex)
{
    callOnMessageThread ([this, newIndex] { showSlot (newIndex); });
}

void MacroControlledComponent::callOnMessageThread (std::function<void()> f)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        f();
        return;
    }

    // The queued call holds a copy of the reference and drops f if the widget is gone when the
    // message arrives.
    juce::MessageManager::callAsync ([target = widgetReference, f = std::move (f)] {
        if (target != nullptr)
            f();
    });
}

void MacroControlledComponent::showSlot (int newIndex)
{
    // -1 means no slot. The others count from 0 but are shown from 1, so slot 0 reads 1.
    if (newIndex == -1)
    {
        numberTag.setNumber (0);
        numberTag.setVisible (false);
    }
    else
    {
        numberTag.setNumber (newIndex + 1);

        // Colours set on a component do not reach its children by themselves, so they are copied
        // each time a slot is shown.
        for (auto id : { widgetOutlineColourId, widgetGradientTopColourId, widgetGradientBottomColourId, widgetTextColourId })
            numberTag.setColour (id, widget.findColour (id));

        numberTag.setVisible (true);
    }

    widget.repaint();
}
} // namespace norvo
