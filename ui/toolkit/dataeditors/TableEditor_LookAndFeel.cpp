/*
 * Draws the parts of a table editor: background, curve, points, ruler and value label. The first
 * four choose between two looks through isUsingFlatDesign(): the flat one takes its colours from
 * the editor by findColour and returns early, the other uses fixed translucent whites and greys
 * from the two helpers. The methods share no state of their own, so each sets its colour before it
 * draws.
 */
#include "ui/toolkit/dataeditors/TableEditor.h"

#include "base/SaturatingCast.h"

#include <cmath>

namespace norvo
{
namespace
{
juce::Colour lightGrey (juce::uint8 alpha)
{
    return juce::Colour (0xFFD3D3D3).withAlpha (alpha);
}

juce::Colour white (juce::uint8 alpha)
{
    return juce::Colours::white.withAlpha (alpha);
}
} // namespace

void TableEditor::LookAndFeelMethods::drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, double)
{
    if (te.isUsingFlatDesign())
    {
        g.setColour (te.findColour (bgColour));
        // fillAll covers the whole clip region, not just area; the look below fills nothing and
        // draws only a one pixel frame.
        g.fillAll();
        return;
    }

    g.setColour (lightGrey (0x1A));
    g.drawRect (area, 1.0f);
}

void TableEditor::LookAndFeelMethods::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float>,
                                                     float lineThickness)
{
    if (te.isUsingFlatDesign())
    {
        if (! g.getClipBounds().isEmpty() && ! p.isEmpty())
        {
            g.setColour (te.findColour (fillColour));
            g.fillPath (p);
        }

        g.setColour (te.findColour (lineColour));
        g.strokePath (p, juce::PathStrokeType (lineThickness));
        return;
    }

    const auto b = p.getBounds();

    // The frame and the gradient below are built from these bounds, so in this look a path whose
    // bounds hold an infinity or NaN is not drawn at all.
    if (! (std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getRight()) && std::isfinite (b.getBottom())))
        return;

    g.setColour (lightGrey (0xCC));
    g.strokePath (p, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (lightGrey (0x1A));
    g.drawRect (b.expanded (1.0f), 1.0f);

    // The fill fades down the curve's own height, not the editor's: alpha 0x88 at its highest
    // point, 0x11 at its lowest.
    g.setGradientFill (juce::ColourGradient (white (0x88), 0.0f, b.getY(), white (0x11), 0.0f, b.getBottom(), false));
    g.fillPath (p);

    juce::DropShadow (white (0x33), 5, {}).drawForPath (g, p);
}

void TableEditor::LookAndFeelMethods::drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> tablePoint, bool,
                                                      bool isHover, bool)
{
    const float w = tablePoint.getWidth();
    const float h = tablePoint.getHeight();
    // Side of the square left after a 3 pixel inset on both sides: a point 14 wide gives 8, with
    // corners of radius 1.6. Only the size of tablePoint is used, so the drawing starts at the
    // local origin.
    const float c = w - 6.0f;

    if (te.isUsingFlatDesign())
    {
        g.setColour (te.findColour (lineColour));
        g.fillRoundedRectangle (3.0f, 3.0f, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 6.0f), 0.2f * c);
        return;
    }

    g.setColour (white (0x4C));
    g.drawRoundedRectangle (3.0f, 3.0f, c, c, 0.2f * c, isHover ? 2.0f : 1.0f);
    g.setColour (white (0x33));
    g.fillRoundedRectangle (3.0f, 3.0f, c, c, 0.2f * c);
}

void TableEditor::LookAndFeelMethods::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                                      float lineThickness, double rulerPosition)
{
    // A position past the curve's ends (a script shows any number) lies off the area; one no
    // float holds is held where the drawing code still counts.
    const auto x = (float) drawnCoordinate (rulerPosition * (double) area.getWidth());
    const float h = area.getHeight();

    if (te.isUsingFlatDesign())
    {
        g.setColour (te.findColour (rulerColour));
        g.drawLine (x, 0.0f, x, h, lineThickness);
        return;
    }

    // The band would reach out of the editor at the left edge, so it is halved there; left of
    // the edge only what reaches into the area is drawn.
    g.setColour (lightGrey (0x0D));

    // With x at 20 the band spans 15 to 25, at position 0 it spans 0 to 5, and with x at -2 it
    // spans 0 to 3. From -5 down there is no band.
    if (x >= 0.0f)
        g.fillRect (juce::jmax (0.0f, x - 5.0f), 0.0f, rulerPosition == 0.0 ? 5.0f : 10.0f, h);
    else if (x + 5.0f > 0.0f)
        g.fillRect (0.0f, 0.0f, x + 5.0f, h);

    g.setColour (white (0x99));
    g.drawLine (x, 0.0f, x, h, 0.5f);
}

void TableEditor::LookAndFeelMethods::drawTableValueLabel (juce::Graphics& g, TableEditor& te, juce::Font f,
                                                           const juce::String& text, juce::Rectangle<int> textBox)
{
    if (! te.isShowingValueLabel())
        return;

    g.setFont (f);
    g.setColour (te.findColour (labelBackgroundColour));
    g.fillRect (textBox);
    // One colour serves both the frame and the text.
    g.setColour (te.findColour (labelTextColour));
    g.drawRect (textBox, 1);
    g.drawText (text, textBox, juce::Justification::centred, false);
}
} // namespace norvo
