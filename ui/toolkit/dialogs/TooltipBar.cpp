/*
 * Shows the tooltip of the component under the mouse in a fixed strip and fades it out when there
 * is none. Mouse events in the surrounding modal base window start a timer, whose ticks look up
 * the component, update text and counter, and repaint when something changed. Painting multiplies
 * the colours' alpha by that counter, which runs from 3.0 down to 0. A tick that finds the mouse
 * outside the window stops the timer, and the next mouse event there starts it again.
 */
#include "ui/toolkit/dialogs/TooltipBar.h"

#include "ui/toolkit/dialogs/ModalBaseWindow.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo
{
namespace
{
// The counter goes up to 3.0, so the product is capped and strong colours begin to fade late. The
// default text alpha of 204 gives 612 at 3.0, drawn as 255, and drops below that once the counter
// is under 1.25. The default icon alpha of 51 gives 153 and fades from the first step.
juce::Colour fade (juce::Colour c, float counter)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * counter)));
}

// A ring with a dot and a bar: the even-odd fill cuts the inner shapes out of the disc.
juce::Path createInfoIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 24.0f, 24.0f);
    p.addEllipse (10.5f, 5.0f, 3.0f, 3.0f);
    p.addRoundedRectangle (10.5f, 10.0f, 3.0f, 9.0f, 1.0f);
    p.setUsingNonZeroWinding (false);
    return p;
}
} // namespace

TooltipBar::LookAndFeelMethods::LookAndFeelMethods() : iconPath (createInfoIcon()) {}

void TooltipBar::LookAndFeelMethods::drawTooltipBar (juce::Graphics& g, TooltipBar& bar, const juce::String& text,
                                                     float counter)
{
    g.fillAll (fade (bar.findColour (backgroundColour), counter));

    const int h = bar.getHeight();
    int textX = 4;
    int textWidth = bar.getWidth();

    if (bar.showIcon)
    {
        // A 24 pixel high bar gets a 16 pixel icon at 4, 4. The stored path itself is transformed,
        // so each paint refits the result of the last one; once scaled down to nothing it could
        // not be scaled up again.
        const auto side = (float) (h - 8);

        // A bar lower than 9 pixels has no room for the icon; the path keeps its shape.
        if (side > 0.0f)
            iconPath.applyTransform (iconPath.getTransformToScaleToFit ({ 4.0f, 4.0f, side, side }, true));

        g.setColour (fade (bar.findColour (iconColour), counter));
        g.fillPath (iconPath);
        textX += 24;
        textWidth -= 24;
    }

    g.setColour (fade (bar.findColour (textColour), counter));
    g.setFont (bar.font);
    g.drawText (text, textX, 0, textWidth, h, juce::Justification::centredLeft, true);
}

TooltipBar::TooltipBar() : font (ToolkitFonts::latoBold (14.0f))
{
    setLookAndFeel (&defaultLookAndFeel);
    setColour (backgroundColour, juce::Colour (0xFF383838));
    setColour (iconColour, juce::Colour (0x33FFFFFF));
    setColour (textColour, juce::Colour (0xCCFFFFFF));

    findComponentUnderMouse = []() -> juce::Component* {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return source.isMouse() ? source.getComponentUnderMouse() : nullptr;
    };
}

TooltipBar::~TooltipBar()
{
    // The window can outlive the bar and would go on calling the listener. The safe pointer is
    // null when the window went first.
    if (watchedWindow != nullptr)
        watchedWindow->removeMouseListener (&windowWatch);

    // The default look-and-feel is a member and must be detached before it is destroyed.
    setLookAndFeel (nullptr);
}

void TooltipBar::parentHierarchyChanged()
{
    auto* window = ModalBaseWindow::findFor (getParentComponent());
    auto* windowComponent = window != nullptr ? window->asComponent() : nullptr;

    // A move within the same window keeps the listener as it is.
    if (windowComponent == watchedWindow.getComponent())
        return;

    if (watchedWindow != nullptr)
        watchedWindow->removeMouseListener (&windowWatch);

    watchedWindow = windowComponent;

    // The flag brings in the events of nested children too; without it the polls would not start
    // while the mouse is over a child.
    if (windowComponent != nullptr)
        windowComponent->addMouseListener (&windowWatch, true);
}

void TooltipBar::startPolling()
{
    // Starting a running timer would reset its countdown, and a steady stream of mouse moves could
    // then hold off the polls.
    if (! isTimerRunning())
        startTimer (pollIntervalMs);
}

void TooltipBar::timerCallback()
{
    // Outside the window nothing changes, so nothing needs asking until the mouse is back.
    if (findTooltipSource() == nullptr)
    {
        // Text and counter stay as they are, so a tooltip that is showing remains and a fade
        // resumes when the mouse returns.
        stopTimer();
        return;
    }

    pollMouse();
}

juce::Component* TooltipBar::findTooltipSource()
{
    auto* under = findComponentUnderMouse != nullptr ? findComponentUnderMouse() : nullptr;
    auto* window = ModalBaseWindow::findFor (getParentComponent());
    auto* windowComponent = window != nullptr ? window->asComponent() : nullptr;

    if (under == nullptr || windowComponent == nullptr
        || (under != windowComponent && ! windowComponent->isParentOf (under)))
        return nullptr;

    return under;
}

void TooltipBar::paint (juce::Graphics& g)
{
    if (currentText.isEmpty())
        return;

    // A look-and-feel without these methods draws nothing, not even the background.
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        m->drawTooltipBar (g, *this, currentText, displayCounter);
}

void TooltipBar::pollMouse()
{
    auto* under = findTooltipSource();

    if (under == nullptr)
        return;

    // Outside the scope the window's other tools have tooltips of their own: the bar fades as
    // over a component without one.
    auto* area = scope.getComponent();
    // The whole "or" chain is the condition. The component directly under the mouse is the one
    // asked, so a child without a tooltip does not show its parent's.
    auto* client = area == nullptr || under == area || area->isParentOf (under) ? dynamic_cast<juce::TooltipClient*> (under) : nullptr;
    const auto tip = client != nullptr ? client->getTooltip() : juce::String();

    if (tip.isNotEmpty())
    {
        // Coming back while it fades brings the full opacity back at once.
        const bool wasFading = fading;
        fading = false;
        displayCounter = shownCounter;

        // An unchanged tooltip at full counter needs no repaint, which spares one per poll while
        // the mouse rests.
        if (tip != currentText || wasFading)
        {
            currentText = tip;
            repaint();
        }

        return;
    }

    if (currentText.isEmpty())
        return;

    if (! fading)
    {
        // This poll marks the start and leaves the counter at 3.0; the next one takes it to 2.9.
        fading = true;
        displayCounter = shownCounter;
    }
    else
    {
        displayCounter -= fadeStep;

        if (displayCounter <= 0.0f)
        {
            // The empty text ends the fade: later polls without a tooltip return early and paint()
            // draws nothing. At 0.1 per 30 ms the way down takes about a second.
            displayCounter = 0.0f;
            fading = false;
            currentText = {};
        }
    }

    repaint();
}
} // namespace norvo
