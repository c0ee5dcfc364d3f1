#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Fades the scroll bars of a view when nobody scrolls: a scroll shows them at full opacity,
    half a second later they fade in steps to a faint trace, never vanishing. The look draws at
    full strength; the fading is the scroll bars' alpha. Message thread. */
class ScrollbarFader : public juce::Timer, public juce::ScrollBar::Listener
{
public:
    /** Draws the thumb as a rounded bar over an optional fill. */
    struct Laf : public juce::LookAndFeel_V4
    {
        void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool isVertical,
                            int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;

        juce::Colour bgColour { 0x00000000 };
    };

    ~ScrollbarFader() override;

    /** Lets the scroll bar fade and gives it the fader's look. */
    void addScrollBar (juce::ScrollBar* bar);

    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    static constexpr int waitMs = 500;
    static constexpr int fadeStepMs = 30;
    static constexpr float faintestAlpha = 0.1f;

    Laf laf;

private:
    juce::Array<juce::Component::SafePointer<juce::ScrollBar>> scrollbars;
    bool fading = false;
};
} // namespace norvo
