#pragma once

#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

namespace norvo
{
/** Shows one frame of a prerendered image strip on a knob or toggle button instead of the vector
    drawing: the frame follows the slider's value or the button's state. Without an image (or
    with a frame count it cannot map) it draws as the global look does. Message thread. */
class FilmstripLookAndFeel : public GlobalNorvoLookAndFeel
{
public:
    /** Stores the strip. With 0 strips the frame size stays as it was. */
    void setFilmstripImage (const juce::Image& newImage, int numberOfStrips, bool vertical);

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isMouseOver, bool isButtonDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider& s) override;

    /** A knob showing frames keeps the text box it was given; one drawn as the global look
        draws gets that look's box. */
    void fitRotaryTextBox (juce::Slider& s) override;

    /** The frame a slider shows: always one of the strip's frames. */
    int getFrameIndex (const juce::Slider& s) const;

    int heightOfEachStrip = 0;
    int widthOfEachStrip = 0;
    float scaleFactor = 1.0f;
    bool isVertical = true;

private:
    void drawFrame (juce::Graphics& g, const juce::Component& c, int index) const;

    juce::Image image;
    int numStrips = 0;
};
} // namespace norvo
