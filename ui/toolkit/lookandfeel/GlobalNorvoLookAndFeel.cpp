/*
 * Draws toggle buttons, bars and knobs and gives rotary sliders the text box that goes with the
 * drawing. When a slider asks for its effect, getSliderEffect() fits that box, and the new value
 * label then comes from createSliderTextBox() and its place from getSliderLayout(). The rotary
 * paint draws name and dial around that label, and merely queues a fit when it finds a different
 * box. The dial comes from drawVectorKnob(), which takes a proportion from 0 to 1 and derives its
 * stroke widths from the width of its area.
 */
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

#include "ui/toolkit/lookandfeel/SliderProportion.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/lookandfeel/icons/IconData.h"
#include "ui/toolkit/views/DrawingHelpers.h"
#include "ui/toolkit/widgets/EmbeddedKeyboard.h"
#include "ui/toolkit/widgets/NvSlider.h"

#include <cmath>

namespace norvo
{
namespace
{
juce::Path makeArcPath()
{
    // The lone point at (0.5, 1) adds no line but stretches the path's bounds down to y = 1; the
    // arc itself ends at about 0.867, and without the point the track would be fitted as a flatter
    // shape. The track runs to 2.396 radians on both sides, 0.04 more than the value arc, so it
    // shows a little beyond either end.
    juce::Path p;
    p.startNewSubPath (0.5f, 1.0f);
    p.startNewSubPath (0.16086778f, 0.86740893f);

    for (double a = -2.3461945; a < 2.3961945; a += 0.05)
        p.lineTo ((float) (0.5 + 0.5 * std::sin (a)), (float) (0.5 - 0.5 * std::cos (a)));

    p.lineTo (0.8391321f, 0.86740893f);
    return p;
}

// Gives 0 for nothing and 255 for everything, rounding in between.
juce::uint8 alphaByte (double a)
{
    if (a <= 0.0)
        return 0;

    if (a >= 1.0)
        return 255;

    return (juce::uint8) juce::roundToInt (a * 255.0);
}

juce::String writeWithDecimals (double v, int decimals)
{
    // Without decimals the value is rounded, not cut: 2.6 is written as 3.
    return decimals > 0 ? juce::String (v, decimals) : juce::String (juce::roundToInt (v));
}

// Perceived brightness of a colour, 0 to 1.
float perceivedBrightness (juce::Colour c)
{
    // The weights add up to 1, so white gives 1 and pure blue about 0.26. Alpha plays no part.
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}
} // namespace

GlobalNorvoLookAndFeel::GlobalNorvoLookAndFeel() : arcPath (makeArcPath())
{
    ringPath.loadPathFromData (IconData::knobRing, IconData::knobRingSize);
    font = ToolkitFonts::latoRegular (13.0f);

    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF252525));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFF999999));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF999999));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFF252525));
}

void GlobalNorvoLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isMouseOver, bool)
{
    const int w = b.getWidth(), h = b.getHeight();
    const bool on = b.getToggleState();

    drawWidgetBackground (g, 0, 0, w, h - 2, &b, isMouseOver);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 0xE6 : 0x66)));
    g.setFont (ToolkitFonts::latoRegular (13.0f));

    if (w > 36 && h > 12)
        g.drawText (b.getButtonText(), 30, 6, w - 36, h - 12, juce::Justification::centredLeft, true);

    // The lamp sits in a 16-pixel cell centred in the square at the left end. At a height of 32 in
    // a wider button x and y are 9, so the dark disc spans 9 to 23 and the light dot 12 to 20.
    const int x = (juce::jmin (w, h) - 16) / 2 + 1;
    const int y = (h - 16) / 2 + 1;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillEllipse ((float) x, (float) y, 14.0f, 14.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 0xCC : 0x33)));
    g.fillEllipse ((float) x + 3.0f, (float) y + 3.0f, 8.0f, 8.0f);
}

void GlobalNorvoLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float minSliderPos,
                                               float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s)
{
    if (style == juce::Slider::TwoValueHorizontal)
    {
        g.fillAll (s.findColour (juce::Slider::backgroundColourId));
        g.setColour (s.findColour (juce::Slider::thumbColourId));
        // The fill reaches one pixel past both handles and past the top and bottom edges. The jmax
        // calls keep the size from going negative when the handles have crossed or the height is
        // tiny.
        g.fillRect (minSliderPos - 1.0f, -1.0f, juce::jmax (maxSliderPos - minSliderPos + 2.0f, 0.0f),
                    (float) juce::jmax (height + 2, 0));

        g.setColour (s.findColour (juce::Slider::trackColourId));
        g.drawRect (0, 0, width, height, 1);
        g.drawLine (minSliderPos, 0.0f, minSliderPos, (float) height);
        g.drawLine (maxSliderPos, 0.0f, maxSliderPos, (float) height);

        // An interval of 0 (or none that is a number) gives whole numbers, not infinitely many decimals.
        const double interval = s.getInterval();
        // The cast drops the fraction: an interval of 0.05 gives 1.30 and so one decimal, while 10
        // gives -1, which is raised to 0.
        const int decimals = interval > 0.0 && std::isfinite (interval) ? juce::jmax (0, (int) -std::log10 (interval)) : 0;

        g.setColour (s.findColour (juce::Slider::textBoxTextColourId));
        g.setFont (ToolkitFonts::latoRegular (13.0f));
        // These are the values of the two handles, not the limits of the slider's range.
        g.drawText (writeWithDecimals (s.getMinValue(), decimals) + " - " + writeWithDecimals (s.getMaxValue(), decimals), 0, 0,
                    width, height, juce::Justification::centred, false);
        return;
    }

    const bool dimmed = ! s.isEnabled();

    // The layer fades background, bar and frame as one picture. It has to be closed before the
    // method ends, which is why the two-value style returns before it is opened.
    if (dimmed)
        g.beginTransparencyLayer (0.4f);

    const auto p = (float) getSkewedProportion (s);
    const auto w = (float) s.getWidth(), h = (float) s.getHeight();

    g.fillAll (s.findColour (juce::Slider::backgroundColourId));
    g.setColour (s.findColour (juce::Slider::thumbColourId));

    // The vertical bar grows from the bottom: at p = 0.25 and a height of 100 it starts at y = 75
    // and is 25 high. Styles other than the two bars get the background and the frame alone.
    if (style == juce::Slider::LinearBarVertical)
        g.fillRect (0.0f, h * (1.0f - p), w, h * p);
    else if (style == juce::Slider::LinearBar)
        g.fillRect (0.0f, 0.0f, w * p, h);

    g.setColour (s.findColour (juce::Slider::trackColourId));
    g.drawRect (0.0f, 0.0f, w, h, 1.0f);

    if (dimmed)
        g.endTransparencyLayer();
}

namespace
{
// A knob's box holds its name and, below it, its value's text box: the name's line, as high as
// its font, ends 4 pixels above the value's box, so the two texts never touch at any scale.
constexpr int knobBoxTop = 3;
// In pixels from the slider's top the box spans 3 to 44, the name 6 to 20 and the value 24 to 39.
// A change to one of these constants has to keep both texts inside the box and apart.
constexpr int knobBoxHeight = 41;
constexpr int nameTop = 6;
constexpr float nameFontHeight = 14.0f;
constexpr int valueTextTop = 24;
constexpr int valueTextHeight = 15;
} // namespace

// Has to test exactly what fitRotaryTextBox() sets. If the two disagreed, a fitted knob would
// still count as unfitted and get a new box again and again.
bool GlobalNorvoLookAndFeel::hasKnobTextBox (const juce::Slider& s)
{
    return s.getTextBoxPosition() == juce::Slider::TextBoxRight && s.isTextBoxEditable() && s.getTextBoxWidth() == 80
           && s.getTextBoxHeight() == 28;
}

void GlobalNorvoLookAndFeel::fitRotaryTextBox (juce::Slider& s)
{
    // Setting the style makes the slider refresh itself and ask for its effect again, which leads
    // back here. The second pass finds the box in place and ends the recursion.
    if (s.isRotary() && ! hasKnobTextBox (s))
        s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 28);
}

juce::ImageEffectFilter* GlobalNorvoLookAndFeel::getSliderEffect (juce::Slider& s)
{
    fitRotaryTextBox (s);
    return AlertWindowLookAndFeel::getSliderEffect (s);
}

void GlobalNorvoLookAndFeel::fitRotaryTextBoxLater (juce::Slider& s)
{
    // The knob may be deleted before the message arrives, so it is held by a safe pointer, and its
    // look is asked for only then because it may have changed. Several paints can queue several
    // calls; once the box fits, the later ones change nothing.
    juce::MessageManager::callAsync ([knob = juce::Component::SafePointer<juce::Slider> (&s)] {
        if (knob != nullptr)
            if (auto* look = dynamic_cast<GlobalNorvoLookAndFeel*> (&knob->getLookAndFeel()))
                look->fitRotaryTextBox (*knob);
    });
}

void GlobalNorvoLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& s)
{
    if (! hasKnobTextBox (s))
        fitRotaryTextBoxLater (s);

    const bool dimmed = ! s.isEnabled();

    if (dimmed)
        g.beginTransparencyLayer (0.4f);

    drawWidgetBackground (g, 12, knobBoxTop, s.getWidth() - 12, knobBoxHeight, &s, false);

    const double p = getSkewedProportion (s);
    // Only a range symmetric around zero counts, such as -12 to 12; -12 to 6 is drawn from the
    // left end like 0 to 1.
    const bool bipolar = s.getMaximum() == -s.getMinimum();
    const auto knobArea = juce::Rectangle<int> (0, 2, juce::jmin (s.getWidth(), s.getHeight()), s.getHeight()).toFloat();

    drawVectorKnob (g, bipolar, s.isMouseOverOrDragging (true), s.isMouseButtonDown (false), s.isEnabled(), knobArea, p, (float) p);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xB2));
    g.setFont (ToolkitFonts::latoBold (nameFontHeight));
    // On a slider 128 pixels wide the name's field is 69 + 10 = 79 pixels wide and spans 45 to
    // 124.
    g.drawText (s.getName(), 45, nameTop, (int) ((float) s.getWidth() * 0.5391f) + 10, (int) nameFontHeight, juce::Justification::centred, true);

    if (dimmed)
        g.endTransparencyLayer();
}

int GlobalNorvoLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    // With no thumb to make room for, the slider's layout does not shorten the track at its ends.
    return 0;
}

namespace
{
// Edits the value where it stands, in the value's own font and colour.
struct SliderValueLabel : public juce::Label
{
    SliderValueLabel() : juce::Label ("Textbox", {}) {}

    juce::TextEditor* createEditorComponent() override
    {
        auto* box = juce::Label::createEditorComponent();
        SliderWithShiftTextBox::styleValueEditor (*box, getFont(), findColour (textWhenEditingColourId));
        return box;
    }

    // The value typed so far stays open while the window is without the keyboard.
    void textEditorFocusLost (juce::TextEditor& box) override
    {
        // The base handler is what ends the edit, so skipping it keeps the editor and its text.
        if (! EmbeddedKeyboard::keyboardLeftTheWindow (box))
            juce::Label::textEditorFocusLost (box);
    }
};
} // namespace

// The slider takes ownership of the returned label. The colours are copied into it here, so a
// later change of the slider's text colour shows once the slider has built a new label.
juce::Label* GlobalNorvoLookAndFeel::createSliderTextBox (juce::Slider& s)
{
    auto* l = new SliderValueLabel();
    l->setFont (ToolkitFonts::latoRegular (13.0f));
    l->setEditable (false);
    l->setJustificationType (juce::Justification::centred);

    juce::Colour text, contrast;

    // A knob left at the default white text draws its value in the default look's dim white; one
    // given a text colour of its own, in that colour.
    if (s.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        const auto own = s.findColour (juce::Slider::textBoxTextColourId);
        text = own == juce::Colours::white ? juce::Colours::white.withAlpha ((juce::uint8) 0x66) : own;
        contrast = juce::Colours::black;
    }
    else
    {
        text = s.findColour (juce::Slider::textBoxTextColourId);
        // Selected text is painted on a highlight in the text colour itself, so it needs the
        // opposite end of the scale: black on a bright colour, white on a dark one.
        contrast = perceivedBrightness (text) >= 0.5f ? juce::Colours::black : juce::Colours::white;
    }

    l->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    l->setColour (juce::Label::textColourId, text);
    l->setColour (juce::Label::textWhenEditingColourId, text);
    l->setColour (juce::TextEditor::highlightColourId, text);
    l->setColour (juce::TextEditor::highlightedTextColourId, contrast);
    l->setColour (juce::TextEditor::focusedOutlineColourId, text);
    return l;
}

juce::Slider::SliderLayout GlobalNorvoLookAndFeel::getSliderLayout (juce::Slider& s)
{
    // The framework's layout still decides the left edge and width of the text box; just its top
    // and height are replaced below. Other rotary styles keep the framework's box unchanged.
    auto layout = LookAndFeel_V3::getSliderLayout (s);

    // The knob draws its name in the upper part of its box; the value's text, and so its editor,
    // takes the lower part.
    if (s.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
        layout.textBoxBounds = { layout.textBoxBounds.getX(), valueTextTop, layout.textBoxBounds.getWidth(), valueTextHeight };

    return layout;
}

//==============================================================================
namespace
{
constexpr double arcRange = 4.71238898038469;
constexpr double arcStart = -2.356194490192345;

// Angles run clockwise from the top: 0 gives -135 degrees, 0.5 gives 0 (straight up, where a
// bipolar arc begins) and 1 gives +135 degrees.
double arcEnd (double u)
{
    return u * arcRange + arcStart;
}

juce::Path makeValueArc (double from, double to)
{
    // The two bare points pin the bounds to the unit square. Without them a short arc would be
    // scaled up to fill the whole knob area.
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (1.0f, 1.0f);
    p.addCentredArc (0.5f, 0.5f, 0.5f, 0.5f, 0.0f, (float) from, (float) to, true);
    return p;
}

juce::Rectangle<float> inset (juce::Rectangle<float> area, float by)
{
    return { area.getX() + by, area.getY() + by, juce::jmax (area.getWidth() - 2.0f * by, 0.0f),
             juce::jmax (area.getHeight() - 2.0f * by, 0.0f) };
}
} // namespace

void GlobalNorvoLookAndFeel::drawVectorKnob (juce::Graphics& g, bool bipolar, bool hover, bool down, bool enabled,
                                             juce::Rectangle<float> area, double value, float brightValue)
{
    // Bipolar knobs measure the distance from the centre, so 0.25 and 0.75 both give 0.5. The
    // limit keeps a value outside 0 to 1 from distorting the alphas below.
    const double intensity = juce::jlimit (0.0, 1.0, bipolar ? std::abs (value - 0.5) * 2.0 : value);
    const float t = 0.0625f * area.getWidth();

    g.setColour (juce::Colour (0x33000000));
    g.fillEllipse (inset (area, t));

    // Alpha goes from 0.3 at rest to 0.8 (byte 204) for a hovered knob at full intensity. It is
    // shifted into the top byte, which the grey constant leaves empty.
    const auto bodyAlpha = (juce::uint32) alphaByte ((hover ? 0.2 : 0.0) + 0.3 + 0.3 * intensity);
    g.setGradientFill (juce::ColourGradient (juce::Colour ((bodyAlpha << 24) | 0x666666u), 0.0f, 0.0f,
                                             juce::Colour (0xFF111111), 0.0f, area.getHeight(), false));
    g.fillEllipse (inset (area, 2.0f * t));

    double start = bipolar ? 0.0 : arcStart;
    double endA = arcEnd (value);
    double endB = arcEnd ((double) brightValue);

    // At the exact centre the arc would have no length, so a small mark of 0.04 radians to either
    // side replaces both arcs.
    if (bipolar && value == 0.5)
    {
        start = -0.04;
        endA = endB = 0.04;
    }

    const auto arcArea = inset (area, t);

    g.setColour (juce::Colour (0xFF111118));
    // The stroke is as wide as twice the inset, so its outer edge meets the edge of the area: at a
    // width of 48, t is 3 and a 6-pixel stroke on a radius of 21 reaches 24. The value arcs are at
    // most 1.55 t wide and leave a dark rim.
    g.strokePath (getFittedCopy (arcPath, arcArea), juce::PathStrokeType (2.0f * t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const juce::uint32 base = down ? 0x9099AAu : 0x808899u;
    const float s = (down ? 1.55f : 1.4f) * t;
    const juce::PathStrokeType arcStroke (s);

    g.setColour (juce::Colour ((0x1Au << 24) | base));
    g.strokePath (getFittedCopy (makeValueArc (start, endA), arcArea), arcStroke);

    g.setColour (juce::Colour (((juce::uint32) alphaByte (0.5 + 0.5 * intensity) << 24) | base));
    g.strokePath (getFittedCopy (makeValueArc (start, endB), arcArea), arcStroke);

    if (enabled)
    {
        g.setColour (juce::Colour (hover ? 0xFFB2B2B2 : 0xFFAAAAAA));
        auto pointer = getFittedCopy (ringPath, inset (area, s));
        // The stored ring is in the position for value 1, where the rotation is 0. Lower values
        // turn it back: 0.5 by 135 degrees and 0 by the full 270.
        pointer.applyTransform (juce::AffineTransform::rotation ((float) ((1.0 - value) * -1.5 * juce::MathConstants<double>::pi),
                                                                 area.getCentreX(), area.getCentreY()));
        g.fillPath (pointer);
    }
    else
    {
        // A disabled knob has a plain ring without a pointer; the arcs above still show its value.
        g.setColour (juce::Colour (0xFF888888));
        g.drawEllipse (inset (area, 2.9f * t), 1.6f * t);
    }
}
} // namespace norvo
