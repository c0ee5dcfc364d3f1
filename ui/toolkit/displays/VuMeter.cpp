/*
 * Stores the latest level and paints it as a solid bar or as two lanes of segments. setPeak()
 * keeps mono levels as plain gains and stereo levels in decibels, and paint() turns either into a
 * fraction of the meter. The drawing goes to the current look-and-feel if it implements
 * LookAndFeelMethods, otherwise to the meter's own default. There is no timer here, so a stereo
 * peak falls only as often as setPeak() is called.
 */
#include "ui/toolkit/displays/VuMeter.h"

#include <cmath>

namespace norvo
{
namespace
{
bool isStereo (int type)
{
    return type == VuMeter::StereoHorizontal || type == VuMeter::StereoVertical;
}

bool isMono (int type)
{
    return type == VuMeter::MonoHorizontal || type == VuMeter::MonoVertical;
}

void drawFrame (juce::Graphics& g, VuMeter& m)
{
    g.setColour (m.getBackgroundColour());
    g.fillRect (g.getClipBounds());
    g.setColour (m.getOutlineColour());
    g.drawRect (m.getLocalBounds(), 1);
}

// Scales the existing alpha, so 200 with a factor of 0.5 becomes 100. The cap at 255 keeps a
// factor above 1 from wrapping in the byte cast.
juce::Colour withAlphaByte (juce::Colour c, float factor)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (c.getAlpha() * factor)));
}
} // namespace

VuMeter::VuMeter (int t) : type (t)
{
    // JUCE does not paint what lies behind an opaque component, so the drawing must cover the
    // whole area; drawFrame() does so with the background colour.
    setOpaque (true);
}

float VuMeter::toDecibels (float gain) const
{
    if (! std::isfinite (gain))
        return floorDb;

    // Places the gain linearly on the same -100 to 0 scale: 0.75 becomes -25, which paint() turns
    // back into 0.75.
    if (linearScale)
        return juce::jlimit (floorDb, 0.0f, gain * 100.0f - 100.0f);

    // Zero and negative gains have no usable logarithm and go to the floor. Gains above 1 stay
    // above 0 dB here, and paint() caps them.
    return gain > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (gain)) : floorDb;
}

void VuMeter::setPeak (float left, float right)
{
    if (isStereo (type))
    {
        // A louder level is taken at once, a quieter one lets the old value fall by 3. From 0 dB,
        // silence reaches the floor of -100 on the 34th call.
        leftValue = juce::jmax (toDecibels (left), leftValue - 3.0f);
        rightValue = juce::jmax (toDecibels (right), rightValue - 3.0f);
        repaint();
        return;
    }

    if (! std::isfinite (left))
        left = 0.0f;

    left = juce::jmax (0.0f, left);

    // A steady mono level causes no repaint. The upper limit of 1 is applied in paint(), so the
    // stored value may exceed it.
    if (left != leftValue)
    {
        leftValue = left;
        repaint();
    }
}

void VuMeter::paint (juce::Graphics& g)
{
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (methods == nullptr)
        methods = &defaultMethods;

    // Stereo values are mapped from decibels: -100 gives 0, -25 gives 0.75, and anything above 0
    // dB is held at 1.
    if (isMono (type))
        methods->drawMonoVuMeter (g, *this, type, juce::jlimit (0.0f, 1.0f, leftValue));
    else if (isStereo (type))
        methods->drawStereoVuMeter (g, *this, type, juce::jmin (1.0f, (leftValue + 100.0f) / 100.0f),
                                    juce::jmin (1.0f, (rightValue + 100.0f) / 100.0f));
}

void VuMeter::LookAndFeelMethods::drawMonoVuMeter (juce::Graphics& g, VuMeter& m, int type, float value)
{
    drawFrame (g, m);

    const auto W = (float) m.getWidth(), H = (float) m.getHeight();
    const auto led = m.getLedColour();

    if (type == MonoHorizontal)
    {
        g.setGradientFill (juce::ColourGradient (withAlphaByte (led, 0.5f), 0.0f, 0.0f, withAlphaByte (led, 0.2f), 0.0f, H, false));
        // The 4 pixels are a margin of 2 at each end. A width of 104 at value 0.5 gives a bar of
        // 50, starting at 2, or at 52 when reversed so that it grows from the right.
        const auto barW = (W - 4.0f) * value;
        const auto x = m.isReversed() ? W - barW - 2.0f : 2.0f;
        g.fillRect (juce::Rectangle<float> (x, 2.0f, barW, H - 4.0f));
        return;
    }

    if (type != MonoVertical)
        return;

    g.setGradientFill (juce::ColourGradient (led, 0.0f, 0.0f, withAlphaByte (led, 0.5f), 0.0f, H, false));
    // The bar hangs from its top edge: a height of 100 at value 0.25 gives a top of 75 and a
    // height of 25.
    const juce::Rectangle<int> bar (2, (int) ((1.0f - value) * H), (int) (W - 4.0f), (int) (value * H));

    if (m.getWidth() >= 16)
    {
        juce::DropShadow (juce::Colour (0x33ffffff), 5, {}).drawForRectangle (g, bar);
        // Drawing the shadow changes the fill of the graphics context, so the gradient must be set
        // again before the bar is filled.
        g.setGradientFill (juce::ColourGradient (led, 0.0f, 0.0f, withAlphaByte (led, 0.5f), 0.0f, H, false));
    }

    g.fillRect (bar);
}

void VuMeter::LookAndFeelMethods::drawStereoVuMeter (juce::Graphics& g, VuMeter& m, int type, float l, float r)
{
    drawFrame (g, m);

    const auto W = (float) m.getWidth(), H = (float) m.getHeight();
    const auto led = m.getLedColour();

    // Faint lanes go down first so that the unlit part of the meter stays visible behind the
    // segments.
    g.setGradientFill (juce::ColourGradient (led.withAlpha ((juce::uint8) 0x33), 0.0f, 0.0f, led.withAlpha ((juce::uint8) 0x0d), 0.0f, H, false));

    if (type == StereoHorizontal)
    {
        g.fillRect (juce::Rectangle<float> (2.0f, 2.0f, W - 4.0f, H * 0.5f - 3.0f));
        g.fillRect (juce::Rectangle<float> (2.0f, H * 0.5f + 1.0f, W - 4.0f, H * 0.5f - 3.0f));
    }
    else
    {
        g.fillRect (juce::Rectangle<float> (2.0f, 2.0f, W * 0.5f - 3.0f, H - 4.0f));
        g.fillRect (juce::Rectangle<float> (W * 0.5f + 1.0f, 2.0f, W * 0.5f - 3.0f, H - 4.0f));
    }

    // Full alpha is forced because the default LED colour has an alpha of 0, which would leave the
    // segments invisible.
    const auto opaque = led.withAlpha (1.0f);
    const auto top = opaque.withBrightness (juce::jmin (1.0f, opaque.getBrightness() * 1.4f));
    const auto bottom = opaque.withBrightness (opaque.getBrightness() * 0.7f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, H, false));

    if (type == StereoHorizontal)
    {
        const auto lane = [&] (float fraction, float y1, float y2) {
            const auto length = juce::jmin (fraction * W, W);

            // Segments sit at every third pixel short of the length: a width of 100 at 0.5 draws
            // lines at 3, 6 and so on up to 48.
            if (length > 3.0f)
                for (float x = 3.0f; x < length; x += 3.0f)
                    g.drawLine (x, y1, x, y2, 1.0f);
        };

        lane (l, 2.0f, H * 0.5f - 1.0f);
        lane (r, H * 0.5f + 1.0f, H - 2.0f);
        return;
    }

    const auto lane = [&] (float fraction, float x1, float x2) {
        const auto limit = juce::jmin (H - fraction * H, H);

        // Counts upwards from the bottom: a height of 100 at 0.25 puts the limit at 75 and draws
        // lines at 96, 93 and so on up to 78. A fraction of 0 draws none.
        if (H - 4.0f > limit)
            for (float y = H - 4.0f; y > limit; y -= 3.0f)
                g.drawLine (x1, y, x2, y, 1.0f);
    };

    lane (l, 2.0f, W * 0.5f - 1.0f);
    lane (r, W * 0.5f + 1.0f, W - 2.0f);
}
} // namespace norvo
