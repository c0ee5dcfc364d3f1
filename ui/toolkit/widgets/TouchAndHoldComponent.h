#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A touch held still for a while counts as a right click on touch screens: a press from a
    touch source starts the hold timer, a drag of 8 pixels or more or the touch's end stops it
    from firing. Message thread. */
class TouchAndHoldComponent
{
public:
    static constexpr int holdMilliseconds = 500;
    static constexpr float maxHoldDragDistance = 8.0f;

    virtual ~TouchAndHoldComponent() = default;

    /** Called when a touch was held still at the position. */
    virtual void touchAndHold (juce::Point<int> position) = 0;

    /** Starts the hold timer for a press from a touch source while enabled. */
    void startTouch (const juce::MouseEvent& e)
    {
        if (e.source.isTouch())
            startTouch (e.getPosition());
    }

    /** Starts the hold timer at the position while enabled, whatever the source. */
    void startTouch (juce::Point<int> position);

    /** The distance the touch moved since it began, in whole pixels. */
    void setDragDistance (float pixels) noexcept { timer.dragDistance = std::round (pixels); }

    void abortTouch() { timer.stopTimer(); }

    bool isHoldPending() const noexcept { return timer.isTimerRunning(); }

    void setTouchEnabled (bool shouldBeEnabled);
    bool isTouchEnabled() const noexcept { return enabled; }

private:
    struct UpdateTimer : public juce::Timer
    {
        explicit UpdateTimer (TouchAndHoldComponent& o) : owner (o) {}
        void timerCallback() override;

        juce::Point<int> position;
        float dragDistance = 0.0f;
        TouchAndHoldComponent& owner;
    };

    bool enabled = true;
    UpdateTimer timer { *this };
};
} // namespace norvo
