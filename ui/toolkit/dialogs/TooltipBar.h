#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norvo
{
/** A strip that shows the tooltip of the component under the mouse instead of floating tooltip
    windows: a tooltip shows within one 30 ms poll, stays while the mouse is over it, and after
    the mouse left it stays for one poll and then fades over 31 more, 0.1 of the display
    counter per poll. Only components inside the bar's modal base window count, and of those
    only the ones in its scope show their tooltips. The polls run
    from the first mouse event in that window until one finds the mouse outside it, so a bar
    whose window the mouse never enters asks nothing. Message thread. */
class TooltipBar : public juce::Component, private juce::Timer
{
public:
    enum ColourIds
    {
        backgroundColour = 0x100,
        iconColour = 1,
        textColour = 0x10
    };

    /** Draws the bar; a look-and-feel that implements it draws every bar it is set on. */
    class LookAndFeelMethods
    {
    public:
        LookAndFeelMethods();
        virtual ~LookAndFeelMethods() = default;

        /** Fills the background, the icon (when the bar shows one) and the text, each colour's
            alpha multiplied by the display counter. */
        virtual void drawTooltipBar (juce::Graphics& g, TooltipBar& bar, const juce::String& text, float displayCounter);

    protected:
        /** Fitted into the icon square on each paint and kept in that shape. */
        juce::Path iconPath;
    };

    class DefaultLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
    };

    TooltipBar();
    ~TooltipBar() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void parentHierarchyChanged() override;

    /** Whether the polls run: from a mouse event in the bar's window until the mouse left it. */
    bool isPolling() const noexcept { return isTimerRunning(); }

    /** One poll of the mouse; the timer calls it every 30 ms. */
    void pollMouse();

    const juce::String& getCurrentText() const noexcept { return currentText; }
    float getDisplayCounter() const noexcept { return displayCounter; }
    bool isFading() const noexcept { return fading; }

    /** Where the poll looks for the component under the mouse; by default the main mouse
        source, and only while it is a mouse. */
    std::function<juce::Component*()> findComponentUnderMouse;

    /** Narrows the components whose tooltips show to those inside this one (an interface that
        shares its window with other tools): over any other the bar fades as over a component
        without a tooltip. None, or one that went, leaves the whole window. */
    void setScope (juce::Component* area) { scope = area; }

    bool showIcon = true;
    juce::Font font;

    static constexpr int pollIntervalMs = 30;
    static constexpr float shownCounter = 3.0f;
    static constexpr float fadeStep = 0.1f;

private:
    void timerCallback() override;

    /** The component under the mouse, when it lies in the bar's modal base window. */
    juce::Component* findTooltipSource();

    juce::Component::SafePointer<juce::Component> scope;

    // Starts the polls on the mouse events of the window the bar is in.
    struct WindowWatch : public juce::MouseListener
    {
        explicit WindowWatch (TooltipBar& b) : bar (b) {}
        void mouseEnter (const juce::MouseEvent&) override { bar.startPolling(); }
        void mouseMove (const juce::MouseEvent&) override { bar.startPolling(); }
        TooltipBar& bar;
    };

    void startPolling();

    DefaultLookAndFeel defaultLookAndFeel;
    WindowWatch windowWatch { *this };
    juce::Component::SafePointer<juce::Component> watchedWindow;
    float displayCounter = 0.0f;
    bool fading = false;
    juce::String currentText;
};
} // namespace norvo
