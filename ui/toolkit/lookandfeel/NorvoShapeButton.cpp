/*
 * Swaps an icon button's path and colours according to its toggle state, by listening to its own
 * clicks once toggle mode is on. Code that sets the state without a notification has to call
 * refreshShape() itself.
 */
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"

namespace norvo
{
NorvoShapeButton::NorvoShapeButton (const juce::String& name, juce::Button::Listener* listener, PathFactory& factory,
                                    const juce::String& offName)
    : juce::ShapeButton (name, juce::Colours::white.withAlpha ((juce::uint8) 0x80), juce::Colours::white.withAlpha ((juce::uint8) 0xCC),
                         juce::Colours::white),
      onShape (factory.createPath (name)),
      offShape (offName.isNotEmpty() ? factory.createPath (offName) : onShape)
{
    if (listener != nullptr)
        addListener (listener);

    refreshShape();
}

void NorvoShapeButton::enableToggleMode()
{
    setClickingTogglesState (true);

    if (! listensToItself)
    {
        addListener (this);
        listensToItself = true;
    }
}

void NorvoShapeButton::refreshColours()
{
    if (getToggleState())
        setColours (onColour.withAlpha ((juce::uint8) 0xCC), onColour, onColour);
    else
        setColours (offColour.withMultipliedAlpha (0.5f), offColour.withMultipliedAlpha (0.8f), offColour);

    repaint();
}

void NorvoShapeButton::refreshShape()
{
    // The new shape is fitted into the button's present bounds with its proportions kept, so
    // swapping icons never resizes the button.
    setShape (getToggleState() ? onShape : offShape, false, true, true);
    refreshColours();
}

void NorvoShapeButton::buttonClicked (juce::Button*)
{
    refreshShape();
}

void NorvoShapeButton::clicked (const juce::ModifierKeys& mods)
{
    // Stored before the listeners are called, so a listener that asks getLastMods() gets the keys
    // of the click it is handling.
    lastMods = mods;
    juce::ShapeButton::clicked();
}
} // namespace norvo
