/*
 * Paints a piano keyboard's edge shading, white keys and black keys with gradients, or as plain
 * outlined boxes when useFlatStyle is set. Each draw call first branches on that flag, and the
 * flat branch returns early. The shaded branch layers its fills from the key body up to the note's
 * own colour, so the order of the fills decides what stays visible.
 */
#include "ui/toolkit/panels/CustomKeyboardLookAndFeel.h"

namespace norvo
{
namespace
{
// Without a state the result is transparent, which the callers test for before laying the colour
// over a key.
juce::Colour keyColourOf (const CustomKeyboardState* state, int noteNumber)
{
    return state != nullptr ? state->getColourForSingleKey (noteNumber) : juce::Colours::transparentBlack;
}

void fillVertical (juce::Graphics& g, juce::Colour top, float topY, juce::Colour bottom, float bottomY)
{
    // This only sets the fill for the drawing calls that follow. The two heights are in the
    // graphics context's coordinates, not relative to the key.
    g.setGradientFill (juce::ColourGradient (top, 0.0f, topY, bottom, 0.0f, bottomY, false));
}

// The flat keys: a rounded box in the key colour, outlined, and lit while pressed.
void drawFlatKey (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour fill,
                  const CustomKeyboardLookAndFeelBase& laf, bool isDown)
{
    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);
    g.setColour (laf.overlayColour);
    g.drawRoundedRectangle (area, corner, 1.0f);

    // The press colour goes over fill and outline alike. It is fully transparent by default, so a
    // flat key shows no press until activityColour is set.
    if (isDown)
    {
        g.setColour (laf.activityColour);
        g.fillRoundedRectangle (area, corner);
    }
}
} // namespace

void CustomKeyboardLookAndFeelBase::drawKeyboardBackground (juce::Graphics& g, juce::Component&, int width, int height)
{
    if (useFlatStyle)
        return;

    const juce::Colour shade (0x7d000000);
    const juce::Colour clear (0x00008000);
    const auto w = (float) width;

    // Both gradient points share the height 80, so the shade runs sideways: it is darkest at the
    // edge and gone after 5 pixels, and the rest of the 16 pixel strip stays clear.
    g.setGradientFill (juce::ColourGradient (shade, 0.0f, 80.0f, clear, 5.0f, 80.0f, false));
    g.fillRect (0, 0, 16, height);
    g.setGradientFill (juce::ColourGradient (shade, w, 80.0f, clear, w - 5.0f, 80.0f, false));
    g.fillRect (width - 16, 0, 16, height);
}

void CustomKeyboardLookAndFeelBase::drawWhiteNote (CustomKeyboardState* state, juce::Component&, int noteNumber,
                                                   juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver)
{
    if (useFlatStyle)
    {
        // A key 100 high gets 98 inner pixels, of which the top 4 stay free, so the box is 94 high
        // and starts at y + 5. With a height of 5 the gap takes all 3 inner pixels and the box is
        // empty rather than negative.
        const int innerHeight = juce::jmax (0, h - 2);
        const int top = juce::jmin (innerHeight, 4);
        const juce::Rectangle<int> area (x + 2, y + 1 + top, juce::jmax (0, w - 4), innerHeight - top);
        drawFlatKey (g, area.toFloat(), (float) juce::roundToInt ((float) w * 0.05f), whiteKeyColour, *this, isDown);
        return;
    }

    // A pressed key shows its whole length.
    const int keyLength = isDown ? h : h - h / 20;
    fillVertical (g, juce::Colour (0xffeeeeee), 0.0f, juce::Colour (isDown ? 0xffaaaaaau : 0xffccccccu), (float) (y + keyLength));

    // The box starts a corner above the key, so only the bottom corners show.
    const float corner = 0.1f * (float) w;
    // For w = 20 and h = 100 the corner is 2: the box starts at y - 2 and ends at y + 95, or at y
    // + 100 while pressed.
    const juce::Rectangle<float> key ((float) x + 1.0f, (float) y - corner, (float) w - 2.0f, (float) keyLength + corner);
    g.fillRoundedRectangle (key, corner);

    if (isOver)
    {
        g.setColour (overlayColour);
        g.fillRoundedRectangle (key, corner);
    }

    fillVertical (g, juce::Colour (0x33000000), 0.0f, juce::Colour (0x00000000), 8.0f);
    g.fillRect (x, y, w, 8);
    g.setColour (juce::Colour (0xff646464));
    g.drawLine ((float) x, (float) y, (float) (x + w), (float) y, 2.0f);

    // Laid on last, over hover tint and top shadow, so an opaque note colour hides both.
    if (const auto c = keyColourOf (state, noteNumber); ! c.isTransparent())
    {
        g.setColour (c);
        g.fillRoundedRectangle (key, corner);
    }
}

void CustomKeyboardLookAndFeelBase::drawBlackNote (CustomKeyboardState* state, juce::Component&, int noteNumber,
                                                   juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver)
{
    if (useFlatStyle)
    {
        // Flat keys take neither the state's colour nor the hover flag into account, only the
        // press.
        const juce::Rectangle<int> area (x + 1, y + 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
        drawFlatKey (g, area.toFloat(), (float) juce::roundToInt ((float) w * 0.09f), blackKeyColour, *this, isDown);
        return;
    }

    const float fx = (float) x;
    const float fw = (float) w;
    const float corner = 0.1f * fw;
    // With w = 10 and h = 100 the corner is 1, so the body runs from y - 1 over 99 * 0.9 = 89.1
    // pixels and ends at y + 88.1.
    const juce::Rectangle<float> outer (fx, (float) y - corner, fw, ((float) h - corner) * 0.9f);
    const float bottom = outer.getBottom();

    g.setColour (juce::Colour (0xff333333));
    g.fillRoundedRectangle (outer, corner);

    // A pressed key loses its lighter bottom and most of its front.
    const float side = 0.22f * fw;
    const float front = isDown ? 0.05f : 0.18f * (float) h;
    fillVertical (g, juce::Colour (0xff333333), 0.0f, juce::Colour (isDown ? 0xff333333u : 0xff505050u), (float) h);
    // The inner face is inset by the side width left and right and by the front height above and
    // below, leaving the darker body as a rim.
    g.fillRect (outer.reduced (side, front));

    if (isOver)
    {
        g.setColour (overlayColour);
        g.fillRoundedRectangle (outer, corner);
    }

    // A trapezoid from the lower edge of the inner face out to the full key width, lit from its
    // top edge down, gives the key its sloping front.
    juce::Path frontFace;
    frontFace.startNewSubPath (fx, bottom);
    frontFace.lineTo (fx + side, bottom - front);
    frontFace.lineTo (fx + fw - side, bottom - front);
    frontFace.lineTo (fx + fw, bottom);
    frontFace.closeSubPath();
    fillVertical (g, juce::Colour (0x36ffffff), frontFace.getBounds().getY(), juce::Colour (0x00ffffff), bottom);
    g.fillPath (frontFace);

    if (const auto c = keyColourOf (state, noteNumber); ! c.isTransparent())
    {
        g.setColour (c);
        g.fillRoundedRectangle (outer, corner);
    }
}
} // namespace norvo
