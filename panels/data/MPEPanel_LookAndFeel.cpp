/*
 * Draws the MPE panel's buttons, combo boxes and sliders, and builds the icons they show.
 * Factory::createPath turns a name into a filled shape laid out in a box of about one unit, and
 * the drawing methods scale it to pixels. drawComboBox picks its icon by the box's text, so the
 * wording of an item decides whether it has one. The font and colours are shared members that the
 * panel's rows also read when they paint.
 */
#include "engine/core/CompiledTypefaces.h"
#include "panels/data/MPEPanel.h"
#include "ui/toolkit/UrlSlug.h"

namespace norvo
{
namespace
{
// Half a unit tall, with y growing downwards: pointing down at offset 0.25 it runs from y 0.25 to
// a tip at 0.75, which centres it in the unit box.
juce::Path chevron (bool pointingDown, float offset)
{
    juce::Path p;
    const float tip = pointingDown ? 1.0f : 0.0f;
    const float base = pointingDown ? 0.0f : 1.0f;
    p.startNewSubPath (0.0f, base * 0.5f + offset);
    p.lineTo (0.5f, tip * 0.5f + offset);
    p.lineTo (1.0f, base * 0.5f + offset);
    return p;
}

// Icons are painted with fillPath, which needs an area, so open lines are turned into outlines
// 0.12 units thick here.
juce::Path strokedShape (const juce::Path& outline)
{
    juce::Path p;
    juce::PathStrokeType (0.12f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (p, outline);
    return p;
}

// A quarter turn about the centre of the unit box: a pair pointing up and down comes out pointing
// right and left.
juce::Path rotated (juce::Path p)
{
    p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, 0.5f, 0.5f));
    return p;
}
} // namespace

MPEPanel::LookAndFeel::LookAndFeel() : font (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f)) {}

void MPEPanel::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool)
{
    const auto area = b.getLocalBounds().toFloat();

    if (b.getToggleState())
    {
        g.setColour (withAlphaScaled (fillColour, 0.5f));
        g.fillRect (area);
    }

    if (over)
    {
        g.setColour (withAlphaScaled (outlineColour, 0.2f));
        g.fillRect (area);
    }

    if (b.getName() == "Enable MPE Mode")
        return;

    Factory f;
    auto icon = f.createPath ("Bypass");
    const auto h = (float) b.getHeight();
    // The icon fills a square at the left end with a margin of 4: a height of 28 gives a side of
    // 20 at x 4 and y 4.
    const auto side = juce::jmax (0.0f, h - 8.0f);
    icon.scaleToFit (h * 0.5f - side * 0.5f, h * 0.5f - side * 0.5f, side, side, true);
    g.setColour (withAlphaScaled (textColour, b.getToggleState() ? 1.0f : 0.4f));
    g.fillPath (icon);
}

void MPEPanel::LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void MPEPanel::LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    Factory f;
    auto icon = f.createPath (box.getText());

    // A text without a shape, such as "Legato", gives an empty path and the box stays without an
    // icon.
    if (icon.isEmpty())
        return;

    const auto bounds = icon.getBounds();
    // The longer side becomes 12 pixels and the proportions stay: a 1.0 by 0.5 shape is drawn 12
    // by 6. The small floor prevents a division by zero.
    const auto scale = 12.0f / juce::jmax (bounds.getWidth(), bounds.getHeight(), 0.0001f);
    const auto w = bounds.getWidth() * scale;
    const auto h = bounds.getHeight() * scale;
    icon.scaleToFit ((float) width - 14.0f - w * 0.5f, (float) height * 0.5f - h * 0.5f, w, h, true);
    g.setColour (textColour);
    g.fillPath (icon);
}

void MPEPanel::LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const bool small = box.getHeight() < 20;
    // The label ends 20 pixels before the right edge, just where the widest icon of drawComboBox
    // begins.
    label.setBounds (5, small ? 2 : 5, box.getWidth() - 25, small ? box.getHeight() - 4 : box.getHeight() - 10);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, textColour);
}

void MPEPanel::LookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                              juce::Slider::SliderStyle, juce::Slider& s)
{
    g.setColour (outlineColour);
    g.drawRect (0, 0, width, height, 1);

    const auto start = s.getMinimum();
    const auto end = s.getMaximum();
    const auto span = end - start;
    // The position is worked out from the value, not from the arguments JUCE passes in. An empty
    // range would divide by zero, so it counts as 0.
    const auto t = span > 0.0 ? (s.getValue() - start) / span : 0.0;
    float x = 2.0f, barWidth = 0.0f;

    if (start < 0.0 && end > 0.0)
    {
        // A range across zero grows its bar from the middle: for -12 to 12 at width 102, a value
        // of 6 gives t 0.75, so x is 52 and the bar 25 wide; -6 starts at 27 and ends at 52.
        x = (float) juce::jmin (t, 0.5) * (float) (width - 2) + 2.0f;
        barWidth = (float) std::abs (0.5 - t) * (float) (width - 2);
    }
    else
    {
        // The skew bends the bar as it bends the slider's travel: t 0.25 with a skew of 0.5 fills
        // half the width.
        barWidth = (float) (width - 4) * (float) std::pow (juce::jlimit (0.0, 1.0, t), s.getSkewFactor());
    }

    const auto top = withAlphaScaled (fillColour, 1.1f);
    const auto bottom = withAlphaScaled (fillColour, 0.9f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 2.0f, bottom, 0.0f, (float) height - 2.0f, false));
    g.fillRect (x, 2.0f, barWidth, (float) height - 4.0f);

    // A slider that is disabled, itself or through a parent, keeps its bar but shows no number.
    for (auto* c = static_cast<juce::Component*> (&s); c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return;

    g.setColour (textColour);
    g.setFont (font);
    g.drawText (s.getTextFromValue (s.getValue()), 0, 0, width, height, juce::Justification::centred);
}

juce::Path MPEPanel::Factory::createPath (const juce::String& name)
{
    const auto key = sanitizeName (name);
    // Noted even when no branch below knows the key; such a name returns an empty path.
    registeredIds.addIfNotAlreadyThere (key);
    juce::Path p;

    if (key == "delete")
    {
        juce::Path cross;
        cross.startNewSubPath (0.2f, 0.2f);
        cross.lineTo (0.8f, 0.8f);
        cross.startNewSubPath (0.8f, 0.2f);
        cross.lineTo (0.2f, 0.8f);
        p = strokedShape (cross);
    }
    else if (key == "bypass")
    {
        juce::Path power;
        // Angles run clockwise from the top, so the arc leaves a gap of 1.2 radians there for the
        // upright line.
        power.addCentredArc (0.5f, 0.55f, 0.4f, 0.4f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        power.startNewSubPath (0.5f, 0.0f);
        power.lineTo (0.5f, 0.5f);
        p = strokedShape (power);
    }
    else if (key == "stroke")
        p = strokedShape (chevron (true, 0.25f));
    else if (key == "lift")
        p = strokedShape (chevron (false, 0.25f));
    else if (key == "slide")
    {
        juce::Path both = chevron (false, 0.0f);
        both.addPath (chevron (true, 0.5f));
        p = strokedShape (both);
    }
    else if (key == "glide")
    {
        juce::Path both = chevron (false, 0.0f);
        both.addPath (chevron (true, 0.5f));
        p = strokedShape (rotated (both));
    }
    else if (key == "press")
    {
        juce::Path finger;
        finger.addEllipse (0.3f, 0.0f, 0.4f, 0.4f);
        finger.startNewSubPath (0.0f, 0.9f);
        finger.quadraticTo (0.5f, 0.55f, 1.0f, 0.9f);
        p = strokedShape (finger);
    }

    return p;
}
} // namespace norvo
