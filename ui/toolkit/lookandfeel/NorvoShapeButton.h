#pragma once

#include "ui/toolkit/lookandfeel/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The interface's icon button: a shape button with an on-path and an off-path from a path
    factory and an on- and an off-colour. In toggle mode it flips its state on click and swaps
    shape and colours itself. Message thread. */
class NorvoShapeButton : public juce::ShapeButton, public juce::Button::Listener
{
public:
    /** The on-shape is the factory's path for the button's name; the off-shape the path for
        `offName`, or the same shape when that is empty. */
    NorvoShapeButton (const juce::String& name, juce::Button::Listener* listener, PathFactory& factory,
                      const juce::String& offName = {});

    /** Clicks then toggle the button, which follows with its shape and colours. */
    void enableToggleMode();

    /** The colours of the current state, on the button. */
    void refreshColours();

    /** The shape and colours of the current state. */
    void refreshShape();

    void buttonClicked (juce::Button* b) override;

    juce::ModifierKeys getLastMods() const noexcept { return lastMods; }

    juce::Colour onColour { 0xFF90FFB1 };
    juce::Colour offColour { juce::Colours::white };

protected:
    using juce::ShapeButton::clicked;
    void clicked (const juce::ModifierKeys& mods) override;

private:
    juce::Path onShape, offShape;
    juce::ModifierKeys lastMods;
    bool listensToItself = false;
};
} // namespace norvo
