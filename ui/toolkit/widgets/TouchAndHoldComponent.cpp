/*
 * Times each touch with a restartable timer and reports a hold when it fires.
 */
#include "ui/toolkit/widgets/TouchAndHoldComponent.h"

namespace norvo
{
void TouchAndHoldComponent::startTouch (juce::Point<int> position)
{
    if (! enabled)
        return;

    timer.position = position;
    timer.dragDistance = 0.0f;
    timer.startTimer (holdMilliseconds);
}

void TouchAndHoldComponent::setTouchEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;

    if (! enabled)
        abortTouch();
}

void TouchAndHoldComponent::UpdateTimer::timerCallback()
{
    // A juce::Timer repeats until stopped; stopping before the callback lets touchAndHold() start
    // a new touch.
    stopTimer();

    if (dragDistance < maxHoldDragDistance)
        owner.touchAndHold (position);
}
} // namespace norvo
