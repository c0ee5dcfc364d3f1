/*
 * Paints a small framed number in the top right corner of the component's bounds, through
 * whichever look the tag has. The tag installs its own look, so a replacement has to be set on the
 * tag itself, not on its parent.
 */
#include "ui/toolkit/lookandfeel/NumberTag.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo
{
void NumberTag::LookAndFeelMethods::drawNumberTag (juce::Graphics& g, juce::Component&, juce::Colour c,
                                                   juce::Rectangle<int> area, int offset, int size, int number)
{
    if (number <= 0)
        return;

    const int availW = juce::jmax (area.getWidth() - 2 * offset, 0);
    const int availH = juce::jmax (area.getHeight() - 2 * offset, 0);
    const int w = juce::jmin (availW, size), h = juce::jmin (availH, size);
    // In an area 100 wide at the origin, with offset 3 and size 14, the frame's x is 3 + 94 - 14 =
    // 83, leaving 3 pixels on the right.
    const juce::Rectangle<int> r (area.getX() + offset + availW - w, area.getY() + offset, w, h);

    juce::DropShadow (c.withAlpha ((juce::uint8) 0x4C), 2 * offset, {}).drawForRectangle (g, r);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xB2));
    g.drawRoundedRectangle (r.reduced (1).toFloat(), 4.0f, 1.0f);
    g.setFont (ToolkitFonts::latoBold (14.0f));
    g.drawText (juce::String (number), r, juce::Justification::centred, false);
}

NumberTag::NumberTag()
{
    setLookAndFeel (&defaultLookAndFeel);
    setInterceptsMouseClicks (false, false);
}

NumberTag::~NumberTag()
{
    // The look is a member and is destroyed before the component base, which must not still refer
    // to it.
    setLookAndFeel (nullptr);
}

void NumberTag::setNumber (int n)
{
    if (number != n)
    {
        number = n;
        repaint();
    }
}

void NumberTag::paint (juce::Graphics& g)
{
    if (number == 0)
        return;

    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawNumberTag (g, *this, colour, getLocalBounds(), juce::roundToInt (offset), juce::roundToInt (size), number);
}
} // namespace norvo
