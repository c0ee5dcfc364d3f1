/*
 * Draws the pack's surroundings and its bars. The editor calls the background from paint and the
 * flash, line and text from paintOverChildren, so the first lies under the sliders and the others
 * over them. Each slider draws its own bar through drawLinearSlider, with the colours
 * updateSliderColours gave it. Bars start at the range's zero, and the flash area computed by the
 * editor follows the same rule, so a change to one needs the other.
 */
#include "ui/toolkit/dataeditors/SliderPack.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <cmath>

namespace norvo
{
namespace
{
juce::Colour white (juce::uint8 alpha)
{
    return juce::Colours::white.withAlpha (alpha);
}

juce::Colour scaledAlpha (juce::Colour c, float factor)
{
    // An alpha of 153 with a factor of 0.4 becomes 61. The upper limit matters for factors above
    // 1, where the cast to eight bits would wrap round to a faint colour.
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * factor)));
}

// The value's place in the range from 0 to 1, before the skew.
double proportionOf (double v, double minimum, double maximum)
{
    // In a range of -1 to 1, 0.5 lies at 0.75. An empty or reversed range gives 0 instead of a
    // division by zero or a negative length.
    return maximum > minimum ? juce::jlimit (0.0, 1.0, (v - minimum) / (maximum - minimum)) : 0.0;
}

// Where a bar starts, as a place in the range from 0 to 1: at the range's 0, or at the edge
// nearest to it when the range does not hold 0. A bar that starts halfway would be drawn around
// a wrong zero on any range that is not symmetric.
double zeroProportionOf (double minimum, double maximum)
{
    // A range of -1 to 3 gives 0.25, and 5 to 10 gives 0 through the limit in proportionOf. For
    // -10 to -5 the result is 1, so the bar hangs from the top.
    return maximum <= 0.0 ? 1.0 : proportionOf (0.0, minimum, maximum);
}
} // namespace

void SliderPack::LookAndFeelMethods::drawSliderPackBackground (juce::Graphics& g, SliderPack& s)
{
    const auto c = s.findColour (juce::Slider::backgroundColourId);
    // The gradient runs down the full height to 80 percent of the brightness. The outline comes
    // after it, or the fill would cover it.
    g.setGradientFill (juce::ColourGradient (c, 0.0f, 0.0f, c.withMultipliedBrightness (0.8f), 0.0f, (float) s.getHeight(), false));
    g.fillAll();

    g.setColour (s.findColour (juce::Slider::textBoxOutlineColourId));
    g.drawRect (0, 0, s.getWidth(), s.getHeight(), 1);
}

void SliderPack::LookAndFeelMethods::drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack&, int, juce::Rectangle<int> area,
                                                                 float intensity)
{
    // Held to 0 to 255 before the cast to eight bits, as an override or another caller may pass
    // any intensity. The editor's starting value of 0.4 gives 102.
    const int alpha = intensity <= 0.0f ? 0 : (intensity >= 1.0f ? 255 : juce::roundToInt (intensity * 255.0f));
    g.setColour (white ((juce::uint8) alpha));
    g.fillRect (area);
}

void SliderPack::LookAndFeelMethods::drawSliderPackRightClickLine (juce::Graphics& g, SliderPack&, juce::Line<float> lineToDraw)
{
    g.setColour (white (0x99));
    g.drawLine (lineToDraw, 1.0f);

    // The boxes reach about 2 pixels past the line's ends. mouseDrag repaints 4 pixels around the
    // line, so a drawing that reaches further would leave traces behind.
    const auto startBox = juce::Rectangle<float> (4.0f, 4.0f).withCentre (lineToDraw.getStart());
    const auto endBox = juce::Rectangle<float> (4.0f, 4.0f).withCentre (lineToDraw.getEnd());
    g.drawRoundedRectangle (startBox, 2.0f, 1.0f);
    g.drawRoundedRectangle (endBox, 2.0f, 1.0f);

    g.setColour (white (0x33));
    g.fillRoundedRectangle (startBox, 2.0f);
    g.fillRoundedRectangle (endBox, 2.0f);
}

void SliderPack::LookAndFeelMethods::drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& textToDraw)
{
    const auto f = ToolkitFonts::code (14.0f);
    const float w = f.getStringWidthFloat (textToDraw);
    // The box is as wide as its text and sits in the top right corner, where the editor's value
    // area is by default. A drag repaints only that area and the sliders it touches, so a look
    // that draws the text elsewhere must report the place with setValuePopupArea.
    const juce::Rectangle<float> area ((float) s.getWidth() - w, 0.0f, w, 18.0f);

    g.setColour (white (0x4c));
    g.fillRect (area);
    g.setColour (white (0x66));
    g.drawRect (area, 1.0f);

    g.setColour (juce::Colours::black);
    g.setFont (f);
    g.drawText (textToDraw, area, juce::Justification::centredRight, true);
}

juce::Font SliderPack::SliderLookAndFeel::getLabelFont (juce::Label&)
{
    return ToolkitFonts::latoRegular (13.0f);
}

// The slider positions passed in are not used; the bar is worked out from the slider's value and
// range, since it may start in the middle.
void SliderPack::SliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                                      juce::Slider::SliderStyle style, juce::Slider& s)
{
    const double v = s.getValue();
    const double minimum = s.getMinimum();
    const double maximum = s.getMaximum();
    const bool bipolar = minimum < 0.0 && maximum > 0.0;
    const auto w = (float) width;
    const auto h = (float) height;
    const auto left = (float) x;
    const auto top = (float) y;
    // The power applies the slider's skew: a proportion of 0.25 with a skew of 0.5 is drawn at
    // 0.5, and a skew of 1 changes nothing.
    const double p = std::pow (proportionOf (v, minimum, maximum), s.getSkewFactor());

    // The bar runs between these two places in the range from 0 to 1; a bipolar range ignores the skew.
    const auto from = (float) zeroProportionOf (minimum, maximum);
    const auto to = (float) (bipolar ? proportionOf (v, minimum, maximum) : p);

    // The style rebuildSliders gives to the pack's sliders. Any other style is drawn as a
    // horizontal bar further down.
    if (style == juce::Slider::LinearBarVertical)
    {
        g.setColour (s.findColour (juce::Slider::backgroundColourId));
        g.fillRect (left, top, w, h);

        // Up is the top of the range: values above the bar's start grow up from it.
        const auto barTop = (1.0f - juce::jmax (from, to)) * h;
        // The absolute value serves both directions. In a range of -1 to 1 on 100 pixels, 0.5
        // gives a bar from 25 to 50, and -0.5 one from 50 to 75.
        const auto barHeight = std::abs (to - from) * h;

        const bool enabled = s.isEnabled();
        const auto t = s.findColour (juce::Slider::thumbColourId);
        const auto upper = scaledAlpha (t, enabled ? 1.0f : 0.4f);
        const auto lower = scaledAlpha (t, enabled ? 1.0f : 0.3f).withMultipliedBrightness (0.9f);
        // The extra pixel of height keeps a thin line visible when the value lies exactly at the
        // bar's start.
        const juce::Rectangle<float> bar (left, top + barTop, w + 1.0f, barHeight + 1.0f);

        // The gradient spans the slider and not the bar, so bars of different lengths have the
        // same shade at the same height.
        g.setGradientFill (juce::ColourGradient (upper, 0.0f, top, lower, 0.0f, top + h, false));
        g.fillRect (bar);

        // On a narrower slider the outline would leave little of the fill.
        if (width > 4)
        {
            g.setColour (s.findColour (juce::Slider::trackColourId));
            g.drawRect (bar, 1.0f);
        }

        return;
    }

    g.setColour (juce::Colour (0xfb333333));
    g.fillRect (left, top, w, h);

    // Two pixels stay free on the left, and a full bar ends at the right edge. With a width of
    // 102, a bar from 0 to 0.5 starts at 2 and is 50 wide.
    const float usable = w - 2.0f;
    const float barLeft = 2.0f + juce::jmin (from, to) * usable;
    const float barWidth = std::abs (to - from) * usable;

    const bool enabled = s.isEnabled();
    g.setGradientFill (juce::ColourGradient (juce::Colour (enabled ? 0xcc888888 : 0x66888888), 0.0f, top,
                                             juce::Colour (enabled ? 0xcc666666 : 0x66666666), 0.0f, top + h, false));
    g.fillRect (left + barLeft, top + 2.0f, barWidth, h - 2.0f);
}
} // namespace norvo
