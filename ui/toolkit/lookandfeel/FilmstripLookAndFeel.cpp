/*
 * Draws toggle buttons and rotary sliders from one image that holds equally sized frames in a row
 * or a column. setFilmstripImage() fixes the frame size, and the drawing methods turn a state or a
 * value into a frame index. Without a usable image they fall back to GlobalNorvoLookAndFeel.
 */
#include "ui/toolkit/lookandfeel/FilmstripLookAndFeel.h"

#include "ui/toolkit/lookandfeel/SliderProportion.h"

namespace norvo
{
void FilmstripLookAndFeel::setFilmstripImage (const juce::Image& newImage, int numberOfStrips, bool vertical)
{
    image = newImage;
    numStrips = juce::jmax (0, numberOfStrips);
    isVertical = vertical;

    // Leaves before the divisions below; the drawing methods check for a count of 0 themselves.
    if (numStrips == 0)
        return;

    if (! image.isValid())
    {
        heightOfEachStrip = widthOfEachStrip = 0;
        return;
    }

    // Integer division: a vertical image of 64 by 6400 with 100 strips gives frames of 64 by 64,
    // and leftover pixels are ignored.
    heightOfEachStrip = vertical ? image.getHeight() / numStrips : image.getHeight();
    widthOfEachStrip = vertical ? image.getWidth() : image.getWidth() / numStrips;
}

void FilmstripLookAndFeel::drawFrame (juce::Graphics& g, const juce::Component& c, int index) const
{
    const auto area = isVertical ? juce::Rectangle<int> (0, index * heightOfEachStrip, widthOfEachStrip, heightOfEachStrip)
                                 : juce::Rectangle<int> (index * widthOfEachStrip, 0, widthOfEachStrip, heightOfEachStrip);
    const auto frame = image.getClippedImage (area);

    // Only the alpha of this colour matters: it sets the opacity of the image, about half for a
    // disabled component.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (c.isEnabled() ? 0xFF : 0x80)));
    g.drawImage (frame, 0, 0, (int) ((float) widthOfEachStrip * scaleFactor), (int) ((float) heightOfEachStrip * scaleFactor), 0,
                 0, widthOfEachStrip, heightOfEachStrip, false);
}

void FilmstripLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isMouseOver, bool isButtonDown)
{
    const int on = b.getToggleState() ? 1 : 0;

    if (image.isValid() && numStrips == 2)
        drawFrame (g, b, on);
    else if (image.isValid() && numStrips == 6)
        drawFrame (g, b, (isButtonDown ? 2 : (isMouseOver ? 4 : 0)) + on);
    else
        GlobalNorvoLookAndFeel::drawToggleButton (g, b, isMouseOver, isButtonDown);
}

int FilmstripLookAndFeel::getFrameIndex (const juce::Slider& s) const
{
    const int lastFrame = juce::jmax (0, numStrips - 1);
    // The cast rounds down: with 100 strips a proportion of 0.5 gives 49, and the last frame, 99,
    // appears only at the full value.
    return juce::jlimit (0, lastFrame, (int) ((double) lastFrame * getSkewedProportion (s)));
}

void FilmstripLookAndFeel::fitRotaryTextBox (juce::Slider& s)
{
    // Must use the same condition as drawRotarySlider(), so that the text box is fitted only for
    // the knob drawn by the base class.
    if (! image.isValid() || numStrips == 0)
        GlobalNorvoLookAndFeel::fitRotaryTextBox (s);
}

void FilmstripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float startAngle, float endAngle, juce::Slider& s)
{
    if (! image.isValid() || numStrips == 0)
    {
        GlobalNorvoLookAndFeel::drawRotarySlider (g, x, y, width, height, sliderPos, startAngle, endAngle, s);
        return;
    }

    drawFrame (g, s, getFrameIndex (s));
}
} // namespace norvo
