/*
 * Moves transitions on by the clock time since the previous tick, so a late timer callback takes a
 * larger step. add() gives items to an owning array; tick() deletes them once they finish or their
 * component is gone, so the pointer add() returns can dangle after a tick.
 */
#include "ui/css/Animator.h"

namespace norvo::simple_css
{
Animator::Item::Item (juce::Component* c, int index, StyleSheet::Ptr s, const Transition& t, const PropertyKey& start,
                      const PropertyKey& target)
    : component (c), subItemIndex (index), sheet (std::move (s)), transition (t), startKey (start), targetKey (target)
{
    // Held as a multiple of the duration, the unit tick() subtracts: 0.5 s before a 0.25 s
    // transition gives 2.0.
    if (t.delay != 0.0 && t.duration != 0.0)
        remainingDelay = t.delay / t.duration;
}

Animator::Animator (Clock c) : clock (std::move (c))
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
}

Animator::~Animator()
{
    stopTimer();
    items.clear();
}

void Animator::timerCallback()
{
    tick();
}

Animator::Item* Animator::add (Item* newItem)
{
    // Without this the first tick would count idle time as progress.
    if (items.isEmpty())
        lastTime = clock();

    items.add (newItem);

    if (! isTimerRunning())
        startTimer (15);

    return newItem;
}

void Animator::tick()
{
    const auto now = clock();
    const auto elapsed = (now - lastTime) * 0.001;

    for (int i = 0; i < items.size();)
    {
        auto* item = items.getUnchecked (i);
        auto* c = item->component.get();

        if (c == nullptr)
        {
            items.remove (i);
            continue;
        }

        auto step = elapsed / (item->transition.duration > 0.0 ? item->transition.duration : 1.0);

        if (item->remainingDelay > 0.0)
        {
            item->remainingDelay -= step;

            if (item->remainingDelay > 0.0)
            {
                ++i;
                continue;
            }
        }

        if (item->reverse)
            step = -step;

        // A timeScale of 0.5 doubles the speed: 15 ms of a 150 ms transition adds 0.2.
        const auto p = item->progress + step / item->timeScale;
        c->repaint();

        // Exactly 0 or 1 still counts as running; only passing an end removes the item.
        if (p >= 0.0 && p <= 1.0)
        {
            item->progress = p;
            ++i;
        }
        else
        {
            item->progress = juce::jlimit (0.0, 1.0, p);
            items.remove (i);
        }
    }

    lastTime = now;

    if (items.isEmpty())
    {
        items.minimiseStorageOverheads();
        stopTimer();
    }

    if (onTick)
        onTick();
}
} // namespace norvo::simple_css
