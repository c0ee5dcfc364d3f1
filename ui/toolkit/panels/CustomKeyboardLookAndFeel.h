#pragma once

#include "engine/core/controller/CustomKeyboardState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** How the on-screen keyboard draws its background and keys: a shaded style, or a flat style in
    the colours below. The keyboard uses it when its look-and-feel implements it; scripted
    looks fall back to this drawing. The component argument is the keyboard; the drawing here
    does not read it. Message thread, inside the keyboard's paint. */
class CustomKeyboardLookAndFeelBase
{
public:
    virtual ~CustomKeyboardLookAndFeelBase() = default;

    // Shades 16 pixels at either edge; the flat style draws nothing.
    virtual void drawKeyboardBackground (juce::Graphics& g, juce::Component& keyboard, int width, int height);

    // The state's colour for the note is laid over the shaded key; a null state has none.
    virtual void drawWhiteNote (CustomKeyboardState* state, juce::Component& keyboard, int noteNumber, juce::Graphics& g,
                                int x, int y, int w, int h, bool isDown, bool isOver);
    virtual void drawBlackNote (CustomKeyboardState* state, juce::Component& keyboard, int noteNumber, juce::Graphics& g,
                                int x, int y, int w, int h, bool isDown, bool isOver);

    bool useFlatStyle = false;
    juce::Colour whiteKeyColour { 0xff646464 };
    juce::Colour blackKeyColour { 0xff8b0000 };
    // Shaded style: laid over the key under the mouse; flat style: the key outline.
    juce::Colour overlayColour { 0x1fff0000 };
    // Flat style: laid over pressed keys.
    juce::Colour activityColour { 0x00000000 };
};

/** The keyboard's own look when no script draws it: the keys above, the rest of the widget in
    the plain V3 look. */
class CustomKeyboardLookAndFeel : public CustomKeyboardLookAndFeelBase, public juce::LookAndFeel_V3
{
};
} // namespace norvo
