/*
 * Draws slim rounded scroll bar thumbs and fades the bars when scrolling stops. A move puts the
 * registered bars at full alpha and starts one shared timer, whose first tick ends the wait and
 * switches to short fade steps. The first bar's alpha sets the level for the others, so they stay
 * in step. Bars are held by safe pointers and may be deleted before the fader.
 */
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"

namespace norvo
{
void ScrollbarFader::Laf::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool isVertical, int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    const float alpha = isMouseDown ? 0.5f : (isMouseOver ? 0.4f : 0.3f);

    g.fillAll (bgColour);
    g.setColour (juce::Colours::white.withAlpha (alpha));

    juce::Rectangle<float> thumb;

    if (isVertical)
        thumb = { (float) x, (float) (y + juce::jmin (height, thumbStart)), (float) width, (float) juce::jmax (thumbSize, 0) };
    else
        thumb = { (float) (x + juce::jmin (width, thumbStart)), (float) y, (float) juce::jmax (thumbSize, 0), (float) height };

    // A vertical thumb 12 pixels wide is inset by 4 on either side, leaving a bar 4 wide with a
    // corner radius of 2.
    const float by = thumb.getWidth() > 10.0f ? 4.0f : 2.0f;
    thumb = { thumb.getX() + by, thumb.getY() + by, juce::jmax (thumb.getWidth() - 2.0f * by, 0.0f),
              juce::jmax (thumb.getHeight() - 2.0f * by, 0.0f) };

    g.fillRoundedRectangle (thumb, juce::jmin (thumb.getWidth(), thumb.getHeight()) * 0.5f);
}

ScrollbarFader::~ScrollbarFader()
{
    for (auto& b : scrollbars)
    {
        if (b != nullptr)
        {
            b->removeListener (this);

            // The look is a member and dies with the fader, so bars still using it must let go;
            // one given another look since keeps that.
            if (&b->getLookAndFeel() == &laf)
                b->setLookAndFeel (nullptr);
        }
    }
}

void ScrollbarFader::addScrollBar (juce::ScrollBar* bar)
{
    if (bar == nullptr)
        return;

    bar->addListener (this);
    bar->setLookAndFeel (&laf);
    scrollbars.addIfNotAlreadyThere (bar);
}

void ScrollbarFader::scrollBarMoved (juce::ScrollBar* bar, double)
{
    // A bar whose whole range is visible has nothing to scroll and wakes nobody.
    if (bar->getCurrentRange() == bar->getRangeLimit())
        return;

    bar->setAlpha (1.0f);

    for (auto& b : scrollbars)
        if (b != nullptr)
            b->setAlpha (1.0f);

    fading = false;
    startTimer (waitMs);
}

void ScrollbarFader::timerCallback()
{
    if (! fading)
    {
        fading = true;
        startTimer (fadeStepMs);
    }

    // The bars fade together, led by the first; without it there is nothing left to fade.
    if (scrollbars.isEmpty() || scrollbars.getFirst() == nullptr)
    {
        fading = false;
        stopTimer();
        return;
    }

    // From full alpha this takes about 18 steps, roughly half a second, before the floor of 0.1
    // stops the timer.
    const float alpha = juce::jmax (faintestAlpha, scrollbars.getFirst()->getAlpha() - 0.05f);

    for (auto& b : scrollbars)
        if (b != nullptr)
            b->setAlpha (alpha);

    if (alpha <= faintestAlpha)
    {
        fading = false;
        stopTimer();
    }
}
} // namespace norvo
